#pragma once

#include "common/php_script_settings.h"
#include "common/workbook_rec.h"

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

// Task files: everything an unattended run of a scheduled task needs. The
// schedule dialogs write them, the task runners read them back. A task file is
// named after its task with ".mdc" and lives in the program folder.
//
// Format: UTF-8 text, CR LF line ends, one value per line. A value is written
// as its text, alone on its line, and read back as the whole line without its
// line end: nothing is quoted, escaped, split or trimmed, so paths with commas
// or leading blanks survive. Line 1 names the kind; lines 2 to 11 hold the
// values of the kind; line 10 or 11 counts the item lines that follow.
//
//  line  "mysql"                "Excel"                 "php"
//  1     mysql                  Excel                   php
//  2     task log path          task log path           task log path
//  3     2 append, 1 new book   1 append to database    as "Excel"
//  4     target workbook        1 append to tables      as "Excel"
//  5     host                   source workbook         source workbook
//  6     user                   host                    host
//  7     scrambled password     user                    user
//  8     port, as typed         scrambled password      scrambled password
//  9     source database        port, as typed          target database
//  10    number of table lines  target database         PHP script path
//  11    1 format, 0 not        number of sheet lines   number of sheet lines
//  12 on table lines            sheet lines             sheet lines
//
// A table line is a table name. A sheet line is the sheet name, "(", each
// selected column followed by ",", then ")", with every ",)" made ")":
// Sales(ID,Price), or Sheet1() for a sheet without selected columns. Names
// are written as they are; a sheet whose names would not read back whole (a
// sheet name with "(", a column name with ")" or ",", a blank at the start of
// the first column or at the end of the last) is refused by the writers.
//
// Passwords are held in clear in the records below and stored scrambled
// (common/scramble_text.h). Task files are created with mode 0600.

enum class task_kind { mysql, excel, php };

// The file name of a task: the task name followed by ".mdc".
std::string task_file_name(std::string_view task_name);

// The kind that line 1 names: exactly "mysql" or "php"; any other text is the
// Excel-to-MySQL kind.
task_kind task_kind_of(std::string_view first_line);

// Kind "mysql": tables of a MySQL database exported to a workbook.
struct mysql_task {
    std::string log_path;         // line 2
    bool append_workbook = false; // line 3: written "2" when true, "1" when false;
                                  // read as true for any text but "1"
    std::string target_workbook;  // line 4
    std::string host;             // line 5
    std::string user;             // line 6
    std::string password;         // line 7 (clear here, scrambled in the file)
    std::string port;             // line 8, the port as typed
    std::int32_t port_number = 0; // set by the reader: line 8 as a number
    std::string database;         // line 9, the source database
    bool format_workbook = false; // line 11: "1" when true, "0" when false
    // Line 10 is the number of entries; lines 12 on hold the non-empty ones in
    // order. The reader gives exactly that many entries: one per item line in
    // order (an empty line gives an empty name), then empty names up to the
    // count.
    std::vector<std::string> tables;
};

// One selected worksheet of an Excel or PHP task.
struct task_sheet {
    std::string name;
    std::vector<std::string> columns; // the selected columns, in sheet order
};

// Kinds "Excel" (worksheets to MySQL tables) and "php" (worksheets to a PHP
// import script).
struct excel_task {
    bool php = false;             // line 1: "php" when true, "Excel" when false
    std::string log_path;         // line 2
    bool append_database = false; // line 3: "1" when true, "0" when false
    bool append_tables = false;   // line 4: "1" when true, "0" when false
    std::string source_workbook;  // line 5
    std::string host;             // line 6 (for "php": written into the script)
    std::string user;             // line 7 (likewise)
    std::string password;         // line 8 (clear here, scrambled in the file)
    std::string port;             // "Excel" line 9, the port as typed
    std::int32_t port_number = 0; // set by the reader for "Excel": line 9 as a number
    std::string database;         // "Excel" line 10, "php" line 9: the target database
    std::string php_file;         // "php" line 10: the script to write
    // Line 11 is the number of sheets; lines 12 on one sheet line each. The
    // reader skips empty lines and gives exactly that many entries: one per
    // sheet line in order, then entries with empty names up to the count.
    std::vector<task_sheet> sheets;
};

// A task file as read back: its kind and the record of that kind.
struct task_file {
    task_kind kind = task_kind::excel;
    std::string kind_text; // line 1 as it stands
    mysql_task mysql;      // filled for task_kind::mysql
    excel_task excel;      // filled for task_kind::excel and task_kind::php
};

// The sheet line of a sheet.
std::string sheet_line(const task_sheet& sheet);

// Reads a sheet line: the name is the text before the first "("; the text
// after it, with every ")" removed and surrounding blanks trimmed, is split at
// each "," into column names (each kept as it is); an empty column text gives
// no column. Returns false, with a description in error, for a line without "(".
[[nodiscard]] bool parse_sheet_line(std::string_view line, task_sheet& sheet, std::string& error);

// The longest line a task file holds, in bytes: far above what any path, name
// or sheet line needs (a sheet of 16384 columns with names of 64 characters),
// and a bound on what reading one costs.
inline constexpr std::size_t max_task_line = 4u << 20;

// Reads the next line of a task file: the text up to LF, without the CR before
// the LF; the last line needs no line end. `end` at the end of the file;
// `too_long` (line left empty) for a line of more than max_task_line bytes, of
// which no more than that is held in memory.
enum class task_line { read, end, too_long };
task_line read_task_line(std::istream& in, std::string& line);

// Reads a port as typed (the reader reads the count lines the same way): an
// optional sign and decimal digits, with blanks allowed around them, that fit
// in 32 bits. Returns false otherwise.
[[nodiscard]] bool parse_port(std::string_view text, std::int32_t& port);

// Write the whole task file at path, replacing any earlier one; a new file is
// created with mode 0600, an existing one keeps its mode (common/private_file.h:
// a failed write leaves the earlier file whole). They write nothing
// and return false with a description in error when a value cannot be stored:
// a value holding a line break, or a password holding a control character that
// would scramble to CR, LF or NUL (error is then unstorable_password_message),
// a line longer than max_task_line, or a sheet line that would not read back as
// the sheet and columns it was written from (the error names the first such
// name);
// also when the file cannot be written or the scramble key setting is invalid.
[[nodiscard]] bool write_mysql_task(const std::string& path, const mysql_task& task,
                                    std::string& error);
[[nodiscard]] bool write_excel_task(const std::string& path, const excel_task& task,
                                    std::string& error);

// The writers' checks alone: true when write_mysql_task or write_excel_task would store every
// value of the task; else false with the description the writer would give. Nothing is written
// (the file itself can still fail to be written).
[[nodiscard]] bool check_mysql_task(const mysql_task& task, std::string& error);
[[nodiscard]] bool check_excel_task(const excel_task& task, std::string& error);

// Reads the task file at path into task, unscrambling the password. Returns
// false with a description in error (naming the file and line) when the file
// cannot be read, ends before its count line, has a line longer than
// max_task_line, a port line that is not a number from 1 to 65535, a count
// line that is not a number from 0 to 32767, more item lines than its count,
// or a non-empty sheet line without "(". The values read before the fault stay
// in task, so a runner can still log the error when task.mysql.log_path or
// task.excel.log_path is set. The description names the line and what it
// should hold but never quotes a line: a file whose lines slipped may hold the
// scrambled password on any of them. Item lines are read one at a time, so a
// file of any length takes memory for its first 11 lines and its items only.
[[nodiscard]] bool read_task_file(const std::string& path, task_file& task, std::string& error);

// Reads the rest of a task file whose line 1, kind_line, has been read already:
// in stands at the start of line 2. Otherwise as read_task_file; path names the
// file in error descriptions.
[[nodiscard]] bool read_task_rest(std::string_view kind_line, std::istream& in,
                                  const std::string& path, task_file& task, std::string& error);

// The records a finished wizard hands to its schedule dialog, built from what
// the wizard chose; the dialog adds the log path and the other options.

// The MySQL server and database of a task.
struct task_server {
    std::string host;
    std::string user;
    std::string password; // in clear
    std::string port;     // as typed
    std::string database;
};

// The "mysql" task of an export: the tables, in order, from source to the
// workbook at target_workbook, appended to or made new.
mysql_task export_task(const task_server& source, const std::string& target_workbook,
                       bool append_workbook, std::vector<std::string> tables);

// The "Excel" task of a direct import: the selected sheets of book, each with
// its selected columns in sheet order, to target.
excel_task import_task(const workbook_rec& book, const task_server& target);

// The "php" task of the import script written by script: the same sheets, its
// server, database and script file; no port is stored (the script names its
// server in host_name).
excel_task php_import_task(const workbook_rec& book, const php_script_settings& script);
