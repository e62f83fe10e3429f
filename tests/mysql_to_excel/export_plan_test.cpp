/*
 * Checks the export plan's pure helpers and the mysql2excel task log. Row counts are split into
 * sheets of at most 65000 rows each, and each sheet gets a name, a create statement and a select
 * with its own limit window. Log record texts and the text of binary values are compared exactly.
 * The last test writes a log header, then appends records to it, and checks that a failed write is
 * reported through log_failed.
 */
#include "common/date_text.h"
#include "common/task_log.h"
#include "mysql_to_excel/database_rec.h"
#include "mysql_to_excel/export_plan.h"
#include "mysql_to_excel/mysql2excel.h"
#include "platform/forms/Application.h"
#include "tests/common/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three fields are allocated but sel_field_count is 2, and the tests expect the third never to
// appear in any statement.
table_rec orders_table() {
    table_rec table;
    table.name = "orders";
    table.sel_fields.resize(3);
    table.sel_fields[0].name = "id";
    table.sel_fields[0].data_type = "integer";
    table.sel_fields[1].name = "code";
    table.sel_fields[1].data_type = "varchar";
    table.sel_fields[1].size = "(10)";
    table.sel_field_count = 2;
    return table;
}

// Worked example: 130001 rows give 3 sheets of 65000, 65000 and 1. An exact 65000 gives a second,
// empty sheet, and 0 rows still give one. The loop checks that each sheet_offset equals the rows
// of the sheets before it and that the sheets add up to the total.
TEST(SheetPlan, RowCountsGiveSheetsNamesAndRowRanges) {
    struct plan {
        std::int64_t rows;
        std::vector<std::int64_t> sheet_rows;
    };
    const std::vector<plan> plans = {
        {0, {0}},
        {1, {1}},
        {64999, {64999}},
        {65000, {65000, 0}},
        {129999, {65000, 64999}},
        {130001, {65000, 65000, 1}},
        {330000, {65000, 65000, 65000, 65000, 65000, 5000}},
    };
    for (const plan& p : plans) {
        SCOPED_TRACE(p.rows);
        const std::int32_t n = sheet_count(p.rows);
        ASSERT_EQ(n, static_cast<std::int32_t>(p.sheet_rows.size()));
        std::int64_t next = 0;
        for (std::int32_t k = 1; k <= n; ++k) {
            EXPECT_EQ(sheet_offset(k), next);
            EXPECT_EQ(sheet_rows(p.rows, n, k), p.sheet_rows[static_cast<std::size_t>(k - 1)]);
            next += sheet_rows(p.rows, n, k);
        }
        EXPECT_EQ(next, p.rows);
    }
    // A single sheet keeps the table's name; with several sheets every one, the first included,
    // gets its number appended.
    EXPECT_EQ(sheet_name("orders", 1, 1), "orders");
    EXPECT_EQ(sheet_name("orders", 3, 1), "orders1");
    EXPECT_EQ(sheet_name("orders", 3, 3), "orders3");
    EXPECT_EQ(sheet_name("my table", 2, 2), "my table2");
}

TEST(SheetPlan, StatementTexts) {
    table_rec table = orders_table();
    EXPECT_EQ(create_sheet_text("orders", table),
              "create table [orders]([id] integer,[code] varchar(10));");
    EXPECT_EQ(create_sheet_text("orders2", table),
              "create table [orders2]([id] integer,[code] varchar(10));");
    // With one sheet there is no limit clause and the row argument (12) has no effect; with
    // several, sheet k reads "limit (k-1)*65000,rows", e.g. sheet 3 starts at 130000.
    EXPECT_EQ(sheet_select_text(table, 1, 1, 12), "select `id`,`code` from `orders`");
    EXPECT_EQ(sheet_select_text(table, 3, 2, 65000),
              "select `id`,`code`from `orders`limit 65000,65000");
    EXPECT_EQ(sheet_select_text(table, 3, 3, 1), "select `id`,`code`from `orders`limit 130000,1");
    // A backtick inside a MySQL identifier is doubled, while the bracketed sheet statement keeps
    // it as it is.
    EXPECT_EQ(row_count_text("ord`ers"), "select count(*) from `ord``ers`");

    table.name = "a`b";
    table.sel_fields[0].name = "i`d";
    table.sel_field_count = 1;
    EXPECT_EQ(sheet_select_text(table, 1, 1, 0), "select `i``d` from `a``b`");
    EXPECT_EQ(create_sheet_text("a`b", table), "create table [a`b]([i`d] integer);");
    table.sel_field_count = 0;
    // Zero selected fields give empty parentheses rather than an error.
    EXPECT_EQ(create_sheet_text("empty", table), "create table [empty]();");
}

TEST(SheetPlan, LogRecordTexts) {
    EXPECT_EQ(split_notice("orders"),
              "table ' orders ' Exceeds 65000 therefore it will be divided into multiple "
              "spreadsheets");
    EXPECT_EQ(file_in_use_record("/data/out.xls"),
              "Cant use  '/data/out.xls '   File is already in Use ");
    EXPECT_EQ(invalid_sheet_name_record("Sheet2"),
              "' Sheet2 ' is not a valid name, make sure it Doesn't include Invalid character or "
              "punctuation ");
}

// Values of columns of bytes: UTF-8 text stays text, any other bytes become the
// server's hexadecimal literal, byte for byte.
TEST(SheetPlan, BinaryValueTexts) {
    // Only valid UTF-8 stays as text, and NUL counts as valid. Broken, surrogate, overlong or
    // out-of-range sequences turn the whole value into uppercase 0x hex.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"\xC3\xBC \xF0\x9F\x98\x80", "\xC3\xBC \xF0\x9F\x98\x80"},
        {std::string("a\0b", 3), std::string("a\0b", 3)}, // NUL is a character
        {"\xFF", "0xFF"},
        {std::string("\x89PNG\r\n\x1A\n\0", 9), "0x89504E470D0A1A0A00"},
        {"\xC3(", "0xC328"},                // a sequence broken off
        {"\xED\xA0\x80", "0xEDA080"},       // an encoded surrogate
        {"\xC0\xAF", "0xC0AF"},             // an overlong form
        {"\xF4\x90\x80\x80", "0xF4908080"}, // past U+10FFFF
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(binary_value_text(bytes), text) << text;
}

TEST(ExportLog, RunHeaderThenRecordsAppended) {
    TempDir dir;
    const std::vector<const char*> args = {"tabulon", "weekly", "sales"};
    // The program arguments and source_db feed the log header, which is expected to hold the
    // arguments after the program name ("weekly sales"), the database name and the workbook path.
    forms::set_arguments(static_cast<int>(args.size()), args.data());
    source_db = database_rec{};
    source_db.db_name = "shop";

    mysql2excel engine;
    engine.set_mypath(dir.file("sub/../task.log"));
    engine.set_cls_excel_file("/data/out.xlsx");
    EXPECT_FALSE(engine.chk_file_exists(engine.mypath()));
    write_file(dir.file("task.log"), "old contents");
    EXPECT_TRUE(engine.chk_file_exists(dir.file("task.log")));
    EXPECT_FALSE(engine.chk_file_exists(dir.file("")));

    engine.set_mypath(dir.file("task.log"));
    // recreate_logfile replaces the old contents with a fresh header, and the records below are
    // appended after it.
    engine.recreate_logfile();
    const std::string header = read_file(dir.file("task.log"));
    EXPECT_EQ(header.find("old contents"), std::string::npos);
    EXPECT_NE(header.find("weekly sales"), std::string::npos) << header;
    EXPECT_NE(header.find("shop"), std::string::npos) << header;
    EXPECT_NE(header.find("/data/out.xlsx"), std::string::npos) << header;

    // "start" and "end" become timestamped start and finish records, and any other text is written
    // as its own CRLF-delimited line between them.
    engine.regester_tskinfo("start");
    engine.regester_tskinfo(split_notice("orders"));
    engine.regester_tskinfo("end");
    const std::string log = read_file(dir.file("task.log"));
    ASSERT_EQ(log.rfind(header, 0), 0u);
    const std::string records = log.substr(header.size());
    EXPECT_EQ(records.rfind("task started  at              :", 0), 0u) << records;
    const std::size_t notice = records.find("\r\n" + split_notice("orders") + "\r\n");
    const std::size_t end = records.rfind("task finished successfully  at:");
    EXPECT_NE(notice, std::string::npos) << records;
    EXPECT_NE(end, std::string::npos) << records;
    EXPECT_LT(notice, end);
    EXPECT_FALSE(engine.log_failed());

    // A log in a missing folder does not throw: the write failure is only recorded and reported by
    // log_failed.
    engine.set_mypath(dir.file("no/such/folder/task.log"));
    engine.regester_tskinfo("start");
    EXPECT_TRUE(engine.log_failed());
}

} // namespace
