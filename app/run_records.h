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

// The source workbook of an "Excel" or "php" task is not there: the run ends
// without converting.
std::string workbook_missing_record(std::string_view workbook);

// The MySQL server could not be reached: the run ends without converting.
std::string no_connection_record();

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
