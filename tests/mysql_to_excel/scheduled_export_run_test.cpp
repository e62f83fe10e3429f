// A "mysql" task scheduled through the dialog into Debian's crontab and run as cron runs it.

#include "mysql_to_excel/screens/frmzephtasks.h"

#include "tests/common/scheduled_run_fixture.h"

namespace {

class ScheduledExportRun : public ScheduledRunTest {};

TEST_F(ScheduledExportRun, TheEntryRunsTheExportAsCronStartsIt) {
    // The rows include a non-ASCII string and a NULL, which the workbook must carry as "Grüße" and
    // an empty cell.
    e2e::execute(mysql,
                 {"CREATE TABLE `" + db + "`.orders (id INT, item VARCHAR(20))",
                  "INSERT INTO `" + db + "`.orders VALUES (7, 'seven'), (8, 'Grüße'), (9, NULL)",
                  "CREATE TABLE `" + db + "`.items (sku VARCHAR(10), qty INT)",
                  "INSERT INTO `" + db + "`.items VALUES ('a-1', 3)"});
    // The workbook path holds a blank and single quotes, so the crontab entry has to pass it
    // through the shell intact.
    const std::string workbook = home.path().string() + "/export 'now'.xls";
    const std::string log = home.path().string() + "/export.txt";

    // As the finish screen opens it: the inputs, then one call.
    frmzephtasks& dialog = frmzephtasks_instance();
    dialog.task = mysql_task{};
    dialog.task.target_workbook = workbook;
    dialog.task.host = mysql.host;
    dialog.task.user = mysql.user;
    dialog.task.password = mysql.password;
    dialog.task.port = std::to_string(mysql.port);
    dialog.task.database = db;
    dialog.task.tables = {"orders", "items"};
    dialog.db_name = db;
    dialog.strElapsedTime = "00:00:01";
    // program is the executable written into the crontab entry.
    dialog.program = TABULON_EXE;
    show(dialog, [&](frmzephtasks& d) {
        forms::click(*d.cmdprop);
        d.Text2->SetText(log);
        forms::click(*d.cmdok);
    });
    ASSERT_TRUE(messages.empty()) << messages.front();

    std::string header;
    std::vector<std::string> records;
    // Finds the crontab line under the task's marker, runs it as cron would, and splits the
    // resulting log into its header and the run's records.
    run_entry("# tabulon task " + db + "tsk", log, header, records);

    // The workbook as xlrd reads it: each sheet's rows, cells joined by "|".
    const RunResult read = run_program(
        "/usr/bin/python3",
        {"-c",
         "import sys, xlrd\n"
         "b = xlrd.open_workbook(sys.argv[1])\n"
         "for s in b.sheets():\n"
         "    print('sheet ' + s.name)\n"
         "    for r in range(s.nrows):\n"
         "        print('|'.join(str(int(v)) if isinstance(v, float) and v == int(v) else str(v)"
         " for v in s.row_values(r)))\n",
         workbook});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "sheet orders\nid|item\n7|seven\n8|Grüße\n9|\n"
                        "sheet items\nsku|qty\na-1|3\n");
    // The "~" line is matched as a pattern because it holds the creation time.
    e2e::expect_lines(e2e::crlf_lines(header),
                      {stars(35), "Tabulon 3.0 , " + db + "tsk  log file", stars(35),
                       "Task name              :" + db + "tsk",
                       "Conversion Type        : MySQL to Excel",
                       "~Task Creation time     : " + e2e::stamp, "Source MySQL database  : " + db,
                       "Target Excel database : " + workbook,
                       "selected tables to be converted:", stars(18), "orders", "items", ""});
    // The run's own records must match the fixture's start and end lines.
    e2e::expect_lines(records, start_and_end);
}

} // namespace
