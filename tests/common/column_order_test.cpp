/*
 * Checks that column records of a sheet are reordered to match their positions in the workbook. A
 * real workbook is written once by openpyxl and read into the global source_book through
 * read_sheets and get_columns_array. Every test first resets that shared global.
 * load_column_ordinals is expected to return -1 when it fills the ordinals and 0 on any failure,
 * leaving the records as they were. reorder_columns_by_ordinal is expected to put each selected
 * record at its ordinal slot, leave empty unnamed records in the slots nothing fills, and throw
 * std::out_of_range for an ordinal outside the sheet.
 */
#include "common/column_order.h"

#include "common/workbook_rec.h"
#include "excel_to_mysql/sheet_reading.h"
#include "tests/platform/oledb/Fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// A workbook whose sheets "Plain" (a, b, c), "My Sheet" (x, y) and "It's"
// (x, y) are written by openpyxl at test time.
const std::string& order_book() {
    // Function-local statics are built on the first call only, so the folder and workbook outlive
    // every test in the process and are shared by all of them.
    static TempDir dir;
    static const std::string path = dir.path() + "/order.xlsx";
    // The lambda runs once; later calls reuse the cached result, so a failed build is reported by
    // the EXPECT_TRUE below on every call.
    static const bool made = [] {
        const std::string script = dir.path() + "/make.py";
        std::ofstream(script) << "import openpyxl, sys\n"
                                 "wb = openpyxl.Workbook()\n"
                                 "ws = wb.active\n"
                                 "ws.title = 'Plain'\n"
                                 "ws.append(['a', 'b', 'c'])\n"
                                 "ws.append([1, 2, 3])\n"
                                 "m = wb.create_sheet('My Sheet')\n"
                                 "m.append(['x', 'y'])\n"
                                 "q = wb.create_sheet(\"It's\")\n"
                                 "q.append(['x', 'y'])\n"
                                 "wb.save(sys.argv[1])\n";
        // Needs python3 at /usr/bin with openpyxl installed; std::system returns 0 only when the
        // script exits with status 0.
        return std::system(("/usr/bin/python3 '" + script + "' '" + path + "'").c_str()) == 0;
    }();
    EXPECT_TRUE(made);
    return path;
}

// Builds a record of type "double" with the given ordinal (0 when none is given); a test that
// needs another type sets mysql_type afterwards.
column_rec column(const std::string& name, bool selected, std::int16_t ordinal = 0) {
    return {name, "double", ordinal, selected};
}

// source_book with the sheets of order.xlsx and their columns as the catalog
// reads them.
void load_order_book() {
    // Starting from an empty record keeps sheets and columns of an earlier test out of this one.
    source_book = workbook_rec{};
    source_book.file_path = order_book();
    read_sheets();
    // Sheets are looked up by the name the catalog gives (for example "Plain$"), so the columns
    // match what load_column_ordinals later queries.
    for (short i = 0; i < source_book.sheet_count; ++i)
        get_columns_array(source_book.sheets[static_cast<std::size_t>(i)].source_name, i);
}

// Unselected records are shown as "(empty:name)" so an expectation can tell a slot left empty from
// a real column; the blank records made by reordering show as "(empty:)".
std::vector<std::string> names_of(const sheet_rec& sheet) {
    std::vector<std::string> names;
    for (const column_rec& c : sheet.columns)
        names.push_back(c.selected ? c.name : "(empty:" + c.name + ")");
    return names;
}

} // namespace

// b carries ordinal 1 and a carries 0, so the reorder must swap them; mysql_type set on b must
// travel with it into slot 1, and column_count stays 2.
TEST(ColumnOrderTest, CatalogOrderBAIsPutIntoSheetOrder) {
    source_book = workbook_rec{};
    sheet_rec sheet;
    sheet.columns = {column("b", true, 1), column("a", true, 0)};
    sheet.columns[0].mysql_type = "varchar(255)";
    sheet.column_count = 2;
    source_book.sheets = {sheet};
    reorder_columns_by_ordinal(0);
    const auto& columns = source_book.sheets[0].columns;
    EXPECT_EQ(names_of(source_book.sheets[0]), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(columns[1].mysql_type, "varchar(255)");
    EXPECT_EQ(columns[1].ordinal, 1);
    EXPECT_EQ(source_book.sheets[0].column_count, 2);
}

TEST(ColumnOrderTest, OnlyTheThirdColumnSelectedLeavesTwoEmptyRecords) {
    load_order_book();
    sheet_rec& plain = source_book.sheets[0];
    ASSERT_EQ(plain.source_name, "Plain$");
    plain.columns[0].selected = false;
    plain.columns[1].selected = false;
    // -1 means the ordinals were read from the workbook; c, the third column of "Plain", gets
    // ordinal 2.
    ASSERT_EQ(load_column_ordinals(plain.source_name, 0), -1);
    EXPECT_EQ(plain.columns[2].ordinal, 2);
    reorder_columns_by_ordinal(0);
    // The two unselected records are not moved into their slots: slots 0 and 1 become blank
    // records with empty names, and only c keeps its data.
    EXPECT_EQ(names_of(plain), (std::vector<std::string>{"(empty:)", "(empty:)", "c"}));
    EXPECT_EQ(plain.column_count, 3);
}

// Ordinals are first set to -7 so a passing check shows the loader wrote them; both the plain name
// and the quoted "'My Sheet$'" must yield 0, 1, … in sheet order.
TEST(ColumnOrderTest, OrdinalsComeFromTheWorkbookForPlainAndQuotedSheetNames) {
    load_order_book();
    for (short i = 0; i < 2; ++i) {
        sheet_rec& sheet = source_book.sheets[static_cast<std::size_t>(i)];
        for (column_rec& c : sheet.columns)
            c.ordinal = -7;
        ASSERT_EQ(load_column_ordinals(sheet.source_name, i), -1) << sheet.source_name;
        for (std::size_t j = 0; j < sheet.columns.size(); ++j)
            EXPECT_EQ(sheet.columns[j].ordinal, static_cast<std::int16_t>(j)) << sheet.source_name;
    }
    EXPECT_EQ(source_book.sheets[1].source_name, "'My Sheet$'");
}

// Each failure below must return 0 and leave the names as captured in before.
TEST(ColumnOrderTest, FailuresGiveZeroAndKeepTheOrder) {
    load_order_book();
    sheet_rec& plain = source_book.sheets[0];
    const std::vector<std::string> before = names_of(plain);
    // A task run's sheet has no source name: the filter finds no row.
    EXPECT_EQ(load_column_ordinals("", 0), 0);
    // A name holding a quote but not quoted as a whole is taken as it is and
    // gives no valid criterion.
    ASSERT_EQ(source_book.sheets[2].source_name, "It's$");
    EXPECT_EQ(load_column_ordinals(source_book.sheets[2].source_name, 2), 0);
    // More column records than the sheet has columns.
    plain.columns.push_back(column("d", true));
    plain.column_count = 4;
    EXPECT_EQ(load_column_ordinals(plain.source_name, 0), 0);
    // Restores the three records so the later cases start from the original sheet.
    plain.columns.pop_back();
    plain.column_count = 3;
    EXPECT_EQ(names_of(plain), before);
    // A workbook that cannot be opened, and a sheet index out of range.
    EXPECT_EQ(load_column_ordinals(plain.source_name, 5), 0);
    // A path that does not exist cannot be opened, so the call fails with 0 as well.
    source_book.file_path = order_book() + ".missing.xlsx";
    EXPECT_EQ(load_column_ordinals(plain.source_name, 0), 0);
}

// With column_count 2 the valid slots are 0 and 1, so ordinal 2 (and then -1) must throw, and the
// throw must leave both records in place.
TEST(ColumnOrderTest, AnOrdinalOutsideTheSheetFailsWithoutLosingTheColumn) {
    source_book = workbook_rec{};
    sheet_rec sheet;
    sheet.columns = {column("a", true, 0), column("b", true, 2)};
    sheet.column_count = 2;
    source_book.sheets = {sheet};
    EXPECT_THROW(reorder_columns_by_ordinal(0), std::out_of_range);
    EXPECT_EQ(names_of(source_book.sheets[0]), (std::vector<std::string>{"a", "b"}));
    source_book.sheets[0].columns[1].ordinal = -1;
    EXPECT_THROW(reorder_columns_by_ordinal(0), std::out_of_range);
}

// a and b both claim slot 1; b comes later and wins it. c is unselected, so slot 0 gets a blank
// record, and slot 2, which nobody claims, gets one too.
TEST(ColumnOrderTest, TheLaterOfTwoColumnsAtOnePositionIsKeptAndUnselectedOnesDropped) {
    source_book = workbook_rec{};
    sheet_rec sheet;
    sheet.columns = {column("a", true, 1), column("b", true, 1), column("c", false, 0)};
    sheet.column_count = 3;
    source_book.sheets = {sheet};
    reorder_columns_by_ordinal(0);
    EXPECT_EQ(names_of(source_book.sheets[0]),
              (std::vector<std::string>{"(empty:)", "b", "(empty:)"}));
}
