#pragma once

#include "platform/workbook/Workbook.h"

#include <optional>
#include <string>
#include <string_view>

// The value rules: how a cell turns into text and a serial into a date. Everything that shows,
// compares or writes a cell's value as text goes through these, so every road agrees.

namespace workbook {

// A number as text: up to 15 significant digits, "." as separator, an exponent where the
// number needs one: 12.5 -> "12.5", 1e20 -> "1E+20", 0.1+0.2 -> "0.3", 1e-5 -> "1E-05".
std::string number_text(double value);

struct DateTimeParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool has_date() const { return year != 0; }
    bool has_time() const { return hour != 0 || minute != 0 || second != 0; }
};

// A serial date as calendar parts, rounded to the second. In the 1900 system serials 1 to 59
// are shifted by one day (the system counts a 1900-02-29 that does not exist), serial 60 gives
// year 1900, month 2, day 29, and 61 onward count from 1899-12-30; the 1904 system counts from
// 1904-01-01. A serial below 1 is a time of day alone (year 0) in both systems. A negative
// serial, one past 9999-12-31 or one that is not finite gives nullopt: it stays a number.
std::optional<DateTimeParts> serial_to_datetime(double serial, DateSystem system);

// The inverse for a calendar date and time (proleptic Gregorian): the serial in the system.
double datetime_to_serial(const DateTimeParts& parts, DateSystem system);

// A date as text: "YYYY-MM-DD" at midnight, "HH:MM:SS" for a time alone, otherwise
// "YYYY-MM-DD HH:MM:SS". Under a time-only format (kind Time or Elapsed) a value of a day or
// more is a duration in hours: 1.0625 -> "25:30:00". A serial out of the date range is written
// as a number.
std::string date_text(double serial, FormatKind kind, DateSystem system);

// "True" / "False".
std::string_view boolean_text(bool value);

// The text of any cell value: numbers by number_text, DateTime by date_text, booleans
// "True"/"False", text as it is; Empty and Error cells read as the empty text.
std::string value_text(CellType type, double number, std::string_view text, FormatKind kind,
                       DateSystem system);

// Kind of a number format code: dates are codes with d, m, y, h or s outside quotes, escapes
// and [..] sections; [h], [m], [s] make an elapsed time; currency symbols make Currency.
FormatKind classify_format_code(std::string_view code);

// Built-in format of id (BIFF and OOXML ids 0-58): its code, or "" when the id has none.
// Ids 14-22, 45-47 and the locale ids 27-36 and 50-58 are dates.
std::string builtin_format_code(unsigned id);
FormatKind builtin_format_kind(unsigned id);

} // namespace workbook
