#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct task_file;

// One unattended run of a scheduled task, the same skeleton for the three
// kinds; each kind passes in its engine's steps (task_run_steps).
//
//  1. The rest of the open task file is read (common/open_task.h) and the file
//     closed. A task that cannot be read ends the run: the reason is recorded
//     in the task's log when its path was read, else written to standard
//     error.
//  2. prepare fills the program-wide records and the engine from the task.
//  3. A missing log gets the kind's run header (write_header).
//  4. convert runs the kind's steps: the "start" record, the checks, the
//     connection and the conversion, each recording its own failures. A
//     failure that escapes them is recorded as a message and ends the run
//     without an end record; so does a step that ends the run itself
//     (convert returns no count).
//  5. The end record: "end" when no failure was recorded, otherwise
//     errors_end_record (app/run_records.h).
//  6. The exit status is set to 0 when the run wrote "end" and every record
//     reached the log (the dispatch set it to 1 before).
// When a record about a failure cannot be written either, the failure is
// written to standard error.
struct task_run_steps {
    // The kind the task file is read as: "mysql", "Excel" or "php".
    std::string_view kind;
    // Appends one record to the log at log_path: "start", "end" or a message
    // (the engine's regester_tskinfo).
    std::function<void(std::string_view mycase, const std::string& log_path)> record;
    // True once a record could not be written.
    std::function<bool()> log_failed;
    // Fills the program-wide records and the engine from the task read.
    std::function<void(const task_file& task)> prepare;
    // Writes the run header into the log at log_path, which does not exist.
    std::function<void(const std::string& log_path)> write_header;
    // The run from its "start" record to its last step. Returns the number of
    // failures recorded, or nothing when the run ended early with a record of
    // its own.
    std::function<std::optional<int>()> convert;
};

void run_task(const task_run_steps& steps);

// The log path of a task read, line 2, whatever its kind.
const std::string& log_path_of(const task_file& task);
