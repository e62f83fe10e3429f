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

cell_value date_cell(double date) {
    return {cell_value::kind::date, date, general_date_text(date)};
}

value_text_result text_of(const cell_value& cell, std::string_view type, int field = 202) {
    column_progress progress;
    return value_text(cell, field, type, progress);
}

} // namespace

TEST(ConversionSql, NamesAndDatabaseStatements) {
    EXPECT_EQ(backquoted("a`b"), "`a``b`");
    EXPECT_EQ(trim_blanks("  My Sheet \t "), "My Sheet \t");
    EXPECT_EQ(trim_blanks("   "), "");
    EXPECT_EQ(create_database_sql("shop", database_statements::screen), "CREATE DATABASE `shop`");
    EXPECT_EQ(create_database_sql("sh`op", database_statements::run),
              "Create Database if not exists `sh``op`");
    EXPECT_EQ(use_database_sql(" shop"), "USE ` shop`");
    EXPECT_EQ(drop_database_sql("shop", database_statements::screen),
              "DROP DATABASE IF EXISTS`shop`");
    EXPECT_EQ(drop_database_sql("shop", database_statements::run),
              "DROP DATABASE IF EXISTS `shop`");
}

TEST(ConversionSql, TableStatements) {
    EXPECT_EQ(create_table_sql("t", {{"a", "varchar(255)"}, {"b", "double"}}),
              "CREATE TABLE IF NOT Exists `t` (`a` varchar(255),`b` double)");
    EXPECT_EQ(create_table_sql(" My Sheet ", {{" a`x ", "datetime"}, {"b", ""}}),
              "CREATE TABLE IF NOT Exists `My Sheet` (`a``x` datetime,`b` )");
    EXPECT_EQ(drop_table_sql(" t "), "DROP Table IF EXISTS ` t `");
    EXPECT_EQ(change_column_sql(" t ", " When ", "time"),
              "ALTER TABLE `t` CHANGE `When` `When` time");
    EXPECT_EQ(select_sheet_sql({"a", "b"}, "S$"), "select [a] ,[b] from [S$]");
    EXPECT_EQ(select_sheet_sql({" a "}, "My Sheet$"), "select [ a ] from [My Sheet$]");
}

TEST(ConversionSql, InsertStatement) {
    EXPECT_EQ(insert_sql("t", {"a", "b"}, {"'x'", "NULL"}),
              "INSERT INTO `t` (`a`,`b`) VALUES ( 'x' ,NULL );");
    // Line breaks anywhere in the statement become blanks, names are trimmed.
    EXPECT_EQ(insert_sql(" t ", {" first\r\nname "}, {"'one\r\ntwo\nthree'"}),
              "INSERT INTO `t` (`first  name`) VALUES ( 'one  two three' );");
}

TEST(ConversionSql, PlainValueTexts) {
    struct row {
        cell_value cell;
        std::string type;
        std::string expected;
    };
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
        {date_cell(date_value(2024, 3, 5)), "datetime", "'2024-03-05 00:00:00'"},
        {date_cell(date_value(2024, 3, 5, 23, 59, 59)), "datetime", "'2024-03-05 23:59:59'"},
        {text_cell("2024-03-05 01:02:03"), "datetime", "'2024-03-05 01:02:03'"},
        {date_cell(date_value(2024, 3, 5)), "varchar(255)", "'2024-03-05'"},
    };
    for (const row& r : rows) {
        const value_text_result result = text_of(r.cell, r.type);
        EXPECT_EQ(result.text, r.expected) << r.cell.text << " as " << r.type;
        EXPECT_EQ(result.change_to, "") << r.cell.text;
        EXPECT_EQ(result.error, "") << r.cell.text;
    }
}

TEST(ConversionSql, ShortTextFieldsAreCutBeforeEscaping) {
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

TEST(ConversionSql, TimeOnlyValuesChangeTheColumnToTime) {
    column_progress progress;
    const double time = date_value(1899, 12, 30, 13, 5, 9);
    value_text_result result = value_text(date_cell(time), 7, "datetime", progress);
    EXPECT_EQ(result.text, "'13:05:09'");
    EXPECT_EQ(result.change_to, "time");
    // Every qualifying row asks again.
    result = value_text(date_cell(date_value(1899, 12, 30, 0, 0, 1)), 7, "datetime", progress);
    EXPECT_EQ(result.text, "'00:00:01'");
    EXPECT_EQ(result.change_to, "time");
    // Midnight of day zero holds no date either.
    EXPECT_EQ(value_text(date_cell(0), 7, "datetime", progress).change_to, "time");
    // A text holding a time of day alone.
    result = value_text(text_cell("7:30"), 202, "datetime", progress);
    EXPECT_EQ(result.text, "'07:30:00'");
    EXPECT_EQ(result.change_to, "time");
}

TEST(ConversionSql, NoChangeToTimeOnceTheColumnHoldsADate) {
    column_progress progress;
    value_text_result result =
        value_text(date_cell(date_value(2024, 3, 5, 8, 0, 0)), 7, "datetime", progress);
    EXPECT_EQ(result.text, "'2024-03-05 08:00:00'");
    EXPECT_TRUE(progress.holds_date);
    result = value_text(date_cell(date_value(1899, 12, 30, 13, 5, 9)), 7, "datetime", progress);
    EXPECT_EQ(result.text, "'1899-12-30 13:05:09'");
    EXPECT_EQ(result.change_to, "");
    // Each column keeps its own memory.
    column_progress other;
    EXPECT_EQ(value_text(date_cell(0.5), 7, "datetime", other).change_to, "time");
}

TEST(ConversionSql, UnreadableDatesAreWrittenAsTheirText) {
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
    EXPECT_EQ(character_count("a\xC3\xA4\xE6\x9D\xB1\xF0\x9F\x99\x82"), 4u);
    // A stray byte counts as one character and is never split off a sequence.
    EXPECT_EQ(character_count("\xFF\xC3"), 2u);
    EXPECT_EQ(first_characters("\xC3\xA4\xC3\xB6\xC3\xBC", 2), "\xC3\xA4\xC3\xB6");
    EXPECT_EQ(first_characters("ab", 5), "ab");
}

TEST(ConversionSql, DateTextsReadBack) {
    EXPECT_EQ(read_date_value("2024-03-05"), date_value(2024, 3, 5));
    EXPECT_EQ(read_date_value("2024-03-05 13:05:09"), date_value(2024, 3, 5, 13, 5, 9));
    EXPECT_EQ(read_date_value("1800-01-02 00:00:01"), date_value(1800, 1, 2, 0, 0, 1));
    EXPECT_EQ(read_date_value("13:05:09"), date_value(1899, 12, 30, 13, 5, 9));
    EXPECT_EQ(read_date_value("7:30"), date_value(1899, 12, 30, 7, 30));
    for (const char* bad : {"", "25:30:00", "2024-13-01", "2023-02-29", "2024-03-05 ", "12.5",
                            "2024-03-05T01:02:03", "1:2:3"})
        EXPECT_EQ(read_date_value(bad), std::nullopt) << bad;
    EXPECT_NE(read_date_value("2024-02-29"), std::nullopt);
}
