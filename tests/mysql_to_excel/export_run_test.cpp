// End-to-end runs of "mysql" tasks: the real program started with a task name
// and no window system, its task file in a temporary program folder, tables of
// the private MariaDB server as source; the workbook is then read back by
// independent readers (xlrd, openpyxl, LibreOffice's CSV export) and compared
// with the rows on the server, and the task log is read line by line.

#include "tests/excel_to_mysql/e2e_support.h"
#include "tests/mysql_to_excel/every_type.h"
#include "tests/mysql_to_excel/table_hold.h"

#include "common/task_file.h"
#include "mysql_to_excel/export_plan.h"
#include "platform/excel/TextWidth.h"
#include "platform/workbook/safe_save.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace e2e;

namespace {

std::string stars(int n) {
    return std::string(static_cast<std::size_t>(n), '*');
}

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

const std::string checker = TABULON_TEST_SOURCE_DIR "/check_workbook.py";

// A sheet the export should have written: its header, the kind of each column
// ("n" number, "t" text, "time"), and the rows of the SELECT that gives them.
struct expected_sheet {
    std::string name;
    std::vector<std::string> header;
    std::vector<std::string> kinds;
    std::string select;
};

// One header cell as the format dump shows it.
struct header_cell {
    std::string sheet;
    int column = 0;
    std::string fill;
    bool edges = false;
    double width = 0;
};

class ExportRun : public server_test {
protected:
    void SetUp() override {
        server_test::SetUp();
        if (HasFatalFailure())
            return;
        db = fresh_database("tabulon_export");
        execute(mysql, {"CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4"});
        log = home.file("export log.txt");
    }

    // Statements run in db.
    void in_db(const std::vector<std::string>& statements) const {
        std::vector<std::string> all{"USE `" + db + "`"};
        all.insert(all.end(), statements.begin(), statements.end());
        execute(mysql, all);
    }

    mysql_task task(const std::string& workbook, std::vector<std::string> tables, bool append,
                    bool format) const {
        mysql_task t = e2e::mysql_task_on(mysql, log, db, std::move(tables), workbook);
        t.append_workbook = append;
        t.format_workbook = format;
        return t;
    }

    int run(const std::string& name, const mysql_task& t) {
        std::string error;
        EXPECT_TRUE(write_mysql_task(home.file(task_file_name(name)), t, error)) << error;
        return run_task(TABULON_EXE, home, name);
    }

    std::vector<std::string> log_lines() const { return crlf_lines(read_file(log)); }

    std::vector<std::string> run_header(const std::string& name,
                                        const std::string& workbook) const {
        return {stars(44),
                "Tabulon 3.0 , Scheduled Conversion Log,",
                stars(44),
                "Task name              :" + name,
                "Conversion Type        : MySQL to Excel",
                "Source MySQL database  : " + db,
                "Target Excel File database : " + workbook,
                "~Conversion Time        : " + stamp,
                stars(18),
                ""};
    }

    // Compares the workbook, read by reader, with the sheets expected in
    // order (every sheet of the workbook, in tab order) and checked.
    void expect_workbook(const std::string& reader, const std::string& workbook,
                         const std::vector<std::string>& order,
                         const std::vector<expected_sheet>& sheets) const {
        std::ostringstream json;
        json << "{\"order\": [";
        for (std::size_t i = 0; i < order.size(); ++i)
            json << (i ? "," : "") << json_text(order[i]);
        json << "], \"sheets\": [";
        for (std::size_t s = 0; s < sheets.size(); ++s) {
            const expected_sheet& sheet = sheets[s];
            json << (s ? "," : "") << "{\"name\": " << json_text(sheet.name) << ", \"header\": [";
            for (std::size_t i = 0; i < sheet.header.size(); ++i)
                json << (i ? "," : "") << json_text(sheet.header[i]);
            json << "], \"kinds\": [";
            for (std::size_t i = 0; i < sheet.kinds.size(); ++i)
                json << (i ? "," : "") << json_text(sheet.kinds[i]);
            json << "], \"rows\": [";
            const auto rows = query(mysql, sheet.select);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                json << (r ? "," : "") << "[";
                for (std::size_t c = 0; c < rows[r].size(); ++c)
                    json << (c ? "," : "")
                         << (rows[r][c] == "<NULL>" ? "null" : json_text(rows[r][c]));
                json << "]";
            }
            json << "]}";
        }
        json << "]}";
        const std::string expected = scratch.file("expected.json");
        std::ofstream(expected, std::ios::binary) << json.str();
        const std::string csv_dir = scratch.file("csv." + reader);
        std::filesystem::create_directories(csv_dir);
        int status = 0;
        const std::string problems = output_of(
            "/usr/bin/python3 " + shell_quoted(checker) + " " + reader + " " +
                shell_quoted(workbook) + " " + shell_quoted(expected) + " " + shell_quoted(csv_dir),
            status);
        EXPECT_EQ(status, 0) << reader << " read " << workbook << ":\n" << problems;
    }

    // The header cells of every sheet, as xlrd or openpyxl see them.
    std::vector<header_cell> header_cells(const std::string& workbook) const {
        int status = 0;
        const std::string dump = output_of("/usr/bin/python3 " + shell_quoted(checker) +
                                               " format " + shell_quoted(workbook),
                                           status);
        EXPECT_EQ(status, 0) << dump;
        std::vector<header_cell> cells;
        std::istringstream lines(dump);
        for (std::string line; std::getline(lines, line);) {
            header_cell cell;
            std::istringstream fields(line);
            std::string column, edges, width;
            std::getline(fields, cell.sheet, '\t');
            std::getline(fields, column, '\t');
            std::getline(fields, cell.fill, '\t');
            std::getline(fields, edges, '\t');
            std::getline(fields, width, '\t');
            cell.column = std::stoi(column);
            cell.edges = edges == "1";
            cell.width = std::stod(width);
            cells.push_back(cell);
        }
        return cells;
    }

    // A table of every common column type, with NULLs, empty texts, non-Latin
    // and long texts; a table without rows; a table whose name holds a backquote.
    void make_type_tables() const;

    std::string db;
    TempDir home;
    TempDir scratch;
    std::string log;
};

void ExportRun::make_type_tables() const {
    const std::string long_text = std::string(300, 'x') + "\xE2\x82\xAC" + std::string(5000, 'y');
    in_db({"CREATE TABLE types (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40), "
           "code CHAR(5), qty INT, big BIGINT, price DECIMAL(10,2), ratio DOUBLE, "
           "born DATE, seen DATETIME, at_time TIME, note TEXT, tiny TINYTEXT, "
           "kind ENUM('a','b'), yr YEAR)",
           "INSERT INTO types (name, code, qty, big, price, ratio, born, seen, at_time, note, "
           "tiny, kind, yr) VALUES "
           "('plain', 'AB', 42, 9007199254740993, 12.50, 3.14159, '2024-02-29', "
           "'2024-02-29 13:45:07', '13:45:07', 'short', 'tiny', 'a', 2024),"
           "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
           "('', '', 0, -5, -0.01, -1e-5, '1999-12-31', '1999-12-31 23:59:59', '00:00:00', '', "
           "'', 'b', 1999),"
           "('Ελληνικά кириллица 漢字 😀', 'ÄÖÜ', -2147483648, 123456789012345, 99999999.99, "
           "1e300, '2000-01-01', '2000-01-01 00:00:00', '838:59:59', '" +
               long_text + "', 'a \"quoted\", comma', 'a', 2000)",
           "CREATE TABLE empty_one (a INT, b VARCHAR(10))",
           "CREATE TABLE `odd``name` (v VARCHAR(10))", "INSERT INTO `odd``name` VALUES ('tick')"});
}

const std::vector<std::string> type_header{"id",    "name",  "code", "qty",  "big",
                                           "price", "ratio", "born", "seen", "at_time",
                                           "note",  "tiny",  "kind", "yr"};
const std::vector<std::string> type_kinds{"n",    "t", "t",    "n", "n", "n", "n",
                                          "date", "t", "time", "t", "t", "t", "n"};

struct format_case {
    const char* extension;
    const char* reader;
};

void PrintTo(const format_case& c, std::ostream* out) {
    *out << c.extension;
}

class NewWorkbook : public ExportRun, public ::testing::WithParamInterface<format_case> {};

// A new workbook replaces the file of that name; every table becomes a sheet
// holding its rows, also tables named like the blank sheets the new workbook
// starts with, and the blank sheets are gone. Times and dates show as the
// server writes them. The missing log is created with the run header.
TEST_P(NewWorkbook, HoldsEveryTable) {
    make_type_tables();
    in_db({"CREATE TABLE Sheet1 (v VARCHAR(10))", "INSERT INTO Sheet1 VALUES ('one')",
           "CREATE TABLE sheet3 (v VARCHAR(10))", "INSERT INTO sheet3 VALUES ('three')"});
    const std::string workbook = scratch.file(std::string("out") + GetParam().extension);
    std::ofstream(workbook) << "an old file in the way";

    ASSERT_EQ(
        run("export new",
            task(workbook, {"Sheet1", "types", "empty_one", "odd`name", "sheet3"}, false, true)),
        0);

    std::vector<std::string> expected = run_header("export new", workbook);
    expected.push_back("~task started  at              :" + stamp);
    expected.push_back("~task finished successfully  at:" + stamp);
    expected.push_back("");
    expect_lines(log_lines(), expected);

    const std::string from = "FROM `" + db + "`.";
    const std::vector<expected_sheet> sheets{
        {"Sheet1", {"v"}, {"t"}, "SELECT * " + from + "Sheet1"},
        {"types", type_header, type_kinds, "SELECT * " + from + "types"},
        {"empty_one", {"a", "b"}, {"n", "t"}, "SELECT * " + from + "empty_one"},
        {"odd`name", {"v"}, {"t"}, "SELECT * " + from + "`odd``name`"},
        {"sheet3", {"v"}, {"t"}, "SELECT * " + from + "sheet3"}};
    const std::vector<std::string> order{"Sheet1", "types", "empty_one", "odd`name", "sheet3"};
    expect_workbook(GetParam().reader, workbook, order, sheets);
    expect_workbook("csv", workbook, order, sheets);
    expect_workbook("gnumeric", workbook, order, sheets);
}

INSTANTIATE_TEST_SUITE_P(Formats, NewWorkbook,
                         ::testing::Values(format_case{".xls", "xlrd"},
                                           format_case{".xlsx", "openpyxl"}),
                         [](const auto& info) { return std::string(info.param.reader); });

} // namespace

namespace {

// Tables of 64,999, 65,000 and 130,001 rows: one, two (the second with its
// header only) and three sheets, each row exactly once and in server order,
// with the split notice of each table that takes more than one sheet.
TEST_F(ExportRun, SplitsTablesIntoSheetsOf65000Rows) {
    const std::vector<std::pair<std::string, int>> tables{
        {"r64999", 64999}, {"r65000", 65000}, {"orders", 130001}};
    for (const auto& [name, rows] : tables)
        in_db({"CREATE TABLE " + name + " (n INT, label VARCHAR(20))",
               "INSERT INTO " + name + " SELECT seq, CONCAT('row ', seq) FROM seq_1_to_" +
                   std::to_string(rows) + " ORDER BY seq DESC"});
    const std::string workbook = scratch.file("split.xls");

    ASSERT_EQ(run("split", task(workbook, {"r64999", "r65000", "orders"}, false, false)), 0);

    std::vector<std::string> expected = run_header("split", workbook);
    expected.push_back("~task started  at              :" + stamp);
    for (const char* name : {"r65000", "orders"}) {
        expected.push_back(std::string("table ' ") + name +
                           " ' Exceeds 65000 therefore it will be divided into multiple "
                           "spreadsheets");
        expected.push_back("");
    }
    expected.push_back("~task finished successfully  at:" + stamp);
    expected.push_back("");
    expect_lines(log_lines(), expected);

    const std::string from = " FROM `" + db + "`.";
    const auto slice = [&](const std::string& table, int offset, int count) {
        return "SELECT * FROM (SELECT *" + from + table + " LIMIT " + std::to_string(offset) + "," +
               std::to_string(count) + ") s";
    };
    const std::vector<std::string> order{"r64999",  "r650001", "r650002",
                                         "orders1", "orders2", "orders3"};
    const std::vector<expected_sheet> sheets{
        {"r64999", {"n", "label"}, {"n", "t"}, "SELECT *" + from + "r64999"},
        {"r650001", {"n", "label"}, {"n", "t"}, slice("r65000", 0, 65000)},
        {"r650002", {"n", "label"}, {"n", "t"}, slice("r65000", 65000, 1)},
        {"orders1", {"n", "label"}, {"n", "t"}, slice("orders", 0, 65000)},
        {"orders2", {"n", "label"}, {"n", "t"}, slice("orders", 65000, 65000)},
        {"orders3", {"n", "label"}, {"n", "t"}, slice("orders", 130000, 1)}};
    expect_workbook("xlrd", workbook, order, sheets);
    expect_workbook("csv", workbook, order, sheets);
}

} // namespace

namespace {

struct append_case {
    const char* extension;
    const char* reader;
    bool format;
};

void PrintTo(const append_case& c, std::ostream* out) {
    *out << c.extension << (c.format ? " formatted" : "");
}

class AppendWorkbook : public ExportRun, public ::testing::WithParamInterface<append_case> {
protected:
    // A workbook written by Python: "orders" with stale rows, then "keep".
    void make_workbook(const std::string& path) const {
        const bool xls = std::string(GetParam().extension) == ".xls";
        const std::string script =
            xls ? "import sys, xlwt\n"
                  "b = xlwt.Workbook()\n"
                  "o = b.add_sheet('orders'); k = b.add_sheet('keep')\n"
                  "o.write(0, 0, 'id'); o.write(0, 1, 'old'); o.write(1, 0, 1); "
                  "o.write(1, 1, 'stale')\n"
                  "k.write(0, 0, 'k'); k.write(1, 0, 'kept 1'); k.write(2, 0, 'kept 2')\n"
                  "b.save(sys.argv[1])\n"
                : "import sys, openpyxl\n"
                  "b = openpyxl.Workbook(); o = b.active; o.title = 'orders'\n"
                  "o.append(['id', 'old']); o.append([1, 'stale'])\n"
                  "k = b.create_sheet('keep')\n"
                  "k.append(['k']); k.append(['kept 1']); k.append(['kept 2'])\n"
                  "b.save(sys.argv[1])\n";
        run_python(script, {path});
    }
};

// Appending replaces the sheet of the same name, adds the new ones after the
// sheets already there, leaves those as they were, and writes to the log that
// exists. Times (past 24 hours, negative) and dates (before 1900 too) show as
// the server writes them.
TEST_P(AppendWorkbook, ReplacesTheSheetOfTheSameName) {
    in_db({"CREATE TABLE orders (id INT, item VARCHAR(20))",
           "INSERT INTO orders VALUES (7, 'seven'), (8, 'eight'), (9, NULL)",
           "CREATE TABLE items (sku VARCHAR(10), qty INT, took TIME, due DATE)",
           "INSERT INTO items VALUES ('a-1', 3, '838:59:59', '2024-02-29'), "
           "('b-2', 0, '01:30:00', '1900-01-01'), ('c-3', 1, '-12:30:05', '1899-12-31'), "
           "('d-4', 2, '00:00:00', NULL)"});
    const std::string workbook = scratch.file(std::string("book") + GetParam().extension);
    make_workbook(workbook);
    std::ofstream(log, std::ios::binary) << "earlier runs\r\n";

    ASSERT_EQ(run("append", task(workbook, {"orders", "items"}, true, GetParam().format)), 0);

    expect_lines(log_lines(), {"earlier runs", "~task started  at              :" + stamp,
                               "~task finished successfully  at:" + stamp, ""});
    const std::string from = " FROM `" + db + "`.";
    const std::vector<std::string> order{"keep", "orders", "items"};
    const std::vector<expected_sheet> sheets{
        {"keep", {"k"}, {"t"}, "SELECT 'kept 1' UNION ALL SELECT 'kept 2'"},
        {"orders", {"id", "item"}, {"n", "t"}, "SELECT *" + from + "orders"},
        {"items",
         {"sku", "qty", "took", "due"},
         {"t", "n", "time", "date"},
         "SELECT *" + from + "items"}};
    expect_workbook(GetParam().reader, workbook, order, sheets);
    expect_workbook("csv", workbook, order, sheets);
    expect_workbook("gnumeric", workbook, order, sheets);
}

INSTANTIATE_TEST_SUITE_P(Formats, AppendWorkbook,
                         ::testing::Values(append_case{".xlsx", "openpyxl", true},
                                           append_case{".xls", "xlrd", false}),
                         [](const auto& info) { return std::string(info.param.reader); });

// Runs that fail: the failure's record, then the errors end record, a failure
// exit status, and a workbook left as it was.
TEST_F(ExportRun, FailedRunsRecordTheFailureAndEndWithErrors) {
    in_db({"CREATE TABLE orders (id INT)", "INSERT INTO orders VALUES (1)",
           "CREATE TABLE raw (v VARBINARY(16))"});
    const std::string book = scratch.file("held.xlsx");
    run_python("import sys, openpyxl\n"
               "b = openpyxl.Workbook(); b.active.title = 'keep'; b.active.append(['k'])\n"
               "b.save(sys.argv[1])\n",
               {book});
    const std::string original = read_file(book);
    const std::string lock_file = scratch.file(".~lock.held.xlsx#");

    struct failure_case {
        const char* name;
        std::vector<std::string> tables;
        bool append;
        bool held;
        std::string password;
        std::string record;
    };
    const std::vector<failure_case> cases{
        {"appending to a workbook in use",
         {"orders"},
         true,
         true,
         mysql.password,
         "Cant use  '" + book + " '   File is already in Use "},
        {"replacing a workbook in use",
         {"orders"},
         false,
         true,
         mysql.password,
         "Cant use  '" + book + " '   File is already in Use "},
        {"a missing table",
         {"orders", "nope"},
         true,
         false,
         mysql.password,
         "~Table '.*nope' doesn't exist"},
        {"a refused connection",
         {"orders"},
         true,
         false,
         "wrong password",
         "~connection to mysql is not available: Access denied for user .*"},
        {"a sheet the provider refuses (last: it changes the workbook)",
         {"raw"},
         true,
         false,
         mysql.password,
         "' raw ' is not a valid name, make sure it Doesn't include Invalid character or "
         "punctuation "},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log);
        if (c.held)
            std::ofstream(lock_file) << "someone,host,/home/someone;";
        mysql_task t = task(book, c.tables, c.append, true);
        t.password = c.password;
        EXPECT_NE(run("fails", t), 0);
        std::filesystem::remove(lock_file);

        const auto lines = log_lines();
        ASSERT_GE(lines.size(), 5u);
        expect_lines({lines.end() - 5, lines.end()},
                     {"~task started  at              :" + stamp, c.record, "",
                      "~task finished with errors  at:" + stamp, ""});
        // A CREATE TABLE refused with the number of an existing sheet is taken
        // for one: its removal opens the workbook, adds a blank sheet to it as
        // it has only one, finds no sheet of that name and saves.
        if (c.tables.front() == "raw")
            expect_workbook("openpyxl", book, {"Sheet1", "keep"},
                            {{"keep", {"k"}, {"t"}, "SELECT 1 FROM DUAL WHERE FALSE"}});
        else
            EXPECT_TRUE(read_file(book) == original) << "the workbook changed";
    }
}

// A table of every column type MariaDB has and 70,000 random doubles to each
// format: the run writes both tables value for value (every double a number);
// the workbook is read by xlrd, openpyxl and LibreOffice, and an "Excel" run
// imports it back intact. A table with a GEOMETRY column is refused: the run
// records why and ends with errors, writing no workbook.
TEST_F(ExportRun, EveryColumnTypeOfMariaDB) {
    every_type::create(mysql, db, true);
    const auto columns = query(mysql, "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE "
                                      "TABLE_SCHEMA = '" +
                                          db +
                                          "' AND TABLE_NAME = 'every_type' "
                                          "ORDER BY ORDINAL_POSITION");
    task_sheet sheet{"every_type", {}};
    for (const auto& column : columns)
        sheet.columns.push_back(column[0]);
    std::vector<std::string> workbooks;
    for (const std::string extension : {"xls", "xlsx"}) {
        SCOPED_TRACE(extension);
        const std::string workbook = scratch.file("every type." + extension);
        workbooks.push_back(workbook);
        // The sheet of the table with the GEOMETRY column is refused: the run
        // records why and ends without writing a workbook.
        std::filesystem::remove(log);
        EXPECT_NE(run("every", task(workbook, {"t_geometry"}, false, true)), 0);
        auto lines = log_lines();
        ASSERT_GE(lines.size(), 6u);
        expect_lines({lines.end() - 6, lines.end()},
                     {R"(~Syntax error in field definition of table \[t_geometry\]: .*)", "",
                      workbook_kept_record(workbook, false), "",
                      "~task finished with errors  at:" + stamp, ""});
        EXPECT_FALSE(std::filesystem::exists(workbook));

        std::filesystem::remove(log);
        EXPECT_EQ(run("every", task(workbook, {"every_type", "doubles"}, false, true)), 0);
        // The notices of the split and of the three texts cut.
        const std::string written = read_file(log);
        for (const std::string& record :
             {split_notice("doubles"), cut_texts_notice("every_type", "mt", 1),
              cut_texts_notice("every_type", "lt", 1), cut_texts_notice("every_type", "lb", 1)})
            EXPECT_NE(written.find("\r\n" + record + "\r\n"), std::string::npos) << record;
        every_type::expect_workbook(db, workbook);

        const std::string back = fresh_database("tabulon_back");
        excel_task import = excel_task_on(mysql, log, workbook, back, {sheet});
        std::string error;
        EXPECT_TRUE(write_excel_task(home.file(task_file_name("back")), import, error)) << error;
        EXPECT_EQ(run_task(TABULON_EXE, home, "back"), 0) << read_file(log);
        every_type::expect_workbook(db, workbook, back);
    }
    every_type::expect_libreoffice_reads(db, scratch.file("lo"), workbooks);
}

} // namespace

namespace {

class HeaderFormatting : public ExportRun, public ::testing::WithParamInterface<format_case> {};

// The formatting fills and borders each header cell of the sheets the run
// created and widens its column after fitting it to the header text (x 2.4
// below a width of 10, x 1.8 from 10 on); a sheet appended without formatting
// keeps its plain header, also when a later run appends with formatting.
TEST_P(HeaderFormatting, ReachesTheSheetsTheRunCreated) {
    in_db({"CREATE TABLE first_table (id INT, description VARCHAR(20))",
           "INSERT INTO first_table VALUES (1, 'one')", "CREATE TABLE split (n INT)",
           "INSERT INTO split SELECT seq FROM seq_1_to_65000",
           "CREATE TABLE formatted_later (a_rather_long_column_name INT)",
           "CREATE TABLE plain (p INT)"});
    const std::string workbook = scratch.file(std::string("formats") + GetParam().extension);

    ASSERT_EQ(run("format", task(workbook, {"first_table", "split"}, false, true)), 0);
    ASSERT_EQ(run("format", task(workbook, {"plain"}, true, false)), 0);
    ASSERT_EQ(run("format", task(workbook, {"formatted_later"}, true, true)), 0);

    // The formatting leaves every value where it was.
    const std::string from = " FROM `" + db + "`.";
    const std::vector<std::string> order{"first_table", "split1", "split2", "plain",
                                         "formatted_later"};
    const std::vector<expected_sheet> sheets{
        {"first_table", {"id", "description"}, {"n", "t"}, "SELECT *" + from + "first_table"},
        {"split1", {"n"}, {"n"}, "SELECT *" + from + "split"},
        {"split2", {"n"}, {"n"}, "SELECT 1 FROM DUAL WHERE FALSE"},
        {"plain", {"p"}, {"n"}, "SELECT *" + from + "plain"},
        {"formatted_later",
         {"a_rather_long_column_name"},
         {"n"},
         "SELECT *" + from + "formatted_later"}};
    expect_workbook(GetParam().reader, workbook, order, sheets);
    expect_workbook("csv", workbook, order, sheets);

    const auto format = std::string(GetParam().extension) == ".xls" ? workbook::WriteFormat::Biff8
                                                                    : workbook::WriteFormat::Ooxml;
    const std::map<std::string, std::vector<std::string>> headers{
        {"first_table", {"id", "description"}},
        {"split1", {"n"}},
        {"split2", {"n"}},
        {"formatted_later", {"a_rather_long_column_name"}},
        {"plain", {"p"}}};
    // A binary workbook holds the colour of its palette nearest to the fill.
    const std::string fill = format == workbook::WriteFormat::Biff8 ? "255,204,153" : "255,200,100";
    const auto cells = header_cells(workbook);
    ASSERT_EQ(cells.size(), 6u);
    for (const header_cell& cell : cells) {
        SCOPED_TRACE(cell.sheet + " column " + std::to_string(cell.column));
        const std::string& text =
            headers.at(cell.sheet).at(static_cast<std::size_t>(cell.column - 1));
        if (cell.sheet == "plain") {
            EXPECT_EQ(cell.fill, "-");
            EXPECT_FALSE(cell.edges);
            continue;
        }
        EXPECT_EQ(cell.fill, fill);
        EXPECT_TRUE(cell.edges);
        const double fitted = excel::fitted_width(text, format);
        EXPECT_NEAR(cell.width, fitted < 10 ? fitted * 2.4 : fitted * 1.8, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, HeaderFormatting,
                         ::testing::Values(format_case{".xls", "xlrd"},
                                           format_case{".xlsx", "openpyxl"}),
                         [](const auto& info) { return std::string(info.param.reader); });

} // namespace

namespace {

// The program started on a task name as run_task starts it, not waited for.
// With a file-size limit (in bytes; 0 for none) a write past that size fails
// as it fails on a full disk.
pid_t start_task(const TempDir& home, const std::string& name, rlim_t file_limit = 0) {
    std::vector<std::string> env{"TABULON_HOME=" + home.path()};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (key != "TABULON_HOME" && key != "DISPLAY" && key != "WAYLAND_DISPLAY" &&
            key != "QT_QPA_PLATFORM")
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = TABULON_EXE;
    std::string task = name;
    char* argv[] = {program.data(), task.data(), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (file_limit != 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{file_limit, file_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    return pid;
}

// The exit status of a started program; -1 when a signal ended it.
int wait_for(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The temporary files of an unfinished new workbook beside it.
std::vector<std::string> leftovers_of(const std::string& workbook) {
    const std::filesystem::path path(workbook);
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        if (workbook::is_temporary_name_of(entry.path().filename().string(),
                                           path.filename().string()))
            found.push_back(entry.path().filename().string());
    return found;
}

// A run into a new workbook that stops before its end leaves the workbook
// that was there byte for byte as it was, says so in its log, and leaves
// nothing beside it; a run killed outright leaves its unfinished file, which
// the next run removes. A run that waits does not lose its file to another
// run of the same target meanwhile.
TEST_F(ExportRun, ARunThatStopsLeavesThePreviousWorkbook) {
    in_db({"CREATE TABLE first (n INT, label VARCHAR(20))",
           "INSERT INTO first VALUES (1, 'one'), (2, 'two')",
           "CREATE TABLE second (n INT, label VARCHAR(200))",
           "INSERT INTO second SELECT seq, REPEAT('x', 200) FROM seq_1_to_3000"});
    const auto previous = [&](const std::string& workbook) {
        run_python(
            "import sys, openpyxl, xlwt\n"
            "if sys.argv[1].endswith('.xlsx'):\n"
            "    b = openpyxl.Workbook(); b.active.title = 'mine'; b.active.append(['kept'])\n"
            "    b.save(sys.argv[1])\n"
            "else:\n"
            "    b = xlwt.Workbook(); b.add_sheet('mine').write(0, 0, 'kept')\n"
            "    b.save(sys.argv[1])\n",
            {workbook});
        return read_file(workbook);
    };
    const auto tail = [&](const std::string& failure, const std::string& workbook) {
        const auto lines = log_lines();
        EXPECT_GE(lines.size(), 6u);
        if (lines.size() >= 6)
            expect_lines({lines.end() - 6, lines.end()},
                         {failure, "", workbook_kept_record(workbook, true), "",
                          "~task finished with errors  at:" + stamp, ""});
    };
    const std::vector<std::string> both{"first", "second"};

    {
        SCOPED_TRACE("the connection lost in the middle, another run meanwhile");
        const std::string workbook = scratch.file("lost.xlsx");
        previous(workbook);
        std::filesystem::remove(log);
        std::string error;
        ASSERT_TRUE(write_mysql_task(home.file(task_file_name("lost")),
                                     task(workbook, both, false, true), error));
        table_hold hold(mysql, db, "second");
        const pid_t waiting = start_task(home, "lost");
        ASSERT_TRUE(hold.waiting_connection());
        ASSERT_EQ(leftovers_of(workbook).size(), 1u);
        // Another run of the same target ends meanwhile: its workbook takes the
        // place, the waiting run's file stays.
        mysql_task other = task(workbook, {"first"}, false, false);
        other.log_path = scratch.file("other log.txt");
        ASSERT_EQ(run("other", other), 0) << read_file(other.log_path);
        EXPECT_EQ(leftovers_of(workbook).size(), 1u);
        const std::string theirs = read_file(workbook);
        ASSERT_TRUE(hold.kill_waiting());
        EXPECT_NE(wait_for(waiting), 0);
        tail("~(Lost connection to server during query|Connection was killed).*", workbook);
        EXPECT_TRUE(read_file(workbook) == theirs) << "the workbook changed";
        EXPECT_EQ(leftovers_of(workbook), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("a write that fails");
        const std::string workbook = scratch.file("full.xls");
        const std::string before = previous(workbook);
        std::filesystem::remove(log);
        std::string error;
        ASSERT_TRUE(write_mysql_task(home.file(task_file_name("full")),
                                     task(workbook, both, false, true), error));
        EXPECT_NE(wait_for(start_task(home, "full", 64 * 1024)), 0);
        tail("~.*File too large.*", workbook);
        EXPECT_TRUE(read_file(workbook) == before) << "the workbook changed";
        EXPECT_EQ(leftovers_of(workbook), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("a run killed outright, then the next run");
        const std::string workbook = scratch.file("killed.xlsx");
        const std::string before = previous(workbook);
        std::filesystem::remove(log);
        std::string error;
        ASSERT_TRUE(write_mysql_task(home.file(task_file_name("killed")),
                                     task(workbook, both, false, true), error));
        table_hold hold(mysql, db, "second");
        const pid_t killed = start_task(home, "killed");
        ASSERT_TRUE(hold.waiting_connection());
        ::kill(killed, SIGKILL);
        EXPECT_EQ(wait_for(killed), -1);
        hold.release();
        EXPECT_TRUE(read_file(workbook) == before) << "the workbook changed";
        EXPECT_EQ(leftovers_of(workbook).size(), 1u);

        ASSERT_EQ(run("killed", task(workbook, both, false, true)), 0) << read_file(log);
        EXPECT_EQ(leftovers_of(workbook), std::vector<std::string>{});
        const std::string from = " FROM `" + db + "`.";
        expect_workbook("openpyxl", workbook, both,
                        {{"first", {"n", "label"}, {"n", "t"}, "SELECT *" + from + "first"},
                         {"second", {"n", "label"}, {"n", "t"}, "SELECT *" + from + "second"}});
    }
}

} // namespace
