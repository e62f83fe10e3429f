/*
 * Tests the task file reader and writers for three kinds ("Excel", "php" and "mysql"), whose tasks
 * are stored as lines ended by CR LF with the password scrambled byte by byte. Tasks are built in
 * code or written by hand, stored with write_excel_task or write_mysql_task, and read back with
 * read_task_file or read_task_rest, then compared field by field or byte by byte. The helpers
 * sales_task, line_of and excel_text feed most tests. Several tests clear the scramble key
 * variable first so that the built-in key applies and hand-written scrambled bytes match. The mode
 * test sets the umask to 0 and restores it afterwards.
 */
#include "common/task_file.h"

#include "common/scramble_text.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <type_traits>

namespace {

// A leading blank, commas and a UTF-8 a-umlaut in the log path let a round trip show that path
// lines are neither trimmed, split at commas nor changed byte by byte.
const std::string log_path = " C:, odd/path, with commas/t\xC3\xA4sk log.txt";
// Leading blanks and commas in the workbook path serve the same purpose for the source workbook
// line.
const std::string workbook = "  /data/Verk\xC3\xA4ufe, 2024/sales,q1.xlsx";

excel_task sales_task(bool php) {
    excel_task task;
    task.php = php;
    task.log_path = log_path;
    task.append_database = true;
    task.append_tables = false;
    task.source_workbook = workbook;
    // The leading blank on the host checks that the host line is stored and read back untrimmed.
    task.host = " db.example.org";
    task.user = "\xC3\xBCser";
    task.password = "p\xC3\xA4ss, word ";
    if (php) {
        task.database = "shop";
        task.php_file = "/srv/www/import, 1.php";
    } else {
        task.port = "33306";
        task.database = "shop";
    }
    // These sheets are expected on disk as the count line "2" followed by "Sales(ID,Price)" and
    // "Costs(Amount)".
    task.sheets = {{"Sales", {"ID", "Price"}}, {"Costs", {"Amount"}}};
    return task;
}

// Returns line n, counted from 1, of CR LF text by stepping past n-1 line ends. For "a\r\nb\r\n"
// and n = 2, start is 3 and the result is "b". A last line with no CR LF runs to the end of the
// text. It needs at least n-1 line ends in the text.
std::string line_of(const std::string& contents, int n) {
    std::size_t start = 0;
    for (int i = 1; i < n; ++i)
        start = contents.find("\r\n", start) + 2;
    return contents.substr(start, contents.find("\r\n", start) - start);
}

// A failed stat is recorded as a test failure and yields 0 from the zeroed struct. The mask keeps
// the setuid, setgid and sticky bits along with the permissions.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// The first eleven lines of a valid "Excel" task, followed by extra. "eb" is
// the password "pw" scrambled under the built-in key.
std::string excel_text(const std::string& port, const std::string& count,
                       const std::string& items) {
    return "Excel\r\n/l.txt\r\n1\r\n0\r\n/b.xls\r\nhost\r\nuser\r\neb\r\n" + port + "\r\nshop\r\n" +
           count + "\r\n" + items;
}

} // namespace

TEST(TaskFile, ExcelTaskRoundTripKeepsEveryValue) {
    // With the variable cleared, the built-in key applies, so the scrambled password line can be
    // compared with bytes written by hand.
    unsetenv(scramble_key_variable);
    const TempDir dir;
    const std::string path = dir.file(task_file_name("shop"));
    std::string error;
    ASSERT_TRUE(write_excel_task(path, sales_task(false), error)) << error;

    const std::string contents = read_file(path);
    EXPECT_EQ(line_of(contents, 1), "Excel");
    EXPECT_EQ(line_of(contents, 3), "1");
    EXPECT_EQ(line_of(contents, 4), "0");
    EXPECT_EQ(line_of(contents, 8), "e\xD6\xB1"
                                    "ff95bzgq5"); // scrambled under the built-in key
    EXPECT_EQ(line_of(contents, 9), "33306");
    // Searching for "\r\n2\r\n" finds the count line. The rest of the file must be exactly the two
    // sheet lines, each ended by CR LF.
    EXPECT_EQ(contents.substr(contents.find("\r\n2\r\n")),
              "\r\n2\r\nSales(ID,Price)\r\nCosts(Amount)\r\n");
    // The clear UTF-8 bytes of the password must not appear anywhere in the file.
    EXPECT_EQ(contents.find("p\xC3\xA4ss"), std::string::npos) << "password stored in clear";

    task_file read;
    ASSERT_TRUE(read_task_file(path, read, error)) << error;
    EXPECT_EQ(read.kind, task_kind::excel);
    EXPECT_EQ(read.kind_text, "Excel");
    const excel_task& t = read.excel;
    EXPECT_FALSE(t.php);
    EXPECT_EQ(t.log_path, log_path);
    EXPECT_TRUE(t.append_database);
    EXPECT_FALSE(t.append_tables);
    EXPECT_EQ(t.source_workbook, workbook);
    EXPECT_EQ(t.host, " db.example.org");
    EXPECT_EQ(t.user, "\xC3\xBCser");
    EXPECT_EQ(t.password, "p\xC3\xA4ss, word ");
    EXPECT_EQ(t.port, "33306");
    EXPECT_EQ(t.port_number, 33306); // above 32767: held in 32 bits
    EXPECT_EQ(t.database, "shop");
    ASSERT_EQ(t.sheets.size(), 2u);
    EXPECT_EQ(t.sheets[0].name, "Sales");
    EXPECT_EQ(t.sheets[0].columns, (std::vector<std::string>{"ID", "Price"}));
    EXPECT_EQ(t.sheets[1].name, "Costs");
    EXPECT_EQ(t.sheets[1].columns, (std::vector<std::string>{"Amount"}));
}

// Task files as users' disks hold them, written by hand with the passwords
// scrambled under the built-in key: each kind reads back with its clear
// password, and the writer gives the same bytes again.
TEST(TaskFile, HandWrittenFilesOfEachKindReadBackAndAreWrittenAlike) {
    // The built-in key has to apply so that "fpvgpa" and the other hand-scrambled lines decode to
    // the passwords named beside them.
    unsetenv(scramble_key_variable);
    const TempDir dir;
    const std::string path = dir.file("stored.mdc");
    std::string error;

    const std::string excel = "Excel\r\n"
                              "/logs/sales log.txt\r\n"
                              "1\r\n"
                              "0\r\n"
                              "/data/sales.xlsx\r\n"
                              "db.example.org\r\n"
                              "anna\r\n"
                              "fpvgpa\r\n" // "secret"
                              "3306\r\n"
                              "shop\r\n"
                              "2\r\n"
                              "Sales(ID,Price)\r\n"
                              "Costs(Amount)\r\n";
    write_file(path, excel);
    task_file read;
    ASSERT_TRUE(read_task_file(path, read, error)) << error;
    ASSERT_EQ(read.kind, task_kind::excel);
    EXPECT_EQ(read.excel.log_path, "/logs/sales log.txt");
    EXPECT_TRUE(read.excel.append_database);
    EXPECT_FALSE(read.excel.append_tables);
    EXPECT_EQ(read.excel.source_workbook, "/data/sales.xlsx");
    EXPECT_EQ(read.excel.host, "db.example.org");
    EXPECT_EQ(read.excel.user, "anna");
    EXPECT_EQ(read.excel.password, "secret");
    EXPECT_EQ(read.excel.port_number, 3306);
    EXPECT_EQ(read.excel.database, "shop");
    ASSERT_EQ(read.excel.sheets.size(), 2u);
    EXPECT_EQ(read.excel.sheets[1].columns, std::vector<std::string>{"Amount"});
    // Writing the parsed task over the file must give back the hand-written bytes, so reader and
    // writer agree on every line, including the final CR LF.
    ASSERT_TRUE(write_excel_task(path, read.excel, error)) << error;
    EXPECT_EQ(read_file(path), excel);

    const std::string php = "php\r\n"
                            "/logs/php log.txt\r\n"
                            "0\r\n"
                            "1\r\n"
                            "/data/sales.xls\r\n"
                            "web.example.org\r\n"
                            "bert\r\n"
                            "Etff5$4\r\n" // "Pass 1!"
                            "shop\r\n"
                            "/srv/www/import.php\r\n"
                            "1\r\n"
                            "Sales()\r\n";
    write_file(path, php);
    // Resetting the result keeps fields left over from the Excel read from satisfying the php
    // checks.
    read = {};
    ASSERT_TRUE(read_task_file(path, read, error)) << error;
    ASSERT_EQ(read.kind, task_kind::php);
    EXPECT_FALSE(read.excel.append_database);
    EXPECT_TRUE(read.excel.append_tables);
    EXPECT_EQ(read.excel.host, "web.example.org");
    EXPECT_EQ(read.excel.user, "bert");
    EXPECT_EQ(read.excel.password, "Pass 1!");
    EXPECT_EQ(read.excel.database, "shop");
    EXPECT_EQ(read.excel.php_file, "/srv/www/import.php");
    ASSERT_EQ(read.excel.sheets.size(), 1u);
    EXPECT_EQ(read.excel.sheets[0].name, "Sales");
    ASSERT_TRUE(write_excel_task(path, read.excel, error)) << error;
    EXPECT_EQ(read_file(path), php);

    const std::string mysql = "mysql\r\n"
                              "/logs/export log.txt\r\n"
                              "2\r\n"
                              "/data/export.xls\r\n"
                              "localhost\r\n"
                              "root\r\n"
                              "e\xD6\xB1"
                              "ff95bzgq5\r\n" // "p\xC3\xA4ss, word ": UTF-8 scrambled byte by byte
                              "3307\r\n"
                              "shop\r\n"
                              "2\r\n"
                              "1\r\n"
                              "orders\r\n"
                              "line items\r\n";
    write_file(path, mysql);
    read = {};
    ASSERT_TRUE(read_task_file(path, read, error)) << error;
    ASSERT_EQ(read.kind, task_kind::mysql);
    EXPECT_TRUE(read.mysql.append_workbook);
    EXPECT_EQ(read.mysql.target_workbook, "/data/export.xls");
    EXPECT_EQ(read.mysql.user, "root");
    EXPECT_EQ(read.mysql.password, "p\xC3\xA4ss, word ");
    EXPECT_EQ(read.mysql.port_number, 3307);
    EXPECT_TRUE(read.mysql.format_workbook);
    EXPECT_EQ(read.mysql.tables, (std::vector<std::string>{"orders", "line items"}));
    ASSERT_TRUE(write_mysql_task(path, read.mysql, error)) << error;
    EXPECT_EQ(read_file(path), mysql);
}

// This test leaves the key variable as it is and compares only the password read back, never its
// scrambled bytes, so it does not depend on which key is in effect.
TEST(TaskFile, PhpTaskRoundTrip) {
    const TempDir dir;
    const std::string path = dir.file(task_file_name("shop php"));
    std::string error;
    excel_task task = sales_task(true);
    task.sheets.push_back({"Sheet1", {}});
    ASSERT_TRUE(write_excel_task(path, task, error)) << error;
    const std::string contents = read_file(path);
    EXPECT_EQ(line_of(contents, 1), "php");
    EXPECT_EQ(line_of(contents, 9), "shop");
    EXPECT_EQ(line_of(contents, 10), "/srv/www/import, 1.php");
    EXPECT_EQ(line_of(contents, 11), "3");
    EXPECT_EQ(line_of(contents, 14), "Sheet1()");

    task_file read;
    ASSERT_TRUE(read_task_file(path, read, error)) << error;
    EXPECT_EQ(read.kind, task_kind::php);
    EXPECT_TRUE(read.excel.php);
    EXPECT_EQ(read.excel.log_path, log_path);
    EXPECT_EQ(read.excel.source_workbook, workbook);
    EXPECT_EQ(read.excel.password, task.password);
    EXPECT_EQ(read.excel.database, "shop");
    EXPECT_EQ(read.excel.php_file, "/srv/www/import, 1.php");
    ASSERT_EQ(read.excel.sheets.size(), 3u);
    EXPECT_EQ(read.excel.sheets[2].name, "Sheet1");
    EXPECT_TRUE(read.excel.sheets[2].columns.empty());
}

TEST(TaskFile, MysqlTaskRoundTrip) {
    const TempDir dir;
    const std::string path = dir.file(task_file_name("shoptsk"));
    mysql_task task;
    task.log_path = log_path;
    task.append_workbook = true;
    task.target_workbook = workbook;
    task.host = "localhost";
    task.user = "root";
    task.password = "";
    task.port = "65535";
    task.database = "shop";
    task.format_workbook = true;
    task.tables = {"orders", "", "line items"}; // an empty list entry is counted, not written
    std::string error;
    ASSERT_TRUE(write_mysql_task(path, task, error)) << error;
    EXPECT_EQ(read_file(path), "mysql\r\n" + log_path + "\r\n2\r\n" + workbook +
                                   "\r\nlocalhost\r\nroot\r\n\r\n65535\r\nshop\r\n3\r\n1\r\n"
                                   "orders\r\nline items\r\n");

    task_file read;
    ASSERT_TRUE(read_task_file(path, read, error)) << error;
    ASSERT_EQ(read.kind, task_kind::mysql);
    const mysql_task& t = read.mysql;
    EXPECT_EQ(t.log_path, log_path);
    EXPECT_TRUE(t.append_workbook);
    EXPECT_EQ(t.target_workbook, workbook);
    EXPECT_EQ(t.password, "");
    EXPECT_EQ(t.port_number, 65535);
    EXPECT_EQ(t.database, "shop");
    EXPECT_TRUE(t.format_workbook);
    EXPECT_EQ(t.tables, (std::vector<std::string>{"orders", "line items", ""}));

    // Clearing both flags and writing again checks that the reader maps the other flag values back
    // to false.
    task.append_workbook = false;
    task.format_workbook = false;
    ASSERT_TRUE(write_mysql_task(path, task, error)) << error;
    ASSERT_TRUE(read_task_file(path, read, error)) << error;
    EXPECT_FALSE(read.mysql.append_workbook);
    EXPECT_FALSE(read.mysql.format_workbook);
}

TEST(TaskFile, ItemLinesFollowTheirKindsRules) {
    const TempDir dir;
    const std::string path = dir.file("t.mdc");
    std::string error;
    task_file read;

    // "mysql": an empty line uses up an entry; fewer lines than the count
    // leave empty names at the end.
    write_file(path, "mysql\r\n/l.txt\r\n7\r\n/b.xls\r\nh\r\nu\r\n\r\n3306\r\nshop\r\n4\r\n0\r\n"
                     "a\r\n\r\nb\r\n");
    ASSERT_TRUE(read_task_file(path, read, error)) << error;
    EXPECT_EQ(read.mysql.tables, (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_TRUE(read.mysql.append_workbook) << "anything but \"1\" keeps the workbook";

    // "Excel": empty lines are skipped; columns are split but not trimmed one
    // by one; the column text is trimmed as a whole.
    write_file(path, excel_text("3306", "3", "\r\nA( x , y )\r\n\r\n\r\nB(\r\nC(p)q)\r\n"));
    read = {};
    ASSERT_TRUE(read_task_file(path, read, error)) << error;
    // Of six item lines, the three empty ones are skipped, which leaves exactly the count of 3.
    // "A( x , y )" splits to "x " and " y"; "B(" with no ")" gives no columns; "C(p)q)" gives the
    // single column "pq".
    const auto& sheets = read.excel.sheets;
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].name, "A");
    EXPECT_EQ(sheets[0].columns, (std::vector<std::string>{"x ", " y"}));
    EXPECT_EQ(sheets[1].name, "B");
    EXPECT_TRUE(sheets[1].columns.empty());
    EXPECT_EQ(sheets[2].columns, (std::vector<std::string>{"pq"}));
    EXPECT_EQ(read.excel.port_number, 3306);

    // A kind in another case is the Excel kind; LF-only line ends read too.
    write_file(path, "MySQL\n/l.txt\n1\n1\n/b.xls\nh\nu\n\n 3306 \nshop\n 1 \nS(a,b)");
    read = {};
    ASSERT_TRUE(read_task_file(path, read, error)) << error;
    // Only the exact text "mysql" selects the mysql layout, so "MySQL" falls back to Excel while
    // kind_text keeps the text as written. The blanks around the port and count are accepted, and
    // the last line needs no line end.
    EXPECT_EQ(read.kind, task_kind::excel);
    EXPECT_EQ(read.kind_text, "MySQL");
    EXPECT_EQ(read.excel.port_number, 3306);
    ASSERT_EQ(read.excel.sheets.size(), 1u);
    EXPECT_EQ(read.excel.sheets[0].columns, (std::vector<std::string>{"a", "b"}));
}

TEST(TaskFile, MalformedFilesAreReportedWithFileAndLine) {
    const TempDir dir;
    const std::string path = dir.file("bad.mdc");
    const std::string mysql_head =
        "mysql\r\n/l.txt\r\n1\r\n/b.xls\r\nh\r\nu\r\nazefpvgpa\r\n"; // "topsecret" scrambled
    // Each case pairs the file contents with a part of the message the reader must give.
    struct {
        std::string contents;
        std::string message;
    } const cases[] = {
        {"", "the file is empty"},
        {"Excel\r\n/l.txt\r\n1\r\n", "ends at line 3, before its count line"},
        {excel_text("33o6", "1", "S(a)\r\n"), "line 9: the port is not a number from 1 to 65535"},
        {excel_text("", "1", "S(a)\r\n"), "line 9: the port is not a number"},
        {excel_text("99999999999", "1", "S(a)\r\n"), "line 9: the port is not a number"},
        {excel_text("0", "1", "S(a)\r\n"), "line 9: the port is not a number from 1 to 65535"},
        {excel_text("65536", "1", "S(a)\r\n"), "line 9: the port is not a number from 1 to 65535"},
        {excel_text("-3306", "1", "S(a)\r\n"), "line 9: the port is not a number from 1 to 65535"},
        {excel_text("3306", "x", ""), "line 11: the item count is not a number from 0 to 32767"},
        {excel_text("3306", "-1", ""), "line 11: the item count is not a number"},
        {excel_text("3306", "40000", ""), "line 11: the item count is not a number"},
        {excel_text("3306", "1", "S(a)\r\nT(b)\r\n"),
         "line 13: more sheet lines than the count on line 11 (1)"},
        {excel_text("3306", "2", "S(a)\r\nSheet2\r\n"),
         "line 13: the sheet line has no \"(\" after the sheet name"},
        {excel_text("3306", "1", std::string(max_task_line + 1, 'S') + "(a)\r\n"),
         "line 12: the line is longer than 4194304 bytes"},
        {mysql_head + "port\r\nshop\r\n1\r\n0\r\na\r\n", "line 8: the port"},
        {mysql_head + "3306\r\nshop\r\n1\r\n0\r\na\r\n\r\n",
         "it has 2 table lines, more than the count on line 10 (1)"},
        // One blank line too many moves the scrambled password onto the port
        // line: the fault names the line without quoting it.
        {"mysql\r\n/l.txt\r\n1\r\n/b.xls\r\nh\r\nu\r\n\r\n" + scramble_text("topsecret") +
             "\r\nshop\r\n1\r\n0\r\na\r\n",
         "line 8: the port is not a number from 1 to 65535"},
    };
    // Every fault must fail the read and name both the path and the fault. It must not quote the
    // line it failed on, whether that is a password (clear or scrambled), a bad port such as
    // "33o6" or a sheet line such as "Sheet2". The 400-byte limit also keeps the over-long sheet
    // line out of the message.
    for (const auto& c : cases) {
        write_file(path, c.contents);
        task_file read;
        std::string error;
        EXPECT_FALSE(read_task_file(path, read, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(error.find("topsecret"), std::string::npos) << error;
        EXPECT_EQ(error.find(scramble_text("topsecret")), std::string::npos) << error;
        EXPECT_EQ(error.find("33o6"), std::string::npos) << error;
        EXPECT_EQ(error.find("Sheet2"), std::string::npos) << error;
        EXPECT_LT(error.size(), 400u) << error;
    }

    // The log path read before the fault stays available for the record.
    write_file(path, excel_text("3306", "1", "S(a)\r\nT(b)\r\n"));
    task_file read;
    std::string error;
    ASSERT_FALSE(read_task_file(path, read, error));
    EXPECT_EQ(read.excel.log_path, "/l.txt");

    // A file that does not exist also fails, and its name appears in the message.
    EXPECT_FALSE(read_task_file(dir.file("missing.mdc"), read, error));
    EXPECT_NE(error.find("missing.mdc"), std::string::npos);
}

// Each refusal of a writer, and the check alone giving the same answer without writing.
TEST(TaskFile, ValuesThatCannotBeStoredAreRefusedAndNothingIsWritten) {
    unsetenv(scramble_key_variable);
    const TempDir dir;
    const std::string path = dir.file("refused.mdc");
    std::string unstorable;
    // Tries bytes 1 to 31 and stops at the first one password_can_be_stored refuses. The result is
    // "ab" followed by that byte, a password that cannot be stored.
    for (unsigned c = 1; c < 0x20 && unstorable.empty(); ++c)
        if (!password_can_be_stored(std::string(1, static_cast<char>(c))))
            unstorable = "ab" + std::string(1, static_cast<char>(c));

    // The generic lambda chooses the Excel or mysql check and writer from the decayed type of the
    // task. The check must fail with exactly reason. error is then cleared, so the final
    // comparison proves the writer set the same reason itself.
    const auto expect_refused = [&](const auto& task, const std::string& reason) {
        std::string error;
        if constexpr (std::is_same_v<std::decay_t<decltype(task)>, excel_task>) {
            EXPECT_FALSE(check_excel_task(task, error));
            EXPECT_EQ(error, reason);
            error.clear();
            EXPECT_FALSE(write_excel_task(path, task, error));
        } else {
            EXPECT_FALSE(check_mysql_task(task, error));
            EXPECT_EQ(error, reason);
            error.clear();
            EXPECT_FALSE(write_mysql_task(path, task, error));
        }
        EXPECT_EQ(error, reason);
    };

    excel_task task = sales_task(false);
    task.password = unstorable;
    // The password case must give exactly unstorable_password_message.
    expect_refused(task, unstorable_password_message);

    task = sales_task(true);
    // A line feed in a column name would split the sheet line in two, so the column name is
    // refused.
    task.sheets[1].columns.push_back("two\nlines");
    expect_refused(task, "the column name holds a line break, which a task file cannot store");

    task = sales_task(false);
    // A leading "/" plus max_task_line bytes makes the path one byte longer than a task file line
    // can hold.
    task.source_workbook = "/" + std::string(max_task_line, 'w');
    expect_refused(task,
                   "the source workbook path is longer than the 4194304 bytes a task file line "
                   "holds");

    // Names a sheet line would not give back: the first such name is named.
    const std::string cut = " would not read back whole from a task file, which cuts or splits a "
                            "name at \"(\", \")\" or \",\" and drops a blank at its start or end; "
                            "rename it in the workbook";
    // Each of these names would come back changed from a sheet line, for example cut at "(" or
    // ")", split at "," or stripped of a blank at its edge. The expected message quotes the name
    // and, for a column, its sheet.
    const struct {
        task_sheet sheet;
        std::string name;
    } lost[] = {
        {{"Sales (2024)", {"ID"}}, "the sheet name 'Sales (2024)'"},
        {{"Sales", {"ID", "Price, net"}}, "the column name 'Price, net' of the sheet 'Sales'"},
        {{"Sales", {"ID", "Price)"}}, "the column name 'Price)' of the sheet 'Sales'"},
        {{"Sales", {" ID", "Price"}}, "the column name ' ID' of the sheet 'Sales'"},
        {{"Sales", {"ID", "Price "}}, "the column name 'Price ' of the sheet 'Sales'"},
    };
    // The bad sheet is appended after the two readable sheets of sales_task, so the check must
    // look past the first sheets to find it.
    for (const auto& l : lost) {
        SCOPED_TRACE(l.name);
        task = sales_task(true);
        task.sheets.push_back(l.sheet);
        expect_refused(task, l.name + cut);
    }
    // Names that do read back whole: a "(" or ")" in a sheet name after its
    // first "(", blanks inside, a blank at the edge of an inner column.
    task = sales_task(false);
    // These names survive a sheet line: a ")" in a sheet name before its "(", "a(b" inside the
    // column list, blanks inside, and blanks at the edge of an inner column.
    task.sheets = {{"Q1) sales", {"a(b", " mid ", "last"}}, {" padded ", {}}};
    std::string fine;
    EXPECT_TRUE(check_excel_task(task, fine)) << fine;

    mysql_task mysql;
    // A CR alone counts as a line break and is refused.
    mysql.log_path = "log\r.txt";
    expect_refused(mysql, "the log file path holds a line break, which a task file cannot store");

    mysql.log_path = "log.txt";
    mysql.tables = {"a", "b\nc"};
    expect_refused(mysql, "the table name holds a line break, which a task file cannot store");

    mysql.tables = {"a"};
    // "200" is outside the key range the scramble tests allow (1 to 31). The check and the writer
    // must both fail with a message that names the variable.
    setenv(scramble_key_variable, "200", 1);
    std::string error;
    EXPECT_FALSE(check_mysql_task(mysql, error));
    EXPECT_NE(error.find(scramble_key_variable), std::string::npos);
    EXPECT_FALSE(write_mysql_task(path, mysql, error));
    EXPECT_NE(error.find(scramble_key_variable), std::string::npos);
    // The variable is cleared before the later checks, which need the built-in key to pass.
    unsetenv(scramble_key_variable);

    // No refused writer may leave a file behind at the target path.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(check_mysql_task(mysql, error));
    EXPECT_TRUE(check_excel_task(sales_task(false), error));
    EXPECT_TRUE(check_excel_task(sales_task(true), error));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TaskFile, TaskFilesAreOwnerOnlyAndRewritesKeepTheirMode) {
    const TempDir dir;
    const std::string path = dir.file("modes.mdc");
    const mode_t old_mask = umask(0);
    std::string error;
    ASSERT_TRUE(write_excel_task(path, sales_task(false), error)) << error;
    // A new task file is created readable and writable by its owner only.
    EXPECT_EQ(mode_of(path), 0600u);
    // Rewriting a 0600 file with a task of another kind changes its contents but keeps the mode.
    ASSERT_TRUE(write_excel_task(path, sales_task(true), error)) << error;
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(line_of(read_file(path), 1), "php");

    // A mode the owner chose stays as it is.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // A default mysql_task with a single table is enough for a write that checks only the mode.
    mysql_task task;
    task.tables = {"t"};
    ASSERT_TRUE(write_mysql_task(path, task, error)) << error;
    // The 0640 set by chmod survives the rewrite, so the writer keeps the mode of an existing
    // file.
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_EQ(line_of(read_file(path), 1), "mysql");
    umask(old_mask);

    // A write into a folder that does not exist fails, and the message names the path.
    EXPECT_FALSE(write_mysql_task(dir.file("no/such/folder/t.mdc"), task, error));
    EXPECT_NE(error.find("no/such/folder"), std::string::npos);
}

TEST(TaskFile, SheetLineAndPortHelpers) {
    // A sheet line is the name followed by its columns joined by commas inside parentheses, and
    // "()" when the sheet has no columns.
    EXPECT_EQ(sheet_line({"Sales", {"ID", "Price"}}), "Sales(ID,Price)");
    EXPECT_EQ(sheet_line({"Sales", {}}), "Sales()");
    EXPECT_EQ(sheet_line({"S", {"a", "b)"}}), "S(a,b))"); // every ",)" becomes ")"

    // parse_port accepts any signed 32-bit decimal with an optional sign and surrounding blanks,
    // so "-1" passes here. The range from 1 to 65535 is checked by the task reader, as the
    // malformed cases show.
    std::int32_t port = 0;
    for (const auto& [text, value] : std::initializer_list<std::pair<const char*, int>>{
             {"3306", 3306}, {" 3306 ", 3306}, {"+1", 1}, {"-1", -1}, {"2147483647", 2147483647}})
        EXPECT_TRUE(parse_port(text, port) && port == value) << text;
    // Refused inputs include empty text, a lone sign, a decimal fraction, hex, a value one past
    // the 32-bit maximum, a blank inside the digits and a leading tab.
    for (const char* text : {"", " ", "+", "3306.5", "0x10", "2147483648", "33 06", "\t3306"})
        EXPECT_FALSE(parse_port(text, port)) << text;
}

TEST(TaskFile, RestReadAfterTheKindLineGivesTheSameTask) {
    unsetenv(scramble_key_variable);
    const TempDir dir;
    const std::string path = dir.file(task_file_name("shop"));
    std::string error;
    ASSERT_TRUE(write_excel_task(path, sales_task(false), error)) << error;
    task_file whole;
    ASSERT_TRUE(read_task_file(path, whole, error)) << error;

    // getline stops at the LF and leaves the CR at the end of kind, which pop_back then drops.
    std::ifstream in(path, std::ios::binary);
    std::string kind;
    std::getline(in, kind);
    kind.pop_back(); // the CR
    task_file rest;
    // read_task_rest continues from the stream position after the kind line and uses the path
    // given for messages, and it must produce the same task as a whole read.
    ASSERT_TRUE(read_task_rest(kind, in, path, rest, error)) << error;
    EXPECT_EQ(rest.kind, task_kind::excel);
    EXPECT_EQ(rest.excel.password, whole.excel.password);
    EXPECT_EQ(rest.excel.log_path, log_path);
    EXPECT_EQ(rest.excel.port_number, 33306);
    ASSERT_EQ(rest.excel.sheets.size(), 2u);
    EXPECT_EQ(rest.excel.sheets[1].columns, std::vector<std::string>{"Amount"});

    // Faults name the file and the line as in a whole read.
    std::istringstream short_rest("/l.txt\r\n1\r\n");
    EXPECT_FALSE(read_task_rest("Excel", short_rest, "t.mdc", rest, error));
    EXPECT_EQ(error, "task file 't.mdc': the file ends at line 3, before its count line");
}

// What a finished import hands its schedule dialog: the selected sheets of the
// workbook in catalog order, each with its selected columns in sheet order (a
// sheet with none keeps its line), and the target; the PHP task names its
// script and stores no port.
TEST(TaskFile, ImportTasksHoldTheSelectedSheetsAndColumns) {
    unsetenv(scramble_key_variable);
    // Builds one catalog column with a name and its selected flag.
    auto column = [](std::string name, bool selected) {
        column_rec c;
        c.name = std::move(name);
        c.selected = selected;
        return c;
    };
    // Builds one catalog sheet, with column_count set from the number of columns given.
    auto sheet = [](std::string name, bool selected, std::vector<column_rec> columns) {
        sheet_rec s;
        s.name = std::move(name);
        s.selected = selected;
        s.column_count = static_cast<std::int16_t>(columns.size());
        s.columns = std::move(columns);
        return s;
    };
    // "Notes" is not selected and is dropped. "Empty" is selected but has no selected column, so
    // it becomes "Empty()". In "Sales", only ID and Price are kept.
    workbook_rec book;
    book.file_path = "/b.xls";
    book.sheets = {
        sheet("Sales", true, {column("ID", true), column("Name", false), column("Price", true)}),
        sheet("Notes", false, {column("Text", true)}),
        sheet("Empty", true, {column("A", false)}),
        sheet("Past the count", true, {column("X", true)}),
    };
    // sheet_count is 3, so the fourth sheet is outside the count and dropped even though it is
    // selected, which leaves two sheet lines.
    book.sheet_count = 3;
    const task_server target{"host", "user", "pw", "3306", "shop"};
    php_script_settings script;
    script.host_name = "host";
    script.user_name = "user";
    script.Password = "pw";
    script.db = "shop";
    script.php_file = "/s.php";

    struct import_case {
        excel_task task;
        std::string file; // "eb" is "pw" scrambled under the built-in key
    };
    const import_case cases[] = {
        {import_task(book, target), "Excel\r\n/l.txt\r\n0\r\n0\r\n/b.xls\r\nhost\r\nuser\r\neb\r\n"
                                    "3306\r\nshop\r\n2\r\nSales(ID,Price)\r\nEmpty()\r\n"},
        {php_import_task(book, script),
         "php\r\n/l.txt\r\n0\r\n0\r\n/b.xls\r\nhost\r\nuser\r\neb\r\nshop\r\n/s.php\r\n2\r\n"
         "Sales(ID,Price)\r\nEmpty()\r\n"},
    };
    const TempDir dir;
    for (const import_case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, c.file.find('\r')));
        excel_task task = c.task;
        task.log_path = "/l.txt";
        const std::string path = dir.file("import.mdc");
        std::string error;
        ASSERT_TRUE(write_excel_task(path, task, error)) << error;
        EXPECT_EQ(read_file(path), c.file);
    }
    // The PHP import stores no port, and its file has no port line between the password and the
    // database.
    EXPECT_EQ(cases[1].task.port, "");
}

// What a finished export hands its schedule dialog: the source server, the
// workbook appended to or made new, and the tables in the order given.
TEST(TaskFile, ExportTaskHoldsTheServerWorkbookAndTables) {
    unsetenv(scramble_key_variable);
    const task_server source{"host", "user", "pw", "3307", "shop"};
    const TempDir dir;
    const std::string path = dir.file("export.mdc");
    for (const bool append : {true, false}) {
        SCOPED_TRACE(append);
        mysql_task task = export_task(source, "/out.xls", append, {"orders", "customers"});
        task.log_path = "/l.txt";
        std::string error;
        ASSERT_TRUE(write_mysql_task(path, task, error)) << error;
        EXPECT_EQ(read_file(path), std::string("mysql\r\n/l.txt\r\n") + (append ? "2" : "1") +
                                       "\r\n/out.xls\r\nhost\r\nuser\r\neb\r\n3307\r\nshop\r\n2\r\n"
                                       "0\r\norders\r\ncustomers\r\n");
    }
}
