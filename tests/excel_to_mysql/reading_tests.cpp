/*
 * Tests the workbook-reading routines: which OLE DB provider a path picks, the connection text
 * each site builds, how worksheets are listed into the shared source_book record, how a sheet's
 * columns are read with their MySQL types, how catalog type numbers map, and how names are checked
 * against the screen's selected list. Most tests work through the global source_book, so
 * ReadingTest resets it and points it at orders.xlsx before each test. read_sheets runs before
 * get_columns_array, so the sheet entries that get_columns_array fills by index already exist. OLE
 * DB failures surface as OledbError and are compared by the number error_of returns.
 */
#include "common/workbook_rec.h"
#include "excel_to_mysql/sheet_reading.h"
#include "platform/oledb/OledbError.h"
#include "tests/platform/oledb/Fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs f and returns the number of the OledbError it throws, or 0 when f returns normally; any
// other exception passes through and fails the test.
std::int32_t error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const oledb::OledbError& e) {
        return e.number();
    }
    return 0;
}

// The worksheet screen's selected list, as the screen will hand it over.
class list_of_names : public selected_sheet_list {
public:
    explicit list_of_names(std::vector<std::string> names) : names_(std::move(names)) {}
    int entry_count() const override { return static_cast<int>(names_.size()); }
    // Uses at, so an index outside 0 to entry_count()-1 throws std::out_of_range instead of
    // reading past the vector.
    std::string entry(int index) const override {
        return names_.at(static_cast<std::size_t>(index));
    }

private:
    std::vector<std::string> names_;
};

class ReadingTest : public ::testing::Test {
protected:
    // Starts from an empty record so sheet entries, counts or paths left by an earlier test cannot
    // leak into this one.
    void SetUp() override {
        source_book = workbook_rec{};
        source_book.file_path = fixture_dir() + "/orders.xlsx";
    }
};

} // namespace

// The cases show a case-sensitive substring test anywhere in the path. "/data/xlsx files/a.xls"
// picks ACE because its folder name holds "xlsx". ".XLSX" and ".Xlsm" fall to Jet, and so does the
// empty path.
TEST(ProviderRuleTest, PathsPickTheProviderBySubstringWithCase) {
    const std::pair<std::string, bool> cases[] = {
        {"/data/book.xlsx", true},
        {"/data/book.xlsb", true},
        {"/data/book.xlsm", true},
        {"/data/book.xltx", true},
        {"/data/book.xltm", true},
        {"/data/book.xls", false},
        {"/data/book.xlt", false},
        {"/data/book.XLSX", false},
        {"/data/xlsx files/a.xls", true},
        {"/data/book.Xlsm", false},
        {"", false},
    };
    for (const auto& [path, ace] : cases) {
        EXPECT_EQ(uses_ace_provider(path), ace) << path;
        EXPECT_EQ(workbook_provider(path),
                  ace ? "Microsoft.ACE.OLEDB.12.0" : "Microsoft.Jet.OLEDB.4.0")
            << path;
    }
}

// Catalog sites leave provider and property empty and carry the whole text, and column_order's
// text is the bare path. For the ACE path each site has its own wording: the property field and
// the text need not agree, as run_connection shows with "Excel 12.0 XML" against "Excel 12.0".
TEST(ProviderRuleTest, EachSiteBuildsItsOwnText) {
    const std::string j = "C:/b/s.xls", a = "/b/s.xlsx";
    const std::string jet = "Data Source=C:/b/s.xls;Extended Properties=\"Excel 8.0;IMEX=1\"";
    struct Case {
        workbook_site site;
        std::string path, provider, property, text;
    } cases[] = {
        {workbook_site::worksheet_catalog, j, "", "",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:/b/s.xls;Extended "
         "Properties=\"Excel 8.0;IMEX=1\""},
        {workbook_site::run_catalog, j, "", "",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:/b/s.xls;Extended "
         "Properties=\"Excel 8.0;IMEX=1\""},
        {workbook_site::screen_connection, j, "Microsoft.Jet.OLEDB.4.0", "Excel 8.0", jet},
        {workbook_site::run_connection, j, "Microsoft.Jet.OLEDB.4.0", "Excel 8.0", jet},
        {workbook_site::php_connection, j, "Microsoft.Jet.OLEDB.4.0", "Excel 8.0", jet},
        {workbook_site::column_order, j, "Microsoft.Jet.OLEDB.4.0", "Excel 8.0", j},
        {workbook_site::worksheet_catalog, a, "", "",
         "Provider=Microsoft.ACE.OLEDB.12.0; Data Source= /b/s.xlsx ;Extended "
         "Properties=\"Excel 12.0 XML;HDR=YES\";"},
        {workbook_site::run_catalog, a, "", "",
         "Provider=Microsoft.ACE.OLEDB.12.0; Data Source= /b/s.xlsx ;Extended "
         "Properties=\"Excel 12.0;HDR=YES\";"},
        {workbook_site::screen_connection, a, "Microsoft.ACE.OLEDB.12.0", "Excel 12.0 XML;HDR=YES;",
         "Provider=Microsoft.ACE.OLEDB.12.0; Data Source= /b/s.xlsx ;Extended "
         "Properties=\"Excel 12.0 XML;HDR=YES;\";"},
        {workbook_site::run_connection, a, "Microsoft.ACE.OLEDB.12.0", "Excel 12.0 XML",
         "Provider=Microsoft.ACE.OLEDB.12.0; Data Source= /b/s.xlsx ;Extended "
         "Properties=\"Excel 12.0;HDR=YES\";"},
        {workbook_site::php_connection, a, "Microsoft.ACE.OLEDB.12.0", "Excel 12.0 XML",
         "Provider=Microsoft.ACE.OLEDB.12.0; Data Source= /b/s.xlsx ;Extended "
         "Properties=\"Excel 12.0 XML;HDR=YES\";"},
        {workbook_site::column_order, a, "Microsoft.ACE.OLEDB.12.0", "Excel 12.0 XML;HDR=YES;", a},
    };
    for (const Case& c : cases) {
        const workbook_connection w = workbook_connection_for(c.site, c.path);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(w.provider, c.provider);
        EXPECT_EQ(w.extended_properties, c.property);
        EXPECT_EQ(w.connection_text, c.text);
    }
}

TEST_F(ReadingTest, ReadSheetsListsWorksheetsThroughEitherProvider) {
    // The upper-case name goes to Jet by the provider rule, yet all three files must list the same
    // five sheets.
    for (const char* file : {"/orders.xlsx", "/orders.xls", "/ORDERS.XLSX"}) {
        SCOPED_TRACE(file);
        source_book = workbook_rec{};
        source_book.file_path = fixture_dir() + file;
        // Two entries are seeded with fields set before the read, to prove the read fills names
        // into existing entries and only appends the rest.
        source_book.sheets.resize(2);
        source_book.sheets[0].selected = true;
        source_book.sheets[0].order_index = 4;
        source_book.sheets[1].converted = true;
        read_sheets();
        ASSERT_EQ(source_book.sheet_count, 5);
        const std::pair<std::string, std::string> expected[] = {{"Sheet1", "Sheet1$"},
                                                                {"My Sheet", "'My Sheet$'"},
                                                                {"Q1Plans", "Q1$Plan's$"},
                                                                {"Empty", "Empty$"},
                                                                {"Offset", "Offset$"}};
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(source_book.sheets[i].name, expected[i].first);
            EXPECT_EQ(source_book.sheets[i].source_name, expected[i].second);
        }
        // Entries that were there keep their other fields; the named range is not listed.
        EXPECT_TRUE(source_book.sheets[0].selected);
        EXPECT_EQ(source_book.sheets[0].order_index, 4);
        EXPECT_TRUE(source_book.sheets[1].converted);
        EXPECT_EQ(source_book.sheets.size(), 5u);
    }
    // Unlike get_columns_array, read_sheets throws when the workbook cannot be opened.
    source_book.file_path = fixture_dir() + "/missing.xls";
    EXPECT_EQ(error_of([] { read_sheets(); }), oledb::kGenericFailure);
}

TEST_F(ReadingTest, ColumnsWithTheirMysqlTypesAllSelectedOnEveryRead) {
    read_sheets();
    // Reads by the catalog name of the first listed sheet, here "Sheet1$".
    get_columns_array(source_book.sheets[0].source_name, 0);
    const sheet_rec& s = source_book.sheets[0];
    ASSERT_EQ(s.column_count, 7);
    const std::pair<std::string, std::string> expected[] = {
        {"id", "double"},       {"name", "varchar(255)"}, {"price", "double"},
        {"when", "datetime"},   {"flag", "varchar(255)"}, {"mixed", "varchar(255)"},
        {"notes", "mediumtext"}};
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(s.columns[k].name, expected[k].first);
        EXPECT_EQ(s.columns[k].mysql_type, expected[k].second);
        EXPECT_TRUE(s.columns[k].selected);
    }

    // A second read replaces the column choices and leaves exactly the current columns.
    source_book.sheets[1].columns.resize(9);
    source_book.sheets[1].column_count = 9;
    get_columns_array("'My Sheet$'", 1);
    // Deselecting and reading again shows that every read marks all columns selected once more.
    source_book.sheets[1].columns[0].selected = false;
    get_columns_array("'My Sheet$'", 1);
    EXPECT_EQ(source_book.sheets[1].column_count, 2);
    EXPECT_EQ(source_book.sheets[1].columns[0].name, "Order ID");
    EXPECT_TRUE(source_book.sheets[1].columns[0].selected);
    EXPECT_TRUE(source_book.sheets[1].columns[1].selected);

    // Sheet references the way runs and older records name them.
    get_columns_array("My Sheet$", 1);
    EXPECT_EQ(source_book.sheets[1].column_count, 2);
    get_columns_array("Q1Plans$", 2);
    EXPECT_EQ(source_book.sheets[2].column_count, 2);
    EXPECT_EQ(source_book.sheets[2].columns[0].name, "b");
    get_columns_array("Empty$", 3);
    EXPECT_EQ(source_book.sheets[3].column_count, 0);
}

TEST_F(ReadingTest, MissingTablesAndUnreadableWorkbooks) {
    read_sheets();
    source_book.sheets[0].column_count = 3;
    // A quoted name that is not there: the routine ends, the count stays.
    get_columns_array("'Nope$'", 0);
    EXPECT_EQ(source_book.sheets[0].column_count, 3);
    // An unquoted one is tried again in quotes; that failure reaches the caller.
    EXPECT_EQ(error_of([] { get_columns_array("Nope$", 0); }), oledb::kItemNotFound);
    EXPECT_EQ(source_book.sheets[0].column_count, 3);
    // A workbook that cannot be opened leaves the sheet without columns.
    source_book.file_path = fixture_dir() + "/missing.xls";
    // An unopenable workbook does not throw here but resets the column count to 0.
    get_columns_array("Sheet1$", 0);
    EXPECT_EQ(source_book.sheets[0].column_count, 0);
}

TEST(TypeMapTest, CatalogTypeNumbersToMysqlTypes) {
    // Only the exact strings 5, 6, 7, 202 and 203 map specially, so " 5", "05", "" and unknown
    // numbers all fall back to varchar(255).
    const std::pair<std::string, std::string> cases[] = {
        {"5", "double"},         {"6", "double"},       {"7", "datetime"},
        {"202", "varchar(255)"}, {"203", "mediumtext"}, {"11", "varchar(255)"},
        {"3", "varchar(255)"},   {"", "varchar(255)"},  {" 5", "varchar(255)"},
        {"05", "varchar(255)"}};
    for (const auto& [type, mysql] : cases)
        EXPECT_EQ(convert_datatype_to_mysql(type), mysql) << type;
}

TEST(SelectedSheetsTest, ExactEntriesOfTheScreensList) {
    // With no list set, no name counts as selected.
    set_selected_sheet_list(nullptr);
    EXPECT_FALSE(is_sheet_selected("Sheet1"));
    // The duplicate entry does no harm, and matching is exact: case and a trailing space both make
    // a name miss.
    const list_of_names list({"Sheet1", "My Sheet", "Sheet1"});
    set_selected_sheet_list(&list);
    EXPECT_TRUE(is_sheet_selected("Sheet1"));
    EXPECT_TRUE(is_sheet_selected("My Sheet"));
    EXPECT_FALSE(is_sheet_selected("sheet1"));
    EXPECT_FALSE(is_sheet_selected("My Sheet "));
    EXPECT_FALSE(is_sheet_selected(""));
    // Clears the pointer so later code never sees the address of this local list after it is
    // destroyed.
    set_selected_sheet_list(nullptr);
}
