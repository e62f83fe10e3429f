#pragma once

#include <functional>
#include <string>
#include <string_view>

// The last record of an unattended run. A run that recorded no failure ends
// with the end record ("end"); one that recorded any failure ends with
// errors_end_record instead, so the log never reports success for it.

// "task finished with errors  at:" followed by the date and time now.
std::string errors_end_record();

// Writes the last record of a run through record (the engine's
// regester_tskinfo) and returns whether the run succeeded: true when failures
// is 0.
bool record_run_end(int failures, const std::function<void(std::string_view mycase)>& record);
