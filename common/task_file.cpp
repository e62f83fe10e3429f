/*
 * Writes and reads task files. mysql_task_lines and excel_task_lines put each value into a
 * task_writer in file-line order, and the writer keeps the first value it refuses. The check
 * functions only ask whether the lines can be stored; the write functions also pass the text to
 * write_private_file. Reading goes through task_reader: read_lines takes the 11 head lines and
 * fills the kind and log path before it checks that the head was whole, so a runner can log a
 * failure. read_mysql or read_excel then pick their fields by line number and stream the item
 * lines.
 */
#include "common/task_file.h"

#include "common/private_file.h"
#include "common/scramble_text.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace {

// CR LF to match read_task_line, which strips a CR only when it stands just before the LF.
constexpr std::string_view line_end = "\r\n";

bool holds_line_break(std::string_view value) {
    return value.find_first_of("\r\n") != std::string_view::npos;
}

// Collects the lines of a task file, refusing values it cannot carry.
class task_writer {
public:
    // Refuses a value that holds a line break or is longer than a task file
    // line may be; what names it in the error.
    void check(std::string_view text, std::string_view what) {
        // Every test first checks fault_.empty(), so the first refused value keeps the error: a
        // host with a line break and a user name that is too long are reported as the host.
        if (fault_.empty() && holds_line_break(text))
            fault_ =
                "the " + std::string(what) + " holds a line break, which a task file cannot store";
        if (fault_.empty() && text.size() > max_task_line)
            fault_ = "the " + std::string(what) + " is longer than the " +
                     std::to_string(max_task_line) + " bytes a task file line holds";
    }

    // Adds a value as one line.
    void value(std::string_view text, std::string_view what) {
        // The text is appended even when it was refused; write never uses it then, because
        // storable fails first.
        check(text, what);
        text_.append(text);
        text_.append(line_end);
    }

    // Refuses the task for why (nothing when why is empty).
    void refuse(std::string why) {
        if (fault_.empty())
            fault_ = std::move(why);
    }

    // When password_can_be_stored refuses the password, nothing is appended and the fault is
    // unstorable_password_message. When scramble_text throws invalid_argument, its message becomes
    // the fault. Otherwise the scrambled text still goes through value, so it is also checked for
    // line breaks and length.
    void password(std::string_view clear) {
        try {
            if (!password_can_be_stored(clear)) {
                if (fault_.empty())
                    fault_ = unstorable_password_message;
                return;
            }
            value(scramble_text(clear), "password");
        } catch (const std::invalid_argument& e) {
            if (fault_.empty())
                fault_ = e.what();
        }
    }

    // False, with the first value it refused in error, when the lines cannot be stored.
    bool storable(std::string& error) const {
        if (fault_.empty())
            return true;
        error = fault_;
        return false;
    }

    // storable runs first and short-circuits, so a task with any recorded fault never reaches the
    // file.
    bool write(const std::string& path, std::string& error) const {
        return storable(error) && write_private_file(path, text_, error);
    }

private:
    std::string text_;
    std::string fault_;
};

// Why the sheet's names would not read back whole from its sheet line, naming
// the first one that would not; empty when they all would.
std::string names_lost(const task_sheet& sheet) {
    // Round-trips the sheet through sheet_line and parse_sheet_line; the names are kept only if
    // both the name and every column compare equal.
    task_sheet read;
    std::string error;
    if (parse_sheet_line(sheet_line(sheet), read, error) && read.name == sheet.name &&
        read.columns == sheet.columns)
        return {};
    // Used as it stands when the parse failed or the sheet name itself changed.
    std::string name = "the sheet name '" + sheet.name + "'";
    // The name survived, so a column is at fault: i stops at the first index where the read and
    // written columns differ. If the sheet has no column at that index, an empty name is quoted.
    if (read.name == sheet.name) {
        std::size_t i = 0;
        while (i < read.columns.size() && i < sheet.columns.size() &&
               read.columns[i] == sheet.columns[i])
            ++i;
        const std::string column = i < sheet.columns.size() ? sheet.columns[i] : std::string();
        name = "the column name '" + column + "' of the sheet '" + sheet.name + "'";
    }
    return name +
           " would not read back whole from a task file, which cuts or splits a name at \"(\", "
           "\")\" or \",\" and drops a blank at its start or end; rename it in the workbook";
}

std::string flag(bool value) {
    return value ? "1" : "0";
}

// Reads a task file line by line and describes faults with the file and line.
// Lines 1 to 11 are kept; the item lines are handed out one at a time, so a
// file of any length is read in bounded memory.
class task_reader {
public:
    // Holds a reference to in, so the stream must outlive the reader.
    task_reader(const std::string& path, std::istream& in) : path_(path), in_(in) {}

    // Reads the next line into line; false at the end of the file, or with
    // error set when the line is longer than max_task_line.
    bool next(std::string& line, std::string& error) {
        // number_ also counts a too-long line, so the error names that line.
        switch (read_task_line(in_, line)) {
        case task_line::read:
            ++number_;
            return true;
        case task_line::too_long:
            ++number_;
            fail(error, number_,
                 "the line is longer than " + std::to_string(max_task_line) + " bytes");
            return false;
        case task_line::end:
            break;
        }
        // A clean end leaves error empty, and callers use that to tell the end of the file from a
        // fault; only a bad stream sets error here.
        if (in_.bad())
            fail(error, "it cannot be read");
        return false;
    }

    // Reads lines 1 to 11 (line 1 given when it was read already); false when
    // the file ends before line 11 (error set) or a line is too long.
    bool read_head(std::optional<std::string_view> kind_line, std::string& error) {
        if (kind_line) {
            head_.emplace_back(*kind_line);
            number_ = 1;
        }
        std::string line;
        while (head_.size() < head_lines) {
            if (!next(line, error)) {
                if (error.empty())
                    fail(error, head_.empty()
                                    ? "the file is empty"
                                    : "the file ends at line " + std::to_string(head_.size()) +
                                          ", before its count line");
                return false;
            }
            head_.push_back(std::move(line));
        }
        return true;
    }

    // The value on 1-based line n of the head.
    const std::string& line(std::size_t n) const { return head_[n - 1]; }
    std::size_t head_size() const { return head_.size(); }
    // The number of the line read last.
    std::size_t number() const { return number_; }

    bool fail(std::string& error, std::size_t n, const std::string& what) const {
        error = "task file '" + path_ + "', line " + std::to_string(n) + ": " + what;
        return false;
    }

    bool fail(std::string& error, const std::string& what) const {
        error = "task file '" + path_ + "': " + what;
        return false;
    }

    // The port on line n: a number from 1 to 65535. The fault names the line,
    // never its text: a line moved out of place may hold the password.
    bool port(std::size_t n, std::int32_t& port, std::string& error) const {
        // parse_port accepts any 32-bit value, such as -5 or 70000; the range test narrows it to a
        // usable port.
        if (!parse_port(line(n), port) || port < 1 || port > 65535)
            return fail(error, n, "the port is not a number from 1 to 65535");
        return true;
    }

    bool count(std::size_t n, std::size_t& count, std::string& error) const {
        std::int32_t value = 0;
        // Counts are parsed the same way as ports, then held to 0..32767.
        if (!parse_port(line(n), value) || value < 0 || value > 32767)
            return fail(error, n, "the item count is not a number from 0 to 32767");
        count = static_cast<std::size_t>(value);
        return true;
    }

    bool password(std::size_t n, std::string& password, std::string& error) const {
        try {
            // The same scramble_text call that the writer used turns the stored text back into the
            // clear password.
            password = scramble_text(line(n));
        } catch (const std::invalid_argument& e) {
            return fail(error, n, e.what());
        }
        return true;
    }

private:
    static constexpr std::size_t head_lines = 11;

    std::string path_;
    std::istream& in_;
    std::vector<std::string> head_;
    std::size_t number_ = 0;
};

bool read_mysql(task_reader& in, mysql_task& task, std::string& error) {
    // Any text but "1" means append, matching the writer's "2".
    task.append_workbook = in.line(3) != "1";
    task.target_workbook = in.line(4);
    task.host = in.line(5);
    task.user = in.line(6);
    if (!in.password(7, task.password, error))
        return false;
    // The typed text is kept alongside the number so it can be written back unchanged.
    task.port = in.line(8);
    if (!in.port(8, task.port_number, error))
        return false;
    task.database = in.line(9);
    task.format_workbook = in.line(11) == "1";
    std::size_t count = 0;
    if (!in.count(10, count, error))
        return false;
    std::size_t items = 0;
    // The loop reads to the end even after the count is reached, counting every item line (empty
    // ones too) but keeping only the first count, so the error can give the total.
    for (std::string line; in.next(line, error);)
        if (++items <= count)
            task.tables.push_back(std::move(line));
    // Set by next for a too-long line or a bad stream.
    if (!error.empty())
        return false;
    if (items > count)
        return in.fail(error, "it has " + std::to_string(items) +
                                  " table lines, more than the count on line 10 (" +
                                  std::to_string(count) + ")");
    // Pads with empty names: the writer stores the full count but skips empty tables, so
    // {"a","","b"} is written as count 3 with lines a and b, and is read back as {"a","b",""}.
    task.tables.resize(count);
    return true;
}

bool read_excel(task_reader& in, excel_task& task, std::string& error) {
    task.append_database = in.line(3) == "1";
    task.append_tables = in.line(4) == "1";
    task.source_workbook = in.line(5);
    task.host = in.line(6);
    task.user = in.line(7);
    if (!in.password(8, task.password, error))
        return false;
    if (task.php) {
        task.database = in.line(9);
        task.php_file = in.line(10);
    } else {
        task.port = in.line(9);
        if (!in.port(9, task.port_number, error))
            return false;
        task.database = in.line(10);
    }
    std::size_t count = 0;
    if (!in.count(11, count, error))
        return false;
    for (std::string line; in.next(line, error);) {
        if (line.empty())
            continue;
        // Unlike read_mysql, this fails at the first extra non-empty line and names that line.
        if (task.sheets.size() == count)
            return in.fail(error, in.number(),
                           "more sheet lines than the count on line 11 (" + std::to_string(count) +
                               ")");
        task_sheet sheet;
        std::string fault;
        if (!parse_sheet_line(line, sheet, fault))
            return in.fail(error, in.number(), fault);
        task.sheets.push_back(std::move(sheet));
    }
    if (!error.empty())
        return false;
    // Missing sheet lines become sheets with empty names and no columns.
    task.sheets.resize(count);
    return true;
}

} // namespace

std::string task_file_name(std::string_view task_name) {
    return std::string(task_name) + ".mdc";
}

task_kind task_kind_of(std::string_view first_line) {
    if (first_line == "mysql")
        return task_kind::mysql;
    if (first_line == "php")
        return task_kind::php;
    // The match is exact and case-sensitive, so "Excel", an empty line or any typo all give the
    // Excel kind.
    return task_kind::excel;
}

// "Sales" with ID and Price first builds "Sales(ID,Price,)", then becomes "Sales(ID,Price)". With
// no columns the line is "Sheet1()", which holds no ",)".
std::string sheet_line(const task_sheet& sheet) {
    std::string line = sheet.name + "(";
    for (const std::string& column : sheet.columns)
        line += column + ",";
    line += ")";
    std::string result;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // The scan covers the whole line, so a ",)" inside a name also loses its comma; names_lost
        // catches the names this changes.
        if (line.compare(i, 2, ",)") == 0) {
            result += ')';
            ++i;
        } else {
            result += line[i];
        }
    }
    return result;
}

bool parse_sheet_line(std::string_view line, task_sheet& sheet, std::string& error) {
    // Splits at the first "(", so a sheet name holding "(" would spill into the columns.
    const std::size_t open = line.find('(');
    if (open == std::string_view::npos) {
        error = "the sheet line has no \"(\" after the sheet name";
        return false;
    }
    sheet.name = std::string(line.substr(0, open));
    std::string columns;
    // Every ")" anywhere after the "(" is dropped, not just the closing one.
    for (const char c : line.substr(open + 1))
        if (c != ')')
            columns += c;
    // Only spaces are trimmed, and only around the whole column text, so "ID, Price" gives "ID"
    // and " Price".
    const std::size_t first = columns.find_first_not_of(' ');
    columns = first == std::string::npos
                  ? std::string()
                  : columns.substr(first, columns.find_last_not_of(' ') - first + 1);
    sheet.columns.clear();
    // An empty column text gives no columns instead of one empty name, so "Sheet1()" reads back
    // with none.
    if (columns.empty())
        return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = columns.find(',', start);
        // When no comma is left, comma is npos and the substr takes the rest of the text.
        sheet.columns.push_back(columns.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

bool parse_port(std::string_view text, std::int32_t& port) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return false;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    // Safe to read front here: after the trim, at least one non-space character is left.
    if (text.front() == '+')
        text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A lone "+" leaves an empty text. Trailing junk, as in "8o", leaves end short; a value too
    // large for 32 bits sets ec. Any of these rejects the port.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return false;
    port = value;
    return true;
}

namespace {

task_writer mysql_task_lines(const mysql_task& task) {
    task_writer out;
    out.value("mysql", "kind");
    out.value(task.log_path, "log file path");
    // The opposite choice from flag: "2" means append and "1" means a new book.
    out.value(task.append_workbook ? "2" : "1", "workbook choice");
    out.value(task.target_workbook, "target workbook path");
    out.value(task.host, "host");
    out.value(task.user, "user name");
    out.password(task.password);
    out.value(task.port, "port");
    out.value(task.database, "database name");
    // The count covers every entry, including the empty names the loop below skips; the reader
    // pads those back as empty names at the end.
    out.value(std::to_string(task.tables.size()), "table count");
    out.value(flag(task.format_workbook), "format choice");
    for (const std::string& table : task.tables)
        if (!table.empty())
            out.value(table, "table name");
    return out;
}

task_writer excel_task_lines(const excel_task& task) {
    task_writer out;
    // This text decides which layout read_lines applies when the file is read.
    out.value(task.php ? "php" : "Excel", "kind");
    out.value(task.log_path, "log file path");
    out.value(flag(task.append_database), "database choice");
    out.value(flag(task.append_tables), "table choice");
    out.value(task.source_workbook, "source workbook path");
    out.value(task.host, "host");
    out.value(task.user, "user name");
    out.password(task.password);
    if (task.php) {
        out.value(task.database, "database name");
        out.value(task.php_file, "PHP script path");
    } else {
        out.value(task.port, "port");
        out.value(task.database, "database name");
    }
    out.value(std::to_string(task.sheets.size()), "sheet count");
    for (const task_sheet& sheet : task.sheets) {
        // Each name is checked on its own first, so a line break is reported as the sheet or
        // column name rather than as the sheet line.
        out.check(sheet.name, "sheet name");
        for (const std::string& column : sheet.columns)
            out.check(column, "column name");
        out.value(sheet_line(sheet), "sheet line");
        // Passing an empty string is a no-op, so only sheets whose names change on the round trip
        // are refused.
        out.refuse(names_lost(sheet));
    }
    return out;
}

} // namespace

// Builds the same lines as write_mysql_task and drops them, so the error text matches what the
// writer would give.
bool check_mysql_task(const mysql_task& task, std::string& error) {
    return mysql_task_lines(task).storable(error);
}

bool check_excel_task(const excel_task& task, std::string& error) {
    return excel_task_lines(task).storable(error);
}

bool write_mysql_task(const std::string& path, const mysql_task& task, std::string& error) {
    return mysql_task_lines(task).write(path, error);
}

bool write_excel_task(const std::string& path, const excel_task& task, std::string& error) {
    return excel_task_lines(task).write(path, error);
}

// Reads bytes straight from the stream buffer with sbumpc, one at a time up to and including the
// LF.
task_line read_task_line(std::istream& in, std::string& line) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    bool any = false;
    bool ended = false;
    bool too_long = false;
    for (int c = buffer->sbumpc(); c != std::char_traits<char>::eof(); c = buffer->sbumpc()) {
        any = true;
        if (c == '\n') {
            ended = true;
            break;
        }
        // Holds up to max_task_line + 1 bytes, so a line of exactly max_task_line bytes followed
        // by CR still fits before the CR is removed. Bytes past that are only noted, which keeps
        // memory bounded.
        if (line.size() <= max_task_line)
            line.push_back(static_cast<char>(c));
        else
            too_long = true;
    }
    // Bytes are taken from the buffer directly, so eofbit is set here to show that the stream
    // reached its end without an LF.
    if (!ended)
        in.setstate(std::ios::eofbit);
    // Only a CR directly before the LF is removed; a last line with no LF keeps a trailing CR.
    if (ended && !line.empty() && line.back() == '\r')
        line.pop_back();
    if (too_long || line.size() > max_task_line) {
        line.clear();
        return task_line::too_long;
    }
    // any separates an empty line (a lone LF, returned as read) from the end of the file.
    return any ? task_line::read : task_line::end;
}

namespace {

bool read_lines(task_reader& in, std::optional<std::string_view> kind_line, task_file& task,
                std::string& error) {
    // The head is read first, but kind and log path are filled from whatever lines arrived before
    // the result is checked, so a short file still yields a log path.
    const bool whole_head = in.read_head(kind_line, error);
    if (in.head_size() >= 1) {
        task.kind_text = in.line(1);
        task.kind = task_kind_of(task.kind_text);
    }
    if (in.head_size() >= 2) {
        if (task.kind == task_kind::mysql)
            task.mysql.log_path = in.line(2);
        else
            task.excel.log_path = in.line(2);
    }
    if (!whole_head)
        return false;
    if (task.kind == task_kind::mysql)
        return read_mysql(in, task.mysql, error);
    // Must be set before read_excel, which chooses its line layout by it.
    task.excel.php = task.kind == task_kind::php;
    return read_excel(in, task.excel, error);
}

} // namespace

bool read_task_file(const std::string& path, task_file& task, std::string& error) {
    // Binary mode keeps the CR bytes, so read_task_line alone decides how line ends are removed.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open task file '" + path + "'";
        return false;
    }
    task_reader in(path, file);
    return read_lines(in, std::nullopt, task, error);
}

bool read_task_rest(std::string_view kind_line, std::istream& in, const std::string& path,
                    task_file& task, std::string& error) {
    task_reader reader(path, in);
    return read_lines(reader, kind_line, task, error);
}

mysql_task export_task(const task_server& source, const std::string& target_workbook,
                       bool append_workbook, std::vector<std::string> tables) {
    // The log path and format choice keep their defaults, to be filled by the schedule dialog.
    mysql_task task;
    task.append_workbook = append_workbook;
    task.target_workbook = target_workbook;
    task.host = source.host;
    task.user = source.user;
    task.password = source.password;
    task.port = source.port;
    task.database = source.database;
    task.tables = std::move(tables);
    return task;
}

namespace {

std::vector<task_sheet> selected_sheets(const workbook_rec& book) {
    std::vector<task_sheet> sheets;
    // Walks sheet_count and column_count entries by index, taking the sheets and columns whose
    // selected flag is set, in workbook order.
    for (int i = 0; i < book.sheet_count; ++i) {
        const sheet_rec& sheet = book.sheets[static_cast<std::size_t>(i)];
        if (!sheet.selected)
            continue;
        task_sheet line{sheet.name, {}};
        for (int j = 0; j < sheet.column_count; ++j) {
            const column_rec& column = sheet.columns[static_cast<std::size_t>(j)];
            if (column.selected)
                line.columns.push_back(column.name);
        }
        sheets.push_back(std::move(line));
    }
    return sheets;
}

} // namespace

excel_task import_task(const workbook_rec& book, const task_server& target) {
    // Both append flags stay false and the log path stays empty.
    excel_task task;
    task.source_workbook = book.file_path;
    task.host = target.host;
    task.user = target.user;
    task.password = target.password;
    task.port = target.port;
    task.database = target.database;
    task.sheets = selected_sheets(book);
    return task;
}

excel_task php_import_task(const workbook_rec& book, const php_script_settings& script) {
    // The braces follow task_server's field order: host, user, password, port, database. The port
    // is left empty, and the php layout never writes it.
    excel_task task =
        import_task(book, {script.host_name, script.user_name, script.Password, {}, script.db});
    task.php = true;
    task.php_file = script.php_file;
    return task;
}
