/*
 * Lists the source database's tables and columns over mysql_conn, maps each column's MySQL type to
 * a worksheet column type and size, and runs the export of an unattended run through the shared
 * export steps. run_driver answers every decision of the export the same way each time: it
 * overwrites sheets that exist, picks the provider from the path, and turns every failure into a
 * task-log record. Each export step copies the current settings into the session, calls the
 * export_steps function of the same name, and on failure calls end_run, which throws run_ended
 * carrying the last recorded failure. Task-log writes that fail leave their error in log_error_
 * instead of throwing.
 */
#include "mysql_to_excel/mysql2excel.h"

#include "common/globals.h"
#include "common/task_log.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_client/MYSQL_RS.h"
#include "mysql_to_excel/database_rec.h"
#include "mysql_to_excel/export_driver.h"
#include "mysql_to_excel/export_plan.h"
#include "mysql_to_excel/export_steps.h"
#include "platform/excel/Automation.h"
#include "platform/forms/Application.h"
#include "platform/forms/FileSystem.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/ConnectionString.h"
#include "platform/oledb/OledbError.h"
#include "platform/workbook/safe_save.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

std::unique_ptr<mysql2excel> export_engine;

namespace {

using mysql_client::MYSQL_RS;

// The worksheet column type of each MySQL type, tried in this order; the
// search is case-sensitive, so "bigInt" and "mediumbLOB" match only types
// written with those capitals.
constexpr std::array<std::pair<std::string_view, std::string_view>, 28> type_table{{
    {"tinyint", "integer"}, {"smallint", "integer"},   {"mediumint", "integer"},
    {"bigInt", "long "},    {"int", "integer"},        {"float", "double"},
    {"double", "double"},   {"decimal", "number"},     {"datetime", "char(255)"},
    {"date", "date"},       {"timestamp", "number"},   {"time", "time"},
    {"year", "number"},     {"varchar", "varchar"},    {"char", "char"},
    {"mediumbLOB", "memo"}, {"mediumtext", "memo"},    {"longblob", "memo"},
    {"longtext", "memo"},   {"tinyblob", "char(255)"}, {"tinytext", "char(255)"},
    {"text", "memo"},       {"blob", "memo"},          {"integer", "number"},
    {"real", "number"},     {"numeric", "number"},     {"enum", "char(20)"},
    {"set", "char(20)"},
}};

// Columns of the column listing, by position.
enum listing_column { col_field = 0, col_type = 1, col_null = 2, col_default = 4, col_extra = 5 };

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The flags hold the character codes of '1' and '0', not the numbers 1 and 0.
std::int16_t flag_code(bool on) {
    return on ? std::int16_t{'1'} : std::int16_t{'0'};
}

// The number a text starts with (blanks first allowed, digits with an optional
// fraction), rounded half to even; 0 when it starts with no number. Lengths
// beyond 32 bits are held at the largest 32-bit value.
std::int32_t leading_number(std::string_view text) {
    // Only spaces are skipped, and a leading sign is not read, so "-3" gives 0. Example: " 12.5"
    // skips one blank, reads 12, adds 0.5, and rounds half to even to 12; "255" gives 255; "abc"
    // gives 0.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    double value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
            value += (text[i] - '0') * scale;
    }
    // nearbyint follows the current rounding mode, which by default rounds halves to the even
    // neighbour, so 13.5 gives 14 and 12.5 gives 12.
    const double rounded = std::nearbyint(value);
    // Only the upper bound needs a check, because the value built above is never negative.
    if (rounded > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

// Path parts that choose the ACE provider, compared with case.
constexpr std::array<std::string_view, 5> ace_path_parts{"xlsb", "xlsx", "xlsm", "xltx", "xltm"};

} // namespace

// The unattended run's side of the export: automation makes the new workbook,
// the provider follows the path, notices and failures go to the task log, and
// every failure stops the export (the run then ends).
class mysql2excel::run_driver : public export_driver {
public:
    explicit run_driver(mysql2excel& engine) : engine_(engine) {}

    void process_pending_messages() override { pending_messages_(); }
    // An unattended run has no user to cancel it.
    bool canceled() override { return false; }

    // Automation makes the workbook whatever the extension, so a binary ".xls" path is made the
    // same way as an ".xlsx" one.
    void make_new_workbook(const std::string& path) override {
        excel::Application excel_app;
        excel::Workbook& excel_book = excel_app.GetWorkbooks().Add();
        excel_book.SaveAs(path);
        excel_book.Close();
        excel_app.Quit();
    }
    // The parts match anywhere in the path, folder names included. Example: "C:/out/report.xlsx"
    // holds "xlsx" and gets ACE with "Excel 12.0"; "C:/out/report.xls" holds none of the five and
    // gets Jet with "Excel 8.0".
    void choose_provider(oledb::Connection& connection, const std::string& path) const override {
        const bool ace = std::any_of(ace_path_parts.begin(), ace_path_parts.end(),
                                     [&](std::string_view part) { return contains(path, part); });
        connection.Provider(ace ? oledb::kAceProvider : oledb::kJetProvider);
        connection.Properties("Extended Properties").Value = ace ? "Excel 12.0" : "Excel 8.0";
    }
    // Saves in place; the path and the formatted flag are not used here.
    void save_workbook(excel::Workbook& book, const std::string&, bool) override { book.Save(); }

    void notice(std::string_view text) override { engine_.regester_tskinfo(text); }
    // Never asks: a sheet that already exists is overwritten, whatever the table or sheet number.
    existing_sheet sheet_exists(std::size_t, std::int32_t, std::string_view) override {
        return existing_sheet::overwrite;
    }
    bool refused_text_is_existing_sheet() const override { return true; }
    bool export_failed(const export_failure& failure, bool) override {
        // The provider gives one number for many failures; only a workbook that
        // another program or process holds is reported as in use.
        if (failure.number == oledb::kGenericFailure &&
            workbook::workbook_in_use(engine_.cls_excel_file()))
            engine_.record_failure(file_in_use_record(engine_.cls_excel_file()));
        else
            engine_.record_failure(failure.description);
        // Every failure handler returns false, which stops the export; the caller then ends the
        // run.
        return false;
    }
    bool query_failed(const export_failure& failure) override {
        engine_.record_failure(failure.description);
        return false;
    }
    bool copy_failed(const export_failure& failure) override {
        engine_.record_failure(failure.description);
        return false;
    }
    bool removal_failed(removal_failure, std::string_view text) override {
        engine_.record_failure(std::string(text));
        return false;
    }
    bool format_failed(const export_failure& failure) override {
        engine_.record_failure(failure.description);
        return false;
    }
    // Every selected table is formatted here, sel_table_count entries of sel_tables, leaving out
    // the spare last entry that the table screen adds.
    std::span<const table_rec> formatted_tables() const override {
        return {source_db.sel_tables.data(), static_cast<std::size_t>(source_db.sel_table_count)};
    }

private:
    mysql2excel& engine_;
    forms::PacedEvents pending_messages_;
};

// run_driver keeps a reference to *this. Copying is deleted, so that reference stays valid for as
// long as the engine lives.
mysql2excel::mysql2excel()
    : driver_(std::make_unique<run_driver>(*this)), session_(std::make_unique<export_session>()) {}

mysql2excel::~mysql2excel() = default;

// end_run throws with last_failure_, so it must be called after this; the count in failures_ grows
// once per record.
const std::string& mysql2excel::record_failure(std::string record) {
    ++failures_;
    last_failure_ = std::move(record);
    regester_tskinfo(last_failure_);
    return last_failure_;
}

// The three settings are copied on every call, so a setter used between steps applies to the next
// step. The session object itself, with whatever the export keeps in it, lasts across calls.
export_session& mysql2excel::session() {
    session_->workbook = cls_excel_file_;
    session_->append = cls_is_append_;
    session_->format = cls_is_formating_;
    return *session_;
}

void mysql2excel::end_run() const {
    throw run_ended(last_failure_);
}

void mysql2excel::create_my_new_excel_file() {
    // Checked before the export, which may create the file, so the record written after a failure
    // tells whether a file was there before.
    const bool existed = chk_file_exists(cls_excel_file_);
    if (export_tables(*driver_, session()))
        return;
    // Only a new-workbook run records that the file was kept; an append never replaces the file.
    if (!cls_is_append_)
        regester_tskinfo(workbook_kept_record(cls_excel_file_, existed));
    end_run();
}

void mysql2excel::populate_table(const std::string& mytable_name, std::int16_t fields_count,
                                 std::int16_t table_index, std::int16_t nsheets,
                                 std::int16_t sheet_index) {
    // The :: prefix calls the free function from export_steps; without it the call would recurse
    // into this member of the same name.
    if (!::populate_table(*driver_, session(), mytable_name, fields_count,
                          static_cast<std::size_t>(table_index), nsheets, sheet_index))
        end_run();
}

void mysql2excel::remove_blanksheets(const std::string& blanksheet) {
    // Any result other than deleted ends the run.
    if (::remove_blanksheets(*driver_, session(), blanksheet) != removal::deleted)
        end_run();
}

void mysql2excel::format_myexcel_sheet() {
    if (!::format_myexcel_sheet(*driver_, session()))
        end_run();
}

// Example: "varchar(255)" holds "char", "(" is at 7 and there is no ",", so the text up to ")" is
// "255" and the result is "(255)". "char" with no parentheses leaves the inside empty and gives
// "(0)". "decimal(10,2)" holds no "char" and gives "".
std::string field_size(std::string_view type) {
    if (!contains(type, "char"))
        return "";
    const std::size_t open = type.find('(');
    // With a ",", the size stops there, so "char(10,2)" gives "(10)".
    const std::size_t close = contains(type, ",") ? type.find(',') : type.find(')');
    std::string_view inside;
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
        inside = type.substr(open + 1, close - open - 1);
    return "(" + std::to_string(leading_number(inside)) + ")";
}

void mysql2excel::connect_to_mysqldb() {
    mysql_conn()->OpenConnection(source_db.host, source_db.user, source_db.password,
                                 source_db.db_name, source_db.port, 0);
}

bool mysql2excel::check_mysql_connection() const {
    return mysql_conn()->state() == 0;
}

// Does nothing.
void mysql2excel::CloseRs() {}

void mysql2excel::CloseCn() {
    mysql_conn()->CloseConnection();
    release_mysql_conn();
}

void mysql2excel::Show_tables(const std::string& db) {
    // Identifier writes the name in backquotes, so names with spaces or reserved words list
    // correctly.
    const auto rs = mysql_conn()->Execute("show tables from " + MYSQL_RS::Identifier(db));
    const std::int32_t n = rs->RecordCount();
    // One entry more than the tables listed; the spare entry stays empty.
    source_db.all_tables.assign(static_cast<std::size_t>(n) + 1, table_rec{});
    for (std::int32_t i = 0; i < n; ++i) {
        // Field 0 of the listing is the table name.
        source_db.all_tables[static_cast<std::size_t>(i)].name = rs->Fields(0).Value().to_text();
        rs->MoveNext();
    }
    source_db.table_count = static_cast<std::int16_t>(n);
}

std::int16_t mysql2excel::show_fields_count(const std::string& my_table) {
    const auto& conn = mysql_conn();
    // Switches the connection's database, so the unqualified table names in this statement and in
    // get_filds_array's later listing resolve in source_db.db_name.
    conn->Execute("use " + MYSQL_RS::Identifier(source_db.db_name));
    const auto rs = conn->Execute(" show columns from " + MYSQL_RS::Identifier(my_table));
    if (conn->Error().Number() != 0) {
        const std::string description = conn->Error().Description();
        // An empty command line means the program runs at the desktop; any command line means an
        // unattended run.
        if (forms::command_line().empty()) {
            if (desktop_notice)
                desktop_notice(description);
        } else {
            record_failure(description);
            end_run();
        }
    }
    return static_cast<std::int16_t>(rs->RecordCount());
}

void mysql2excel::get_filds_array(const std::string& mytable) {
    // No "use" is run here; this relies on show_fields_count having set the database first.
    const auto rs = mysql_conn()->Execute(" show columns from " + MYSQL_RS::Identifier(mytable));
    const std::int32_t n = rs->RecordCount();
    for (std::int32_t i = 0; i < n; ++i) {
        // at() throws std::out_of_range when the table has more columns than table_fields was
        // sized for, which the table screen catches.
        field_rec& field = table_fields.at(static_cast<std::size_t>(i));
        const std::string type = rs->Fields(col_type).Value().to_text();
        const std::string extra = rs->Fields(col_extra).Value().to_text();
        const std::string null = rs->Fields(col_null).Value().to_text();
        field.name = rs->Fields(col_field).Value().to_text();
        // auto_increment columns get "identity" whatever their declared type.
        field.data_type = extra == "auto_increment" ? "identity" : field_data_type(type);
        field.default_value = rs->Fields(col_default).Value().to_text();
        field.zerofill = flag_code(contains(type, "zerofill"));
        field.is_unsigned = flag_code(contains(type, "unsigned"));
        // Compared exactly, so only the texts "No" and "N" mark a column as not null.
        field.not_null = flag_code(null == "No" || null == "N");
        // "unique" is searched for both in the type text and in the extra column.
        field.is_unique = flag_code(contains(type, "unique") || contains(extra, "unique"));
        field.size = field_size(type);
        rs->MoveNext();
    }
}

// The first match wins, so the order of type_table decides. Examples: "datetime" matches before
// "date" and "time" and gives "char(255)"; "varchar(50)" matches "varchar" before "char"; a
// lowercase "bigint(20)" misses "bigInt" and then matches "int", giving "integer"; "tinytext"
// matches before "text" and gives "char(255)".
std::string mysql2excel::field_data_type(std::string_view data_type) const {
    for (const auto& [search, result] : type_table)
        if (contains(data_type, search))
            return std::string(result);
    return "";
}

bool mysql2excel::chk_file_exists(const std::string& myfile) const {
    return forms::FileExists(myfile);
}

void mysql2excel::recreate_logfile() {
    // A failed write keeps its reason in log_error_; the run goes on.
    std::string error;
    if (!write_mysql_run_header(mypath_, forms::command_line(), source_db.db_name, cls_excel_file_,
                                error))
        log_error_ = error;
}

void mysql2excel::regester_tskinfo(std::string_view mycase) {
    std::string error;
    // Like the header, a failed append only sets log_error_, so a failure record that cannot be
    // written does not stop end_run from throwing.
    if (!append_task_record(mypath_, mycase, record_style::engine, error))
        log_error_ = error;
}
