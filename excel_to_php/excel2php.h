#pragma once

#include "common/php_script_settings.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/Recordset.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// What the rows piece of a sheet asks of the one who has the script written
// (php_script.h's driver, which adds the sheet loop's points). The row loop
// calls it as excel_to_mysql/row_loop.h says.
class php_rows_driver {
public:
    virtual ~php_rows_driver() = default;

    // Lets the user interface catch up: before each row, after each value of a
    // "datetime" column and after each row, and while a sheet's rows are read.
    virtual void process_pending_messages() = 0;
    // Tested before each row (and each sheet): true ends the rows, and the
    // sheet loop.
    virtual bool canceled() = 0;
    // The row bar: 0 at the start of each sheet, then rows done / row count x
    // 100 after each row.
    virtual void row_progress(double percent) = 0;
    // The rows of the sheet being written could not be read (the rows piece
    // then holds a comment line in their place).
    virtual void rows_unreadable(std::string_view reason) = 0;
};

// The PHP import-script generator. For users whose MySQL server refuses remote
// connections it turns the worksheets of source_book into a PHP script that,
// run once on the web server, creates the database and one table per sheet and
// inserts every row. The generator only reads the workbook and builds text:
// each operation returns one piece of the script, ending CR LF, and the caller
// writes the pieces in order (php_script_file below), each followed by one more
// line end:
//   "<?php", get_compatibility_code, get_row_report_code, get_header_code,
//   open_excel_connection, per sheet (current_sheet assigned first)
//   create_table and populate_tabel, get_closing_code, "?>".
//
// The script tells whether every row went in: each row's INSERT that the
// server refuses is counted (a row whose key the table holds already is not:
// appending the same rows again changes nothing) and the first refusal is
// printed with the server's text; the script ends with "Done" only when no
// row was refused, otherwise with how many rows were not written, and exits
// with status 1 (which a script run from the command line or by cron shows).
//
// Statements reach MySQL exactly as the direct conversion sends them
// (excel_to_mysql/conversion_sql.h). Outside text enters the script only
// through the functions of php_text.h, one for each place it lands in
// (comment line, single-quoted string, text printed into the page, statement
// in a double-quoted string), so no sheet, column or database name, value or
// error text can end its place and run as code. Right after it connects the
// script takes NO_BACKSLASH_ESCAPES out of its session's sql_mode, as the
// program's own connections do, so the backslash escapes of its values hold on
// every server.
//
// The script is written by the generator's settings (php_script_settings).
class excel2php : public php_script_settings {
public:
    std::string log_file; // task log that regester_tskinfo appends to

    excel2php();
    ~excel2php();
    excel2php(const excel2php&) = delete;
    excel2php& operator=(const excel2php&) = delete;

    // The piece written right after "<?php": on a PHP without the old mysql_*
    // functions it defines mysql_connect, mysql_query, mysql_select_db and
    // mysql_error over mysqli on one kept link, with the utf8mb4 character set
    // and errors returned rather than thrown; on an old PHP it does nothing.
    static std::string get_compatibility_code();

    // The piece after the compatibility piece: the count of rows the server
    // refused, $rowsNotWritten, and row_not_written(), which each row's line
    // calls when its INSERT fails: a duplicate key aside, it counts the row
    // and prints the first refusal with the table ($tabel) and the server's
    // text.
    static std::string get_row_report_code();

    // The piece before "?>": "echo '<p>Done';" when every row went in,
    // otherwise "N rows were not written" (or "1 row was not written")
    // printed and the script ended with exit status 1.
    static std::string get_closing_code();

    // The header piece: 32 lines, 30 when is_append_db is true. Line 22, right
    // after the connection, sets the session's sql_mode
    // (mysql_client::backslash_escapes_on) and stops the script when that fails.
    std::string get_header_code() const;

    // The table piece of the sheet tbl_name, with the selected columns of
    // current_sheet. In a task run it first logs "#-----creating tabel " + name.
    std::string create_table(const std::string& tbl_name);

    // The rows piece of the sheet tbl_name, written by the row loop of
    // excel_to_mysql/row_loop.h with the driver's hooks: one INSERT line per
    // row of the sheet (calling row_not_written when the INSERT fails), each
    // after the column-type change lines its values call for. In a task run it first logs
    // "#-----populating tabel" + name. The piece is handed to write as it is made, a line or less
    // at a time, so that a sheet of any size takes memory for one row. Cells that cannot be read or
    // converted leave their step undone; rows that cannot be read give a PHP comment line naming
    // the sheet and the error, and in a task run the error is logged and counted in failures().
    void populate_tabel(const std::string& tbl_name, php_rows_driver& driver,
                        const std::function<void(std::string_view text)>& write);
    // The same piece as one text (all of it in memory).
    std::string populate_tabel(const std::string& tbl_name, php_rows_driver& driver);
    // The same with the driver of a generator outside the screen: the pending
    // messages processed each time (forms::DoEvents), Cancel outside task runs,
    // no row bar.
    std::string populate_tabel(const std::string& tbl_name);

    // The column-type change line: ALTER TABLE ... CHANGE to new_datatype.
    std::string change_datatype(std::string_view tabel_name, std::string_view col_name,
                                std::string_view new_datatype);

    // Opens the workbook source_book.file_path with the provider its path asks
    // for. Throws oledb::OledbError.
    void open_excel_connection();
    // Releases the recordset and closes the workbook connection.
    void close_excel_connection();

    // Appends a record to log_file: "start" and "end" give the start and end
    // records, any other text is written as it is; each is followed by an empty
    // line. Throws std::runtime_error when the log cannot be written.
    void regester_tskinfo(std::string_view mycase);

    // The failures populate_tabel has recorded in task runs.
    int failures() const { return failures_; }

private:
    oledb::Connection& connection();
    oledb::Recordset& recordset();

    std::unique_ptr<oledb::Connection> excel_connection;
    std::unique_ptr<oledb::Recordset> excel_recordset;
    int failures_ = 0;
};

// The program's one generator, which the PHP screen gives the wizard's script
// settings (common/excel_side.h: php_settings) and runs; created on first use and
// kept until the program ends.
excel2php& php_engine();

// The script file: created with mode 0600, for it holds the MySQL password,
// or emptied when it exists. Each piece is followed by a line end. Text is
// gathered and written in blocks; close writes the rest. Throws
// std::runtime_error naming the script when the file cannot be opened or
// written: shown, or path when shown is empty (a file written beside the
// script is named as the script).
class php_script_file {
public:
    explicit php_script_file(const std::string& path, std::string shown = {});
    ~php_script_file();
    php_script_file(const php_script_file&) = delete;
    php_script_file& operator=(const php_script_file&) = delete;

    // A piece followed by a line end.
    void write_piece(std::string_view piece);
    // Text as it is, to continue a piece.
    void write(std::string_view text);
    // Writes what is gathered and closes the file; a failure throws.
    void close();

private:
    static constexpr std::size_t buffer_size = 1u << 16;

    void flush();

    std::string shown_;
    int fd_ = -1;
    std::string buffer_;
};
