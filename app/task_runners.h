#pragma once

#include <string>
#include <string_view>

struct excel_task;
struct task_file;

// Unattended runners of the three task kinds. Each reads the rest of the task
// file open under task_file_number (app/task_dispatch.h) and closes it.

// Kind "mysql": MySQL tables to a workbook.
void cmd_mysql2excel();
// Kind "Excel" (any kind but "mysql" and "php"): worksheets to MySQL tables.
void cmd_tabulon();
// Kind "php": worksheets to a PHP import script.
void cmd_excel2php();

// Reads the rest of the task file open under task_file_number as a task of
// `kind` ("Excel", "php" or "mysql": line 1 chose the runner) and closes the
// file; false with the reason in `error` when the task cannot be read.
bool read_open_task(std::string_view kind, task_file& task, std::string& error);

// Fills the program-wide workbook record and target database from an "Excel"
// or "php" task: every sheet line becomes a selected sheet whose columns are
// selected, in the task file's order; the column types are read from the
// workbook later.
void fill_source_book(const excel_task& task);
