/*
 * Checks the task log text against exact expected bytes: the Excel-to-MySQL and MySQL-to-Excel
 * creation and run headers, single records in each record_style, and the excerpting of overlong
 * outside text. The file tests then write through the header and append functions into a TempDir.
 * They check that a run header written only when the log is missing leaves later records under one
 * header, that header writes replace a file's contents, and that an append creates a missing file.
 * They also check that records carry the time of writing when no time is passed, and that failures
 * name the log path in the error string.
 */
#include "common/task_log.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace {

// Fixed dates passed as the optional time argument, so every expected string is deterministic;
// each has a nonzero time of day except midnight.
const double created = date_value(2024, 5, 6, 7, 8, 9);
const double started = date_value(2024, 5, 7, 22, 0, 1);
// With no time part, the creation header is expected to print only the date, as in "2024-05-08".
const double midnight = date_value(2024, 5, 8);

// Builds the banner and separator lines; the expected widths (54, 35, 44, 18) are taken from the
// headers as they are and are not derived here.
std::string stars(int n) {
    return std::string(static_cast<std::size_t>(n), '*');
}

} // namespace

TEST(TaskLog, CreationHeaders) {
    EXPECT_EQ(excel_creation_header("daily sales", created, "/data/sales.xlsx", "shop",
                                    {"Sales", "Costs"}),
              stars(54) +
                  "\r\n"
                  "Tabulon 3.0 , daily sales  log file\r\n" +
                  stars(54) +
                  "\r\n"
                  "Task name              :daily sales\r\n"
                  "Conversion Type        : Excel to Mysql\r\n"
                  "Task Creation time     : 2024-05-06 07:08:09\r\n"
                  "Source Excel file      : /data/sales.xlsx\r\n"
                  "Target MySql database : shop\r\n"
                  "selected tables to be converted:\r\n" +
                  stars(18) +
                  "\r\n"
                  "Sales\r\n"
                  "Costs\r\n"
                  "\r\n");

    EXPECT_EQ(mysql_creation_header("shoptsk", midnight, "shop", "/out/shop.xls",
                                    {"orders", "customers"}),
              stars(35) +
                  "\r\n"
                  "Tabulon 3.0 , shoptsk  log file\r\n" +
                  stars(35) +
                  "\r\n"
                  "Task name              :shoptsk\r\n"
                  "Conversion Type        : MySQL to Excel\r\n"
                  "Task Creation time     : 2024-05-08\r\n"
                  "Source MySQL database  : shop\r\n"
                  "Target Excel database : /out/shop.xls\r\n"
                  "selected tables to be converted:\r\n" +
                  stars(18) +
                  "\r\n"
                  "orders\r\n"
                  "customers\r\n"
                  "\r\n");

    // No entries: the list is just the closing empty line.
    const std::string empty = mysql_creation_header("t", created, "d", "w", {});
    // The last 22 bytes are the 18-star separator (18 bytes) plus two CRLFs (4 bytes), so an empty
    // table list adds nothing between them.
    EXPECT_EQ(empty.substr(empty.size() - 22), stars(18) + "\r\n\r\n");
}

TEST(TaskLog, RunHeaders) {
    EXPECT_EQ(excel_run_header("daily sales", "/data/sales.xlsx", "shop", started),
              stars(54) +
                  "\r\n"
                  "Tabulon 3.0 , daily sales  log file\r\n" +
                  stars(54) +
                  "\r\n"
                  "Task name              :daily sales\r\n"
                  "Conversion Type        : Excel to Mysql\r\n"
                  "Source Excel File      : /data/sales.xlsx\r\n"
                  "Target                 : shop\r\n"
                  " task started at       : 2024-05-07 22:00:01\r\n" +
                  stars(18) + "\r\n\r\n");

    // The MySQL run header's title line is fixed and does not include the task name, so its banner
    // width does not depend on it.
    EXPECT_EQ(mysql_run_header("shoptsk", "shop", "/out/shop.xls", started),
              stars(44) +
                  "\r\n"
                  "Tabulon 3.0 , Scheduled Conversion Log,\r\n" +
                  stars(44) +
                  "\r\n"
                  "Task name              :shoptsk\r\n"
                  "Conversion Type        : MySQL to Excel\r\n"
                  "Source MySQL database  : shop\r\n"
                  "Target Excel File database : /out/shop.xls\r\n"
                  "Conversion Time        : 2024-05-07 22:00:01\r\n" +
                  stars(18) + "\r\n\r\n");
}

TEST(TaskLog, Records) {
    // Each case feeds mycase as the record text; "start" and "end" are replaced by a timestamped
    // line, and anything else passes through with two CRLFs.
    struct {
        const char* mycase;
        record_style style;
        std::string text;
    } const cases[] = {
        {"start", record_style::engine, "task started  at              :2024-05-07 22:00:01\r\n"},
        {"start", record_style::php_generator,
         "task started  at              :2024-05-07 22:00:01\r\n\r\n"},
        {"end", record_style::engine, "task finished successfully  at:2024-05-07 22:00:01\r\n\r\n"},
        {"end", record_style::php_generator,
         "task finished successfully  at:2024-05-07 22:00:01\r\n\r\n"},
        {"Start", record_style::engine, "Start\r\n\r\n"}, // compared exactly
        {"connection to mysql is not available", record_style::engine,
         "connection to mysql is not available\r\n\r\n"},
        {"#-----creating tabel Sales", record_style::php_generator,
         "#-----creating tabel Sales\r\n\r\n"},
        {"", record_style::engine, "\r\n\r\n"},
    };
    // Only engine-style "start" ends with a single CRLF; every other case, including the empty
    // string, ends with two.
    for (const auto& c : cases)
        EXPECT_EQ(task_record(c.mycase, c.style, started), c.text) << c.mycase;
}

// Outside text is quoted to its first 1000 characters, never cut inside a
// character, however long it is.
TEST(TaskLog, LongOutsideTextIsQuotedToAShortExcerpt) {
    // 998 ASCII bytes and two multi-byte UTF-8 characters make exactly 1000 characters in 1003
    // bytes, so the limit falls right after a whole character.
    const std::string thousand = std::string(998, 'a') + "\xC3\xA9\xE6\x9D\xB1";
    EXPECT_EQ(task_record(thousand, record_style::engine, started), thousand + "\r\n\r\n");
    // One more character plus 64 << 20 (67,108,864) bytes goes past the limit, so only the
    // 1000-character excerpt is kept, followed by " [...]".
    EXPECT_EQ(
        task_record(thousand + "z" + std::string(64 << 20, 'y'), record_style::engine, started),
        thousand + " [...]\r\n\r\n");
    // A 5001-character path is cut to "/" plus 999 'p', which is 1000 characters, keeping the
    // whole header under 2000 bytes.
    const std::string path = "/" + std::string(5000, 'p');
    const std::string header = excel_run_header("t", path, "db", started);
    EXPECT_NE(header.find("Source Excel File      : /" + std::string(999, 'p') + " [...]\r\n"),
              std::string::npos);
    EXPECT_LT(header.size(), 2000u);
}

TEST(TaskLog, TwoRunsAppendTheirRecordsUnderOneHeader) {
    const TempDir dir;
    const std::string log = dir.file("shop.txt");
    std::string error;
    // A second run on the following day, so both runs' records can be told apart in the log.
    const double second_run = date_value(2024, 5, 8, 22, 0, 0);

    // What a runner does: the run header only when the log is missing, then
    // one record per call, each complete on disk at once.
    for (const double when : {started, second_run}) {
        // The header is written only on the first pass, so the expected log has the first run's
        // header and the records of both runs appended after it.
        if (!std::filesystem::exists(log)) {
            ASSERT_TRUE(write_excel_run_header(log, "shop", "/b.xls", "shop", error, when))
                << error;
        }
        ASSERT_TRUE(append_task_record(log, "start", record_style::engine, error, when)) << error;
        const std::string so_far = read_file(log);
        // Checked between the two appends, so the "start" record must already be flushed and end
        // in CRLF before "end" is written.
        EXPECT_EQ(so_far.substr(so_far.size() - 2), "\r\n");
        ASSERT_TRUE(append_task_record(log, "end", record_style::engine, error, when)) << error;
    }
    EXPECT_EQ(read_file(log), excel_run_header("shop", "/b.xls", "shop", started) +
                                  task_record("start", record_style::engine, started) +
                                  task_record("end", record_style::engine, started) +
                                  task_record("start", record_style::engine, second_run) +
                                  task_record("end", record_style::engine, second_run));

    // The dialog's header empties an existing log; a record creates a missing one.
    ASSERT_TRUE(write_excel_creation_header(log, "shop", "/b.xls", "shop", {"S"}, error, created))
        << error;
    // The earlier two-run content is gone, so this write truncates rather than appends.
    EXPECT_EQ(read_file(log), excel_creation_header("shop", created, "/b.xls", "shop", {"S"}));
    const std::string fresh = dir.file("fresh.txt");
    // No time is passed here; the php_generator record of plain text carries no timestamp, so the
    // expected bytes need none.
    ASSERT_TRUE(
        append_task_record(fresh, "Conversion was Canceled", record_style::php_generator, error));
    EXPECT_EQ(read_file(fresh), "Conversion was Canceled\r\n\r\n");
    // Run and creation header writes each replace the file, so fresh ends up holding only the
    // latest header.
    ASSERT_TRUE(write_mysql_run_header(fresh, "t", "d", "w", error, started)) << error;
    EXPECT_EQ(read_file(fresh), mysql_run_header("t", "d", "w", started));
    ASSERT_TRUE(write_mysql_creation_header(fresh, "t", "d", "w", {"a"}, error, created)) << error;
    EXPECT_EQ(read_file(fresh), mysql_creation_header("t", created, "d", "w", {"a"}));
}

TEST(TaskLog, RecordsCarryTheTimeOfWriting) {
    const TempDir dir;
    const std::string log = dir.file("now.txt");
    std::string error;
    const double before = now_date();
    ASSERT_TRUE(append_task_record(log, "start", record_style::engine, error)) << error;
    const double after = now_date();
    // A second of the append, however long it took.
    const std::string text = read_file(log);
    bool dated = false;
    // Seconds elapsed around the append, rounded. For example, 1.6 s gives 2, so the records for
    // before, before + 1 s and before + 2 s are tried.
    const long seconds = std::lround((after - before) * 86400);
    for (long s = 0; s <= seconds && !dated; ++s)
        dated = text == task_record("start", record_style::engine, before + s / 86400.0);
    EXPECT_TRUE(dated) << text;
}

TEST(TaskLog, UnwritableLogIsReported) {
    const TempDir dir;
    // The folder does not exist, so opening the log fails for both the append and the header
    // write.
    const std::string log = dir.file("missing folder/log.txt");
    std::string error;
    EXPECT_FALSE(append_task_record(log, "start", record_style::engine, error));
    // The error text must contain the full log path for the failure to count as reported.
    EXPECT_NE(error.find(log), std::string::npos) << error;
    EXPECT_FALSE(write_excel_run_header(log, "t", "b", "d", error));
    EXPECT_NE(error.find(log), std::string::npos) << error;
}
