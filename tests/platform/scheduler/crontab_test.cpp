/*
 * Tests the crontab-backed TaskScheduler against FakeCrontab. These tests check the exact bytes it
 * writes, how it names and removes its entries, which names and entries it refuses before calling
 * the crontab program, and the errors it reports when that program fails, hangs or is missing.
 * Each test uses a fresh fake table through the fixture's make(). Failure checks also confirm that
 * the table is byte for byte what it was before the call.
 */
#include "platform/scheduler/TaskScheduler.h"
#include "tests/platform/scheduler/cron_support.h"

#include <cstdlib>
#include <gtest/gtest.h>

// The scheduler over a fake crontab: what it reads and writes, and what it leaves when the
// crontab fails.

namespace {

using scheduler::SchedulerError;
using Kind = scheduler::SchedulerError::Kind;

// A table of another user's making: comments, a variable, jobs, blank lines, a CR, a line that
// looks like a marker of another program, and no newline at the end.
const std::string kForeign = "# m h  dom mon dow   command\n"
                             "MAILTO=\"ops@example.org\"\n"
                             "\n"
                             "*/5 * * * * /usr/bin/backup --quiet % tonight\r\n"
                             "  \t\n"
                             "# other task sales\n"
                             "@reboot /usr/local/bin/start-me";

class Crontab : public ::testing::Test {
protected:
    // The fixture's fake is the crontab program, so every scheduler made here reads and writes
    // that fake's table.
    scheduler::TaskScheduler make(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        scheduler::SchedulerSettings s;
        s.program = fake.program();
        s.timeout = timeout;
        return scheduler::TaskScheduler(s);
    }

    // Parameters is set to the task's own name, so the quoted last argument in each expected entry
    // is the name.
    static void fill(scheduler::ScheduledTask& task) {
        task.ApplicationName = "/usr/bin/tabulon";
        task.Parameters = task.Name();
        task.Environment = {{"TABULON_HOME", "/home/u/.local/share/tabulon"}};
        task.Trigger.start = {2026, 1, 1};
        task.Trigger.hour = 6;
        task.Trigger.minute = 15;
    }

    // Expects a call to fail with that kind and reason, leaving the table as it was.
    template <class F>
    void expect_failure(F&& call, Kind kind, const std::string& reason,
                        const std::string& table_before) {
        try {
            call();
            // Reaching this line means the call returned normally, so the test fails.
            ADD_FAILURE() << "no failure; expected " << reason;
        } catch (const SchedulerError& e) {
            EXPECT_EQ(e.kind(), kind) << e.what();
            EXPECT_EQ(e.what(), reason);
        }
        // Checked whether or not the call threw, so a failed call must leave the table as it was.
        EXPECT_EQ(fake.table(), table_before);
    }

    FakeCrontab fake;
};

TEST_F(Crontab, ATaskIsAppendedAndEveryForeignByteStays) {
    fake.set_table(kForeign);
    auto s = make();
    auto task = s.CreateTask("daily sales");
    fill(task);
    task.Save();
    // kForeign does not end in a newline, so the scheduler adds one before its marker. In the
    // marker the space in the name is written as %20.
    EXPECT_EQ(fake.table(), kForeign + "\n# tabulon task daily%20sales\n"
                                       "15 6 * * * TABULON_HOME='/home/u/.local/share/tabulon' "
                                       "'/usr/bin/tabulon' 'daily sales'\n");
    EXPECT_EQ(s.TaskNames(), std::vector<std::string>{"daily sales"});

    auto second = s.CreateTask("100% weekly");
    fill(second);
    second.Trigger.repeat = scheduler::Repeat::Weekly;
    // Bit 1 is set, which becomes 1 in the day-of-week field.
    second.Trigger.days_of_week = 0b10;
    second.Save();
    EXPECT_EQ(s.TaskNames(), (std::vector<std::string>{"daily sales", "100% weekly"}));
    // In the marker "%" becomes %25. In the command it is written '\%' outside the quotes, because
    // cron would read a bare "%" as the start of standard input.
    EXPECT_TRUE(fake.table().ends_with("# tabulon task 100%25%20weekly\n"
                                       "15 6 * * 1 TABULON_HOME='/home/u/.local/share/tabulon' "
                                       "'/usr/bin/tabulon' '100'\\%' weekly'\n"));
}

TEST_F(Crontab, AnEmptyTableOrNoTableAtAllTakesTheEntryAlone) {
    // Both a missing table file and an empty one give a table with only the marker and the entry,
    // with no blank line before them.
    for (bool table_file : {false, true}) {
        FakeCrontab own;
        if (table_file)
            own.set_table("");
        scheduler::SchedulerSettings settings;
        settings.program = own.program();
        auto task = scheduler::TaskScheduler(settings).CreateTask("t");
        fill(task);
        task.Save();
        EXPECT_EQ(own.table(), "# tabulon task t\n15 6 * * * "
                               "TABULON_HOME='/home/u/.local/share/tabulon' '/usr/bin/tabulon' "
                               "'t'\n");
    }
}

TEST_F(Crontab, ANameAlreadyScheduledFailsAtCreateTaskAndAtSave) {
    fake.set_table(kForeign + "\n# tabulon task sales\n0 1 * * * true\n");
    const std::string before = fake.table();
    auto s = make();
    // Another program's marker of the same name and the entry line are not ours to count.
    expect_failure([&] { s.CreateTask("sales"); }, Kind::Exists,
                   "a task named 'sales' is already scheduled", before);
    // The check matches case exactly, so "Sales" is a new name. CreateTask writes nothing, so
    // "other" still fits.
    EXPECT_NO_THROW(s.CreateTask("Sales"));
    EXPECT_NO_THROW(s.CreateTask("other"));

    // The name appears between CreateTask and Save (another dialog, the user's editor).
    auto late = s.CreateTask("late");
    fill(late);
    const std::string with_late = before + "# tabulon task late\n0 2 * * * true\n";
    // The table changes after CreateTask has checked it. Save reads the table again and finds the
    // name.
    fake.set_table(with_late);
    expect_failure([&] { late.Save(); }, Kind::Exists, "a task named 'late' is already scheduled",
                   with_late);
}

TEST_F(Crontab, CrontabFailuresGiveTheirReasonAndLeaveTheTable) {
    fake.set_table(kForeign);
    auto s = make();
    const std::string program = fake.program();

    fake.refuse_reads();
    expect_failure([&] { s.CreateTask("t"); }, Kind::Crontab,
                   program + " -l failed with status 2: crontab: cannot read the table: "
                             "Permission denied",
                   kForeign);
    fake.refuse_reads(false);

    // A failed read and then a successful read are each one "-l" call.
    auto task = s.CreateTask("t");
    fill(task);
    fake.refuse_writes();
    expect_failure([&] { task.Save(); }, Kind::Crontab,
                   program + " - failed with status 1: crontab: installing new crontab; "
                             "\"-\":3: bad minute; errors in crontab file, can't install.",
                   kForeign);
    // A refused write leaves the task with no saved entry.
    EXPECT_EQ(task.SavedEntry(), "");
    fake.refuse_writes(false);

    fake.refuse_reads();
    expect_failure([&] { task.Save(); }, Kind::Crontab,
                   program + " -l failed with status 2: crontab: cannot read the table: "
                             "Permission denied",
                   kForeign);
    // The calls are: the failed CreateTask, the successful CreateTask, the Save that read and then
    // had its write refused, and the Save whose read was refused.
    EXPECT_EQ(fake.calls(), "-l\n-l\n-l\n-\n-l\n");
}

TEST_F(Crontab, AMissingCrontabProgramSaysCronIsNotInstalled) {
    TempDir empty;
    const char* path = std::getenv("PATH");
    const std::string saved_path = path ? path : "";
    ::setenv("PATH", empty.path().c_str(), 1);
    scheduler::SchedulerSettings settings;
    settings.program = "crontab";
    try {
        scheduler::TaskScheduler(settings).CreateTask("t");
        ADD_FAILURE() << "no failure";
    } catch (const SchedulerError& e) {
        EXPECT_EQ(e.kind(), Kind::Crontab);
        EXPECT_STREQ(e.what(), "cron is not installed (no program 'crontab')");
    }
    ::setenv("PATH", saved_path.c_str(), 1);

    settings.program = empty.file("crontab");
    try {
        scheduler::TaskScheduler(settings).ReadTable();
        ADD_FAILURE() << "no failure";
    } catch (const SchedulerError& e) {
        // With a path, the message names the program exactly as it was given.
        EXPECT_EQ(e.what(), "cron is not installed (no program '" + settings.program + "')");
    }
}

TEST_F(Crontab, ACrontabThatDoesNotAnswerIsStoppedAndReported) {
    fake.set_table(kForeign);
    // The timeout is 1500 ms, and the message below reports it as "1 s".
    auto s = make(std::chrono::milliseconds(1500));
    fake.hang();
    expect_failure([&] { s.CreateTask("t"); }, Kind::Crontab,
                   fake.program() + " -l gave no answer in 1 s", kForeign);
}

TEST_F(Crontab, NamesThatCannotNameAFileAreRefusedBeforeTheTableIsRead) {
    fake.set_table(kForeign);
    scheduler::SchedulerSettings settings;
    settings.program = fake.program();
    // A name of 251 bytes is still allowed, while 252 is refused.
    settings.max_name_bytes = 251;
    const scheduler::TaskScheduler s(settings);
    const struct {
        std::string name;
        const char* reason;
    } cases[] = {
        {"", "the task name is empty"},
        {"a/b", "the task name holds a line break, a NUL character or \"/\""},
        {"a\nb", "the task name holds a line break, a NUL character or \"/\""},
        {"a\rb", "the task name holds a line break, a NUL character or \"/\""},
        {std::string("a\0b", 3), "the task name holds a line break, a NUL character or \"/\""},
        {std::string(252, 'n'), "the task name is longer than 251 bytes"},
    };
    for (const auto& c : cases)
        expect_failure([&] { s.CreateTask(c.name); }, Kind::Refused, c.reason, kForeign);
    // No crontab call was made, so every name was refused before the table was read.
    EXPECT_EQ(fake.calls(), "");
    // The last CreateTask does read the table, after the call log above has already been checked.
    EXPECT_NO_THROW(s.CreateTask(std::string(251, 'n')));
}

TEST_F(Crontab, EntriesCronCannotTakeAreRefusedAndNothingIsWritten) {
    fake.set_table(kForeign);
    auto s = make();
    const struct {
        const char* what;
        void (*change)(scheduler::ScheduledTask&);
        const char* reason;
    } cases[] = {
        {"relative program", [](auto& t) { t.ApplicationName = "bin/tabulon"; },
         "the program to run is not given by an absolute path"},
        {"line break in the program", [](auto& t) { t.ApplicationName = "/bin/a\nb"; },
         "the program or its argument holds a line break or a NUL character"},
        {"line break in the argument", [](auto& t) { t.Parameters = "x\r"; },
         "the program or its argument holds a line break or a NUL character"},
        {"bad variable name",
         [](auto& t) {
             t.Environment.push_back({"1X", "v"});
         },
         "'1X' is not a name of an environment variable"},
        {"variable name with a blank",
         [](auto& t) {
             t.Environment.push_back({"A B", "v"});
         },
         "'A B' is not a name of an environment variable"},
        {"line break in a value",
         [](auto& t) {
             t.Environment.push_back({"KEY", "a\nb"});
         },
         "the value of KEY holds a line break or a NUL character"},
        {"week without a day",
         [](auto& t) {
             t.Trigger.repeat = scheduler::Repeat::Weekly;
             t.Trigger.days_of_week = 0;
         },
         "a weekly task needs at least one day of the week"},
    };
    // Each case starts from a fresh, filled task, so only its own change can cause the refusal.
    for (const auto& c : cases) {
        auto task = s.CreateTask("t");
        fill(task);
        c.change(task);
        SCOPED_TRACE(c.what);
        expect_failure([&] { task.Save(); }, Kind::Refused, c.reason, kForeign);
    }
}

// Debian's crontab takes a command of 998 bytes and refuses one of 999 ("command too long");
// the scheduler refuses it first, so the user hears why. (The real crontab's side of this is in
// the round-trip tests.)
TEST_F(Crontab, ACommandOverTheLimitIsRefusedAndOneAtTheLimitIsWritten) {
    fake.set_table(kForeign);
    auto s = make();
    // TABULON_HOME='/home/u/.local/share/tabulon' '/usr/bin/tabulon' '' is 65 bytes.
    auto fits = s.CreateTask("fits");
    fill(fits);
    // The fixed part is 65 bytes, so 933 bytes of parameters make the command exactly 998 bytes.
    // The entry adds the 11-byte time prefix.
    fits.Parameters = std::string(998 - 65, 'p');
    fits.Save();
    EXPECT_EQ(fits.SavedEntry().size(), std::string("15 6 * * * ").size() + 998);

    const std::string before = fake.table();
    auto over = s.CreateTask("over");
    fill(over);
    // 932 bytes and a "%", which is written '\%' (4 bytes): 1001.
    over.Parameters = std::string(998 - 65 - 1, 'p') + "%";
    expect_failure([&] { over.Save(); }, Kind::Refused,
                   "the command would be 1001 bytes long, and cron takes at most 998", before);
}

TEST_F(Crontab, RemoveTakesBackExactlyTheEntryItWrote) {
    fake.set_table(kForeign);
    auto s = make();
    auto first = s.CreateTask("first");
    fill(first);
    // Remove returns false when Save has not written an entry.
    EXPECT_FALSE(first.Remove()); // not saved yet
    first.Save();
    auto second = s.CreateTask("second");
    fill(second);
    second.Save();

    ASSERT_TRUE(first.Remove());
    EXPECT_EQ(s.TaskNames(), std::vector<std::string>{"second"});
    // Only the first task's marker and entry are removed. The second entry and the foreign lines
    // stay, including the newline added after kForeign.
    EXPECT_EQ(fake.table(), kForeign + "\n# tabulon task second\n" + second.SavedEntry() + "\n");
    EXPECT_FALSE(first.Remove());

    // An entry the user changed since is no longer the one Save wrote: it stays.
    std::string table = fake.table();
    // The first four bytes of the saved entry are its "15 6" time fields. Changing them means the
    // entry no longer matches, so Remove leaves it.
    table.replace(table.find(second.SavedEntry()), 4, "30 7");
    fake.set_table(table);
    EXPECT_FALSE(second.Remove());
    EXPECT_EQ(fake.table(), table);

    // A table whose last entry is ours and has lost its newline gives up both lines.
    auto last = s.CreateTask("last");
    fill(last);
    last.Save();
    const std::string with_last = fake.table();
    // The table's last byte is the newline after "last"'s entry, and dropping it must not stop
    // Remove from finding that entry.
    fake.set_table(with_last.substr(0, with_last.size() - 1));
    ASSERT_TRUE(last.Remove());
    // Removing the marker and the entry brings back exactly the table from before "last" was
    // saved.
    EXPECT_EQ(fake.table(), table);
}

} // namespace
