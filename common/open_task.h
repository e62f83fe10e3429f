#pragma once

#include <string>
#include <string_view>

struct task_file;

// The task file the program was started with (app/task_dispatch.h opens it and
// reads line 1, the kind; the runner of that kind reads the rest).

// The number of the open task file (platform/forms/FileSystem.h numbered
// files): set when the task file is opened; the runner reads the remaining
// lines through it and closes it.
extern int task_file_number;

// Reads the rest of the task file open under task_file_number as a task of
// `kind` ("Excel", "php" or "mysql": line 1 chose the runner) and closes the
// file; false with the reason in `error` when the task cannot be read.
bool read_open_task(std::string_view kind, task_file& task, std::string& error);
