#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct column_rec;
struct sheet_rec;

// What drives an Excel-to-MySQL conversion. The conversion steps (database,
// table and row statements, value texts, the row loop) are written once; the
// conversion screen and unattended runs each give them a driver that says
// where failures go, which sheets and columns take part, where the rows are
// read from, and how progress and Cancel are seen.
//
//  point                 conversion screen              unattended run
//  MySQL failures        message box; in a sheet's      task log record
//                        rows, the sheet's message
//  other errors          skipped silently               task log record
//  unreadable rows       the sheet's message            task log record
//  database statements   "CREATE DATABASE ", no blank   "Create Database if not exists ",
//                        after "IF EXISTS"              blank after "IF EXISTS", record
//  sheets taken          selected                       non-empty name
//  CREATE TABLE columns  selected, with name and type   with a name
//  failed CREATE TABLE   shown with the server's        recorded with the server's
//                        reason, rows copied all the    reason, no rows
//                        same
//  SELECT columns        selected                       with a name
//  SELECT source         source name without "'"        name + "$"
//  INSERT failures       the sheet's message (rows not  recorded, duplicate keys excepted
//                        written, first reason),
//                        duplicate keys excepted
//  rows stored changed   the sheet's message (rows not  recorded with the first warning
//                        written whole), and counted
//                        (rows_not_written_whole)
//  progress, Cancel      bars, status label, Cancel     none
//
// Calls during the row copy of one table (populate_table), for each row r:
//   process_pending_messages, canceled (true: no further row is read; the
//   rows read so far are still sent), then per column process_pending_messages
//   around any ALTER TABLE and for each non-numeric value, then
//   process_pending_messages and row_done(r, record count) once the row's
//   values are built.
// The rows' INSERTs are gathered into multi-row statements (insert_batcher.h),
// so a row may be sent after its row_done, and a row's other_error,
// insert_failed and row_changed may arrive after later rows' row_done. They
// arrive in row order, as one INSERT per row gives them: a row's other_error
// records, then its insert_failed or row_changed; and all of them before any
// ALTER TABLE that follows the
// row (mysql_failed), before the row copy returns, and before an error that
// ends it (rows_unreadable). Inside process_pending_messages the rows held in a
// batch are not on the server yet: a statement of the driver's own (the list
// of databases) runs after the batch in flight, and reading the table there
// would miss the rows held; ending the program there would lose them. After
// a Cancel the row loop sends them at its next test of canceled.
class conversion_driver {
public:
    virtual ~conversion_driver() = default;

    // Lets the user interface catch up; called before every statement, at every
    // sheet and twice per row.
    virtual void process_pending_messages() = 0;

    // A MySQL statement failed with the server's text.
    virtual void mysql_failed(std::string_view description) = 0;
    // Any other failure of a step (a workbook that cannot be opened, a date
    // that cannot be read back, whose value is then written as its text).
    virtual void other_error(std::string_view description) = 0;
    // The rows of a sheet cannot be read, or no more of them (a SELECT the
    // workbook refuses, a damaged sheet): the row copy ends there.
    virtual void rows_unreadable(std::string_view description) = 0;

    // True: the database statements of unattended runs ("Create Database if
    // not exists ", "DROP DATABASE IF EXISTS `db`"); false: those of the
    // conversion screen.
    virtual bool run_statements() const = 0;
    // A database was created by create_new_db.
    virtual void database_created(std::string_view db) = 0;

    // The sheet takes part in the conversion.
    virtual bool takes_sheet(const sheet_rec& sheet) const = 0;
    // The sheet, number index of the workbook record, is about to be converted
    // (the conversion screen puts its columns into worksheet order here).
    virtual void prepare_sheet(sheet_rec& sheet, int index) = 0;
    // done sheets have been converted.
    virtual void sheets_done(int done) = 0;
    // The column is defined by CREATE TABLE.
    virtual bool creates_column(const column_rec& column) const = 0;
    // The column is read by the SELECT (and, when selected, written by INSERT).
    virtual bool reads_column(const column_rec& column) const = 0;
    // The sheet name the SELECT reads from (without brackets) for the table of
    // the sheet.
    virtual std::string select_source(std::string_view table, const sheet_rec& sheet) const = 0;

    // CREATE TABLE of table failed with the server's text; returns whether the
    // rows are copied all the same.
    virtual bool table_not_created(std::string_view table, std::string_view description) = 0;
    // The table step of the sheet has ended (rows copied or not).
    virtual void table_done(sheet_rec& sheet) = 0;
    // A row's INSERT failed with the server's error number and text (the
    // row's own one-row INSERT: the same number and text as without batching).
    virtual void insert_failed(std::int32_t number, std::string_view description) = 0;
    // A row's INSERT stored it changed: the server drew warnings (a text cut to
    // fit its column, a number clipped, a character the column cannot hold
    // replaced); warning is the first one's text.
    virtual void row_changed(std::string_view warning) = 0;

    // True once the user has canceled the conversion; tested before each sheet
    // and each row.
    virtual bool canceled() = 0;
    // Progress: a table step begins; its rows begin; row number row (from 0) of
    // record_count rows has been read and handed on to be sent.
    virtual void table_started(std::string_view table) = 0;
    virtual void rows_started() = 0;
    virtual void row_done(std::int32_t row, std::int32_t record_count) = 0;
};
