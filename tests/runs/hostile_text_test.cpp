// Hostile sheet names, column names, values and database names through all
// three unattended runs: into MySQL directly, into a PHP import script that
// Debian's PHP checks ("php -l") and runs, and from MySQL back into a
// workbook that openpyxl reads. Nothing in the texts may run as SQL or PHP,
// and every value must arrive exactly as the workbook holds it, line breaks
// included. The same runs again on a server whose sessions start with
// NO_BACKSLASH_ESCAPES.

#include "tests/runs/run_support.h"

#include <gtest/gtest.h>

using namespace e2e;
using namespace runs;

namespace {

using table = std::vector<std::vector<std::string>>;

// Would run PHP code when a comment line let it out.
const std::string sheet_name = "x?><?php echo \"PWNED1\";";
const std::vector<std::string> columns = {"id",    "it's",        "c`q",
                                          "$name", "back\\slash", "c?><?php echo \"PWNED2\";"};

// Written by openpyxl under a stand-in sheet name, which is then replaced in
// the workbook part: spreadsheet programs refuse "?" in a sheet name, the
// readers do not.
const char* hostile_workbook = R"(
import sys, zipfile, openpyxl
from xml.sax.saxutils import quoteattr
path, sheet = sys.argv[1], sys.argv[2]
columns = sys.argv[3:9]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "STANDIN"
ws.append(columns)
ws.append([1, "O'Brien", "tick`tock", "$x {$x} ${x}", "ends with a backslash\\",
           "x\\',(SELECT @@version))#"])
ws.append([2, "?><?php echo \"PWNED3\"; ?>", "\"; echo 'PWNED4'; \"", "\\'; DROP TABLE t; -- ",
           "line1\nline2", "Grüße 東京 🙂 <b>&amp;</b>"])
wb.save(path + ".tmp")
source = zipfile.ZipFile(path + ".tmp")
out = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
for item in source.infolist():
    part = source.read(item.filename)
    if item.filename == "xl/workbook.xml":
        part = part.replace(b'name="STANDIN"', b"name=" + quoteattr(sheet).encode("utf-8"))
    out.writestr(item, part)
out.close()
)";

const table expected_rows = {{"1", "O'Brien", "tick`tock", "$x {$x} ${x}",
                              "ends with a backslash\\", "x\\',(SELECT @@version))#"},
                             {"2", "?><?php echo \"PWNED3\"; ?>", "\"; echo 'PWNED4'; \"",
                              "\\'; DROP TABLE t; -- ", "line1\nline2",
                              "Grüße 東京 🙂 <b>&amp;</b>"}};

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::string backquoted(const std::string& name) {
    std::string quoted = "`";
    for (const char c : name)
        quoted += c == '`' ? std::string("``") : std::string(1, c);
    return quoted + "`";
}

class HostileText : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> args{workbook, sheet_name};
        args.insert(args.end(), columns.begin(), columns.end());
        run_python(hostile_workbook, args);
    }
    void TearDown() override {
        for (const auto& [server, db] : made_)
            execute(server, {"DROP DATABASE IF EXISTS " + backquoted(db)});
    }

    // A database name of quotes, a backquote, a dollar and PHP's end mark,
    // dropped at the end.
    std::string hostile_database(const TestServer& server, const std::string& road) {
        static int serial = 0;
        const std::string db = "tabulon'" + road + "`$\"?>" + std::to_string(::getpid()) + "_" +
                               std::to_string(++serial);
        made_.emplace_back(server, db);
        return db;
    }

    excel_task task(const TestServer& server, const std::string& db, bool php) const {
        excel_task t = excel_task_on(server, log, workbook, db, {{sheet_name, columns}}, php);
        if (php)
            t.host = server.host + ":" + std::to_string(server.port);
        t.php_file = script;
        return t;
    }

    void run_task_file(const excel_task& t) const {
        std::string error;
        ASSERT_TRUE(write_excel_task(home.file("hostile.mdc"), t, error)) << error;
        std::filesystem::remove(log);
        const finished_run run = run_to_end(home, "hostile");
        EXPECT_EQ(run.status, 0) << run.err << read_file(log);
    }

    table stored(const TestServer& server, const std::string& db) const {
        return query(server, "SELECT * FROM " + backquoted(db) + "." + backquoted(sheet_name) +
                                 " ORDER BY 1");
    }

    // The Excel run and the PHP script, each into a database of its own on the
    // server; both store every value exactly. Returns the direct run's
    // database.
    std::string convert_both_ways(const TestServer& server) {
        const std::string direct = hostile_database(server, "direct");
        run_task_file(task(server, direct, false));
        EXPECT_EQ(stored(server, direct), expected_rows);

        const std::string imported = hostile_database(server, "php");
        run_task_file(task(server, imported, true));
        int status = 0;
        const std::string lint =
            output_of("/usr/bin/php -l " + shell_quoted(script) + " 2>&1", status);
        EXPECT_EQ(status, 0) << lint;
        const std::string printed =
            output_of("/usr/bin/php -f " + shell_quoted(script) + " 2>&1", status);
        EXPECT_EQ(status, 0) << printed;
        EXPECT_NE(printed.find("<p>Done"), std::string::npos) << printed;
        // The page shows the names that hold PHP code as text, and no code ran.
        EXPECT_EQ(count_of(printed, "PWNED"), count_of(printed, "&quot;PWNED")) << printed;
        EXPECT_EQ(printed.find("<b>"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;
        EXPECT_EQ(stored(server, imported), expected_rows);
        EXPECT_EQ(stored(server, imported), stored(server, direct));
        return direct;
    }

    void forget_databases() { made_.clear(); }

    TempDir home;
    std::string workbook = home.file("hostile.xlsx");
    std::string script = home.file("import.php");
    std::string log = home.file("hostile log.txt");

private:
    std::vector<std::pair<TestServer, std::string>> made_;
};

} // namespace

TEST_F(HostileText, HostileTextReachesEveryTargetUnchangedAndRunsNowhere) {
    const auto server = TestServer::from_environment();
    ASSERT_TRUE(server) << test_server_missing;
    const std::string direct = convert_both_ways(*server);

    // Back from MySQL into a workbook: the hostile table, columns and values.
    const mysql_task m = mysql_task_on(*server, log, direct, {sheet_name}, home.file("back.xlsx"));
    std::string error;
    ASSERT_TRUE(write_mysql_task(home.file("back.mdc"), m, error)) << error;
    std::filesystem::remove(log);
    const finished_run run = run_to_end(home, "back");
    EXPECT_EQ(run.status, 0) << run.err << read_file(log);
    const std::string dump = home.file("back.txt");
    run_python(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
with open(sys.argv[2], "w", encoding="utf-8") as out:
    for row in ws.iter_rows(values_only=True):
        out.write("\x1f".join("" if v is None else str(v) for v in row) + "\x1e")
)",
               {m.target_workbook, dump});
    table cells;
    std::string text = read_file(dump);
    for (std::size_t row_end; (row_end = text.find('\x1e')) != std::string::npos;) {
        std::vector<std::string> row;
        std::string line = text.substr(0, row_end);
        text.erase(0, row_end + 1);
        for (std::size_t cell_end; (cell_end = line.find('\x1f')) != std::string::npos;) {
            row.push_back(line.substr(0, cell_end));
            line.erase(0, cell_end + 1);
        }
        row.push_back(line);
        cells.push_back(row);
    }
    table expected{columns};
    expected.insert(expected.end(), expected_rows.begin(), expected_rows.end());
    EXPECT_EQ(cells, expected);
}

// On a server whose sessions start with NO_BACKSLASH_ESCAPES a backslash
// escapes nothing: without the program's own session mode, the value ending in
// \',(SELECT @@version))# would close its string and run the subquery, and a
// value ending in a backslash would be stored doubled.
TEST_F(HostileText, AServerWithoutBackslashEscapesStoresTheSameValues) {
    const own_server strict;
    ASSERT_TRUE(strict.started());
    execute(strict.login, {"SET GLOBAL sql_mode = 'NO_BACKSLASH_ESCAPES,STRICT_TRANS_TABLES'"});
    EXPECT_EQ(query(strict.login, "SELECT @@GLOBAL.sql_mode"),
              (table{{"NO_BACKSLASH_ESCAPES,STRICT_TRANS_TABLES"}}));
    convert_both_ways(strict.login);
    // The server goes with its databases.
    forget_databases();
}
