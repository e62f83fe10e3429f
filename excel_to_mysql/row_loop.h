#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct cell_value;
struct column_rec;
namespace oledb {
class Recordset;
}

// The row loop of both Excel roads, written once: it reads the rows of a sheet
// from an open recordset, builds each field's value text by the rules of
// conversion_sql.h, and hands the results to a sink. The direct conversion's
// sink sends them through its insert batcher (copy_rows in
// conversion_steps.h); the PHP generator's writes them as lines of the script
// (excel2php::populate_tabel). What the two do differently is one hook each:
//
//  point                   direct conversion            PHP script
//  a field not readable    the rows end, unreadable     its value is NULL
//  a value's error         the row's other_error        left out
//  catching up after a     a non-empty value of a       every value of a
//  value                   column not "double"          "datetime" column
//  a column type change    held rows sent, then         ALTER TABLE line
//                          ALTER TABLE
//  a row                   to the insert batcher        INSERT line
//  progress                driver's row_done            the row bar
//  after the rows          held rows sent               nothing
//  rows not readable       driver's rows_unreadable     comment line, and
//                                                       the PHP driver told
//
// Calls for each row r, from 0: process_pending_messages, canceled (true: no
// further row is read), then per field in column order value_error when its
// text has an error, change_column when it asks for another column type,
// process_pending_messages when paces_after the value; then add_row,
// process_pending_messages and row_done(r). At the end, also after a Cancel
// and when reading fails: rows_end, then rows_unreadable with the workbook's
// description when an oledb::OledbError ended the reading. Other exceptions
// (a sink that cannot write) pass through, the recordset left open.
class row_sink {
public:
    virtual ~row_sink() = default;

    // Lets the user interface catch up.
    virtual void process_pending_messages() = 0;
    // True once the user has canceled; tested before each row.
    virtual bool canceled() = 0;
    // True: a field that cannot be read gives the value NULL; false: it ends
    // the rows as unreadable.
    virtual bool null_for_unreadable_field() const = 0;
    // The value text of the current row's field has an error (a date that
    // could not be read back; the value is written as its text).
    virtual void value_error(std::string_view description) = 0;
    // The column is to take the type ("time", "mediumtext") before the row's
    // INSERT.
    virtual void change_column(const column_rec& column, std::string_view type) = 0;
    // True: the user interface catches up after this value of the column.
    virtual bool paces_after(const cell_value& cell, const column_rec& column) const = 0;
    // The value texts of one row, one per column.
    virtual void add_row(const std::vector<std::string>& values) = 0;
    // Row number row (from 0) has been handed on.
    virtual void row_done(std::int32_t row) = 0;
    // No further row comes.
    virtual void rows_end() = 0;
    // The rows could not be read, or no more of them.
    virtual void rows_unreadable(std::string_view description) = 0;
};

// Copies the rows of the open recordset into the sink, the k-th field of each
// row as columns[k], and closes the recordset at the end.
void copy_rows_into(oledb::Recordset& rows, std::span<const column_rec* const> columns,
                    row_sink& sink);
