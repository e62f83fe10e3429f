#pragma once

#include "common/open_task.h"

#include <functional>
#include <string>

// Starting the program with a task name runs that scheduled task unattended:
// the task file "<name>.mdc" in the program folder names its kind on line 1,
// and the runner of that kind reads the rest of the file and converts.

// The three runners, one per kind.
struct task_runner_set {
    std::function<void()> mysql2excel; // kind "mysql"
    std::function<void()> tabulon;     // any other kind ("Excel")
    std::function<void()> excel2php;   // kind "php"
};

// The program's own runners (app/task_runners.h).
task_runner_set default_task_runners();

// Runs the task that the command line names and ends the program; returns at
// once, doing nothing, when the command line is empty (the wizard starts).
//   - pending window messages are processed once;
//   - the task file is the program folder / (command line + ".mdc"), the
//     command line taken exactly as it is (blanks inside included);
//   - a missing file gives notice("command line is not correct "), names the
//     file looked for on standard error and ends the program with status 1;
//   - a file that cannot be opened or read, or that is empty, writes the
//     reason to standard error and ends the program with status 1 (there is
//     no task log to write to before the log path is read);
//   - what goes to standard error goes to the system log too when there is no
//     window system (platform/forms/SystemLog.h);
//   - otherwise the file stays open under task_file_number after line 1 and
//     line 1 selects the runner by an exact, case-sensitive compare: "mysql",
//     "php", anything else the Excel-to-MySQL runner.
// The exit status is set to 1 before the runner runs: a runner sets it to 0
// when its run reaches its end record. After the runner returns the program
// ends (runners may also end it themselves).
void dispatch_task(const std::string& command_line,
                   const std::function<void(const std::string& text)>& notice,
                   const task_runner_set& runners = default_task_runners());
