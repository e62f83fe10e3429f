#include "tests/support/TempDir.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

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

ProgramRun run_program(const std::filesystem::path& home, const std::vector<std::string>& args) {
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TABULON_HOME=" +
                      quote(home.string()) + " " + quote(TABULON_EXE);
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
    EXPECT_EQ(r.err, "command line is not correct \n");
}

TEST_F(Program, TaskRunsWithoutAWindowSystem) {
    std::ofstream(home / "daily sales.mdc", std::ios::binary) << "mysql\r\nlog.txt\r\n";
    ProgramRun r = run_program(home, {"daily", "sales"});
    // The runner runs (no display needed) and reads the task file, which ends
    // before its count line: the run fails and says why on standard error.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ends at line 2, before its count line"), std::string::npos) << r.err;
}

TEST_F(Program, WizardNeedsADisplay) {
    ProgramRun r = run_program(home, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no display"), std::string::npos);
}
