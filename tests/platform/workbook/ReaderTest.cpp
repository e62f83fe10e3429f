/*
 * Tests of the workbook readers on fixture workbooks in .xlsx, .xls and .xlsb form. Each test
 * opens files with open_workbook_reader or load_workbook and checks sheet info, the loaded model,
 * the table views built over a reader, and the kind and message of each WorkbookError thrown.
 * expect_same_as_python dumps a workbook with the dump tool and has a Python comparer script check
 * the dump, so cell values are judged against an independent reader. Files a test writes go to the
 * fixture's TempDir, which is fresh for each test. The anonymous-namespace helpers build a new
 * TableView on each call, so every call reads the sheet again.
 */
#include "platform/workbook/TableView.h"
#include "platform/workbook/ValueRules.h"
#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/WorkbookReader.h"
#include "tests/platform/workbook/DumpJson.h"
#include "tests/platform/workbook/Fixtures.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

using namespace workbook;

namespace {

// A new TableView is built here, so each call reads the sheet again; names come in the view's
// column order.
std::vector<std::string> column_names(WorkbookReader& reader, std::size_t sheet) {
    TableView view(reader, sheet);
    std::vector<std::string> names;
    for (const auto& c : view.columns())
        names.push_back(c.name);
    return names;
}

// Types are returned as plain ints so the tests can compare them with integer lists.
std::vector<int> column_types(WorkbookReader& reader, std::size_t sheet) {
    TableView view(reader, sheet);
    std::vector<int> types;
    for (const auto& c : view.columns())
        types.push_back(c.type);
    return types;
}

// Returns the kind of the WorkbookError that opening path throws, and also checks that every such
// error carries the same number and a non-empty message.
ErrorKind open_error(const std::string& path) {
    try {
        open_workbook_reader(path);
    } catch (const WorkbookError& e) {
        EXPECT_EQ(e.number(), static_cast<std::int32_t>(0x80004005u));
        EXPECT_NE(std::string(e.what()), "");
        return e.kind();
    }
    // When the open succeeds, the failure is recorded here, and NoSuchSheet is returned; no caller
    // in this file expects that kind, so the caller's own check fails as well.
    ADD_FAILURE() << path << " opened";
    return ErrorKind::NoSuchSheet;
}

void write_file(const std::string& path, const std::string& bytes) {
    // Binary mode keeps the bytes unchanged; the temporary stream is flushed and closed at the end
    // of the statement.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// The fixture workbooks (written by make_fixtures.py before the tests run); outputs of a test
// go to a fresh temporary folder.
class WorkbookFiles : public ::testing::Test {
protected:
    static std::string fixture(const std::string& name) {
        // The path is not checked, so a name with no file behind it, such as absent.xlsx, can be
        // used to test a missing file.
        return std::string(WORKBOOK_FIXTURE_DIR) + "/" + name;
    }
    // Dumps the workbook and has the Python comparer check the dump against its reader's
    // reading of `oracle` (the workbook itself when empty).
    void expect_same_as_python(const std::string& name, const std::string& comparer,
                               const std::string& oracle = "") {
        // Every call writes the same file name, so a loop over several workbooks overwrites the
        // previous dump.
        const std::string dump = tmp_.path() + "/dump.json";
        // A failed ASSERT returns only from this helper, so the caller's loop goes on with its
        // next workbook.
        ASSERT_EQ(dump_workbook(fixture(name), dump), 0) << name;
        // oracle lets the Python side read another file holding the same cells, for a format its
        // readers cannot open.
        const std::string read_by_python = fixture(oracle.empty() ? name : oracle);
        std::string output;
        // Paths are wrapped in single quotes for the shell; on failure the script's combined
        // output is printed.
        EXPECT_EQ(run_script(comparer + " '" + read_by_python + "' '" + dump + "'", &output), 0)
            << name << ":\n"
            << output;
    }

    TempDir tmp_;
};

using XlsxFiles = WorkbookFiles;
using XlsFiles = WorkbookFiles;

// The same comparer checks five .xlsx files, covering both date systems, header names and ISO
// dates.
TEST_F(XlsxFiles, EveryCellEqualsOpenpyxlsReading) {
    for (const char* name : {"openpyxl_types.xlsx", "serials1900.xlsx", "serials1904.xlsx",
                             "headers.xlsx", "iso_dates.xlsx"}) {
        expect_same_as_python(name, "compare_openpyxl.py");
    }
}

TEST_F(XlsxFiles, SheetsKindsAndVisibility) {
    auto reader = open_workbook_reader(fixture("openpyxl_types.xlsx"));
    const auto& sheets = reader->info().sheets;
    // Sheet order is fixed by the fixture: index 5 is the chart sheet and index 6 is checked to be
    // empty.
    ASSERT_EQ(sheets.size(), 7u);
    EXPECT_EQ(sheets[1].name, "Hidden one");
    EXPECT_EQ(sheets[1].visibility, Visibility::Hidden);
    EXPECT_EQ(sheets[2].name, "O'Brien");
    EXPECT_EQ(sheets[3].name, "Q1$Plan");
    EXPECT_EQ(sheets[4].visibility, Visibility::VeryHidden);
    EXPECT_EQ(sheets[5].kind, SheetKind::Chart);
    EXPECT_EQ(sheets[0].kind, SheetKind::Worksheet);
    // A table view of a sheet with no data, and of a chart sheet, is empty rather than an error.
    EXPECT_TRUE(TableView(*reader, 6).empty());
    EXPECT_TRUE(TableView(*reader, 5).empty());
}

TEST_F(XlsxFiles, ModelKeepsFormatsMergesAndWidths) {
    // load_workbook returns the whole model, with merges, widths, formats and a string table,
    // where the reader streams rows.
    const Workbook book = load_workbook(fixture("openpyxl_types.xlsx"));
    const Sheet& data = book.sheets[0];
    ASSERT_EQ(data.merged.size(), 1u);
    EXPECT_EQ(data.merged[0].first_column, 10u);
    EXPECT_EQ(data.merged[0].last_row, 1u);
    ASSERT_FALSE(data.column_widths.empty());
    EXPECT_EQ(data.column_widths[0].first, 2u);
    EXPECT_DOUBLE_EQ(data.column_widths[0].width, 30);
    // Cells are found by row and column; a cell's format indexes book.formats and its text_id
    // indexes book.strings.
    const Cell* date = data.find(1, 4);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->type, CellType::DateTime);
    EXPECT_EQ(book.formats[date->format].kind, FormatKind::Date);
    const Cell* text = data.find(1, 2);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(book.strings.get(text->text_id), "plain");
    // A position with no stored cell gives a null pointer.
    EXPECT_EQ(data.find(0, 9), nullptr);
}

TEST_F(XlsxFiles, TableViewOfAFile) {
    auto reader = open_workbook_reader(fixture("headers.xlsx"));
    // The expected names show header texts that differ only in letter case being given number
    // suffixes, a number and a boolean header read as text, and a repeat of the 64-character name
    // keeping 64 characters by dropping its last one for the suffix.
    EXPECT_EQ(column_names(*reader, 0),
              (std::vector<std::string>{"Name", "name2", "NAME1", "F4", "a b", std::string(64, 'x'),
                                        std::string(63, 'x') + "1", "45292", "True"}));
    EXPECT_EQ(column_types(*reader, 0),
              (std::vector<int>{202, 203, 5, 202, 202, 202, 202, 202, 202}));
    auto serials = open_workbook_reader(fixture("serials1900.xlsx"));
    // The elapsed column holds durations only: a time column.
    EXPECT_EQ(column_types(*serials, 0), (std::vector<int>{5, 7, 7, 134, 7, 6}));
    EXPECT_EQ(column_types(*serials, 1), (std::vector<int>{5, 202, 11, 202}));
}

TEST_F(XlsxFiles, DamagedFilesGiveErrorsNotCrashes) {
    // Each case builds a broken input and checks the ErrorKind it maps to: half a valid file,
    // comma-separated text, a missing path, a directory and an empty file.
    const std::string good = read_file(fixture("openpyxl_types.xlsx"));
    const std::string cut = tmp_.path() + "/truncated.xlsx";
    write_file(cut, good.substr(0, good.size() / 2));
    EXPECT_EQ(open_error(cut), ErrorKind::Damaged);
    const std::string text = tmp_.path() + "/text.xlsx";
    write_file(text, "name,value\n1,2\n");
    EXPECT_EQ(open_error(text), ErrorKind::NotAWorkbook);
    EXPECT_EQ(open_error(fixture("absent.xlsx")), ErrorKind::Missing);
    // The temporary directory itself is opened, so the path exists but cannot be read as a file.
    EXPECT_EQ(open_error(tmp_.path()), ErrorKind::Unreadable);
    const std::string empty = tmp_.path() + "/empty.xls";
    write_file(empty, "");
    EXPECT_EQ(open_error(empty), ErrorKind::NotAWorkbook);
}

TEST_F(XlsFiles, EveryCellEqualsXlrdsReading) {
    // Covers files written directly, files converted from the .xlsx fixtures (the lo/ copies), and
    // the older BIFF5 form in both date systems.
    for (const char* name :
         {"xlwt_types.xls", "xlwt_1904.xls", "lo/openpyxl_types.xls", "lo/serials1900.xls",
          "lo/serials1904.xls", "lo/headers.xls", "biff5.xls", "biff5_1904.xls"})
        expect_same_as_python(name, "compare_xlrd.py");
}

TEST_F(XlsFiles, SameTablesAsTheWorkbookTheyWereConvertedFrom) {
    for (const char* name : {"serials1900", "serials1904", "headers"}) {
        auto xlsx = open_workbook_reader(fixture(std::string(name) + ".xlsx"));
        auto xls = open_workbook_reader(fixture(std::string("lo/") + name + ".xls"));
        // The converted copies must be detected as BIFF8 whatever their origin.
        EXPECT_EQ(xls->info().format, FileFormat::Biff8);
        // The first sheets hold values only (the conversion recalculates formulas).
        EXPECT_EQ(column_names(*xls, 0), column_names(*xlsx, 0)) << name;
        EXPECT_EQ(column_types(*xls, 0), column_types(*xlsx, 0)) << name;
    }
}

TEST_F(XlsFiles, SheetsKindsAndVisibility) {
    auto reader = open_workbook_reader(fixture("lo/openpyxl_types.xls"));
    const auto& sheets = reader->info().sheets;
    ASSERT_EQ(sheets.size(), 7u);
    EXPECT_EQ(sheets[1].visibility, Visibility::Hidden);
    EXPECT_EQ(sheets[2].name, "O'Brien");
    EXPECT_EQ(sheets[3].name, "Q1$Plan");
    // The merge, width and date-system checks use the directly written .xls files, whose content
    // the test knows.
    const Workbook book = load_workbook(fixture("xlwt_types.xls"));
    ASSERT_EQ(book.sheets[0].merged.size(), 1u);
    EXPECT_EQ(book.sheets[0].merged[0].last_row, 8u);
    EXPECT_EQ(book.sheets[0].merged[0].last_column, 1u);
    ASSERT_FALSE(book.sheets[0].column_widths.empty());
    EXPECT_EQ(book.sheets[0].column_widths[0].first, 2u);
    EXPECT_DOUBLE_EQ(book.sheets[0].column_widths[0].width, 30);
    EXPECT_EQ(load_workbook(fixture("xlwt_1904.xls")).date_system, DateSystem::Date1904);
    auto biff5 = open_workbook_reader(fixture("biff5.xls"));
    EXPECT_EQ(biff5->info().format, FileFormat::Biff5);
    ASSERT_EQ(biff5->info().sheets.size(), 3u);
    // The sheet name is compared as UTF-8 bytes, so the reader must turn the file's text into
    // UTF-8.
    EXPECT_EQ(biff5->info().sheets[1].name, "\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82 2");
    EXPECT_EQ(biff5->info().sheets[2].kind, SheetKind::Chart);
    // "elapsed" holds a duration and a date, which no one type holds: a text column.
    EXPECT_EQ(column_types(*biff5, 0), (std::vector<int>{202, 5, 7, 202, 11}));
}

TEST_F(XlsFiles, EncryptedAndTruncatedFiles) {
    // Both encrypted forms, the binary one and the packaged one, must give the same kind and the
    // same message.
    for (const char* name : {"encrypted.xls", "encrypted_package.xlsx"}) {
        EXPECT_EQ(open_error(fixture(name)), ErrorKind::Encrypted) << name;
        // The file is opened again only to read its message; open_error has already failed the
        // test if no error was thrown.
        try {
            open_workbook_reader(fixture(name));
        } catch (const WorkbookError& e) {
            EXPECT_STREQ(e.what(), "Could not decrypt file.");
        }
    }
    EXPECT_EQ(open_error(fixture("truncated.xls")), ErrorKind::Damaged);
}

namespace {

// Collects each data row as texts, writing "<null>" for an Empty value so that it differs from an
// empty text.
std::vector<std::vector<std::string>> table_rows(WorkbookReader& reader, std::size_t sheet) {
    std::vector<std::vector<std::string>> rows;
    TableView(reader, sheet).read_rows([&](std::span<const TableValue> row) {
        std::vector<std::string> texts;
        for (const auto& v : row)
            texts.push_back(v.kind == TableValue::Kind::Empty ? "<null>" : v.text);
        rows.push_back(texts);
        // Returning true asks for the next row, so every row is read.
        return true;
    });
    return rows;
}

} // namespace

// A view built with a third argument of 0 must give the same values as the default view, on every
// sheet of every file, .xlsb included.
TEST_F(WorkbookFiles, KeptRowsReadAsTheSheetReadAgain) {
    const auto values = [](const TableView& view) {
        std::vector<std::string> out;
        view.read_rows([&](std::span<const TableValue> row) {
            for (const auto& v : row)
                out.push_back(std::to_string(static_cast<int>(v.kind)) + ":" +
                              std::to_string(v.number) + ":" + v.text);
            // The "|" ends each row, so the same values split into different rows also compare
            // unequal.
            out.emplace_back("|");
            return true;
        });
        return out;
    };
    for (const char* name : {"openpyxl_types.xlsx", "serials1900.xlsx", "serials1904.xlsx",
                             "headers.xlsx", "iso_dates.xlsx", "types.xlsb", "types1904.xlsb"}) {
        auto reader = open_workbook_reader(fixture(name));
        for (std::size_t sheet = 0; sheet < reader->info().sheets.size(); ++sheet) {
            SCOPED_TRACE(std::string(name) + " sheet " + std::to_string(sheet));
            const TableView kept(*reader, sheet);
            const auto from_kept = values(kept);
            const TableView again(*reader, sheet, 0);
            EXPECT_EQ(values(again), from_kept);
        }
    }
}

// The .xlsb fixtures are written record by record by make_xlsb_fixtures.py; their content is
// known, so the reading is checked against it.
TEST_F(WorkbookFiles, XlsbCellsFormatsAndSheets) {
    using Rows = std::vector<std::vector<std::string>>;
    // The content of types.xlsb is known, so exact names, types and texts are compared here rather
    // than a Python reading.
    auto reader = open_workbook_reader(fixture("types.xlsb"));
    const auto& info = reader->info();
    EXPECT_EQ(info.format, FileFormat::Xlsb);
    ASSERT_EQ(info.sheets.size(), 4u);
    EXPECT_EQ(info.sheets[1].name, "My Sheet");
    EXPECT_EQ(info.sheets[1].visibility, Visibility::Hidden);
    EXPECT_EQ(info.sheets[2].name, "O'Brien $");
    EXPECT_EQ(info.sheets[2].visibility, Visibility::VeryHidden);
    EXPECT_EQ(column_names(*reader, 0),
              (std::vector<std::string>{"int", "real", "text", "bool", "date", "datetime",
                                        "elapsed", "money", "formula", "err"}));
    // The formula column holds results of several kinds (2, ab, True, inline text), and its type
    // follows from that mix.
    EXPECT_EQ(column_types(*reader, 0),
              (std::vector<int>{202, 5, 203, 11, 7, 7, 134, 6, 202, 202}));
    const Rows rows = table_rows(*reader, 0);
    ASSERT_EQ(rows.size(), 7u);
    // Row 0 shows the elapsed value read past 24 hours as 25:30:00 and an error cell read as
    // Empty.
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"-2000", "12.5", "plain", "True", "1900-01-01",
                                        "1900-01-01", "25:30:00", "10.25", "2", "<null>"}));
    EXPECT_EQ(rows[1][2], "\xD0\x96\xD1\x83\xD0\xBA \xE6\xBC\xA2\xE5\xAD\x97");
    EXPECT_EQ(rows[1][8], "ab");
    EXPECT_EQ(rows[2][4], "1900-02-29");
    EXPECT_EQ(rows[2][8], "True");
    EXPECT_EQ(rows[3][4], "1900-03-01");
    EXPECT_EQ(rows[3][8], "inline text");
    EXPECT_EQ(rows[4][2], "emoji \xF0\x9F\x98\x80");
    EXPECT_EQ(rows[4][4], "12:00:00");
    EXPECT_EQ(rows[5][5], "2024-01-01 06:00:00");
    EXPECT_EQ(rows[6][0], "merged");
    EXPECT_TRUE(TableView(*reader, 3).empty());

    const Workbook book = load_workbook(fixture("types.xlsb"));
    ASSERT_EQ(book.sheets[0].merged.size(), 1u);
    // The merge ends at row 9 and column 1, zero-based, and only one column width is stored.
    EXPECT_EQ(book.sheets[0].merged[0].last_row, 9u);
    EXPECT_EQ(book.sheets[0].merged[0].last_column, 1u);
    ASSERT_EQ(book.sheets[0].column_widths.size(), 1u);
    EXPECT_DOUBLE_EQ(book.sheets[0].column_widths[0].width, 30);

    // The 1904 twin stores the same serials, so each date is read four years and one day later:
    // 1900-01-01 becomes 1904-01-02, and 2024-01-01 06:00 becomes 2028-01-02 06:00.
    auto mac = open_workbook_reader(fixture("types1904.xlsb"));
    EXPECT_EQ(mac->info().date_system, DateSystem::Date1904);
    const Rows mac_rows = table_rows(*mac, 0);
    EXPECT_EQ(mac_rows[0][4], "1904-01-02");
    EXPECT_EQ(mac_rows[2][4], "1904-03-01");
    EXPECT_EQ(mac_rows[5][5], "2028-01-02 06:00:00");
}

namespace {

std::string dump_of(const std::string& path) {
    auto reader = open_workbook_reader(path);
    std::ostringstream out;
    // The default options dump both cells and table rows, so two files give equal strings only if
    // their cells and table views match.
    dump_json(*reader, out, DumpOptions{});
    return out.str();
}

} // namespace

TEST_F(XlsxFiles, StrictNamespacesAndCellsWithoutReferencesReadAlike) {
    // The strict-namespace file and the file whose cells carry no references must give the same
    // dump as the ordinary file with the same cells.
    const std::string original = dump_of(fixture("serials1900.xlsx"));
    EXPECT_EQ(dump_of(fixture("strict.xlsx")), original);
    EXPECT_EQ(dump_of(fixture("no_refs.xlsx")), original);
}

TEST_F(XlsxFiles, DocumentTypeDeclarationsAreRejected) {
    // Opening succeeds; the DOCTYPE is refused only when the sheet itself is parsed.
    auto reader = open_workbook_reader(fixture("doctype.xlsx"));
    try {
        reader->read_sheet(0, [](std::uint32_t, std::span<const RowCell>) { return true; });
        ADD_FAILURE() << "a sheet with a DOCTYPE was read";
    } catch (const WorkbookError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Damaged);
        EXPECT_NE(std::string(e.what()).find("document type"), std::string::npos);
    }
}

TEST_F(XlsxFiles, PrefixedNamesOtherQuotingAndOtherEncodingsReadAlike) {
    EXPECT_EQ(dump_of(fixture("prefixed.xlsx")), dump_of(fixture("serials1900.xlsx")));
    EXPECT_EQ(dump_of(fixture("latin1.xlsx")), dump_of(fixture("openpyxl_types.xlsx")));
}

TEST_F(XlsxFiles, MalformedSheetsAndSharedStringsAreDamaged) {
    // Checks for Damaged and a message that starts with the part prefix (rfind at 0 tests the
    // start) and names the XML fault.
    const auto expect_damaged = [](const std::function<void()>& read) {
        try {
            read();
            ADD_FAILURE() << "malformed XML was read";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Damaged);
            EXPECT_EQ(std::string(e.what()).rfind("The workbook is damaged: the part xl/", 0), 0u)
                << e.what();
            EXPECT_NE(std::string(e.what()).find("is not well-formed XML ("), std::string::npos)
                << e.what();
        }
    };
    // Broken shared strings fail at open, since the reader parses them there.
    expect_damaged([] { open_workbook_reader(fixture("bad_strings.xlsx")); });
    auto reader = open_workbook_reader(fixture("bad_sheet.xlsx"));
    // A broken sheet fails only when its view is built, and the same reader then still reads sheet
    // 1.
    expect_damaged([&] { TableView view(*reader, 0); });
    EXPECT_EQ(column_types(*reader, 1), (std::vector<int>{5, 202, 11, 202}));
}

// The first sheet's compressed data is damaged near its end, far behind its first row.
TEST_F(XlsxFiles, ARowReadStopsWhereTheCallerStops) {
    auto reader = open_workbook_reader(fixture("damaged_tail.xlsx"));
    std::vector<std::uint32_t> rows;
    // Returning false after the first row stops the read, so the damage near the end of the data
    // is never reached and no error is thrown.
    reader->read_sheet(0, [&](std::uint32_t row, std::span<const RowCell>) {
        rows.push_back(row);
        return false;
    });
    EXPECT_EQ(rows, std::vector<std::uint32_t>{0});
    try {
        // Reading to the end on the same reader must then hit the damage, which also shows the
        // reader can be used again after an early stop.
        reader->read_sheet(0, [](std::uint32_t, std::span<const RowCell>) { return true; });
        ADD_FAILURE() << "the damaged end was not reached";
    } catch (const WorkbookError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Damaged) << e.what();
    }
}

// A stored date and time with a fraction of a second, read in a locale whose decimal
// separator is a comma as well.
TEST_F(XlsxFiles, IsoDateTimesAreReadWhateverTheLocale) {
    const auto datetime_of = [] {
        // A fresh reader is opened on each call, so the second call parses the file under the
        // comma locale.
        auto reader = open_workbook_reader(fixture("iso_fraction.xlsx"));
        const WorkbookInfo& info = reader->info();
        std::string text;
        reader->read_sheet(0, [&](std::uint32_t row, std::span<const RowCell> cells) {
            for (const RowCell& c : cells)
                if (row == 2 && c.column == 1 && c.format < info.formats.size())
                    text = value_text(c.type, c.number, c.text, info.formats[c.format].kind,
                                      info.date_system);
            // Returning false after row 2 ends the read once the wanted cell has been seen.
            return row < 2;
        });
        return text;
    };
    EXPECT_EQ(datetime_of(), "2024-01-02 03:04:06");
    // After the comma locale is set up, the same text is expected, so the parse of the stored ISO
    // text must not depend on the locale's decimal separator.
    CommaLocale comma_locale;
    EXPECT_EQ(datetime_of(), "2024-01-02 03:04:06");
}

// A cell's text is read whole up to kMaxCellText bytes of UTF-8 and refused as damaged past
// them, inline in its cell (.xlsx, .xlsb) and as a shared string (.xlsb); the limit counts
// bytes, so a text of two-byte characters reaches it at half as many characters.
TEST_F(WorkbookFiles, ACellTextIsReadUpToItsCapAndRefusedPastIt) {
    std::string output;
    // The script writes the twelve files (four texts times three forms) into the test's temporary
    // folder.
    ASSERT_EQ(run_script("make_cap_fixtures.py '" + tmp_.path() + "'", &output), 0) << output;
    for (const std::string name : {"at", "wide_at", "past", "wide_past"}) {
        for (const std::string form : {".xlsx", "_st.xlsb", "_isst.xlsb"}) {
            SCOPED_TRACE(name + form);
            // The "past" files must throw; the "at" files must read whole.
            const bool past = name.ends_with("past");
            std::size_t length = 0;
            try {
                auto reader = open_workbook_reader(tmp_.path() + "/" + name + form);
                TableView(*reader, 0).read_rows([&](std::span<const TableValue> row) {
                    // Only the first cell's length is kept; if no row were read it would stay 0
                    // and fail the check below.
                    length = row[0].text.size();
                    return true;
                });
            } catch (const WorkbookError& e) {
                EXPECT_TRUE(past) << e.what();
                EXPECT_EQ(e.kind(), ErrorKind::Damaged);
                EXPECT_NE(std::string(e.what()).find("a cell holds more than 1048576 bytes"),
                          std::string::npos)
                    << e.what();
                // An error ends this file's checks here, so the length check is skipped for it.
                continue;
            }
            EXPECT_FALSE(past);
            EXPECT_EQ(length, kMaxCellText);
        }
    }
}

// Every cell record of a value, the short forms (which name no column) among them; a record
// among the cells that no reader knows makes the workbook damaged, naming the record's type.
TEST_F(WorkbookFiles, XlsbCellsOfEveryKind) {
    auto reader = open_workbook_reader(fixture("every_kind.xlsb"));
    // One row with fourteen cells, one per kind of cell record, short forms included.
    EXPECT_EQ(column_types(*reader, 0),
              (std::vector<int>{5, 7, 202, 202, 11, 202, 5, 202, 202, 202, 5, 5, 202, 11}));
    EXPECT_EQ(table_rows(*reader, 0),
              (std::vector<std::vector<std::string>>{{"5", "2024-01-15", "short text", "shared",
                                                      "True", "<null>", "-0.25", "<null>", "rich",
                                                      "<null>", "1.5", "2", "cached", "False"}}));
    try {
        auto odd = open_workbook_reader(fixture("unknown_record.xlsb"));
        odd->read_sheet(0, [](std::uint32_t, std::span<const RowCell>) { return true; });
        ADD_FAILURE() << "read";
    } catch (const WorkbookError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Damaged);
        // The message names the sheet and the unknown record type.
        EXPECT_STREQ(e.what(), "The workbook is damaged: the sheet 'Odd' holds a record of type "
                               "63 among its cells, which cannot be read.");
    }
}

// A sheet holds cells up to its format's last row and column, written or implied; one row or
// column past them makes the workbook damaged, and a part inflating to endless rows ends
// there (make_limit_fixtures.py, make_xlsb_fixtures.py).
TEST_F(WorkbookFiles, RowsAndColumnsPastTheFormatsLimitAreDamage) {
    // rows is the highest zero-based row index seen plus one; last_column is the highest column
    // among each row's last cells.
    struct Extent {
        std::uint32_t rows = 0, last_column = 0;
    };
    const auto extent = [&](const std::string& name) {
        Extent e;
        open_workbook_reader(fixture("limits/" + name))
            ->read_sheet(0, [&](std::uint32_t row, std::span<const RowCell> cells) {
                // A cell at zero-based row 1048575 gives rows = 1048576, the figure in the table
                // below.
                e.rows = std::max(e.rows, row + 1);
                e.last_column = std::max(e.last_column, cells.back().column);
                return true;
            });
        return e;
    };
    // Files that reach the last row or column exactly: 1048576 rows and last column 16383 for
    // .xlsx and .xlsb, 65536 and 255 for BIFF8, 16384 and 255 for BIFF5, with rows and columns
    // written out or implied by position.
    const struct {
        const char* name;
        std::uint32_t rows, last_column;
    } within[] = {{"at_numbered_row.xlsx", 1048576, 1},  {"at_implied_row.xlsx", 1048576, 0},
                  {"at_numbered_column.xlsx", 1, 16383}, {"at_implied_column.xlsx", 1, 16383},
                  {"at_limits.xlsb", 1048576, 16383},    {"at_limits_biff8.xls", 65536, 255},
                  {"at_limits_biff5.xls", 16384, 255}};
    for (const auto& c : within) {
        SCOPED_TRACE(c.name);
        const Extent e = extent(c.name);
        EXPECT_EQ(e.rows, c.rows);
        EXPECT_EQ(e.last_column, c.last_column);
    }
    // The endings of the expected messages; the column message counts columns from 1 while the
    // extent above counts from 0.
    const std::string rows = "goes past row 1048576, the last row a sheet of its format holds",
                      columns =
                          "goes past column 16384, the last column a sheet of its format holds",
                      cells = "holds a row of more cells than the 16384 columns a sheet of its "
                              "format has";
    // Files that go one past a limit, a part that inflates to endless rows (bomb.xlsx) and rows
    // with more cells than a sheet has columns; each must throw Damaged with a message about the
    // sheet 'Big'.
    const struct {
        const char* name;
        std::string limit;
    } past[] = {
        {"past_numbered_row.xlsx", rows},
        {"past_implied_row.xlsx", rows},
        {"bomb.xlsx", rows},
        {"past_numbered_column.xlsx", columns},
        {"past_implied_column.xlsx", columns},
        {"past_row.xlsb", rows},
        {"past_column.xlsb", columns},
        {"past_short_column.xlsb", columns},
        {"repeated_cell.xlsx", cells},
        {"repeated_cell.xlsb", cells},
        {"past_column_biff8.xls",
         "goes past column 256, the last column a sheet of its format holds"},
        {"past_row_biff5.xls", "goes past row 16384, the last row a sheet of its format holds"},
        {"past_column_biff5.xls",
         "goes past column 256, the last column a sheet of its format holds"}};
    for (const auto& c : past) {
        SCOPED_TRACE(c.name);
        try {
            extent(c.name);
            ADD_FAILURE() << "read whole";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Damaged);
            // The whole message is compared, so any wording change in the reader must be made here
            // as well.
            EXPECT_EQ(e.what(), "The workbook is damaged: the sheet 'Big' " + c.limit + ".");
        }
    }
}

TEST_F(WorkbookFiles, FormatIsJudgedByContentNotName) {
    // Each copy carries an extension of another format, upper-case in one case, so only the
    // content can reveal the format.
    const std::string as_xls = tmp_.path() + "/really_ooxml.xls";
    const std::string as_xlsx = tmp_.path() + "/really_biff.XLSX";
    const std::string as_xltm = tmp_.path() + "/really_xlsb.xltm";
    std::filesystem::copy_file(fixture("headers.xlsx"), as_xls);
    std::filesystem::copy_file(fixture("xlwt_types.xls"), as_xlsx);
    std::filesystem::copy_file(fixture("types.xlsb"), as_xltm);
    EXPECT_EQ(open_workbook_reader(as_xls)->info().format, FileFormat::Ooxml);
    EXPECT_EQ(open_workbook_reader(as_xlsx)->info().format, FileFormat::Biff8);
    EXPECT_EQ(open_workbook_reader(as_xltm)->info().format, FileFormat::Xlsb);
    // The renamed .xlsx must also read exactly like the original, not just be detected.
    EXPECT_EQ(dump_of(as_xls), dump_of(fixture("headers.xlsx")));
}

// Workbooks with the quirks of files that other programs write (make_quirk_fixtures.py).
// Their cells are compared with xlrd's or openpyxl's reading, their table views with what those
// readings make of them.
using QuirkFiles = WorkbookFiles;

TEST_F(QuirkFiles, EveryCellEqualsTheIndependentReading) {
    for (const char* name :
         {"quirks/chart_in_sheet.xls", "quirks/biff8_in_book.xls", "quirks/short_format.xls"})
        expect_same_as_python(name, "compare_xlrd.py");
    // These files are compared with the --canonical option of the xlrd comparer.
    for (const char* name : {"quirks/codepage1258.xls", "quirks/codepage1255.xls"})
        expect_same_as_python(name, "compare_xlrd.py --canonical");
    for (const char* name : {"quirks/time_only.xlsx", "quirks/time_only1904.xlsx"})
        expect_same_as_python(name, "compare_openpyxl.py");
    // Neither reads .xlsb: openpyxl reads a twin .xlsx holding the same cells.
    expect_same_as_python("quirks/early_sheets.xlsb", "compare_openpyxl.py",
                          "quirks/early_sheets_twin.xlsx");
}

TEST_F(QuirkFiles, AnEmbeddedChartAddsNoCells) {
    // The chart's records lie inside the sheet's data; the expected rows show they add no cells or
    // rows.
    auto reader = open_workbook_reader(fixture("quirks/chart_in_sheet.xls"));
    EXPECT_EQ(column_names(*reader, 0), (std::vector<std::string>{"Region", "Units", "Price"}));
    EXPECT_EQ(column_types(*reader, 0), (std::vector<int>{202, 5, 5}));
    EXPECT_EQ(table_rows(*reader, 0),
              (std::vector<std::vector<std::string>>{
                  {"North", "12", "2.5"}, {"South", "7", "3.25"}, {"East", "30", "1.75"}}));
    // The sheet after the one with the chart is read from its own start.
    EXPECT_EQ(table_rows(*reader, 1), (std::vector<std::vector<std::string>>{{"plain"}}));
}

TEST_F(QuirkFiles, TheVersionIsTheStartRecordsNotTheStreamNames) {
    // Sheet names and cell texts are compared as UTF-8, including letters from several scripts.
    auto book = open_workbook_reader(fixture("quirks/biff8_in_book.xls"));
    EXPECT_EQ(book->info().format, FileFormat::Biff8);
    ASSERT_EQ(book->info().sheets.size(), 2u);
    EXPECT_EQ(book->info().sheets[0].name, "\u00DCbersicht");
    EXPECT_EQ(book->info().sheets[1].name, "\u0414\u0430\u043D\u043D\u044B\u0435");
    EXPECT_EQ(table_rows(*book, 0),
              (std::vector<std::vector<std::string>>{
                  {"Gr\u00FC\u00DFe",
                   "\u0414\u0430\u043D\u043D\u044B\u0435 \u0438 \u0442\u0435\u043A\u0441\u0442"},
                  {"\u00C6r\u00F8", "\u6771\u4EAC"}}));
    // Excel 95 names BIFF8 in its worksheets' BOF records, BIFF5 in the globals': the sheets
    // are of the globals' version (as Gnumeric's Excel 95 file patched so; as xlrd reads it).
    auto excel95 = open_workbook_reader(fixture("excel95.xls"));
    // The whole-file comparison with xlrd below confirms the version choice cell by cell.
    EXPECT_EQ(excel95->info().format, FileFormat::Biff5);
    EXPECT_EQ(column_names(*excel95, 0),
              (std::vector<std::string>{"Item", "Amount", "When", "Code", "Note"}));
    expect_same_as_python("excel95.xls", "compare_xlrd.py");
}

TEST_F(QuirkFiles, CodePagesThatHoldLettersBackLoseNone) {
    // The expected names show letters that the code page stores as combined parts coming back as
    // single letters.
    auto vietnamese = open_workbook_reader(fixture("quirks/codepage1258.xls"));
    EXPECT_EQ(vietnamese->info().format, FileFormat::Biff5);
    EXPECT_EQ(vietnamese->info().sheets[1].name, "B\u1EA3ng");
    EXPECT_EQ(column_names(*vietnamese, 0)[0], "T\u00EAn");
    EXPECT_EQ(column_names(*vietnamese, 1), (std::vector<std::string>{"Ghi ch\u00FA"}));
    auto hebrew = open_workbook_reader(fixture("quirks/codepage1255.xls"));
    EXPECT_EQ(hebrew->info().sheets[0].name, "\u05E9\u05DC\u05D5\u05DD");
    EXPECT_EQ(column_names(*hebrew, 0),
              (std::vector<std::string>{"\u05E9\u05DD", "\u05E2\u05D9\u05E8"}));
    EXPECT_EQ(table_rows(*hebrew, 0)[0],
              (std::vector<std::string>{"\u05D3\u05D5\u05D3",
                                        "\u05D9\u05E8\u05D5\u05E9\u05DC\u05D9\u05DD"}));
}

TEST_F(QuirkFiles, ADamagedFormatRecordCostsOnlyItsFormat) {
    // The expected rows show the date formats still in effect, so only the short record's own
    // format is lost.
    auto reader = open_workbook_reader(fixture("quirks/short_format.xls"));
    EXPECT_EQ(column_types(*reader, 0), (std::vector<int>{5, 7}));
    EXPECT_EQ(table_rows(*reader, 0),
              (std::vector<std::vector<std::string>>{{"12.5", "2024-01-01"},
                                                     {"0.125", "2024-01-02 12:00:00"}}));
}

TEST_F(QuirkFiles, SheetEntriesOfEarlyXlsbWriters) {
    // Sheet entries in an older layout must still give names and visibility; sheet 2 has no data
    // and its view is empty.
    auto reader = open_workbook_reader(fixture("quirks/early_sheets.xlsb"));
    const auto& sheets = reader->info().sheets;
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].name, "Umsatz 2024");
    EXPECT_EQ(sheets[1].name, "Zweites Blatt");
    EXPECT_EQ(sheets[1].visibility, Visibility::Hidden);
    EXPECT_EQ(sheets[2].name, "Leer");
    EXPECT_EQ(column_types(*reader, 0), (std::vector<int>{202, 5, 5, 11, 7}));
    EXPECT_EQ(table_rows(*reader, 0), (std::vector<std::vector<std::string>>{
                                          {"Januar", "12", "2.5", "True", "2024-01-31"},
                                          {"Februar", "-3", "1E-05", "False", "2024-02-29"}}));
    EXPECT_TRUE(TableView(*reader, 2).empty());
    // An entry that no layout reads is no unnamed empty sheet: the workbook is damaged.
    EXPECT_EQ(open_error(fixture("quirks/unreadable_sheet_entry.xlsb")), ErrorKind::Damaged);
}

TEST_F(QuirkFiles, IsoCellsWithATimeAloneAreTimes) {
    for (const char* name : {"quirks/time_only.xlsx", "quirks/time_only1904.xlsx"}) {
        SCOPED_TRACE(name);
        auto reader = open_workbook_reader(fixture(name));
        // The second column mixes times alone, a date and time, and a date alone; the expected
        // texts show each value read on its own.
        EXPECT_EQ(column_types(*reader, 0), (std::vector<int>{202, 7}));
        std::vector<std::string> at;
        for (const auto& row : table_rows(*reader, 0))
            at.push_back(row[1]);
        EXPECT_EQ(at, (std::vector<std::string>{"13:45:00", "00:00:01", "23:59:59",
                                                "2024-03-01 10:20:30", "08:30:00", "2024-02-29"}));
    }
}

TEST_F(QuirkFiles, APackageStoringAPartTwiceIsDamaged) {
    // A package holding the same part twice is refused as Damaged, and the message names the part.
    EXPECT_EQ(open_error(fixture("quirks/twice.xlsx")), ErrorKind::Damaged);
    try {
        open_workbook_reader(fixture("quirks/twice.xlsx"));
    } catch (const WorkbookError& e) {
        EXPECT_STREQ(e.what(), "The workbook is damaged: the part xl/worksheets/sheet1.xml is "
                               "stored twice.");
    }
}

TEST_F(QuirkFiles, Excel2To4WorksheetsAreNamed) {
    for (const char* name : {"quirks/excel2.xls", "quirks/excel3.xls", "quirks/excel4.xls",
                             "quirks/excel4_workbook.xls"}) {
        SCOPED_TRACE(name);
        // Each of these older worksheet files is reported as NotAWorkbook.
        EXPECT_EQ(open_error(fixture(name)), ErrorKind::NotAWorkbook);
        try {
            open_workbook_reader(fixture(name));
        } catch (const WorkbookError& e) {
            // The message quotes the path as it was passed to the reader.
            EXPECT_EQ(e.what(), "The file '" + fixture(name) +
                                    "' is an Excel 2\u20134 worksheet, which this program "
                                    "cannot read.");
        }
    }
}
