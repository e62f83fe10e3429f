/*
 * Tests dispatch_task, which opens the task file the command line names, reads its first line as
 * the kind and hands the still-open file to one of three runners. The runners here record which
 * one ran, read the next line and close the file. The end hook catches the exit status, so a
 * failed run can be checked without the process ending.
 */
#include "app/task_dispatch.h"
#include "app_fixture.h"
#include "platform/forms/FileSystem.h"

#include <fstream>

namespace {

class Dispatch : public AppTest {
protected:
    // Writes <name>.mdc in binary mode into the test's program folder, so the line endings given
    // reach the file unchanged.
    void write_task(const std::string& name, const std::string& contents) {
        std::ofstream(home.path() / (name + ".mdc"), std::ios::binary) << contents;
    }
    // Runners that note their kind and the line after the kind.
    task_runner_set recording_runners() {
        // A runner starts with the file just past the kind line, so one LineInput returns the
        // task's second line; closing the file afterwards does what a real runner does with it.
        auto run = [this](const char* which) {
            return [this, which] {
                ran.push_back(which);
                std::string line;
                if (forms::LineInput(task_file_number, line))
                    second_line = line;
                forms::Close(task_file_number);
            };
        };
        // The order must match task_runner_set's members: mysql2excel, tabulon, excel2php, as the
        // wrapped set further down lists them.
        return {run("mysql2excel"), run("tabulon"), run("excel2php")};
    }
    void dispatch(const std::string& command) {
        dispatch_task(
            command, [this](const std::string& text) { notices.push_back(text); },
            recording_runners());
    }

    std::vector<std::string> ran;
    std::vector<std::string> notices;
    std::string second_line;
};

} // namespace

// Only the exact texts "mysql" and "php" pick their own runners. Any other text falls to the
// tabulon runner, including another letter case, a trailing blank or an empty kind; for example
// "MySQL" runs tabulon.
TEST_F(Dispatch, KindSelectsTheRunnerByExactCompare) {
    const std::pair<std::string, std::string> cases[] = {
        {"mysql", "mysql2excel"}, {"php", "excel2php"},   {"Excel", "tabulon"},
        {"MySQL", "tabulon"},     {"PHP", "tabulon"},     {"mysql ", "tabulon"},
        {"", "tabulon"},          {"anything", "tabulon"}};
    for (const auto& [kind, runner] : cases) {
        SCOPED_TRACE("kind '" + kind + "'");
        ran.clear();
        ended_with.reset();
        forms::set_end_hook([this](int status) { ended_with = status; });
        // The lines end in CR LF, and second_line must come back without the CR, so LineInput
        // drops the whole line ending.
        write_task("t", kind + "\r\nC:/logs/run log.txt\r\nmore\r\n");
        dispatch("t");
        EXPECT_EQ(ran, std::vector<std::string>{runner});
        EXPECT_EQ(second_line, "C:/logs/run log.txt");
        EXPECT_TRUE(notices.empty());
        // The placeholder runners reach no end record: the run fails.
        ASSERT_TRUE(ended_with);
        EXPECT_EQ(*ended_with, 1);
    }
}

TEST_F(Dispatch, TaskNameWithBlanksAndMissingFiles) {
    // Bare LF endings work as well, and the blank inside the name is kept: "daily sales" opens
    // "daily sales.mdc".
    write_task("daily sales", "php\nlog\n");
    dispatch("daily sales");
    EXPECT_EQ(ran, std::vector<std::string>{"excel2php"});
    EXPECT_EQ(second_line, "log");

    // Each name differs from the written one by a missing word, a leading or trailing blank or
    // letter case, so none of them finds a file.
    const std::string missing[] = {"daily", "daily sales ", " daily sales", "Daily Sales"};
    for (const auto& name : missing) {
        SCOPED_TRACE(name);
        ran.clear();
        notices.clear();
        ended_with.reset();
        forms::set_end_hook([this](int status) { ended_with = status; });
        dispatch(name);
        EXPECT_TRUE(ran.empty());
        EXPECT_EQ(notices, std::vector<std::string>{"command line is not correct "});
        ASSERT_TRUE(ended_with);
        EXPECT_EQ(*ended_with, 1);
    }
}

TEST_F(Dispatch, EmptyCommandLineStartsTheWizardAndBadFilesFail) {
    dispatch("");
    EXPECT_TRUE(ran.empty());
    // An empty command line runs no runner and ends nothing, which leaves the wizard to start.
    EXPECT_FALSE(ended_with);

    // A file that ends before its kind, and a folder in the file's place.
    write_task("empty", "");
    std::filesystem::create_directory(home.path() / "folder.mdc");
    for (const char* name : {"empty", "folder"}) {
        SCOPED_TRACE(name);
        ended_with.reset();
        notices.clear();
        forms::set_end_hook([this](int status) { ended_with = status; });
        dispatch(name);
        EXPECT_TRUE(ran.empty());
        ASSERT_TRUE(ended_with);
        EXPECT_EQ(*ended_with, 1);
        // Whichever way the file is bad, it is not left open once dispatch returns.
        EXPECT_FALSE(forms::IsOpen(task_file_number));
    }
    // Each round clears notices at its start, so this checks only the folder round's notice.
    EXPECT_EQ(notices, std::vector<std::string>{"command line is not correct "});
}

TEST_F(Dispatch, ProgramRunnersCloseTheTaskFile) {
    for (const char* kind : {"mysql", "Excel", "php"}) {
        SCOPED_TRACE(kind);
        forms::set_end_hook([this](int status) { ended_with = status; });
        write_task("k", std::string(kind) + "\r\n");
        bool open_in_runner = false;
        task_runner_set runners = default_task_runners();
        auto wrap = [&](std::function<void()> run) {
            return [&open_in_runner, run] {
                // The open state is read on entry, before the real runner runs, so it shows that
                // dispatch handed over an open file.
                open_in_runner = forms::IsOpen(task_file_number);
                run();
            };
        };
        dispatch_task("k", [](const std::string&) {},
                      {wrap(runners.mysql2excel), wrap(runners.tabulon), wrap(runners.excel2php)});
        EXPECT_TRUE(open_in_runner);
        EXPECT_FALSE(forms::IsOpen(task_file_number));
    }
}
