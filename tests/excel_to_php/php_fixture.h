#pragma once

#include <string>
#include <vector>

// The workbooks of the PHP generator tests, written by openpyxl (Debian's
// Python) into a fresh temporary folder once per test program.

// The folder holding php.xlsx: sheet "Data" (id, name, when, notes, "a,)b"),
// sheet "Empty" (a header row only) and sheet "Times" (times of day only); and
// parts.xlsx: sheet "Parts" (id, name) with the ids 1 to 4.
const std::string& php_fixture_dir();

// Reads the sheets and columns of the workbook at path into source_book, as
// the worksheet screen does.
void load_source_book(const std::string& path);

// The lines of a piece, split at CR LF; a text after the last CR LF (there
// should be none) is the last entry.
std::vector<std::string> lines_of(const std::string& piece);

// The whole file at path.
std::string read_file(const std::string& path);
