// Unattended runs that meet faults: a log that cannot be written, a garbled
// task file, a port out of range, a task without sheets, two runs of one task
// at once, a password on the wrong line, a server that freezes mid-run. The
// real program runs each task; each case checks the data on the server, the
// exit status, standard error and the log.

#include "tests/runs/run_support.h"

#include "common/scramble_text.h"
#include "tests/support/OwnSystemLog.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/UnheardPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <poll.h>
#include <random>
#include <regex>

using namespace e2e;
using namespace runs;

namespace {

const std::string start_record = "task started  at              :";
const std::string end_record = "task finished successfully  at:";
const std::string errors_record = "task finished with errors  at:";

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The last record of a log: its last line that is not empty.
std::string last_record(const std::string& text) {
    const std::vector<std::string> lines = crlf_lines(text);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (!line->empty())
            return *line;
    return {};
}

// The log's last record is the errors record, with its date.
::testing::AssertionResult ends_with_errors(const std::string& text) {
    if (std::regex_match(last_record(text), std::regex(errors_record + stamp)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the log does not end with the errors record:\n"
                                         << text;
}

class FaultRun : public server_test {
protected:
    void SetUp() override {
        server_test::SetUp();
        if (HasFatalFailure())
            return;
        db = fresh_database("tabulon_fault");
        log = home.file("run log.txt");
        workbook = home.file("items.xlsx");
        run_python(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["id", "name"])
for i in range(1, 4):
    ws.append([i, "item %d" % i])
wb.save(sys.argv[1])
)",
                   {workbook});
    }

    excel_task task(bool php = false) const {
        excel_task t = excel_task_on(mysql, log, workbook, db, {{"Items", {"id", "name"}}}, php);
        t.append_database = true;
        t.append_tables = true;
        t.php_file = home.file("import.php");
        return t;
    }

    void write(const std::string& name, const excel_task& t) const {
        std::string error;
        ASSERT_TRUE(write_excel_task(home.file(task_file_name(name)), t, error)) << error;
    }

    void write_raw(const std::string& name, const std::string& bytes) const {
        std::ofstream(home.file(task_file_name(name)), std::ios::binary) << bytes;
    }

    bool database_exists() const {
        return !query(mysql,
                      "SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + db + "'")
                    .empty();
    }

    std::vector<std::vector<std::string>> items() const {
        return query(mysql, "SELECT id, name FROM `" + db + "`.`Items` ORDER BY id");
    }

    TempDir home;
    std::string db;
    std::string log;
    std::string workbook;
};

const std::vector<std::vector<std::string>> three_items = {
    {"1", "item 1"}, {"2", "item 2"}, {"3", "item 3"}};

} // namespace

// A log that cannot take records stops the run before it converts anything,
// and standard error says why: a scheduled run with no log would be invisible.
TEST_F(FaultRun, AnUnwritableLogStopsTheRunBeforeItConverts) {
    std::filesystem::create_directory(home.file("a folder"));
    struct log_case {
        std::string what;
        std::string path;
        std::string reason;
    };
    const std::vector<log_case> cases = {
        {"a folder in place of the file", home.file("a folder"), "Is a directory"},
        {"a missing folder", home.file("no such folder/log.txt"), "No such file or directory"},
        {"a name too long", home.file(std::string(300, 'n') + ".txt"), "File name too long"},
        {"a full disk", "/dev/full", "No space left on device"},
    };
    for (const log_case& c : cases) {
        SCOPED_TRACE(c.what);
        excel_task t = task();
        t.log_path = c.path;
        write("unwritable", t);
        const finished_run run = run_to_end(home, "unwritable");
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find("the task log cannot be written"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was converted"), std::string::npos) << run.err;
        EXPECT_FALSE(database_exists());
    }
}

// A folder the run's user may not write to. As root, who may write anywhere,
// the program runs as an unprivileged user; a copy of it and the folders lie
// in a folder that user reaches, wherever the build lies.
TEST_F(FaultRun, ALogInAFolderWithoutWriteAccessStopsTheRun) {
    const SharedFolder shared;
    const std::string program = shared.copy(TABULON_EXE, "bin");
    const std::string program_folder = shared.folder("home");
    const std::string folder = shared.folder("read only", 0555);
    excel_task t = task();
    t.log_path = folder + "/log.txt";
    const std::string task_path = program_folder + "/" + task_file_name("readonly");
    std::string error;
    ASSERT_TRUE(write_excel_task(task_path, t, error)) << error;
    ::chmod(task_path.c_str(), 0644);

    const finished_run run = run_unprivileged(program, program_folder, "readonly", shared.path());
    EXPECT_EQ(run.status, 1);
    const std::string& err = run.err;
    EXPECT_NE(err.find("the task log cannot be written"), std::string::npos) << err;
    EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
    EXPECT_FALSE(database_exists());
}

// A task file of random bytes, or one whose log path is not absolute, says so
// on standard error and leaves no file in the folder the run started in.
TEST_F(FaultRun, GarbledTaskFilesAreReportedAndWriteNothingWhereTheRunStarted) {
    std::mt19937 random(20240305);
    std::string bytes(4096, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random());
    excel_task relative = task();
    relative.log_path = "relative log.txt";
    write("relative", relative);
    write_raw("random", bytes);
    write_raw("short", "Excel\r\nshort log.txt\r\n1\r\n");

    const TempDir started_in;
    for (const auto& [name, said] : std::vector<std::pair<std::string, std::string>>{
             {"relative", "line 2: the task log is not named by an absolute path"},
             {"random", "task file '"},
             {"short", "before its count line"}}) {
        SCOPED_TRACE(name);
        running_program program(home, name, {}, started_in.path());
        const finished_run run = program.wait();
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
        EXPECT_TRUE(std::filesystem::is_empty(started_in.path()));
        EXPECT_FALSE(database_exists());
    }
}

// A port outside 1 to 65535 would wrap to another port and might reach a
// server (the test server's port plus 65536 reaches the test server): it is
// refused before connecting.
TEST_F(FaultRun, APortOutOfRangeIsRefusedBeforeConnecting) {
    const std::string wrapped = std::to_string(mysql.port + 65536);
    for (const std::string& port : {wrapped, std::string("0"), std::string("-3306")}) {
        SCOPED_TRACE(port);
        std::filesystem::remove(log);
        excel_task t = task();
        t.port = port;
        write("port", t);
        const finished_run run = run_to_end(home, "port");
        EXPECT_NE(run.status, 0);
        const std::string text = read_file(log);
        EXPECT_NE(text.find("line 9: the port is not a number from 1 to 65535"), std::string::npos)
            << text;
        if (port == wrapped) {
            EXPECT_EQ(text.find(port), std::string::npos) << text;
        }
        EXPECT_FALSE(database_exists());

        mysql_task m = mysql_task_on(mysql, log, "mysql", {"user"}, home.file("export.xlsx"));
        m.port = port;
        std::string error;
        ASSERT_TRUE(write_mysql_task(home.file("export.mdc"), m, error)) << error;
        EXPECT_NE(run_to_end(home, "export").status, 0);
        EXPECT_NE(read_file(log).find("line 8: the port is not a number from 1 to 65535"),
                  std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(m.target_workbook));
    }
}

// A task whose sheet lines name no sheet converts nothing and ends with errors
// instead of reporting success.
TEST_F(FaultRun, ATaskThatNamesNoSheetEndsWithErrors) {
    for (const bool php : {false, true}) {
        for (const std::vector<task_sheet>& sheets :
             {std::vector<task_sheet>{}, std::vector<task_sheet>{{"", {"id"}}}}) {
            SCOPED_TRACE(std::string(php ? "php" : "Excel") + ", " + std::to_string(sheets.size()) +
                         " sheet lines");
            std::filesystem::remove(log);
            excel_task t = task(php);
            t.sheets = sheets;
            write("nothing", t);
            const finished_run run = run_to_end(home, "nothing");
            EXPECT_NE(run.status, 0);
            const std::string text = read_file(log);
            EXPECT_NE(text.find(start_record), std::string::npos) << text;
            EXPECT_NE(text.find("Nothing was converted because the task names no sheet\r\n"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find(errors_record), std::string::npos) << text;
            EXPECT_EQ(text.find(end_record), std::string::npos) << text;
            EXPECT_FALSE(database_exists());
            EXPECT_FALSE(std::filesystem::exists(t.php_file));
        }
    }
}

// The one line a failed run says on standard error and in the system log:
// the task, the errors record that ended its log, and where the log is.
::testing::AssertionResult says_it_failed(const std::string& task, const std::string& log,
                                          const finished_run& run, const OwnSystemLog& system_log) {
    const std::string record = last_record(read_file(log));
    const std::string line = "task '" + task + "': " + record + "; the log is " + log;
    if (run.err != "tabulon: " + line + "\n")
        return ::testing::AssertionFailure() << "standard error: " << run.err;
    const std::vector<std::string> messages = system_log.messages();
    if (messages.size() != 1 || OwnSystemLog::logged_text(messages[0]) != line)
        return ::testing::AssertionFailure()
               << messages.size() << " system log messages, the first: "
               << (messages.empty() ? std::string() : messages[0]);
    return ::testing::AssertionSuccess();
}

// Every run that fails ends its log with the errors record, whatever stopped
// it, so the end of a log tells a failed run from a finished one; a record
// above it says what failed. One line on standard error and in the system log
// (the test's own) names the task, that record and the log.
TEST_F(FaultRun, EveryFailedRunEndsItsLogWithTheErrorsRecord) {
    const OwnSystemLog system_log(home.file("log socket"));
    ASSERT_TRUE(system_log.bound());
    const UnheardPort unheard;
    ASSERT_NE(unheard.port(), 0);
    const std::string down_port = unheard.text();
    const std::string garbled = home.file("garbled.xlsx");
    std::ofstream(garbled, std::ios::binary) << "PK\x03\x04 not a workbook";
    // A database name the server refuses: longer than 64 characters.
    const std::string uncreatable(65, 'd');
    const std::string not_connected = "connection to mysql is not available: ";
    const std::string refused_login = not_connected + "Access denied for user";
    const std::string closed_port = not_connected + "Can't connect";
    const std::string canceled = "Conversion was Canceled because Source Excel file '";

    struct excel_case {
        std::string what;
        bool php;
        std::function<void(excel_task&)> change;
        std::string record; // a part of the record of the failure
    };
    const std::vector<excel_case> excel_cases = {
        {"Excel: the server is down", false, [&](excel_task& t) { t.port = down_port; },
         closed_port},
        {"Excel: the login is refused", false, [](excel_task& t) { t.password += "wrong"; },
         refused_login},
        {"Excel: the database is missing and cannot be created", false,
         [&](excel_task& t) { t.database = uncreatable; }, "Incorrect database name"},
        {"Excel: the workbook is unreadable", false,
         [&](excel_task& t) { t.source_workbook = garbled; }, "The workbook is damaged"},
        {"Excel: the workbook is missing", false,
         [&](excel_task& t) { t.source_workbook = home.file("gone.xlsx"); }, canceled},
        {"php: the workbook is unreadable", true,
         [&](excel_task& t) { t.source_workbook = garbled; }, "The workbook is damaged"},
        {"php: the workbook is missing", true,
         [&](excel_task& t) { t.source_workbook = home.file("gone.xlsx"); }, canceled},
        {"php: the script cannot be written", true,
         [&](excel_task& t) { t.php_file = home.file("no such folder/import.php"); }, "import.php"},
    };
    for (const excel_case& c : excel_cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(log);
        excel_task t = task(c.php);
        c.change(t);
        write("failing", t);
        const finished_run run = run_to_end(home, "failing", {system_log.setting()});
        EXPECT_NE(run.status, 0);
        const std::string text = read_file(log);
        EXPECT_TRUE(ends_with_errors(text));
        EXPECT_NE(text.find(c.record), std::string::npos) << text;
        EXPECT_TRUE(says_it_failed("failing", log, run, system_log));
    }

    struct mysql_case {
        std::string what;
        std::function<void(mysql_task&)> change;
        std::string record;
    };
    const std::vector<mysql_case> mysql_cases = {
        {"mysql: the server is down", [&](mysql_task& m) { m.port = down_port; }, closed_port},
        {"mysql: the login is refused", [](mysql_task& m) { m.password += "wrong"; },
         refused_login},
        {"mysql: the database is missing", [&](mysql_task& m) { m.database = db; },
         "doesn't exist"},
    };
    for (const mysql_case& c : mysql_cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(log);
        mysql_task m = mysql_task_on(mysql, log, "mysql", {"user"}, home.file("export.xlsx"));
        c.change(m);
        std::string error;
        ASSERT_TRUE(write_mysql_task(home.file("failing export.mdc"), m, error)) << error;
        const finished_run run = run_to_end(home, "failing export", {system_log.setting()});
        EXPECT_NE(run.status, 0);
        const std::string text = read_file(log);
        EXPECT_TRUE(ends_with_errors(text));
        EXPECT_NE(text.find(c.record), std::string::npos) << text;
        EXPECT_TRUE(says_it_failed("failing export", log, run, system_log));
    }
}

// One blank line too many moves the scrambled password onto the port line:
// the record names the line and what it should hold, and quotes nothing.
TEST_F(FaultRun, AFaultyTaskLineIsNamedWithoutQuotingThePassword) {
    const excel_task t = task();
    const std::string scrambled = scramble_text(t.password);
    write_raw("slipped", "Excel\r\n" + log + "\r\n1\r\n1\r\n" + workbook + "\r\n" + t.host +
                             "\r\n" + t.user + "\r\n\r\n" + scrambled + "\r\n" + t.port + "\r\n" +
                             db + "\r\n1\r\nItems(id,name)\r\n");
    const finished_run run = run_to_end(home, "slipped");
    EXPECT_NE(run.status, 0);
    const std::string text = read_file(log);
    EXPECT_NE(text.find("line 9: the port is not a number from 1 to 65535"), std::string::npos)
        << text;
    for (const std::string& secret : {scrambled, t.password}) {
        EXPECT_EQ(text.find(secret), std::string::npos);
        EXPECT_EQ(run.err.find(secret), std::string::npos);
    }
    EXPECT_FALSE(database_exists());
}

// Two runs of one task at once (cron and a person): the second finds the
// first one's lock, ends at once with its record and a line on standard error,
// and every row is stored once. The log is a named pipe, so the first run
// stands still at its log until the second has given up.
TEST_F(FaultRun, ASecondRunOfATaskEndsAtOnceWhileTheFirstConverts) {
    std::filesystem::remove(log);
    pipe_log pipe(log);
    ASSERT_TRUE(pipe.created());
    write("twice", task());
    running_program first(home, "twice");
    running_program second(home, "twice");
    pollfd both[2] = {{first.err_fd(), POLLIN, 0}, {second.err_fd(), POLLIN, 0}};
    // Without the lock both runs would stand still at the log: give up then.
    constexpr int give_up_ms = 120000;
    ASSERT_GT(::poll(both, 2, give_up_ms), 0) << "neither run gave way to the other";
    running_program& loser = both[0].revents != 0 ? first : second;
    running_program& winner = both[0].revents != 0 ? second : first;
    EXPECT_NE(loser.first_err_line().find("is still under way; nothing was converted"),
              std::string::npos);
    pipe.start_reading();
    const finished_run lost = loser.wait();
    const finished_run won = winner.wait();
    const std::string text = pipe.stop();

    EXPECT_NE(lost.status, 0);
    EXPECT_EQ(won.status, 0) << won.err;
    EXPECT_EQ(won.err, "");
    EXPECT_EQ(items(), three_items);
    // The refusal is dated as the other records are.
    const std::regex refusal("Conversion was Canceled because another run of this task is still "
                             "under way at:" +
                             stamp);
    const std::vector<std::string> lines = crlf_lines(text);
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) { return std::regex_match(line, refusal); }),
        1)
        << text;
    EXPECT_EQ(count_of(text, start_record), 1u) << text;
    EXPECT_EQ(count_of(text, end_record), 1u) << text;
}

// A server that stops answering during a run (frozen, not closed), at its
// first statement or in the middle: the run's connection gives up after its
// timeout (TABULON_MYSQL_TIMEOUT), the run records the lost connection once,
// stops, and ends its log with the errors record. Each run has a server of its
// own, frozen with SIGSTOP when the program sends the statement named; that
// statement never reaches it. The timeout is generous, so that on a loaded
// machine too the frozen statement is the only one that meets it; the runs go
// at once.
TEST_F(FaultRun, AFrozenServerEndsTheRunWithErrorsAfterItsTimeout) {
    const std::vector<std::string> timeout{"TABULON_MYSQL_TIMEOUT=30"};
    const std::string source = "tabulon_frozen_source";
    struct frozen_case {
        std::string what;
        std::string statement; // the statement the server freezes at
        bool exporting;        // a "mysql" task, else an "Excel" one
        bool database_made;    // whether the run made the database before
    };
    const std::vector<frozen_case> frozen_cases = {
        {"Excel: frozen at its first statement", "USE `" + db + "`", false, false},
        {"Excel: frozen at the first INSERT", "INSERT INTO", false, true},
        {"mysql: frozen at the row count", "select count(*)", true, false},
    };
    struct frozen_run {
        std::unique_ptr<own_server> server;
        std::unique_ptr<freezing_relay> relay;
        std::string log;
        std::string workbook; // the export's target
        std::unique_ptr<running_program> program;
    };
    // The servers start side by side.
    std::vector<std::future<std::unique_ptr<own_server>>> starting;
    for (std::size_t i = 0; i < frozen_cases.size(); ++i)
        starting.push_back(
            std::async(std::launch::async, [] { return std::make_unique<own_server>(); }));
    std::vector<std::unique_ptr<frozen_run>> runs;
    for (const frozen_case& c : frozen_cases) {
        SCOPED_TRACE(c.what);
        frozen_run& r = *runs.emplace_back(std::make_unique<frozen_run>());
        r.server = starting[runs.size() - 1].get();
        ASSERT_TRUE(r.server->started());
        r.relay = std::make_unique<freezing_relay>(*r.server, c.statement);
        const std::string name = "frozen " + std::to_string(runs.size());
        r.log = home.file(name + " log.txt");
        if (c.exporting) {
            execute(r.server->login,
                    {"CREATE DATABASE `" + source + "`",
                     "CREATE TABLE `" + source + "`.`parts` (id INT, name VARCHAR(20))",
                     "INSERT INTO `" + source + "`.`parts` VALUES (1, 'bolt'), (2, 'nut')"});
            r.workbook = home.file(name + ".xlsx");
            mysql_task m = mysql_task_on(r.server->login, r.log, source, {"parts"}, r.workbook);
            m.port = std::to_string(r.relay->port());
            std::string error;
            ASSERT_TRUE(write_mysql_task(home.file(task_file_name(name)), m, error)) << error;
        } else {
            excel_task t = task();
            t.log_path = r.log;
            t.host = "127.0.0.1";
            t.user = r.server->login.user;
            t.password = r.server->login.password;
            t.port = std::to_string(r.relay->port());
            write(name, t);
        }
        r.program = std::make_unique<running_program>(home, name, timeout);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const frozen_case& c = frozen_cases[i];
        frozen_run& r = *runs[i];
        SCOPED_TRACE(c.what);
        const finished_run run = r.program->wait();
        r.server->thaw();
        EXPECT_TRUE(r.relay->froze());
        EXPECT_NE(run.status, 0);
        const std::string text = read_file(r.log);
        EXPECT_EQ(count_of(text, "Lost connection to server during query\r\n"), 1u) << text;
        EXPECT_EQ(count_of(text, "gone away"), 0u) << text;
        EXPECT_TRUE(ends_with_errors(text));
        if (c.exporting) {
            // The export stopped before its end: no new workbook took the
            // target's place, and the log says so.
            EXPECT_FALSE(std::filesystem::exists(r.workbook));
            EXPECT_NE(text.find("no workbook was written"), std::string::npos) << text;
        } else if (c.database_made) {
            EXPECT_EQ(query(r.server->login, "SELECT COUNT(*) FROM `" + db + "`.`Items`"),
                      (std::vector<std::vector<std::string>>{{"0"}}));
        } else {
            EXPECT_TRUE(query(r.server->login, "SHOW DATABASES LIKE '" + db + "'").empty());
        }
    }
}
