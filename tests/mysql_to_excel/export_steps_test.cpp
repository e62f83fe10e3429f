// The export's steps driven the way the export screen drives them: answers to
// an existing sheet, going on after a failure, progress. The driver here is a
// second client of the steps, beside the unattended engine; MariaDB, the
// workbook provider and the automation are the real ones.

#include "common/globals.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_to_excel/database_rec.h"
#include "mysql_to_excel/export_plan.h"
#include "mysql_to_excel/export_steps.h"
#include "mysql_to_excel/mysql2excel.h"
#include "platform/excel/Automation.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/ConnectionString.h"
#include "tests/common/test_files.h"
#include "tests/mysql_client/mysql_test_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using mysql_client::testing::MysqlTest;

// Answers as scripted and records what the steps report.
class desk_driver : public export_driver {
public:
    void process_pending_messages() override {}
    bool canceled() override { return false; }
    void make_new_workbook(const std::string& path) override {
        excel::Application app;
        app.GetWorkbooks().Add().SaveAs(path);
    }
    void choose_provider(oledb::Connection& connection, const std::string&) const override {
        connection.Provider(oledb::kJetProvider);
        connection.Properties("Extended Properties").Value = "Excel 8.0";
    }
    void save_workbook(excel::Workbook& book, const std::string&, bool) override { book.Save(); }
    void notice(std::string_view text) override { events.push_back("notice " + std::string(text)); }
    existing_sheet sheet_exists(std::size_t table_index, std::int32_t k,
                                std::string_view sheet) override {
        events.push_back("exists " + std::to_string(table_index) + " " + std::to_string(k) + " " +
                         std::string(sheet));
        const existing_sheet answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool refused_text_is_existing_sheet() const override { return refused_text_existing; }
    bool export_failed(const export_failure& failure, bool in_table_loop) override {
        events.push_back(std::string(in_table_loop ? "failed in loop " : "failed ") +
                         failure.description);
        return go_on;
    }
    bool query_failed(const export_failure& failure) override {
        events.push_back("query " + failure.description);
        return go_on;
    }
    bool copy_failed(const export_failure& failure) override {
        events.push_back("copy " + failure.description);
        return go_on;
    }
    bool removal_failed(removal_failure kind, std::string_view text) override {
        events.push_back(std::string(kind == removal_failure::no_such_sheet ? "removal missing "
                                                                            : "removal failed ") +
                         std::string(text));
        return go_on;
    }
    bool format_failed(const export_failure& failure) override {
        events.push_back("format " + failure.description);
        return go_on;
    }
    std::span<const table_rec> formatted_tables() const override {
        return {source_db.sel_tables.data(), static_cast<std::size_t>(source_db.sel_table_count)};
    }
    void table_started(std::size_t table_index) override {
        events.push_back("table " + std::to_string(table_index));
        if (on_table)
            on_table(table_index);
    }
    void sheet_done(std::size_t table_index, std::int32_t k, std::int32_t nsheets) override {
        events.push_back("done " + std::to_string(table_index) + " " + std::to_string(k) + "/" +
                         std::to_string(nsheets));
    }
    void row_done(std::int64_t written, std::int32_t record_count) override {
        last_row = std::to_string(written) + "/" + std::to_string(record_count);
    }

    // Runs when a table is next.
    std::function<void(std::size_t table_index)> on_table;
    std::deque<existing_sheet> answers;
    bool refused_text_existing = false;
    bool go_on = true;
    std::vector<std::string> events;
    std::string last_row;
};

class ExportSteps : public MysqlTest {
protected:
    void SetUp() override {
        MysqlTest::SetUp();
        ASSERT_EQ(open(*mysql_conn()), 0) << mysql_conn()->Error().Description();
        source_db = database_rec{};
        session.workbook = dir.file("book.xls");
    }
    void TearDown() override {
        mysql_conn()->CloseConnection();
        release_mysql_conn();
        MysqlTest::TearDown();
    }

    // Selects tables of two columns, (n INT, label VARCHAR(10)).
    void select_tables(const std::vector<std::string>& names) {
        source_db.sel_tables.assign(names.size() + 1, table_rec{});
        for (std::size_t i = 0; i < names.size(); ++i) {
            table_rec& table = source_db.sel_tables[i];
            table.name = names[i];
            table.sel_field_count = 2;
            table.sel_fields.assign(3, field_rec{});
            table.sel_fields[0].name = "n";
            table.sel_fields[0].data_type = "integer";
            table.sel_fields[1].name = "label";
            table.sel_fields[1].data_type = "varchar";
            table.sel_fields[1].size = "(10)";
        }
        source_db.sel_table_count = static_cast<std::int16_t>(names.size());
    }

    // The workbook as xlrd reads it, sheets in tab order: "sheet " and its name,
    // then its rows, cells joined by "|": a number as its value, a text in
    // quotes, an empty cell as "-" (so an empty text is told from an empty cell).
    std::vector<std::string> workbook() const {
        const std::string command = "/usr/bin/python3 -c \"import sys, xlrd\n"
                                    "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
                                    "def text(c):\n"
                                    "    if c.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):\n"
                                    "        return '-'\n"
                                    "    if c.ctype == xlrd.XL_CELL_NUMBER:\n"
                                    "        return '%g' % c.value\n"
                                    "    if c.ctype == xlrd.XL_CELL_TEXT:\n"
                                    "        return repr(c.value)\n"
                                    "    return '?' + repr(c.value)\n"
                                    "for s in b.sheets():\n"
                                    "    print('sheet ' + s.name)\n"
                                    "    for r in range(s.nrows):\n"
                                    "        print('|'.join(text(s.cell(r, c)) for c in "
                                    "range(s.ncols)))\n"
                                    "\" '" +
                                    session.workbook + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        if (pipe != nullptr) {
            char buffer[4096];
            while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
                out.append(buffer, n);
            EXPECT_EQ(::pclose(pipe), 0) << out;
        }
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < out.size();) {
            const std::size_t end = out.find('\n', start);
            lines.push_back(out.substr(start, end - start));
            start = end == std::string::npos ? out.size() : end + 1;
        }
        return lines;
    }

    TempDir dir;
    export_session session;
    desk_driver driver;
};

// Appending to a workbook that holds the sheets "a" and "b": each answer to an
// existing sheet decides what becomes of it and of the export.
TEST_F(ExportSteps, AnswersToAnExistingSheet) {
    exec("CREATE TABLE a (n INT, label VARCHAR(10))");
    exec("INSERT INTO a VALUES (1, 'new a')");
    exec("CREATE TABLE b (n INT, label VARCHAR(10))");
    exec("INSERT INTO b VALUES (2, 'new b')");
    using answer = export_driver::existing_sheet;
    struct answer_case {
        const char* name;
        std::vector<answer> answers;
        bool finished;
        std::vector<std::string> workbook;
    };
    const std::vector<answer_case> cases{
        {"skip, overwrite",
         {answer::skip_table, answer::overwrite},
         true,
         {"sheet a", "'n'|'label'", "0|'old a'", "sheet keep", "'n'|'label'", "0|'old keep'",
          "sheet b", "'n'|'label'", "2|'new b'"}},
        {"overwrite both",
         {answer::overwrite, answer::overwrite},
         true,
         {"sheet keep", "'n'|'label'", "0|'old keep'", "sheet a", "'n'|'label'", "1|'new a'",
          "sheet b", "'n'|'label'", "2|'new b'"}},
        {"stop",
         {answer::stop},
         false,
         {"sheet a", "'n'|'label'", "0|'old a'", "sheet keep", "'n'|'label'", "0|'old keep'",
          "sheet b", "'n'|'label'", "0|'old b'"}},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys, xlwt\n"
                               "w = xlwt.Workbook()\n"
                               "for name in ('a', 'keep', 'b'):\n"
                               "    s = w.add_sheet(name); s.write(0, 0, 'n'); "
                               "s.write(0, 1, 'label'); s.write(1, 0, 0); "
                               "s.write(1, 1, 'old ' + name)\n"
                               "w.save(sys.argv[1])\" '" +
                               session.workbook + "'")
                                  .c_str()),
                  0);
        select_tables({"a", "b"});
        session.append = true;
        session.sheets_created = 0;
        driver.answers.assign(c.answers.begin(), c.answers.end());
        driver.events.clear();

        EXPECT_EQ(export_tables(driver, session), c.finished);

        EXPECT_EQ(workbook(), c.workbook);
        EXPECT_EQ(source_db.sel_tables[0].skipped, c.answers.front() == answer::skip_table);
        EXPECT_TRUE(driver.answers.empty());
    }
}

// Appending a table with a column without a type text (a GEOMETRY column): the
// provider refuses the CREATE TABLE and creates no sheet. Taken for any other
// failure, the export goes on with the next table; taken for an existing sheet,
// the removal finds no sheet of that name.
TEST_F(ExportSteps, ARefusedCreateTableTextWhileAppending) {
    exec("CREATE TABLE shape (n INT, label VARCHAR(10))");
    exec("CREATE TABLE good (n INT, label VARCHAR(10))");
    exec("INSERT INTO good VALUES (1, 'one')");
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing);
        ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys, xlwt\n"
                               "w = xlwt.Workbook(); w.add_sheet('keep').write(0, 0, 'k')\n"
                               "w.save(sys.argv[1])\" '" +
                               session.workbook + "'")
                                  .c_str()),
                  0);
        select_tables({"shape", "good"});
        source_db.sel_tables[0].sel_fields[1].data_type = "";
        source_db.sel_tables[0].sel_fields[1].size = "";
        session.append = true;
        session.sheets_created = 0;
        driver.refused_text_existing = existing;
        driver.answers.assign({export_driver::existing_sheet::overwrite});
        driver.events.clear();

        EXPECT_TRUE(export_tables(driver, session));

        ASSERT_GE(driver.events.size(), 2u);
        if (existing) {
            EXPECT_EQ(driver.events[1], "exists 0 1 shape");
            EXPECT_EQ(driver.events[2], "removal missing " + invalid_sheet_name_record("shape"));
        } else {
            EXPECT_EQ(driver.events[1].rfind("failed in loop Syntax error in field definition "
                                             "of table [shape]",
                                             0),
                      0u)
                << driver.events[1];
        }
        EXPECT_EQ(driver.events.back(), "done 1 1/1");
        // The removal adds a blank sheet to a workbook of one sheet first.
        std::vector<std::string> sheets{"sheet keep", "'k'", "sheet good", "'n'|'label'",
                                        "1|'one'"};
        if (existing)
            sheets.insert(sheets.begin(), "sheet Sheet1");
        EXPECT_EQ(workbook(), sheets);
    }
}

// A failure inside the table loop that the driver goes on from leaves the
// table out and exports the next; the failure comes after its table started;
// progress counts sheets and rows.
TEST_F(ExportSteps, GoingOnAfterAFailedTable) {
    exec("CREATE TABLE good (n INT, label VARCHAR(10))");
    exec("INSERT INTO good VALUES (1, 'one'), (2, 'two'), (3, NULL), (4, '')");
    select_tables({"missing", "good"});

    ASSERT_TRUE(export_tables(driver, session));

    ASSERT_EQ(driver.events.size(), 4u);
    EXPECT_EQ(driver.events[0], "table 0");
    EXPECT_EQ(driver.events[1].rfind("failed in loop Table '", 0), 0u) << driver.events[1];
    EXPECT_EQ(driver.events[2], "table 1");
    EXPECT_EQ(driver.events[3], "done 1 1/1");
    EXPECT_EQ(driver.last_row, "4/4");
    // NULL and the empty text both arrive as empty cells.
    EXPECT_EQ(workbook(), (std::vector<std::string>{"sheet good", "'n'|'label'", "1|'one'",
                                                    "2|'two'", "3|-", "4|-"}));
}

// In an unattended run a row count or SELECT that the server refuses is a
// failure of the row copy: its text is recorded and the export ends, rather
// than leaving an empty sheet behind a successful run.
TEST_F(ExportSteps, RefusedQueriesEndTheUnattendedExport) {
    exec("CREATE TABLE present (n INT, label VARCHAR(10))");
    exec("INSERT INTO present VALUES (1, 'one')");
    struct query_case {
        const char* name;
        std::string table;
        std::string field;
        std::string record; // the start of the one record
    };
    const std::vector<query_case> cases{
        {"row count", "absent", "n", "Table '" + db + ".absent' doesn't exist"},
        {"select", "present", "gone", "Unknown column 'gone' in '"},
    };
    for (const query_case& c : cases) {
        SCOPED_TRACE(c.name);
        select_tables({c.table});
        source_db.sel_tables[0].sel_fields[1].name = c.field;
        const std::string log = dir.file(std::string(c.name) + ".log");
        mysql2excel engine;
        engine.set_mypath(log);
        engine.set_cls_excel_file(dir.file(std::string(c.name) + ".xls"));

        EXPECT_THROW(engine.create_my_new_excel_file(), run_ended);

        EXPECT_EQ(engine.failures(), 1);
        // The failure, then that no workbook was written.
        const std::string written = read_file(log);
        EXPECT_EQ(written.rfind(c.record, 0), 0u) << written;
        const std::size_t first_end = written.find("\r\n\r\n");
        ASSERT_NE(first_end, std::string::npos) << written;
        EXPECT_EQ(written.substr(first_end + 4),
                  workbook_kept_record(engine.cls_excel_file(), false) + "\r\n\r\n");
        EXPECT_FALSE(std::filesystem::exists(engine.cls_excel_file()));
    }
}

// The MySQL connection lost in the middle of an export into a new workbook:
// the failure is reported once and the export stops there, although the driver
// would go on past a failed table; the workbook that was at the target stays
// as it was, and nothing is left beside it.
TEST_F(ExportSteps, ALostConnectionEndsTheExportAtOnce) {
    for (const char* name : {"a", "b", "c"}) {
        exec(std::string("CREATE TABLE ") + name + " (n INT, label VARCHAR(10))");
        exec(std::string("INSERT INTO ") + name + " VALUES (1, 'one')");
    }
    select_tables({"a", "b", "c"});
    std::ofstream(session.workbook, std::ios::binary) << "the previous workbook";
    const auto id = mysql_conn()->Execute("SELECT CONNECTION_ID()")->Fields(0).Value().to_text();
    driver.on_table = [&](std::size_t table_index) {
        if (table_index != 1)
            return;
        auto killer = mysql_client::MYSQL_CONNECTION::create();
        ASSERT_EQ(open(*killer), 0);
        killer->Execute("KILL CONNECTION " + id);
        EXPECT_EQ(killer->Error().Number(), 0) << killer->Error().Description();
    };

    EXPECT_FALSE(export_tables(driver, session));

    ASSERT_EQ(driver.events.size(), 4u);
    EXPECT_EQ(driver.events[0], "table 0");
    EXPECT_EQ(driver.events[1], "done 0 1/1");
    EXPECT_EQ(driver.events[2], "table 1");
    EXPECT_TRUE(std::regex_match(driver.events[3],
                                 std::regex("failed in loop (Lost connection to server during "
                                            "query|Connection was killed|Server has gone away)")))
        << driver.events[3];
    EXPECT_EQ(session.workbook, dir.file("book.xls"));
    EXPECT_EQ(read_file(session.workbook), "the previous workbook");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

} // namespace
