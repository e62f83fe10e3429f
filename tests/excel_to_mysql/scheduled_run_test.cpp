// An "Excel" task scheduled through the dialog into Debian's crontab and run as cron runs it.

#include "excel_to_mysql/screens/myformExcelTasks.h"

#include "tests/common/scheduled_run_fixture.h"

namespace {

// Each test here builds on ScheduledRunTest; this one fills in the dialog's inputs, schedules the
// task, then runs the crontab entry and checks both the server and the log.
class ScheduledExcelRun : public ScheduledRunTest {};

TEST_F(ScheduledExcelRun, TheEntryRunsTheTaskAsCronStartsIt) {
    // The path holds a non-ASCII letter, a blank and a percent sign, so it must come through the
    // crontab entry and the command cron runs unchanged for the run to find the book.
    const std::string workbook = home.path().string() + "/Verkäufe 100%.xlsx";
    e2e::run_python(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Sales"
ws.append(["ID", "Name", "Price"])
ws.append([1, "O'Brien", 12.5])
ws.append([2, "Grüße, 東京", 0.25])
wb.save(sys.argv[1])
)",
                    {workbook});
    std::filesystem::create_directories(home.path() / "logs");
    // Blanks and single quotes in the log path test the same quoting; file_answer is what the file
    // dialog returns, so the Browse click below picks this path.
    const std::string log = home.path().string() + "/logs/daily 'sales'.txt";
    file_answer = log;

    // As the finish screen opens it: the inputs, then one call.
    myformExcelTasks& dialog = myformExcelTasks_instance();
    dialog.task = excel_task{};
    dialog.task.source_workbook = workbook;
    dialog.task.host = mysql.host;
    dialog.task.user = mysql.user;
    dialog.task.password = mysql.password;
    dialog.task.port = std::to_string(mysql.port);
    dialog.task.database = db;
    dialog.task.sheets = {{"Sales", {"ID", "Name", "Price"}}};
    dialog.target_db_name = db;
    // Five seconds, given as a fraction of a day: 5 / 86400.
    dialog.duration = 5.0 / 86400;
    dialog.selected_sheets = {"Sales"};
    dialog.program = TABULON_EXE;
    const std::string name = "daily 'sales' 100%";
    show(dialog, [&](myformExcelTasks& d) {
        schedule_as(d, name);
        forms::click(*d.cmdbrowse);
        forms::click(*d.cmdok);
    });
    // front() is streamed only when the assertion fails, and messages then holds at least one
    // text.
    ASSERT_TRUE(messages.empty()) << messages.front();

    std::string header;
    std::vector<std::string> records;
    // The entry is found by its marker line, which carries the task name percent-encoded: a blank
    // becomes %20, a quote %27 and a percent sign %25, so "daily 'sales' 100%" reads
    // daily%20%27sales%27%20100%25.
    run_entry("# tabulon task daily%20%27sales%27%20100%25", log, header, records);

    EXPECT_EQ(e2e::query(mysql, "SELECT ID, Name, Price FROM `" + db + "`.`Sales` ORDER BY ID"),
              (std::vector<std::vector<std::string>>{{"1", "O'Brien", "12.5"},
                                                     {"2", "Grüße, 東京", "0.25"}}));
    // The header is split on CRLF; its ~ line takes the creation time as e2e::stamp, since the
    // real time differs on each run.
    e2e::expect_lines(e2e::crlf_lines(header),
                      {stars(54), "Tabulon 3.0 , " + name + "  log file", stars(54),
                       "Task name              :" + name, "Conversion Type        : Excel to Mysql",
                       "~Task Creation time     : " + e2e::stamp,
                       "Source Excel file      : " + workbook, "Target MySql database : " + db,
                       "selected tables to be converted:", stars(18), "Sales", ""});
    e2e::expect_lines(records, start_and_end);
}

} // namespace
