#pragma once

#include "mysql_to_excel/database_rec.h"

#include <cstdint>
#include <string>
#include <string_view>

// The export's plan of sheets and the statement and record texts it uses.
//
// A table of r rows goes to r / 65000 + 1 worksheets (integer division): 0 to
// 64999 rows give one sheet, 65000 to 129999 two, and so on; a row count that
// is an exact multiple of 65000 gives a last sheet holding its header only.
// Sheet k (1-based) takes the rows from position (k - 1) * 65000 on, in the
// order the server returns them: 65000 rows, the last sheet the rest.

inline constexpr std::int32_t rows_per_sheet = 65000;

// The number of sheets for a row count.
std::int32_t sheet_count(std::int64_t rows);

// The name of sheet k of a table: the table name when it has one sheet,
// otherwise the table name followed by k ("orders1", "orders2").
std::string sheet_name(std::string_view table, std::int32_t nsheets, std::int32_t k);

// The position of the first row of sheet k, and how many rows it takes of a
// table with `rows` rows split into nsheets sheets.
std::int64_t sheet_offset(std::int32_t k);
std::int64_t sheet_rows(std::int64_t rows, std::int32_t nsheets, std::int32_t k);

// "select count(*) from `table`".
std::string row_count_text(std::string_view table);

// The SELECT of sheet k: the selected columns of the table in backquotes,
// joined by ","; a table with one sheet reads the whole table, a split one
// adds "limit offset,count" (written without a blank before "from" and before
// "limit", which the server accepts after a closing backquote).
std::string sheet_select_text(const table_rec& table, std::int32_t nsheets, std::int32_t k,
                              std::int64_t count);

// The CREATE TABLE of a sheet for the workbook provider:
// "create table [sheet]([name] type size,...);" over the selected fields.
std::string create_sheet_text(std::string_view sheet, const table_rec& table);

// The text a value of a column of bytes (character set binary: the BLOB family,
// BINARY, VARBINARY) is written as: its bytes when they are valid UTF-8 (text
// kept in a blob stays text), otherwise "0x" and two upper-case hexadecimal
// digits per byte, as the server writes such a literal, so no byte is lost.
std::string binary_value_text(std::string_view bytes);

// Task-log records of the export.
// The notice for a table split into several sheets.
std::string split_notice(std::string_view table);
// Texts of a sheet's column longer than the 32,767 characters a cell holds:
// count of them were cut to that length.
std::string cut_texts_notice(std::string_view sheet, std::string_view column, std::size_t count);
// The target workbook is held by another process.
std::string file_in_use_record(std::string_view workbook);
// A sheet that the workbook cannot find under its name or its mended names.
std::string invalid_sheet_name_record(std::string_view sheet);
// The folder a new workbook was to be written in does not exist.
std::string missing_folder_record(std::string_view folder);
// An export into a new workbook stopped before its end: the file at the target
// is as it was before the run (existed), or there is none.
std::string workbook_kept_record(std::string_view workbook, bool existed);
