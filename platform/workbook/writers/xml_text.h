#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Pieces of SpreadsheetML text shared by the OOXML writer.

namespace workbook {

// Appends text escaped for XML element content or an attribute value. Control characters
// that XML cannot carry become "_xHHHH_", and an "_x" that would read as such an escape
// has its "_" written as "_x005F_", so every text reads back as it was.
void append_xml_text(std::string& out, std::string_view text);

// "A", "B", ..., "Z", "AA", ... for a 0-based column.
void append_column_name(std::string& out, std::uint32_t column);

// Shortest text that reads back as the same double ("." as decimal separator).
void append_number(std::string& out, double value);

} // namespace workbook
