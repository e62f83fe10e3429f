#pragma once

#include "tests/support/TempDir.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// How cron starts an entry, written from Debian cron's behaviour (not from the code under test),
// and two crontabs for tests: a fake one over a file, and Debian's own for a test-only user.

// What Debian's cron makes of an entry's command before the shell sees it: a backslash before
// "%" or "\" is dropped; a bare "%" ends the command, and the rest (each further bare "%" a
// newline) becomes its standard input.
struct CronCommand {
    std::string shell_command;
    std::string input;
};
CronCommand cron_pass(std::string_view command);

// The text after the five time fields of an entry line.
std::string command_of_entry(std::string_view entry_line);

// The line that follows the line `marker` in a table; empty when the marker is not there or
// ends the table.
std::string line_after(const std::string& table, std::string_view marker);

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs an entry's command as cron runs it: cron's pass, then
//   env -i HOME=home LOGNAME=<user> SHELL=/bin/sh PATH=/usr/bin:/bin /bin/sh -c <command>
// started in home, with no display, its standard input the text after a bare "%".
RunResult run_as_cron(std::string_view command, const std::string& home);

// Runs a program with arguments (no shell) and returns its status and output.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& input = {});

// The fake crontab of tests/platform/scheduler/fake_crontab.sh, linked into a folder of its own:
// the table is a file there, and the test can make reads or writes fail or hang.
class FakeCrontab {
public:
    FakeCrontab();
    // The program to give the scheduler (TABULON_CRONTAB or its settings).
    std::string program() const { return dir_.file("crontab"); }
    bool has_table() const;
    std::string table() const;
    void set_table(const std::string& bytes) const;
    void refuse_reads(bool on = true) const { flag("refuse-read", on); }
    void refuse_writes(bool on = true) const { flag("refuse-write", on); }
    void hang(bool on = true) const { flag("hang", on); }
    // The calls made so far, one line each ("-l", "-").
    std::string calls() const;

private:
    void flag(const char* name, bool on) const;
    TempDir dir_;
};

// A user that exists only for one test, with a program that runs Debian's crontab on that
// user's table ("crontab -u <user>"). Needs root; skip_reason() says why it cannot be made
// otherwise. The destructor removes the table and the user.
class CrontabUser {
public:
    CrontabUser();
    ~CrontabUser();
    CrontabUser(const CrontabUser&) = delete;
    CrontabUser& operator=(const CrontabUser&) = delete;

    // Empty when the user and its crontab program are ready.
    const std::string& skip_reason() const { return skip_reason_; }
    const std::string& name() const { return name_; }
    // Runs "crontab -u <user>" with the arguments it is given.
    std::string program() const { return dir_.file("crontab-u"); }
    // The table as Debian's crontab lists it; empty when the user has none.
    std::string table() const;
    // Installs a table through Debian's crontab; returns its error text, empty on success.
    std::string install(const std::string& table) const;

private:
    TempDir dir_;
    std::string name_;
    std::string skip_reason_;
    bool created_ = false;
};
