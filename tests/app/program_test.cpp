#include "tests/common/test_files.h"
#include "tests/support/OwnSystemLog.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Starts the program as cron starts a scheduled task: no display, no Qt
// platform, a program folder of its own; captures standard error.

namespace {

struct ProgramRun {
    int status = -1;
    std::string err;
};

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// set: environment entries (name=value) added.
ProgramRun run_program(const std::filesystem::path& home, const std::vector<std::string>& args,
                       const std::vector<std::string>& set = {}) {
    std::string cmd =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TABULON_HOME=" + quote(home.string());
    for (const auto& entry : set)
        cmd += " " + quote(entry);
    cmd += " " + quote(TABULON_EXE);
    for (const auto& a : args)
        cmd += " " + quote(a);
    cmd += " 2>&1 >/dev/null";
    ProgramRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p))
        r.err += buf.data();
    int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The lines of a text whose lines end in CR LF.
std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

class Program : public ::testing::Test {
protected:
    TempDir folder;
    const std::filesystem::path home{folder.path()};
};

} // namespace

TEST_F(Program, MissingTaskFileIsReportedOnStandardErrorWithoutADisplay) {
    // Arguments that look like Qt options are task names all the same.
    ProgramRun r = run_program(home, {"-platform", "xcb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "command line is not correct \ntabulon: there is no task file " +
                         (home / "-platform xcb.mdc").string() + "\n");
}

// Without a display no one may read standard error (cron may have no way to
// deliver it): each notice goes to the system log too, the missing task file
// named. The program is pointed at a log of the test's own.
TEST_F(Program, NoticesWithoutADisplayGoToTheSystemLog) {
    OwnSystemLog system_log(home / "log socket");
    ASSERT_TRUE(system_log.bound());
    std::string garbled(2048, '\0');
    for (std::size_t i = 0; i < garbled.size(); ++i)
        garbled[i] = static_cast<char>((i * 7919 + 13) % 256);
    std::ofstream(home / "garbled.mdc", std::ios::binary) << garbled;
    struct notice_case {
        std::string task;
        std::vector<std::string> texts; // ending in "*": matched by its start
    };
    const std::vector<notice_case> cases = {
        {"gone",
         {"command line is not correct ", "there is no task file " + (home / "gone.mdc").string()}},
        {"garbled", {"task file '" + (home / "garbled.mdc").string() + "'*"}},
    };
    for (const notice_case& c : cases) {
        SCOPED_TRACE(c.task);
        const ProgramRun r = run_program(home, {c.task}, {system_log.setting()});
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> messages = system_log.messages();
        ASSERT_EQ(messages.size(), c.texts.size()) << r.err;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const std::string text = OwnSystemLog::logged_text(messages[i]);
            const std::string& want = c.texts[i];
            if (want.back() == '*')
                EXPECT_EQ(text.rfind(want.substr(0, want.size() - 1), 0), 0u) << messages[i];
            else
                EXPECT_EQ(text, want) << messages[i];
            // What the system log holds is what standard error said.
            EXPECT_NE(r.err.find(text + "\n"), std::string::npos) << r.err;
        }
    }
}

TEST_F(Program, BrokenTaskFileFailsAndSaysWhyOnStandardError) {
    std::ofstream(home / "daily sales.mdc", std::ios::binary) << "mysql\r\nlog.txt\r\n";
    ProgramRun r = run_program(home, {"daily", "sales"});
    // The runner runs (no display needed) and reads the task file, which ends
    // before its count line: the run fails and says why on standard error.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ends at line 2, before its count line"), std::string::npos) << r.err;
}

// A "php" task needs neither a display nor a database server: the run reads the
// workbook (written by openpyxl) through the task file (written here by hand,
// the password "secret" scrambled), and writes its script and its log.
TEST_F(Program, TaskRunsWithoutAWindowSystem) {
    const std::string workbook = (home / "sales.xlsx").string();
    const std::string script = (home / "import.php").string();
    const std::string log = (home / "daily log.txt").string();
    std::ofstream(home / "make.py") << "import sys, openpyxl\n"
                                       "wb = openpyxl.Workbook()\n"
                                       "ws = wb.active\n"
                                       "ws.title = 'Sales'\n"
                                       "ws.append(['ID', 'Item'])\n"
                                       "ws.append([1, 'pen'])\n"
                                       "ws.append([2, \"O'Brien\"])\n"
                                       "wb.save(sys.argv[1])\n";
    ASSERT_EQ(std::system(
                  ("/usr/bin/python3 " + quote((home / "make.py").string()) + " " + quote(workbook))
                      .c_str()),
              0);
    std::ofstream(home / "daily sales.mdc", std::ios::binary)
        << "php\r\n"
        << log << "\r\n"
        << "0\r\n0\r\n"
        << workbook << "\r\n"
        << "localhost\r\nanna\r\nfpvgpa\r\nshop\r\n"
        << script << "\r\n"
        << "1\r\nSales(ID,Item)\r\n";

    ProgramRun r = run_program(home, {"daily", "sales"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    const std::string php = read_file(script);
    for (const std::string line : {
             "$userName = 'anna';   //User name ",
             "$password = 'secret';   //Password",
             "if (!mysql_query(\"insert into `Sales` (`ID`,`Item`) VALUES ( '1' ,'pen' )\")) "
             "row_not_written();",
             "if (!mysql_query(\"insert into `Sales` (`ID`,`Item`) VALUES ( '2' ,'O\\\\'Brien' "
             ")\")) row_not_written();",
         })
        EXPECT_NE(php.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << php;

    const std::vector<std::string> lines = crlf_lines(read_file(log));
    const std::string stamp = R"(\d{4}-\d{2}-\d{2}( \d{2}:\d{2}:\d{2})?)";
    const std::vector<std::string> expected = {
        std::string(54, '*'),
        "Tabulon 3.0 , daily sales  log file",
        std::string(54, '*'),
        "Task name              :daily sales",
        "Conversion Type        : Excel to Mysql",
        "Source Excel File      : " + workbook,
        "Target                 : shop",
        "~ task started at       : " + stamp,
        std::string(18, '*'),
        "",
        "~task started  at              :" + stamp,
        "#-----creating tabel Sales",
        "",
        "#-----populating tabelSales",
        "",
        "~task finished successfully  at:" + stamp,
        "",
    };
    ASSERT_EQ(lines.size(), expected.size()) << read_file(log);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (expected[i].rfind('~', 0) == 0)
            EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i].substr(1)))) << lines[i];
        else
            EXPECT_EQ(lines[i], expected[i]);
}

TEST_F(Program, WizardNeedsADisplay) {
    ProgramRun r = run_program(home, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no display"), std::string::npos);
}
