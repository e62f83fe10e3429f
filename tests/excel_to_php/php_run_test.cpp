/*
 * Runs the whole generated PHP script against a MySQL test server and checks what it prints, its
 * exit status and the tables it leaves. SetUp loads php.xlsx and points the engine at the server's
 * database, host:port, user and password, with import.php in a temporary folder. write_script
 * selects the wanted sheets and calls write_php_script through a driver that never cancels.
 * run_php then runs the script with /usr/bin/php and collects its output. Results are read back
 * through MysqlTest's column query, with nulls shown as (null).
 */
#include "excel_to_php/excel2php.h"
#include "excel_to_php/php_script.h"

#include "common/workbook_rec.h"
#include "tests/excel_to_php/php_fixture.h"
#include "tests/mysql_client/mysql_test_server.h"
#include "tests/platform/oledb/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/wait.h>

using mysql_client::testing::MysqlTest;

namespace {

// A driver outside any screen: no window, no Cancel, the script always put
// in place.
class plain_driver final : public php_script_driver {
public:
    void process_pending_messages() override {}
    bool canceled() override { return false; }
    void row_progress(double) override {}
    void rows_unreadable(std::string_view) override {}
    void script_started() override {}
    void sheet_started(const sheet_rec&) override {}
    // Marks each written sheet converted. replaces_script returns true, so each later write_script
    // in one test puts its script in place of the last one.
    void sheet_written(sheet_rec& sheet, int) override { sheet.converted = true; }
    bool replaces_script() override { return true; }
};

// Writes the script of the named sheets of php.xlsx.
void write_script(excel2php& engine, const std::vector<std::string>& sheets) {
    // Every sheet not named is deselected, so selections from an earlier call do not carry over.
    for (sheet_rec& sheet : source_book.sheets)
        sheet.selected = std::find(sheets.begin(), sheets.end(), sheet.name) != sheets.end();
    plain_driver driver;
    ASSERT_TRUE(write_php_script(engine, driver));
}

// What Debian's PHP printed running a script, and its exit status.
struct php_run {
    std::string printed;
    int status = -1;
};

// Output and errors both go to out.txt, which is read back whole. A process that did not exit
// normally is reported with status -1, which no test expects.
php_run run_php(const std::string& script, const std::string& folder) {
    const std::string out = folder + "/out.txt";
    const std::string command = "/usr/bin/php -f '" + script + "' > '" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    return {read_file(out), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

class PhpRunTest : public MysqlTest {
protected:
    void SetUp() override {
        // Runs first because it provides db and server, which are used right after.
        MysqlTest::SetUp();
        load_source_book(php_fixture_dir() + "/php.xlsx");
        engine.db = db;
        engine.host_name = server.host + ":" + std::to_string(server.port);
        engine.user_name = server.user;
        engine.Password = server.password;
        engine.php_file = dir.path() + "/import.php";
    }

    std::vector<std::string> texts(const std::string& sql) {
        std::vector<std::string> out;
        for (const auto& value : column(sql))
            out.push_back(value.is_null() ? "(null)" : value.to_text());
        return out;
    }

    TempDir dir;
    excel2php engine;
};

} // namespace

// The values read back show both escaping layers undone: quote, backslash and $ arrive as in the
// workbook, CR LF is kept, an empty cell is NULL, and the 300-character note is stored whole.
// Times gets a time column.
TEST_F(PhpRunTest, ScriptRunByPhpCreatesTablesWithTheWorkbookValues) {
    write_script(engine, {"Data", "Empty", "Times"});
    const auto [printed, status] = run_php(engine.php_file, dir.path());
    EXPECT_EQ(status, 0) << printed;
    EXPECT_NE(printed.find("<p>Done"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;

    EXPECT_EQ(texts("SELECT name FROM Data ORDER BY id"),
              (std::vector<std::string>{"O'Brien \\ \"q\" $x", "(null)", "Ελληνικά 日本"}));
    EXPECT_EQ(texts("SELECT CAST(`when` AS CHAR) FROM Data ORDER BY id"),
              (std::vector<std::string>{"2024-03-05 00:00:00", "1899-12-30 13:05:09",
                                        "2024-03-05 13:05:09"}));
    EXPECT_EQ(texts("SELECT LENGTH(notes) FROM Data ORDER BY id"),
              (std::vector<std::string>{"5", "300", "(null)"}));
    EXPECT_EQ(texts("SELECT `a,)b` FROM Data ORDER BY id"),
              (std::vector<std::string>{"x,)y", "line\r\nbreak", "{$y}"}));
    EXPECT_EQ(texts("SELECT COUNT(*) FROM Empty"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(texts("SELECT CAST(t AS CHAR) FROM Times ORDER BY t"),
              (std::vector<std::string>{"08:30:00", "23:59:59"}));
    EXPECT_EQ(texts("SELECT DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" + db +
                    "' AND TABLE_NAME = 'Times'"),
              (std::vector<std::string>{"time"}));
}

// The first run creates Times with its 2 rows. The second script, with both append flags set,
// keeps the database and the table, so the count reaches 4. Then a wrong password makes
// mysql_connect fail, and the script prints the connect message with the server's Access denied
// text and stops before Done.
TEST_F(PhpRunTest, AppendingKeepsRowsAndAFailedConnectStopsWithTheServerText) {
    write_script(engine, {"Times"});
    EXPECT_EQ(run_php(engine.php_file, dir.path()).status, 0);
    engine.is_append_db = true;
    engine.is_append_tbl = true;
    write_script(engine, {"Times"});
    EXPECT_EQ(run_php(engine.php_file, dir.path()).status, 0);
    EXPECT_EQ(texts("SELECT COUNT(*) FROM Times"), (std::vector<std::string>{"4"}));

    engine.Password = server.password + "-wrong";
    write_script(engine, {"Times"});
    const std::string printed = run_php(engine.php_file, dir.path()).printed;
    EXPECT_EQ(printed.rfind("<p>Connectiong to MySQL server <br><p>Error while trying to connect "
                            "to MySQL",
                            0),
              0u)
        << printed;
    EXPECT_NE(printed.find("Access denied"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("<p>Done"), std::string::npos) << printed;
}

// Rows the server refuses are counted: the first refusal is printed with the
// table and the server's text, the script ends with how many rows were not
// written instead of "Done", and exits with status 1. A row whose key is in
// the table already is no refusal: appending the same rows again is quiet.
TEST_F(PhpRunTest, RefusedRowsAreCountedAndTheScriptEndsWithStatusOne) {
    // The append flags keep the table created here, with its CHECK, instead of dropping it and
    // creating a plain one.
    load_source_book(php_fixture_dir() + "/parts.xlsx");
    engine.is_append_db = true;
    engine.is_append_tbl = true;
    exec("CREATE TABLE Parts (id double PRIMARY KEY, name varchar(255), "
         "CONSTRAINT small_ids CHECK (id < 2))");
    write_script(engine, {"Parts"});

    // Ids 1 to 4 against id < 2: id 1 goes in and 2, 3 and 4 are refused, so 3 rows are not
    // written.
    const php_run first = run_php(engine.php_file, dir.path());
    EXPECT_EQ(first.status, 1) << first.printed;
    const std::size_t error = first.printed.find(
        "<p>Error inserting a row into Parts: CONSTRAINT `small_ids` failed for `" + db +
        "`.`Parts`");
    EXPECT_NE(error, std::string::npos) << first.printed;
    EXPECT_EQ(first.printed.find("Error", error + std::string("<p>Error").size()),
              std::string::npos)
        << first.printed;
    EXPECT_NE(first.printed.find("<p>3 rows were not written"), std::string::npos) << first.printed;
    EXPECT_EQ(first.printed.find("Done"), std::string::npos) << first.printed;
    EXPECT_EQ(texts("SELECT name FROM Parts ORDER BY id"), (std::vector<std::string>{"part 1"}));

    // Row 1 is a duplicate now, row 3 still breaks a check.
    exec("ALTER TABLE Parts DROP CONSTRAINT small_ids");
    exec("ALTER TABLE Parts ADD CONSTRAINT no_three CHECK (id <> 3)");
    // Ids 2 and 4 go in and only id 3 is refused, so the message switches to the singular "row
    // was".
    const php_run second = run_php(engine.php_file, dir.path());
    EXPECT_EQ(second.status, 1) << second.printed;
    EXPECT_NE(second.printed.find("<p>1 row was not written"), std::string::npos) << second.printed;
    EXPECT_EQ(texts("SELECT id FROM Parts ORDER BY id"), (std::vector<std::string>{"1", "2", "4"}));

    // Every row in, or there already: Done, status 0.
    exec("ALTER TABLE Parts DROP CONSTRAINT no_three");
    const php_run third = run_php(engine.php_file, dir.path());
    EXPECT_EQ(third.status, 0) << third.printed;
    EXPECT_NE(third.printed.find("<p>Done"), std::string::npos) << third.printed;
    EXPECT_EQ(third.printed.find("not written"), std::string::npos) << third.printed;
    EXPECT_EQ(texts("SELECT id FROM Parts ORDER BY id"),
              (std::vector<std::string>{"1", "2", "3", "4"}));
}
