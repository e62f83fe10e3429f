#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// Thrown by an operation of an unattended run after it has recorded its
// failure in the task log: the run is over, and the runner ends the program
// with a failure status.
class run_ended : public std::runtime_error {
public:
    explicit run_ended(const std::string& record) : std::runtime_error(record) {}
};

// The MySQL-to-Excel engine: the listing of the source database (tables,
// columns, worksheet column types) and the task-log writers of a run. Every
// statement runs on the program's one connection mysql_conn (app/globals.h).
// Table and database names are written in backquotes with every backquote
// inside doubled.
class mysql2excel {
public:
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

    // Whether a task-log record could not be written.
    bool log_failed() const { return log_failed_; }

private:
    std::string cls_excel_file_;
    bool cls_is_append_ = false;
    bool cls_is_formating_ = false;
    std::string mypath_;
    bool log_failed_ = false;
};

// The wizard's one engine object, created when the connection screen loads.
extern std::unique_ptr<mysql2excel> export_engine;

// The size of a column of the MySQL type text: for a type holding "char",
// "(" + the number at the start of the text between the first "(" and the
// first "," (or, without a ",", the first ")") + ")", 0 when that text does
// not start with a number; "" for any other type.
std::string field_size(std::string_view type);
