/*
 * Builds workbooks with WorkbookEditor in both write formats, OOXML and BIFF8, and checks sheet
 * insertion, the active sheet, header styles, column widths and row texts. Each case is checked
 * twice: against what the editor reports and against what Python readers find in the saved file.
 * Every test edits inside a scope that ends with save(), so the Python scripts and the reopening
 * editor only ever read a finished file. For .xls files kTabs takes the active sheet index from
 * the workbook stream's own records rather than from xlrd's flags, so the stored active sheet and
 * the selected tabs are checked separately.
 */
#include "platform/workbook/workbook_editor.h"
#include "tests/platform/workbook/writers/reader_check.h"

#include <gtest/gtest.h>

#include <vector>

using namespace workbook;
namespace fs = std::filesystem;

namespace {

// Python that prints, for a workbook of either format, the sheet names, the active sheet and
// the selected tabs as two independent readers see them, and the header fill and width of
// column B of the active sheet.
const char* kTabs = R"(
import sys, struct
path = sys.argv[1]
if path.endswith('.xlsx'):
    import openpyxl
    wb = openpyxl.load_workbook(path)
    ws = wb.active
    print(wb.sheetnames, ws.title, [s.title for s in wb if s.sheet_view.tabSelected])
    cell = ws['B1']
    print(cell.fill.fgColor.rgb if cell.fill.fill_type == 'solid' else None,
          cell.border.left.style, cell.border.top.style,
          round(ws.column_dimensions['B'].width, 2))
else:
    import xlrd, xlrd.compdoc
    wb = xlrd.open_workbook(path, formatting_info=True)
    data = open(path, 'rb').read()
    stream = xlrd.compdoc.CompDoc(data, logfile=open('/dev/null', 'w')).get_named_stream('Workbook')
    at = 0
    while True:
        typ, ln = struct.unpack_from('<HH', stream, at)
        if typ == 0x003D:
            active = struct.unpack_from('<H', stream, at + 14)[0]
            break
        at += 4 + ln
    ws = wb.sheet_by_index(active)
    shown = [s.name for s in wb.sheets() if s.sheet_visible]
    print(wb.sheet_names(), ws.name, [s.name for s in wb.sheets() if s.sheet_selected], shown)
    xf = wb.xf_list[ws.cell(0, 1).xf_index]
    colour = wb.colour_map.get(xf.background.pattern_colour_index) if xf.background.fill_pattern else None
    print(colour, xf.border.left_line_style, xf.border.top_line_style,
          round(ws.colinfo_map[1].width / 256, 2))
)";

} // namespace

// A new workbook of blank sheets, one inserted before the others, another made active and
// given a header format and a width: both readers see the same tabs and the active one alone
// selected; reopened, the editor reports what it wrote.
TEST(EditorSheets, BlankSheetsAndTheActiveSheetReachTheFile) {
    // One row of the table. The file name gives the extension, format is what create() receives,
    // and expected is the exact stdout kTabs must print, final newline included.
    struct Case {
        const char* file;
        WriteFormat format;
        const char* expected;
    };
    // The BIFF8 line carries a fourth list, the visible sheets. Its fill is the RGB triple xlrd's
    // colour map gives, not FFC864, and its borders come back as line style 1 where openpyxl says
    // thin.
    const Case cases[] = {
        {"book.xlsx", WriteFormat::Ooxml,
         "['Sheet4', 'Sheet1', 'Sheet2', 'Sheet3'] Sheet2 ['Sheet2']\n"
         "FFFFC864 thin thin 20.5\n"},
        {"book.xls", WriteFormat::Biff8,
         "['Sheet4', 'Sheet1', 'Sheet2', 'Sheet3'] Sheet2 ['Sheet2'] ['Sheet2']\n"
         "(255, 204, 153) 1 1 20.5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const fs::path file = dir / c.file;
        {
            auto book = WorkbookEditor::create(file, c.format);
            // Inserting at sheet_count() places each sheet last, so Sheet1, Sheet2 and Sheet3 take
            // indexes 0, 1 and 2.
            for (const char* name : {"Sheet1", "Sheet2", "Sheet3"})
                book->add_blank_sheet(book->sheet_count(), name);
            // A new workbook starts with its first sheet active.
            EXPECT_EQ(book->active_sheet(), 0u);
            try {
                // Names are compared without regard to case, so sheet2 clashes with Sheet2. The
                // error must carry the SheetExists kind, not just be any WriteError.
                book->add_blank_sheet(1, "sheet2");
                ADD_FAILURE() << "a taken name was accepted";
            } catch (const WriteError& e) {
                EXPECT_EQ(e.kind(), WriteErrorKind::SheetExists);
            }
            // Positions run from 0 to sheet_count(). With three sheets, 3 would append and 4 is
            // out of range.
            EXPECT_THROW(book->add_blank_sheet(4, "Far"), WriteError);
            // Inserting at 0 returns the new index and shifts every other sheet up by one. The
            // active sheet, Sheet1, therefore moves from index 0 to 1.
            EXPECT_EQ(book->add_blank_sheet(0, "Sheet4"), 0u);
            EXPECT_EQ(book->active_sheet(), 1u) << "the active sheet moved with its tab";
            // With four sheets the valid indexes are 0 to 3.
            EXPECT_THROW(book->set_active_sheet(4), WriteError);
            // Index 2 now holds Sheet2, which kTabs must report as the active tab and the only
            // selected one.
            book->set_active_sheet(2);
            // Column 1 is B, the cell kTabs inspects. The true flag is what gives the thin left
            // and top borders in the expected output.
            book->set_header_style(2, 1, HeaderStyle{0xFFC864, true});
            book->set_column_width(2, 1, 20.5);
            // Widths read back at once, before any save. A column never given a width reports the
            // default 8.43.
            EXPECT_DOUBLE_EQ(book->column_width(2, 1), 20.5);
            EXPECT_DOUBLE_EQ(book->column_width(2, 0), 8.43);
            // Formatting B1 of a blank sheet adds no text, so row 0 still yields an empty vector.
            EXPECT_TRUE(book->row_texts(2, 0).empty());
            book->save();
        }
        // The editor's scope has closed, so both readers see the saved file.
        EXPECT_EQ(wbtest::run_python(kTabs, file.string()), c.expected);

        // Reopening parses the file just written. The index, name, widths and empty header row
        // must all be recovered from the file alone.
        auto again = WorkbookEditor::open(file);
        ASSERT_EQ(again->sheet_count(), 4u);
        EXPECT_EQ(again->sheet_name(2), "Sheet2");
        EXPECT_EQ(again->active_sheet(), 2u);
        EXPECT_DOUBLE_EQ(again->column_width(2, 1), 20.5);
        // Column 5 (F) never got a width and must still read as the default.
        EXPECT_DOUBLE_EQ(again->column_width(2, 5), 8.43);
        EXPECT_TRUE(again->row_texts(2, 0).empty());
    }
}

// Row texts follow the value rules for sheets added in the session and, the same, once the
// file was saved and reopened.
TEST(EditorSheets, RowTextsShowValuesAsTheValueRulesDo) {
    // The same checks run once per format, and the extension alone picks it through
    // format_for_name.
    for (const char* name : {"texts.xlsx", "texts.xls"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const fs::path file = dir / name;
        // An empty header cell and an empty value inside a row both come back as an empty string.
        const std::vector<std::string> header{"id", "", "when", "flag", "note"};
        const std::vector<std::string> row1{"12.5", "", "2024-02-29", "True", "tea"};
        // The second row is given four values, the last one empty, yet only three texts are
        // expected: empty cells at the end of a row are dropped, while those inside it are kept.
        // 45352.2708333 is 2024-03-01 plus 0.2708333 of a day; times 24 that is about 6.5 hours,
        // hence 06:30:00. 1e20 shows as 1E+20.
        const std::vector<std::string> row2{"1E+20", "", "2024-03-01 06:30:00"};
        {
            // The result of format_for_name is dereferenced, so the name must end in an extension
            // it maps to a format.
            auto book = WorkbookEditor::create(file, *format_for_name(file));
            const auto sheet = book->add_sheet("Data", header);
            // A date serial of 45351 must show as 2024-02-29, true as True and 12.5 unchanged, as
            // row1 expects.
            book->append_row(sheet, std::vector<CellValue>{CellValue::of(12.5), CellValue::empty(),
                                                           CellValue::date_time(45351),
                                                           CellValue::boolean(true),
                                                           CellValue::of("tea")});
            book->append_row(sheet,
                             std::vector<CellValue>{CellValue::of(1e20), CellValue::empty(),
                                                    CellValue::date_time(45352.2708333333333),
                                                    CellValue::empty()});
            EXPECT_EQ(book->row_texts(sheet, 0), header);
            EXPECT_EQ(book->row_texts(sheet, 1), row1);
            EXPECT_EQ(book->row_texts(sheet, 2), row2);
            // A row past the last one written yields an empty vector, not an error.
            EXPECT_TRUE(book->row_texts(sheet, 3).empty());
            book->save();
        }
        auto again = WorkbookEditor::open(file);
        // After reopening, the sheet is reached by index 0, and row 7 lies well past the three
        // rows written.
        EXPECT_EQ(again->row_texts(0, 0), header);
        EXPECT_EQ(again->row_texts(0, 1), row1);
        EXPECT_EQ(again->row_texts(0, 2), row2);
        EXPECT_TRUE(again->row_texts(0, 7).empty());
    }
}

// The active sheet of a file another program wrote is read, kept through edits and moved
// where asked; saving twice in one session builds on the file as it was opened, so the
// sheets added are in the file once.
TEST(EditorSheets, ActiveSheetOfAnExistingFileAndSavingTwice) {
    // Starts from files written by openpyxl or xlwt, in which the second sheet is active and is
    // the only selected tab.
    for (const char* name : {"other.xlsx", "other.xls"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const fs::path file = dir / name;
        wbtest::run_python(R"(
import sys
path = sys.argv[1]
if path.endswith('.xlsx'):
    import openpyxl
    wb = openpyxl.Workbook()
    wb.active.title = 'First'
    wb.create_sheet('Second')['A1'] = 'x'
    wb.create_sheet('Third')
    wb.active = 1
    wb['First'].sheet_view.tabSelected = False
    wb['Second'].sheet_view.tabSelected = True
    wb.save(path)
else:
    import xlwt
    wb = xlwt.Workbook()
    for n in ('First', 'Second', 'Third'):
        wb.add_sheet(n).write(0, 0, 'x')
    wb.set_active_sheet(1)
    wb.get_sheet(0).set_selected(False)
    wb.get_sheet(1).set_selected(True)
    wb.save(path)
)",
                           file.string());
        {
            // Index 1 is Second, the active sheet the other program stored.
            auto book = WorkbookEditor::open(file);
            EXPECT_EQ(book->active_sheet(), 1u);
            // The new sheet is appended after the three existing ones, so added is 3.
            const auto added = book->add_sheet("Added", std::vector<std::string>{"B"});
            book->append_row(added, std::vector<CellValue>{CellValue::of(1)});
            // The first save writes Added with its header and one row. The second save must build
            // again on the file as it was opened, not on this output, or Added would end up in the
            // file twice.
            book->save();
            book->append_row(added, std::vector<CellValue>{CellValue::of(2)});
            // Moving the active sheet must move the selected tab with it; xlrd checks that Added
            // is the only selected sheet.
            book->set_active_sheet(added);
            book->save();
        }
        // For .xlsx the script also counts the worksheet parts in the package. A count of 4 shows
        // the two saves left no second part for Added.
        const std::string out = wbtest::run_python(R"(
import sys, zipfile
path = sys.argv[1]
if path.endswith('.xlsx'):
    import openpyxl
    wb = openpyxl.load_workbook(path)
    names = [n for n in zipfile.ZipFile(path).namelist() if n.startswith('xl/worksheets/sheet')]
    print(wb.sheetnames, len(names), wb.active.title, [c.value for c in wb['Added']['A']])
else:
    import xlrd
    wb = xlrd.open_workbook(path, formatting_info=True)
    sh = wb.sheet_by_name('Added')
    print(wb.sheet_names(), [s.name for s in wb.sheets() if s.sheet_selected], sh.col_values(0))
)",
                                                   file.string());
        // openpyxl returns whole numbers as int while xlrd returns floats, hence the two spellings
        // of the values.
        EXPECT_EQ(out, fs::path(name).extension() == ".xlsx"
                           ? "['First', 'Second', 'Third', 'Added'] 4 Added ['B', 1, 2]\n"
                           : "['First', 'Second', 'Third', 'Added'] ['Added'] ['B', 1.0, 2.0]\n");
    }
}
