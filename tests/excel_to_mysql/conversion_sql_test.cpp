/*
 * Tests the SQL text the conversion builds: quoted names, database and table statements, insert
 * statements, and value_text, which turns one cell into a quoted literal for a column type.
 * value_text takes the cell, a field number, the column's type and a column_progress. It returns
 * the literal, a new column type when the value does not fit, and an error text. text_of gives
 * each call a fresh progress, so only the time test shows progress carried from one value to the
 * next.
 */
#include "excel_to_mysql/conversion_sql.h"

#include "common/date_text.h"

#include <gtest/gtest.h>

namespace {

cell_value text_cell(std::string text) {
    return {cell_value::kind::text, 0, std::move(text)};
}

cell_value number_cell(double number, std::string text) {
    return {cell_value::kind::number, number, std::move(text)};
}

// The text comes from general_date_text, so a date cell carries the same text the date formatter
// writes for its number.
cell_value date_cell(double date) {
    return {cell_value::kind::date, date, general_date_text(date)};
}

// A time of day or a duration: its span in days and its text by the value rules.
cell_value time_cell(double days, std::string text) {
    return {cell_value::kind::time, days, std::move(text)};
}

// A new column_progress per call means no earlier value can have switched the column. The default
// field 202 is one whose texts are cut to 255 characters (see the cutting test).
value_text_result text_of(const cell_value& cell, std::string_view type, int field = 202) {
    column_progress progress;
    return value_text(cell, field, type, progress);
}

} // namespace

TEST(ConversionSql, NamesAndDatabaseStatements) {
    // A backquote inside a name is doubled, not removed: "a`b" becomes "`a``b`".
    EXPECT_EQ(backquoted("a`b"), "`a``b`");
    // Only spaces are trimmed: the trailing tab stays and the space after it goes. A name of
    // nothing but spaces becomes empty.
    EXPECT_EQ(trim_blanks("  My Sheet \t "), "My Sheet \t");
    EXPECT_EQ(trim_blanks("   "), "");
    // Created with utf8mb4 whatever the server's default character set.
    EXPECT_EQ(create_database_sql("shop", database_statements::screen),
              "CREATE DATABASE `shop` CHARACTER SET utf8mb4");
    // The run form adds "if not exists", so running it against an existing database does not fail;
    // the screen form has no such guard.
    EXPECT_EQ(create_database_sql("sh`op", database_statements::run),
              "Create Database if not exists `sh``op` CHARACTER SET utf8mb4");
    // Unlike the table statements, the database name is not trimmed, so its leading blank stays
    // inside the backquotes.
    EXPECT_EQ(use_database_sql(" shop"), "USE ` shop`");
    // The screen form has no blank between EXISTS and the backquote; the run form has one.
    EXPECT_EQ(drop_database_sql("shop", database_statements::screen),
              "DROP DATABASE IF EXISTS`shop`");
    EXPECT_EQ(drop_database_sql("shop", database_statements::run),
              "DROP DATABASE IF EXISTS `shop`");
}

TEST(ConversionSql, TableStatements) {
    EXPECT_EQ(create_table_sql("t", {{"a", "varchar(255)"}, {"b", "double"}}),
              "CREATE TABLE IF NOT Exists `t` (`a` varchar(255),`b` double) CHARACTER SET utf8mb4");
    // Table and column names are trimmed before quoting. An empty type still leaves the blank
    // after the column name.
    EXPECT_EQ(create_table_sql(" My Sheet ", {{" a`x ", "datetime"}, {"b", ""}}),
              "CREATE TABLE IF NOT Exists `My Sheet` (`a``x` datetime,`b` ) CHARACTER SET utf8mb4");
    // drop_table_sql keeps the blanks of its name, while change_column_sql trims both the table
    // and the column.
    EXPECT_EQ(drop_table_sql(" t "), "DROP Table IF EXISTS ` t `");
    EXPECT_EQ(change_column_sql(" t ", " When ", "time"),
              "ALTER TABLE `t` CHANGE `When` `When` time");
    // Sheet selects use brackets instead of backquotes, join columns with " ," and keep names
    // untrimmed.
    EXPECT_EQ(select_sheet_sql({"a", "b"}, "S$"), "select [a] ,[b] from [S$]");
    EXPECT_EQ(select_sheet_sql({" a "}, "My Sheet$"), "select [ a ] from [My Sheet$]");
}

TEST(ConversionSql, InsertStatement) {
    // Values go in exactly as given, each between blanks and separated by commas; insert_sql adds
    // no escaping of its own.
    EXPECT_EQ(insert_sql("t", {"a", "b"}, {"'x'", "NULL"}),
              "INSERT INTO `t` (`a`,`b`) VALUES ( 'x' ,NULL );");
    // Line breaks of names become blanks, names are trimmed; values come escaped.
    EXPECT_EQ(insert_sql(" t ", {" first\r\nname "}, {"'one\\r\\ntwo'"}),
              "INSERT INTO `t` (`first  name`) VALUES ( 'one\\r\\ntwo' );");
}

TEST(ConversionSql, PlainValueTexts) {
    struct row {
        cell_value cell;
        std::string type;
        std::string expected;
    };
    // An empty cell gives NULL for every type. A number keeps its cell text, so 1e20 stays
    // "1E+20". A date in a datetime column gets a time part, but in a varchar column only its
    // date.
    const row rows[] = {
        {{}, "varchar(255)", "NULL"},
        {{}, "double", "NULL"},
        {{}, "datetime", "NULL"},
        {number_cell(12.5, "12.5"), "double", "'12.5'"},
        {number_cell(1e20, "1E+20"), "double", "'1E+20'"},
        {text_cell("O'Brien\\x"), "varchar(255)", "'O\\'Brien\\\\x'"},
        {text_cell("say \"hi\""), "mediumtext", "'say \"hi\"'"},
        // A text in a double column is escaped like any other value.
        {text_cell("1'); DROP TABLE t; --"), "double", "'1\\'); DROP TABLE t; --'"},
        {text_cell("a\\'b"), "double", "'a\\\\\\'b'"},
        {{cell_value::kind::boolean, 1, "True"}, "varchar(255)", "'True'"},
        {{cell_value::kind::boolean, 0, "False"}, "varchar(255)", "'False'"},
        {text_cell("Grüße, 東京 🙂"), "varchar(255)", "'Grüße, 東京 🙂'"},
        // Line breaks are escaped: the value arrives with them, its statement stays one line.
        {text_cell("Main St 1\r\nSpringfield\n"), "mediumtext", "'Main St 1\\r\\nSpringfield\\n'"},
        {number_cell(0.1 + 0.2, "0.30000000000000004"), "double", "'0.30000000000000004'"},
        {date_cell(date_value(2024, 3, 5)), "datetime", "'2024-03-05 00:00:00'"},
        {date_cell(date_value(2024, 3, 5, 23, 59, 59)), "datetime", "'2024-03-05 23:59:59'"},
        {text_cell("2024-03-05 01:02:03"), "datetime", "'2024-03-05 01:02:03'"},
        {date_cell(date_value(2024, 3, 5)), "varchar(255)", "'2024-03-05'"},
    };
    // Every case must fit its column: no type change and no error.
    for (const row& r : rows) {
        const value_text_result result = text_of(r.cell, r.type);
        EXPECT_EQ(result.text, r.expected) << r.cell.text << " as " << r.type;
        EXPECT_EQ(result.change_to, "") << r.cell.text;
        EXPECT_EQ(result.error, "") << r.cell.text;
    }
}

TEST(ConversionSql, ShortTextFieldsAreCutBeforeEscaping) {
    // 300 characters in a varchar(255) column on the default field are cut to 255 with no type
    // change.
    const std::string long_text(300, 'x');
    EXPECT_EQ(text_of(text_cell(long_text), "varchar(255)").text,
              "'" + std::string(255, 'x') + "'");
    // A long-text field is not cut; the varchar column then grows.
    const value_text_result long_field = text_of(text_cell(long_text), "varchar(255)", 203);
    EXPECT_EQ(long_field.text, "'" + long_text + "'");
    EXPECT_EQ(long_field.change_to, "mediumtext");
    EXPECT_EQ(text_of(text_cell(long_text), "mediumtext", 203).change_to, "");

    // Cut to 255 characters, not bytes.
    std::string umlauts;
    for (int i = 0; i < 300; ++i)
        umlauts += "ä";
    // 300 two-byte characters are 600 bytes. The cut keeps 255 characters, and the two quotes make
    // 257.
    EXPECT_EQ(character_count(umlauts), 300u);
    const value_text_result cut = text_of(text_cell(umlauts), "varchar(255)");
    EXPECT_EQ(character_count(cut.text), 257u);
    EXPECT_EQ(cut.change_to, "");

    // 255 characters that escaping makes longer: the column becomes mediumtext.
    const std::string quotes = std::string(250, 'a') + "'''''" + "zzzzz";
    const value_text_result escaped = text_of(text_cell(quotes), "varchar(255)");
    EXPECT_EQ(escaped.text, "'" + std::string(250, 'a') + "\\'\\'\\'\\'\\'" + "'");
    EXPECT_EQ(escaped.change_to, "mediumtext");
    // Exactly 255 after escaping stays.
    const value_text_result exact =
        text_of(text_cell(std::string(253, 'a') + "\\"), "varchar(255)");
    EXPECT_EQ(exact.change_to, "");
}

TEST(ConversionSql, TimesOfDayInADateColumnLieOnDayZero) {
    // The column's type comes from all its values: a date column keeps the
    // dates, and its times of day, before or after them, lie on day zero.
    for (const cell_value& cell :
         {date_cell(date_value(1899, 12, 30, 13, 5, 9)), text_cell("13:05:09")}) {
        const value_text_result result = text_of(cell, "datetime");
        EXPECT_EQ(result.text, "'1899-12-30 13:05:09'") << cell.text;
        EXPECT_EQ(result.change_to, "") << cell.text;
    }
    EXPECT_EQ(text_of(date_cell(0), "datetime").text, "'1899-12-30 00:00:00'");
    // A later date keeps its own day; only times of day are placed on day zero.
    EXPECT_EQ(text_of(date_cell(date_value(1903, 12, 31, 6, 0, 0)), "datetime").text,
              "'1903-12-31 06:00:00'");
}

// MySQL's time range is -838:59:59 to 838:59:59. A value outside it, including a span of 2958466
// days, is still written as its cell text but reports an error and asks for varchar(255).
TEST(ConversionSql, TimesAndDurationsInATimeColumn) {
    const struct {
        double days;
        const char* text;
        bool fits;
    } cases[] = {
        {8.5 / 24, "08:30:00", true},
        {25.5 / 24, "25:30:00", true},
        {-1.5 / 24, "-01:30:00", true},
        {(838 * 3600 + 59 * 60 + 59) / 86400.0, "838:59:59", true},
        {-(838 * 3600 + 59 * 60 + 59) / 86400.0, "-838:59:59", true},
        {839.0 / 24, "839:00:00", false},
        {-839.0 / 24, "-839:00:00", false},
        {2958466, "2958466", false},
    };
    for (const auto& c : cases) {
        const value_text_result result = text_of(time_cell(c.days, c.text), "time");
        EXPECT_EQ(result.text, "'" + std::string(c.text) + "'") << c.text;
        EXPECT_EQ(result.change_to, c.fits ? "" : "varchar(255)") << c.text;
        EXPECT_EQ(result.error.empty(), c.fits) << c.text;
    }
    // The column changes to text once; later values, in range or not, are its texts.
    column_progress progress;
    EXPECT_EQ(value_text(time_cell(900.0 / 24, "900:00:00"), 134, "time", progress).change_to,
              "varchar(255)");
    EXPECT_TRUE(progress.takes_text);
    for (const cell_value& later :
         {time_cell(1000.0 / 24, "1000:00:00"), time_cell(0.5, "12:00:00")}) {
        const value_text_result result = value_text(later, 134, "time", progress);
        EXPECT_EQ(result.text, "'" + later.text + "'");
        EXPECT_EQ(result.change_to, "");
        EXPECT_EQ(result.error, "");
    }
}

TEST(ConversionSql, UnreadableDatesAreWrittenAsTheirText) {
    // These do not read as dates: plain words, February 30, minute 75, a number cell and a text
    // with a quote. Each is written as its escaped text with "Type mismatch" and no type change.
    for (const cell_value& cell :
         {text_cell("soon"), text_cell("2024-02-30"), text_cell("12:75:00"),
          number_cell(12.5, "12.5"), text_cell("it's 1:00")}) {
        const value_text_result result = text_of(cell, "datetime");
        EXPECT_EQ(result.text, "'" + escape_value(cell.text) + "'") << cell.text;
        EXPECT_EQ(result.error, "Type mismatch") << cell.text;
        EXPECT_EQ(result.change_to, "") << cell.text;
    }
}

TEST(ConversionSql, Utf8Characters) {
    // Sequences of one, two, three and four bytes each count as one character.
    EXPECT_EQ(character_count("a\xC3\xA4\xE6\x9D\xB1\xF0\x9F\x99\x82"), 4u);
    // A stray byte counts as one character and is never split off a sequence.
    EXPECT_EQ(character_count("\xFF\xC3"), 2u);
    // Two characters here are four bytes. Asking for more characters than the text has returns the
    // whole text.
    EXPECT_EQ(first_characters("\xC3\xA4\xC3\xB6\xC3\xBC", 2), "\xC3\xA4\xC3\xB6");
    EXPECT_EQ(first_characters("ab", 5), "ab");
}
