#pragma once

#include "platform/workbook/Workbook.h"

#include <optional>
#include <string>
#include <string_view>

// The value rules: how a cell turns into text and a serial into a date. Everything that shows,
// compares or writes a cell's value as text goes through these, so every road agrees.

namespace workbook {

// A number as text: the fewest significant digits that read back as the same double (so
// every number keeps its value and a typed one its digits), "." as separator, laid out as with
// at least 15 digits of precision, an exponent where the number needs one: 12.5 -> "12.5",
// 0.1 -> "0.1", 0.1+0.2 -> "0.30000000000000004", 2^53 -> "9007199254740992", 1e20 -> "1E+20",
// 1e-5 -> "1E-05", the largest double -> "1.7976931348623157E+308".
std::string number_text(double value);

struct DateTimeParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool has_date() const { return year != 0; }
    bool has_time() const { return hour != 0 || minute != 0 || second != 0; }
};

// A serial date as calendar parts, rounded to the second. In the 1900 system serials 1 to 59
// are shifted by one day (the system counts a 1900-02-29 that does not exist), serial 60 gives
// year 1900, month 2, day 29, and 61 onward and the negative serials count from 1899-12-30;
// the 1904 system counts from 1904-01-01, its negative serials too. A serial from 0 to below 1
// is a time of day alone (year 0) in both systems. Below 0 the whole days count back and the
// fraction still counts forward from midnight: -0.25 of the 1900 system is 1899-12-29 18:00.
// A serial before 0001-01-01, past 9999-12-31 or not finite gives nullopt: no calendar date.
std::optional<DateTimeParts> serial_to_datetime(double serial, DateSystem system);

// The inverse for a calendar date and time (proleptic Gregorian): the serial in the system.
double datetime_to_serial(const DateTimeParts& parts, DateSystem system);

// What a date cell holds, by its serial and its format's kind.
enum class DateContent : std::uint8_t {
    // A date and time of the calendar in the workbook's date system. A time-only format
    // ("hh:mm") only hides the date of a serial of a day or more.
    Moment,
    // A serial from 0 to below 1 under a date or time format that is not elapsed time: a time
    // of day without a date, in either date system.
    TimeOfDay,
    // A span of time: any serial under an elapsed-time format ("[h]:mm:ss"), and a serial that
    // no calendar date has (serial_to_datetime gives none).
    Duration,
};
DateContent date_content(double serial, FormatKind kind, DateSystem system);

// The days since 1899-12-30 00:00 of a moment or a time of day, the same in both date
// systems: whole days by the calendar and the time of day as the fraction, counted straight
// on (1899-12-29 18:00 is -0.25). The 1900 system's serials 1 to 59 gain the day it counts
// for 1900-02-29, and its serial 60, that day, falls on 1900-02-28; the 1904 system's serials
// gain 1462 days, but for a time of day. A duration's span needs no such change.
double days_since_1899(double serial, DateSystem system);

// A date as text: "YYYY-MM-DD" at midnight, "HH:MM:SS" for a time of day, otherwise
// "YYYY-MM-DD HH:MM:SS" (also under a time-only format, which hides the date). A duration under
// an elapsed-time format is hours, minutes and seconds, the hours as many as it has:
// 1.0625 -> "25:30:00", -0.0625 -> "-01:30:00". A serial that no calendar date has is written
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
