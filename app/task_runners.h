#pragma once

struct excel_task;

// Unattended runners of the three task kinds. Each runs the skeleton of
// app/task_run.h with its engine's steps: it reads the rest of the task file
// open under task_file_number (common/open_task.h: read_open_task), closes it
// and converts.

// Kind "mysql": MySQL tables to a workbook.
void cmd_mysql2excel();
// Kind "Excel" (any kind but "mysql" and "php"): worksheets to MySQL tables.
void cmd_tabulon();
// Kind "php": worksheets to a PHP import script.
void cmd_excel2php();

// Fills the program-wide workbook record and target database from an "Excel"
// or "php" task: every sheet line becomes a selected sheet whose columns are
// selected, in the task file's order; the column types are read from the
// workbook later.
void fill_source_book(const excel_task& task);

// True when a sheet line of an "Excel" or "php" task names a sheet.
bool names_a_sheet(const excel_task& task);
