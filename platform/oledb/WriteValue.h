#pragma once

#include "platform/oledb/SqlText.h"

#include <optional>
#include <string>
#include <string_view>

// How a value written through a recordset becomes a cell. Values arrive as text (or Null).
// Numeric columns store a number when the text is a plain decimal number of at most 15
// significant digits, so that storing it loses no digit (a bigint or a long decimal stays
// text); time columns store a time serial; every other text, and every value that cannot be
// converted, is stored as text. Null and "" leave the cell empty.

namespace oledb {

struct CellValue {
    enum class Kind { Empty, Number, Time, Text } kind = Kind::Empty;
    double number = 0; // Number; Time: the serial (fraction of a day, a day or more as a duration)
    std::string text;  // Text
};

// The number a text denotes when it can be stored as a number without losing a digit:
// optional sign, digits with an optional "." and an optional exponent, at most 15
// significant digits, within the range of a double.
std::optional<double> exact_number(std::string_view text);

// The serial of "h:mm:ss" or "hh:mm:ss" (hours may exceed 23), with optional fractional
// seconds; nullopt for any other text.
std::optional<double> time_serial(std::string_view text);

CellValue convert_for_write(JetType type, const std::optional<std::string>& value);

} // namespace oledb
