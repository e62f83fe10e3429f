#pragma once

#include "platform/scheduler/Trigger.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How a scheduled task is written into a crontab: pure functions, no table access.
//
// Marker line: "# " + tag + " task " + the name with every byte outside A-Z a-z 0-9 . _ -
// written as "%" and two upper-case hex digits.
//
// Entry line: the five time fields, a blank, then the command:
//   [guard && ]NAME=q(value) ... q(program) q(argument)
//
//   trigger   fields           guard (only when needed)
//   Daily     MM HH * * *      start after today: [ "$(date +\%Y\%m\%d)" -ge YYYYMMDD ]
//   Weekly    MM HH * * d,d    as Daily (days 0 Sunday ... 6 Saturday)
//   Monthly   MM HH N * *      as Daily
//   Once      MM HH D M *      always: [ "$(date +\%Y\%m\%d)" = YYYYMMDD ] (the entry stays
//                              in the table; the guard keeps it from running again)
//
// Cron hands the command to /bin/sh after its own pass over it: Debian's cron drops a backslash
// that stands before "%" or "\", and cuts the command at a bare "%" (the rest becomes the
// command's input, each "%" a newline). q(text) therefore quotes for both: single quotes around
// the text, each "\" written "\\", each "'" written '\'' and each "%" written '\%'. Cron turns
// that back into a single-quoted shell word that gives the shell every byte of the text.

namespace scheduler {

std::string shell_quote(std::string_view text);

std::string marker_line(std::string_view tag, std::string_view name);
// The name a marker line of that tag carries, or nothing when the line is no such marker (or
// its encoding is not the one marker_line writes).
std::optional<std::string> marker_name(std::string_view tag, std::string_view line);

// "MM HH * * *" and the like, for a trigger that trigger_error accepts.
std::string time_fields(const Trigger& trigger);
// The guard's test for a trigger on a given today, or empty when none is needed.
std::string start_guard(const Trigger& trigger, const Date& today);

// What cron runs: the guard, the variable settings, the program and its argument.
std::string entry_command(const Trigger& trigger, const Date& today,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          std::string_view program, std::string_view argument);
// The whole entry line (without its newline).
std::string entry_line(const Trigger& trigger, std::string_view command);

} // namespace scheduler
