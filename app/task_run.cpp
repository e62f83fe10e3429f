#include "app/task_run.h"

#include "app/run_records.h"
#include "common/globals.h"
#include "common/open_task.h"
#include "common/task_file.h"
#include "common/task_log.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "platform/forms/Application.h"
#include "platform/forms/FileSystem.h"
#include "platform/forms/SystemLog.h"

#include <charconv>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr const char* timeout_variable = "TABULON_MYSQL_TIMEOUT";
constexpr int default_timeout_seconds = 300;
constexpr int longest_timeout_seconds = 86400;

// The run's exclusive lock on its task file, released when the run ends: a
// second run of the same task finds it taken.
class task_lock {
public:
    explicit task_lock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~task_lock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    task_lock(const task_lock&) = delete;
    task_lock& operator=(const task_lock&) = delete;

    // False when another run holds the lock.
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

// The "start" record could not be written: the run ends unconverted.
class log_refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string unwritable_log_text(const std::string& reason) {
    return "the task log cannot be written (" + reason + "); nothing was converted";
}

void say_records_refused(const std::string& reason) {
    forms::say_on_stderr("records could not be written to the task log (" + reason + ")");
}

// Ends the log of a run that failed with the errors record, and says so in one
// line that names the task and the log. When the log did not take its records,
// that is said instead, after `failure` (what failed, when it is known here).
void end_with_errors(const task_run_steps& steps, const std::string& log_path,
                     const std::string& failure) {
    const std::string record = errors_end_record();
    steps.record(record, log_path);
    if (const std::string refused = steps.log_error(); !refused.empty()) {
        if (!failure.empty())
            forms::say_on_stderr(failure);
        say_records_refused(refused);
        return;
    }
    forms::say_on_stderr(failed_run_notice(forms::command_line(), record, log_path));
}

} // namespace

const std::string& log_path_of(const task_file& task) {
    return task.kind == task_kind::mysql ? task.mysql.log_path : task.excel.log_path;
}

int run_timeout_seconds() {
    const char* setting = std::getenv(timeout_variable);
    if (setting == nullptr || *setting == '\0')
        return default_timeout_seconds;
    const std::string_view text(setting);
    int seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size() || seconds < 1 ||
        seconds > longest_timeout_seconds)
        throw std::invalid_argument(std::string(timeout_variable) +
                                    " must be a whole number of seconds from 1 to " +
                                    std::to_string(longest_timeout_seconds));
    return seconds;
}

void run_task(const task_run_steps& steps) {
    const std::string task_path = forms::program_file(forms::command_line() + ".mdc").string();
    const task_lock lock(task_path);
    task_file task;
    std::string error;
    const bool read = read_open_task(steps.kind, task, error);
    const std::string& log_path = log_path_of(task);
    // A log path that is not absolute comes from a garbled task file: writing
    // there would drop a file into whatever folder the run started in.
    const bool log_usable = std::filesystem::path(log_path).is_absolute();
    if (!read) {
        if (!log_usable) {
            forms::say_on_stderr(error);
            return;
        }
        steps.record(error, log_path);
        end_with_errors(steps, log_path, error);
        return;
    }
    if (!log_usable) {
        forms::say_on_stderr("task file '" + task_path +
                             "', line 2: the task log is not named by an absolute path; "
                             "nothing was converted");
        return;
    }
    if (!lock.held()) {
        forms::say_on_stderr("another run of the task '" + forms::command_line() +
                             "' is still under way; nothing was converted");
        steps.record(task_running_record(), log_path);
        return;
    }
    steps.prepare(task);

    int failures = 0;
    std::string escaped; // a failure no step recorded itself
    try {
        std::string reason;
        if (!forms::FileExists(log_path)) {
            steps.write_header(log_path);
            reason = steps.log_error();
        } else if (!can_append_to_log(log_path, reason)) {
            reason = log_excerpt(reason);
        }
        if (!reason.empty())
            throw log_refused(unwritable_log_text(reason));
        mysql_conn()->SetTimeout(run_timeout_seconds());
        failures = steps.convert([&] {
            steps.record("start", log_path);
            if (const std::string refused = steps.log_error(); !refused.empty())
                throw log_refused(unwritable_log_text(refused));
        });
    } catch (const log_refused& e) {
        forms::say_on_stderr(e.what());
        return;
    } catch (const std::exception& e) {
        escaped = e.what();
        steps.record(escaped, log_path);
        ++failures;
    }
    if (failures > 0) {
        end_with_errors(steps, log_path, escaped);
        return;
    }
    steps.record("end", log_path);
    if (const std::string refused = steps.log_error(); !refused.empty()) {
        say_records_refused(refused);
        return;
    }
    forms::set_exit_status(0);
}
