#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct export_session;

// Thrown by an operation of an unattended run after it has recorded its
// failure in the task log: the run is over, and the runner ends the program
// with a failure status.
class run_ended : public std::runtime_error {
public:
    explicit run_ended(const std::string& record) : std::runtime_error(record) {}
};

// The MySQL-to-Excel engine: the listing of the source database (tables,
// columns, worksheet column types), the export of an unattended run and its
// task-log writers. The runner uses a fresh object for each run. Every
// statement runs on the program's one connection mysql_conn (common/globals.h).
// Table and database names are written in backquotes with every backquote
// inside doubled.
class mysql2excel {
public:
    mysql2excel();
    ~mysql2excel();
    mysql2excel(const mysql2excel&) = delete;
    mysql2excel& operator=(const mysql2excel&) = delete;

    // Path of the target workbook.
    const std::string& cls_excel_file() const { return cls_excel_file_; }
    void set_cls_excel_file(std::string path) { cls_excel_file_ = std::move(path); }
    // True adds sheets to an existing workbook, false makes a new workbook.
    bool cls_is_append() const { return cls_is_append_; }
    void set_cls_is_append(bool append) { cls_is_append_ = append; }
    // Format the header rows of the created sheets after the copy.
    bool cls_is_formating() const { return cls_is_formating_; }
    void set_cls_is_formating(bool formating) { cls_is_formating_ = formating; }
    // Path of the task log.
    const std::string& mypath() const { return mypath_; }
    void set_mypath(std::string path) { mypath_ = std::move(path); }

    // Shows a failed column listing at the desktop (the program started
    // without a command line); the screens set it to their message box.
    std::function<void(const std::string& description)> desktop_notice;

    // Opens mysql_conn on source_db's server, user, password, database and
    // port; the caller tests the outcome with check_mysql_connection.
    void connect_to_mysqldb();
    // True when mysql_conn is open.
    bool check_mysql_connection() const;
    // Kept for the callers that release a result after use: result sets are
    // released by their owners, so there is nothing to do.
    void CloseRs();
    // Closes mysql_conn and releases it; its next use creates a fresh one.
    void CloseCn();
    // Lists the tables of db into source_db.all_tables and table_count. A
    // failed listing (a database that does not exist) lists no table.
    void Show_tables(const std::string& db);
    // Makes source_db.db_name the connection's database and returns the number
    // of columns of my_table. A failed listing returns 0 after its description
    // went to desktop_notice (desktop) or to the task log (unattended run,
    // which then ends: run_ended is thrown).
    std::int16_t show_fields_count(const std::string& my_table);
    // Lists the columns of mytable into table_fields, one entry per column in
    // table order. A failed listing leaves table_fields untouched; a listing
    // with more columns than table_fields holds throws std::out_of_range.
    void get_filds_array(const std::string& mytable);
    // The worksheet column type for a MySQL column type: the first entry of
    // the type table whose search text occurs in data_type (case-sensitive);
    // "" when none does.
    std::string field_data_type(std::string_view data_type) const;

    // True when the file exists.
    bool chk_file_exists(const std::string& myfile) const;
    // Creates or empties the task log mypath and writes the run header: the
    // program's command line as the task name, source_db.db_name,
    // cls_excel_file and the time now.
    void recreate_logfile();
    // Appends to the task log: "start" the start record, "end" the end record,
    // any other text that text as a message record.
    void regester_tskinfo(std::string_view mycase);

    // The export of source_db's selected tables into cls_excel_file
    // (export_steps.h): a new workbook made through automation unless
    // appending, every connection to it by the provider rule (the ACE provider
    // with "Excel 12.0" for a path holding "xlsb", "xlsx", "xlsm", "xltx" or
    // "xltm", else Jet with "Excel 8.0"), the split notices recorded, a sheet
    // that exists when appending overwritten. Every failure is recorded in
    // the task log and ends the run: run_ended is thrown. A workbook another
    // program has open gives "Cant use  '<path> '   File is already in Use ".
    // A new workbook replaces the file at cls_excel_file only when the export
    // reached its end; a run that stops records after its failure that the
    // file there was left as it was (workbook_kept_record).
    void create_my_new_excel_file();
    // The row copy of one sheet: sheet_index of nsheets of the selected table
    // at table_index, named mytable_name, fields_count columns.
    void populate_table(const std::string& mytable_name, std::int16_t fields_count,
                        std::int16_t table_index, std::int16_t nsheets, std::int16_t sheet_index);
    // Deletes one sheet of the target workbook.
    void remove_blanksheets(const std::string& blanksheet);
    // Formats the header rows of the sheets created so far.
    void format_myexcel_sheet();

    // The number of failures recorded so far, and whether a task-log record
    // could not be written.
    int failures() const { return failures_; }
    bool log_failed() const { return !log_error_.empty(); }
    // Why the last record that could not be written failed; empty when none
    // failed.
    const std::string& log_error() const { return log_error_; }

private:
    class run_driver;

    // Records a failure; returns the record.
    const std::string& record_failure(std::string record);
    // The session of the export, with the settings as they are now.
    export_session& session();
    // Ends the run after a recorded failure.
    [[noreturn]] void end_run() const;

    std::string cls_excel_file_;
    bool cls_is_append_ = false;
    bool cls_is_formating_ = false;
    std::string mypath_;
    std::string log_error_;
    int failures_ = 0;
    std::string last_failure_;
    std::unique_ptr<run_driver> driver_;
    std::unique_ptr<export_session> session_;
};

// The wizard's one engine object, created when the connection screen loads.
extern std::unique_ptr<mysql2excel> export_engine;

// The size of a column of the MySQL type text: for a type holding "char",
// "(" + the number at the start of the text between the first "(" and the
// first "," (or, without a ",", the first ")") + ")", 0 when that text does
// not start with a number; "" for any other type.
std::string field_size(std::string_view type);
