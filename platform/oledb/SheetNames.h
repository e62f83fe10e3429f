#pragma once

#include <string>
#include <string_view>
#include <vector>

// How sheets are named as tables, and how a table reference finds its sheet. Every place that
// takes a sheet reference (recordset sources, catalog tables, the schema filter, CREATE TABLE
// collisions) resolves it here, so they all agree.

namespace oledb {

// The table name of a worksheet: its name followed by "$", wrapped in single quotes when the
// name holds a blank: "Sheet1" -> "Sheet1$", "My Sheet" -> "'My Sheet$'".
std::string sheet_table_name(std::string_view sheet);

// The sheet a reference names, or -1. First, after removing one pair of surrounding single
// quotes and then one trailing "$", the reference equals the sheet's name without regard to
// case; failing that, removing every "'" and "$" from both sides names exactly one sheet.
// So "Sales Data$", "'Sales Data$'" and "Sales Data" all name the sheet Sales Data, and
// "Q1Plans$" names the sheet Q1$Plan's.
int resolve_sheet(std::string_view reference, const std::vector<std::string>& sheets);

} // namespace oledb
