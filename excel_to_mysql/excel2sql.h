#pragma once

#include "excel_to_mysql/insert_batcher.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace oledb {
class Catalog;
class Connection;
class Recordset;
} // namespace oledb

// The Excel-to-MySQL engine of unattended runs. The task runner creates one
// per run, sets its two flags and calls its public operations; the PHP runner
// uses one for its file tests, its log and its column types.
//
// It converts the sheets of source_book that have a name into tables of
// target_db_name on the program's connection mysql_conn, with the steps the
// conversion screen shares (conversion_steps.h), and reports every failure as a
// record of the task log whose path each operation takes last.
class excel2sql {
public:
    excel2sql();
    ~excel2sql();
    excel2sql(const excel2sql&) = delete;
    excel2sql& operator=(const excel2sql&) = delete;

    // Drop the target database and create it afresh before the conversion.
    bool is_drop_db = false;
    // Drop each target table before creating it.
    bool is_drop_tbl = false;
    // How many rows one INSERT of the row copy carries at most
    // (insert_batcher.h); one_insert_per_row sends one INSERT per row.
    insert_batch_limits batch_limits = default_insert_batch_limits;

    // True when mysql_conn is open.
    bool check_mysql_connection() const;
    // Closes mysql_conn and releases it.
    void CloseCn();
    // True when the file exists.
    bool chk_file_exists(const std::string& myfile) const;
    // Creates or empties the log and writes the run header: the task name is
    // the program's command line, then source_book.file_path, target_db_name
    // and the time now.
    void recreate_logfile(const std::string& mylogpath);
    // Appends one record: "start" the start record, "end" the end record, any
    // other text that text as a message record.
    void regester_tskinfo(std::string_view mycase, const std::string& mylogpath);
    // Opens mysql_conn on the server, without a database.
    void connect_to_mysql(const std::string& host, const std::string& user_name,
                          const std::string& Password, std::int32_t port);
    // Fills the MySQL types of the columns of source_book.sheets[sheet_index]
    // from the workbook's column types, looking the sheet up as sheet + "$"
    // (in apostrophes when it holds a blank) and each column by its name. A
    // column the sheet no longer has is recorded; it and the columns after it
    // keep an empty type.
    void get_columns_datatype(const std::string& sheet, std::int16_t sheet_index,
                              const std::string& logfile);
    // The MySQL type of a workbook column type given as decimal text.
    std::string convert_datatype_to_mysql(std::string_view xls_datatype) const;
    // The whole conversion: the database step (drop and create when
    // is_drop_db; USE, and create the database when USE fails), then every
    // sheet that has a name, in order; closes both connections at the end.
    // Nothing is dropped that the workbook cannot refill: a table stays when
    // its sheet cannot be opened or typed, and the database is not dropped
    // when any sheet cannot (its readable sheets' tables are then dropped and
    // created afresh one by one, and the record says so).
    void convert_db_structure(const std::string& logfile);

    bool create_new_db(const std::string& db_name, const std::string& logfile);
    bool use_db(const std::string& db_name, const std::string& logfile);
    bool overwrite_db(const std::string& db_name, const std::string& logfile);
    void convert_table(const std::string& tbl_name, std::int16_t tbl_index,
                       const std::string& logfile);
    void populate_table(const std::string& tbl_name, std::int16_t sheet_index,
                        const std::string& logfile);
    void change_datatype(const std::string& tabel_name, const std::string& col_name,
                         const std::string& new_datatype, const std::string& logfile);
    void drop_table(const std::string& table_name, const std::string& log_file);
    // Opens the workbook connection of the sheet loop on source_book.file_path;
    // a failure is recorded in the log of the conversion.
    void open_excel_connection();
    void close_excel_connection();

    // The number of failures recorded so far (a USE that the run mended by
    // creating the database is not counted), and whether a log record could
    // not be written.
    int failures() const { return failures_; }
    bool log_failed() const { return !log_error_.empty(); }
    // Why the last record that could not be written failed; empty when none
    // failed.
    const std::string& log_error() const { return log_error_; }

private:
    class run_driver;

    oledb::Connection& excel_connection();
    oledb::Recordset& excel_recordset();

    std::unique_ptr<oledb::Connection> excel_connection_;
    std::unique_ptr<oledb::Recordset> excel_recordset_;
    // The catalog of the last column-type lookup.
    std::unique_ptr<oledb::Catalog> type_catalog_;
    // The log that open_excel_connection records in: that of the running
    // conversion.
    std::string conversion_log_;
    int failures_ = 0;
    std::string log_error_;
    // The connection to the server was lost: the sheet and row loops stop.
    bool connection_lost_ = false;
};
