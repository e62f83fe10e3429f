#pragma once

#include <string>
#include <string_view>

// The records the task runners write into a task log themselves (the engines
// name their own). Each is the text of one message record; "start" and "end"
// are the record kinds every engine's regester_tskinfo knows.

// The last record of a run that recorded a failure: "task finished with
// errors  at:" followed by the date and time now, so the log never reports
// success for it. A run without failures ends with "end" instead.
std::string errors_end_record();

// The one line a run that ended its log with record, the errors record, says
// on standard error (and, without a display, in the system log), since no one
// may read the log: "task '<task>': <record>; the log is <log path>".
std::string failed_run_notice(std::string_view task, std::string_view record,
                              std::string_view log_path);

// The source workbook of an "Excel" or "php" task is not there: the run ends
// without converting.
std::string workbook_missing_record(std::string_view workbook);

// The MySQL server could not be reached: the run ends without converting.
// reason is the server's or the client library's text (a refused login, a
// closed port), added after ": " when there is one.
std::string no_connection_record(std::string_view reason);

// Another run of the same task holds its lock: this run ends without
// converting. Dated as the start and end records are (" at:" and the date and
// time now), since it lands among the other run's records.
std::string task_running_record();

// The task's sheet lines name no sheet: nothing is converted, and the run
// ends with errors.
std::string no_sheet_record();

// A "php" run that recorded a failure does not put its script in place: what
// it left there instead (excel_to_php/php_script.h: script_left_text).
std::string script_kept_record(std::string_view left);
