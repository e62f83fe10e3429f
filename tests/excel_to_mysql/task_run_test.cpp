// End-to-end runs of "Excel" tasks: the real program started with a task name
// and no window system, its task file and workbook in a temporary program
// folder, the private MariaDB server as target; then the tables, rows and
// values on the server and the task log, line by line.

#include "e2e_support.h"

#include "common/task_file.h"
#include "common/task_log.h"

#include <gtest/gtest.h>

using namespace e2e;

namespace {

// Rules of asterisks as the log draws them; the headers use 54 and 18.
std::string stars(int n) {
    return std::string(static_cast<std::size_t>(n), '*');
}

class TaskRun : public server_test {
protected:
    void SetUp() override {
        server_test::SetUp();
        // If the base SetUp failed, for example with no server, no database name is taken and no
        // log path is set.
        if (HasFatalFailure())
            return;
        db = fresh_database("tabulon_run");
        // The blank in the log's name checks that the program handles a path with a space.
        log = home.file("task log.txt");
    }

    // An "Excel" task on the test server into db.
    excel_task task(const std::string& workbook, std::vector<task_sheet> sheets,
                    bool append_database = true, bool append_tables = true) const {
        // The append flags default to true. With append_database false the database is dropped and
        // created afresh; with append_tables false each table is dropped before it is created.
        // Other tables stay as they are, as the tests below show.
        excel_task t = e2e::excel_task_on(mysql, log, workbook, db, std::move(sheets));
        t.append_database = append_database;
        t.append_tables = append_tables;
        return t;
    }

    // Writes the task file and runs the program with the task name; returns
    // its exit status.
    int run(const std::string& name, const excel_task& t) {
        std::string error;
        // This is an EXPECT, so the program still runs; a task file that could not be written then
        // shows up as a failed run as well.
        EXPECT_TRUE(write_excel_task(home.file(task_file_name(name)), t, error)) << error;
        return run_task(TABULON_EXE, home, name);
    }

    // The log is written with CRLF line ends, and its lines are split on them.
    std::vector<std::string> log_lines() const { return crlf_lines(read_file(log)); }

    // The run header the engine writes into a missing log.
    std::vector<std::string> run_header(const std::string& name,
                                        const std::string& workbook) const {
        // The engine writes this header only into a log that does not exist yet; lines that start
        // with ~ are compared as patterns, with stamp standing in for the start time.
        return {stars(54),
                "Tabulon 3.0 , " + name + "  log file",
                stars(54),
                "Task name              :" + name,
                "Conversion Type        : Excel to Mysql",
                "Source Excel File      : " + workbook,
                "Target                 : " + db,
                "~ task started at       : " + stamp,
                stars(18),
                ""};
    }

    std::vector<std::vector<std::string>> rows(const std::string& sql) const {
        return query(mysql, sql);
    }

    // Column names and types of a table, in order.
    std::vector<std::vector<std::string>> columns(const std::string& table) const {
        // Columns come back in table order, so a mismatch also shows when the order is wrong.
        return rows("SELECT COLUMN_NAME, COLUMN_TYPE FROM information_schema.COLUMNS WHERE "
                    "TABLE_SCHEMA = '" +
                    db + "' AND TABLE_NAME = '" + table + "' ORDER BY ORDINAL_POSITION");
    }

    std::vector<std::vector<std::string>> tables() const {
        return rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + db +
                    "' ORDER BY TABLE_NAME");
    }

    std::string db;
    TempDir home;
    std::string log;
};

std::vector<std::string> with_header(std::vector<std::string> header,
                                     const std::vector<std::string>& records) {
    // The records follow the header in the order the log writes them.
    header.insert(header.end(), records.begin(), records.end());
    return header;
}

// The spacing inside these records is compared exactly, so it must match the log's own.
const std::string start_record = "~task started  at              :" + stamp;
const std::string end_record = "~task finished successfully  at:" + stamp;
const std::string errors_record = "~task finished with errors  at:" + stamp;

// Sales: numbers, texts to escape, a text that grows past 255 characters
// when escaped, non-Latin text, line breaks, dates (one at midnight), times
// of day alone, booleans, a long text and empty cells.
const char* sales_openpyxl = R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Sales"
ws.append(["ID", "Name", "Price", "When", "Clock", "Flag", "Note"])
ws.append([1, "O'Brien\\x", 12.5, datetime.datetime(2024, 3, 5), datetime.time(13, 5, 9),
           True, "line1\nline2\r\nline3"])
ws.append([2, "Grüße, 東京 🙂", 0.1, datetime.datetime(2024, 3, 5, 23, 59, 59),
           datetime.time(0, 0, 1), False, 'say "hi"'])
ws.append([3, "'" * 200, None, None, None, None, "x" * 300])
ws.append([4, None, -1e20, datetime.datetime(1900, 3, 1, 6, 0, 0), datetime.time(23, 0), True,
           None])
wb.save(sys.argv[1])
)";

} // namespace

// The expected types trace the values: the numbers become double, the texts that are long or grow
// past 255 characters when escaped become mediumtext, the booleans become varchar(255) holding
// True or False, and the dates and times become datetime and time. Empty cells arrive as NULL,
// which query shows as <NULL>.
TEST_F(TaskRun, NewDatabaseReceivesEveryValueUnchanged) {
    const std::string workbook = home.file("sales.xlsx");
    run_python(sales_openpyxl, {workbook});
    const int status =
        run("sales",
            task(workbook, {{"Sales", {"ID", "Name", "Price", "When", "Clock", "Flag", "Note"}}}));
    EXPECT_EQ(status, 0);

    // Name is mediumtext because 200 quotes double to 400 characters when escaped, while Flag
    // stays varchar(255) with the texts True and False.
    EXPECT_EQ(columns("Sales"), (std::vector<std::vector<std::string>>{{"ID", "double"},
                                                                       {"Name", "mediumtext"},
                                                                       {"Price", "double"},
                                                                       {"When", "datetime"},
                                                                       {"Clock", "time"},
                                                                       {"Flag", "varchar(255)"},
                                                                       {"Note", "mediumtext"}}));
    EXPECT_EQ(rows("SELECT * FROM `" + db + "`.`Sales` ORDER BY ID"),
              (std::vector<std::vector<std::string>>{
                  {"1", "O'Brien\\x", "12.5", "2024-03-05 00:00:00", "13:05:09", "True",
                   "line1\nline2\r\nline3"},
                  {"2", "Grüße, 東京 🙂", "0.1", "2024-03-05 23:59:59", "00:00:01", "False",
                   "say \"hi\""},
                  {"3", std::string(200, '\''), "<NULL>", "<NULL>", "<NULL>", "<NULL>",
                   std::string(300, 'x')},
                  {"4", "<NULL>", "-1e20", "1900-03-01 06:00:00", "23:00:00", "True", "<NULL>"}}));

    // The database does not exist at first, so the log records the server's Unknown database error
    // and then the creation of the database, and the run still succeeds.
    expect_lines(log_lines(),
                 with_header(run_header("sales", workbook),
                             {start_record, "Unknown database '" + db + "'", std::string(),
                              "Wizard has successfully Created your target Mysql db '" + db,
                              std::string(), end_record, std::string()}));
}

TEST_F(TaskRun, ExistingDatabaseIsAppendedAndDuplicateKeysAreNotRecorded) {
    // A primary key on ID, which already holds ID 1, makes the book's two rows with ID 1
    // duplicates.
    execute(mysql, {"CREATE DATABASE `" + db + "`",
                    "CREATE TABLE `" + db + "`.`Sales` (ID double PRIMARY KEY, Name varchar(255))",
                    "INSERT INTO `" + db + "`.`Sales` VALUES (1, 'old')"});
    const std::string workbook = home.file("sales.xlsx");
    run_python(R"(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet("Sales")
for r, row in enumerate([["ID", "Name"], [1, "dup"], [2, "new"], [1, "dup again"], [3, "last"]]):
    ws.write_row(r, 0, row)
wb.close()
)",
               {workbook});
    std::string error;
    // A log that already exists means the engine writes no run header of its own and only appends
    // its records.
    ASSERT_TRUE(write_excel_creation_header(log, "sales", workbook, db, {"Sales"}, error)) << error;
    const std::string header = read_file(log);

    EXPECT_EQ(run("sales", task(workbook, {{"Sales", {"ID", "Name"}}})), 0);

    // ID 1 keeps 'old': both duplicate rows are refused, only 2 and 3 are added, and the exit
    // status stays 0.
    EXPECT_EQ(rows("SELECT ID, Name FROM `" + db + "`.`Sales` ORDER BY ID"),
              (std::vector<std::vector<std::string>>{{"1", "old"}, {"2", "new"}, {"3", "last"}}));
    const std::string contents = read_file(log);
    ASSERT_EQ(contents.substr(0, header.size()), header);
    // Nothing about the refused duplicates appears between the start record and the end record.
    expect_lines(crlf_lines(contents.substr(header.size())), {start_record, end_record, ""});
}

// Here append_database is false, so the existing database and its table Old are replaced.
TEST_F(TaskRun, DatabaseIsDroppedAndCreatedAfresh) {
    execute(mysql, {"CREATE DATABASE `" + db + "`", "CREATE TABLE `" + db + "`.`Old` (a int)"});
    const std::string workbook = home.file("book.xlsx");
    run_python(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Item"])
ws.append(["pen"])
wb.save(sys.argv[1])
)",
               {workbook});
    // The third argument, false, drops the existing database and creates it again.
    EXPECT_EQ(run("items", task(workbook, {{"Items", {"Item"}}}, false, true)), 0);

    EXPECT_EQ(tables(), (std::vector<std::vector<std::string>>{{"Items"}}));
    EXPECT_EQ(rows("SELECT Item FROM `" + db + "`.`Items`"),
              (std::vector<std::vector<std::string>>{{"pen"}}));
    // Because the database existed before it was dropped, the log has no Unknown database line.
    expect_lines(
        log_lines(),
        with_header(run_header("items", workbook),
                    {start_record, "Wizard has successfully Created your target Mysql db '" + db,
                     std::string(), end_record, std::string()}));
}

TEST_F(TaskRun, TablesAreDroppedBeforeTheyAreCreated) {
    // Items exists with another column and a row, and Other is a second table that the run must
    // leave alone.
    execute(mysql, {"CREATE DATABASE `" + db + "`", "CREATE TABLE `" + db + "`.`Items` (X int)",
                    "INSERT INTO `" + db + "`.`Items` VALUES (7)",
                    "CREATE TABLE `" + db + "`.`Other` (Y int)"});
    const std::string workbook = home.file("book.xlsx");
    run_python(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Item", "Count"])
ws.append(["pen", 3])
ws.append(["ink", 4])
wb.save(sys.argv[1])
)",
               {workbook});
    // append_tables false drops Items before it is created again, so the new columns replace X and
    // the value 7 is gone.
    EXPECT_EQ(run("items", task(workbook, {{"Items", {"Item", "Count"}}}, true, false)), 0);

    EXPECT_EQ(columns("Items"), (std::vector<std::vector<std::string>>{{"Item", "varchar(255)"},
                                                                       {"Count", "double"}}));
    EXPECT_EQ(rows("SELECT Item, Count FROM `" + db + "`.`Items` ORDER BY Count"),
              (std::vector<std::vector<std::string>>{{"pen", "3"}, {"ink", "4"}}));
    // Other is untouched because only the task's own tables are dropped.
    EXPECT_EQ(tables(), (std::vector<std::vector<std::string>>{{"Items"}, {"Other"}}));
    expect_lines(log_lines(), with_header(run_header("items", workbook),
                                          {start_record, end_record, std::string()}));
}

// The workbook is never written, so the run must stop before it touches the server.
TEST_F(TaskRun, MissingWorkbookCancelsTheRun) {
    const std::string workbook = home.file("gone.xlsx");
    // The task's sheet and column do not matter, because the missing workbook is found first.
    EXPECT_NE(run("gone", task(workbook, {{"Sales", {"ID"}}})), 0);
    expect_lines(log_lines(), with_header(run_header("gone", workbook),
                                          {start_record,
                                           "Conversion was Canceled because Source Excel file '" +
                                               workbook + "'  was not found",
                                           std::string(), errors_record, std::string()}));
    // No database was created, because the run ended before connecting for the conversion.
    EXPECT_TRUE(rows("SHOW DATABASES LIKE '" + db + "'").empty());
}

// Sales asks for a column that its sheet lacks, while Costs is whole. Although append_database is
// false, the database is not dropped; it did not exist either, so it is created. Costs is copied,
// and the table for Sales fails with an SQL error.
TEST_F(TaskRun, MissingColumnIsRecordedAndNoRowsAreCopied) {
    const std::string workbook = home.file("book.xlsx");
    run_python(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Sales"
ws.append(["ID", "Name"])
ws.append([1, "a"])
ws2 = wb.create_sheet("Costs")
ws2.append(["Amount"])
ws2.append([9.5])
wb.save(sys.argv[1])
)",
               {workbook});
    // The exit status is nonzero because one sheet failed, even though Costs arrived.
    EXPECT_NE(run("sales",
                  task(workbook, {{"Sales", {"ID", "Gone"}}, {"Costs", {"Amount"}}}, false, false)),
              0);

    EXPECT_EQ(tables(), (std::vector<std::vector<std::string>>{{"Costs"}}));
    EXPECT_EQ(rows("SELECT Amount FROM `" + db + "`.`Costs`"),
              (std::vector<std::vector<std::string>>{{"9.5"}}));
    // The Sales$ form of the sheet name is the one the log writes. The ~ line is a pattern, since
    // only the start of the server's error text is fixed.
    expect_lines(
        log_lines(),
        with_header(
            run_header("sales", workbook),
            {start_record,
             "One or more columns used in this task are no longer exist in the source excel file",
             std::string(),
             "The database '" + db +
                 "' was not dropped because a sheet could not be read: the tables of the sheets "
                 "that can be read are replaced, the others are left as they were",
             std::string(), "Unknown database '" + db + "'", std::string(),
             "Wizard has successfully Created your target Mysql db '" + db, std::string(),
             "The column [Gone] does not exist in the sheet 'Sales$'.", std::string(),
             "~Table ' Sales ' couldn't be created : You have an error in your SQL syntax.*",
             std::string(), errors_record, std::string()}));
}

TEST_F(TaskRun, BinaryWorkbookWithABlankInTheSheetNameDatesAndTimes) {
    const std::string workbook = home.file("times.xls");
    // The .xls format written by xlwt, with a sheet name and a task name that both hold a blank.
    run_python(R"(
import sys, datetime, xlwt
wb = xlwt.Workbook()
ws = wb.add_sheet("My Sheet")
day = xlwt.easyxf(num_format_str="YYYY-MM-DD")
clock = xlwt.easyxf(num_format_str="hh:mm:ss")
stamp = xlwt.easyxf(num_format_str="YYYY-MM-DD hh:mm:ss")
for c, name in enumerate(["Item", "Day", "Clock", "Mixed"]):
    ws.write(0, c, name)
rows = [("a", datetime.date(2024, 2, 29), datetime.time(8, 30), datetime.datetime(2023, 1, 2, 3, 4, 5)),
        ("b", datetime.date(1999, 12, 31), datetime.time(17, 45, 30), datetime.time(12, 0))]
for r, (item, d, t, m) in enumerate(rows, start=1):
    ws.write(r, 0, item)
    ws.write(r, 1, d, day)
    ws.write(r, 2, t, clock)
    ws.write(r, 3, m, stamp if isinstance(m, datetime.datetime) else clock)
wb.save(sys.argv[1])
)",
               {workbook});
    // The task name has a blank, and the header shows it unchanged.
    EXPECT_EQ(run("daily sales", task(workbook, {{"My Sheet", {"Item", "Day", "Clock", "Mixed"}}})),
              0);

    // Day gets datetime although it holds only dates; Mixed is datetime because its first value is
    // a date and time.
    EXPECT_EQ(columns("My Sheet"), (std::vector<std::vector<std::string>>{{"Item", "varchar(255)"},
                                                                          {"Day", "datetime"},
                                                                          {"Clock", "time"},
                                                                          {"Mixed", "datetime"}}));
    // The column that received a date first keeps it; its later time of day
    // lies on the day zero.
    EXPECT_EQ(rows("SELECT * FROM `" + db + "`.`My Sheet` ORDER BY Item"),
              (std::vector<std::vector<std::string>>{
                  {"a", "2024-02-29 00:00:00", "08:30:00", "2023-01-02 03:04:05"},
                  {"b", "1999-12-31 00:00:00", "17:45:30", "1899-12-30 12:00:00"}}));
    expect_lines(log_lines(),
                 with_header(run_header("daily sales", workbook),
                             {start_record, "Unknown database '" + db + "'", std::string(),
                              "Wizard has successfully Created your target Mysql db '" + db,
                              std::string(), end_record, std::string()}));
}

// A binary workbook whose sheet holds an embedded chart, written by the workbook tests'
// fixture script: the chart's cached series values, stored as cells of its own substream inside
// the sheet's, some below the sheet's last row, reach no table.
TEST_F(TaskRun, AChartInASheetAddsNoRows) {
    // The fixture script writes its quirk workbooks into home, under quirks/.
    ASSERT_EQ(run_program(
                  "/usr/bin/python3",
                  {std::string(WORKBOOK_FIXTURE_SCRIPTS) + "/make_quirk_fixtures.py", home.path()},
                  {}, {}),
              0);
    const std::string workbook = home.file("quirks/chart_in_sheet.xls");
    EXPECT_EQ(run("chart", task(workbook, {{"Sales", {"Region", "Units", "Price"}}})), 0);

    // Exactly three rows arrive; none of the chart's cached values adds a row.
    EXPECT_EQ(rows("SELECT * FROM `" + db + "`.`Sales` ORDER BY Units"),
              (std::vector<std::vector<std::string>>{
                  {"South", "7", "3.25"}, {"North", "12", "2.5"}, {"East", "30", "1.75"}}));
    expect_lines(log_lines(),
                 with_header(run_header("chart", workbook),
                             {start_record, "Unknown database '" + db + "'", std::string(),
                              "Wizard has successfully Created your target Mysql db '" + db,
                              std::string(), end_record, std::string()}));
}

// A sheet part of a few hundred kB inflating to four times the rows a sheet holds (written by
// the workbook tests' fixture script): the run stops reading at the sheet's last row and ends
// with the damaged workbook named in the log.
TEST_F(TaskRun, ASheetPastItsLastRowEndsTheRunAsDamaged) {
    // The limit fixtures are written into home, under limits/.
    ASSERT_EQ(run_program(
                  "/usr/bin/python3",
                  {std::string(WORKBOOK_FIXTURE_SCRIPTS) + "/make_limit_fixtures.py", home.path()},
                  {}, {}),
              0);
    const std::string workbook = home.file("limits/bomb.xlsx");
    EXPECT_NE(run("bomb", task(workbook, {{"Big", {"Head"}}})), 0);

    // No table remains: the database was created, but the Big table could not be created.
    EXPECT_EQ(tables(), (std::vector<std::vector<std::string>>{}));
    expect_lines(
        log_lines(),
        with_header(run_header("bomb", workbook),
                    {start_record, "Unknown database '" + db + "'", std::string(),
                     "Wizard has successfully Created your target Mysql db '" + db, std::string(),
                     "The workbook is damaged: the sheet 'Big' goes past row 1048576, "
                     "the last row a sheet of its format holds.",
                     std::string(),
                     "~Table ' Big ' couldn't be created : You have an error in your SQL syntax.*",
                     std::string(), errors_record, std::string()}));
}

TEST_F(TaskRun, InsertFailuresAreRecordedAndEndTheRunWithErrors) {
    // A three-character NOT NULL column, so the eight characters of "too long" cannot be stored.
    execute(mysql, {"CREATE DATABASE `" + db + "`",
                    "CREATE TABLE `" + db + "`.`Codes` (Code varchar(3) NOT NULL)"});
    const std::string workbook = home.file("codes.xlsx");
    run_python(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Codes"
for v in ["Code", "ok", "too long", "yes"]:
    ws.append([v])
wb.save(sys.argv[1])
)",
               {workbook});
    // The exit status is nonzero because one insert failed, even though the other rows arrived.
    EXPECT_NE(run("codes", task(workbook, {{"Codes", {"Code"}}})), 0);

    // The refused row is skipped and the rows on either side of it still arrive.
    EXPECT_EQ(rows("SELECT Code FROM `" + db + "`.`Codes` ORDER BY Code"),
              (std::vector<std::vector<std::string>>{{"ok"}, {"yes"}}));
    expect_lines(log_lines(),
                 with_header(run_header("codes", workbook),
                             {start_record, std::string("Data too long for column 'Code' at row 1"),
                              std::string(), errors_record, std::string()}));
}

// Durations arrive as times where a time column holds them; one beyond its
// range (838:59:59 either way) turns the column into text, so that it and the
// ones before it arrive as their texts, and the run records it.
TEST_F(TaskRun, ADurationBeyondATimeColumnTurnsItIntoText) {
    const std::string workbook = home.file("spans.xlsx");
    run_python(R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Spans"
ws.append(["n", "span"])
for n, span in enumerate([datetime.timedelta(hours=25, minutes=30),
                          -datetime.timedelta(hours=1), datetime.timedelta(hours=900),
                          datetime.timedelta(minutes=45)], start=1):
    ws.append([n, span])
    ws.cell(n + 1, 2).number_format = "[h]:mm:ss"
wb.save(sys.argv[1])
)",
               {workbook});
    // The run copies every row but ends with errors, because the column was changed.
    EXPECT_NE(run("spans", task(workbook, {{"Spans", {"n", "span"}}})), 0);

    // 900 hours is past 838:59:59, so span becomes varchar(255) rather than time.
    EXPECT_EQ(columns("Spans"),
              (std::vector<std::vector<std::string>>{{"n", "double"}, {"span", "varchar(255)"}}));
    // Each value arrives as its text, whether it comes before or after the one out of range; the
    // negative hour keeps its sign as -01:00:00.
    EXPECT_EQ(rows("SELECT span FROM `" + db + "`.`Spans` ORDER BY n"),
              (std::vector<std::vector<std::string>>{
                  {"25:30:00"}, {"-01:00:00"}, {"900:00:00"}, {"00:45:00"}}));
    expect_lines(
        log_lines(),
        with_header(run_header("spans", workbook),
                    {start_record, "Unknown database '" + db + "'", std::string(),
                     "Wizard has successfully Created your target Mysql db '" + db, std::string(),
                     "The duration 900:00:00 is beyond the range of a time column "
                     "(838:59:59): the column takes its values as text",
                     std::string(), errors_record, std::string()}));
}

TEST_F(TaskRun, RefusedConnectionIsRecorded) {
    const std::string workbook = home.file("book.xlsx");
    run_python("import sys, openpyxl\nwb = openpyxl.Workbook()\nwb.active.append(['A'])\n"
               "wb.save(sys.argv[1])\n",
               {workbook});
    excel_task t = task(workbook, {{"Sheet", {"A"}}});
    // The password is made wrong by adding text to it; t.password then holds that wrong password,
    // which is the text the check below looks for.
    t.password += "wrong";
    EXPECT_NE(run("refused", t), 0);
    // The ~ line is a pattern because the server's text goes on with the user and host.
    expect_lines(log_lines(),
                 with_header(run_header("refused", workbook),
                             {start_record,
                              std::string("~connection to mysql is not available: Access denied "
                                          "for user .*"),
                              std::string(), errors_record, std::string()}));
    const std::string contents = read_file(log);
    // The wrong password must not appear anywhere in the log, not even inside the server's error
    // text.
    EXPECT_EQ(contents.find(t.password), std::string::npos) << "password in the log";
}

TEST_F(TaskRun, BrokenTaskFileIsRecordedInTheLog) {
    const std::string workbook = home.file("book.xlsx");
    std::string error;
    // The workbook is never written; the run fails while it reads the task file, before it looks
    // for the workbook.
    ASSERT_TRUE(write_excel_task(home.file(task_file_name("broken")),
                                 task(workbook, {{"Sales", {"ID"}}}), error))
        << error;
    {
        // Appending in binary keeps the CRLF as written, and adds a sheet line after the single
        // sheet the file counts.
        std::ofstream out(home.file(task_file_name("broken")), std::ios::app | std::ios::binary);
        out << "Costs(Amount)\r\n";
    }
    EXPECT_NE(run_task(TABULON_EXE, home, "broken"), 0);
    // The log holds only the error and the errors record, with no run header; the dot and the
    // parentheses are escaped because ~ lines are patterns.
    expect_lines(log_lines(), {"~task file '.*broken\\.mdc', line 13: more sheet lines than the "
                               "count on line 11 \\(1\\)",
                               "", errors_record, ""});
}
