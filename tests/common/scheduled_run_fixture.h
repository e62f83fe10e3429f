#pragma once

#include "tests/common/schedule_dialog_fixture.h"
#include "tests/excel_to_mysql/e2e_support.h"

#include <unistd.h>

// A task scheduled through a dialog into Debian's crontab, for a user made for the test (root
// only; skipped with the reason otherwise), then run as cron runs it against the private
// MariaDB server, with a scramble key other than the built-in one. The test's database is made
// empty first (statements of the test's own may follow) and dropped at the end.
class ScheduledRunTest : public ScheduleDialogTest {
protected:
    void SetUp() override {
        ScheduleDialogTest::SetUp();
        if (!user.skip_reason().empty())
            GTEST_SKIP() << user.skip_reason();
        const auto server = TestServer::from_environment();
        ASSERT_TRUE(server) << test_server_missing;
        mysql = *server;
        db = "tabulon_scheduled_" + std::to_string(::getpid());
        e2e::execute(mysql, {"DROP DATABASE IF EXISTS `" + db + "`",
                             "CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4"});
        crontab_program = user.program();
        ::setenv("TABULON_SCRAMBLE_KEY", "0x1d", 1);
    }
    void TearDown() override {
        if (!db.empty())
            e2e::execute(mysql, {"DROP DATABASE IF EXISTS `" + db + "`"});
        ScheduleDialogTest::TearDown();
    }

    // Takes the entry after `marker` from the user's crontab and runs it as cron does, from a
    // home folder of its own that must stay empty. `log` is the task's log: header gets what
    // it held before the run, records the lines the run appended.
    void run_entry(const std::string& marker, const std::string& log, std::string& header,
                   std::vector<std::string>& records) {
        const std::string entry = line_after(user.table(), marker);
        ASSERT_NE(entry, "") << user.table();
        header = file_bytes(log);
        const TempDir cron_home;
        const RunResult run = run_as_cron(command_of_entry(entry), cron_home.path());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(std::filesystem::is_empty(cron_home.path()));
        const std::string contents = file_bytes(log);
        ASSERT_EQ(contents.substr(0, header.size()), header);
        records = e2e::crlf_lines(contents.substr(header.size()));
    }

    static std::string stars(int n) { return std::string(static_cast<std::size_t>(n), '*'); }

    // The records of a run that succeeded.
    const std::vector<std::string> start_and_end = {"~task started  at              :" + e2e::stamp,
                                                    "~task finished successfully  at:" + e2e::stamp,
                                                    ""};

    CrontabUser user;
    TestServer mysql;
    std::string db;
};
