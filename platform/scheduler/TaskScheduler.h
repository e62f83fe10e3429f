#pragma once

#include "platform/scheduler/Trigger.h"

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Scheduled tasks as entries of the user's crontab.
//
// A task runs one program with one argument, under a few environment variables, at the times of
// one trigger. Cron runs every entry of a table as the user who owns the table, so a task needs
// no account or password: it runs as the user who scheduled it (account_name()).
//
// The table is read and written whole through the program `crontab`, started without a shell:
// "crontab -l" reads it ("no crontab for ..." with status 1 is an empty table), "crontab -"
// replaces it with what it reads from its input. The environment variable TABULON_CRONTAB names
// another program to use in its place (tests point it at a table of their own).
//
// Each task is two lines of the table: a marker line, "# " + tag + " task " + the name encoded
// (marker_line, CronEntry.h), and the entry after it (entry_line). Only a line that follows a
// marker belongs to this layer; every other byte of the table (comments, variable settings,
// other jobs, blank lines, a missing last newline) is written back exactly as it was read, and a
// newline ends the table that is written.
//
// Call order, as a task-scheduler component is driven:
//   TaskScheduler scheduler;                        // settings: program, tag, limits
//   ScheduledTask task = scheduler.CreateTask(name); // reads the table
//   task.ApplicationName = ...; task.Parameters = ...; task.Environment = {...};
//   task.Trigger = ...;                             // or the schedule sheet edits it
//   task.Save();                                    // reads again, appends, writes
//   task.Remove();                                  // takes back the entry Save wrote
// A ScheduledTask holds a copy of its scheduler's settings and outlives it freely. Nothing is
// cached between calls: every call reads the table afresh, since the user or another program
// may change it at any time. Two writers at once are not excluded (crontab has no lock); the
// later write wins, as with `crontab -e`.
//
// Every failure throws SchedulerError, and a call that throws has left the table as it was.

namespace scheduler {

class SchedulerError : public std::runtime_error {
public:
    enum class Kind {
        Exists,  // a task of that name is in the table
        Refused, // a name, value or command this layer cannot put in a table
        Crontab  // the program crontab is missing, failed, or gave no answer in time
    };
    SchedulerError(Kind kind, const std::string& reason)
        : std::runtime_error(reason), kind_(kind) {}
    // what() is a reason that can follow "could not be scheduled: ": lower case, no full stop.
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The longest command (the text after the five time fields) that Debian's crontab installs;
// a longer one it refuses with "command too long", so Save refuses it first.
inline constexpr std::size_t kMaxCommandBytes = 998;

struct SchedulerSettings {
    // The crontab program: $TABULON_CRONTAB when set and not empty, else "crontab" (found
    // through PATH).
    std::string program = default_crontab_program();
    // The word in marker lines that tells this program's entries from others'.
    std::string tag = "tabulon";
    // Task names must be usable as file names: at most this many bytes.
    std::size_t max_name_bytes = 255;
    // How long a crontab call may take before it is stopped and the call fails.
    std::chrono::milliseconds timeout{30000};

    static std::string default_crontab_program();
};

class ScheduledTask {
public:
    const std::string& Name() const { return name_; }

    // The program to run: an absolute path.
    std::string ApplicationName;
    // Its one argument, passed as it stands.
    std::string Parameters;
    // Variables set for the program, in this order (names of letters, digits and "_", not
    // starting with a digit).
    std::vector<std::pair<std::string, std::string>> Environment;
    // When it runs: today at this minute, daily, until changed.
    scheduler::Trigger Trigger = trigger_now();

    // Reads the table again and fails (Exists) when the name appeared meanwhile; refuses
    // (Refused) a relative program, a value holding CR, LF or NUL, a bad variable name, a trigger
    // out of range (trigger_error) and a command longer than kMaxCommandBytes; else appends the
    // marker and the entry and writes the table. Throws SchedulerError; on failure the table is
    // as it was.
    void Save();

    // Removes the two lines Save wrote, when the table still holds them as written, and writes
    // the table; returns false (writing nothing) when they are no longer there or Save has not
    // run. Throws SchedulerError (Crontab) when the table cannot be read or written.
    bool Remove();

    // The entry line Save wrote; empty before.
    const std::string& SavedEntry() const { return saved_entry_; }

private:
    friend class TaskScheduler;
    ScheduledTask(std::string name, SchedulerSettings settings)
        : name_(std::move(name)), settings_(std::move(settings)) {}

    std::string name_;
    SchedulerSettings settings_;
    std::string saved_entry_;
};

class TaskScheduler {
public:
    explicit TaskScheduler(SchedulerSettings settings = {}) : settings_(std::move(settings)) {}

    // Starts a task of that name. Refuses (Refused) an empty name, a name holding CR, LF, NUL or
    // "/", or longer than settings.max_name_bytes; reads the table and fails (Exists) when a task
    // of that name is in it. Nothing is written until Save.
    ScheduledTask CreateTask(const std::string& name) const;

    // The table as crontab lists it (empty when the user has none). Throws SchedulerError.
    std::string ReadTable() const;

    // The names of this program's tasks in the table, in table order.
    std::vector<std::string> TaskNames() const;

    const SchedulerSettings& settings() const { return settings_; }

private:
    SchedulerSettings settings_;
};

// The login name of the user this process runs as: the owner of the table, whom cron runs its
// entries as.
std::string account_name();

} // namespace scheduler
