/*
 * Tests the oledb objects against spreadsheet fixtures: the Catalog's tables and columns, each
 * form in which a Connection is opened or refused, a Recordset's values, types, nulls, moves and
 * errors, the batched streaming of long sheets through RowStream and SharedBook, and the columns
 * schema rowset with its filters. Failures are checked by number through error_of, which gives 0
 * when no OledbError is thrown. Most workbooks come from fixture_dir(), shared by the whole run;
 * some tests write their own with Python or soffice into a TempDir that ends with the test. The
 * sheet names include blanks, quotes and an inner '$'.
 */
#include "platform/oledb/Catalog.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/OledbError.h"
#include "platform/oledb/Recordset.h"
#include "platform/oledb/RowStream.h"
#include "platform/oledb/SharedBook.h"
#include "tests/platform/oledb/ErrorOf.h"
#include "tests/platform/oledb/Fixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace oledb;

namespace {

std::string xlsx() {
    return fixture_dir() + "/orders.xlsx";
}
std::string xls() {
    return fixture_dir() + "/orders.xls";
}

// Catalog text: provider, source and the quoted extended properties in one string.
std::string jet_catalog_text(const std::string& path) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path +
           ";Extended Properties=\"Excel 8.0;IMEX=1\"";
}

// The blanks around the path and the trailing ';' belong to the text the opener must accept.
std::string ace_text(const std::string& path, const std::string& extended) {
    return "Provider=Microsoft.ACE.OLEDB.12.0; Data Source= " + path + " ;Extended Properties=\"" +
           extended + "\";";
}

// Every way the program opens a connection: provider, "Extended Properties" property and the
// text given to Open (a whole connection string or the bare path).
struct OpenForm {
    // An empty provider or property is left unset before Open; text is a whole connection string
    // or a bare path.
    std::string provider, property, text;
};

std::vector<OpenForm> open_forms() {
    const std::string x = xls(), a = xlsx();
    const std::string jet_text = "Data Source=" + x + ";Extended Properties=\"Excel 8.0;IMEX=1\"";
    // The last three name the provider only inside the text; in the fourth the property and the
    // text's extended properties differ, and the form still opens.
    return {
        {"Microsoft.Jet.OLEDB.4.0", "Excel 8.0", jet_text},
        {"Microsoft.Jet.OLEDB.4.0", "Excel 8.0", x},
        {"Microsoft.ACE.OLEDB.12.0", "Excel 12.0 XML;HDR=YES;",
         ace_text(a, "Excel 12.0 XML;HDR=YES;")},
        {"Microsoft.ACE.OLEDB.12.0", "Excel 12.0 XML", ace_text(a, "Excel 12.0;HDR=YES")},
        {"Microsoft.ACE.OLEDB.12.0", "Excel 12.0 XML", ace_text(a, "Excel 12.0 XML;HDR=YES")},
        {"Microsoft.ACE.OLEDB.12.0", "Excel 12.0 XML;HDR=YES;", a},
        {"Microsoft.ACE.OLEDB.12.0", "Excel 12.0", a},
        {"", "", jet_catalog_text(x)},
        {"", "", ace_text(a, "Excel 12.0 XML;HDR=YES")},
        {"", "", ace_text(a, "Excel 12.0;HDR=YES")},
    };
}

} // namespace

TEST(CatalogTest, TablesAndColumnsInSheetOrderThroughEveryCatalogText) {
    // The last text opens the upper-case copy through the same text form as the .xls file and must
    // list the same tables.
    for (const std::string& text :
         {jet_catalog_text(xls()), ace_text(xlsx(), "Excel 12.0 XML;HDR=YES"),
          ace_text(xlsx(), "Excel 12.0;HDR=YES"),
          jet_catalog_text(fixture_dir() + "/ORDERS.XLSX")}) {
        SCOPED_TRACE(text);
        Catalog catalog;
        catalog.ActiveConnection(text);
        CatalogTables& tables = catalog.Tables();
        std::vector<std::string> names;
        for (int i = 0; i < tables.Count(); ++i)
            names.push_back(tables.Item(i).Name());
        // Worksheets in tab order, then the defined names, which do not end in "$".
        EXPECT_EQ(names, (std::vector<std::string>{"Sheet1$", "'My Sheet$'", "Q1$Plan's$", "Empty$",
                                                   "Offset$", "MyRange", "Sheet1$Print_Area"}));

        const CatalogColumns& columns = tables.Item("Sheet1$").Columns();
        std::vector<std::pair<std::string, int>> got;
        for (const CatalogColumn& c : columns)
            got.emplace_back(c.Name(), c.Type());
        EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"id", 5},
                                                                 {"name", 202},
                                                                 {"price", 5},
                                                                 {"when", 7},
                                                                 {"flag", 11},
                                                                 {"mixed", 202},
                                                                 {"notes", 203}}));
        EXPECT_EQ(columns.Item(3).Name(), "when");
        // Lookup by name ignores case, "PRICE" finding price; with seven columns, 7 is one past
        // the end and -1 before the start.
        EXPECT_EQ(columns.Item("PRICE").Type(), 5);
        EXPECT_EQ(error_of([&] { columns.Item(7); }), kItemNotFound);
        EXPECT_EQ(error_of([&] { columns.Item(-1); }), kItemNotFound);
        EXPECT_EQ(error_of([&] { columns.Item("nope"); }), kItemNotFound);

        // The columns of 'Q1$Plan's' come in sheet order b, a.
        const CatalogColumns& q = tables.Item("Q1Plans$").Columns();
        ASSERT_EQ(q.Count(), 2);
        EXPECT_EQ(q.Item(0).Name(), "b");
        EXPECT_EQ(q.Item(1).Name(), "a");
        EXPECT_EQ(tables.Item("'My Sheet$'").Columns().Count(), 2);
        EXPECT_EQ(tables.Item("My Sheet$").Name(), "'My Sheet$'");
        EXPECT_EQ(tables.Item("Empty$").Columns().Count(), 0);
        EXPECT_EQ(tables.Item("Offset$").Columns().Item(0).Name(), "k");
        // The defined name MyRange lists no columns.
        EXPECT_EQ(tables.Item("myrange").Columns().Count(), 0);
        EXPECT_EQ(error_of([&] { tables.Item("OtherRange"); }), kItemNotFound);
        // Seven tables, so index 7 is past the end.
        EXPECT_EQ(error_of([&] { tables.Item(7); }), kItemNotFound);
    }
}

TEST(CatalogTest, BinaryWorkbookThroughEitherProvider) {
    // legacy.xls is read through both catalog texts, the second naming the XML format, and gives
    // the same tables either way.
    const std::string path = fixture_dir() + "/legacy.xls";
    for (const std::string& text :
         {jet_catalog_text(path), ace_text(path, "Excel 12.0 XML;HDR=YES")}) {
        SCOPED_TRACE(text);
        Catalog catalog;
        catalog.ActiveConnection(text);
        ASSERT_EQ(catalog.Tables().Count(), 2);
        EXPECT_EQ(catalog.Tables().Item(1).Name(), "'My Sheet$'");
        const CatalogColumns& columns = catalog.Tables().Item(0).Columns();
        ASSERT_EQ(columns.Count(), 3);
        EXPECT_EQ(columns.Item("id").Type(), 5);
        EXPECT_EQ(columns.Item("name").Type(), 202);
        EXPECT_EQ(columns.Item("day").Type(), 7);
    }
    Connection connection;
    connection.Provider("Microsoft.Jet.OLEDB.4.0");
    connection.Properties("Extended Properties").Value = "Excel 8.0";
    connection.Open("Data Source=" + path + ";Extended Properties=\"Excel 8.0;IMEX=1\"");
    Recordset rs;
    rs.Open("select [id] ,[name] ,[day] from [Sheet1$]", connection, 1, 3, -1);
    ASSERT_EQ(rs.RecordCount(), 2);
    // Text cells come back decoded and dates as text without a time when they have none; the
    // second row holds 2.5 as its id and a Null name.
    EXPECT_EQ(rs.Fields(1).Value().as_text(), "caf\u00e9");
    EXPECT_EQ(rs.Fields(2).Value().as_text(), "2024-03-05");
    rs.MoveNext();
    EXPECT_EQ(rs.Fields(0).Value().as_text(), "2.5");
    EXPECT_TRUE(rs.Fields(1).Value().is_null());
    EXPECT_EQ(rs.Fields(2).Value().as_text(), "1999-12-31");
}

TEST(CatalogTest, DefinedNamesOfABinaryWorkbook) {
    // LibreOffice writes the fixture again as BIFF8, with its global name and print area.
    TempDir dir;
    // The profile is pointed into the temporary folder so the conversion starts from a fresh one,
    // and the converted file keeps the name orders.xls there.
    const std::string command = "soffice --headless -env:UserInstallation=file://" + dir.path() +
                                "/profile --convert-to xls --outdir '" + dir.path() + "' '" +
                                xlsx() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Catalog catalog;
    catalog.ActiveConnection(jet_catalog_text(dir.path() + "/orders.xls"));
    std::vector<std::string> names;
    for (int i = 0; i < catalog.Tables().Count(); ++i)
        names.push_back(catalog.Tables().Item(i).Name());
    // Only the sheets are fixed in order; the defined names may follow in any order and among
    // others, so at least seven names are required and the two are searched for.
    ASSERT_GE(names.size(), 7u);
    EXPECT_EQ(
        std::vector<std::string>(names.begin(), names.begin() + 5),
        (std::vector<std::string>{"Sheet1$", "'My Sheet$'", "Q1$Plan's$", "Empty$", "Offset$"}));
    const std::vector<std::string> rest(names.begin() + 5, names.end());
    EXPECT_NE(std::find(rest.begin(), rest.end(), "MyRange"), rest.end());
    EXPECT_NE(std::find(rest.begin(), rest.end(), "Sheet1$Print_Area"), rest.end());
}

TEST(CatalogTest, FailuresToOpen) {
    const std::string missing = fixture_dir() + "/missing.xls";
    Catalog catalog;
    // A catalog with no connection yet reports kObjectClosed.
    EXPECT_EQ(error_of([&] { catalog.Tables(); }), kObjectClosed);
    // A missing file, a folder and a file that is no workbook all fail with kGenericFailure; an
    // unknown provider fails with kProviderNotFound.
    EXPECT_EQ(error_of([&] { catalog.ActiveConnection(jet_catalog_text(missing)); }),
              kGenericFailure);
    EXPECT_EQ(
        error_of([&] { catalog.ActiveConnection("Provider=Other.Provider;Data Source=" + xls()); }),
        kProviderNotFound);
    const std::string folder = fixture_dir();
    EXPECT_EQ(error_of([&] { catalog.ActiveConnection(jet_catalog_text(folder)); }),
              kGenericFailure);
    const std::string script = std::string(OLEDB_FIXTURE_SCRIPTS) + "/make_oledb_fixtures.py";
    EXPECT_EQ(error_of([&] { catalog.ActiveConnection(jet_catalog_text(script)); }),
              kGenericFailure);
}

TEST(ConnectionTest, EveryCallSiteFormOpens) {
    for (const OpenForm& form : open_forms()) {
        SCOPED_TRACE(form.text);
        Connection connection;
        // Provider and property are set only where the form gives one.
        if (!form.provider.empty())
            connection.Provider(form.provider);
        if (!form.property.empty())
            connection.Properties("Extended Properties").Value = form.property;
        connection.Open(form.text, "", "", -1);
        // State reads 1 while open and 0 after Close; each form must read the three rows of
        // Sheet1$.
        EXPECT_EQ(connection.State(), 1);
        Recordset rs;
        rs.Open("select [id] ,[name] from [Sheet1$]", connection, 1, 3, -1);
        EXPECT_EQ(rs.RecordCount(), 3);
        rs.Close();
        connection.Close();
        EXPECT_EQ(connection.State(), 0);
    }

    // ConnectionString set first, then Open with an empty text; Mode 12 before a reopen.
    Connection connection;
    // Provider and property names are matched without regard to case.
    connection.Provider("microsoft.ace.oledb.12.0");
    connection.Properties("extended properties").Value = "Excel 12.0 XML;HDR=YES;";
    connection.ConnectionString(ace_text(xlsx(), "Excel 12.0 XML;HDR=YES;"));
    // An empty text opens with the ConnectionString set before.
    connection.Open("", "", "", -1);
    EXPECT_EQ(connection.State(), 1);
    EXPECT_EQ(error_of([&] { connection.Open(xlsx()); }), kObjectOpen);
    connection.Close();
    // The Mode set while closed survives the reopen, which here takes a bare .xls path under the
    // provider set earlier.
    connection.Mode(12);
    connection.Open(xls());
    EXPECT_EQ(connection.Mode(), 12);
    EXPECT_EQ(connection.State(), 1);
}

TEST(ConnectionTest, RefusedOpens) {
    // In order: an unknown provider version, no provider anywhere, an empty text, a source type
    // other than Excel, HDR=NO, a Data Source with an unclosed quote, and a provider named only in
    // the text that is refused.
    struct Case {
        std::string provider, property, text;
        std::int32_t error;
    } cases[] = {
        {"Microsoft.Jet.OLEDB.3.51", "Excel 8.0", xls(), kProviderNotFound},
        {"", "Excel 8.0", xls(), kProviderNotFound},
        {"Microsoft.Jet.OLEDB.4.0", "Excel 8.0", "", kGenericFailure},
        {"Microsoft.Jet.OLEDB.4.0", "Lotus 1-2-3", xls(), kGenericFailure},
        {"Microsoft.Jet.OLEDB.4.0", "Excel 8.0;HDR=NO", xls(), kGenericFailure},
        {"Microsoft.Jet.OLEDB.4.0", "", "Data Source=\"" + xls(), kGenericFailure},
        {"", "", "Provider=MSDASQL;Data Source=" + xls(), kProviderNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Connection connection;
        connection.Provider(c.provider);
        connection.Properties("Extended Properties").Value = c.property;
        EXPECT_EQ(error_of([&] { connection.Open(c.text); }), c.error);
        // A refused Open leaves the connection closed.
        EXPECT_EQ(connection.State(), 0);
    }
    // A missing workbook opens; reading from it fails.
    Connection connection;
    connection.Provider("Microsoft.Jet.OLEDB.4.0");
    // Open succeeds without the file; the failure comes only when the schema or a recordset reads
    // it, and the recordset stays closed.
    connection.Open(fixture_dir() + "/nothing-here.xls");
    EXPECT_EQ(connection.State(), 1);
    EXPECT_EQ(error_of([&] { connection.OpenSchema(4); }), kGenericFailure);
    Recordset rs;
    EXPECT_EQ(error_of([&] { rs.Open("[Sheet1$]", connection, 1, 3, -1); }), kGenericFailure);
    EXPECT_EQ(rs.State(), 0);
}

TEST(RecordsetTest, ValuesTypesNullsAndMoves) {
    Connection connection;
    connection.Provider("Microsoft.Jet.OLEDB.4.0");
    connection.Properties("Extended Properties").Value = "Excel 8.0";
    connection.Open("Data Source=" + xls() + ";Extended Properties=\"Excel 8.0;IMEX=1\"");
    Recordset rs;
    rs.Open("select [id] ,[name] ,[price] ,[when] ,[flag] ,[mixed] ,[notes] from [Sheet1$]",
            connection, 1, 3, -1);
    EXPECT_EQ(rs.State(), 1);
    EXPECT_EQ(rs.RecordCount(), 3);
    ASSERT_EQ(rs.FieldCount(), 7u);
    const int types[] = {5, 202, 5, 7, 11, 202, 203};
    for (std::size_t k = 0; k < 7; ++k)
        EXPECT_EQ(rs.Fields(k).Type(), types[k]) << k;
    EXPECT_FALSE(rs.Bof());
    EXPECT_FALSE(rs.Eof());

    // Texts keep apostrophes, backslashes and line breaks as written and a 300-character note
    // whole; the mixed column holds a number and a text, both read as text, and a date with a time
    // gives both.
    struct Row {
        std::vector<std::string> texts; // "<null>" for Null
    } rows[] = {
        {{"1", "O'Brien\\x", "12.5", "2024-03-05", "True", "7", std::string(300, 'a')}},
        {{"2", "<null>", "3", "2024-03-05 13:05:09", "False", "seven", "<null>"}},
        {{"3", "line\nbreak", "<null>", "<null>", "<null>", "<null>", "short"}},
    };
    for (const Row& row : rows) {
        ASSERT_FALSE(rs.Eof());
        for (std::size_t k = 0; k < 7; ++k) {
            const Variant& v = rs.Fields(k).Value();
            EXPECT_EQ(v.is_null() ? std::string("<null>") : v.as_text(), row.texts[k]) << k;
        }
        rs.MoveNext();
    }
    // Past the last row Eof holds, and both reading a value and moving again fail with
    // kNoCurrentRecord; MoveFirst then starts over at the first row.
    EXPECT_TRUE(rs.Eof());
    EXPECT_EQ(error_of([&] { rs.Fields(0).Value(); }), kNoCurrentRecord);
    EXPECT_EQ(error_of([&] { rs.MoveNext(); }), kNoCurrentRecord);
    rs.MoveFirst();
    // Field names are matched without regard to case.
    EXPECT_EQ(rs.Fields("PRICE").Value().number(), 12.5);
    EXPECT_EQ(rs.Fields("when").Value().kind(), Variant::Kind::Date);
    EXPECT_EQ(rs.Fields("flag").Value().kind(), Variant::Kind::Boolean);
    EXPECT_EQ(error_of([&] { rs.Fields("nope"); }), kItemNotFound);
    EXPECT_EQ(error_of([&] { rs.Fields(7); }), kItemNotFound);
    // A table recordset refuses Filter, which the schema rowset in SchemaTest accepts.
    EXPECT_EQ(error_of([&] { rs.Filter("table_name = 'Sheet1$'"); }), kNotSupported);
    rs.Close();
    EXPECT_EQ(rs.State(), 0);
    // A closed recordset refuses even Eof.
    EXPECT_EQ(error_of([&] { rs.Eof(); }), kObjectClosed);
}

// A long read lets its caller catch up now and then: after every 64 rows read, on the
// caller's thread, as the moves reach them.
TEST(RecordsetTest, ReadingPassesWhileTheRowsAreRead) {
    Connection connection;
    connection.Provider("Microsoft.ACE.OLEDB.12.0");
    connection.Open(fixture_dir() + "/rows.xlsx");
    // For 200 rows a pass runs after rows 64, 128 and 192, three in all; three rows never reach 64
    // and give none.
    const struct {
        const char* source;
        int rows;
        int passes;
    } cases[] = {{"select [n] from [Rows$]", 200, 3}, {"select [id] from [Sheet1$]", 3, 0}};
    Connection small;
    small.Provider("Microsoft.ACE.OLEDB.12.0");
    small.Open(xlsx());
    for (const auto& c : cases) {
        Recordset rs;
        int passes = 0;
        rs.SetReadingPass([&] { ++passes; });
        // The three-row case reads Sheet1$ of orders.xlsx through the second connection.
        rs.Open(c.source, c.rows == 3 ? small : connection, 1, 3, -1);
        EXPECT_EQ(rs.RecordCount(), c.rows) << c.source;
        // Open and RecordCount run no pass; passes come only with the moves.
        EXPECT_EQ(passes, 0) << c.source;
        int read = 0;
        for (; !rs.Eof(); rs.MoveNext()) {
            // With read rows behind, read / 64 passes have run: one while on row 65, two on row
            // 129.
            EXPECT_EQ(passes, read / 64) << c.source;
            ++read;
        }
        EXPECT_EQ(read, c.rows) << c.source;
        EXPECT_EQ(passes, c.passes) << c.source;
        rs.Close();
    }
}

namespace {

// Writes a workbook with xlsxwriter whose sheets, given as Python pairs ("name", rows), hold a
// header "n", "t" and rows r, name + r for r from 1 to rows.
bool write_numbered_sheets(const std::string& path, const std::string& sheets) {
    // The sheet list is pasted into a Python tuple and the path passed as argv[1]; constant_memory
    // requires rows written in order, which the loop does. ("Long", 2) gives the header, then rows
    // 1, Long1 and 2, Long2.
    const std::string command =
        "/usr/bin/python3 -c 'import sys, xlsxwriter\n"
        "wb = xlsxwriter.Workbook(sys.argv[1], {\"constant_memory\": True})\n"
        "for name, rows in (" +
        sheets +
        "):\n"
        "    ws = wb.add_worksheet(name)\n"
        "    ws.write_row(0, 0, [\"n\", \"t\"])\n"
        "    for r in range(1, rows + 1):\n"
        "        ws.write_row(r, 0, [r, name + str(r)])\n"
        "wb.close()' " +
        path;
    // True only when the script exits with 0.
    return std::system(command.c_str()) == 0;
}

} // namespace

// Rows are streamed in batches: a sheet of many batches is read in order to its last row, a
// move to the first row starts over, a recordset closed half-way lets its stream go, and two
// recordsets over the same workbook can be read in turns.
TEST(RecordsetTest, ALongSheetIsStreamedInOrderAcrossBatches) {
    const TempDir dir;
    const std::string path = dir.file("long.xlsx");
    // 10000 and 5000 rows span many batches; the second sheet feeds a second recordset at the end.
    ASSERT_TRUE(write_numbered_sheets(path, "(\"Long\", 10000), (\"Other\", 5000)"));
    Connection connection;
    connection.Provider("Microsoft.ACE.OLEDB.12.0");
    connection.Open(path);

    Recordset rs;
    rs.Open("select [n] ,[t] from [Long$]", connection, 1, 3, -1);
    EXPECT_EQ(rs.RecordCount(), 10000);
    int expected = 1;
    for (; !rs.Eof(); rs.MoveNext(), ++expected) {
        ASSERT_EQ(rs.Fields(0).Value().number(), expected);
        ASSERT_EQ(rs.Fields(1).Value().as_text(), "Long" + std::to_string(expected));
        // Reading stops half-way so MoveFirst has to restart a stream in the middle.
        if (expected == 5000)
            break;
    }
    // After MoveFirst the first row is 1 again and all 10000 are read to the end.
    rs.MoveFirst();
    EXPECT_EQ(rs.Fields(0).Value().number(), 1);
    int rows = 0;
    for (; !rs.Eof(); rs.MoveNext())
        ++rows;
    EXPECT_EQ(rows, 10000);
    rs.Close();

    // Closed after a few rows, opened again: the first stream is gone.
    rs.Open("[Long$]", connection);
    rs.MoveNext();
    rs.Close();

    Recordset other;
    rs.Open("select [n] from [Long$]", connection);
    other.Open("select [n] from [Other$]", connection);
    // The two recordsets read one row each in turn; after 5000 moves the 5000-row sheet is at its
    // end and the long one is not.
    for (int r = 1; r <= 5000; ++r) {
        ASSERT_EQ(rs.Fields(0).Value().number(), r);
        ASSERT_EQ(other.Fields(0).Value().number(), r);
        rs.MoveNext();
        other.MoveNext();
    }
    EXPECT_TRUE(other.Eof());
    EXPECT_FALSE(rs.Eof());
}

// A stream reads ahead from the rows a sheet's table view keeps in memory, and takes turns
// with its caller while it reads the file (the view of another sheet built since has taken
// the kept rows' place): both give every row in order across batches, also read side by side
// while the caller uses the workbook too, and a stream let go halfway ends its reading.
TEST(RowStreamTest, RowsInOrderReadAheadFromMemoryOrInTurnsFromTheFile) {
    const TempDir dir;
    const std::string path = dir.file("three.xlsx");
    ASSERT_TRUE(
        write_numbered_sheets(path, "(\"First\", 1000), (\"Second\", 700), (\"Short\", 3)"));
    // Both streams and the row count below share one workbook from SharedBook::acquire.
    const auto book = SharedBook::acquire(path);
    // The second view built takes the place of the first one's kept rows.
    book->columns(0);
    // With sheet 1's view built last, below sheet 0 is read from the file and sheet 1 from memory.
    book->columns(1);
    const auto expect_row = [](RowStream& stream, int n, const std::string& name) {
        std::vector<Variant> row;
        ASSERT_TRUE(stream.next(row)) << name << " " << n;
        ASSERT_EQ(row.size(), 2u);
        EXPECT_EQ(row[0].number(), n);
        EXPECT_EQ(row[1].as_text(), name + std::to_string(n));
    };
    {
        // The column list {0, 1} puts the number n in row[0] and the text name + n in row[1].
        RowStream from_file(book, 0, {0, 1}, 7);
        RowStream from_memory(book, 1, {0, 1}, 7);
        // The streams are read side by side: the memory one ends at 700 while the file one goes on
        // to 1000.
        for (int n = 1; n <= 1000; ++n) {
            expect_row(from_file, n, "First");
            if (n <= 700)
                expect_row(from_memory, n, "Second");
            // The caller uses the workbook itself between rows: a view of a third sheet.
            if (n == 300) {
                // A third sheet's row count, taken mid-read, must leave both streams giving their
                // rows in order.
                EXPECT_EQ(book->row_count(2), 3u);
            }
        }
        std::vector<Variant> row;
        // At the end next returns false, and stays false when called again.
        EXPECT_FALSE(from_file.next(row));
        EXPECT_FALSE(from_memory.next(row));
        EXPECT_FALSE(from_memory.next(row));
    }
    for (const std::size_t sheet : {0u, 1u, 2u}) {
        // Column list {1, 0} swaps the columns, so row[1] holds the number; each stream is dropped
        // after one row, on every sheet including the short one.
        RowStream halfway(book, sheet, {1, 0}, 5);
        std::vector<Variant> row;
        ASSERT_TRUE(halfway.next(row));
        EXPECT_EQ(row[1].number(), 1);
    }
    // A stream made and never read is let go too.
    RowStream unread(book, 1, {0, 1}, 5);
}

TEST(RecordsetTest, SourceFormsAndErrors) {
    Connection connection;
    connection.Provider("Microsoft.ACE.OLEDB.12.0");
    connection.Properties("Extended Properties").Value = "Excel 12.0 XML";
    connection.Open(ace_text(xlsx(), "Excel 12.0 XML;HDR=YES"));
    // Commas with or without blanks and a missing blank before from are accepted; sheet names
    // match without quotes, inner '$' or a trailing '$', as in [Q1Plans$] and [My Sheet]; a bare
    // bracketed name opens every column.
    struct Case {
        std::string source;
        std::vector<std::string> fields;
        std::int32_t rows;
    } cases[] = {
        {"select [Order ID] ,[Qty] from [My Sheet$]", {"Order ID", "Qty"}, 2},
        {"select [Qty],[Order ID] from [My Sheet$]", {"Qty", "Order ID"}, 2},
        {"select [Qty],[Order ID]from [My Sheet$]", {"Qty", "Order ID"}, 2},
        {"select [a] ,[b] from [Q1Plans$]", {"a", "b"}, 1},
        {"select [b] from [Q1$Plan's$]", {"b"}, 1},
        {"[My Sheet]", {"Order ID", "Qty"}, 2},
        {"['My Sheet$']", {"Order ID", "Qty"}, 2},
        {"[Empty$]", {}, 0},
        {"[Offset$]", {"k", "v"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Recordset rs;
        rs.Open(c.source, connection, 1, 3, -1);
        std::vector<std::string> fields;
        for (std::size_t k = 0; k < rs.FieldCount(); ++k)
            fields.push_back(rs.Fields(k).Name());
        EXPECT_EQ(fields, c.fields);
        EXPECT_EQ(rs.RecordCount(), c.rows);
        // An empty sheet has no fields and no rows, and starts with both Bof and Eof.
        EXPECT_EQ(rs.Eof(), c.rows == 0);
        EXPECT_EQ(rs.Bof(), c.rows == 0);
    }
    Recordset rs;
    rs.Open("[Offset$]", connection, 1, 3, -1);
    EXPECT_EQ(rs.Fields(0).Value().as_text(), "1");
    EXPECT_EQ(rs.Fields("v").Value().as_text(), "one");
    // Reopening an open recordset is refused with kObjectOpen.
    EXPECT_EQ(error_of([&] { rs.Open("[Offset$]", connection, 1, 3, -1); }), kObjectOpen);

    // An unknown sheet and an unknown column each have their own error; an unbracketed name with a
    // blank and a statement other than select are syntax errors.
    const std::pair<std::string, std::int32_t> errors[] = {
        {"select [Qty] from [Nope$]", kNoSuchTable},
        {"[Nope]", kNoSuchTable},
        {"select [Quantity] from [My Sheet$]", kUnknownColumn},
        {"select [Qty] from My Sheet$", kSyntaxError},
        {"delete from [My Sheet$]", kSyntaxError},
    };
    for (const auto& [source, error] : errors) {
        Recordset bad;
        EXPECT_EQ(error_of([&] { bad.Open(source, connection, 1, 3, -1); }), error) << source;
        // A failed Open leaves the recordset closed.
        EXPECT_EQ(bad.State(), 0);
    }
    Connection closed;
    Recordset on_closed;
    // A connection never opened cannot back a recordset.
    EXPECT_EQ(error_of([&] { on_closed.Open("[Offset$]", closed); }), kObjectClosed);
}

TEST(SchemaTest, ColumnsRowsetAndItsFilters) {
    Connection connection;
    connection.Provider("Microsoft.Jet.OLEDB.4.0");
    connection.Properties("Extended Properties").Value = "Excel 8.0";
    connection.Open(xls(), "", "", -1);
    // The rowset opened here holds one row per column of every sheet: 7 in Sheet1$, 2 each in 'My
    // Sheet$', Q1$Plan's$ and Offset$, none in Empty$.
    Recordset rs = connection.OpenSchema(4);
    EXPECT_EQ(rs.RecordCount(), 7 + 2 + 2 + 2);
    rs.MoveFirst();

    // rows() reads from the current row to Eof, so it consumes the rowset; each Filter call starts
    // reading again at the first matching row.
    const auto rows = [&]() {
        std::vector<std::pair<std::string, int>> out;
        for (; !rs.Eof(); rs.MoveNext())
            out.emplace_back(rs.Fields("table_name").Value().as_text() + "." +
                                 rs.Fields("column_name").Value().as_text(),
                             static_cast<int>(rs.Fields("ordinal_position").Value().number()));
        return out;
    };
    // Filter(0) and Filter("") both clear the filter; extra blanks around '=' are accepted.
    rs.Filter(0);
    rs.Filter("table_name  = 'My Sheet$'");
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, int>>{{"'My Sheet$'.Order ID", 1},
                                                                {"'My Sheet$'.Qty", 2}}));
    rs.Filter("");
    rs.Filter("table_name =  'Sheet1$'");
    // RecordCount counts only the rows the filter lets through.
    EXPECT_EQ(rs.RecordCount(), 7);
    auto sheet1 = rows();
    ASSERT_EQ(sheet1.size(), 7u);
    EXPECT_EQ(sheet1[3], (std::pair<std::string, int>{"Sheet1$.when", 4}));
    // Inside the quoted value a doubled apostrophe stands for one, matching Q1$Plan's$.
    rs.Filter("table_name  = 'Q1$Plan''s$'");
    EXPECT_EQ(rows(),
              (std::vector<std::pair<std::string, int>>{{"Q1$Plan's$.b", 1}, {"Q1$Plan's$.a", 2}}));
    // A filter matching nothing leaves the rowset at Eof with a count of 0, and reading a value
    // fails.
    rs.Filter("table_name =  'Nope$'");
    EXPECT_TRUE(rs.Eof());
    EXPECT_EQ(rs.RecordCount(), 0);
    EXPECT_EQ(error_of([&] { rs.Fields("ordinal_position").Value(); }), kNoCurrentRecord);
    // An unquoted value and the number 1 are refused as bad arguments.
    EXPECT_EQ(error_of([&] { rs.Filter("table_name  = My Sheet$"); }), kBadArguments);
    EXPECT_EQ(error_of([&] { rs.Filter(1); }), kBadArguments);
    rs.Filter(0);
    // Clearing the filter brings back all 13 rows.
    EXPECT_EQ(rs.RecordCount(), 13);
    EXPECT_EQ(rs.Fields("ordinal_position").Type(), 3);
    // Another schema number is refused as not supported.
    EXPECT_EQ(error_of([&] { connection.OpenSchema(20); }), kNotSupported);
    rs.Close();
}
