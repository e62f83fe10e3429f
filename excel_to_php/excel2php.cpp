/*
 * Builds the PHP import script in pieces: fixed PHP blocks (mysql_* functions over mysqli, the
 * refused-row counter, the closing report), a header that connects and creates the database, and
 * per sheet a CREATE TABLE piece and a stream of INSERT lines. populate_tabel opens a recordset on
 * the sheet through the lazily created workbook connection and hands it to the shared row loop
 * (copy_rows_into) through script_line_sink, which turns each row into a guarded mysql_query line
 * and each column type change into an ALTER line. open_excel_connection has to run before
 * populate_tabel, and current_sheet has to be assigned before create_table and populate_tabel read
 * its columns. php_script_file gathers the text and writes it to its descriptor in 64 KiB blocks.
 */
#include "excel_to_php/excel2php.h"

#include "common/date_text.h"
#include "common/excel_side.h"
#include "common/task_log.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/conversion_sql.h"
#include "excel_to_mysql/conversion_steps.h"
#include "excel_to_mysql/row_loop.h"
#include "excel_to_php/php_text.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "platform/forms/Application.h"
#include "platform/oledb/OledbError.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view crlf = "\r\n";

// Builds a piece line by line, each line ending CR LF.
class piece {
public:
    // Appends CR LF after the text and returns the piece itself, so that the long blocks below
    // chain one call per script line.
    piece& line(std::string_view text) {
        text_.append(text);
        text_.append(crlf);
        return *this;
    }
    std::string& text() { return text_; }

private:
    std::string text_;
};

// Built once. Every use follows a PHP "." concatenation in an echo or die line, so its text stands
// there as a PHP expression.
const std::string page_error(php_page_error);

// No ";" here, so that the call can sit inside a PHP condition, as the row lines do. For example,
// sql X gives mysql_query("X"), with X passed through php_sql_string.
std::string mysql_query_call(std::string_view sql) {
    return "mysql_query(\"" + php_sql_string(sql) + "\")";
}

std::string mysql_query_line(std::string_view sql) {
    return mysql_query_call(sql) + ";";
}

// A task run: the program was started with a task name.
bool task_run() {
    // Any non-empty command line counts as a task run.
    return !forms::command_line().empty();
}

// localtime_r fills a local tm rather than shared static storage. strftime returns 0 when the text
// does not fit the 64 bytes, and the result is then empty.
std::string local_time_text(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof buffer, format, &parts);
    return std::string(buffer, length);
}

// The statement of one row as the script writes it: the direct conversion's
// INSERT with "insert into" in lower case and without the closing ";".
std::string insert_line_sql(std::string_view table, const std::vector<std::string>& columns,
                            const std::vector<std::string>& values) {
    // Overwrites the first 11 characters and drops the last one, so it relies on insert_sql
    // starting with "INSERT INTO" and ending with ";". For example, "INSERT INTO t ...;" becomes
    // "insert into t ...".
    constexpr std::string_view head = "INSERT INTO";
    std::string sql = insert_sql(table, columns, values);
    sql.replace(0, head.size(), "insert into");
    sql.pop_back();
    return sql;
}

// The sink receives the text and the line end as two separate calls, so a writer must not assume
// that each call is a whole line.
void write_line(const std::function<void(std::string_view text)>& write, std::string_view text) {
    write(text);
    write(crlf);
}

// The driver of a generator outside the PHP screen: the pending messages
// processed each time, Cancel outside task runs, no row bar.
class standalone_rows_driver final : public php_rows_driver {
public:
    void process_pending_messages() override { forms::DoEvents(); }
    // Outside task runs only the conversion_canceled flag ends the rows; a task run is never
    // canceled here.
    bool canceled() override { return !task_run() && conversion_canceled; }
    void row_progress(double) override {}
    void rows_unreadable(std::string_view) override {}
};

// The PHP generator's end of the row loop (excel_to_mysql/row_loop.h): each
// row an INSERT line, each column type change an ALTER TABLE line, progress
// to the driver's row bar.
class script_line_sink final : public row_sink {
public:
    using unreadable_rows = std::function<void(std::string_view description)>;

    // write, table and columns are held by reference, so the sink must not outlive the locals of
    // the populate_tabel call that builds it.
    script_line_sink(excel2php& generator, php_rows_driver& driver,
                     const std::function<void(std::string_view text)>& write,
                     const std::string& table, const std::vector<std::string>& columns,
                     std::int32_t record_count, unreadable_rows unreadable)
        : generator_(generator), driver_(driver), write_(write), table_(table), columns_(columns),
          record_count_(record_count), unreadable_(std::move(unreadable)) {}

    void process_pending_messages() override { driver_.process_pending_messages(); }
    bool canceled() override { return driver_.canceled(); }
    bool null_for_unreadable_field() const override { return true; }
    // A value that fails to convert writes nothing to the script.
    void value_error(std::string_view) override {}
    void change_column(const column_rec& column, std::string_view type) override {
        driver_.process_pending_messages();
        // change_datatype already ends its line with CR LF, so the text goes straight to write_
        // rather than through write_line.
        write_(generator_.change_datatype(table_, column.name, type));
    }
    bool paces_after(const cell_value&, const column_rec& column) const override {
        // True only for datetime columns: the row loop then paces the interface after each such
        // value.
        return column.mysql_type == "datetime";
    }
    void add_row(const std::vector<std::string>& values) override {
        // Gives, for example, if (!mysql_query("insert into ...")) row_not_written(); which relies
        // on get_row_report_code having been written earlier in the script.
        write_line(write_, "if (!" + mysql_query_call(insert_line_sql(table_, columns_, values)) +
                               ") row_not_written();");
    }
    void row_done(std::int32_t row) override {
        // A count of zero or less skips the bar, which also avoids dividing by zero. With row 49
        // and a count of 200, the bar shows 50 / 200 x 100 = 25.
        if (record_count_ > 0)
            driver_.row_progress(static_cast<double>(row + 1) / record_count_ * 100);
    }
    void rows_end() override {}
    void rows_unreadable(std::string_view description) override { unreadable_(description); }

private:
    excel2php& generator_;
    php_rows_driver& driver_;
    const std::function<void(std::string_view text)>& write_;
    const std::string& table_;
    const std::vector<std::string>& columns_;
    std::int32_t record_count_;
    unreadable_rows unreadable_;
};

// The direct conversion's CREATE TABLE with "( " opening the column list.
std::string create_table_line_sql(std::string_view table,
                                  const std::vector<table_column>& columns) {
    // Drops the two characters that follow this head in create_table_sql's text and puts "( " in
    // their place, so it relies on that text beginning with the same head.
    const std::string head = "CREATE TABLE IF NOT Exists " + backquoted(trim_blanks(table));
    const std::string sql = create_table_sql(table, columns);
    return head + "( " + sql.substr(head.size() + 2);
}

// The database in a statement of the header: through the script's $dbName, or
// written out with its backquotes doubled when it holds one, so that no name
// can end the quoting.
std::string database_in_sql(std::string_view db) {
    if (db.find('`') == std::string_view::npos)
        return "`$dbName`";
    return php_sql_string(backquoted(db));
}

} // namespace

excel2php& php_engine() {
    // Allocated on first call and never deleted, so the reference stays valid until the program
    // ends. The initialisation of a function-local static runs once even under concurrent first
    // calls.
    static excel2php* generator = new excel2php;
    return *generator;
}

excel2php::excel2php() = default;
excel2php::~excel2php() = default;

// mysqli_report off makes failures return false instead of throwing. In the host, a ":/" switches
// to a socket path, "myhost:3307" splits into host myhost and port 3307, and an empty host becomes
// localhost. A connect failure is kept in tabulon_connect_error, so mysql_error can report it
// before any link exists.
std::string excel2php::get_compatibility_code() {
    piece p;
    p.line("if (!function_exists('mysql_connect'))")
        .line("{")
        .line("function mysql_connect($host, $user, $password)")
        .line("{")
        .line("    mysqli_report(MYSQLI_REPORT_OFF);")
        .line("    $port = null;")
        .line("    $socket = null;")
        .line("    $at = strpos($host, ':/');")
        .line("    if ($at !== false)")
        .line("    {")
        .line("        $socket = substr($host, $at + 1);")
        .line("        $host = substr($host, 0, $at);")
        .line("    }")
        .line("    else if (preg_match('/^(.*):([0-9]+)$/', $host, $parts))")
        .line("    {")
        .line("        $host = $parts[1];")
        .line("        $port = (int)$parts[2];")
        .line("    }")
        .line("    if ($host === '')")
        .line("        $host = 'localhost';")
        .line("    $link = @mysqli_connect($host, $user, $password, '', $port, $socket);")
        .line("    if (!$link)")
        .line("    {")
        .line("        $GLOBALS['tabulon_connect_error'] = mysqli_connect_error();")
        .line("        return false;")
        .line("    }")
        .line("    mysqli_set_charset($link, 'utf8mb4');")
        .line("    $GLOBALS['tabulon_link'] = $link;")
        .line("    return $link;")
        .line("}")
        .line("function mysql_query($sql)")
        .line("{")
        .line("    if (!isset($GLOBALS['tabulon_link']))")
        .line("        return false;")
        .line("    return mysqli_query($GLOBALS['tabulon_link'], $sql);")
        .line("}")
        .line("function mysql_select_db($name)")
        .line("{")
        .line("    if (!isset($GLOBALS['tabulon_link']))")
        .line("        return false;")
        .line("    return mysqli_select_db($GLOBALS['tabulon_link'], $name);")
        .line("}")
        .line("function mysql_errno()")
        .line("{")
        .line("    if (isset($GLOBALS['tabulon_link']))")
        .line("        return mysqli_errno($GLOBALS['tabulon_link']);")
        .line("    return 0;")
        .line("}")
        .line("function mysql_error()")
        .line("{")
        .line("    if (isset($GLOBALS['tabulon_link']))")
        .line("        return mysqli_error($GLOBALS['tabulon_link']);")
        .line("    if (isset($GLOBALS['tabulon_connect_error']))")
        .line("        return $GLOBALS['tabulon_connect_error'];")
        .line("    return '';")
        .line("}")
        .line("}");
    // Moves the built text out instead of copying it; the piece is discarded right after.
    return std::move(p.text());
}

std::string excel2php::get_row_report_code() {
    piece p;
    // A duplicate-key refusal returns before counting, so appending rows again is not reported.
    // Only the first refusal is printed, with $tabel, which each table piece assigns.
    p.line("//Counting the rows the server refuses")
        .line("$rowsNotWritten = 0;")
        .line("function row_not_written()")
        .line("{")
        .line("    global $rowsNotWritten, $tabel;")
        .line("    if (mysql_errno() == " + std::to_string(mysql_client::duplicate_key) + ")")
        .line("        return;")
        .line("    if ($rowsNotWritten == 0)")
        .line("        echo '<p>Error inserting a row into '.htmlspecialchars($tabel).': '." +
              page_error + ";")
        .line("    $rowsNotWritten++;")
        .line("}");
    return std::move(p.text());
}

std::string excel2php::get_closing_code() {
    piece p;
    // A nonzero count prints it and ends the script with exit status 1 before "Done" can be
    // printed.
    p.line("if ($rowsNotWritten > 0)")
        .line("{")
        .line("echo '<p>'.$rowsNotWritten.($rowsNotWritten == 1 ? ' row was' : ' rows were').' "
              "not written';")
        .line("exit(1);")
        .line("}")
        .line("echo '<p>Done';");
    return std::move(p.text());
}

std::string excel2php::get_header_code() const {
    const std::string hyphens = "# " + std::string(52, '-');
    piece p;
    // The date (%x) and the time (%X) are read in two calls, so a change of day between them can
    // pair a date with a time from the next day.
    p.line("#-----You should upload this script to your server and run it once to import the "
           "excel file into your MySQL DB...")
        .line(hyphens)
        .line("# -----")
        .line("# -----This code was created by Tabulon on " + local_time_text("%x") + " at " +
              local_time_text("%X"))
        .line("# -----")
        .line("# -----")
        .line(hyphens)
        .line("//Increasing maximum exection time of the script")
        .line("set_time_limit(120);")
        .line("echo '<p>Connectiong to MySQL server <br>';")
        .line("$dbName = '" + php_single_quoted(db) + "';    //database name")
        .line("$userName = '" + php_single_quoted(user_name) + "';   //User name ")
        .line("$password = '" + php_single_quoted(Password) + "';   //Password")
        .line("$localHost = '" + php_single_quoted(host_name) + "';      //Server ")
        .line("//Connecting to MySQL")
        .line("if (!mysql_connect($localHost, $userName, $password))")
        .line("{")
        .line("echo '<p>Error while trying to connect to MySQL'." + page_error + " ;")
        .line(" exit ;")
        .line("}")
        .line("echo '<p>Connected !';")
        .line("if (!mysql_query(\"" + php_sql_string(mysql_client::backslash_escapes_on) +
              "\")) die('<p>" + "Error preparing the connection: '." + page_error + ");");
    // Without appending, the database is dropped first, so its earlier tables and rows are lost.
    if (!is_append_db)
        p.line("if(!mySQL_query(\"DROP DATABASE IF EXISTS " + database_in_sql(db) + "\"))")
            .line("die('<p>Error overwriting Database:" + php_page_text(db) + "'." + page_error +
                  ");");
    p.line("echo '<p>creating Database ..... <br>';")
        .line("if ( !mySQL_query(\"Create Database if not exists " + database_in_sql(db) +
              std::string(utf8mb4_clause) + "\"))")
        .line("{")
        .line("echo '<p>Error creating the Databse  '." + page_error + ";")
        .line("exit ;")
        .line("}")
        .line("if(!mysql_select_db($dbName))")
        .line("die('<p>error selecting the database');");
    return std::move(p.text());
}

std::string excel2php::create_table(const std::string& tbl_name) {
    if (task_run())
        regester_tskinfo("#-----creating tabel " + tbl_name);
    const std::string page_name = php_page_text(tbl_name);
    std::vector<table_column> columns;
    // Only selected columns go into the table, in current_sheet's order.
    for (const column_rec& column : current_sheet.columns)
        if (column.selected)
            columns.push_back({column.name, column.mysql_type});
    piece p;
    p.line(php_comment_line("creating tabel: " + tbl_name))
        .line("$tabel = '" + php_single_quoted(trim_blanks(tbl_name)) + "';    //tabel name");
    if (!is_append_tbl)
        p.line("if(!mySQL_query(\"" + php_sql_string(drop_table_sql(tbl_name)) + "\"))")
            .line("die('<p>Error overwriting table:" + page_name + "'." + page_error + ");");
    p.line("echo '<p>creating table " + page_name + " <br>';")
        .line("$sql =\"" + php_sql_string(create_table_line_sql(tbl_name, columns)) + "\";")
        .line("if( !mySQL_query($sql))")
        .line("{")
        .line("echo '<p> Error creating tabel: " + page_name + "  '." + page_error + ";")
        .line("}");
    return std::move(p.text());
}

std::string excel2php::populate_tabel(const std::string& tbl_name) {
    // The driver is local, and it lives only for this one call.
    standalone_rows_driver driver;
    return populate_tabel(tbl_name, driver);
}

std::string excel2php::populate_tabel(const std::string& tbl_name, php_rows_driver& driver) {
    std::string piece;
    populate_tabel(tbl_name, driver, [&](std::string_view text) { piece += text; });
    return piece;
}

void excel2php::populate_tabel(const std::string& tbl_name, php_rows_driver& driver,
                               const std::function<void(std::string_view text)>& write) {
    const bool run = task_run();
    if (run)
        regester_tskinfo("#-----populating tabel" + tbl_name);
    write_line(write, php_comment_line("populating " + tbl_name));
    write_line(write, "echo '<p>populating " + php_page_text(tbl_name) + "';");
    // Removes every single quote from the shared current_sheet's source name, for example 'Q1$'
    // becomes Q1$, before that name is used outside task runs. A task run selects from tbl_name +
    // "$" instead.
    std::erase(current_sheet.source_name, '\'');
    // The bar restarts at 0 for each sheet.
    driver.row_progress(0);

    std::vector<const column_rec*> selected;
    std::vector<std::string> names;
    for (const column_rec& column : current_sheet.columns)
        if (column.selected) {
            // These pointers point into current_sheet.columns, which must not change while the
            // rows are copied.
            selected.push_back(&column);
            names.push_back(column.name);
        }
    // Rows that cannot be read leave a comment line naming the sheet and the
    // error in the script, and in a task run a failure in the log.
    const auto unreadable = [&](std::string_view description) {
        write_line(write, php_comment_line("the rows of " + tbl_name +
                                           " could not be read: " + std::string(description)));
        driver.rows_unreadable(description);
        if (run) {
            ++failures_;
            regester_tskinfo(description);
        }
    };
    oledb::Recordset& rows = recordset();
    // The recordset is reused across sheets; the hook lets the interface catch up during long
    // reads.
    rows.SetReadingPass([&driver] { driver.process_pending_messages(); });
    try {
        rows.Open(select_sheet_sql(names, run ? tbl_name + "$" : current_sheet.source_name),
                  connection(), 1, 3, -1);
    } catch (const oledb::OledbError& e) {
        // An open failure leaves the rows piece with only its two opening lines and the comment.
        unreadable(e.description());
        return;
    }
    script_line_sink sink(*this, driver, write, tbl_name, names, rows.RecordCount(), unreadable);
    copy_rows_into(rows, selected, sink);
}

std::string excel2php::change_datatype(std::string_view tabel_name, std::string_view col_name,
                                       std::string_view new_datatype) {
    // The ALTER line carries its own CR LF, so a writer adds nothing after it.
    return mysql_query_line(change_column_sql(tabel_name, col_name, new_datatype)) +
           std::string(crlf);
}

void excel2php::open_excel_connection() {
    const workbook_connection settings =
        workbook_connection_for(workbook_site::php_connection, source_book.file_path);
    oledb::Connection& c = connection();
    c.Provider(settings.provider);
    c.Properties("Extended Properties").Value = settings.extended_properties;
    c.Open(settings.connection_text, "", "", -1);
}

void excel2php::close_excel_connection() {
    // The recordset is released before its connection is closed. Both pointers are reset, so
    // connection() and recordset() build new objects next time.
    excel_recordset.reset();
    if (excel_connection && excel_connection->State() == 1)
        excel_connection->Close();
    excel_connection.reset();
}

void excel2php::regester_tskinfo(std::string_view mycase) {
    std::string error;
    // The error text filled by append_task_record becomes the exception's message.
    if (!append_task_record(log_file, mycase, record_style::php_generator, error))
        throw std::runtime_error(error);
}

oledb::Connection& excel2php::connection() {
    if (!excel_connection)
        excel_connection = std::make_unique<oledb::Connection>();
    return *excel_connection;
}

oledb::Recordset& excel2php::recordset() {
    if (!excel_recordset)
        excel_recordset = std::make_unique<oledb::Recordset>();
    return *excel_recordset;
}

php_script_file::php_script_file(const std::string& path, std::string shown)
    : shown_(shown.empty() ? path : std::move(shown)) {
    // O_TRUNC empties an existing file. Mode 0600 applies only when the file is created; an
    // existing file keeps its permissions.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw std::runtime_error("cannot open PHP script '" + shown_ +
                                 "': " + std::strerror(errno));
    buffer_.reserve(buffer_size);
}

// Closes without flushing: text still gathered is written only by close().
php_script_file::~php_script_file() {
    if (fd_ >= 0)
        ::close(fd_);
}

void php_script_file::write_piece(std::string_view piece) {
    write(piece);
    write(crlf);
}

void php_script_file::write(std::string_view text) {
    if (fd_ < 0)
        throw std::runtime_error("PHP script '" + shown_ + "' is closed");
    buffer_.append(text);
    // The buffer grows past 64 KiB when a single text is large, and it is then written whole.
    if (buffer_.size() >= buffer_size)
        flush();
}

void php_script_file::flush() {
    std::string_view rest = buffer_;
    // Loops over partial writes and retries on EINTR. The buffer is cleared only after everything
    // is written, so a throw leaves it intact.
    while (!rest.empty()) {
        const ssize_t written = ::write(fd_, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("cannot write PHP script '" + shown_ +
                                     "': " + std::strerror(errno));
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    buffer_.clear();
}

void php_script_file::close() {
    if (fd_ < 0)
        return;
    flush();
    const int fd = fd_;
    // fd_ is cleared before ::close, so the destructor does not close the descriptor again and
    // later writes throw. If flush throws first, fd_ stays set and the destructor closes it.
    fd_ = -1;
    if (::close(fd) != 0)
        throw std::runtime_error("cannot write PHP script '" + shown_ +
                                 "': " + std::strerror(errno));
}
