// The PHP road's conversion screen, driven from the start-up screen as a user
// would: the script it writes, run by PHP against the private MariaDB server,
// makes the tables the direct road makes. And both Excel roads and both of
// their unattended runs bring every value into MariaDB as Python's readers
// read it, on servers of any default character set and SQL mode, and tell of
// every row the server stores changed.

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
#include "tests/runs/run_support.h"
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
                            const double shown = bar(*s.pdata);
                            return s.lblStatus->Caption() == "converting tabel : Sheet2" &&
                                   shown >= 40 && shown < 100;
                        },
                        [&] { expect_laid_out(s, dir / "frmphp4_converting.png"); });
    EXPECT_TRUE(shot);
}

namespace {

// A server the values must arrive on: the test server as it is (utf8mb4, strict
// sql_mode), or one of the test's own started with the options.
struct server_settings {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const server_settings& s, std::ostream* out) {
    *out << s.name;
}

const std::vector<std::string> latin1 = {"--character-set-server=latin1",
                                         "--collation-server=latin1_swedish_ci"};

std::vector<std::string> with(std::vector<std::string> options, const std::string& more) {
    options.push_back(more);
    return options;
}

// The columns of every arrival workbook (make_screen_fixtures.py).
const std::vector<std::string> arrival_columns = {"id",     "span",    "clock", "shown",
                                                  "number", "largest", "text"};

// The PHP screen's fixture on a server of the test's own, started with the
// options, instead of the test server.
class OwnServerScreens : public PhpScreen {
protected:
    void use_own_server(const std::vector<std::string>& options) {
        own_ = std::make_unique<runs::own_server>(options);
        ASSERT_TRUE(own_->started());
        mysql = own_->login;
        server_host = mysql.host;
        server_user = mysql.user;
        server_password = mysql.password;
        server_port = std::to_string(mysql.port);
    }

private:
    std::unique_ptr<runs::own_server> own_;
};

// Both Excel roads and both unattended runs on a server of the settings.
class ArrivingValues : public OwnServerScreens,
                       public ::testing::WithParamInterface<server_settings> {
protected:
    void SetUp() override {
        OwnServerScreens::SetUp();
        if (!HasFatalFailure() && !GetParam().options.empty())
            use_own_server(GetParam().options);
    }

    // Runs a task of the workbook's sheet Values into db: "Excel", or "php"
    // whose script PHP then runs.
    void run_task(const std::string& workbook, const std::string& db, bool php) {
        excel_task task = e2e::excel_task_on(mysql, runs_.file("run.log"), workbook, db,
                                             {{"Values", arrival_columns}}, php);
        if (php) {
            task.host = server_host + ":" + server_port;
            task.php_file = runs_.file("run.php");
        }
        std::string error;
        ASSERT_TRUE(write_excel_task(runs_.file("values.mdc"), task, error)) << error;
        fs::remove(task.log_path);
        EXPECT_EQ(e2e::run_task(TABULON_EXE, runs_, "values"), 0) << e2e::read_file(task.log_path);
        const std::vector<std::string> log = e2e::crlf_lines(e2e::read_file(task.log_path));
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2].rfind("task finished successfully  at:", 0), 0u)
            << e2e::read_file(task.log_path);
        if (php) {
            const std::string printed = run_php(task.php_file);
            EXPECT_NE(printed.find("<p>Done"), std::string::npos) << printed;
            EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;
        }
    }

    // The table Values of db holds what the oracle read from the workbook, in a
    // utf8mb4 database and table.
    void expect_arrived(const std::string& db, const e2e::oracle_table& oracle) {
        e2e::expect_table_holds(mysql, db, "Values", oracle);
        EXPECT_EQ(e2e::query(mysql, "SELECT s.DEFAULT_CHARACTER_SET_NAME, t.TABLE_COLLATION "
                                    "LIKE 'utf8mb4%' FROM information_schema.SCHEMATA s JOIN "
                                    "information_schema.TABLES t ON t.TABLE_SCHEMA = "
                                    "s.SCHEMA_NAME WHERE s.SCHEMA_NAME = '" +
                                        db + "' AND t.TABLE_NAME = 'Values'"),
                  (std::vector<std::vector<std::string>>{{"utf8mb4", "1"}}));
    }

    TempDir runs_;
};

} // namespace

TEST_P(ArrivingValues, EveryRoadStoresTheValuesPythonReads) {
    for (const char* book : {"arrival_xlsxwriter.xlsx", "arrival_xlwt.xls", "arrival_openpyxl.xlsx",
                             "lo/arrival_xlwt.xlsx", "lo/arrival_xlsxwriter.xls"}) {
        SCOPED_TRACE(book);
        const std::string workbook = screen_fixture(book);
        const std::vector<e2e::oracle_table> read = e2e::oracle_tables(
            TABULON_SOURCE_DIR "/tests/platform/workbook/table_oracle.py", workbook, {"Values"});
        ASSERT_EQ(read.size(), 1u);
        const e2e::oracle_table& oracle = read[0];

        const std::string run_db = fresh_database("tabulon_arrive_run");
        run_task(workbook, run_db, false);
        expect_arrived(run_db, oracle);

        const std::string php_run_db = fresh_database("tabulon_arrive_php_run");
        run_task(workbook, php_run_db, true);
        expect_arrived(php_run_db, oracle);

        const std::string direct_db = fresh_database("tabulon_arrive_direct");
        reach(true, workbook, {"Values"});
        myform4_instance().txtDatabaseName->SetText(direct_db);
        forms::click(*myform4_instance().cmdnext);
        ASSERT_TRUE(myform5_instance().Visible());
        EXPECT_TRUE(messages.empty()) << messages.front();
        EXPECT_EQ(rows_not_written_whole, 0);
        EXPECT_EQ(entries(*myform5_instance().lstconverted), std::vector<std::string>{"Values"});
        expect_arrived(direct_db, oracle);
        unload_wizard();

        const std::string php_db = fresh_database("tabulon_arrive_php");
        const fs::path script = home.path() / "arrive.php";
        reach(false, workbook, {"Values"});
        convert(php_db, script);
        ASSERT_TRUE(myform5_instance().Visible());
        EXPECT_TRUE(messages.empty()) << messages.front();
        const std::string printed = run_php(script.string());
        EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;
        expect_arrived(php_db, oracle);
        unload_wizard();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ArrivingValues,
    ::testing::Values(server_settings{"TestServer", {}}, server_settings{"Latin1", latin1},
                      server_settings{"Latin1NotStrict", with(latin1, "--sql-mode=")}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// A sheet of values the table it is appended to cannot hold as they are (a text
// too long for its column, a number past its column's range, characters its
// latin1 column does not have), and a sheet with an emoji for a column name,
// which the server refuses.
const char* changed_rows_workbook = R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Narrow"
ws.append(["id", "note", "price", "name"])
ws.append([1, "twenty-two characters!", 123456.789, "plain"])
ws.append([2, "short", 1.5, "plain"])
ws.append([3, "ok", 2.25, "Grüße 東京"])
faces = wb.create_sheet("Faces")
faces.append(["id", "\U0001F600"])
faces.append([1, "x"])
wb.save(sys.argv[1])
)";

// The table Narrow of a latin1 database, of columns narrower than the sheet's
// values.
std::vector<std::string> narrow_table(const std::string& db) {
    return {"CREATE DATABASE `" + db + "` CHARACTER SET latin1",
            "CREATE TABLE `" + db +
                "`.`Narrow` (`id` double, `note` varchar(10), "
                "`price` decimal(5,2), `name` varchar(20)) CHARACTER SET latin1 ENGINE=InnoDB"};
}

const std::string first_change = "Data truncated for column 'note' at row 1";
const std::string refused_face = "Table ' Faces ' couldn't be created : Invalid utf8mb4 character "
                                 "string: '\\xF0\\x9F\\x98\\x80'";

} // namespace

// On a server that does not refuse what it cannot store but changes it, every
// row stored changed is told: the run records it with the server's first
// warning and ends with errors, the conversion screen counts it in its sheet's
// message; and a CREATE TABLE the server refuses is told with its reason.
TEST_F(OwnServerScreens, RowsTheServerChangesAndTablesItRefusesAreTold) {
    use_own_server(with(latin1, "--sql-mode="));
    const std::string workbook = (home.path() / "narrow.xlsx").string();
    e2e::run_python(changed_rows_workbook, {workbook});

    const std::string run_db = fresh_database("tabulon_changed_run");
    e2e::execute(mysql, narrow_table(run_db));
    TempDir run_home;
    excel_task task = e2e::excel_task_on(
        mysql, run_home.file("run.log"), workbook, run_db,
        {{"Narrow", {"id", "note", "price", "name"}}, {"Faces", {"id", "\xF0\x9F\x98\x80"}}});
    task.append_database = task.append_tables = true;
    std::string error;
    ASSERT_TRUE(write_excel_task(run_home.file("narrow.mdc"), task, error)) << error;
    EXPECT_NE(e2e::run_task(TABULON_EXE, run_home, "narrow"), 0);
    // The run's records, from its start record on.
    const std::vector<std::string> log = e2e::crlf_lines(e2e::read_file(task.log_path));
    auto start = log.begin();
    while (start != log.end() && start->rfind("task started", 0) != 0)
        ++start;
    e2e::expect_lines(std::vector<std::string>(start, log.end()),
                      {"~task started  at              :" + e2e::stamp,
                       "A row was not written whole: " + first_change, "",
                       "~A row was not written whole: Incorrect string value: "
                       "'\\\\xE6\\\\x9D\\\\xB1\\\\xE4\\\\xBA\\\\xAC' for column "
                       "`.*`\\.`Narrow`\\.`name` at row 1",
                       "", refused_face, "", "~task finished with errors  at:" + e2e::stamp, ""});
    // What the server made of the rows.
    EXPECT_EQ(e2e::query(mysql, "SELECT CAST(`note` AS CHAR), CAST(`price` AS CHAR) FROM `" +
                                    run_db + "`.`Narrow` ORDER BY `id`"),
              (std::vector<std::vector<std::string>>{
                  {"twenty-two", "999.99"}, {"short", "1.50"}, {"ok", "2.25"}}));

    // The conversion screen appending to a database of the same table.
    const std::string screen_db = fresh_database("tabulon_changed_screen");
    e2e::execute(mysql, narrow_table(screen_db));
    reach(true, workbook, {"Narrow", "Faces"});
    myform4& conversion = myform4_instance();
    forms::click(*conversion.label2);
    conversion.cmbDatabases->SetText(screen_db);
    messages.clear();
    forms::click(*conversion.cmdnext);
    ASSERT_TRUE(myform5_instance().Visible());
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "The sheet 'Narrow' was not converted whole: 2 rows were not "
                           "written whole. The first reason: " +
                               first_change);
    EXPECT_EQ(messages[1], refused_face);
    EXPECT_EQ(messages[2],
              "The sheet 'Faces' was not converted whole: 1 row was not written. The "
              "first reason: Invalid utf8mb4 character string: '\\xF0\\x9F\\x98\\x80'");
    EXPECT_EQ(rows_not_written_whole, 2);
    EXPECT_TRUE(entries(*myform5_instance().lstconverted).empty());
}
