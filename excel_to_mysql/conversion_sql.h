#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The statements and value texts of the Excel-to-MySQL conversion. The
// conversion screen, unattended runs and the PHP import-script generator all
// build their SQL here, so every road writes the same text for the same sheet.
//
// Names: every MySQL database, table and column name stands in backquotes with
// a backquote inside it doubled. CREATE TABLE, INSERT and ALTER TABLE trim the
// table and column names of leading and trailing blanks first; the database
// statements and DROP TABLE write the name as held. Worksheet and column names
// of the workbook side stand in square brackets exactly as held.
//
// Values: single-quoted literals in which every "\" becomes "\\", every "'"
// becomes "\'", and every carriage return and line feed "\r" and "\n", so
// that a value reaches the database as it is while its statement stays one
// line; double quotes stay; NULL is unquoted. Numbers keep the text the
// workbook's value rules give them (the shortest that reads back as the same
// double, "." as decimal separator in every locale).
//
// Databases and tables are created with the utf8mb4 character set, whatever
// the server's default, so that every text the connection carries fits.

// name in backquotes, every backquote inside it doubled: a`b -> `a``b`.
std::string backquoted(std::string_view name);

// text without leading and trailing blanks (tabs and line breaks are kept).
std::string trim_blanks(std::string_view text);

// Appends text with a backslash before every character of special, and its
// carriage returns and line feeds as "\r" and "\n": the escapes that a MySQL
// literal and a PHP double-quoted string share.
void append_backslash_escaped(std::string& out, std::string_view text, std::string_view special);

// "\" -> "\\", "'" -> "\'", carriage return -> "\r", line feed -> "\n".
std::string escape_value(std::string_view text);

// The number of characters of a UTF-8 text (a byte that is not valid UTF-8
// counts as one character).
std::size_t character_count(std::string_view text);

// The first count characters of a UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count);

// Database statements. The conversion screen creates with "CREATE DATABASE "
// and drops with "DROP DATABASE IF EXISTS" directly followed by the name; runs
// create with "Create Database if not exists " and drop with a blank after
// "EXISTS".
enum class database_statements { screen, run };

// What CREATE DATABASE and CREATE TABLE end with.
inline constexpr std::string_view utf8mb4_clause = " CHARACTER SET utf8mb4";

std::string create_database_sql(std::string_view db, database_statements form);
std::string use_database_sql(std::string_view db);
std::string drop_database_sql(std::string_view db, database_statements form);

// One column of a CREATE TABLE: its name and MySQL type.
struct table_column {
    std::string name;
    std::string mysql_type;
};

// CREATE TABLE IF NOT Exists `t` (`a` varchar(255),`b` double) CHARACTER SET utf8mb4
std::string create_table_sql(std::string_view table, const std::vector<table_column>& columns);

// DROP Table IF EXISTS `t` (the name as held, not trimmed)
std::string drop_table_sql(std::string_view table);

// ALTER TABLE `t` CHANGE `c` `c` type
std::string change_column_sql(std::string_view table, std::string_view column,
                              std::string_view mysql_type);

// select [a] ,[b] from [S$]
std::string select_sheet_sql(const std::vector<std::string>& columns, std::string_view source);

// INSERT INTO `t` (`a`,`b`) VALUES ( 'x' ,NULL ); with every carriage return
// and line feed of the names made a blank. values are value texts
// (value_text below), one per column, whose line breaks are escaped. It is
// insert_head_sql + insert_row_sql + ";".
std::string insert_sql(std::string_view table, const std::vector<std::string>& columns,
                       const std::vector<std::string>& values);

// The parts of an INSERT: the head "INSERT INTO `t` (`a`,`b`) VALUES ", line
// breaks of its names made blanks, and one row "( 'x' ,NULL )". A statement of
// several rows is the head, the rows joined by "," and ";".
std::string insert_head_sql(std::string_view table, const std::vector<std::string>& columns);
std::string insert_row_sql(const std::vector<std::string>& values);
// Appends insert_row_sql(values) to sql.
void append_insert_row_sql(std::string& sql, const std::vector<std::string>& values);

// One cell as the workbook gives it. text is the value's text by the
// workbook's value rules (numbers in their shortest text that reads back,
// "True"/"False", durations in hours "25:30:00"); a date carries its date value
// (days since 1899-12-30, the fraction the time of day; common/date_text.h) in
// number, a time (a time of day or a duration) its span in days.
struct cell_value {
    enum class kind { empty, number, date, time, boolean, text };
    kind type = kind::empty;
    double number = 0;
    std::string text;
};

// What a conversion remembers of one target column while it copies rows.
struct column_progress {
    // The "time" column was changed to text for a duration beyond its range;
    // later values need no change.
    bool takes_text = false;
};

// The outcome of value_text.
struct value_text_result {
    std::string text;      // the value text for the INSERT
    std::string change_to; // "mediumtext" or "varchar(255)": ALTER the column to this
                           // type before the row's INSERT; empty: no change
    std::string error;     // a description when a date value could not be read
                           // (the value is then written as its text) or a
                           // duration does not fit a "time" column
};

// Field type of the workbook side that marks a text of at most 255
// characters: a longer text in such a field is cut to 255 characters.
inline constexpr int short_text_field = 202;

// The value text of one field of type field_type for a column of mysql_type:
//  - an empty cell: NULL;
//  - otherwise the quoted, escaped text; a "datetime" column takes
//    'YYYY-MM-DD HH:MM:SS', a time of day on day zero ('1899-12-30
//    HH:MM:SS'), since the column also holds dates; a "time" column takes a
//    time's text ('HH:MM:SS', hours beyond 24 and a sign as the duration has
//    them) where it fits the column's range (838:59:59 either way), otherwise
//    the column is to be changed to "varchar(255)" once, with an error, and
//    takes the texts; a "varchar(255)" column whose escaped text is longer
//    than 255 characters is to be changed to "mediumtext".
value_text_result value_text(const cell_value& value, int field_type, std::string_view mysql_type,
                             column_progress& progress);
