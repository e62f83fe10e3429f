/*
 * Gives the selected columns of a source_book sheet their sheet positions, then reorders that
 * sheet's column records by them. load_column_ordinals reads the positions from the workbook's
 * schema rowset, which is filtered to one table and walked in step with the records.
 * reorder_columns_by_ordinal then scatters the selected records into a scratch vector by position
 * and copies it back, so it needs the ordinals that the first call wrote.
 */
#include "common/column_order.h"

#include "common/workbook_rec.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/OledbError.h"
#include "platform/oledb/Recordset.h"

#include <stdexcept>
#include <vector>

namespace {

// Schema selector passed to OpenSchema to get the column rowset.
constexpr int columns_schema = 4;

// Bounds-checks a sheet index; inside load_column_ordinals this throw becomes the 0 result.
sheet_rec& sheet_at(std::int16_t i) {
    if (i < 0 || static_cast<std::size_t>(i) >= source_book.sheets.size())
        throw std::out_of_range("there is no sheet " + std::to_string(i));
    return source_book.sheets[static_cast<std::size_t>(i)];
}

// A negative column_count counts as no columns, and a count above the records held throws rather
// than reading past them.
std::size_t column_count_of(const sheet_rec& sheet) {
    const std::size_t count =
        sheet.column_count > 0 ? static_cast<std::size_t>(sheet.column_count) : 0;
    if (count > sheet.columns.size())
        throw std::out_of_range("sheet '" + sheet.name + "' has fewer column records than " +
                                std::to_string(count));
    return count;
}

} // namespace

std::int16_t load_column_ordinals(std::string tableName, std::int16_t i) {
    oledb::Connection connection;
    oledb::Recordset rows;
    try {
        sheet_rec& sheet = sheet_at(i);
        const workbook_connection settings =
            workbook_connection_for(workbook_site::column_order, source_book.file_path);
        connection.Provider(settings.provider);
        connection.Properties("Extended Properties").Value = settings.extended_properties;
        connection.Open(settings.connection_text, "", "");
        rows = connection.OpenSchema(columns_schema);
        rows.MoveFirst();
        // Clears any earlier filter before the table filter is set; a name that already holds a
        // quote is used as written, and any other name is quoted.
        rows.Filter(0);
        if (tableName.find('\'') != std::string::npos)
            rows.Filter("table_name  = " + tableName);
        else
            rows.Filter("table_name =  '" + tableName + "'");
        const std::size_t count = column_count_of(sheet);
        // Row j pairs with record j, so the cursor also advances for unselected columns.
        for (std::size_t j = 0; j < count; ++j) {
            column_rec& column = sheet.columns[j];
            if (column.selected) {
                const double position = rows.Fields("ordinal_position").Value().number();
                // ordinal_position counts from 1, so a value of 3 stores ordinal 2.
                column.ordinal = static_cast<std::int16_t>(position - 1);
            }
            rows.MoveNext();
        }
        rows.Close();
        connection.Close();
        return -1;
    } catch (const std::exception&) {
        // Only what reached the open state (1) is closed before 0 is reported.
        if (rows.State() == 1)
            rows.Close();
        if (connection.State() == 1)
            connection.Close();
        return 0;
    }
}

void reorder_columns_by_ordinal(std::int16_t i) {
    sheet_rec& sheet = sheet_at(i);
    const std::size_t count = column_count_of(sheet);
    std::vector<column_rec> scratch(count);
    for (std::size_t j = 0; j < count; ++j) {
        const column_rec& column = sheet.columns[j];
        if (!column.selected)
            continue;
        // The sheet itself is touched only by the final copy, so a throw here leaves it as it was.
        if (column.ordinal < 0 || static_cast<std::size_t>(column.ordinal) >= count)
            throw std::out_of_range("column '" + column.name + "' of sheet '" + sheet.name +
                                    "' has the position " + std::to_string(column.ordinal) +
                                    ", outside the sheet's " + std::to_string(count) + " columns");
        // A later selected column with the same ordinal overwrites an earlier one.
        scratch[static_cast<std::size_t>(column.ordinal)] = column;
    }
    for (std::size_t j = 0; j < count; ++j)
        sheet.columns[j] = scratch[j];
}
