/*
 * Edits workbooks produced by xlsxwriter, openpyxl, xlwt, LibreOffice or our own writer, setting
 * header fills, borders and column widths, then checks the result with Python readers. kMake takes
 * "program|path" in one argument and writes the same small workbook with the chosen program.
 * kCheck takes "before|after" and compares the edited copy with the untouched one, cell by cell
 * for the header and part by part for the rest of the file. Each test keeps the editor in a scope
 * that ends with save(), so the readers and helpers run only on the closed file. The expected
 * output is assembled in C++ from per-format pieces, because openpyxl and xlrd report colours,
 * border styles and numbers differently.
 */
#include "platform/workbook/workbook_editor.h"
#include "tests/platform/workbook/writers/reader_check.h"

#include <gtest/gtest.h>

#include <vector>

using namespace workbook;
namespace fs = std::filesystem;

namespace {

// Writes the same small workbook with another program: sheet "Data" whose header has a bold
// cell, a plain one, a percentage and a gap, columns A to C 12 wide, two rows of data; then
// sheet "Other". argv: program, path.
const char* kMake = R"(
import sys, os, subprocess, tempfile
program, path = sys.argv[1].split('|')
header = ['name', 'amount', 0.25]
rows = [['tea', 2.5, 1], ['milk', 1.25, 0]]
def with_xlsxwriter(out):
    import xlsxwriter
    wb = xlsxwriter.Workbook(out)
    bold, pct = wb.add_format({'bold': True}), wb.add_format({'num_format': '0%'})
    ws = wb.add_worksheet('Data')
    ws.set_column('A:C', 12)
    ws.write('A1', 'name', bold)
    ws.write('B1', 'amount')
    ws.write('C1', 0.25, pct)
    for r, row in enumerate(rows, start=1):
        ws.write_row(r, 0, row)
    wb.add_worksheet('Other').write('A1', 'x')
    wb.close()
def with_openpyxl(out):
    import openpyxl
    from openpyxl.styles import Font
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Data'
    ws.append(header)
    for row in rows:
        ws.append(row)
    ws['A1'].font = Font(bold=True)
    ws['C1'].number_format = '0%'
    for col in 'ABC':
        ws.column_dimensions[col].width = 12
    wb.create_sheet('Other')['A1'] = 'x'
    wb.save(out)
def with_xlwt(out):
    import xlwt
    wb = xlwt.Workbook()
    ws = wb.add_sheet('Data')
    ws.write(0, 0, 'name', xlwt.easyxf('font: bold on'))
    ws.write(0, 1, 'amount')
    ws.write(0, 2, 0.25, xlwt.easyxf(num_format_str='0%'))
    for r, row in enumerate(rows, start=1):
        for c, v in enumerate(row):
            ws.write(r, c, v)
    for c in range(3):
        ws.col(c).width = 12 * 256
    wb.add_sheet('Other').write(0, 0, 'x')
    wb.save(out)
def with_libreoffice(out):
    work = tempfile.mkdtemp()
    source = os.path.join(work, 'source.xlsx')
    with_xlsxwriter(source)
    target = 'xls:MS Excel 97' if out.endswith('.xls') else 'xlsx:Calc MS Excel 2007 XML'
    subprocess.run(['soffice', '-env:UserInstallation=file://' + work + '/profile', '--headless',
                    '--convert-to', target, '--outdir', work, source], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.replace(os.path.join(work, 'source' + os.path.splitext(out)[1]), out)
{'xlsxwriter': with_xlsxwriter, 'openpyxl': with_openpyxl, 'xlwt': with_xlwt,
 'libreoffice': with_libreoffice}[program](path)
)";

// Prints what two independent readers see of row 1, the widths and the data of "Data",
// and whether everything else stayed as it was: for OOXML, the package entries other than
// the ones an edit rewrites and the edited sheet's part; for BIFF8, the other streams and
// the substream of "Other" (its INDEX positions blanked).
const char* kCheck = R"(
import sys, struct, zipfile
before, after = sys.argv[1].split('|')
if after.endswith('.xlsx'):
    import openpyxl
    ws = openpyxl.load_workbook(after)['Data']
    for col in 'ABCDE':
        c = ws[col + '1']
        print(col, c.value, c.fill.fgColor.rgb if c.fill.fill_type == 'solid' else None,
              c.border.left.style, c.border.bottom.style, bool(c.font.b), c.number_format)
    was = openpyxl.load_workbook(before)['Data'].column_dimensions
    widths = ws.column_dimensions
    print(widths['A'].width == was['A'].width, widths['B'].width, widths['C'].width == was['A'].width,
          [[c.value for c in row] for row in ws.iter_rows(min_row=2, max_col=3)])
    old, new = zipfile.ZipFile(before), zipfile.ZipFile(after)
    rewritten = {'xl/workbook.xml', 'xl/_rels/workbook.xml.rels', '[Content_Types].xml',
                 'xl/styles.xml', 'xl/sharedStrings.xml', 'docProps/app.xml'}
    changed = [n for n in old.namelist() if n not in rewritten and old.read(n) != new.read(n)]
    print(len(changed) == 1 and changed[0].startswith('xl/worksheets/'),
          sorted(set(new.namelist()) - set(old.namelist())))
else:
    import xlrd, xlrd.compdoc
    wb = xlrd.open_workbook(after, formatting_info=True)
    ws = wb.sheet_by_name('Data')
    for col in range(5):
        c = ws.cell(0, col)
        xf = wb.xf_list[c.xf_index]
        fill = wb.colour_map.get(xf.background.pattern_colour_index) if xf.background.fill_pattern else None
        print('ABCDE'[col], c.value if c.ctype not in (0, 6) else None, fill, xf.border.left_line_style,
              xf.border.bottom_line_style, wb.font_list[xf.font_index].weight >= 700,
              wb.format_map[xf.format_key].format_str)
    was = xlrd.open_workbook(before, formatting_info=True).sheet_by_name('Data').colinfo_map
    widths = ws.colinfo_map
    print(widths[0].width == was[0].width, widths[1].width / 256, widths[2].width == was[2].width,
          [ws.row_values(r, 0, 3) for r in range(1, ws.nrows)])
    def parts(path):
        cd = xlrd.compdoc.CompDoc(open(path, 'rb').read(), logfile=open('/dev/null', 'w'))
        stream = cd.get_named_stream('Workbook')
        others = {d.name: cd.get_named_stream(d.name) for d in cd.dirlist
                  if d.etype == 2 and d.name.lower() != 'workbook'}
        at, sheets = 0, {}
        while True:
            typ, ln = struct.unpack_from('<HH', stream, at)
            if typ == 0x0085:
                sheets[stream[at + 12: at + 12 + stream[at + 10]].decode('latin-1')] = \
                    struct.unpack_from('<I', stream, at + 4)[0]
            at += 4 + ln
            if typ == 0x000A:
                break
        p, body = sheets['Other'], bytearray()
        while True:
            typ, ln = struct.unpack_from('<HH', stream, p)
            rec = bytearray(stream[p: p + 4 + ln])
            if typ == 0x020B:
                rec[16:] = b'\0' * (len(rec) - 16)
            body += rec
            p += 4 + ln
            if typ == 0x000A:
                break
        return others, bytes(body)
    print(parts(before) == parts(after), [])
)";

} // namespace

// Header fills, borders and column widths set on a sheet that another program wrote: the
// cells keep their values, fonts and number formats, a gap in the header gets a formatted
// empty cell, a width inside a range of columns splits it, and nothing else changes.
TEST(KeptSheetFormat, HeaderAndWidthsOfASheetWrittenByAnotherProgram) {
    // Each program writes the same workbook and the file name fixes the format. LibreOffice
    // appears twice because it converts to both formats.
    struct Case {
        const char* program;
        const char* file;
    };
    const Case cases[] = {{"xlsxwriter", "book.xlsx"},
                          {"openpyxl", "book.xlsx"},
                          {"libreoffice", "book.xlsx"},
                          {"xlwt", "book.xls"},
                          {"libreoffice", "book.xls"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.file);
        TempDir dir;
        // The file the other program wrote stays unchanged beside the edited copy, so kCheck can
        // compare the two.
        const fs::path original = dir / (std::string("original-") + c.file), edited = dir / c.file;
        // Program and path travel in a single argument joined by |, which kMake splits.
        wbtest::run_python(kMake, std::string(c.program) + "|" + original.string());
        fs::copy_file(original, edited);
        {
            auto book = WorkbookEditor::open(edited);
            ASSERT_EQ(book->sheet_name(0), "Data");
            // Column B lies inside the A to C range each program set to 12. The check accepts
            // anything within 0.72 of 12 rather than an exact value.
            EXPECT_NEAR(book->column_width(0, 1), 12, 0.72);
            // The percentage cell shows its stored value 0.25, not 25%. Columns D and E hold no
            // header cells yet, so the row has three texts.
            EXPECT_EQ(book->row_texts(0, 0), (std::vector<std::string>{"name", "amount", "0.25"}));
            // Columns 3 and 4 (D and E) have no cell in the header row, so formatting them must
            // create formatted empty cells, which kCheck reports with the value None.
            for (std::uint32_t col = 0; col < 5; ++col)
                book->set_header_style(0, col, HeaderStyle{0xFFC864, true});
            // Column B sits inside the range that gives A to C their width. Setting B alone must
            // split that range: A and C keep their old width while B becomes 30.
            book->set_column_width(0, 1, 30);
            EXPECT_DOUBLE_EQ(book->column_width(0, 1), 30);
            book->save();
        }
        const bool xlsx = fs::path(c.file).extension() == ".xlsx";
        // xlrd gives the fill as the palette RGB triple and a thin border as line style 1, where
        // openpyxl gives the ARGB string and thin.
        const std::string fill = xlsx ? "FFFFC864" : "(255, 204, 153)";
        const std::string line = xlsx ? "thin" : "1";
        const std::string pct = "0%";
        const std::string general = "General";
        // One line per column A to E: value, fill, left border, bottom border, bold and number
        // format. A keeps its bold font, C its 0% format, and the others General. The next line
        // says A and C kept their widths, B reads 30.0 and both data rows are intact, with ints in
        // .xlsx and floats in .xls. The final True and [] say that nothing outside the edited
        // sheet changed and that no package entry was added.
        const std::string expected =
            "A name " + fill + " " + line + " " + line + " True " + general + "\n" + "B amount " +
            fill + " " + line + " " + line + " False " + general + "\n" + "C 0.25 " + fill + " " +
            line + " " + line + " False " + pct + "\n" + "D None " + fill + " " + line + " " +
            line + " False " + general + "\n" + "E None " + fill + " " + line + " " + line +
            " False " + general + "\n" +
            (xlsx ? "True 30.0 True [['tea', 2.5, 1], ['milk', 1.25, 0]]\nTrue []\n"
                  : "True 30.0 True [['tea', 2.5, 1.0], ['milk', 1.25, 0.0]]\nTrue []\n");
        // The two paths are joined by | in the order kCheck expects, before first.
        EXPECT_EQ(wbtest::run_python(kCheck, original.string() + "|" + edited.string()), expected);
    }
}

// Sheets whose first row is missing or that have no cells at all, and sheets of many row
// blocks, get their header formats; every position that moved stays right, and only the
// active sheet is selected. The workbooks come from another program, from LibreOffice (the
// same converted to the binary format) and from our own writer.
TEST(KeptSheetFormat, FirstRowMissingEmptySheetsAndManyRowBlocks) {
    // Three sources. openpyxl writes the .xlsx, LibreOffice converts that same workbook to .xls,
    // and ours writes .xls directly; only the first is OOXML.
    for (const char* source : {"openpyxl", "libreoffice", "ours"}) {
        SCOPED_TRACE(source);
        const bool xlsx = std::string(source) == "openpyxl";
        TempDir dir;
        const fs::path file = dir / (xlsx ? "shapes.xlsx" : "shapes.xls");
        // Our own writer builds the same three sheets that the Python script makes.
        if (std::string(source) == "ours") {
            auto book = WorkbookEditor::create(file, WriteFormat::Biff8);
            // The empty header gives the first row no cells, so the sheet starts with row 1
            // missing.
            const auto late = book->add_sheet("Late", std::vector<std::string>{});
            // The 38 empty rows for r = 1 to 38 take rows 2 to 39, so the row with late in column
            // B lands on row 40, matching B40 in the script.
            for (int r = 1; r < 39; ++r)
                book->append_row(late, std::vector<CellValue>{});
            book->append_row(late,
                             std::vector<CellValue>{CellValue::empty(), CellValue::of("late")});
            // Position 1 equals the sheet count here, so Empty follows Late and Many comes last:
            // Late, Empty, Many.
            book->add_blank_sheet(1, "Empty");
            // The header plus the 99 rows for r = 2 to 100 make 100 rows. For row 100, r / 4.0 is
            // 25, which the CSV check below expects.
            const auto many =
                book->add_sheet("Many", std::vector<std::string>{"1", "row 1", "0.25"});
            for (int r = 2; r <= 100; ++r)
                book->append_row(many,
                                 std::vector<CellValue>{CellValue::of(r),
                                                        CellValue::of("row " + std::to_string(r)),
                                                        CellValue::of(r / 4.0)});
            book->save();
        } else {
            // Writes Late with only B40 filled, Empty with no cells and Many with 100 rows. For
            // .xls the saved .xlsx is converted by LibreOffice in the same directory, with its
            // profile kept there.
            wbtest::run_python(R"(
import sys, os, subprocess
path = sys.argv[1]
import openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Late'
ws['B40'] = 'late'
wb.create_sheet('Empty')
many = wb.create_sheet('Many')
for r in range(1, 101):
    many.append([r, 'row %d' % r, r / 4])
work = os.path.dirname(path)
wb.save(os.path.join(work, 'shapes.xlsx'))
if path.endswith('.xls'):
    subprocess.run(['soffice', '-env:UserInstallation=file://' + work + '/profile', '--headless',
                    '--convert-to', 'xls:MS Excel 97', '--outdir', work,
                    os.path.join(work, 'shapes.xlsx')], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
)",
                               file.string());
        }
        {
            auto book = WorkbookEditor::open(file);
            ASSERT_EQ(book->sheet_count(), 3u);
            // Every sheet gets a fill on B1 and D1, a thin border only on B1 because the flag is
            // col == 1, and width 15 for column D. For Late and Empty this creates cells in a
            // first row that had none.
            for (std::size_t sheet = 0; sheet < 3; ++sheet) {
                for (std::uint32_t col : {1u, 3u})
                    book->set_header_style(sheet, col, HeaderStyle{0xFFC864, col == 1});
                book->set_column_width(sheet, 3, 15);
            }
            // Index 2 is Many. Late and Empty must end up not selected, whatever the source
            // marked.
            book->set_active_sheet(2);
            book->save();
            // The editor still answers after save(), and Many's header texts are unchanged by the
            // formatting.
            EXPECT_EQ(book->row_texts(2, 0), (std::vector<std::string>{"1", "row 1", "0.25"}));
        }
        const std::string out = wbtest::run_python(R"(
import sys
path = sys.argv[1]
if path.endswith('.xlsx'):
    import openpyxl
    wb = openpyxl.load_workbook(path)
    stored = openpyxl.load_workbook(path, read_only=True)
    print([stored[ws.title].calculate_dimension() for ws in wb])
    for ws in wb:
        b, d = ws['B1'], ws['D1']
        print(ws.title, bool(ws.sheet_view.tabSelected), b.value, b.fill.fgColor.rgb,
              b.border.top.style, d.fill.fgColor.rgb, d.border.top.style,
              ws.column_dimensions['D'].width, ws.max_row, ws.cell(ws.max_row, 2).value)
else:
    import xlrd
    wb = xlrd.open_workbook(path, formatting_info=True)
    for ws in wb.sheets():
        b, d = (wb.xf_list[ws.cell(0, c).xf_index] for c in (1, 3))
        print(ws.name, bool(ws.sheet_selected), ws.cell(0, 1).value or None,
              'FFFFC864' if wb.colour_map[b.background.pattern_colour_index] == (255, 204, 153) else None,
              'thin' if b.border.top_line_style == 1 else None,
              'FFFFC864' if wb.colour_map[d.background.pattern_colour_index] == (255, 204, 153) else None,
              'thin' if d.border.top_line_style == 1 else None,
              ws.colinfo_map[3].width / 256, ws.nrows, ws.cell(ws.nrows - 1, 1).value or None)
)",
                                                   file.string());
        // For .xlsx the stored dimension of each sheet must cover the new header cells: B1:D40 for
        // Late, A1:D1 for Empty, A1:D100 for Many. Each sheet then shows fills on B1 and D1, a
        // border on B1 only, D at width 15, and its last row at 40, 1 and 100 with that row's
        // column B text.
        EXPECT_EQ(out, std::string(xlsx ? "['B1:D40', 'A1:D1', 'A1:D100']\n" : "") +
                           "Late False None FFFFC864 thin FFFFC864 None 15.0 40 late\n"
                           "Empty False None FFFFC864 thin FFFFC864 None 15.0 1 None\n"
                           "Many True row 1 FFFFC864 thin FFFFC864 None 15.0 100 row 100\n");
        if (!xlsx) {
            // The binary file must also pass the row block check. LibreOffice must still read it
            // with Many's last row and the Late sheet present.
            EXPECT_EQ(wbtest::row_block_faults(file), "ok\n");
            const std::string csv = wbtest::libreoffice_csv(file, dir / "csv");
            EXPECT_NE(csv.find("\n100,row 100,25\n"), std::string::npos) << csv;
            EXPECT_NE(csv.find("== Late\n"), std::string::npos) << csv;
        }
    }
}
