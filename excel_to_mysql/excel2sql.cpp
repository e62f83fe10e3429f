/*
 * Runs the Excel-to-MySQL conversion unattended. Each public operation builds a run_driver that
 * turns every report of the shared conversion steps into a task-log record and a count in
 * failures_. It then hands the step that driver, the MySQL connection, and the workbook connection
 * and recordset, which are created on first use. convert_db_structure runs the full sequence: it
 * opens the workbook connection, does the database step and the USE (creating the database when
 * USE fails), runs the sheet loop and closes both connections. A lost server connection is kept in
 * connection_lost_ and reported to the steps through canceled.
 */
#include "excel_to_mysql/excel2sql.h"

#include "common/globals.h"
#include "common/task_log.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/conversion_steps.h"
#include "excel_to_mysql/sheet_reading.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "platform/forms/Application.h"
#include "platform/forms/FileSystem.h"
#include "platform/oledb/Catalog.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/OledbError.h"
#include "platform/oledb/Recordset.h"

#include <algorithm>
#include <memory>

namespace {

const std::string missing_column_record =
    "One or more columns used in this task are no longer exist in the source excel file";

// The database was to be dropped, but a sheet cannot be read or typed.
std::string database_kept_record(std::string_view db) {
    return "The database '" + log_excerpt(db) +
           "' was not dropped because a sheet could not be read: the tables of the sheets that "
           "can be read are replaced, the others are left as they were";
}

// A row that the server stored changed, with its first warning.
std::string row_changed_record(std::string_view warning) {
    return "A row was not written whole: " + std::string(warning);
}

} // namespace

// The unattended driver: every failure becomes a record of the task log; all
// named sheets and columns take part; the rows are read from name + "$".
class excel2sql::run_driver final : public conversion_driver {
public:
    // log_ refers to the caller's string, so a driver must not outlive the logfile argument; each
    // driver here is a local of the operation that builds it.
    run_driver(excel2sql& engine, const std::string& logfile) : engine_(engine), log_(logfile) {}

    // An unattended run shows no window: there is nothing to catch up with.
    void process_pending_messages() override {}
    // After recording, the connection's current error number decides whether the run stops: a
    // lost-connection number sets connection_lost_, which canceled then returns.
    void mysql_failed(std::string_view description) override {
        record_failure(description);
        note_lost_connection(mysql_conn()->Error().Number());
    }
    void other_error(std::string_view description) override { record_failure(description); }
    void rows_unreadable(std::string_view description) override { record_failure(description); }
    bool run_statements() const override { return true; }
    // The name passed in is ignored; the record always names target_db_name.
    void database_created(std::string_view) override {
        engine_.regester_tskinfo(
            "Wizard has successfully Created your target Mysql db '" + target_db_name, log_);
    }
    // A sheet or column with an empty name is skipped; only named ones are created and read.
    bool takes_sheet(const sheet_rec& sheet) const override { return !sheet.name.empty(); }
    void prepare_sheet(sheet_rec&, int) override {}
    void sheets_done(int) override {}
    bool creates_column(const column_rec& column) const override { return !column.name.empty(); }
    bool reads_column(const column_rec& column) const override { return !column.name.empty(); }
    // For example, table "Sales" reads its rows from "Sales$".
    std::string select_source(std::string_view table, const sheet_rec&) const override {
        return std::string(table) + "$";
    }
    bool table_not_created(std::string_view table, std::string_view description) override {
        record_failure(table_not_created_text(table, description));
        return false;
    }
    void table_done(sheet_rec&) override {}
    // A duplicate-key failure is neither recorded nor counted, but it still goes through the
    // lost-connection check.
    void insert_failed(std::int32_t number, std::string_view description) override {
        if (number != mysql_client::duplicate_key)
            record_failure(description);
        note_lost_connection(number);
    }
    // A row stored changed counts as a failure of the run like any other record.
    void row_changed(std::string_view warning) override {
        record_failure(row_changed_record(warning));
    }
    // A run has no Cancel; it stops once the connection to the server is
    // lost, since no statement can succeed after that.
    bool canceled() override { return engine_.connection_lost_; }
    void table_started(std::string_view) override {}
    void rows_started() override {}
    void row_done(std::int32_t, std::int32_t) override {}

private:
    void note_lost_connection(std::int32_t number) {
        if (mysql_client::connection_lost(number))
            engine_.connection_lost_ = true;
    }

    // Every record made through the driver raises failures_ by one; regester_tskinfo itself counts
    // nothing.
    void record_failure(std::string_view text) {
        ++engine_.failures_;
        engine_.regester_tskinfo(text, log_);
    }

    excel2sql& engine_;
    const std::string& log_;
};

excel2sql::excel2sql() = default;
excel2sql::~excel2sql() = default;

bool excel2sql::check_mysql_connection() const {
    return mysql_conn()->state() == 0;
}

void excel2sql::CloseCn() {
    mysql_conn()->CloseConnection();
    release_mysql_conn();
}

bool excel2sql::chk_file_exists(const std::string& myfile) const {
    return forms::FileExists(myfile);
}

// A header that cannot be written leaves its reason in log_error_ and the run goes on.
void excel2sql::recreate_logfile(const std::string& mylogpath) {
    std::string error;
    if (!write_excel_run_header(mylogpath, forms::command_line(), source_book.file_path,
                                target_db_name, error))
        log_error_ = error;
}

// As with the header, a failed append only sets log_error_, so a later success does not clear an
// earlier reason.
void excel2sql::regester_tskinfo(std::string_view mycase, const std::string& mylogpath) {
    std::string error;
    if (!append_task_record(mylogpath, mycase, record_style::engine, error))
        log_error_ = error;
}

void excel2sql::connect_to_mysql(const std::string& host, const std::string& user_name,
                                 const std::string& Password, std::int32_t port) {
    mysql_conn()->OpenConnection(host, user_name, Password, "", port, 0);
}

void excel2sql::get_columns_datatype(const std::string& sheet, std::int16_t sheet_index,
                                     const std::string& logfile) {
    // An index outside source_book.sheets, negative ones included, returns without touching any
    // type or recording anything.
    if (sheet_index < 0 || static_cast<std::size_t>(sheet_index) >= source_book.sheets.size())
        return;
    sheet_rec& target = source_book.sheets[static_cast<std::size_t>(sheet_index)];
    // Each lookup has a catalog of its own; the last one stays open until the
    // workbook connection of the conversion closes, so the conversion reads
    // the workbook that the lookups have already opened instead of reading
    // the file again.
    type_catalog_ = std::make_unique<oledb::Catalog>();
    oledb::Catalog& catalog = *type_catalog_;
    try {
        // A catalog that cannot connect ends the lookup silently, leaving the column types as they
        // were.
        catalog.ActiveConnection(
            workbook_connection_for(workbook_site::run_catalog, source_book.file_path)
                .connection_text);
    } catch (const oledb::OledbError&) {
        return;
    }
    // For example, "My Sheet" is looked up as "'My Sheet$'" and "Data" as "Data$".
    std::string key = sheet.find(' ') != std::string::npos ? "'" + sheet + "$'" : sheet + "$";
    oledb::CatalogTable* table = nullptr;
    // At most two tries: a key without apostrophes that is not found is retried in them ("Data$"
    // becomes "'Data$'"); any other error, or a miss on a quoted key, ends the lookup unrecorded.
    while (table == nullptr) {
        try {
            table = &catalog.Tables().Item(key);
        } catch (const oledb::OledbError& e) {
            if (e.number() != oledb::kItemNotFound || key.find('\'') != std::string::npos)
                return;
            key = "'" + key + "'";
        }
    }
    const oledb::CatalogColumns* columns = nullptr;
    try {
        columns = &table->Columns();
    } catch (const oledb::OledbError&) {
        return;
    }
    // Bounded by both the column list and column_count, a negative count taken as zero: 5 columns
    // with column_count 3 types only the first 3.
    const auto count = std::min<std::size_t>(
        target.columns.size(), static_cast<std::size_t>(std::max<int>(target.column_count, 0)));
    std::size_t i = 0;
    // The catalog's columns serve only to bound the loop; each type is looked up by the column's
    // name. An unnamed column still uses up one position.
    for (auto it = columns->begin(); it != columns->end() && i < count; ++it, ++i) {
        column_rec& column = target.columns[i];
        if (column.name.empty())
            continue;
        try {
            column.mysql_type =
                convert_datatype_to_mysql(std::to_string(columns->Item(column.name).Type()));
        } catch (const oledb::OledbError& e) {
            // Only a name the catalog does not have is recorded, and it ends the lookup; any other
            // error leaves that column's type and goes on to the next.
            if (e.number() == oledb::kItemNotFound) {
                ++failures_;
                regester_tskinfo(missing_column_record, logfile);
                return;
            }
        }
    }
}

std::string excel2sql::convert_datatype_to_mysql(std::string_view xls_datatype) const {
    return ::convert_datatype_to_mysql(xls_datatype);
}

void excel2sql::convert_db_structure(const std::string& logfile) {
    // Set before opening so that a failure to open the workbook is recorded in this run's log.
    conversion_log_ = logfile;
    open_excel_connection();
    run_driver driver(*this, logfile);
    // Dropping the database would take tables with it that the workbook
    // cannot refill when a sheet cannot be read: then the database stays, and
    // each table whose sheet can be read is dropped and created afresh.
    bool drop_tables = is_drop_tbl;
    if (is_drop_db) {
        // Every sheet is checked for readability before anything is dropped.
        if (::sheets_ready(driver, excel_connection(), excel_recordset(), source_book)) {
            overwrite_db(target_db_name, logfile);
        } else {
            driver.other_error(database_kept_record(target_db_name));
            // With the database kept, the readable sheets' tables are dropped and created afresh
            // regardless of is_drop_tbl.
            drop_tables = true;
        }
    }
    // For example, if the USE records one failure and the database is then created, failures_ goes
    // back down by that one.
    const int before_use = failures_;
    // Once the connection is lost, no attempt is made to create the database.
    if (!use_db(target_db_name, logfile) && !connection_lost_) {
        const int use_failures = failures_ - before_use;
        // A missing database is mended by creating it: the failed USE then
        // counts as no failure of the run.
        if (create_new_db(target_db_name, logfile))
            failures_ -= use_failures;
    }
    ::convert_sheets(driver, *mysql_conn(), excel_connection(), excel_recordset(), source_book,
                     drop_tables, batch_limits);
    // Both connections are closed whatever the sheet loop met.
    CloseCn();
    close_excel_connection();
}

bool excel2sql::create_new_db(const std::string& db_name, const std::string& logfile) {
    // Each step builds its own driver on logfile, but all of them count into the same failures_
    // and connection_lost_ of this engine.
    run_driver driver(*this, logfile);
    return ::create_new_db(driver, *mysql_conn(), db_name);
}

bool excel2sql::use_db(const std::string& db_name, const std::string& logfile) {
    run_driver driver(*this, logfile);
    return ::use_db(driver, *mysql_conn(), db_name);
}

bool excel2sql::overwrite_db(const std::string& db_name, const std::string& logfile) {
    run_driver driver(*this, logfile);
    return ::overwrite_db(driver, *mysql_conn(), db_name);
}

void excel2sql::convert_table(const std::string& tbl_name, std::int16_t tbl_index,
                              const std::string& logfile) {
    if (tbl_index < 0 || static_cast<std::size_t>(tbl_index) >= source_book.sheets.size())
        return;
    sheet_rec& sheet = source_book.sheets[static_cast<std::size_t>(tbl_index)];
    run_driver driver(*this, logfile);
    ::convert_table(driver, *mysql_conn(), excel_connection(), excel_recordset(), tbl_name, sheet,
                    is_drop_tbl, batch_limits);
}

void excel2sql::populate_table(const std::string& tbl_name, std::int16_t sheet_index,
                               const std::string& logfile) {
    if (sheet_index < 0 || static_cast<std::size_t>(sheet_index) >= source_book.sheets.size())
        return;
    sheet_rec& sheet = source_book.sheets[static_cast<std::size_t>(sheet_index)];
    run_driver driver(*this, logfile);
    ::populate_table(driver, *mysql_conn(), excel_connection(), excel_recordset(), tbl_name, sheet,
                     batch_limits);
}

void excel2sql::change_datatype(const std::string& tabel_name, const std::string& col_name,
                                const std::string& new_datatype, const std::string& logfile) {
    run_driver driver(*this, logfile);
    ::change_datatype(driver, *mysql_conn(), tabel_name, col_name, new_datatype);
}

void excel2sql::drop_table(const std::string& table_name, const std::string& log_file) {
    run_driver driver(*this, log_file);
    ::drop_table(driver, *mysql_conn(), table_name);
}

void excel2sql::open_excel_connection() {
    const workbook_connection settings =
        workbook_connection_for(workbook_site::run_connection, source_book.file_path);
    oledb::Connection& connection = excel_connection();
    try {
        connection.Provider(settings.provider);
        connection.Properties("Extended Properties").Value = settings.extended_properties;
        connection.ConnectionString(settings.connection_text);
        connection.Open("", "", "", -1);
    } catch (const oledb::OledbError& e) {
        // When no conversion has set conversion_log_, a failure to open is neither recorded nor
        // counted.
        if (!conversion_log_.empty()) {
            ++failures_;
            regester_tskinfo(e.description(), conversion_log_);
        }
    }
}

void excel2sql::close_excel_connection() {
    // The catalog and recordset that read through the workbook connection are released before that
    // connection is closed.
    type_catalog_.reset();
    excel_recordset_.reset();
    // Close is called only on a connection whose state is not 0; the object is dropped either way.
    if (excel_connection_ && excel_connection_->State() != 0)
        excel_connection_->Close();
    excel_connection_.reset();
}

oledb::Connection& excel2sql::excel_connection() {
    // Created on first use; after close_excel_connection the next call makes a fresh object.
    if (!excel_connection_)
        excel_connection_ = std::make_unique<oledb::Connection>();
    return *excel_connection_;
}

oledb::Recordset& excel2sql::excel_recordset() {
    // Created on first use like the connection; close_excel_connection drops it, and the next call
    // makes a new one.
    if (!excel_recordset_)
        excel_recordset_ = std::make_unique<oledb::Recordset>();
    return *excel_recordset_;
}
