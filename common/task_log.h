#pragma once

#include "common/date_text.h"

#include <string>
#include <string_view>
#include <vector>

// The task log of a scheduled task: one header, then the records of every
// run, appended. UTF-8 text with CR LF line ends; times are general date texts
// (common/date_text.h). The schedule dialog writes the creation header when the
// task is made; a run that finds no log file writes its run header first.
//
// The *_header functions give a header's text; the write_* functions create
// or empty the log file and write that text in one write. A date value `when`
// defaults to now. All writers return false with a description in error when
// the file cannot be written. No header or record ever carries a password.

// Creation header of an Excel-to-MySQL or Excel-to-PHP task (schedule dialog
// of the Excel side): the task name, the source workbook, the target database
// and the selected sheets, one per line, followed by an empty line.
std::string excel_creation_header(std::string_view task_name, double when,
                                  std::string_view source_workbook, std::string_view target_db,
                                  const std::vector<std::string>& sheets);
[[nodiscard]] bool write_excel_creation_header(const std::string& path, std::string_view task_name,
                                               std::string_view source_workbook,
                                               std::string_view target_db,
                                               const std::vector<std::string>& sheets,
                                               std::string& error, double when = now_date());

// Creation header of a MySQL-to-Excel task (schedule dialog of the MySQL side):
// the task name, the source database, the target workbook and the converted
// tables, one per line, followed by an empty line.
std::string mysql_creation_header(std::string_view task_name, double when,
                                  std::string_view source_db, std::string_view target_workbook,
                                  const std::vector<std::string>& tables);
[[nodiscard]] bool write_mysql_creation_header(const std::string& path, std::string_view task_name,
                                               std::string_view source_db,
                                               std::string_view target_workbook,
                                               const std::vector<std::string>& tables,
                                               std::string& error, double when = now_date());

// Run header of the Excel-to-MySQL engine (also used by PHP tasks), written by
// its recreate_logfile when a run finds no log file. The task name is the
// program's whole command line.
std::string excel_run_header(std::string_view task_name, std::string_view source_workbook,
                             std::string_view target_db, double when);
[[nodiscard]] bool write_excel_run_header(const std::string& path, std::string_view task_name,
                                          std::string_view source_workbook,
                                          std::string_view target_db, std::string& error,
                                          double when = now_date());

// Run header of the MySQL-to-Excel engine, written by its recreate_logfile.
std::string mysql_run_header(std::string_view task_name, std::string_view source_db,
                             std::string_view target_workbook, double when);
[[nodiscard]] bool write_mysql_run_header(const std::string& path, std::string_view task_name,
                                          std::string_view source_db,
                                          std::string_view target_workbook, std::string& error,
                                          double when = now_date());

// How a writer of records lays out the "start" record.
enum class record_style {
    engine,       // the Excel-to-MySQL and MySQL-to-Excel engines: one line
    php_generator // the PHP generator: followed by an empty line, as every record
};

// The record for mycase, compared exactly: "start" gives the start record,
// "end" the end record followed by an empty line, any other text that text
// (its log_excerpt) followed by an empty line.
std::string task_record(std::string_view mycase, record_style style, double when);

// Outside text in a log (names, paths, descriptions, message records) is
// quoted at most to its first max_log_excerpt characters, followed by
// excerpt_cut when it was longer: a log line stays short whatever a workbook,
// task file or server hands over. The headers quote their values so too.
inline constexpr std::size_t max_log_excerpt = 1000;
inline constexpr std::string_view excerpt_cut = " [...]";
std::string log_excerpt(std::string_view text);

// True when the log at path, which exists, can be opened for appending;
// otherwise false with the reason in error. Nothing is written.
[[nodiscard]] bool can_append_to_log(const std::string& path, std::string& error);

// Appends one record to the log at path (creating the file when missing) and
// closes it again, so the log is complete on disk after every record.
[[nodiscard]] bool append_task_record(const std::string& path, std::string_view mycase,
                                      record_style style, std::string& error,
                                      double when = now_date());
