/*
 * Stores scheduled tasks in the user's crontab by running the crontab program as a child process.
 * read_table and write_table move the whole table through run_crontab, and for_each_line walks it
 * line by line. Save and Remove use these helpers to append, or take out, a marker line together
 * with the entry line that follows it. Names, values and triggers are checked before any table is
 * written, and every failure surfaces as a SchedulerError. A call therefore either writes a
 * complete new table or writes nothing.
 */
#include "platform/scheduler/TaskScheduler.h"

#include "platform/scheduler/CronEntry.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace scheduler {

namespace {

using Kind = SchedulerError::Kind;

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

bool program_exists(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return std::filesystem::exists(program);
    return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
}

// Error output on one line: its lines joined by "; ", blanks at the ends dropped.
std::string one_line(const QByteArray& text) {
    std::string line;
    for (const QByteArray& part : text.trimmed().split('\n')) {
        if (part.trimmed().isEmpty())
            continue;
        if (!line.empty())
            line += "; ";
        line += part.trimmed().toStdString();
    }
    return line;
}

// Runs the crontab program with one argument ("-l" or "-"), feeding it `input`.
Outcome run_crontab(const SchedulerSettings& s, const char* argument, const std::string& input) {
    // call is built once so that every error message names the exact command, such as "crontab
    // -l".
    const std::string call = s.program + " " + argument;
    if (!program_exists(s.program))
        throw SchedulerError(Kind::Crontab,
                             "cron is not installed (no program '" + s.program + "')");
    // One deadline covers both starting and finishing the process, so the total wait never exceeds
    // s.timeout.
    QDeadlineTimer deadline(s.timeout.count());
    QProcess process;
    process.setProgram(QString::fromStdString(s.program));
    process.setArguments({QString::fromLatin1(argument)});
    process.start();
    if (!process.waitForStarted(static_cast<int>(deadline.remainingTime())))
        throw SchedulerError(
            Kind::Crontab, call + " could not be started: " + process.errorString().toStdString());
    process.write(input.data(), static_cast<qint64>(input.size()));
    // Closing the write channel sends end of input, which "crontab -" needs before it installs
    // what it read. For "-l" the input is empty and the channel simply closes.
    process.closeWriteChannel();
    if (!process.waitForFinished(static_cast<int>(deadline.remainingTime()))) {
        process.kill();
        // After a kill, the process is waited for without a limit so it does not outlive the call.
        process.waitForFinished(-1);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(s.timeout).count();
        throw SchedulerError(Kind::Crontab,
                             call + " gave no answer in " + std::to_string(seconds) + " s");
    }
    if (process.exitStatus() != QProcess::NormalExit)
        throw SchedulerError(Kind::Crontab, call + " ended abnormally");
    Outcome outcome;
    outcome.status = process.exitCode();
    const QByteArray out = process.readAllStandardOutput();
    outcome.out.assign(out.constData(), static_cast<std::size_t>(out.size()));
    outcome.err = one_line(process.readAllStandardError());
    return outcome;
}

[[noreturn]] void fail_with_status(const SchedulerSettings& s, const char* argument,
                                   const Outcome& outcome) {
    std::string reason =
        s.program + " " + argument + " failed with status " + std::to_string(outcome.status);
    if (!outcome.err.empty())
        reason += ": " + outcome.err;
    throw SchedulerError(Kind::Crontab, reason);
}

std::string read_table(const SchedulerSettings& s) {
    Outcome outcome = run_crontab(s, "-l", {});
    if (outcome.status == 0)
        return outcome.out;
    // This status and message pair is how crontab reports a user who has no table yet, which
    // counts as an empty table rather than a failure.
    if (outcome.status == 1 && outcome.err.starts_with("no crontab for "))
        return {};
    // fail_with_status is [[noreturn]], so control cannot fall off the end of this function.
    fail_with_status(s, "-l", outcome);
}

void write_table(const SchedulerSettings& s, const std::string& table) {
    Outcome outcome = run_crontab(s, "-", table);
    if (outcome.status != 0)
        fail_with_status(s, "-", outcome);
}

// Calls `line` with each line of the table (without its newline) and where it starts.
template <class F> void for_each_line(const std::string& table, F&& line) {
    std::size_t start = 0;
    while (start < table.size()) {
        std::size_t end = table.find('\n', start);
        if (end == std::string::npos)
            end = table.size();
        line(std::string_view(table).substr(start, end - start), start);
        start = end + 1;
    }
}

bool holds_task(const SchedulerSettings& s, const std::string& table, const std::string& name) {
    bool found = false;
    for_each_line(table, [&](std::string_view line, std::size_t) {
        // marker_name returns nothing for a line that is not a marker, and that never compares
        // equal to a name.
        if (marker_name(s.tag, line) == name)
            found = true;
    });
    return found;
}

bool unstorable(std::string_view text) {
    // The view is given the length 3 so that the NUL is one of the searched characters. A plain
    // string literal would end at the NUL and drop it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool variable_name(std::string_view name) {
    // Only ASCII letters, digits and "_" are allowed, with no leading digit. "_1" passes, while
    // "1A" and "A-B" are refused.
    if (name.empty() || (name.front() >= '0' && name.front() <= '9'))
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

void refuse(const std::string& reason) {
    throw SchedulerError(Kind::Refused, reason);
}

// Each refuse throws, so only the first problem found is reported.
void check_task(const ScheduledTask& task) {
    if (!task.ApplicationName.starts_with('/'))
        refuse("the program to run is not given by an absolute path");
    if (unstorable(task.ApplicationName) || unstorable(task.Parameters))
        refuse("the program or its argument holds a line break or a NUL character");
    for (const auto& [name, value] : task.Environment) {
        if (!variable_name(name))
            refuse("'" + name + "' is not a name of an environment variable");
        if (unstorable(value))
            refuse("the value of " + name + " holds a line break or a NUL character");
    }
    if (std::string why = trigger_error(task.Trigger); !why.empty())
        refuse(why);
}

} // namespace

std::string SchedulerSettings::default_crontab_program() {
    const char* program = std::getenv("TABULON_CRONTAB");
    // An empty variable counts the same as an unset one.
    return program && *program ? program : "crontab";
}

ScheduledTask TaskScheduler::CreateTask(const std::string& name) const {
    // The name is checked before the table is read, so a bad name costs no crontab call.
    if (name.empty())
        refuse("the task name is empty");
    if (name.find_first_of(std::string_view("\r\n\0/", 4)) != std::string::npos)
        refuse("the task name holds a line break, a NUL character or \"/\"");
    if (name.size() > settings_.max_name_bytes)
        refuse("the task name is longer than " + std::to_string(settings_.max_name_bytes) +
               " bytes");
    if (holds_task(settings_, read_table(settings_), name))
        throw SchedulerError(Kind::Exists, "a task named '" + name + "' is already scheduled");
    return ScheduledTask(name, settings_);
}

std::string TaskScheduler::ReadTable() const {
    return read_table(settings_);
}

std::vector<std::string> TaskScheduler::TaskNames() const {
    std::vector<std::string> names;
    for_each_line(read_table(settings_), [&](std::string_view line, std::size_t) {
        if (auto name = marker_name(settings_.tag, line))
            names.push_back(std::move(*name));
    });
    return names;
}

void ScheduledTask::Save() {
    check_task(*this);
    const std::string command =
        entry_command(Trigger, today(), Environment, ApplicationName, Parameters);
    // The length is checked before the table is read, so an overlong command fails without any
    // crontab call.
    if (command.size() > kMaxCommandBytes)
        refuse("the command would be " + std::to_string(command.size()) + " bytes long, and " +
               "cron takes at most " + std::to_string(kMaxCommandBytes));
    const std::string entry = entry_line(Trigger, command);

    std::string table = read_table(settings_);
    if (holds_task(settings_, table, name_))
        throw SchedulerError(Kind::Exists, "a task named '" + name_ + "' is already scheduled");
    // Without this newline, the marker would be joined onto a last line that lacks its own
    // newline.
    if (!table.empty() && table.back() != '\n')
        table += '\n';
    table += marker_line(settings_.tag, name_) + "\n" + entry + "\n";
    write_table(settings_, table);
    // saved_entry_ is recorded only after write_table has returned, since a failed write throws
    // before reaching this line.
    saved_entry_ = entry;
}

bool ScheduledTask::Remove() {
    if (saved_entry_.empty())
        return false;
    std::string table = read_table(settings_);
    const std::string marker = marker_line(settings_.tag, name_);
    bool removed = false;
    std::size_t marker_start = std::string::npos;
    std::string kept;
    // marker_start holds the offset of the previous line only when that line was this task's
    // marker. The entry therefore counts only when it directly follows the marker: with marker, X,
    // entry, nothing is removed. Only the first matching pair is taken out.
    for_each_line(table, [&](std::string_view line, std::size_t start) {
        if (removed)
            return;
        if (marker_start != std::string::npos && line == saved_entry_) {
            std::size_t end = start + line.size();
            // An entry on the table's last line may have no newline, and end must not pass the
            // table's size.
            if (end < table.size())
                ++end; // its newline
            kept = table.substr(0, marker_start) + table.substr(end);
            removed = true;
            return;
        }
        marker_start = line == marker ? start : std::string::npos;
    });
    if (!removed)
        return false;
    write_table(settings_, kept);
    saved_entry_.clear();
    return true;
}

std::string account_name() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit to report, and the call then falls back to 16384
    // bytes.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    // When the user has no password entry, the numeric user id is returned instead.
    return std::to_string(::geteuid());
}

} // namespace scheduler
