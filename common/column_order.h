#pragma once

#include <cstdint>
#include <string>

// Putting the selected columns of a worksheet into sheet order. The column
// records of source_book list a sheet's columns in the catalog's order, which
// need not be the sheet's; the PHP generator writes them in sheet order:
//   if (load_column_ordinals(sheet.source_name, i) == -1)
//       reorder_columns_by_ordinal(i);

// Reads the 0-based sheet position of every selected column of sheet i of
// source_book from the workbook's columns rowset into its ordinal; row j of the
// sheet's rows describes column record j. tableName is the sheet's source_name.
// Returns -1 when every selected column got its ordinal, 0 on any failure (the
// workbook cannot be opened, no rows for the sheet, fewer rows than columns);
// ordinals written before the failure stay. Never throws.
std::int16_t load_column_ordinals(std::string tableName, std::int16_t i);

// Moves every selected column record of sheet i to the index of its ordinal;
// positions where no selected column sits get an empty record and unselected
// columns are dropped; column_count stays. Of two selected columns with the
// same ordinal the later one is kept. Throws std::out_of_range, changing
// nothing, when a selected column's ordinal lies outside 0 to column_count - 1
// (the column would be lost).
void reorder_columns_by_ordinal(std::int16_t i);
