#pragma once

#include "excel_to_mysql/conversion_driver.h"
#include "excel_to_mysql/conversion_sql.h"
#include "excel_to_mysql/insert_batcher.h"

#include <string>
#include <string_view>

struct workbook_rec;

namespace mysql_client {
class MYSQL_CONNECTION;
}
namespace oledb {
class Connection;
class Recordset;
class Variant;
} // namespace oledb

// The steps of an Excel-to-MySQL conversion that the conversion screen and
// unattended runs share. Each takes the driver that decides their differences
// (conversion_driver.h), the MySQL connection the statements run on and, for
// the row copy, the open workbook connection and the recordset to read with.
// Every step that sends a statement first lets the driver process pending
// window messages.

// Runs one statement. A failure (the connection's error number is not 0
// afterwards) goes to driver.mysql_failed; returns whether it succeeded.
bool execute_statement(conversion_driver& driver, mysql_client::MYSQL_CONNECTION& conn,
                       std::string_view sql);

// Creates the database (the driver's form of CREATE DATABASE), selects it and
// tells the driver; false when the creation failed.
bool create_new_db(conversion_driver& driver, mysql_client::MYSQL_CONNECTION& conn,
                   std::string_view db);
// USE db; false when it failed.
bool use_db(conversion_driver& driver, mysql_client::MYSQL_CONNECTION& conn, std::string_view db);
// Drops the database when it exists and creates it afresh; false when either
// failed.
bool overwrite_db(conversion_driver& driver, mysql_client::MYSQL_CONNECTION& conn,
                  std::string_view db);

// DROP Table IF EXISTS; its failure is not reported (the CREATE TABLE IF NOT
// EXISTS that follows keeps the table then).
void drop_table(conversion_driver& driver, mysql_client::MYSQL_CONNECTION& conn,
                std::string_view table);

// ALTER TABLE ... CHANGE to give column c the type; a failure is reported.
void change_datatype(conversion_driver& driver, mysql_client::MYSQL_CONNECTION& conn,
                     std::string_view table, std::string_view column, std::string_view type);

// The table step of one sheet, whose table is named table: opens the sheet's rows
// (open_sheet_rows), then drops the table when drop_first, but only when the sheet could be
// opened and every column to create has its type, so that an unreadable sheet never costs the
// table its rows; creates the table with the columns the driver takes, and copies the rows
// (copy_rows) unless the sheet could not be opened or the driver stops that after a failed
// CREATE TABLE.
void convert_table(conversion_driver& driver, mysql_client::MYSQL_CONNECTION& conn,
                   oledb::Connection& workbook, oledb::Recordset& rows, std::string_view table,
                   sheet_rec& sheet, bool drop_first,
                   insert_batch_limits limits = default_insert_batch_limits);

// The sheet loop: every sheet of the book that the driver takes, in array
// order, through convert_table; stops before the next sheet once the driver
// is canceled.
void convert_sheets(conversion_driver& driver, mysql_client::MYSQL_CONNECTION& conn,
                    oledb::Connection& workbook, oledb::Recordset& rows, workbook_rec& book,
                    bool drop_first, insert_batch_limits limits = default_insert_batch_limits);

// Opens the rows of the sheet: one SELECT of the columns the driver reads, from the source the
// driver names. A SELECT the workbook refuses (a workbook that cannot be read, a column it does
// not have) goes to driver.rows_unreadable with the workbook's own description, and false is
// returned.
bool open_sheet_rows(conversion_driver& driver, oledb::Connection& workbook, oledb::Recordset& rows,
                     std::string_view table, const sheet_rec& sheet);

// Copies the rows of the sheet, opened by open_sheet_rows, into its table through the row loop
// of row_loop.h: for each row the value texts of conversion_sql.h, each column changed to "time"
// or "mediumtext" before the INSERT of a row that asks for it. The rows' INSERTs go through an
// insert_batcher with the limits (insert_batcher.h): stored rows and the driver's records are
// those of one INSERT per row, in the same order, while the statements sent carry many rows
// where the table allows. Held rows are sent before each ALTER, at the end of the rows, when the
// driver is canceled (every row read is sent, as without batching) and when reading fails. The
// recordset is closed at the end.
void copy_rows(conversion_driver& driver, mysql_client::MYSQL_CONNECTION& conn,
               oledb::Recordset& rows, std::string_view table, const sheet_rec& sheet,
               insert_batch_limits limits = default_insert_batch_limits);

// open_sheet_rows, then copy_rows when the sheet could be opened.
void populate_table(conversion_driver& driver, mysql_client::MYSQL_CONNECTION& conn,
                    oledb::Connection& workbook, oledb::Recordset& rows, std::string_view table,
                    sheet_rec& sheet, insert_batch_limits limits = default_insert_batch_limits);

// True when every sheet of the book that the driver takes can be opened and has a type for every
// column the driver creates. Nothing is reported: the table steps report each sheet that cannot.
// Only then may the target database be dropped, for a table that cannot be refilled would be
// lost with it.
bool sheets_ready(const conversion_driver& driver, oledb::Connection& workbook,
                  oledb::Recordset& rows, const workbook_rec& book);

// What a CREATE TABLE the server refused is told with, on the screen and in
// the task log: "Table ' t ' couldn't be created : " and the server's reason.
std::string table_not_created_text(std::string_view table, std::string_view reason);

// A field value of the workbook side as a cell of the value rules: a date is
// given as its date value (days since 1899-12-30), a time as its span in days.
cell_value cell_of(const oledb::Variant& value);
