/*
 * Checks the crontab entries the scheduler writes: the fields and start-date guard for each repeat
 * kind, the order of variables, which triggers are refused, how quoted texts pass through cron and
 * /bin/sh, what the guard does at run time, the percent-encoded marker lines, and how times and
 * dates are read and printed. The quoting and guard tests do not stop at comparing strings. They
 * run the built command through run_as_cron, so the result comes from how the shell really reads
 * the line. The expected lines show three cases: a start on or before today writes no guard, a
 * later start gets a -ge date test, and Once always gets an = date test.
 */
#include "platform/scheduler/CronEntry.h"
#include "tests/platform/scheduler/cron_support.h"

#include <fstream>
#include <gtest/gtest.h>

// The entry format, checked against lines written by hand, and the quoting checked by what
// cron and /bin/sh make of it.

namespace {

using scheduler::Date;
using scheduler::Repeat;
using scheduler::Trigger;

// Builds a trigger from the four fields every case sets. days_of_week and day_of_month keep what
// Trigger gives them, so the weekly and monthly cases set those afterwards.
Trigger at(Repeat repeat, Date start, int hour, int minute) {
    Trigger t;
    t.repeat = repeat;
    t.start = start;
    t.hour = hour;
    t.minute = minute;
    return t;
}

// The single variable used by the table cases, which is why each expected command starts with
// TABULON_HOME='/srv/tab'.
const std::vector<std::pair<std::string, std::string>> kHome = {{"TABULON_HOME", "/srv/tab"}};

TEST(EntryFormat, EachKindOfTriggerGivesItsFieldsAndGuard) {
    // Every case below is written against this today, so whether a guard appears depends on the
    // start compared with 2026-03-14.
    const Date today{2026, 3, 14};
    Trigger weekly = at(Repeat::Weekly, today, 7, 5);
    // Bit d of days_of_week is weekday d with Sunday as 0. Here 0b0101010 has bits 1, 3 and 5 set,
    // giving the cron field 1,3,5; 0b1000001 below sets bits 0 and 6, giving 0,6.
    weekly.days_of_week = 0b0101010; // Monday, Wednesday, Friday
    Trigger weekend = at(Repeat::Weekly, {2026, 4, 1}, 23, 59);
    weekend.days_of_week = 0b1000001; // Saturday and Sunday
    Trigger monthly = at(Repeat::Monthly, {2025, 1, 31}, 0, 0);
    monthly.day_of_month = 31;

    // The guard compares date +%Y%m%d with the start written as eight digits. Its % signs carry
    // backslashes because cron turns a bare % in the command into a newline.
    const struct {
        const char* what;
        Trigger trigger;
        const char* line;
    } cases[] = {
        {"daily from today", at(Repeat::Daily, today, 9, 30),
         "30 9 * * * TABULON_HOME='/srv/tab' '/opt/t' 'sales'"},
        {"daily from an earlier day", at(Repeat::Daily, {2020, 1, 1}, 9, 30),
         "30 9 * * * TABULON_HOME='/srv/tab' '/opt/t' 'sales'"},
        {"daily from tomorrow", at(Repeat::Daily, {2026, 3, 15}, 18, 0),
         "0 18 * * * [ \"$(date +\\%Y\\%m\\%d)\" -ge 20260315 ] && TABULON_HOME='/srv/tab' "
         "'/opt/t' 'sales'"},
        {"weekly from today", weekly, "5 7 * * 1,3,5 TABULON_HOME='/srv/tab' '/opt/t' 'sales'"},
        {"weekly from a later day", weekend,
         "59 23 * * 0,6 [ \"$(date +\\%Y\\%m\\%d)\" -ge 20260401 ] && TABULON_HOME='/srv/tab' "
         "'/opt/t' 'sales'"},
        {"monthly", monthly, "0 0 31 * * TABULON_HOME='/srv/tab' '/opt/t' 'sales'"},
        {"once, later", at(Repeat::Once, {2026, 12, 5}, 6, 45),
         "45 6 5 12 * [ \"$(date +\\%Y\\%m\\%d)\" = 20261205 ] && TABULON_HOME='/srv/tab' "
         "'/opt/t' 'sales'"},
        {"once, today", at(Repeat::Once, today, 23, 1),
         "1 23 14 3 * [ \"$(date +\\%Y\\%m\\%d)\" = 20260314 ] && TABULON_HOME='/srv/tab' "
         "'/opt/t' 'sales'"},
    };
    // Each trigger is first checked to pass trigger_error, so a mismatch on the line itself points
    // at formatting and not at a refused trigger.
    for (const auto& c : cases) {
        ASSERT_EQ(scheduler::trigger_error(c.trigger), "") << c.what;
        const std::string command =
            scheduler::entry_command(c.trigger, today, kHome, "/opt/t", "sales");
        // entry_line puts the five cron time fields before the command. For Once they fix minute,
        // hour, day and month (45 6 5 12), and the year is left to the = guard.
        EXPECT_EQ(scheduler::entry_line(c.trigger, command), c.line) << c.what;
    }
}

// Variables come as NAME='value' in the order given, then the program and its single argument,
// each in single quotes. The blank in 'a b' stays inside its quotes, so it remains one argument.
TEST(EntryFormat, VariablesComeInTheirOrderBeforeTheProgram) {
    const Trigger t = at(Repeat::Daily, {2026, 1, 1}, 1, 2);
    EXPECT_EQ(scheduler::entry_command(t, {2026, 1, 1},
                                       {{"TABULON_HOME", "/h"}, {"TABULON_SCRAMBLE_KEY", "0x1d"}},
                                       "/usr/bin/tabulon", "a b"),
              "TABULON_HOME='/h' TABULON_SCRAMBLE_KEY='0x1d' '/usr/bin/tabulon' 'a b'");
}

TEST(EntryFormat, TriggersCronCannotTakeAreRefused) {
    // Each trigger breaks one rule: a weekly that sets no day, day of month 32, 29 February of
    // 2026 (not a leap year), hour 24, minute 60, and a start before 1970-01-01.
    Trigger no_day = at(Repeat::Weekly, {2026, 1, 1}, 1, 2);
    Trigger day_32 = at(Repeat::Monthly, {2026, 1, 1}, 1, 2);
    day_32.day_of_month = 32;
    for (const Trigger& t :
         {no_day, day_32, at(Repeat::Daily, {2026, 2, 29}, 1, 2),
          at(Repeat::Daily, {2026, 1, 1}, 24, 0), at(Repeat::Once, {2026, 1, 1}, 0, 60),
          at(Repeat::Daily, {1969, 12, 31}, 0, 0)})
        EXPECT_NE(scheduler::trigger_error(t), "");
    // 2028 is a leap year, so the 29 February refused for 2026 above is accepted here.
    EXPECT_EQ(scheduler::trigger_error(at(Repeat::Daily, {2028, 2, 29}, 0, 0)), "");
}

// Every byte of a value reaches the program: the quoted argument and a quoted variable go
// through cron's pass and /bin/sh, and a helper writes back what it received.
TEST(EntryFormat, QuotedTextsReachTheProgramByteForByte) {
    TempDir dir;
    // The helper prints argv[1] and the VALUE variable, each ended by a NUL, then the argument
    // count. An argument the shell split or dropped shows up as a count other than 2, and an empty
    // text still counts as one argument.
    const std::string echo = dir.file("echo-back");
    std::ofstream(echo) << "#!/usr/bin/python3\n"
                           "import os, sys\n"
                           "out = sys.stdout.buffer\n"
                           "out.write(os.fsencode(sys.argv[1]) + b'\\0')\n"
                           "out.write(os.environb[b'VALUE'] + b'\\0')\n"
                           "out.write(str(len(sys.argv)).encode())\n";
    // owner_all sets the execute bit, which the script needs so it can be started through its #!
    // line.
    std::filesystem::permissions(echo, std::filesystem::perms::owner_all);

    // The texts cover cron's % handling, backslashes next to %, single quotes that would end shell
    // quoting, $, $() and backtick expansion, globs, blanks at both ends, shell operators, a
    // leading #, a tilde, non-ASCII UTF-8 and the empty string.
    const std::string texts[] = {
        "%",
        "100%",
        "%%a%b%",
        "\\%",
        "\\\\",
        "\\",
        "a\\",
        "\\\\%\\",
        "'",
        "it's",
        "''%''",
        "$HOME",
        "$(date)",
        "`id`",
        "\"quoted\"",
        "*",
        "?[a]*",
        "  blanks at both ends  ",
        "\ttab",
        "a;b&&c|d>e<f",
        "#not a comment",
        "~user",
        "Grüße, Łódź, 東京",
        "",
    };
    const Trigger t = at(Repeat::Daily, {2026, 1, 1}, 0, 0);
    for (const std::string& text : texts) {
        // The same text goes in both as the variable's value and as the argument, so both quoting
        // paths are tried on each text.
        const std::string command =
            scheduler::entry_command(t, {2026, 1, 1}, {{"VALUE", text}}, echo, text);
        const RunResult run = run_as_cron(command, dir.path());
        ASSERT_EQ(run.status, 0) << text << ": " << run.err;
        // For the text it's, the expected output is it's, NUL, it's, NUL, 2: the program name plus
        // one argument.
        EXPECT_EQ(run.out, text + '\0' + text + '\0' + "2") << "[" << text << "]";
    }
}

// A start later than today keeps the program from running; a start of today lets it run. The
// guard is run by the shell with the real date.
TEST(EntryFormat, TheGuardLetsTheProgramRunOnlyFromItsStartDate) {
    TempDir dir;
    const scheduler::Date today = scheduler::today();
    // 9999-12-31 is later than any real date, so its guard fails. A Once start of 2000-01-01 fails
    // the = test because it is not today's date.
    const struct {
        Trigger trigger;
        bool runs;
    } cases[] = {
        {at(Repeat::Daily, {9999, 12, 31}, 0, 0), false},
        {at(Repeat::Daily, today, 0, 0), true},
        {at(Repeat::Weekly, {9999, 12, 31}, 0, 0), false},
        {at(Repeat::Once, today, 0, 0), true},
        {at(Repeat::Once, {9999, 12, 31}, 0, 0), false},
        {at(Repeat::Once, {2000, 1, 1}, 0, 0), false},
    };
    for (const auto& c : cases) {
        // The guard sees the real date, so "today" of the entry is the real today too, and
        // the Once guard of a past day is written even though Save's caller would not ask.
        const std::string command =
            scheduler::entry_command(c.trigger, today, {}, "/usr/bin/touch", dir.file("ran"));
        // The file is removed before each run so that a file left by an earlier case cannot count
        // as this case having run.
        std::filesystem::remove(dir.file("ran"));
        // The exit status is ignored. A false guard ends the && chain before touch, and only the
        // presence of the file is checked.
        run_as_cron(command, dir.path());
        EXPECT_EQ(std::filesystem::exists(dir.file("ran")), c.runs)
            << scheduler::entry_line(c.trigger, command);
    }
}

// The expected lines show which bytes are kept: ASCII letters, digits, '-', '_' and '.'. Every
// other byte becomes %XX with uppercase hex, one escape per UTF-8 byte, so é gives %C3%A9 and a
// newline gives %0A.
TEST(EntryFormat, MarkerLinesEncodeEveryByteOutsideTheSafeSetAndDecodeBack) {
    EXPECT_EQ(scheduler::marker_line("tabulon", "Sales-2026_v1.0"),
              "# tabulon task Sales-2026_v1.0");
    EXPECT_EQ(scheduler::marker_line("tabulon", "daily sales"), "# tabulon task daily%20sales");
    EXPECT_EQ(scheduler::marker_line("tabulon", "100%/é\n"), "# tabulon task 100%25%2F%C3%A9%0A");

    // Decoding must give back each name exactly. The list includes a literal %41, which is written
    // as %2541, a name of only blanks, control bytes, and a name that itself looks like a marker
    // line.
    for (const std::string name :
         {"x", "daily sales", "%41", "a%", "é東", "  ", "\x01\x7f\xff", "# tabulon task x"})
        EXPECT_EQ(scheduler::marker_name("tabulon", scheduler::marker_line("tabulon", name)), name);

    // Lines that are no marker of this tag, or not written as marker_line writes.
    for (const char* line :
         {"# tabulon task", "# tabulon tasks x", "# other task x", "#tabulon task x",
          "# tabulon task a b", "# tabulon task %2", "# tabulon task %c3%a9", "# tabulon task %41",
          "# tabulon task x\r", "30 9 * * * true"})
        EXPECT_FALSE(scheduler::marker_name("tabulon", line).has_value()) << line;
    // An empty name gives a marker ending in a single space after task, and it decodes to the
    // empty string, not to no value. The refused spellings above (a cut-off %2, lowercase %c3, %41
    // for a byte the kept set would leave alone, a raw blank, a trailing CR) keep each name to one
    // spelling.
    EXPECT_EQ(scheduler::marker_name("tabulon", "# tabulon task "), "");
}

// parse_time takes H:MM or HH:MM with blanks around it, an hour from 0 to 23 and exactly two
// minute digits. parse_date takes only YYYY-MM-DD naming a real calendar day, and refuses
// 1969-12-31.
TEST(EntryFormat, TimesAndDatesAreReadAsTheSheetShowsThem) {
    int h = -1, m = -1;
    EXPECT_TRUE(scheduler::parse_time("09:05", h, m));
    // h*100+m checks both outputs in one comparison: 9 and 5 give 905.
    EXPECT_EQ(h * 100 + m, 905);
    EXPECT_TRUE(scheduler::parse_time(" 7:30 ", h, m));
    EXPECT_EQ(h * 100 + m, 730);
    for (const char* bad : {"", "24:00", "12:60", "12:5", "123:00", "12.30", "-1:30", "+1:30",
                            "12:30:00", "ab:cd", ":30"})
        EXPECT_FALSE(scheduler::parse_time(bad, h, m)) << bad;

    EXPECT_EQ(scheduler::parse_date("2028-02-29"), (scheduler::Date{2028, 2, 29}));
    for (const char* bad : {"2026-02-29", "2026-13-01", "2026-00-10", "2026-1-1", "26-01-01",
                            "2026/01/01", "1969-12-31", "", "2026-04-31"})
        EXPECT_FALSE(scheduler::parse_date(bad).has_value()) << bad;
    // Both fields are padded to two digits, so 7 and 5 give 07:05, a form parse_time reads back.
    EXPECT_EQ(scheduler::time_text(7, 5), "07:05");
    EXPECT_EQ(scheduler::date_text({2026, 3, 4}), "2026-03-04");
}

} // namespace
