#pragma once

#include "platform/workbook/WorkbookReader.h"

#include <ostream>
#include <string>

// Writes a workbook as JSON: its sheets, each with its cells as text and its table view
// (range, column names and types, data rows as text). Used by the wbdump tool, the tests and
// the benchmark.

struct DumpOptions {
    bool cells = true; // every stored cell, [row, column, kind, text]
    bool rows = true;  // the table view's data rows
};

void dump_json(workbook::WorkbookReader& reader, std::ostream& out, const DumpOptions& options);
// The JSON string literal of a UTF-8 text.
std::string json_string(std::string_view text);
