/*
 * Tests editing existing binary workbooks with WorkbookEditor. Each test writes or copies a
 * workbook, opens it, adds, fills, styles or deletes sheets, saves, then checks the file with
 * outside readers. kStreams gives the Python scripts a parts function that splits a workbook into
 * each sheet's substream bytes and the compound file's other streams. Kept sheets and streams can
 * then be compared byte for byte before and after. LibreOffice's CSV export shows that formulas
 * and values still read right after the edit.
 */
#include "platform/workbook/workbook_editor.h"
#include "tests/platform/workbook/writers/reader_check.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <vector>

using namespace workbook;
namespace fs = std::filesystem;

namespace {

// Python that lists a binary workbook's sheets as (name, substream bytes with the INDEX
// record's positions and the WINDOW2 selected and shown flags blanked) and every other stream
// of its compound file.
const char* kStreams = R"(
import sys, struct, xlrd.compdoc
def parts(path):
    data = open(path, 'rb').read()
    cd = xlrd.compdoc.CompDoc(data, logfile=open('/dev/null', 'w'))
    wb = cd.get_named_stream('Workbook')
    sheets, at = [], 0
    while at < len(wb):
        typ, ln = struct.unpack_from('<HH', wb, at)
        if typ == 0x0085:
            pos = struct.unpack_from('<I', wb, at + 4)[0]
            cch, flags = wb[at + 10], wb[at + 11]
            raw = wb[at + 12: at + 12 + cch * (2 if flags & 1 else 1)]
            name = raw.decode('utf-16-le' if flags & 1 else 'latin-1')
            sheets.append((name, pos))
        at += 4 + ln
        if typ == 0x000A:
            break
    out = {}
    for name, pos in sheets:
        depth, p, body = 0, pos, bytearray()
        while True:
            typ, ln = struct.unpack_from('<HH', wb, p)
            rec = bytearray(wb[p: p + 4 + ln])
            if typ == 0x020B:
                rec[16:] = b'\0' * (len(rec) - 16)
            if typ == 0x023E and depth == 1:
                rec[5] &= 0xF9
            body += rec
            p += 4 + ln
            if typ == 0x0809:
                depth += 1
            elif typ == 0x000A:
                depth -= 1
                if depth == 0:
                    break
        out[name] = bytes(body)
    others = {}
    for i, d in enumerate(cd.dirlist):
        if d.etype == 2 and d.name.lower() != 'workbook':
            others[d.name] = cd.get_named_stream(d.name)
    return out, others
)";

} // namespace

// xlwt builds three sheets: the middle one hidden, and a formula on Data that refers to Other, so
// deleting the middle one tests both byte preservation and references.
TEST(Biff8Editing, AddAndDeleteSheetsKeepTheRestByteForByte) {
    TempDir dir;
    const fs::path original = dir / "xlwt.xls", edited = dir / "edited.xls";
    wbtest::run_python(R"(
import sys, xlwt
wb = xlwt.Workbook(encoding='utf-8')
data = wb.add_sheet('Data')
for r in range(40):
    data.write(r, 0, 'text %d' % r)
    data.write(r, 1, r * 1.5)
hidden = wb.add_sheet('Hidden one')
hidden.visibility = 1
hidden.write(0, 0, 'secret')
other = wb.add_sheet('Other')
other.write(0, 0, 21)
other.write(1, 0, '\u0416 unicode')
data.write(0, 2, xlwt.Formula("Other!A1*2"))
wb.save(sys.argv[1])
)",
                       original.string());
    // The edit works on a copy, so the untouched original is there for the byte comparison.
    fs::copy_file(original, edited);
    {
        // The editor lives only in this scope, so it is gone before the checks read the file.
        auto book = WorkbookEditor::open(edited);
        ASSERT_EQ(book->sheet_count(), 3u);
        EXPECT_EQ(book->sheet_name(1), "Hidden one");
        // The header names become row 0, so 100 appended rows give the 101 rows the script
        // expects. For example, row 57 holds i = 56.
        const auto added = book->add_sheet("New rows", std::vector<std::string>{"id", "name"});
        for (int i = 0; i < 100; ++i)
            book->append_row(added,
                             std::vector<CellValue>{CellValue::of(i),
                                                    CellValue::of("new " + std::to_string(i))});
        // The script reads this back on cell (0,0) of the new sheet as a solid fill with a top
        // border.
        book->set_header_style(added, 0, HeaderStyle{0xFFC864, true});
        // Index 1 is the hidden sheet. It is deleted after the new sheet was added, so the order
        // becomes Data, Other, New rows.
        book->delete_sheet(1);
        book->save();
    }
    // The script joins both paths with a bar and splits them again. Data and Other must match byte
    // for byte, except for the blanked INDEX positions and selection flags. Every other compound
    // stream must match too.
    const std::string out = wbtest::run_python(std::string(kStreams) + R"(
import xlrd
before, before_other = parts(sys.argv[1].split('|')[0])
after, after_other = parts(sys.argv[1].split('|')[1])
assert list(after) == ['Data', 'Other', 'New rows'], list(after)
for name in ('Data', 'Other'):
    assert before[name] == after[name], name
assert before_other == after_other
wb = xlrd.open_workbook(sys.argv[1].split('|')[1], formatting_info=True)
sh = wb.sheet_by_name('New rows')
assert sh.nrows == 101 and sh.cell_value(0, 1) == 'name' and sh.cell_value(100, 1) == 'new 99'
assert sh.cell_value(57, 0) == 56
xf = wb.xf_list[sh.cell(0, 0).xf_index]
assert xf.background.fill_pattern == 1 and xf.border.top_line_style == 1
assert wb.sheet_by_name('Other').cell_value(1, 0) == '\u0416 unicode'
assert wb.sheet_by_name('Data').cell_value(39, 0) == 'text 39'
print('OK')
)",
                                               original.string() + "|" + edited.string());
    // The script prints OK only after every assert passed; a failed assert prints a traceback, and
    // run_python then fails the test.
    EXPECT_EQ(out, "OK\n");
    // The formula on Data still reaches Other after the sheet between them went.
    const std::string csv = wbtest::libreoffice_csv(edited, dir / "csv");
    // Data's C1 is Other!A1*2; with A1 = 21 it must read 42, so the reference followed Other past
    // the deleted sheet.
    EXPECT_NE(csv.find("== Data\ntext 0,0,42\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("== New rows\nid,name\n0,new 0\n"), std::string::npos) << csv;
}

// The export's path for a new workbook: the blank template gets the tables, then loses its
// three blank sheets.
TEST(Biff8Editing, TemplateGetsSheetsAndLosesItsBlankOnes) {
    // The template's three blank sheets plus the two added here make the five the reopened editor
    // must count.
    TempDir dir;
    const fs::path file = dir / "export.xls";
    fs::copy_file(TABULON_EMPTY_WORKBOOK, file);
    {
        auto book = WorkbookEditor::open(file);
        // Each table gets two header names and three rows of an integer and a date-time serial of
        // 45000 + i.
        for (const char* table : {"orders", "my customers"}) {
            const auto s = book->add_sheet(table, std::vector<std::string>{"id", "when"});
            for (int i = 0; i < 3; ++i)
                book->append_row(
                    s, std::vector<CellValue>{CellValue::of(i), CellValue::date_time(45000 + i)});
        }
        book->save();
    }
    {
        // Reopening checks that the first save kept the added sheets. Deleting index 0 three times
        // removes the first three sheets, the template's own, because each deletion shifts the
        // rest down.
        auto book = WorkbookEditor::open(file);
        ASSERT_EQ(book->sheet_count(), 5u);
        for (int i = 0; i < 3; ++i)
            book->delete_sheet(0);
        // ORDERS differs from an existing sheet only by case and is refused with WriteError. The
        // refused name must not appear in the saved file.
        EXPECT_THROW(book->add_sheet("ORDERS", std::vector<std::string>{"x"}), WriteError);
        book->save();
    }
    const std::string out = wbtest::run_python(R"(
import sys, xlrd
wb = xlrd.open_workbook(sys.argv[1], formatting_info=True)
assert wb.sheet_names() == ['orders', 'my customers'], wb.sheet_names()
sh = wb.sheet_by_name('my customers')
assert [sh.cell_value(r, 0) for r in range(4)] == ['id', 0, 1, 2]
assert xlrd.xldate_as_tuple(sh.cell_value(3, 1), wb.datemode)[:3] == (2023, 3, 17)
assert sh.cell(3, 1).ctype == xlrd.XL_CELL_DATE
print('OK')
)",
                                               file.string());
    // The script asserts the sheet order, the header and ids, and that the date-time value reads
    // back as a date cell.
    EXPECT_EQ(out, "OK\n");
}

// A workbook written by another program keeps its document-property streams (small ones and
// one larger than the mini stream takes) and its sheets.
TEST(Biff8Editing, LibreOfficeWorkbookKeepsItsStreams) {
    // openpyxl writes the source with a comment, a cross-sheet formula, a hidden sheet and a
    // description long enough for a property stream over 4096 bytes.
    TempDir dir;
    const fs::path source = dir / "source.xlsx";
    wbtest::run_python(R"(
import sys, openpyxl
from openpyxl.comments import Comment
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Prices'
ws.append(['item', 'price'])
ws.append(['tea', 2.5])
ws['A2'].comment = Comment('a note', 'someone')
wb.create_sheet('Totals')['A1'] = '=SUM(Prices!B2:B2)'
hidden = wb.create_sheet('Secret')
hidden.sheet_state = 'hidden'
hidden['A1'] = 'hidden text'
wb.properties.title = 'Price list'
wb.properties.description = 'A long note. ' * 600  # document properties beyond the mini stream
wb.save(sys.argv[1])
)",
                       source.string());
    const std::string before_csv = wbtest::libreoffice_csv(source, dir / "xls");
    // LibreOffice writes the binary copy the test edits.
    const std::string convert =
        "cd " + dir.path() + " && soffice -env:UserInstallation=file://" +
        (dir / "profile").string() +
        " --headless --convert-to xls --outdir lo source.xlsx >/dev/null 2>&1";
    // The command runs from dir, so the relative outdir lo puts the binary copy at lo/source.xls.
    ASSERT_EQ(std::system(convert.c_str()), 0);
    const fs::path original = dir / "lo" / "source.xls", edited = dir / "edited.xls";
    // As in the first test, a copy is edited and the original is kept for the comparison.
    fs::copy_file(original, edited);
    {
        auto book = WorkbookEditor::open(edited);
        ASSERT_EQ(book->sheet_count(), 3u);
        // One new sheet is added after the three kept ones, with one row below its header.
        const auto s = book->add_sheet("Added", std::vector<std::string>{"n"});
        book->append_row(s, std::vector<CellValue>{CellValue::of(7)});
        book->save();
    }
    // The script also requires other streams to exist, with the smallest under 4096 bytes and the
    // largest over. Both mini-stream and regular-sector streams must then survive.
    const std::string out = wbtest::run_python(std::string(kStreams) + R"(
before, before_other = parts(sys.argv[1].split('|')[0])
after, after_other = parts(sys.argv[1].split('|')[1])
assert list(after) == ['Prices', 'Totals', 'Secret', 'Added'], list(after)
for name in ('Prices', 'Totals', 'Secret'):
    assert before[name] == after[name], name
assert before_other == after_other and before_other, sorted(before_other)
sizes = sorted(len(v) for v in before_other.values())
assert sizes[0] < 4096 and sizes[-1] > 4096, sizes
print('OK')
)",
                                               original.string() + "|" + edited.string());
    EXPECT_EQ(out, "OK\n");
    const std::string after_csv = wbtest::libreoffice_csv(edited, dir / "csv2");
    EXPECT_NE(after_csv.find("== Prices\nitem,price\ntea,2.5\n"), std::string::npos) << after_csv;
    // Totals holds =SUM(Prices!B2:B2), so 2.5 shows the formula still resolves after the edit.
    EXPECT_NE(after_csv.find("== Totals\n2.5\n"), std::string::npos) << after_csv;
    EXPECT_NE(after_csv.find("== Added\nn\n7\n"), std::string::npos) << after_csv;
}
