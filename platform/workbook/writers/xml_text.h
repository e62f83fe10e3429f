#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Pieces of SpreadsheetML text shared by the OOXML writer.

namespace workbook {

// The declaration that starts every part, and the namespaces of SpreadsheetML parts: those of
// transitional documents, then those of strict ones.
inline constexpr const char* kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kPkgRelNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kRelTypeBase =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr const char* kStrictMainNs = "http://purl.oclc.org/ooxml/spreadsheetml/main";
inline constexpr const char* kStrictRelNs =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";

// Appends text escaped for XML element content or an attribute value. Characters that XML
// cannot carry (control characters, U+FFFE, U+FFFF) become "_xHHHH_", and an "_x" that would
// read as such an escape has its "_" written as "_x005F_", so every text reads back as it was.
// Bytes that are not valid UTF-8 never reach the part: each becomes U+FFFD.
void append_xml_text(std::string& out, std::string_view text);

// "A", "B", ..., "Z", "AA", ... for a 0-based column.
void append_column_name(std::string& out, std::uint32_t column);

// Shortest text that reads back as the same double ("." as decimal separator).
void append_number(std::string& out, double value);

} // namespace workbook
