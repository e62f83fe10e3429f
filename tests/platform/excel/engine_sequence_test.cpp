// The steps an export takes on a new workbook, end to end: the workbook is created and saved
// through automation, a sheet is added and filled through the data-access layer, the blank
// sheets are removed and the header formatted through automation, each step with its own
// application object; the result is read by openpyxl or xlrd and by LibreOffice.

#include "platform/oledb/Connection.h"
#include "platform/oledb/Recordset.h"
#include "tests/platform/excel/automation_fixture.h"
#include "tests/platform/workbook/writers/reader_check.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace fs = std::filesystem;
using exceltest::error_of;

class EngineSequenceTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override { path = dir.path() + "/export." + GetParam(); }

    // A connection chosen by the path as the export chooses it.
    void open(oledb::Connection& connection) {
        const bool ace = path.find("xlsx") != std::string::npos;
        connection.Provider(ace ? "Microsoft.ACE.OLEDB.12.0" : "Microsoft.Jet.OLEDB.4.0");
        connection.Properties("Extended Properties").Value = ace ? "Excel 12.0" : "Excel 8.0";
        connection.Open(path);
    }

    // Deletes one sheet as the export removes a blank sheet.
    void remove_sheet(const std::string& name) {
        excel::Application app;
        excel::Workbook& book = app.GetWorkbooks().Open(path);
        if (book.GetSheets().Count() == 1) {
            book.GetSheets().Add();
            book.Save();
        }
        book.GetSheets().Item(name).Activate();
        book.GetApplication().SetDisplayAlerts(false);
        book.GetSheets().Item(name).Delete();
        book.Save();
        book.Close();
    }

    TempDir dir;
    std::string path;
};

TEST_P(EngineSequenceTest, NewWorkbookTableRowsBlankSheetsRemovedAndHeaderFormatted) {
    {
        excel::Application app;
        excel::Workbook& book = app.GetWorkbooks().Add();
        book.SaveAs(path);
        book.Close();
        app.Quit();
    }
    {
        // The table's connection stays open while its rows are copied through another one.
        oledb::Connection ddl;
        open(ddl);
        ddl.Execute("create table [orders]([20240101] integer,[123456789012] varchar(10),"
                    "[id] integer);");
        oledb::Connection rows;
        open(rows);
        oledb::Recordset rs;
        rs.Open("[orders]", rows, 1, 3, -1);
        const std::vector<std::vector<const char*>> values = {
            {"1", "alpha", "10"}, {"2", nullptr, "20"}, {"3", "gamma, delta", "30"}};
        for (const auto& row : values)
            for (std::size_t j = 0; j < row.size(); ++j) {
                if (j == 0)
                    rs.AddNew();
                rs.Fields(j).Value(row[j] ? oledb::Variant::text(row[j]) : oledb::Variant::null());
            }
        rs.Update();
        rs.Close();
        rows.Close();
        ddl.Close();
    }
    for (const char* blank : {"Sheet1", "Sheet2", "Sheet3"})
        remove_sheet(blank);
    EXPECT_EQ(exceltest::sheet_names(path), "orders");
    {
        excel::Application app;
        excel::Workbook& book = app.GetWorkbooks().Open(path);
        const long n = book.GetSheets().Count();
        for (long s = 1; s <= n; ++s) {
            excel::Worksheet& sheet = book.GetSheets().Item(s);
            sheet.Activate();
            sheet.Rows(1).Columns().AutoFit();
            for (long j = 1; j <= 3; ++j) {
                excel::Range cell = sheet.Rows(1).Columns(j);
                cell.GetInterior().SetColor(excel::RGB(255, 200, 100));
                cell.GetBorders().SetValue(1);
                const double width = cell.ColumnWidth();
                cell.SetColumnWidth(width < 10 ? width * 2.4 : width * 1.8);
            }
        }
        book.Save();
        book.Close();
        app.Quit();
    }

    EXPECT_EQ(exceltest::file_kind(path), std::string(GetParam()) == "xls" ? "binary" : "zip");
    const auto rows = exceltest::header_cells(path);
    const auto& cells = rows.sheets.at("orders");
    EXPECT_NEAR(cells.at("A").width, 19.2, 1.0 / 256); // AutoFit 8, times 2.4
    EXPECT_NEAR(cells.at("B").width, 21.6, 1.0 / 256); // AutoFit 12, times 1.8
    for (const char* column : {"A", "B", "C"}) {
        EXPECT_EQ(cells.at(column).edges, "thin/thin/thin/thin") << column;
        EXPECT_NE(cells.at(column).fill, "-") << column;
    }

    TempDir out;
    EXPECT_EQ(wbtest::libreoffice_csv(path, out.path()), "== orders\n"
                                                         "20240101,123456789012,id\n"
                                                         "1,alpha,10\n"
                                                         "2,,20\n"
                                                         "3,\"gamma, delta\",30\n");

    // A sheet name that is not there fails with 9 (the export then tries its other spelling);
    // the blank sheet added to the one-sheet workbook first stays, before the active sheet.
    EXPECT_EQ(error_of([&] { remove_sheet("my table"); }), excel::kSubscriptOutOfRange);
    EXPECT_EQ(exceltest::sheet_names(path), "Sheet1,orders");
}

INSTANTIATE_TEST_SUITE_P(Formats, EngineSequenceTest, testing::Values("xls", "xlsx"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
