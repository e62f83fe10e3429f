/*
 * Runs the scheduler against the system's crontab program for a user made for the test, and checks
 * the table that crontab stored rather than the scheduler's own view. CrontabUser provides that
 * user, its table and the crontab program path. The fixture skips a test when CrontabUser gives a
 * reason. Most tests first install kForeign, so the scheduler has to keep lines it did not write.
 * Saved entries are then found in the table by their marker and run as cron would run them.
 */
#include "platform/scheduler/TaskScheduler.h"
#include "tests/platform/scheduler/cron_support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

// Round trips through Debian's own crontab, on the table of a user made for the test (root
// only), and the entries run as cron runs them.

namespace {

// Lines owned by the user: a comment, a MAILTO setting, a blank line, an entry with its own %, and
// a comment that resembles a marker but is not one. All of them must survive saves and removes
// untouched.
const std::string kForeign = "# the user's own lines\n"
                             "MAILTO=\"\"\n"
                             "\n"
                             "17 3 * * 0 /usr/bin/find /tmp -mtime +7 -delete % quiet\n"
                             "# tabulon tasks are listed below\n";

class RealCrontab : public ::testing::Test {
protected:
    // The skip reason comes from CrontabUser, for example when the tests are not run as root.
    void SetUp() override {
        if (!user.skip_reason().empty())
            GTEST_SKIP() << user.skip_reason();
    }
    // Points the scheduler's program setting at the crontab program the fixture user provides.
    scheduler::TaskScheduler scheduler_for_user() const {
        scheduler::SchedulerSettings s;
        s.program = user.program();
        return scheduler::TaskScheduler(s);
    }
    CrontabUser user;
};

TEST_F(RealCrontab, TasksGoInAndComeOutAsTheyWereWrittenAndRunWithEveryByte) {
    ASSERT_EQ(user.install(kForeign), "");
    TempDir home;
    const std::string echo = home.file("echo-back");
    // The helper writes its argument, TABULON_HOME and working directory, joined by |, to a file
    // under HOME. The check therefore also shows that the run had home.path() as both HOME and
    // working directory.
    std::ofstream(echo) << "#!/usr/bin/python3\n"
                           "import os, sys\n"
                           "with open(os.path.join(os.environ['HOME'], 'got'), 'wb') as f:\n"
                           "    f.write(os.fsencode(sys.argv[1]) + b'|' + "
                           "os.environb[b'TABULON_HOME'] + b'|' + os.fsencode(os.getcwd()))\n";
    std::filesystem::permissions(echo, std::filesystem::perms::owner_all);

    auto s = scheduler_for_user();
    // The first name mixes a quote, %, a backslash, double quotes, $(), backticks and *. The
    // second ends in two blanks after non-ASCII letters, so trailing blanks must survive too.
    const std::string names[] = {"it's 100% \\ \"done\" $(id) `x` *", "Grüße  "};
    for (const std::string& name : names) {
        auto task = s.CreateTask(name);
        task.ApplicationName = echo;
        task.Parameters = name;
        task.Environment = {{"TABULON_HOME", "/srv/a b/%x'"}};
        task.Save();
    }
    // TaskNames lists the tasks in the order they were saved.
    EXPECT_EQ(s.TaskNames(), std::vector<std::string>(std::begin(names), std::end(names)));
    const std::string table = user.table();
    // The new entries go after the foreign lines, which stay as the leading text of the table.
    ASSERT_TRUE(table.starts_with(kForeign)) << table;

    for (const std::string& name : names) {
        // The marker as written by hand from the encoding rule.
        const std::string marker = name == names[0]
                                       ? "# tabulon task it%27s%20100%25%20%5C%20%22done%22%20"
                                         "%24%28id%29%20%60x%60%20%2A"
                                       : "# tabulon task Gr%C3%BC%C3%9Fe%20%20";
        const std::string entry = line_after(table, marker);
        ASSERT_NE(entry, "") << table;
        std::filesystem::remove(home.file("got"));
        // The command is taken from the entry as it was stored in the table, so crontab's own
        // handling of the line is part of what is tested.
        const RunResult run = run_as_cron(command_of_entry(entry), home.path());
        EXPECT_EQ(run.status, 0) << run.err;
        std::ifstream got(home.file("got"), std::ios::binary);
        std::stringstream bytes;
        bytes << got.rdbuf();
        EXPECT_EQ(bytes.str(), name + "|/srv/a b/%x'|" + home.path());
    }
}

TEST_F(RealCrontab, ANameInTheTableIsRefusedAndRemoveLeavesTheRestAsItWas) {
    ASSERT_EQ(user.install(kForeign), "");
    auto s = scheduler_for_user();
    auto task = s.CreateTask("nightly");
    task.ApplicationName = "/bin/true";
    task.Parameters = "nightly";
    task.Save();
    // A second CreateTask for a name already saved throws SchedulerError of kind Exists. Reaching
    // ADD_FAILURE means the call returned instead.
    try {
        s.CreateTask("nightly");
        ADD_FAILURE() << "created twice";
    } catch (const scheduler::SchedulerError& e) {
        EXPECT_EQ(e.kind(), scheduler::SchedulerError::Kind::Exists);
    }
    ASSERT_TRUE(task.Remove());
    // After Remove the table equals kForeign byte for byte, so both the marker and its entry line
    // are gone.
    EXPECT_EQ(user.table(), kForeign);
}

// The limit the scheduler enforces is Debian crontab's own: 998 bytes go in, 999 do not.
TEST_F(RealCrontab, TheCommandLimitIsTheOneDebiansCrontabApplies) {
    auto s = scheduler_for_user();
    auto task = s.CreateTask("limit");
    task.ApplicationName = "/bin/true";
    // '/bin/true' '' is 14 bytes.
    task.Parameters = std::string(998 - 14, 'x');
    task.Save();
    // Finding SavedEntry whole in the table shows that a 998-byte command was accepted: 14 bytes
    // of quoting and program plus 984 x characters.
    EXPECT_NE(user.table().find(task.SavedEntry() + "\n"), std::string::npos);

    // The install is refused with command too long. Since 998 bytes went in above, the 999-byte
    // line is the one that crosses the limit.
    const std::string error = user.install("0 0 * * * " + std::string(998, 'y') + "\n" +
                                           "0 0 * * * " + std::string(999, 'z') + "\n");
    EXPECT_NE(error.find("command too long"), std::string::npos) << error;
}

} // namespace
