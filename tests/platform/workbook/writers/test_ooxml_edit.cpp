/*
 * Checks WorkbookEditor on OOXML packages in three ways: adding and deleting sheets in a macro
 * workbook that xlsxwriter wrote, extending a workbook our own writer made, and keeping carriage
 * returns in shared strings. Each edit is followed by Python checks with openpyxl and zipfile. The
 * first test also compares the kept sheets through LibreOffice CSV exports taken before and after
 * the edit. That test requires every package entry outside a fixed set of rewritten parts to match
 * in bytes, CRC, compressed size and compression method. An edit may therefore touch only the
 * workbook, its relationships, content types, shared strings, styles, app properties and the parts
 * of sheets it edits or removes.
 */
#include "platform/workbook/workbook_editor.h"
#include "tests/platform/workbook/writers/reader_check.h"

#include <gtest/gtest.h>

#include <vector>

using namespace workbook;
namespace fs = std::filesystem;

// A macro workbook written by another program, with a chart, a picture, comments, data validation,
// defined names, a hidden sheet and document properties, gets a sheet added and one deleted.
TEST(OoxmlEditing, AddAndDeleteSheetsKeepTheRestByteForByte) {
    TempDir dir;
    // The edit works on a copy, so the untouched file can be compared with it entry by entry.
    const fs::path original = dir / "rich.xlsm", edited = dir / "edited.xlsm";
    wbtest::run_python(R"(
import sys, os, xlsxwriter
out = sys.argv[1]
vba = os.path.join(os.path.dirname(out), 'vbaProject.bin')
open(vba, 'wb').write(bytes(range(256)) * 40)
wb = xlsxwriter.Workbook(out)
wb.set_properties({'title': 'Rich book', 'author': 'someone'})
wb.add_vba_project(vba)
bold = wb.add_format({'bold': True, 'bg_color': '#CCFFCC'})
data = wb.add_worksheet('Data')
data.write_row(0, 0, ['item', 'amount'], bold)
for r, (item, amount) in enumerate([('tea', 2.5), ('milk', 1.25), ('bread', 3)], start=1):
    data.write_row(r, 0, [item, amount])
data.write_comment('A2', 'a note')
data.data_validation('B2:B4', {'validate': 'decimal', 'criteria': '>', 'value': 0})
chart = wb.add_chart({'type': 'column'})
chart.add_series({'values': '=Data!$B$2:$B$4'})
data.insert_chart('D2', chart)
import struct, zlib
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
png = os.path.join(os.path.dirname(out), 'dot.png')
pixels = b''.join(b'\0' + b'\xff\xc8\x64' * 4 for _ in range(4))
open(png, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 4, 4, 8, 2, 0, 0, 0))
                      + chunk(b'IDAT', zlib.compress(pixels)) + chunk(b'IEND', b''))
data.insert_image('H2', png)
calc = wb.add_worksheet('Calc')
calc.write_formula('A1', '=SUM(Data!B2:B4)', None, 6.75)
drop = wb.add_worksheet('Drop')
drop.write('A1', 'to be deleted')
drop.write_comment('A1', 'goes with its sheet')
hidden = wb.add_worksheet('Hidden')
hidden.write('A1', 'hidden text')
hidden.hide()
wb.define_name('Amounts', '=Data!$B$2:$B$4')
wb.define_name('Drop!Local', '=Drop!$A$1')
wb.define_name('Hidden!Kept', '=Hidden!$A$1')
wb.close()
)",
                       original.string());
    fs::copy_file(original, edited);
    {
        auto book = WorkbookEditor::open(edited);
        // The hidden sheet counts too: Data, Calc, Drop and Hidden take indexes 0 to 3, so Drop is
        // 2.
        ASSERT_EQ(book->sheet_count(), 4u);
        EXPECT_EQ(book->format(), WriteFormat::Ooxml);
        // New is appended as index 4. Its header style, width and rows are set while that index
        // still holds, because deleting Drop below moves New to 3.
        const auto added = book->add_sheet("New", std::vector<std::string>{"id", "name"});
        book->set_header_style(added, 0, HeaderStyle{0xFFC864, true});
        book->set_column_width(added, 1, 21.6);
        for (int i = 0; i < 50; ++i)
            book->append_row(added,
                             std::vector<CellValue>{CellValue::of(i),
                                                    CellValue::of("tea " + std::to_string(i))});
        // The header of a kept sheet with a chart, a picture, comments and validation.
        book->set_header_style(0, 1, HeaderStyle{0xFFC864, true});
        // Data is sheet 0. Its part, xl/worksheets/sheet1.xml, is the one sheet part the checker
        // allows to change.
        book->set_column_width(0, 0, 30);
        // Deleting index 2 removes Drop. Its part, relationships, comments and VML drawing must
        // leave the package, its local name Drop!Local must go, and Hidden!Kept's localSheetId
        // must fall from 3 to 2.
        book->delete_sheet(2);
        book->save();
    }
    // The checker asserts item by item and prints OK only when all pass. app.xml must list four
    // worksheets and two named ranges, with Hidden!Kept under its sheet prefix.
    const std::string out = wbtest::run_python(R"(
import sys, zipfile, openpyxl
before_path, after_path = sys.argv[1].split('|')
before, after = zipfile.ZipFile(before_path), zipfile.ZipFile(after_path)
rewritten = {'xl/workbook.xml', 'xl/_rels/workbook.xml.rels', '[Content_Types].xml',
             'xl/sharedStrings.xml', 'xl/styles.xml', 'docProps/app.xml',
             'xl/worksheets/sheet1.xml'}
gone = {'xl/worksheets/sheet3.xml', 'xl/worksheets/_rels/sheet3.xml.rels'}
names_after = set(after.namelist())
for info in before.infolist():
    n = info.filename
    if n in rewritten:
        continue
    if n in gone:
        assert n not in names_after, n
        continue
    if n not in names_after:
        # the comments and drawing of the deleted sheet go with it
        assert 'comments' in n or 'vmlDrawing' in n, n
        continue
    a = after.getinfo(n)
    assert (info.CRC, info.compress_size, info.compress_type) == (a.CRC, a.compress_size, a.compress_type), n
    assert before.read(n) == after.read(n), n
assert after.read('xl/vbaProject.bin') == before.read('xl/vbaProject.bin')
assert after.read('xl/media/image1.png') == before.read('xl/media/image1.png')
wb = openpyxl.load_workbook(after_path)
assert wb.sheetnames == ['Data', 'Calc', 'Hidden', 'New'], wb.sheetnames
assert wb['Hidden'].sheet_state == 'hidden'
assert wb['Calc']['A1'].value == '=SUM(Data!B2:B4)'
new = wb['New']
assert [c.value for c in new[1]] == ['id', 'name']
assert new['B51'].value == 'tea 49' and new['A51'].value == 49
assert new['A1'].fill.fgColor.rgb == 'FFFFC864' and new['A1'].border.left.style == 'thin'
assert new['B1'].fill.fill_type is None
assert new.column_dimensions['B'].width == 21.6
assert wb['Data']['A1'].font.b and wb['Data']['A2'].comment.text.startswith('a note')
assert len(wb['Data']._images) == 1, 'openpyxl sees no pictures: is python3-pil installed?'
assert len(wb['Data']._charts) == 1
head = wb['Data']['B1']
assert head.value == 'amount' and head.font.b and head.fill.fgColor.rgb == 'FFFFC864'
assert head.border.right.style == 'thin' and wb['Data']['A1'].fill.fgColor.rgb == 'FFCCFFCC'
assert wb['Data'].column_dimensions['A'].width == 30
assert len(wb['Data'].data_validations.dataValidation) == 1
names = wb.defined_names.definedName
assert sorted(n.name for n in names) == ['Amounts', 'Kept'], [n.name for n in names]
kept = [n for n in names if n.name == 'Kept'][0]
assert kept.localSheetId == 2, kept.localSheetId
import xml.etree.ElementTree as ET
vt = '{http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes}'
app = ET.fromstring(after.read('docProps/app.xml'))
heads = [v[0].text for v in app.iter(vt + 'variant')]
titles = [t.text for t in app.iter(vt + 'lpstr')][len(heads) // 2:]
assert heads == ['Worksheets', '4', 'Named Ranges', '2'], heads
assert titles == ['Data', 'Calc', 'Hidden', 'New', 'Amounts', 'Hidden!Kept'], titles
assert [v.get('size') for v in app.iter(vt + 'vector')] == ['4', '6']
assert b'Rich book' in after.read('docProps/core.xml')
print('OK')
)",
                                               original.string() + "|" + edited.string());
    EXPECT_EQ(out, "OK\n");
    // LibreOffice's CSV export puts each sheet under an "== name" heading. The three kept sheets
    // must read the same before and after the edit.
    const std::string before_csv = wbtest::libreoffice_csv(original, dir / "before");
    const std::string after_csv = wbtest::libreoffice_csv(edited, dir / "after");
    for (const std::string sheet : {"== Data\n", "== Calc\n", "== Hidden\n"}) {
        const auto a = before_csv.find(sheet), b = after_csv.find(sheet);
        ASSERT_NE(a, std::string::npos) << before_csv;
        ASSERT_NE(b, std::string::npos) << after_csv;
        // Each section runs from its heading to the next "== ". For the last sheet find returns
        // npos, and substr then takes the rest of the text.
        EXPECT_EQ(before_csv.substr(a, before_csv.find("== ", a + 3) - a),
                  after_csv.substr(b, after_csv.find("== ", b + 3) - b));
    }
    // New's export must start with its header and the first appended row, the integer 0 and "tea
    // 0".
    EXPECT_NE(after_csv.find("== New\nid,name\n0,tea 0\n"), std::string::npos) << after_csv;
}

// Sheets added to a workbook that our own writer made, saved, reopened and extended again.
TEST(OoxmlEditing, ReopenedWorkbookGetsMoreSheets) {
    TempDir dir;
    const fs::path file = dir / "book.xlsx";
    {
        auto book = WorkbookEditor::create(file, WriteFormat::Ooxml);
        const auto s = book->add_sheet("first", std::vector<std::string>{"a"});
        book->append_row(s, std::vector<CellValue>{CellValue::of("one")});
        book->save();
    }
    {
        auto book = WorkbookEditor::open(file);
        // Names clash regardless of case, also against a sheet read back from the file.
        EXPECT_THROW(book->add_sheet("FIRST", std::vector<std::string>{"a"}), WriteError);
        const auto s = book->add_sheet("second", std::vector<std::string>{"b"});
        // The date serial 45000 reads back in openpyxl as 2023-03-15 00:00:00.
        book->append_row(s,
                         std::vector<CellValue>{CellValue::of("two"), CellValue::date_time(45000)});
        book->save();
    }
    const std::string out = wbtest::run_python(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(wb.sheetnames, wb['first']['A2'].value, wb['second']['A2'].value, wb['second']['B2'].value)
)",
                                               file.string());
    EXPECT_EQ(out, "['first', 'second'] one two 2023-03-15 00:00:00\n");
}

// The shared strings a workbook had keep their carriage returns when it is edited.
TEST(OoxmlEditing, KeptTextsKeepTheirCarriageReturns) {
    TempDir dir;
    const fs::path file = dir / "lines.xlsx";
    {
        auto book = WorkbookEditor::create(file, WriteFormat::Ooxml);
        const auto s = book->add_sheet("S", std::vector<std::string>{"t"});
        // The text mixes a CRLF pair and a lone CR, and both must survive a round trip.
        book->append_row(s, std::vector<CellValue>{CellValue::of("a\r\nb\rc")});
        book->save();
    }
    auto book = WorkbookEditor::open(file);
    // Adding a sheet and saving makes the editor write the shared strings again, so the earlier
    // text has to be carried through that rewrite unchanged.
    book->add_sheet("more", std::vector<std::string>{"u"});
    book->save();
    // repr prints the escapes, so the exact characters are compared: \r\n between a and b, and a
    // lone \r before c.
    EXPECT_EQ(wbtest::run_python(R"(
import sys, openpyxl
print(repr(openpyxl.load_workbook(sys.argv[1])['S']['A2'].value))
)",
                                 file.string()),
              "'a\\r\\nb\\rc'\n");
}
