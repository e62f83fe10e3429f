/*
 * Builds the SQL text of the conversion and turns one workbook cell into the literal its INSERT
 * carries. Names pass through backquoted and trim_blanks, and values through
 * append_backslash_escaped, before the statement builders join them. value_text quotes a cell
 * after the column rules run: it cuts short-text fields, reads date texts back and rewrites them
 * in MySQL's form, and measures UTF-8 characters to decide widening. A needed column change comes
 * back in change_to and must be applied before that row is sent. The caller's column_progress is
 * the only state kept across calls, one per target column.
 */
#include "excel_to_mysql/conversion_sql.h"

#include "common/date_text.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

// A date and time read back from a date text.
struct date_parts {
    // False when only a time of day was read; year, month and day then stay 0.
    bool has_date = false;
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

// Reads digits at pos: at least min_digits, at most max_digits.
std::optional<int> read_number(std::string_view text, std::size_t& pos, std::size_t min_digits,
                               std::size_t max_digits) {
    // Stops at max_digits, so at most 4 digits here and no overflow. On failure pos has already
    // moved, but every caller then gives up the whole text.
    std::size_t digits = 0;
    int value = 0;
    while (pos < text.size() && digits < max_digits && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits < min_digits)
        return std::nullopt;
    return value;
}

bool read_char(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// Hour takes 1 or 2 digits and minute exactly 2; seconds are optional and default to 0. For
// example, "7:05" gives 7, 5 and 0.
bool read_time(std::string_view text, std::size_t& pos, date_parts& parts) {
    const auto hour = read_number(text, pos, 1, 2);
    if (!hour || !read_char(text, pos, ':'))
        return false;
    const auto minute = read_number(text, pos, 2, 2);
    if (!minute)
        return false;
    int second = 0;
    if (read_char(text, pos, ':')) {
        const auto s = read_number(text, pos, 2, 2);
        if (!s)
            return false;
        second = *s;
    }
    // Ranges are checked only after every part is read, so parts is never half written. "24:00" is
    // refused.
    if (*hour > 23 || *minute > 59 || second > 59)
        return false;
    parts.hour = *hour;
    parts.minute = *minute;
    parts.second = second;
    return true;
}

// Year 2000 is a leap year because it divides by 400, but 1900 is not, so 1900-02-29 is refused.
// The year itself is not range-checked.
bool valid_day(int year, int month, int day) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Reads a date text in the general date form: "YYYY-MM-DD", "YYYY-MM-DD
// HH:MM:SS" or a time of day alone ("HH:MM:SS", "H:MM" ...).
std::optional<date_parts> read_date_text(std::string_view text) {
    date_parts parts;
    std::size_t pos = 0;
    // A colon at index 1 or 2, as in "7:05" or "17:05", marks a time alone; a four-digit year can
    // never put one there. The size test keeps text[2] in bounds.
    if (text.size() > 2 && (text[1] == ':' || text[2] == ':')) {
        // Any trailing text such as " PM" fails the end-of-text test.
        if (!read_time(text, pos, parts) || pos != text.size())
            return std::nullopt;
        return parts;
    }
    const auto year = read_number(text, pos, 4, 4);
    if (!year || !read_char(text, pos, '-'))
        return std::nullopt;
    const auto month = read_number(text, pos, 1, 2);
    if (!month || !read_char(text, pos, '-'))
        return std::nullopt;
    const auto day = read_number(text, pos, 1, 2);
    if (!day || !valid_day(*year, *month, *day))
        return std::nullopt;
    parts.has_date = true;
    parts.year = *year;
    parts.month = *month;
    parts.day = *day;
    // A date alone keeps a time of zero, so it is later written with 00:00:00.
    if (pos == text.size())
        return parts;
    // Exactly one blank may separate the date and the time.
    if (!read_char(text, pos, ' ') || !read_time(text, pos, parts) || pos != text.size())
        return std::nullopt;
    return parts;
}

// Appends value in `digits` decimal digits, zeros in front; the parts of a
// date text read back never have more.
void append_digits(std::string& out, int value, int digits) {
    // Fills the buffer from the right, so 7 with 2 digits gives "07". Callers pass at most 4
    // digits, which fits the buffer.
    char buffer[4];
    for (int i = digits - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, static_cast<std::size_t>(digits));
}

// Appends first (in first_digits digits), second and third (two digits
// each), with separator between them.
void append_three_parts(std::string& out, int first, int first_digits, int second, int third,
                        char separator) {
    append_digits(out, first, first_digits);
    out += separator;
    append_digits(out, second, 2);
    out += separator;
    append_digits(out, third, 2);
}

// HH:MM:SS
void append_time_text(std::string& out, const date_parts& parts) {
    append_three_parts(out, parts.hour, 2, parts.minute, parts.second, ':');
}

// YYYY-MM-DD HH:MM:SS
void append_full_text(std::string& out, const date_parts& parts) {
    append_three_parts(out, parts.year, 4, parts.month, parts.day, '-');
    out += ' ';
    append_time_text(out, parts);
}

// Appends text escaped for a MySQL literal, as escape_value does.
void append_escaped(std::string& out, std::string_view text) {
    append_backslash_escaped(out, text, "\\'");
}

// Appends the value text of a text: quoted and escaped.
void append_quoted(std::string& out, std::string_view text) {
    // The 8 extra bytes cover the two quotes and a few escapes; longer texts still grow as needed.
    out.reserve(out.size() + text.size() + 8);
    out += '\'';
    append_escaped(out, text);
    out += '\'';
}

// Whether a UTF-8 text has more than count characters; a text of at most
// count bytes cannot.
bool longer_than(std::string_view text, std::size_t count) {
    // Every character takes at least one byte, so a text of at most count bytes skips the
    // character scan.
    return text.size() > count && character_count(text) > count;
}

// Lead bytes 0xC2–0xDF start 2-byte sequences, 0xE0–0xEF 3-byte ones and 0xF0–0xF4 4-byte ones.
// Any other byte counts alone.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

// Length in bytes of the character that starts at pos.
std::size_t character_length(std::string_view text, std::size_t pos) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(text[pos]));
    // A sequence cut off by the end of the text counts as one byte.
    if (pos + length > text.size())
        return 1;
    // A byte that is not a continuation also makes the lead a one-byte character. Scanning then
    // resumes at the very next byte.
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80)
            return 1;
    return length;
}

// Makes every carriage return and line feed a blank.
void replace_line_breaks(std::string& text) {
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
}

// The longest span a "time" column holds, either way: 838:59:59.
constexpr long long time_column_seconds = 838 * 3600 + 59 * 60 + 59;

// Whether a span of days, to the second, lies within that range.
bool fits_time_column(double days) {
    // The first test screens out far values and NaN before rounding. The second compares whole
    // seconds: -34.95 days gives 3019680 s, which is within 3020399, so it fits.
    return std::fabs(days) < 35 && std::llabs(std::llround(days * 86400)) <= time_column_seconds;
}

} // namespace

std::string backquoted(std::string_view name) {
    std::string quoted = "`";
    for (const char c : name) {
        quoted += c;
        if (c == '`')
            quoted += '`';
    }
    quoted += '`';
    return quoted;
}

// Only spaces are trimmed. An empty or all-blank text gives "", and last is looked up only once
// first exists, so last ≥ first.
std::string trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// Carriage returns and line feeds are always escaped, whatever special holds. special decides
// which other characters get a backslash.
void append_backslash_escaped(std::string& out, std::string_view text, std::string_view special) {
    for (const char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            if (special.find(c) != std::string_view::npos)
                out += '\\';
            out += c;
        }
    }
}

std::string escape_value(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() + 8);
    append_escaped(escaped, text);
    return escaped;
}

// Each step moves at least one byte, so the loop ends. Invalid bytes count one each.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += character_length(text, pos))
        ++count;
    return count;
}

// Never splits a valid sequence. A text of fewer than count characters comes back whole.
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n)
        pos += character_length(text, pos);
    return std::string(text.substr(0, pos));
}

std::string create_database_sql(std::string_view db, database_statements form) {
    return (form == database_statements::screen ? "CREATE DATABASE "
                                                : "Create Database if not exists ") +
           backquoted(db) + std::string(utf8mb4_clause);
}

std::string use_database_sql(std::string_view db) {
    return "USE " + backquoted(db);
}

// In the screen form the opening backquote follows "EXISTS" with no blank.
std::string drop_database_sql(std::string_view db, database_statements form) {
    return (form == database_statements::screen ? "DROP DATABASE IF EXISTS"
                                                : "DROP DATABASE IF EXISTS ") +
           backquoted(db);
}

std::string create_table_sql(std::string_view table, const std::vector<table_column>& columns) {
    // Types go in as held. An empty type leaves the name followed by a blank.
    std::string sql = "CREATE TABLE IF NOT Exists " + backquoted(trim_blanks(table)) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            sql += ',';
        sql += backquoted(trim_blanks(columns[i].name)) + " " + columns[i].mysql_type;
    }
    sql += ')';
    sql += utf8mb4_clause;
    return sql;
}

std::string drop_table_sql(std::string_view table) {
    return "DROP Table IF EXISTS " + backquoted(table);
}

std::string change_column_sql(std::string_view table, std::string_view column,
                              std::string_view mysql_type) {
    // The old and new names are the same, so only the type changes.
    const std::string name = backquoted(trim_blanks(column));
    return "ALTER TABLE " + backquoted(trim_blanks(table)) + " CHANGE " + name + " " + name + " " +
           std::string(mysql_type);
}

std::string select_sheet_sql(const std::vector<std::string>& columns, std::string_view source) {
    std::string sql = "select ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            sql += " ,";
        sql += "[" + columns[i] + "]";
    }
    sql += " from [" + std::string(source) + "]";
    return sql;
}

std::string insert_head_sql(std::string_view table, const std::vector<std::string>& columns) {
    std::string sql = "INSERT INTO " + backquoted(trim_blanks(table)) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            sql += ',';
        sql += backquoted(trim_blanks(columns[i]));
    }
    sql += ") VALUES ";
    // Runs on the whole head after quoting, so a line break inside a backquoted name becomes a
    // blank.
    replace_line_breaks(sql);
    return sql;
}

std::string insert_row_sql(const std::vector<std::string>& values) {
    std::string sql;
    append_insert_row_sql(sql, values);
    return sql;
}

void append_insert_row_sql(std::string& sql, const std::vector<std::string>& values) {
    // With no values this gives "(  )".
    sql += "( ";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            sql += " ,";
        sql += values[i];
    }
    sql += " )";
}

std::string insert_sql(std::string_view table, const std::vector<std::string>& columns,
                       const std::vector<std::string>& values) {
    return insert_head_sql(table, columns) + insert_row_sql(values) + ";";
}

value_text_result value_text(const cell_value& value, int field_type, std::string_view mysql_type,
                             column_progress& progress) {
    value_text_result result;
    // An empty cell is written as unquoted NULL, and no column rule or progress applies to it.
    if (value.type == cell_value::kind::empty) {
        result.text = "NULL";
        return result;
    }
    // The text of the value before any column rule applies: a date's is
    // written from its date value.
    std::string date;
    std::string_view s = value.text;
    // A date's text comes from its date value, so a datetime column reads back general_date_text
    // output rather than the workbook's text.
    if (value.type == cell_value::kind::date) {
        date = general_date_text(value.number);
        s = date;
    }
    // A double column takes the quoted text as it is, with no cut, date reading or widening.
    if (mysql_type == "double") {
        append_quoted(result.text, s);
        return result;
    }
    std::string cut;
    // The cut counts characters, not bytes, and happens before the datetime and time rules see the
    // text.
    if (field_type == short_text_field && longer_than(s, 255)) {
        cut = first_characters(s, 255);
        s = cut;
    }
    std::string written;
    if (mysql_type == "datetime") {
        // Number, boolean and time cells are never read as dates. They get "Type mismatch" and
        // keep their own text in quotes, as unreadable texts do.
        const auto parts = value.type == cell_value::kind::number ||
                                   value.type == cell_value::kind::boolean ||
                                   value.type == cell_value::kind::time
                               ? std::nullopt
                               : read_date_text(s);
        if (!parts) {
            result.error = "Type mismatch";
        } else {
            if (parts->has_date) {
                append_full_text(written, *parts);
            } else {
                // A time of day lies on day zero: the column holds dates too.
                written = "1899-12-30 ";
                append_time_text(written, *parts);
            }
            s = written;
        }
    } else if (mysql_type == "time" && value.type == cell_value::kind::time &&
               !progress.takes_text && !fits_time_column(value.number)) {
        // Once takes_text is set, later durations in this column ask for no change, so the ALTER
        // is requested only once.
        progress.takes_text = true;
        result.change_to = "varchar(255)";
        result.error = "The duration " + std::string(s) +
                       " is beyond the range of a time column (838:59:59): the column takes its "
                       "values as text";
    }
    append_quoted(result.text, s);
    // The part between the quotes is the escaped text, so escapes count toward the limit. For
    // example, 250 characters holding 6 quotes escape to 256 and ask for mediumtext.
    const std::string_view escaped =
        std::string_view(result.text).substr(1, result.text.size() - 2);
    if (mysql_type == "varchar(255)" && longer_than(escaped, 255))
        result.change_to = "mediumtext";
    return result;
}
