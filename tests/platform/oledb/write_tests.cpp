/*
 * Exercises writing workbooks through the OLE DB layer. It creates sheets with "create table",
 * adds rows through a Recordset, and then checks the saved file with an independent Python reader
 * as well as with the layer's own Catalog. A Connection writes nothing to disk until Close, so
 * every check that reads the file back comes after Close. Other tests cover refused statements,
 * failures when opening or writing files, exclusive access from another process, sheet names that
 * need changes, and adding sheets to existing .xls and .xlsx workbooks.
 */
#include "platform/oledb/Catalog.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/OledbError.h"
#include "platform/oledb/Recordset.h"
#include "tests/platform/oledb/ErrorOf.h"
#include "tests/platform/oledb/Fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace oledb;

namespace {

// A cell as an independent reader sees it.
struct Seen {
    char kind = 0; // 'n' number, 's' text
    std::string value;
};

// Every cell of a written workbook by "sheet|row|col", read back by xlrd or openpyxl.
std::map<std::string, Seen> read_back(const std::string& path) {
    // The reader script prints one line per cell as sheet|row|col|kind|value. A failed popen
    // returns an empty map, so every later lookup finds a default Seen with kind 0.
    const std::string command =
        "/usr/bin/python3 " OLEDB_FIXTURE_SCRIPTS "/read_back.py '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::map<std::string, Seen> cells;
    if (!pipe)
        return cells;
    // fgets stops at 69999 bytes. A longer line arrives in pieces, and each piece without a
    // trailing newline is kept in pending until the newline comes.
    char buffer[70000];
    std::string pending;
    while (fgets(buffer, sizeof buffer, pipe)) {
        std::string line = pending + buffer;
        // A final line without a newline is left in pending and never parsed.
        if (line.empty() || line.back() != '\n') {
            pending = line;
            continue;
        }
        pending.clear();
        line.pop_back();
        // sheet|row|col|kind|value; values may hold "|".
        std::size_t p = 0;
        // After this loop p indexes the kind character. For "orders|1|0|n|42.0", p is 11, the key
        // is "orders|1|0", the kind is 'n', and substr(p + 2) skips the kind and its separator to
        // give "42.0".
        for (int i = 0; i < 3; ++i)
            p = line.find('|', p) + 1;
        cells[line.substr(0, p - 1)] = {line[p], line.substr(p + 2)};
    }
    // pclose returns the script's wait status, so a failing reader shows up as a test failure
    // along with the command it ran.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return cells;
}

// Column types cover numbers, sized and unsized text, char(0), memo, time and identity. The chosen
// values check how each type is stored.
const char* kCreate = "create table [orders]([id] integer,[big] long ,[price] double,[amount] "
                      "number,[when] char(255),[code] char(12),[kind] char(20),[none] char(0),"
                      "[tags] char(20)(0),[note] varchar(1000),[body] memo,[at] time,[seq] "
                      "identity);";

struct NewRow {
    std::vector<std::optional<std::string>> values;
};

void add_rows(Connection& connection, const std::string& sheet, const std::vector<NewRow>& rows) {
    Recordset rs;
    // The numeric arguments to Open are passed exactly as the tests use them elsewhere.
    rs.Open("[" + sheet + "]", connection, 1, 3, -1);
    for (const NewRow& row : rows) {
        for (std::size_t j = 0; j < row.values.size(); ++j) {
            // Each row starts with AddNew before its first field. A row with no values never calls
            // AddNew.
            if (j == 0)
                rs.AddNew();
            rs.Fields(j).Value(row.values[j] ? Variant::text(*row.values[j]) : Variant::null());
        }
    }
    // One Update after all rows commits them together. Update is skipped when there are no rows,
    // because then no row is pending.
    if (!rows.empty())
        rs.Update();
    rs.Close();
}

const std::string kLong(400, 'w');

std::vector<NewRow> order_rows() {
    return {
        {{"42", "9223372036854775807", "12.5", "1234.50", "2024-03-05 10:00:00", "A1", "red", "",
          "a,b", kLong, "memo text", "13:05:09", "1"}},
        {{"-7", "123456789012345", "0.1", std::nullopt, std::nullopt, "0012", "blue", std::nullopt,
          "", "x", std::nullopt, "25:30:00", "2"}},
        {{"12345678901234.5678", "12", "abc", "1e3", "x", "y", "z", "w", "v", "u", "t", "noon",
          "3"}},
    };
}

void check_orders(const std::string& path) {
    auto cells = read_back(path);
    // Looking up a missing key inserts a default Seen, so an empty cell reads as kind 0.
    const auto at = [&](int row, int col) {
        return cells["orders|" + std::to_string(row) + "|" + std::to_string(col)];
    };
    const char* header[] = {"id",   "big",  "price", "amount", "when", "code", "kind",
                            "none", "tags", "note",  "body",   "at",   "seq"};
    // Row 0 holds the column names as text, in declaration order.
    for (int c = 0; c < 13; ++c) {
        EXPECT_EQ(at(0, c).kind, 's');
        EXPECT_EQ(at(0, c).value, header[c]);
    }
    const auto number = [&](int row, int col) {
        const Seen s = at(row, col);
        EXPECT_EQ(s.kind, 'n') << row << "," << col << " " << s.value;
        // strtod reads the reader's text form, for example "42.0" becomes 42.
        return std::strtod(s.value.c_str(), nullptr);
    };
    const auto text = [&](int row, int col, const std::string& value) {
        const Seen s = at(row, col);
        EXPECT_EQ(s.kind, 's') << row << "," << col;
        EXPECT_EQ(s.value, value) << row << "," << col;
    };
    // A kind of 0 means the reader reported no cell at that position.
    const auto empty = [&](int row, int col) {
        EXPECT_EQ(at(row, col).kind, 0) << row << "," << col;
    };
    EXPECT_EQ(number(1, 0), 42);
    text(1, 1, "9223372036854775807"); // a bigint keeps every digit, as text
    EXPECT_EQ(number(1, 2), 12.5);
    EXPECT_EQ(number(1, 3), 1234.5);
    text(1, 4, "2024-03-05 10:00:00");
    text(1, 5, "A1");
    text(1, 6, "red");
    empty(1, 7); // "" leaves the cell empty
    text(1, 8, "a,b");
    text(1, 9, kLong); // never cut to the declared size
    text(1, 10, "memo text");
    // A time is stored as a fraction of a day: 13:05:09 is 47109 seconds, so the cell times 86400
    // must come back as 47109.
    EXPECT_NEAR(number(1, 11) * 86400, 13 * 3600 + 5 * 60 + 9, 1e-3);
    EXPECT_EQ(number(1, 12), 1);
    EXPECT_EQ(number(2, 0), -7);
    EXPECT_EQ(number(2, 1), 123456789012345.0);
    EXPECT_EQ(number(2, 2), 0.1);
    empty(2, 3); // Null
    empty(2, 4);
    text(2, 5, "0012");
    empty(2, 8);
    // "25:30:00" goes past one day, giving 91800 seconds, or 1.0625 days.
    EXPECT_NEAR(number(2, 11) * 86400, 25.5 * 3600, 1e-3);
    text(3, 0, "12345678901234.5678"); // too many digits for a number: text, nothing lost
    text(3, 2, "abc");
    // "1e3" in a number column is written as the number 1000.
    EXPECT_EQ(number(3, 3), 1000);
    text(3, 11, "noon");
    // Only three data rows were added, so row 4 must not exist.
    empty(4, 0);
}

} // namespace

TEST(WriteTest, CreateTableAndRowsMakeANewWorkbookUnderEitherProvider) {
    TempDir dir;
    struct Case {
        std::string provider, property, file;
    } cases[] = {{"Microsoft.Jet.OLEDB.4.0", "Excel 8.0", "export.xls"},
                 {"Microsoft.ACE.OLEDB.12.0", "Excel 12.0", "export.xlsx"}};
    // The same statements and rows run once for each provider, and each writes its own file
    // format.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.path() + "/" + c.file;
        Connection connection;
        connection.Provider(c.provider);
        connection.Properties("Extended Properties").Value = c.property;
        connection.Open(path, "", "", -1);
        connection.Execute(kCreate, -1);
        // The file does not exist until Close, which is when the workbook is written.
        EXPECT_FALSE(std::filesystem::exists(path)); // nothing written before Close
        add_rows(connection, "orders", order_rows());
        connection.Close();
        check_orders(path);

        // The file reads back through the layer itself, column types by content.
        Catalog catalog;
        // The Catalog opens a fresh connection to the written file, so it only sees what Close
        // saved.
        catalog.ActiveConnection("Provider=" + c.provider + ";Data Source=" + path);
        ASSERT_EQ(catalog.Tables().Count(), 1);
        // Sheets read back under the table name with "$" appended.
        EXPECT_EQ(catalog.Tables().Item(0).Name(), "orders$");
        EXPECT_EQ(catalog.Tables().Item(0).Columns().Count(), 13);
    }
}

TEST(WriteTest, ConnectionsToOneFileShareTheirChanges) {
    TempDir dir;
    const std::string path = dir.path() + "/shared.xls";
    Connection mycon;
    mycon.Provider("Microsoft.Jet.OLEDB.4.0");
    mycon.Properties("Extended Properties").Value = "Excel 8.0";
    mycon.Open(path, "", "", -1);
    // For each table, mycon creates the sheet and a second connection on the same path adds rows
    // to it and closes.
    for (const char* table : {"first", "Second Table"}) {
        mycon.Execute(std::string("create table [") + table + "]([a] integer,[b] varchar(5));");
        Connection mcon;
        mcon.Provider("Microsoft.Jet.OLEDB.4.0");
        mcon.Properties("Extended Properties").Value = "Excel 8.0";
        mcon.Open(path, "", "", -1);
        // Each NewRow lists only the values it sets. The second row leaves column b Null.
        add_rows(mcon, table, {{{"1", "x"}}, {{"2", std::nullopt}}});
        mcon.Close();
    }
    // The row connection wrote both sheets; the sheet connection sees the rows too.
    Recordset rs;
    // mycon can query a sheet and a row that were written by another connection.
    rs.Open("select [a] ,[b] from ['Second Table$']", mycon, 1, 3, -1);
    EXPECT_EQ(rs.FieldCount(), 2u);
    rs.Close();
    // A table created after the other connections closed must not discard the rows they wrote.
    mycon.Execute("create table [third]([c] memo);");
    mycon.Close();
    auto cells = read_back(path);
    // Numbers come back from the reader with a decimal part, so the 2 in row 2 reads as "2.0".
    EXPECT_EQ(cells["first|2|0"].value, "2.0");
    EXPECT_EQ(cells["Second Table|1|1"].value, "x");
    EXPECT_EQ(cells["Second Table|0|0"].value, "a");
    EXPECT_EQ(cells["third|0|0"].value, "c");
}

TEST(WriteTest, RefusedStatementsChangeNothing) {
    TempDir dir;
    const std::string path = dir.path() + "/refused.xls";
    Connection connection;
    connection.Provider("Microsoft.Jet.OLEDB.4.0");
    connection.Open(path);
    connection.Execute("create table [Data]([a] integer);");
    // Each statement is refused: a name that differs only in case, a sheet-style name with "$", a
    // column without a type, an unknown type, a missing closing parenthesis, a bracket inside a
    // name, and drop and insert statements.
    const std::pair<std::string, std::int32_t> refused[] = {
        {"create table [DATA]([b] integer);", kSyntaxError},
        {"create table ['Data$']([b] integer);", kSyntaxError},
        {"create table [t]([a] );", kSyntaxError},
        {"create table [t]([a] blob);", kSyntaxError},
        {"create table [t]([a] integer", kSyntaxError},
        {"create table [t]([location] ,[last_update] char(255));", kSyntaxError},
        {"create table [t]([a]b] integer);", kSyntaxError},
        {"drop table [Data]", kSyntaxError},
        {"insert into [Data] values (1)", kSyntaxError},
    };
    // The connection stays usable after every refused statement. The checks below show that none
    // of them changed the workbook.
    for (const auto& [sql, error] : refused)
        EXPECT_EQ(error_of([&] { connection.Execute(sql); }), error) << sql;
    // Rows go only to sheets added here; the columns rowset takes none.
    Recordset schema = connection.OpenSchema(4);
    // The schema rowset holds one row for the single column a, and it takes no new rows.
    EXPECT_EQ(schema.RecordCount(), 1);
    EXPECT_EQ(error_of([&] { schema.AddNew(); }), kNotSupported);
    Recordset rs;
    rs.Open("[Data$]", connection, 1, 3, -1);
    // Setting a field before AddNew has no row to write into, so it is refused.
    EXPECT_EQ(error_of([&] { rs.Fields(0).Value(Variant::text("1")); }), kNotSupported);
    rs.AddNew();
    rs.Fields("a").Value(Variant::text("5"));
    EXPECT_EQ(rs.Fields("a").Value().as_text(), "5");
    // Close commits the pending row without a separate Update call.
    rs.Close(); // commits the pending row
    connection.Close();
    auto cells = read_back(path);
    // Two cells only, the header "a" and the value 5: nothing from the refused statements reached
    // the file.
    EXPECT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells["Data|1|0"].value, "5.0");

    Connection on_existing;
    on_existing.Provider("Microsoft.Jet.OLEDB.4.0");
    on_existing.Open(fixture_dir() + "/legacy.xls");
    Recordset existing;
    existing.Open("[Sheet1$]", on_existing, 1, 3, -1);
    // Rows cannot be added to a sheet that was already in the file, and a sheet of an existing
    // name cannot be created.
    EXPECT_EQ(error_of([&] { existing.AddNew(); }), kReadOnly);
    EXPECT_EQ(error_of([&] { on_existing.Execute("create table [Sheet1]([x] integer);"); }),
              kSyntaxError);
}

TEST(WriteTest, MissingFoldersLockFilesAndReadOnlyFolders) {
    TempDir dir;
    // Opens a new workbook path and reports the error from the first create table. That statement
    // is the point where the file is first needed.
    const auto create_in = [](const std::string& path) {
        Connection connection;
        connection.Provider("Microsoft.ACE.OLEDB.12.0");
        connection.Open(path);
        return error_of([&] { connection.Execute("create table [t]([a] integer);"); });
    };
    EXPECT_EQ(create_in(dir.path() + "/no/such/folder/book.xlsx"), kGenericFailure);
    // The presence of this lock-file name next to locked.xlsx makes creation fail, and no workbook
    // is made.
    std::ofstream(dir.path() + "/.~lock.locked.xlsx#") << "someone";
    EXPECT_EQ(create_in(dir.path() + "/locked.xlsx"), kGenericFailure);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/locked.xlsx"));

    // A folder this user cannot write to. Run as an unprivileged user when the tests run as
    // root, who may write anywhere; the folder lies directly in /tmp so that user reaches it.
    std::string outer = "/tmp/oledb-readonly-XXXXXX";
    // mkdtemp fills the X's in place. The 0755 outer folder can be entered by any user, while the
    // 0555 inner folder can be written by none but root.
    ASSERT_NE(mkdtemp(outer.data()), nullptr);
    const std::string folder = outer + "/readonly";
    std::filesystem::create_directory(folder);
    ::chmod(outer.c_str(), 0755);
    ::chmod(folder.c_str(), 0555);
    // The check runs in a child process so that dropping privileges does not affect the test
    // process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As root, the child switches to a fixed non-root group and user id, exiting with 2 if it
        // cannot. Otherwise it runs as the current user.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        // The exit code carries the result back: 0 when creation fails as read-only, 1 for any
        // other outcome.
        _exit(create_in(folder + "/book.xlsx") == kReadOnly ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Passes only when the child exited normally with 0. A signal or a failed privilege drop fails
    // the test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The outer folder lives outside TempDir, so it is removed here.
    std::filesystem::remove_all(outer);
}

TEST(WriteTest, ExclusiveModeFailsWhileAnotherProcessHoldsTheFile) {
    TempDir dir;
    const std::string path = dir.path() + "/held.xls";
    {
        Connection connection;
        connection.Provider("Microsoft.Jet.OLEDB.4.0");
        connection.Open(path);
        connection.Execute("create table [t]([a] integer);");
        connection.Close();
    }
    // The pipe orders the two processes: the parent reads one byte and so blocks until the child
    // has opened the file.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        Connection connection;
        connection.Provider("Microsoft.Jet.OLEDB.4.0");
        // The parent opens with the same Mode value below, which is then expected to fail while
        // the child holds the file.
        connection.Mode(12);
        connection.Open(path);
        (void)!write(ready[1], "x", 1);
        // pause keeps the child holding the file until the parent sends SIGTERM.
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    Connection connection;
    connection.Provider("Microsoft.Jet.OLEDB.4.0");
    connection.Mode(12);
    // A failed Open leaves the connection closed (State 0).
    EXPECT_EQ(error_of([&] { connection.Open(path); }), kGenericFailure);
    EXPECT_EQ(connection.State(), 0);
    // Once the holder has exited, the same connection object opens the file.
    kill(holder, SIGTERM);
    waitpid(holder, nullptr, 0);
    connection.Open(path);
    EXPECT_EQ(connection.State(), 1);
}

TEST(WriteTest, NamesASheetCannotHoldStillReachTheirSheet) {
    TempDir dir;
    const std::string path = dir.path() + "/names.xlsx";
    const std::string long_name = "a_table_name_longer_than_any_sheet_name_may_be";
    Connection connection;
    connection.Provider("Microsoft.ACE.OLEDB.12.0");
    connection.Open(path);
    // "x/y" holds a character a sheet name cannot hold, and long_name is longer than any sheet
    // name, so each must be changed when written.
    for (const std::string& name : {std::string("x/y"), long_name}) {
        connection.Execute("create table [" + name + "]([v] integer);");
        // Rows and a second create still use the table name as given. The duplicate check also
        // matches on that name.
        add_rows(connection, name, {{{"7"}}});
        EXPECT_EQ(
            error_of([&] { connection.Execute("create table [" + name + "]([v] integer);"); }),
            kSyntaxError);
    }
    connection.Close();
    Catalog catalog;
    catalog.ActiveConnection("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + path);
    ASSERT_EQ(catalog.Tables().Count(), 2);
    // The "/" is written as "_" in the sheet name.
    EXPECT_EQ(catalog.Tables().Item(0).Name(), "x_y$");
    // The stored name of the long table is shortened to at most 32 bytes.
    EXPECT_LE(catalog.Tables().Item(1).Name().size(), 32u);
    // Catalog lookup by the full table name still finds the shortened sheet.
    EXPECT_EQ(catalog.Tables().Item(long_name).Columns().Item(0).Name(), "v");
    auto cells = read_back(path);
    EXPECT_EQ(cells["x_y|1|0"].value, "7.0");
}

TEST(WriteTest, SheetsAddedToAnExistingBinaryWorkbook) {
    TempDir dir;
    const std::string path = dir.path() + "/legacy.xls";
    std::filesystem::copy_file(fixture_dir() + "/legacy.xls", path);
    Connection mycon;
    mycon.Provider("Microsoft.Jet.OLEDB.4.0");
    mycon.Properties("Extended Properties").Value = "Excel 8.0";
    // The copy keeps the fixture unchanged while this test adds sheets to it.
    mycon.Open(path, "", "", -1);
    // A sheet of that name is there already: refused, as the append mode expects.
    EXPECT_EQ(error_of([&] { mycon.Execute("create table [sheet1]([id] integer);"); }),
              kSyntaxError);
    // Passing the table name without "$" creates a new sheet next to the existing ones.
    mycon.Execute("create table [orders]([id] integer,[code] varchar(10));", -1);
    add_rows(mycon, "orders", {{{"1", "a"}}, {{"2", "b"}}});
    mycon.Close();

    auto cells = read_back(path);
    // Existing sheets keep their cells, including non-ASCII text.
    EXPECT_EQ(cells["Sheet1|1|1"].value, "caf\u00e9");
    EXPECT_EQ(cells["My Sheet|1|0"].value, "5.0");
    EXPECT_EQ(cells["orders|0|1"].value, "code");
    EXPECT_EQ(cells["orders|2|0"].value, "2.0");
    EXPECT_EQ(cells["orders|2|1"].value, "b");

    Catalog catalog;
    catalog.ActiveConnection("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path);
    // The new sheet is listed third, after the workbook's two existing sheets.
    ASSERT_EQ(catalog.Tables().Count(), 3);
    EXPECT_EQ(catalog.Tables().Item(2).Name(), "orders$");
}

TEST(WriteTest, SheetsAddedToAnExistingOpenXmlWorkbook) {
    TempDir dir;
    const std::string path = dir.path() + "/orders.xlsx";
    std::filesystem::copy_file(fixture_dir() + "/orders.xlsx", path);
    Connection mycon;
    mycon.Provider("Microsoft.ACE.OLEDB.12.0");
    mycon.Properties("Extended Properties").Value = "Excel 12.0 Xml";
    mycon.Open(path, "", "", -1);
    // "my sheet" matches the existing "My Sheet" in all but case and is refused.
    EXPECT_EQ(error_of([&] { mycon.Execute("create table [my sheet]([id] integer);"); }),
              kSyntaxError);
    mycon.Execute("create table [extra]([id] integer,[code] varchar(10));", -1);
    add_rows(mycon, "extra", {{{"1", "a"}}, {{"2", "\u03b2"}}});
    mycon.Close();

    auto cells = read_back(path);
    // Existing cells keep their quote and backslash after the workbook is rewritten.
    EXPECT_EQ(cells["Sheet1|1|1"].value, "O'Brien\\x");
    EXPECT_EQ(cells["My Sheet|2|1"].value, "6.0");
    EXPECT_EQ(cells["Q1$Plan's|1|0"].value, "x");
    EXPECT_EQ(cells["extra|0|1"].value, "code");
    EXPECT_EQ(cells["extra|2|0"].value, "2.0");
    // Non-ASCII text in new rows reads back unchanged.
    EXPECT_EQ(cells["extra|2|1"].value, "\u03b2");

    Catalog catalog;
    catalog.ActiveConnection("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + path +
                             ";Extended Properties=\"Excel 12.0 Xml;HDR=YES\"");
    EXPECT_EQ(catalog.Tables().Item("extra$").Columns().Item(1).Name(), "code");
}
