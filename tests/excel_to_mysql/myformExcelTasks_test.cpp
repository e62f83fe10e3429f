// The Excel side's schedule dialog driven headless, over a fake crontab: its controls, the
// steps both dialogs share, and what it writes (task file, log header, crontab entry).

#include "excel_to_mysql/screens/myformExcelTasks.h"

#include "common/date_text.h"
#include "common/screens/HTMLHelpViewer.h"
#include "tests/common/schedule_dialog_fixture.h"
#include "tests/support/keys.h"
#include "tests/support/layout_shot.h"

#include <regex>
#include <sys/stat.h>

namespace {

std::string stars(int n) {
    return std::string(static_cast<std::size_t>(n), '*');
}

// The inputs a finish screen would set after converting Sales and Costs of a workbook.
void set_inputs(myformExcelTasks& d, bool php) {
    d.task = excel_task{};
    d.task.php = php;
    d.task.source_workbook = "/data/Verkäufe, 2024/sales.xlsx";
    d.task.host = "db.example.org";
    d.task.user = "loader";
    d.task.password = "pw";
    d.task.database = "shop";
    if (php)
        d.task.php_file = "/srv/www/import.php";
    else
        d.task.port = "3306";
    d.task.sheets = {{"Sales", {"ID", "Price"}}, {"Costs", {"Amount"}}};
    d.target_db_name = "shop";
    d.duration = 3723.0 / 86400; // 1 h 2 min 3 s
    d.selected_sheets = {"Sales", "Costs"};
}

// The creation header of an Excel-side task, its time matched by pattern.
void expect_excel_header(const std::string& log, const std::string& name) {
    const std::string text = file_bytes(log);
    const std::regex header(
        std::regex_replace(stars(54) + "\r\nTabulon 3.0 , " + name + "  log file\r\n" + stars(54) +
                               "\r\nTask name              :" + name +
                               "\r\nConversion Type        : Excel to Mysql\r\n",
                           std::regex(R"([.*+?^${}()|\[\]\\])"), R"(\$&)") +
        R"(Task Creation time     : \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\r\n)" +
        std::regex_replace("Source Excel file      : /data/Verkäufe, 2024/sales.xlsx\r\n"
                           "Target MySql database : shop\r\n"
                           "selected tables to be converted:\r\n" +
                               stars(18) + "\r\nSales\r\nCosts\r\n\r\n",
                           std::regex(R"([.*+?^${}()|\[\]\\])"), R"(\$&)"));
    EXPECT_TRUE(std::regex_match(text, header)) << text;
}

class ExcelTasks : public ScheduleDialogTest {};

TEST_F(ExcelTasks, OpensWithEveryControlOfTheDialogAndTheActivationDefaults) {
    myformExcelTasks d;
    set_inputs(d, false);
    show(d, [&](myformExcelTasks& d) {
        EXPECT_EQ(d.Caption(), "Schedule Conversion");
        EXPECT_EQ(d.Label1->Caption(), "Task Name");
        EXPECT_EQ(d.Text1->Text(), "shop");
        EXPECT_EQ(d.Label5->Caption(), "Log file Destination");
        EXPECT_EQ(d.Text2->Text(), "");
        EXPECT_EQ(d.cmdbrowse->Caption(), "Browse ...");
        EXPECT_EQ(d.Label6->Caption(), "Task Duration");
        EXPECT_EQ(d.lblduration->Caption(), "01:02:03");
        EXPECT_EQ(d.label2->Caption(), "If you are using Windows XP  please enter your login "
                                       "password when setting the task properties");
        EXPECT_EQ(d.cmdprop->Caption(), "Task Properties");
        EXPECT_EQ(d.cmdok->Caption(), "OK");
        EXPECT_FALSE(d.cmdok->Enabled());
        EXPECT_EQ(d.cmdcancel->Caption(), "Cancel");
        EXPECT_EQ(d.cmdhelp->Caption(), "Help");
        EXPECT_EQ(d.Label3->Caption(), "Options");
        EXPECT_EQ(d.lblappend->Caption(), "Append to the target MySql database");
        EXPECT_EQ(d.lbloverwrite->Caption(), "Append to the target table if it's already exist");
        EXPECT_EQ(d.chkAppendDb->Value(), 1);
        EXPECT_EQ(d.ChkAppendTbl->Value(), 1);
        EXPECT_EQ(d.HelpContextID(), 12);

        // A click on either label toggles its box.
        forms::click(*d.lblappend);
        EXPECT_EQ(d.chkAppendDb->Value(), 0);
        forms::click(*d.lblappend);
        EXPECT_EQ(d.chkAppendDb->Value(), 1);
        forms::click(*d.lbloverwrite);
        EXPECT_EQ(d.ChkAppendTbl->Value(), 0);
        EXPECT_EQ(d.chkAppendDb->Value(), 1);

        // Help opens the help window at this dialog's page, over the modal dialog.
        forms::set_help_file(forms::shipped_file("help/index.html").string());
        forms::click(*d.cmdhelp);
        EXPECT_EQ(help_viewer().LastContext(), 12);
        EXPECT_EQ(help_viewer().HelpFile(), forms::help_file());
        ASSERT_NE(help_viewer().window(), nullptr);
        EXPECT_EQ(help_viewer().window()->current_page().filename(), "excel_schedule.html");
        help_viewer().Unload();

        // Clicking OK while it is disabled does nothing.
        forms::click(*d.cmdok);
        EXPECT_TRUE(d.IsLoaded());
        forms::click(*d.cmdcancel);
    });
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(crontab.has_table());
}

TEST_F(ExcelTasks, WithoutTaskPropertiesOrANameOrALogPathNothingIsWritten) {
    myformExcelTasks d;
    set_inputs(d, false);
    show(d, [&](myformExcelTasks& d) {
        d.cmdok_Click();
        d.target_db_name = "";
        d.Text1->SetText("");
        forms::click(*d.cmdprop);
        d.target_db_name = "shop";
        forms::click(*d.cmdcancel);
    });
    EXPECT_EQ(messages, (std::vector<std::string>{"please adjust the task properties ",
                                                  "please enter a valid task name"}));
    EXPECT_FALSE(crontab.has_table());
    EXPECT_EQ(crontab.calls(), "");

    messages.clear();
    show(d, [&](myformExcelTasks& d) {
        schedule_as(d, "nightly");
        ASSERT_TRUE(d.cmdok->Enabled());
        forms::click(*d.cmdok);
        EXPECT_TRUE(d.IsLoaded());
        EXPECT_EQ(d.window()->focusWidget(), d.Text2->widget());
        forms::click(*d.cmdcancel);
    });
    EXPECT_EQ(messages, std::vector<std::string>{"please locate the log file destination"});
    EXPECT_FALSE(std::filesystem::exists(program_file("nightly.mdc")));
}

// The whole road: Task Properties with the sheet, Browse, OK. The task file, the header and the
// crontab entry, each as written by hand.
TEST_F(ExcelTasks, OKWritesTheTaskFileTheHeaderAndLeavesTheEntry) {
    crontab.set_table("MAILTO=\"\"\n# keep me\n");
    const std::string log = home.path().string() + "/logs/sales log.txt";
    std::filesystem::create_directories(home.path() / "logs");
    file_answer = log;
    on_sheet = [](scheduler::ScheduleSheet& s) {
        forms::click(*s.optWeekly);
        for (int day = 0; day < 7; ++day)
            s.chkDay[day]->SetValue(day == 1 || day == 4 ? 1 : 0);
        s.txtTime->SetText("06:30");
        s.txtDate->SetText("2026-01-01");
        forms::click(*s.cmdok);
    };
    myformExcelTasks d;
    set_inputs(d, false);
    d.program = "/usr/lib/tabulon/tabulon";
    show(d, [&](myformExcelTasks& d) {
        forms::click(*d.lbloverwrite); // append to the database, drop the tables
        schedule_as(d, "nightly sales");
        forms::click(*d.cmdbrowse);
        EXPECT_EQ(d.Text2->Text(), log);
        forms::click(*d.cmdok);
    });
    EXPECT_FALSE(d.IsLoaded());
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(sheets_shown, 1);
    ASSERT_EQ(file_dialogs.size(), 1u);
    EXPECT_EQ(file_dialogs[0].filter, "text file(*.txt)|*.txt");
    EXPECT_EQ(file_dialogs[0].file_name, "nightly sales.txt");
    EXPECT_TRUE(file_dialogs[0].save);

    EXPECT_EQ(file_bytes(program_file("nightly sales.mdc")),
              "Excel\r\n" + log +
                  "\r\n1\r\n0\r\n/data/Verkäufe, 2024/sales.xlsx\r\ndb.example.org\r\nloader\r\n"
                  "eb\r\n3306\r\nshop\r\n2\r\nSales(ID,Price)\r\nCosts(Amount)\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(program_file("nightly sales.mdc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    expect_excel_header(log, "nightly sales");
    EXPECT_EQ(crontab.table(), "MAILTO=\"\"\n# keep me\n"
                               "# tabulon task nightly%20sales\n"
                               "30 6 * * 1,4 TABULON_HOME='" +
                                   home.path().string() +
                                   "' '/usr/lib/tabulon/tabulon' 'nightly sales'\n");
}

TEST_F(ExcelTasks, ThePhpRoadWritesAPhpTaskWithTheExcelHeader) {
    const std::string log = home.path().string() + "/php.txt";
    myformExcelTasks d;
    set_inputs(d, true);
    show(d, [&](myformExcelTasks& d) {
        schedule_as(d, "to php");
        d.Text2->SetText(log);
        forms::click(*d.cmdok);
    });
    EXPECT_EQ(file_bytes(program_file("to php.mdc")),
              "php\r\n" + log +
                  "\r\n1\r\n1\r\n/data/Verkäufe, 2024/sales.xlsx\r\ndb.example.org\r\nloader\r\n"
                  "eb\r\nshop\r\n/srv/www/import.php\r\n2\r\nSales(ID,Price)\r\nCosts(Amount)\r\n");
    expect_excel_header(log, "to php");
}

// The Part lets a cancelled Browse copy its bare proposed name, and runs start in the home
// folder: the log path is taken in the program folder, so the header and the runs share one
// file.
TEST_F(ExcelTasks, ARelativeLogPathIsTakenInTheProgramFolder) {
    myformExcelTasks d;
    set_inputs(d, false);
    show(d, [&](myformExcelTasks& d) {
        schedule_as(d, "rel");
        forms::click(*d.cmdbrowse); // cancelled: the proposed name stays
        EXPECT_EQ(d.Text2->Text(), "rel.txt");
        forms::click(*d.cmdok);
    });
    const std::string log = program_file("rel.txt");
    EXPECT_EQ(file_bytes(program_file("rel.mdc")).substr(0, 7 + log.size() + 2),
              "Excel\r\n" + log + "\r\n");
    expect_excel_header(log, "rel");
}

// The name is taken at Task Properties; changing Text1 afterwards changes neither the task file
// nor the header. On this side every message box puts target_db_name back into Text1.
TEST_F(ExcelTasks, TheNameTakenAtTaskPropertiesNamesTheFileAndTheHeader) {
    const std::string log = home.path().string() + "/l.txt";
    myformExcelTasks d;
    set_inputs(d, false);
    show(d, [&](myformExcelTasks& d) {
        schedule_as(d, "first");
        d.Text1->SetText("changed");
        d.cmdok_Click();
        // Refused for want of a log path; the box closed over the dialog.
        EXPECT_EQ(d.Text1->Text(), "shop");
        d.Text2->SetText(log);
        forms::click(*d.cmdok);
    });
    EXPECT_TRUE(std::filesystem::exists(program_file("first.mdc")));
    EXPECT_FALSE(std::filesystem::exists(program_file("changed.mdc")));
    EXPECT_FALSE(std::filesystem::exists(program_file("shop.mdc")));
    expect_excel_header(log, "first");
}

TEST_F(ExcelTasks, SchedulingFailuresSayWhyAndLeaveNameStateAndTable) {
    const std::string table = "# tabulon task shop\n0 1 * * * true\n";
    crontab.set_table(table);
    myformExcelTasks d;
    set_inputs(d, false);
    show(d, [&](myformExcelTasks& d) {
        forms::click(*d.cmdprop); // "shop" is in the table
        EXPECT_FALSE(d.cmdok->Enabled());
        EXPECT_EQ(d.window()->focusWidget(), d.Text1->widget());

        crontab.refuse_writes();
        schedule_as(d, "new");
        crontab.refuse_writes(false);
        crontab.refuse_reads();
        schedule_as(d, "newer");
        crontab.refuse_reads(false);
        schedule_as(d, "a/b");
        ::setenv("TABULON_CRONTAB", "/nonexistent/crontab", 1);
        schedule_as(d, "new");
        EXPECT_FALSE(d.cmdok->Enabled());
        forms::click(*d.cmdcancel);
    });
    const std::string program = crontab.program();
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "The task already exists. Please enter a new name",
                  "The task could not be scheduled: " + program +
                      " - failed with status 1: crontab: installing new crontab; \"-\":3: bad "
                      "minute; errors in crontab file, can't install.",
                  "The task could not be scheduled: " + program +
                      " -l failed with status 2: crontab: cannot read the table: Permission "
                      "denied",
                  "The task could not be scheduled: the task name holds a line break, a NUL "
                  "character or \"/\"",
                  "The task could not be scheduled: cron is not installed (no program "
                  "'/nonexistent/crontab')"}));
    EXPECT_EQ(crontab.table(), table);
    EXPECT_FALSE(std::filesystem::exists(program_file("new.mdc")));
}

// A second Task Properties that fails leaves the name of the first success: OK writes the
// task the entry was made for, and no other task's file is replaced.
TEST_F(ExcelTasks, AFailedSecondTaskPropertiesKeepsTheFirstName) {
    crontab.set_table("# tabulon task other\n0 1 * * * true\n");
    const std::string log = home.path().string() + "/l.txt";
    myformExcelTasks d;
    set_inputs(d, false);
    show(d, [&](myformExcelTasks& d) {
        schedule_as(d, "mine");
        schedule_as(d, "other");
        EXPECT_TRUE(d.cmdok->Enabled());
        d.Text2->SetText(log);
        forms::click(*d.cmdok);
    });
    EXPECT_EQ(messages,
              std::vector<std::string>{"The task already exists. Please enter a new name"});
    EXPECT_TRUE(std::filesystem::exists(program_file("mine.mdc")));
    EXPECT_FALSE(std::filesystem::exists(program_file("other.mdc")));
    expect_excel_header(log, "mine");
}

// No entry is made for a task whose file could never be written.
TEST_F(ExcelTasks, TaskPropertiesChecksTheTaskFileBeforeAnythingIsScheduled) {
    myformExcelTasks d;
    set_inputs(d, false);
    d.task.sheets[1].columns.push_back("two\nlines");
    show(d, [&](myformExcelTasks& d) {
        schedule_as(d, "t");
        EXPECT_FALSE(d.cmdok->Enabled());
        forms::click(*d.cmdcancel);
    });
    // A column name the sheet line would split: every run would miss the
    // column, so the task is refused before it is scheduled.
    d.task.sheets[1].columns.back() = "Amount, net";
    show(d, [&](myformExcelTasks& d) {
        schedule_as(d, "t");
        EXPECT_FALSE(d.cmdok->Enabled());
        forms::click(*d.cmdcancel);
    });
    d.task.sheets[1].columns = {"Amount"};
    ::setenv("TABULON_SCRAMBLE_KEY", "99", 1);
    show(d, [&](myformExcelTasks& d) {
        schedule_as(d, "t");
        forms::click(*d.cmdcancel);
    });
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "The task could not be scheduled: the column name holds a line "
                           "break, which a task file cannot store");
    EXPECT_EQ(messages[1],
              "The task could not be scheduled: the column name 'Amount, net' of the sheet "
              "'Costs' would not read back whole from a task file, which cuts or splits a name "
              "at \"(\", \")\" or \",\" and drops a blank at its start or end; rename it in the "
              "workbook");
    EXPECT_TRUE(messages[2].starts_with("The task could not be scheduled: ")) << messages[2];
    EXPECT_NE(messages[2].find("TABULON_SCRAMBLE_KEY"), std::string::npos) << messages[2];
    EXPECT_EQ(crontab.calls(), "");
    EXPECT_EQ(sheets_shown, 0);
}

// OK keeps the dialog open when the task file or the log cannot be written, with the reason;
// the earlier task file of that name stays whole.
TEST_F(ExcelTasks, FilesThatCannotBeWrittenKeepTheDialogOpen) {
    myformExcelTasks d;
    set_inputs(d, false);
    std::filesystem::create_directory(program_file("dir.mdc"));
    const std::string earlier = "Excel\r\nearlier task\r\n";
    std::ofstream(program_file("t.mdc"), std::ios::binary) << earlier;
    const std::string log = home.path().string() + "/l.txt";
    show(d, [&](myformExcelTasks& d) {
        schedule_as(d, "dir");
        d.Text2->SetText(log);
        forms::click(*d.cmdok);
        EXPECT_TRUE(d.IsLoaded());
        EXPECT_FALSE(std::filesystem::exists(log));

        schedule_as(d, "t");
        d.Text2->SetText(home.path().string() + "/missing/l.txt");
        forms::click(*d.cmdok);
        EXPECT_TRUE(d.IsLoaded());
        // The task file is written; the log is not. Corrected, OK goes through.
        d.Text2->SetText(log);
        forms::click(*d.cmdok);
    });
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "The task file could not be written: cannot write '" +
                               program_file("dir.mdc") + "': Is a directory");
    EXPECT_TRUE(messages[1].starts_with("The log file could not be written: ")) << messages[1];
    EXPECT_NE(messages[1].find("/missing/l.txt"), std::string::npos) << messages[1];
    EXPECT_NE(file_bytes(program_file("t.mdc")), earlier);
    expect_excel_header(log, "t");
    // The entry of "dir" stays: OK went through with entries the dialog made.
    EXPECT_NE(crontab.table().find("# tabulon task dir\n"), std::string::npos);
}

// Cancel, or closing the dialog by its frame, takes back the entries this opening made, and
// nothing else; OK keeps them.
TEST_F(ExcelTasks, CancelAndCloseTakeBackTheEntriesTheyMade) {
    const std::string foreign = "MAILTO=\"\"\n17 3 * * 0 /usr/bin/backup\n";
    crontab.set_table(foreign);
    myformExcelTasks d;
    set_inputs(d, false);
    show(d, [&](myformExcelTasks& d) {
        schedule_as(d, "one");
        schedule_as(d, "two");
        EXPECT_NE(crontab.table().find("# tabulon task two\n"), std::string::npos);
        forms::click(*d.cmdcancel);
    });
    EXPECT_EQ(crontab.table(), foreign);

    show(d, [&](myformExcelTasks& d) {
        schedule_as(d, "three");
        forms::close_by_frame(d);
    });
    EXPECT_EQ(crontab.table(), foreign);
    EXPECT_FALSE(std::filesystem::exists(program_file("three.mdc")));

    // A removal the crontab refuses is reported; the entry stays for the user to remove.
    show(d, [&](myformExcelTasks& d) {
        schedule_as(d, "four");
        crontab.refuse_writes();
        forms::click(*d.cmdcancel);
        crontab.refuse_writes(false);
    });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("The task 'four' could not be taken off the schedule: "))
        << messages[0];
    EXPECT_NE(crontab.table().find("# tabulon task four\n"), std::string::npos);
}

// The schedule sheet left by Cancel, by Escape or by its close box schedules
// nothing: the crontab is as it was before the sheet opened and OK stays
// disabled. A later Task Properties whose sheet is left with OK schedules the
// task as usual.
TEST_F(ExcelTasks, ACanceledSheetSchedulesNothing) {
    const std::string foreign = "MAILTO=\"\"\n17 3 * * 0 /usr/bin/backup\n";
    crontab.set_table(foreign);
    const std::vector<std::pair<std::string, std::function<void(scheduler::ScheduleSheet&)>>>
        leaving = {
            {"Cancel", [](scheduler::ScheduleSheet& s) { forms::click(*s.cmdcancel); }},
            {"Escape", [](scheduler::ScheduleSheet& s) { press_key(s, Qt::Key_Escape); }},
            {"close box", [](scheduler::ScheduleSheet& s) { forms::close_by_frame(s); }},
        };
    myformExcelTasks d;
    set_inputs(d, false);
    for (const auto& [how, leave] : leaving) {
        SCOPED_TRACE(how);
        on_sheet = [&](scheduler::ScheduleSheet& s) {
            forms::click(*s.optOnce);
            s.txtTime->SetText("23:59");
            leave(s);
        };
        show(d, [&](myformExcelTasks& d) {
            schedule_as(d, "daily");
            EXPECT_EQ(crontab.table(), foreign);
            EXPECT_FALSE(d.cmdok->Enabled());
            forms::click(*d.cmdcancel);
        });
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(crontab.table(), foreign);
        EXPECT_FALSE(std::filesystem::exists(program_file("daily.mdc")));
    }

    // Return presses OK on the sheet and, once OK is enabled, on the dialog
    // (in the log box: Task Properties would take it while it has the focus).
    on_sheet = [](scheduler::ScheduleSheet& s) { press_key(s, Qt::Key_Return); };
    show(d, [&](myformExcelTasks& d) {
        d.Text2->SetText("l.txt");
        d.Text2->SetFocus();
        press_key(d, Qt::Key_Return);
        EXPECT_TRUE(d.IsLoaded());
        schedule_as(d, "daily");
        EXPECT_TRUE(d.cmdok->Enabled());
        d.Text2->SetFocus();
        press_key(d, Qt::Key_Return);
    });
    EXPECT_TRUE(messages.empty());
    EXPECT_NE(crontab.table().find("# tabulon task daily\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(program_file("daily.mdc")));
}

// Cron's bare environment is given the program folder in force, absolute, and the scramble
// key the task file was written under.
TEST_F(ExcelTasks, TheEntryCarriesTheProgramFolderAndTheScrambleKey) {
    ::setenv("TABULON_SCRAMBLE_KEY", "0x1d", 1);
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(home.path().parent_path());
    ::setenv("TABULON_HOME", home.path().filename().c_str(), 1);
    myformExcelTasks d;
    set_inputs(d, false);
    d.program = "/opt/t";
    show(d, [&](myformExcelTasks& d) {
        schedule_as(d, "keyed");
        d.Text2->SetText(home.path().string() + "/keyed.txt");
        d.cmdok_Click();
    });
    std::filesystem::current_path(cwd);
    ::setenv("TABULON_HOME", home.path().c_str(), 1);
    const std::string entry = line_after(crontab.table(), "# tabulon task keyed");
    EXPECT_TRUE(entry.ends_with(" TABULON_HOME='" + home.path().string() +
                                "' TABULON_SCRAMBLE_KEY='0x1d' '/opt/t' 'keyed'"))
        << entry;
    // The password is stored under that key ("pw" gives "mj").
    EXPECT_NE(file_bytes(program_file("keyed.mdc")).find("\r\nmj\r\n"), std::string::npos);
}

TEST_F(ExcelTasks, DialogIsLaidOut) {
    std::filesystem::path dir = TABULON_RENDER_DIR;
    std::filesystem::create_directories(dir);
    myformExcelTasks d;
    set_inputs(d, false);
    show(d, [&](myformExcelTasks& d) {
        expect_laid_out(d, dir / "myformExcelTasks.png");
        forms::click(*d.lbloverwrite);
        schedule_as(d, "nightly sales");
        d.Text2->SetText("/home/u/nightly sales.txt");
        expect_laid_out(d, dir / "myformExcelTasks_scheduled.png");
        EXPECT_EQ(forms::render(d).size(), QSize(420, 278));
        forms::click(*d.cmdcancel);
    });
}

} // namespace
