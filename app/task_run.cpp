#include "app/task_run.h"

#include "app/run_records.h"
#include "common/open_task.h"
#include "common/task_file.h"
#include "platform/forms/Application.h"
#include "platform/forms/FileSystem.h"

#include <exception>
#include <iostream>

namespace {

void say_on_stderr(std::string_view text) {
    std::cerr << forms::exe_name() << ": " << text << std::endl;
}

// Records a failure that ends the run; standard error takes it when the log
// does not.
void record_failure(const task_run_steps& steps, std::string_view failure,
                    const std::string& log_path) {
    if (!log_path.empty()) {
        steps.record(failure, log_path);
        if (!steps.log_failed())
            return;
    }
    say_on_stderr(failure);
}

} // namespace

const std::string& log_path_of(const task_file& task) {
    return task.kind == task_kind::mysql ? task.mysql.log_path : task.excel.log_path;
}

void run_task(const task_run_steps& steps) {
    task_file task;
    std::string error;
    const bool read = read_open_task(steps.kind, task, error);
    const std::string& log_path = log_path_of(task);
    if (!read) {
        record_failure(steps, error, log_path);
        return;
    }
    steps.prepare(task);

    std::optional<int> failures;
    try {
        if (!forms::FileExists(log_path))
            steps.write_header(log_path);
        failures = steps.convert();
    } catch (const std::exception& e) {
        record_failure(steps, e.what(), log_path);
    }
    if (!failures)
        return;
    if (*failures > 0) {
        steps.record(errors_end_record(), log_path);
        return;
    }
    steps.record("end", log_path);
    if (!steps.log_failed())
        forms::set_exit_status(0);
}
