// The PHP road's conversion screen, driven from the start-up screen as a user
// would: the script it writes, run by PHP against the private MariaDB server,
// makes the tables the direct road makes.

#include "common/excel_side.h"
#include "common/screens/HTMLHelpViewer.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/screens/myform1.h"
#include "excel_to_mysql/screens/myform2.h"
#include "excel_to_mysql/screens/myform3.h"
#include "excel_to_mysql/screens/myform4.h"
#include "excel_to_mysql/screens/myform5.h"
#include "excel_to_mysql/screens/myformExcelTasks.h"
#include "excel_to_php/excel2php.h"
#include "excel_to_php/screens/frmphp4.h"
#include "platform/workbook/safe_save.h"
#include "tests/support/layout_shot.h"
#include "tests/support/wizard_fixture.h"

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

using namespace wizard;

namespace {

namespace fs = std::filesystem;

// Runs a script with Debian's PHP; returns what it printed.
std::string run_php(const std::string& script) {
    int status = 0;
    const std::string printed =
        e2e::output_of("/usr/bin/php -f " + e2e::shell_quoted(script) + " 2>&1", status);
    EXPECT_EQ(status, 0) << printed;
    return printed;
}

class PhpScreen : public ExcelRoad {
protected:
    // The road to its conversion screen with the named sheets of workbook
    // chosen; direct or through PHP, whose host box carries the port.
    void reach(bool direct, const std::string& workbook, const std::vector<std::string>& sheets) {
        start_road(direct);
        myform1& first = myform1_instance();
        first.txtHost->SetText(direct ? server_host : server_host + ":" + server_port);
        first.txtuser_name->SetText(server_user);
        first.txtpassword->SetText(server_password);
        first.txtPort->SetText(server_port);
        if (direct)
            forms::click(*first.connect);
        first.txtPath->SetText(workbook);
        forms::click(*first.cmdnext);
        myform2& worksheets = myform2_instance();
        for (const std::string& sheet : sheets) {
            choose(*worksheets.lstAll, sheet);
            forms::click(*worksheets.cmdRightOne);
        }
        forms::click(*worksheets.cmdnext);
        forms::click(*myform3_instance().cmdnext);
        messages.clear();
    }

    // The PHP screen's Convert into db, the script at script.
    void convert(const std::string& db, const fs::path& script) {
        frmphp4& s = frmphp4_instance();
        EXPECT_TRUE(s.Visible());
        s.txtMySQL->SetText(db);
        chosen_file = script.string();
        forms::click(*s.cmdbrowse);
        forms::click(*s.cmdnext);
    }

    std::vector<std::vector<std::string>> rows_of(const std::string& db, const std::string& table) {
        return e2e::query(mysql, "SELECT * FROM `" + db + "`.`" + table + "`");
    }
    std::string create_table_of(const std::string& db, const std::string& table) {
        const auto shown = e2e::query(mysql, "SHOW CREATE TABLE `" + db + "`.`" + table + "`");
        return shown.empty() ? "" : shown[0][1];
    }
    double bar(forms::HostedSite& meter) { return forms::to_double(meter.Get("Value")); }
};

} // namespace

TEST_F(PhpScreen, TheScriptMakesTheTablesOfTheDirectRoad) {
    const std::string workbook = screen_fixture("conversion_openpyxl.xlsx");
    const std::string direct_db = fresh_database("tabulon_direct");
    const std::string php_db = fresh_database("tabulon_php");
    const fs::path script = home.path() / "import.php";

    reach(true, workbook, {"Sheet1", "My Sheet"});
    myform4_instance().txtDatabaseName->SetText(direct_db);
    forms::click(*myform4_instance().cmdnext);
    ASSERT_TRUE(myform5_instance().Visible());
    unload_wizard();

    reach(false, workbook, {"Sheet1", "My Sheet"});
    frmphp4& s = frmphp4_instance();
    EXPECT_EQ(s.Caption(), "Tabulon (Excel ->MySQL)");
    EXPECT_EQ(s.HelpContextID(), 11);
    EXPECT_FALSE(s.txtPHP->Enabled());
    EXPECT_FALSE(s.pdata->Visible());
    EXPECT_EQ(s.Label2[1]->Caption(),
              "You should upload this script to your server and run it once to import the excel "
              "file into your MySQL DB...");
    // The labels beside the boxes toggle them; both start ticked.
    forms::click(*s.lblDb);
    EXPECT_EQ(s.chkAppendDb->Value(), 0);
    forms::click(*s.lblDb);
    forms::click(*s.lblTb);
    forms::click(*s.lblTb);
    EXPECT_EQ(s.chkAppendDb->Value(), 1);
    EXPECT_EQ(s.ChkAppendTbl->Value(), 1);
    click(*s.cmdhelp);
    EXPECT_EQ(help_viewer().LastContext(), 11);

    convert("  " + php_db + " ", script);
    EXPECT_EQ(file_dialogs_saved, std::vector<bool>{true});
    EXPECT_EQ(s.com.Filter, "php file|*.php");
    EXPECT_TRUE(messages.empty()) << messages.front();
    myform5& finish = myform5_instance();
    ASSERT_TRUE(finish.Visible());
    EXPECT_FALSE(s.Visible());
    EXPECT_EQ(php_engine().db, php_db);
    EXPECT_EQ(target_db_name, php_db);
    EXPECT_EQ(s.lblStatus->Caption(), "Done");
    EXPECT_EQ(entries(*finish.lstconverted), (std::vector<std::string>{"Sheet1", "My Sheet"}));
    EXPECT_EQ(finish.lblFinish->Caption().rfind(
                  "Wizard has successfully converted the excel file : " + workbook +
                      "\rTo the mysql db :   " + php_db + "\r",
                  0),
              0u);

    // Scheduling it hands the dialog a "php" task of the script's settings:
    // server and database as the script names them, no port of its own.
    bool scheduling = false;
    modal_handlers["myformExcelTasks"] = [&](forms::Form& dialog) {
        scheduling = true;
        dialog.Hide();
    };
    forms::click(*finish.cmdtaskschduled);
    EXPECT_TRUE(scheduling);
    const excel_task& task = myformExcelTasks_instance().task;
    EXPECT_TRUE(task.php);
    EXPECT_EQ(task.php_file, script.string());
    EXPECT_EQ(task.host, server_host + ":" + server_port);
    EXPECT_EQ(task.user, server_user);
    EXPECT_EQ(task.password, server_password);
    EXPECT_EQ(task.port, "");
    EXPECT_EQ(task.database, php_db);
    EXPECT_EQ(task.source_workbook, workbook);
    ASSERT_EQ(task.sheets.size(), 2u);

    const std::string printed = run_php(script.string());
    EXPECT_NE(printed.find("<p>Done"), std::string::npos) << printed;
    for (const char* table : {"Sheet1", "My Sheet"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(create_table_of(php_db, table), create_table_of(direct_db, table));
        EXPECT_EQ(rows_of(php_db, table), rows_of(direct_db, table));
    }
    // The script holds the password: it is readable by its owner only.
    EXPECT_EQ(fs::status(script).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PhpScreen, CancelInTheSecondSheetEndsTheScriptThere) {
    const std::string db = fresh_database("tabulon_php_cancel");
    const fs::path script = home.path() / "cancel.php";
    reach(false, screen_fixture("three.xlsx"), {"Sheet1", "Sheet2", "Sheet3"});
    frmphp4& s = frmphp4_instance();
    myform5& finish = myform5_instance();
    answer = "cmdyes";
    const cancel_midway seen =
        press_cancel_midway(s, *s.lblStatus, "converting tabel : Sheet2", *s.pdata, *s.cmdcancel,
                            5000, [&] { convert(db, script); });
    const std::optional<long>& rows_at_answer = seen.rows_at_answer;
    const bool finish_at_once = seen.finish_at_once;

    ASSERT_TRUE(rows_at_answer);
    EXPECT_TRUE(finish_at_once);
    EXPECT_EQ(messages, std::vector<std::string>{kStop});
    EXPECT_EQ(finish.lblFinish->Caption(), "Conversion Canceled! Click 'Finish' to exit Wizard");
    EXPECT_EQ(entries(*finish.lstconverted), std::vector<std::string>{"Sheet1"});

    // The script ends with its closing lines and runs.
    const std::string text = e2e::read_file(script.string());
    EXPECT_TRUE(text.ends_with("echo '<p>Done';\r\n\r\n?>\r\n\r\n"));
    EXPECT_EQ(text.find("creating tabel: Sheet3"), std::string::npos);
    run_php(script.string());
    EXPECT_EQ(rows_of(db, "Sheet1").size(), 5000u);
    const auto second = rows_of(db, "Sheet2");
    EXPECT_GE(static_cast<long>(second.size()), *rows_at_answer);
    EXPECT_LE(static_cast<long>(second.size()), *rows_at_answer + 49 + 1);
    for (std::size_t r = 0; r < second.size(); ++r)
        EXPECT_EQ(second[r][0], std::to_string(r + 1));
    EXPECT_TRUE(e2e::query(mysql, "SHOW TABLES FROM `" + db + "` LIKE 'Sheet3'").empty());
}

TEST_F(PhpScreen, MessagesKeepTheScreenReady) {
    reach(false, screen_fixture("refused.xlsx"), {"Texts"});
    frmphp4& s = frmphp4_instance();
    const fs::path folder = home.path() / "a folder.php";
    fs::create_directory(folder);
    const struct {
        std::string name;
        std::string script;
        std::string message;
    } cases[] = {
        {"", "", "please type the target MySQL database name"},
        {"   ", (home.path() / "x.php").string(), "please type the target MySQL database name"},
        {"db", "", "please select destination php script"},
        {"db", (home.path() / "missing" / "x.php").string(),
         "The PHP script could not be written: cannot open PHP script '" +
             (home.path() / "missing" / "x.php").string() +
             "': No such file or directory; no PHP script was written to '" +
             (home.path() / "missing" / "x.php").string() + "'"},
        {"db", folder.string(),
         "The PHP script could not be written: cannot open PHP script '" + folder.string() +
             "': Is a directory; no PHP script was written to '" + folder.string() + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.script);
        messages.clear();
        s.txtMySQL->SetText(c.name);
        s.txtPHP->SetText(c.script);
        forms::click(*s.cmdnext);
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(s.Visible());
        EXPECT_TRUE(s.cmdnext->Enabled());
        EXPECT_TRUE(s.cmdback->Enabled());
        EXPECT_FALSE(s.pdata->Visible());
        EXPECT_FALSE(myform5_instance().IsLoaded());
    }

    // Cancel and the close box ask; No keeps the screen.
    answer = "cmdno";
    messages.clear();
    forms::click(*s.cmdcancel);
    close_by_frame(s);
    EXPECT_EQ(messages, (std::vector<std::string>{kStop, kStop}));
    EXPECT_TRUE(s.Visible());
    // Back returns to the column screen.
    forms::click(*s.cmdback);
    EXPECT_TRUE(myform3_instance().Visible());
    EXPECT_FALSE(s.Visible());
    // Rows the workbook cannot give (a damaged sheet): one message, the
    // comment line in the script, the sheet not converted.
    unload_wizard();
    reach(false, screen_fixture("damaged_sheet.xlsx"), {"Texts", "Broken"});
    const fs::path script = home.path() / "damaged.php";
    convert("db", script);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("The sheet 'Broken' was not converted whole: its rows could not "
                                "all be read. The first reason: ",
                                0),
              0u)
        << messages[0];
    EXPECT_EQ(entries(*myform5_instance().lstconverted), std::vector<std::string>{"Texts"});
    EXPECT_EQ(myform5_instance().lblFinish->Caption().rfind(
                  "Conversion finished with errors! The excel file : " + source_book.file_path, 0),
              0u)
        << myform5_instance().lblFinish->Caption();
    EXPECT_NE(e2e::read_file(script.string()).find("the rows of Broken could not be read"),
              std::string::npos);
}

// A script whose writing fails on the way (files may grow to 16 KiB only, so
// the writes fail with EFBIG as on a full disk): the message says what is
// left, and the script that was there stays byte for byte, with nothing left
// beside it; the screen is ready for another Convert.
TEST_F(PhpScreen, AScriptThatCannotBeWrittenLeavesThePreviousOne) {
    reach(false, screen_fixture("three.xlsx"), {"Sheet1", "Sheet2"});
    const fs::path script = home.path() / "kept.php";
    std::ofstream(script, std::ios::binary) << "<?php echo 'the previous script'; ?>\r\n";
    const std::string previous = e2e::read_file(script.string());

    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 16u << 10;
    const auto signal_before = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    convert("db", script);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, signal_before);

    EXPECT_EQ(messages, std::vector<std::string>{"The PHP script could not be written: cannot "
                                                 "write PHP script '" +
                                                 script.string() +
                                                 "': File too large; the previous PHP script '" +
                                                 script.string() + "' is left as it was"});
    EXPECT_EQ(e2e::read_file(script.string()), previous);
    for (const auto& entry : fs::directory_iterator(home.path()))
        EXPECT_FALSE(workbook::is_temporary_name_of(entry.path().filename().string(), "kept.php"))
            << entry.path();
    frmphp4& s = frmphp4_instance();
    EXPECT_TRUE(s.Visible());
    EXPECT_TRUE(s.cmdnext->Enabled());
    EXPECT_FALSE(myform5_instance().IsLoaded());
}

TEST_F(PhpScreen, ScreenIsLaidOut) {
    const fs::path dir = TABULON_RENDER_DIR;
    fs::create_directories(dir);
    reach(false, screen_fixture("three.xlsx"), {"Sheet1", "Sheet2"});
    frmphp4& s = frmphp4_instance();
    s.txtMySQL->SetText("sales");
    s.txtPHP->SetText((home.path() / "sales import.php").string());
    expect_laid_out(s, dir / "frmphp4_idle.png");
    const bool shot =
        act_once_during([&] { forms::click(*s.cmdnext); },
                        [&] {
                            return s.lblStatus->Caption() == "converting tabel : Sheet2" &&
                                   std::nearbyint(bar(*s.pdata)) < 100;
                        },
                        [&] { expect_laid_out(s, dir / "frmphp4_converting.png"); });
    EXPECT_TRUE(shot);
}
