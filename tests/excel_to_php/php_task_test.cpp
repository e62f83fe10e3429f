/*
 * Runs the program unattended on task files in two ways and compares the results. A direct run
 * converts into one fresh database. A php run writes import.php, which is then run with
 * /usr/bin/php into a second database. SetUp creates both databases and a log path inside a
 * temporary home. task builds an excel_task for either mode with the script path set, and run
 * writes the task file there and starts the program with the task name, returning its exit status.
 * The tests also check the log lines a run appends and that a failed run leaves an earlier script
 * unchanged.
 */
#include "common/task_file.h"
#include "tests/excel_to_mysql/e2e_support.h"
#include "tests/excel_to_php/php_fixture.h"

#include <gtest/gtest.h>

namespace {

// Unattended "php" runs of the program, compared with the direct conversion of
// the same workbook.
class PhpTaskRun : public e2e::server_test {
protected:
    void SetUp() override {
        server_test::SetUp();
        // Returning here keeps a failed server setup from going on to create databases.
        if (HasFatalFailure())
            return;
        direct_db = fresh_database("tabulon_phpd");
        php_db = fresh_database("tabulon_phpp");
        log = home.file("task log.txt");
    }

    // Both modes share the log and the script path; only the target database and the php flag
    // differ.
    excel_task task(bool php, const std::string& workbook, std::vector<task_sheet> sheets) const {
        excel_task t = e2e::excel_task_on(mysql, log, workbook, php ? php_db : direct_db,
                                          std::move(sheets), php);
        t.php_file = home.file("import.php");
        return t;
    }

    int run(const std::string& name, const excel_task& t) {
        std::string error;
        EXPECT_TRUE(write_excel_task(home.file(task_file_name(name)), t, error)) << error;
        return e2e::run_task(TABULON_EXE, home, name);
    }

    // Runs the written script with Debian's PHP, the server given with its port.
    std::string run_script(const std::string& script) {
        const std::string out = home.file("php-out.txt");
        // The two paths are passed to sh -c as $0 and $1 rather than being pasted into the
        // command, so spaces in them need no extra quoting.
        EXPECT_EQ(e2e::run_program("/bin/sh",
                                   {"-c", "/usr/bin/php -f \"$0\" > \"$1\" 2>&1", script, out}, {},
                                   {}),
                  0);
        return e2e::read_file(out);
    }

    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        return e2e::query(mysql, sql);
    }

    TempDir home;
    std::string direct_db;
    std::string php_db;
    std::string log;
};

} // namespace

TEST_F(PhpTaskRun, ScriptRunByPhpGivesTheTablesOfTheDirectConversion) {
    const std::string workbook = php_fixture_dir() + "/php.xlsx";
    const std::vector<task_sheet> sheets = {
        {"Data", {"id", "name", "when", "notes"}}, {"Empty", {"k", "v"}}, {"Times", {"t"}}};
    ASSERT_EQ(run("direct", task(false, workbook, sheets)), 0) << e2e::read_file(log);
    excel_task t = task(true, workbook, sheets);
    // The script connects with the host written into it, so the test server's port is appended
    // here.
    t.host = mysql.host + ":" + std::to_string(mysql.port);
    ASSERT_EQ(run("script", t), 0) << e2e::read_file(log);
    const std::string printed = run_script(t.php_file);
    EXPECT_NE(printed.find("<p>Done"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;

    const auto columns = [&](const std::string& db, const std::string& table) {
        return rows("SELECT COLUMN_NAME, COLUMN_TYPE FROM information_schema.COLUMNS WHERE "
                    "TABLE_SCHEMA = '" +
                    db + "' AND TABLE_NAME = '" + table + "' ORDER BY ORDINAL_POSITION");
    };
    const auto all = [&](const std::string& db, const std::string& table) {
        return rows("SELECT * FROM `" + db + "`.`" + table + "` ORDER BY 1");
    };
    // For each table the column names and types, and all rows ordered by the first column, must
    // match. The emptiness check keeps two missing tables from comparing equal.
    for (const std::string table : {"Data", "Empty", "Times"}) {
        EXPECT_FALSE(columns(php_db, table).empty()) << table;
        EXPECT_EQ(columns(php_db, table), columns(direct_db, table)) << table;
        EXPECT_EQ(all(php_db, table), all(direct_db, table)) << table;
    }
    EXPECT_EQ(all(php_db, "Data").size(), 3u);
    const auto data = rows("SELECT name FROM `" + php_db + "`.Data ORDER BY id");
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0][0], "O'Brien \\ \"q\" $x");
    EXPECT_EQ(data[2][0], "Ελληνικά 日本");

    // The log holds the start line, then a creating and a populating note for each sheet in turn,
    // each followed by an empty line, then the success line.
    const std::string text = e2e::read_file(log);
    EXPECT_NE(text.find("\r\ntask started  at              :"), std::string::npos) << text;
    EXPECT_NE(text.find("#-----creating tabel Data\r\n\r\n#-----populating tabelData\r\n\r\n"
                        "#-----creating tabel Empty\r\n\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\ntask finished successfully  at:"), std::string::npos) << text;
}

// A sheet that cannot be read whole ends the run with errors, and the script
// the run was to replace stays as it was: run on the server, a script without
// that sheet's rows would empty its table.
TEST_F(PhpTaskRun, ScriptKeepsTheTaskFileColumnOrderAndAnUnreadableSheetEndsWithErrors) {
    const std::string workbook = php_fixture_dir() + "/php.xlsx";
    // The task lists name before id, and the insert lines keep that order rather than the sheet's.
    ASSERT_EQ(run("order", task(true, workbook, {{"Data", {"name", "id"}}})), 0);
    const std::string script = e2e::read_file(home.file("import.php"));
    EXPECT_NE(script.find("if (!mysql_query(\"insert into `Data` (`name`,`id`) VALUES ( "
                          "'O\\\\'Brien"),
              std::string::npos)
        << script;

    // Data asks for a column named gone that the sheet lacks, so the run ends with a non-zero
    // status, and import.php still holds the script from the order run.
    EXPECT_NE(run("gone", task(true, workbook, {{"Times", {"t"}}, {"Data", {"id", "gone"}}})), 0);
    const std::string text = e2e::read_file(log);
    EXPECT_NE(text.find("#-----populating tabelData\r\n\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("The run had errors, so the previous PHP script '" +
                        home.file("import.php") +
                        "' is left as it was\r\n\r\ntask finished with errors  at:"),
              std::string::npos)
        << text;
    EXPECT_EQ(e2e::read_file(home.file("import.php")), script);
}

TEST_F(PhpTaskRun, MissingWorkbookLogsTheCanceledRecordWithoutStart) {
    const std::string workbook = home.file("gone.xlsx");
    // The log is started with an old line so the check shows the run appends to it. A missing
    // workbook is logged as canceled with no task-started line, and no script file is created.
    ASSERT_TRUE(e2e::run_program("/bin/sh", {"-c", "printf 'old\\r\\n' > \"$0\"", log}, {}, {}) ==
                0);
    EXPECT_NE(run("gone", task(true, workbook, {{"Data", {"id"}}})), 0);
    e2e::expect_lines(
        e2e::crlf_lines(e2e::read_file(log)),
        {"old",
         "Conversion was Canceled because Source Excel file '" + workbook + "'  was not found", "",
         "The run had errors, so no PHP script was written to '" + home.file("import.php") + "'",
         "", "~task finished with errors  at:" + e2e::stamp, ""});
    EXPECT_FALSE(std::filesystem::exists(home.file("import.php")));
}
