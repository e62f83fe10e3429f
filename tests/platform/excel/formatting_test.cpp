// Header formatting through the automation objects: AutoFit, fill, borders and column widths,
// read back from the saved files by openpyxl and xlrd.

#include "platform/excel/TextWidth.h"
#include "platform/workbook/workbook_editor.h"
#include "tests/platform/excel/automation_fixture.h"
#include "tests/platform/workbook/writers/reader_check.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {
namespace fs = std::filesystem;
using exceltest::error_of;
using workbook::WriteFormat;

// A workbook in `dir` with a sheet "data" whose first row holds `header`.
std::string workbook_with_header(const TempDir& dir, const std::string& name,
                                 const std::vector<std::string>& header) {
    const std::string path = dir.path() + "/" + name;
    // format_for_name chooses the write format from the file's extension; callers pass names
    // ending in .xls or .xlsx.
    auto editor = workbook::WorkbookEditor::create(path, *workbook::format_for_name(path));
    editor->add_sheet("data", header);
    editor->save();
    return path;
}

// Runs once with "xls" and once with "xlsx"; each test gets a folder of its own.
class FormattingTest : public testing::TestWithParam<const char*> {
protected:
    bool binary() const { return std::string(GetParam()) == "xls"; }
    TempDir dir;
};

// What the export does on each sheet it wrote: AutoFit the first row's columns, then fill and
// border each header cell and widen its column.
TEST_P(FormattingTest, HeaderFormattingOfTheExportReadsBackInTheFile) {
    // Since a digit is the unit of width, A and B fit to exactly 8 and 12. C is a narrow text, D
    // is empty, and E lies outside the four formatted columns.
    const std::vector<std::string> header = {"12345678", "123456789012", "id", "", "x"};
    const std::string path = workbook_with_header(dir, std::string("format.") + GetParam(), header);
    const WriteFormat format = binary() ? WriteFormat::Biff8 : WriteFormat::Ooxml;
    double default_width = 0;
    {
        excel::Application app;
        excel::Workbook& book = app.GetWorkbooks().Open(path);
        excel::Worksheet& sheet = book.GetSheets().Item(1);
        sheet.Activate();
        // The empty column's width is read before AutoFit because AutoFit leaves it unchanged, and
        // D's expected width is derived from it.
        default_width = sheet.Rows(1).Columns(4).ColumnWidth();
        EXPECT_GT(default_width, 0);
        sheet.Rows(1).Columns().AutoFit();
        EXPECT_DOUBLE_EQ(sheet.Rows(1).Columns(4).ColumnWidth(), default_width);
        EXPECT_DOUBLE_EQ(sheet.Rows(1).Columns(1).ColumnWidth(), 8);
        EXPECT_DOUBLE_EQ(sheet.Rows(1).Columns(2).ColumnWidth(), 12);
        // This uses the export's factor: widths under 10 are multiplied by 2.4 and others by 1.8,
        // so A goes from 8 to 19.2 and B from 12 to 21.6.
        for (long j = 1; j <= 4; ++j) {
            excel::Range cell = sheet.Rows(1).Columns(j);
            cell.GetInterior().SetColor(excel::RGB(255, 200, 100));
            cell.GetBorders().SetValue(1);
            const double width = cell.ColumnWidth();
            cell.SetColumnWidth(width < 10 ? width * 2.4 : width * 1.8);
        }
        excel::Range first = sheet.Rows(1).Columns(1);
        EXPECT_EQ(first.GetBorders().Value(), excel::kContinuous);
        // A binary workbook keeps only palette colours, so the requested 255,200,100 reads back as
        // the nearest one, 255,204,153.
        EXPECT_EQ(first.GetInterior().Color(),
                  binary() ? excel::RGB(255, 204, 153) : excel::RGB(255, 200, 100));
        // Column E was never touched, so it reports a white fill and no borders in memory, while
        // the file reader shows "-" for its fill.
        EXPECT_EQ(sheet.Rows(1).Columns(5).GetInterior().Color(), excel::RGB(255, 255, 255));
        EXPECT_EQ(sheet.Rows(1).Columns(5).GetBorders().Value(), excel::kLineStyleNone);
        // Alerts and the compatibility check are turned off before SaveAs writes over the file the
        // workbook was opened from.
        book.GetApplication().SetDisplayAlerts(false);
        book.SetCheckCompatibility(false);
        book.SaveAs(path);
        book.Close();
        app.Quit();
    }
    const auto rows = exceltest::header_cells(path);
    ASSERT_EQ(rows.sheets.size(), 1u);
    const auto& cells = rows.sheets.at("data");
    // FFCC99 is 255,204,153 in hex, and FFC864 is 255,200,100.
    const std::string fill = binary() ? "FFCC99" : "FFC864"; // nearest palette colour in .xls
    const std::string thin = "thin/thin/thin/thin";
    // "id" fits to 403/256 in Calibri and 366/256 in Arial, both under 10, so the factor is 2.4;
    // in Calibri that gives about 3.78.
    const double id = excel::fitted_width("id", format) * 2.4;
    const struct {
        const char* column;
        const char* value;
        std::string fill, edges;
        double width;
    } expected[] = {
        {"A", "12345678", fill, thin, 19.2},
        {"B", "123456789012", fill, thin, 21.6},
        {"C", "id", fill, thin, id},
        // Empty: AutoFit leaves its width, so the export's factor applies to the default.
        {"D", "", fill, thin, default_width * 2.4},
        {"E", "x", "-", "None/None/None/None", excel::fitted_width("x", format)},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.column);
        // ASSERT ends the whole test on a missing column, before cells.at could throw.
        ASSERT_TRUE(cells.count(e.column));
        const auto& cell = cells.at(e.column);
        EXPECT_EQ(cell.value, e.value);
        EXPECT_EQ(cell.fill, e.fill);
        EXPECT_EQ(cell.edges, e.edges);
        // Widths are compared to within 1/256 of a character, the step in which the file formats
        // store column widths.
        EXPECT_NEAR(cell.width, e.width, 1.0 / 256);
    }
}

TEST_P(FormattingTest, AutoFitMeasuresTheRowOfAFileAndLeavesEmptyCellsAlone) {
    // Written by an independent program: a number, an empty cell whose column was widened,
    // a date, and texts in the second row that the first row's AutoFit ignores.
    const std::string path = dir.path() + "/other." + GetParam();
    // xlwt counts column widths in 1/256 of a character, so 20 * 256 sets the same 20 characters
    // as openpyxl's width of 20.
    const std::string script = binary() ? R"(import sys, xlwt, datetime
book = xlwt.Workbook()
ws = book.add_sheet("S")
ws.write(0, 0, 3.5)
ws.col(1).width = 20 * 256
ws.write(0, 2, "a somewhat longer text")
ws.write(1, 3, "only in the second row")
book.save(sys.argv[1])
)"
                                        : R"(import sys, openpyxl
book = openpyxl.Workbook()
ws = book.active
ws.title = "S"
ws["A1"] = 3.5
ws.column_dimensions["B"].width = 20
ws["C1"] = "a somewhat longer text"
ws["D2"] = "only in the second row"
book.save(sys.argv[1])
)";
    wbtest::run_python(script, path);
    const WriteFormat format = binary() ? WriteFormat::Biff8 : WriteFormat::Ooxml;
    {
        excel::Application app;
        // The sheet is written as "S" but looked up as "s", so this relies on Item matching names
        // without regard to case.
        excel::Worksheet& sheet = app.GetWorkbooks().Open(path).GetSheets().Item("s");
        const double before = sheet.Rows(1).Columns(3).ColumnWidth();
        sheet.Rows(1).AutoFit(); // a row: its height follows the font anyway
        EXPECT_DOUBLE_EQ(sheet.Rows(1).Columns(3).ColumnWidth(), before);
        sheet.Rows(1).Columns(1).Columns().AutoFit(); // just column A
        EXPECT_DOUBLE_EQ(sheet.Rows(1).Columns(3).ColumnWidth(), before);
        sheet.Rows(1).Columns().AutoFit();
        // Opening a path that is already open returns the workbook already open, so this Save
        // writes the AutoFit result above.
        app.GetWorkbooks().Open(path).Save();
    }
    const auto cells = exceltest::header_cells(path).sheets.at("S");
    EXPECT_NEAR(cells.at("A").width, excel::fitted_width("3.5", format), 1.0 / 256);
    EXPECT_NEAR(cells.at("B").width, 20, 1.0 / 256);
    EXPECT_NEAR(cells.at("C").width, excel::fitted_width("a somewhat longer text", format),
                1.0 / 256);
    // Column D has no first-row cell, so AutoFit of row 1 must set no width for it: either the
    // reader omits the column or it reports -1.
    EXPECT_EQ(cells.count("D") ? cells.at("D").width : -1, -1);
}

TEST_P(FormattingTest, WidthsAreClampedAndCellsOutsideTheHeaderAreRefused) {
    const std::string path =
        workbook_with_header(dir, std::string("limits.") + GetParam(), {"a", "b"});
    excel::Application app;
    excel::Workbook& book = app.GetWorkbooks().Open(path);
    excel::Worksheet& sheet = book.GetSheets().Item(1);
    excel::Range a = sheet.Rows(1).Columns(1);
    // Widths above 255 are clamped to 255, while 0 is accepted as it stands.
    a.SetColumnWidth(300);
    EXPECT_DOUBLE_EQ(a.ColumnWidth(), 255);
    a.SetColumnWidth(8.43);
    EXPECT_NEAR(a.ColumnWidth(), 8.43, 1.0 / 256);
    a.SetColumnWidth(0);
    EXPECT_DOUBLE_EQ(a.ColumnWidth(), 0);
    // These are the sheet limits of each format: 256 columns by 65536 rows for binary, 16384 by
    // 1048576 for open XML. The last column is accepted, and one past it is refused below.
    const long last_column = binary() ? 256 : 16384;
    const long last_row = binary() ? 65536 : 1048576;
    EXPECT_EQ(error_of([&] { sheet.Rows(1).Columns(last_column).SetColumnWidth(3); }), 0);

    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"negative width", [&] { a.SetColumnWidth(-1); }},
        {"not a number", [&] { a.SetColumnWidth(std::nan("")); }},
        {"row 0", [&] { sheet.Rows(0); }},
        {"row past the end", [&] { sheet.Rows(last_row + 1); }},
        {"column 0", [&] { sheet.Rows(1).Columns(0); }},
        {"column past the end", [&] { sheet.Rows(1).Columns(last_column + 1); }},
        {"width of a whole row", [&] { sheet.Rows(1).Columns().ColumnWidth(); }},
        {"fill of a whole row", [&] { sheet.Rows(1).GetInterior(); }},
        {"fill below the header", [&] { sheet.Rows(2).Columns(1).GetInterior(); }},
        {"borders below the header", [&] { sheet.Rows(2).Columns(1).GetBorders(); }},
        {"negative colour", [&] { a.GetInterior().SetColor(-1); }},
        {"colour too large", [&] { a.GetInterior().SetColor(0x1000000); }},
        {"dashed borders", [&] { a.GetBorders().SetValue(-4115); }},
    };
    // error_of returns 0 when nothing is thrown, so a call that goes through fails its expectation
    // and is named by what.
    for (const auto& [what, call] : refused)
        EXPECT_EQ(error_of(call), excel::kApplicationError) << what;

    // Borders and fill taken off again leave the cell as it was.
    a.GetBorders().SetValue(1);
    // Setting kLineStyleNone takes off the thin borders set just before, and the file then shows
    // None on all four edges.
    a.GetBorders().SetValue(excel::kLineStyleNone);
    EXPECT_EQ(a.GetBorders().Value(), excel::kLineStyleNone);
    // Pure blue reads back as 0000FF in both formats, so no palette rounding shows in the check
    // below.
    sheet.Rows(1).Columns(2).GetInterior().SetColor(excel::RGB(0, 0, 255));
    book.Save();
    book.Close();
    // After the sheet's workbook is closed, its ranges fail too.
    EXPECT_EQ(error_of([&] { a.ColumnWidth(); }), excel::kApplicationError);

    // The file is read after the save and close: A has width 0 and no fill or edges, while B keeps
    // its value "b" with the blue fill.
    const auto cells = exceltest::header_cells(path).sheets.at("data");
    EXPECT_EQ(cells.at("A").edges, "None/None/None/None");
    EXPECT_EQ(cells.at("A").fill, "-");
    EXPECT_EQ(cells.at("A").width, 0);
    EXPECT_EQ(cells.at("B").fill, "0000FF");
    EXPECT_EQ(cells.at("B").value, "b");
}

// The name generator uses the parameter itself, so each test is listed with the suffix xls or
// xlsx.
INSTANTIATE_TEST_SUITE_P(Formats, FormattingTest, testing::Values("xls", "xlsx"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
