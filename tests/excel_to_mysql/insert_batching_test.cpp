// The row copy with its INSERTs gathered into multi-row statements against the
// private MariaDB: every workbook goes through one INSERT per row and through
// the batched path into databases of their own, and the tables (every column,
// every row, in order), the log and the progress must come out the same; the
// server's own statement counter tells whether rows were really gathered.

#include "e2e_support.h"

#include "common/globals.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/conversion_steps.h"
#include "excel_to_mysql/excel2sql.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_client/MYSQL_RS.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/Recordset.h"

#include <gtest/gtest.h>

#include <optional>

using namespace e2e;

namespace {

using table_rows = std::vector<std::vector<std::string>>;

// One task sheet: its name, its columns and their MySQL types (empty: looked
// up in the workbook, as a run does).
struct task_sheet_spec {
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::string> types;
};

// Writes the workbook sys.argv[1] from a Python expression sys.argv[2]:
// a dict of sheet name -> rows, the header row first.
const char* workbook_script = R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
wb.remove(wb.active)
for name, rows in eval(sys.argv[2]).items():
    ws = wb.create_sheet(name)
    for row in rows:
        ws.append(row)
wb.save(sys.argv[1]))";

struct batching_case {
    std::string name;
    std::string sheets; // Python, see workbook_script
    std::vector<task_sheet_spec> task;
    std::vector<std::string> setup{};   // run in the target database first
    std::vector<std::string> session{}; // run by the conversion's connection at connect
    insert_batch_limits limits{4, std::size_t{1} << 20}; // of the batched path
    // INSERT statements sent: one per row read, and by the batched path
    // (a failed batch is one more, then one per row of it).
    long rows_read = 0;
    long batched_inserts = 0;
    std::vector<std::string> held_open{};   // run in a transaction of another session that
                                            // stays open during the conversion
    std::vector<std::string> more_tables{}; // compared besides the task's tables
    // > 0: a stand-in of the conversion screen's driver drives the steps and
    // cancels once this many rows are done.
    int cancel_after = 0;
};

void PrintTo(const batching_case& c, std::ostream* out) {
    *out << c.name;
}

// What one path leaves: the log (the database's name made "<db>"), the
// progress the driver saw, the tables, and the INSERT statements sent.
struct outcome {
    std::vector<std::string> log;
    std::vector<std::string> progress;
    std::vector<table_rows> tables;
    long inserts = 0;
};

// A stand-in of the conversion screen's driver: selected sheets and columns,
// every failure written down as a line, progress counted, Cancel after a
// number of rows.
class screen_stand_in final : public conversion_driver {
public:
    explicit screen_stand_in(int cancel_after) : cancel_after_(cancel_after) {}

    void process_pending_messages() override {}
    void mysql_failed(std::string_view d) override { lines.push_back("mysql: " + std::string(d)); }
    void other_error(std::string_view d) override { lines.push_back("other: " + std::string(d)); }
    void rows_unreadable(std::string_view d) override {
        lines.push_back("unreadable: " + std::string(d));
    }
    bool run_statements() const override { return false; }
    void database_created(std::string_view) override {}
    bool takes_sheet(const sheet_rec& sheet) const override { return sheet.selected; }
    void prepare_sheet(sheet_rec&, int) override {}
    void sheets_done(int) override {}
    bool creates_column(const column_rec& c) const override {
        return c.selected && !c.name.empty() && !c.mysql_type.empty();
    }
    bool reads_column(const column_rec& c) const override { return c.selected; }
    std::string select_source(std::string_view table, const sheet_rec&) const override {
        return std::string(table) + "$";
    }
    bool table_not_created(std::string_view table, std::string_view) override {
        lines.push_back("not created: " + std::string(table));
        return true;
    }
    void table_done(sheet_rec&) override {}
    void insert_failed(std::int32_t number, std::string_view d) override {
        lines.push_back("insert " + std::to_string(number) + ": " + std::string(d));
    }
    void row_changed(std::string_view warning) override {
        lines.push_back("changed: " + std::string(warning));
    }
    bool canceled() override { return rows_done_ >= cancel_after_; }
    void table_started(std::string_view table) override {
        progress.push_back("table " + std::string(table));
    }
    void rows_started() override { progress.push_back("rows"); }
    void row_done(std::int32_t row, std::int32_t count) override {
        ++rows_done_;
        progress.push_back(std::to_string(row) + "/" + std::to_string(count));
    }

    std::vector<std::string> lines;
    std::vector<std::string> progress;

private:
    int cancel_after_;
    int rows_done_ = 0;
};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class InsertBatching : public server_test {
protected:
    void SetUp() override {
        server_test::SetUp();
        if (HasFatalFailure())
            return;
        conversion_direction = 1;
        workbook = folder.file("book.xlsx");
    }

    void TearDown() override {
        server_test::TearDown();
        release_mysql_conn();
        conversion_direction = 0;
    }

    std::shared_ptr<mysql_client::MYSQL_CONNECTION> connect(const std::string& db) const {
        auto conn = mysql_client::MYSQL_CONNECTION::create();
        EXPECT_EQ(conn->OpenConnection(mysql.host, mysql.user, mysql.password, db, mysql.port, 0),
                  0)
            << conn->Error().Description();
        return conn;
    }

    static long inserts_of(mysql_client::MYSQL_CONNECTION& conn) {
        auto rs = conn.Execute("SHOW SESSION STATUS LIKE 'Com_insert'");
        EXPECT_EQ(rs->RecordCount(), 1) << conn.Error().Description();
        return rs->RecordCount() == 1 ? std::stol(rs->Fields(1).Value().to_text()) : -1;
    }

    void use_task(const batching_case& c) {
        source_book = workbook_rec{};
        source_book.file_path = workbook;
        for (const task_sheet_spec& spec : c.task) {
            sheet_rec sheet;
            sheet.name = spec.name;
            sheet.selected = true;
            for (std::size_t k = 0; k < spec.columns.size(); ++k) {
                column_rec column;
                column.name = spec.columns[k];
                column.selected = true;
                if (k < spec.types.size())
                    column.mysql_type = spec.types[k];
                sheet.columns.push_back(column);
            }
            sheet.column_count = static_cast<std::int16_t>(sheet.columns.size());
            source_book.sheets.push_back(sheet);
        }
        source_book.sheet_count = static_cast<std::int16_t>(source_book.sheets.size());
        source_book.sel_sheet_count = source_book.sheet_count;
    }

    // Converts the workbook of the case into a fresh database with the
    // limits: through the unattended engine's own operations, or through the
    // steps with the screen stand-in when the case cancels.
    outcome convert(const batching_case& c, insert_batch_limits limits) {
        const std::string db = fresh_database("tabulon_batch");
        execute(mysql, {"CREATE DATABASE `" + db + "`"});
        auto setup = connect(db);
        for (const std::string& sql : c.setup) {
            setup->Execute(sql);
            EXPECT_EQ(setup->Error().Number(), 0) << setup->Error().Description() << "\n" << sql;
        }
        setup->CloseConnection();
        auto holder = connect(db);
        holder->Execute("START TRANSACTION");
        for (const std::string& sql : c.held_open) {
            holder->Execute(sql);
            EXPECT_EQ(holder->Error().Number(), 0) << holder->Error().Description();
        }

        use_task(c);
        target_db_name = db;
        const std::string log = folder.file("log " + db + ".txt");
        outcome result;
        excel2sql engine;
        engine.batch_limits = limits;
        for (std::size_t i = 0; i < c.task.size(); ++i)
            if (c.task[i].types.empty())
                engine.get_columns_datatype(c.task[i].name, static_cast<std::int16_t>(i), log);
        if (c.cancel_after == 0) {
            mysql_conn()->ClearOptions();
            for (const std::string& sql : c.session)
                mysql_conn()->SetOption(3, sql);
            engine.connect_to_mysql(mysql.host, mysql.user, mysql.password, mysql.port);
            EXPECT_TRUE(engine.use_db(db, log));
            engine.open_excel_connection();
            for (std::size_t i = 0; i < c.task.size(); ++i)
                engine.convert_table(c.task[i].name, static_cast<std::int16_t>(i), log);
            result.inserts = inserts_of(*mysql_conn());
            engine.CloseCn();
            engine.close_excel_connection();
            result.log = crlf_lines(read_file(log));
        } else {
            auto conn = mysql_client::MYSQL_CONNECTION::create();
            for (const std::string& sql : c.session)
                conn->SetOption(3, sql);
            EXPECT_EQ(
                conn->OpenConnection(mysql.host, mysql.user, mysql.password, db, mysql.port, 0), 0);
            const workbook_connection settings =
                workbook_connection_for(workbook_site::run_connection, workbook);
            oledb::Connection book;
            book.Provider(settings.provider);
            book.Properties("Extended Properties").Value = settings.extended_properties;
            book.ConnectionString(settings.connection_text);
            book.Open("", "", "", -1);
            oledb::Recordset rows;
            screen_stand_in driver(c.cancel_after);
            convert_sheets(driver, *conn, book, rows, source_book, false, limits);
            result.inserts = inserts_of(*conn);
            conn->CloseConnection();
            book.Close();
            result.log = driver.lines;
            result.progress = driver.progress;
        }
        holder->Execute("ROLLBACK");
        holder->CloseConnection();

        for (std::string& line : result.log)
            line = replace_all(line, db, "<db>");
        std::vector<std::string> tables;
        for (const task_sheet_spec& spec : c.task)
            tables.push_back(spec.name);
        tables.insert(tables.end(), c.more_tables.begin(), c.more_tables.end());
        for (const std::string& table : tables) {
            table_rows dump =
                query(mysql, "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                                 db + "' AND TABLE_NAME = '" + table + "'");
            const table_rows columns = query(
                mysql, "SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY FROM "
                       "information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                           db + "' AND TABLE_NAME = '" + table + "' ORDER BY ORDINAL_POSITION");
            const table_rows rows = query(mysql, "SELECT * FROM `" + db + "`.`" + table + "`");
            dump.insert(dump.end(), columns.begin(), columns.end());
            dump.insert(dump.end(), rows.begin(), rows.end());
            result.tables.push_back(dump);
        }
        return result;
    }

    TempDir folder;
    std::string workbook;
};

// "INSERT INTO `Bytes` (`Code`) VALUES " and rows "( 'A0001' )": three rows
// fill the limit to the byte, so a fourth would pass it by one row.
const std::size_t bytes_head = std::string_view("INSERT INTO `Bytes` (`Code`) VALUES ").size();
const std::size_t bytes_row = std::string_view("( 'A0001' )").size();
const insert_batch_limits three_rows_of_bytes{100, bytes_head + 3 * bytes_row + 2 + 1};

const std::string strict = "SET SESSION sql_mode = 'STRICT_TRANS_TABLES'";
const std::string not_strict = "SET SESSION sql_mode = ''";

// Batches of four rows unless told otherwise.
const std::vector<batching_case>& cases() {
    static const std::vector<batching_case> all = {
        // Batches [1 2 3 2] [5 6 7 8] [3 9] all fail (keys 1 and 7 were there,
        // 6's name is too long) and are sent again row by row.
        {.name = "DuplicateKeysInAndAcrossBatches",
         .sheets = R"({"Keys": [["ID", "Name"], [1, "a"], [2, "b"], [3, "c"], [2, "d"], [5, "e"],
                      [6, "far too long"], [7, "g"], [8, "h"], [3, "i"], [9, "j"]]})",
         .task = {{"Keys", {"ID", "Name"}, {}}},
         .setup = {"CREATE TABLE `Keys` (`ID` double NOT NULL PRIMARY KEY, `Name` varchar(8)) "
                   "ENGINE=InnoDB",
                   "INSERT INTO `Keys` VALUES (1, 'old'), (7, 'old')"},
         .session = {strict},
         .rows_read = 10,
         .batched_inserts = 5 + 5 + 3},
        // Row 2 fails at its INSERT, rows 3 and 4 have dates that cannot be
        // read: the records keep row order although those of rows 3 and 4 are
        // met before the batch is sent.
        {.name = "UnreadableDateAfterAFailingRow",
         .sheets = R"({"Events": [["ID", "Name", "When"], [1, "a", "2024-01-02 10:00:00"],
                        [2, "much too long", "2024-01-03"], [3, "c", "not a date"],
                        [4, "d", "2024-02-30"], [5, "e", "2024-03-01"], [6, "f", None]]})",
         .task = {{"Events", {"ID", "Name", "When"}, {"double", "varchar(255)", "datetime"}}},
         .setup = {"CREATE TABLE `Events` (`ID` double, `Name` varchar(8), `When` datetime) "
                   "ENGINE=InnoDB"},
         .session = {strict},
         .rows_read = 6,
         .batched_inserts = 5 + 1},
        // Row 3 changes Note to mediumtext in the middle of a batch, row 5
        // again: [1 2] and [3 4] go before the ALTERs, then [5 6 7]. Clock
        // holds times of day and a date: a datetime column from the start.
        {.name = "ColumnsChangedInTheMiddleOfABatch",
         .sheets = R"({"Changes": [["ID", "Clock", "Note"], [1, None, "x"], [2, None, "y"],
                         [3, datetime.time(13, 5, 9), "'" * 200], [4, datetime.time(8, 0), "z"],
                         [5, datetime.datetime(2024, 1, 2, 3, 4, 5), "'" * 200],
                         [6, None, "w"], [7, None, "v"]]})",
         .task = {{"Changes", {"ID", "Clock", "Note"}, {}}},
         .session = {strict},
         .rows_read = 7,
         .batched_inserts = 1 + 1 + 1},
        // Without strict mode one-row INSERTs refuse NULL for a NOT NULL
        // column while multi-row INSERTs store a default with a warning; a
        // text too long is cut with a warning either way. Batches [1 2 3 4]
        // and [9 10] draw warnings and are sent again, [5 6 7 8] is kept.
        {.name = "NotStrictNullAndTooLong",
         .sheets = R"({"Loose": [["ID", "Name"], [1, "abc"], [2, None], [3, "toolong"], [4, "d"],
                       [5, "e"], [6, "f"], [7, "g"], [8, "h"], [9, None], [10, "j"]]})",
         .task = {{"Loose", {"ID", "Name"}, {}}},
         .setup = {"CREATE TABLE `Loose` (`ID` double, `Name` varchar(4) NOT NULL) "
                   "ENGINE=InnoDB"},
         .session = {not_strict},
         .rows_read = 10,
         .batched_inserts = 5 + 1 + 3},
        // Strict mode too stores some values changed, with a note: a decimal
        // rounded to its scale. Batch [1 2 3 4] is sent again row by row, and
        // row 2 is told with its note.
        {.name = "StrictRoundedDecimal",
         .sheets = R"({"Prices": [["ID", "Price"], [1, 1.5], [2, 1.234], [3, 2], [4, 3.25],
                        [5, 4.5]]})",
         .task = {{"Prices", {"ID", "Price"}, {}}},
         .setup = {"CREATE TABLE `Prices` (`ID` double, `Price` decimal(5,2)) ENGINE=InnoDB"},
         .session = {strict},
         .rows_read = 5,
         .batched_inserts = 5 + 1},
        {.name = "StrictNullAndTooLong",
         .sheets = R"({"Loose": [["ID", "Name"], [1, "abc"], [2, None], [3, "toolong"], [4, "d"],
                       [5, "e"], [6, "f"], [7, "g"], [8, "h"], [9, None], [10, "j"]]})",
         .task = {{"Loose", {"ID", "Name"}, {}}},
         .setup = {"CREATE TABLE `Loose` (`ID` double, `Name` varchar(4) NOT NULL) "
                   "ENGINE=InnoDB"},
         .session = {strict},
         .rows_read = 10,
         .batched_inserts = 5 + 1 + 3},
        {.name = "MyisamTargetKeepsOneInsertPerRow",
         .sheets = R"({"Flat": [["ID", "Name"], [1, "a"], [2, "dup"], [3, "far too long"],
                      [4, "d"], [5, "e"], [6, "f"]]})",
         .task = {{"Flat", {"ID", "Name"}, {}}},
         .setup = {"CREATE TABLE `Flat` (`ID` double NOT NULL PRIMARY KEY, `Name` varchar(8)) "
                   "ENGINE=MyISAM",
                   "INSERT INTO `Flat` VALUES (2, 'old')"},
         .session = {strict},
         .rows_read = 6,
         .batched_inserts = 6},
        // A trigger may write where a rollback does not reach. The server
        // counts the trigger's INSERTs too (not for row 4, refused before it
        // fires).
        {.name = "InsertTriggerKeepsOneInsertPerRow",
         .sheets = R"({"Watched": [["ID", "Name"], [1, "a"], [2, "b"], [3, "c"],
                         [4, "far too long"], [5, "e"]]})",
         .task = {{"Watched", {"ID", "Name"}, {}}},
         .setup = {"CREATE TABLE `Watched` (`ID` double, `Name` varchar(8)) ENGINE=InnoDB",
                   "CREATE TABLE `Seen` (`ID` double) ENGINE=MyISAM",
                   "CREATE TRIGGER `watch` BEFORE INSERT ON `Watched` FOR EACH ROW "
                   "INSERT INTO `Seen` VALUES (NEW.`ID`)"},
         .session = {strict},
         .rows_read = 5 + 4,
         .batched_inserts = 5 + 4,
         .more_tables = {"Seen"}},
        {.name = "BatchPastTheByteLimitByOneRow",
         .sheets = R"({"Bytes": [["Code"]] + [["A%04d" % i] for i in range(1, 11)]})",
         .task = {{"Bytes", {"Code"}, {}}},
         .session = {strict},
         .limits = three_rows_of_bytes,
         .rows_read = 10,
         .batched_inserts = 4},
        {.name = "EmptySheet",
         .sheets = R"({"Empty": [["ID", "Name"]]})",
         .task = {{"Empty", {"ID", "Name"}, {}}},
         .session = {strict}},
        // Another session holds key 3: the batch waits and fails, and so does
        // row 3 alone.
        {.name = "LockWaitOnABatch",
         .sheets = R"({"Locked": [["ID", "Name"], [1, "a"], [2, "b"], [3, "c"], [4, "d"],
                        [5, "e"]]})",
         .task = {{"Locked", {"ID", "Name"}, {}}},
         .setup = {"CREATE TABLE `Locked` (`ID` double NOT NULL PRIMARY KEY, `Name` varchar(8)) "
                   "ENGINE=InnoDB"},
         .session = {strict, "SET SESSION innodb_lock_wait_timeout = 1"},
         .rows_read = 5,
         .batched_inserts = 5 + 1,
         .held_open = {"INSERT INTO `Locked` VALUES (3, 'held')"}},
        // Cancel while row 6 is built, inside the second batch: rows 1 to 6
        // are sent, [1 2 3 4] and [5 6], which fails on key 5.
        {.name = "CancelInsideABatch",
         .sheets = R"({"Canceled": [["ID", "Name"]] + [[i, "n%d" % i] for i in range(1, 11)]})",
         .task = {{"Canceled", {"ID", "Name"}, {"double", "varchar(255)"}}},
         .setup = {"CREATE TABLE `Canceled` (`ID` double NOT NULL PRIMARY KEY, `Name` "
                   "varchar(8)) ENGINE=InnoDB",
                   "INSERT INTO `Canceled` VALUES (5, 'old')"},
         .session = {strict},
         .rows_read = 6,
         .batched_inserts = 1 + 3,
         .cancel_after = 6},
        // The batch size the program uses: the server counts one INSERT per
        // batch.
        {.name = "DefaultBatchesOfALargerSheet",
         .sheets = R"({"Large": [["ID", "Name", "Half"]] +
                                [[i, "name %d" % i, i / 2] for i in range(1, 2501)]})",
         .task = {{"Large", {"ID", "Name", "Half"}, {}}},
         .session = {strict},
         .limits = default_insert_batch_limits,
         .rows_read = 2500,
         .batched_inserts = static_cast<long>((2500 + default_insert_batch_limits.rows - 1) /
                                              default_insert_batch_limits.rows)},
    };
    return all;
}

class InsertBatchingCases : public InsertBatching,
                            public ::testing::WithParamInterface<batching_case> {};

} // namespace

TEST_P(InsertBatchingCases, BatchedPathStoresAndRecordsWhatOneInsertPerRowDoes) {
    const batching_case& c = GetParam();
    run_python(workbook_script, {workbook, c.sheets});
    const outcome per_row = convert(c, one_insert_per_row);
    const outcome batched = convert(c, c.limits);

    EXPECT_EQ(batched.log, per_row.log);
    EXPECT_EQ(batched.progress, per_row.progress);
    ASSERT_EQ(batched.tables.size(), per_row.tables.size());
    for (std::size_t i = 0; i < per_row.tables.size(); ++i)
        EXPECT_EQ(batched.tables[i], per_row.tables[i]) << "table " << i;
    EXPECT_EQ(per_row.inserts, c.rows_read);
    EXPECT_EQ(batched.inserts, c.batched_inserts);
}

INSTANTIATE_TEST_SUITE_P(Workbooks, InsertBatchingCases, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });
