#pragma once

#include <functional>
#include <string>
#include <string_view>

struct task_file;

// One unattended run of a scheduled task, the same skeleton for the three
// kinds; each kind passes in its engine's steps (task_run_steps).
//
//  1. The run takes an exclusive lock on its task file, held until it ends.
//  2. The rest of the open task file is read (common/open_task.h) and the file
//     closed. A task that cannot be read ends the run: the reason goes into
//     the task's log when its path was read, followed by errors_end_record
//     and its line on standard error (as in step 9), else to standard error.
//  3. The log path must be absolute: any other (a garbled task file) ends the
//     run with the reason on standard error, and no log is written, so a run
//     never drops a file into the folder it was started in.
//  4. A task whose lock another run holds ends here: the canceled record
//     (task_running_record) and the reason on standard error.
//  5. prepare fills the program-wide records and the engine from the task.
//  6. The log must take records: a missing log gets the kind's run header
//     (write_header), an existing one must open for appending. When it does
//     not, the reason goes to standard error and nothing is converted.
//  7. The run's MySQL connection gets its timeout (run_timeout_seconds).
//  8. convert runs the kind's steps: the "start" record (through the start
//     callback it is given, which ends the run unconverted when the log does
//     not take it), the checks, the connection and the conversion, each
//     recording its own failures. A failure that escapes them is recorded as
//     a message and counts as one failure.
//  9. The end record: "end" when no failure was recorded, otherwise
//     errors_end_record (app/run_records.h): every run that reaches its log
//     and fails ends the log with it, whichever step failed, and says so in
//     one line on standard error naming the task, that record and the log
//     (failed_run_notice).
// 10. The exit status is set to 0 when the run wrote "end" and every record
//     reached the log (the dispatch set it to 1 before); a record that did not
//     is said on standard error.
// Whatever goes to standard error goes to the system log too when there is no
// window system (platform/forms/SystemLog.h).
struct task_run_steps {
    // The kind the task file is read as: "mysql", "Excel" or "php".
    std::string_view kind;
    // Appends one record to the log at log_path: "start", "end" or a message
    // (the engine's regester_tskinfo).
    std::function<void(std::string_view mycase, const std::string& log_path)> record;
    // Why the last record that could not be written failed; empty when every
    // record was written.
    std::function<std::string()> log_error;
    // Fills the program-wide records and the engine from the task read.
    std::function<void(const task_file& task)> prepare;
    // Writes the run header into the log at log_path, which does not exist.
    std::function<void(const std::string& log_path)> write_header;
    // The run from its "start" record to its last step; start writes the
    // "start" record. Returns the number of failures recorded; a step that
    // ends the run early records why and counts it.
    std::function<int(const std::function<void()>& start)> convert;
};

void run_task(const task_run_steps& steps);

// The log path of a task read, line 2, whatever its kind.
const std::string& log_path_of(const task_file& task);

// The setting TABULON_MYSQL_TIMEOUT: how many seconds the run's MySQL
// connection waits for the server when connecting and for each read and write
// before the statement fails; unset, 300. Throws std::invalid_argument unless
// it is a whole number from 1 to 86400.
int run_timeout_seconds();
