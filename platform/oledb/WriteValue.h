#pragma once

#include "platform/oledb/SqlText.h"

#include <optional>
#include <string>
#include <string_view>

// How a value written through a recordset becomes a cell. Values arrive as text (or Null).
// Numeric columns store a number when the text is a plain decimal number that a double holds
// exactly as written, so that storing it loses no digit (a bigint beyond 2^53 or a long
// decimal stays text, a double's own shortest text is a number); time columns store a duration
// (elapsed hours, so 100:00:00 stays 100 hours; a negative time stays text); date columns store
// the serial of a date "YYYY-MM-DD" from 1900-03-01 on; every other text, and every value that
// cannot be converted (a zero date, a date before 1900-03-01, whose serial spreadsheet programs
// show as different days), is stored as text. Null and "" leave the cell empty.

namespace oledb {

struct CellValue {
    enum class Kind { Empty, Number, Time, Date, Text } kind = Kind::Empty;
    double number = 0; // Number; Time: the duration in days; Date: the serial (1900 system)
    std::string text;  // Text
};

// The number a text denotes when it can be stored as a number without losing a digit:
// optional sign, digits with an optional "." and an optional exponent, whose double written
// back as its text (workbook::number_text, the shortest that reads back) has the same sign,
// significant digits and power of ten (so
// "0.50", "5e-1" and ".5" are the number 0.5; "9007199254740993" stays text).
std::optional<double> exact_number(std::string_view text);

// The serial of "h:mm:ss" or "hh:mm:ss" (hours may exceed 23), with optional fractional
// seconds; nullopt for any other text.
std::optional<double> time_serial(std::string_view text);

// The serial (1900 system) of a calendar date "YYYY-MM-DD" from 1900-03-01 to 9999-12-31;
// nullopt for any other text.
std::optional<double> date_serial(std::string_view text);

CellValue convert_for_write(JetType type, const std::optional<std::string>& value);

} // namespace oledb
