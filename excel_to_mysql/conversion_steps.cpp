/*
 * Runs the conversion against a MySQL connection and a workbook recordset, with a
 * conversion_driver choosing sheets and columns and receiving every report. convert_sheets takes
 * each chosen sheet through convert_table, which opens the rows, may drop the table, creates it
 * and copies through copy_rows. copy_rows feeds the row loop a batcher_sink, which passes rows to
 * an insert_batcher and alters columns between flushes. One recordset serves every sheet in turn,
 * so each open must be closed before the next. sheets_ready opens and closes every sheet to check
 * it without reporting.
 */
#include "excel_to_mysql/conversion_steps.h"

#include "common/workbook_rec.h"
#include "excel_to_mysql/row_loop.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/OledbError.h"
#include "platform/oledb/Recordset.h"

#include <algorithm>
#include <vector>

using mysql_client::MYSQL_CONNECTION;

namespace {

// The columns of a sheet that a step takes, in array order.
template <typename Pred>
std::vector<const column_rec*> columns_where(const sheet_rec& sheet, Pred pred) {
    std::vector<const column_rec*> taken;
    // Clamps to both the array length and column_count, with a negative count taken as 0. Five
    // columns with column_count 3 yields the first three.
    const auto count = std::min<std::size_t>(
        sheet.columns.size(), static_cast<std::size_t>(std::max<int>(sheet.column_count, 0)));
    for (std::size_t i = 0; i < count; ++i)
        if (pred(sheet.columns[i]))
            taken.push_back(&sheet.columns[i]);
    return taken;
}

// The column definitions of the sheet's CREATE TABLE: the columns the driver
// creates, in array order.
std::vector<table_column> column_definitions(const conversion_driver& driver,
                                             const sheet_rec& sheet) {
    std::vector<table_column> definitions;
    for (const column_rec* column :
         columns_where(sheet, [&](const column_rec& c) { return driver.creates_column(c); }))
        definitions.push_back({column->name, column->mysql_type});
    return definitions;
}

bool all_typed(const std::vector<table_column>& definitions) {
    // A column with an empty type has none. A sheet with no created columns counts as typed.
    return std::none_of(definitions.begin(), definitions.end(),
                        [](const table_column& c) { return c.mysql_type.empty(); });
}

// The direct conversion's end of the row loop: the rows go through an insert
// batcher, which is flushed before each ALTER TABLE and after the last row.
class batcher_sink final : public row_sink {
public:
    // Holds references and a view of table, so those must outlive the sink.
    batcher_sink(conversion_driver& driver, MYSQL_CONNECTION& conn, oledb::Recordset& rows,
                 std::string_view table, const std::vector<std::string>& columns,
                 insert_batch_limits limits)
        : driver_(driver), conn_(conn), rows_(rows), table_(table),
          batcher_(driver, conn, table, columns, limits) {}

    void process_pending_messages() override { driver_.process_pending_messages(); }
    bool canceled() override { return driver_.canceled(); }
    bool null_for_unreadable_field() const override { return false; }
    void value_error(std::string_view description) override {
        // The description goes to the batcher as an error of the row being read.
        batcher_.row_error(std::string(description));
    }
    void change_column(const column_rec& column, std::string_view type) override {
        // The ALTER comes after the rows read before this one.
        batcher_.flush();
        // Goes through change_datatype, so an ALTER failure reaches driver.mysql_failed.
        change_datatype(driver_, conn_, table_, column.name, type);
    }
    bool paces_after(const cell_value& cell, const column_rec& column) const override {
        // True only for a cell that is not empty in a column that is not "double".
        return cell.type != cell_value::kind::empty && column.mysql_type != "double";
    }
    void add_row(const std::vector<std::string>& values) override { batcher_.add_row(values); }
    // Progress is reported against the recordset's RecordCount.
    void row_done(std::int32_t row) override { driver_.row_done(row, rows_.RecordCount()); }
    void rows_end() override { batcher_.flush(); }
    void rows_unreadable(std::string_view description) override {
        driver_.rows_unreadable(description);
    }

private:
    conversion_driver& driver_;
    MYSQL_CONNECTION& conn_;
    oledb::Recordset& rows_;
    std::string_view table_;
    insert_batcher batcher_;
};

} // namespace

bool execute_statement(conversion_driver& driver, MYSQL_CONNECTION& conn, std::string_view sql) {
    // Success is judged by the connection's error number afterwards, not by a return value.
    conn.Execute(sql);
    if (conn.Error().Number() == 0)
        return true;
    driver.mysql_failed(conn.Error().Description());
    return false;
}

bool use_db(conversion_driver& driver, MYSQL_CONNECTION& conn, std::string_view db) {
    driver.process_pending_messages();
    return execute_statement(driver, conn, use_database_sql(db));
}

bool create_new_db(conversion_driver& driver, MYSQL_CONNECTION& conn, std::string_view db) {
    driver.process_pending_messages();
    const auto form =
        driver.run_statements() ? database_statements::run : database_statements::screen;
    if (!execute_statement(driver, conn, create_database_sql(db, form)))
        return false;
    // The USE result is not checked here; its failure has already gone to mysql_failed, and true
    // is still returned once CREATE succeeded.
    use_db(driver, conn, db);
    driver.database_created(db);
    return true;
}

bool overwrite_db(conversion_driver& driver, MYSQL_CONNECTION& conn, std::string_view db) {
    driver.process_pending_messages();
    const auto form =
        driver.run_statements() ? database_statements::run : database_statements::screen;
    // If the drop fails, no create is tried.
    if (!execute_statement(driver, conn, drop_database_sql(db, form)))
        return false;
    driver.process_pending_messages();
    return create_new_db(driver, conn, db);
}

void drop_table(conversion_driver& driver, MYSQL_CONNECTION& conn, std::string_view table) {
    driver.process_pending_messages();
    // Runs without execute_statement, so a failure reaches no report.
    conn.Execute(drop_table_sql(table));
}

void change_datatype(conversion_driver& driver, MYSQL_CONNECTION& conn, std::string_view table,
                     std::string_view column, std::string_view type) {
    driver.process_pending_messages();
    execute_statement(driver, conn, change_column_sql(table, column, type));
}

void convert_table(conversion_driver& driver, MYSQL_CONNECTION& conn, oledb::Connection& workbook,
                   oledb::Recordset& rows, std::string_view table, sheet_rec& sheet,
                   bool drop_first, insert_batch_limits limits) {
    driver.process_pending_messages();
    driver.table_started(table);
    const std::vector<table_column> definitions = column_definitions(driver, sheet);
    // Nothing is dropped before the sheet that refills the table has been
    // opened and every column has its type: a sheet that cannot be read, or a
    // table that could not be created again, leaves the old table as it was.
    const bool readable = open_sheet_rows(driver, workbook, rows, table, sheet);
    if (drop_first && readable && all_typed(definitions))
        drop_table(driver, conn, table);
    // Runs even when the sheet is unreadable or a type is missing. IF NOT EXISTS then leaves a
    // kept table as it was.
    conn.Execute(create_table_sql(table, definitions));
    const bool created = conn.Error().Number() == 0;
    // table_not_created is asked only after a failed CREATE, and its answer decides whether the
    // rows are copied anyway.
    if ((created || driver.table_not_created(table, conn.Error().Description())) && readable)
        copy_rows(driver, conn, rows, table, sheet, limits);
    else if (readable)
        rows.Close();
    // Called on every path, failed ones included.
    driver.table_done(sheet);
}

void convert_sheets(conversion_driver& driver, MYSQL_CONNECTION& conn, oledb::Connection& workbook,
                    oledb::Recordset& rows, workbook_rec& book, bool drop_first,
                    insert_batch_limits limits) {
    const auto count = std::min<std::size_t>(
        book.sheets.size(), static_cast<std::size_t>(std::max<int>(book.sheet_count, 0)));
    // Counts only the sheets taken, unlike the array index passed to prepare_sheet.
    int done = 0;
    for (std::size_t i = 0; i < count; ++i) {
        driver.process_pending_messages();
        // Checked between sheets; a sheet already started runs through convert_table.
        if (driver.canceled())
            break;
        sheet_rec& sheet = book.sheets[i];
        if (!driver.takes_sheet(sheet))
            continue;
        driver.prepare_sheet(sheet, static_cast<int>(i));
        convert_table(driver, conn, workbook, rows, sheet.name, sheet, drop_first, limits);
        driver.sheets_done(++done);
    }
}

bool sheets_ready(const conversion_driver& driver, oledb::Connection& workbook,
                  oledb::Recordset& rows, const workbook_rec& book) {
    const auto count = std::min<std::size_t>(
        book.sheets.size(), static_cast<std::size_t>(std::max<int>(book.sheet_count, 0)));
    for (std::size_t i = 0; i < count; ++i) {
        const sheet_rec& sheet = book.sheets[i];
        if (!driver.takes_sheet(sheet))
            continue;
        // Types are checked first, so a sheet lacking one is never opened.
        if (!all_typed(column_definitions(driver, sheet)))
            return false;
        std::vector<std::string> names;
        for (const column_rec* column :
             columns_where(sheet, [&](const column_rec& c) { return driver.reads_column(c); }))
            names.push_back(column->name);
        try {
            // The rows are opened with the same source and column names as open_sheet_rows.
            // Closing at once leaves the recordset free; only an OledbError turns into false.
            rows.Open(select_sheet_sql(names, driver.select_source(sheet.name, sheet)), workbook, 1,
                      3, -1);
            rows.Close();
        } catch (const oledb::OledbError&) {
            return false;
        }
    }
    return true;
}

std::string table_not_created_text(std::string_view table, std::string_view reason) {
    // The blanks inside the quotes give "Table ' t ' couldn't be created : reason".
    return "Table ' " + std::string(table) + " ' couldn't be created : " + std::string(reason);
}

cell_value cell_of(const oledb::Variant& value) {
    using K = oledb::Variant::Kind;
    switch (value.kind()) {
    case K::Null:
        // Null gives the default cell: empty, 0 and "".
        return {};
    case K::Number:
        return {cell_value::kind::number, value.number(), value.as_text()};
    case K::Boolean:
        return {cell_value::kind::boolean, value.number(), value.as_text()};
    case K::Date:
        return {cell_value::kind::date, value.number(), value.as_text()};
    case K::Time:
        return {cell_value::kind::time, value.number(), value.as_text()};
    case K::Text:
        break;
    }
    // Text leaves the switch to reach this return, which carries no number.
    return {cell_value::kind::text, 0, value.as_text()};
}

bool open_sheet_rows(conversion_driver& driver, oledb::Connection& workbook, oledb::Recordset& rows,
                     std::string_view table, const sheet_rec& sheet) {
    driver.process_pending_messages();
    // The source is asked for before rows_started is told.
    const std::string source = driver.select_source(table, sheet);
    driver.rows_started();
    std::vector<std::string> select_names;
    for (const column_rec* column :
         columns_where(sheet, [&](const column_rec& c) { return driver.reads_column(c); }))
        select_names.push_back(column->name);
    try {
        rows.Open(select_sheet_sql(select_names, source), workbook, 1, 3, -1);
    } catch (const oledb::OledbError& e) {
        driver.rows_unreadable(e.description());
        return false;
    }
    return true;
}

void populate_table(conversion_driver& driver, MYSQL_CONNECTION& conn, oledb::Connection& workbook,
                    oledb::Recordset& rows, std::string_view table, sheet_rec& sheet,
                    insert_batch_limits limits) {
    if (open_sheet_rows(driver, workbook, rows, table, sheet))
        copy_rows(driver, conn, rows, table, sheet, limits);
}

void copy_rows(conversion_driver& driver, MYSQL_CONNECTION& conn, oledb::Recordset& rows,
               std::string_view table, const sheet_rec& sheet, insert_batch_limits limits) {
    const std::vector<const column_rec*> read =
        columns_where(sheet, [&](const column_rec& c) { return driver.reads_column(c); });
    // The k-th written column takes the k-th field of the SELECT.
    std::vector<const column_rec*> written;
    std::vector<std::string> insert_names;
    for (const column_rec* column : read)
        if (column->selected) {
            written.push_back(column);
            insert_names.push_back(column->name);
        }
    // The sink and its batcher live only through this copy.
    batcher_sink sink(driver, conn, rows, table, insert_names, limits);
    copy_rows_into(rows, written, sink);
}
