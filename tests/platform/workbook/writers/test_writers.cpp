/*
 * Builds workbooks with WorkbookEditor in the OOXML and BIFF8 formats, saves them and reads them
 * back with openpyxl, xlrd and LibreOffice to check values, header styles, column widths and date
 * formats. fill_sample gives each of these readers the same two sheets, and script() joins the
 * shared EXPECTED table and its compare() with a body that maps one reader's cells to plain Python
 * values. The other tests push the writers' limits: shared strings over many CONTINUE records or
 * past the OOXML lookup, too many columns for BIFF8, texts cut to a cell's length and tallied by
 * take_cut_texts, clashing sheet names, and bytes that are not valid UTF-8.
 */
#include "platform/workbook/workbook_editor.h"
#include "tests/platform/workbook/writers/reader_check.h"

#include <gtest/gtest.h>

#include <vector>

using namespace workbook;
namespace fs = std::filesystem;

namespace {

// Header style set on every column of People; both readers must find a solid fill and thin borders
// on all four edges of the header cells, while the data cells below have neither.
const HeaderStyle kHeader{0xFFC864, true};

// Two sheets: one with every kind of value and formatted headers, one long enough for
// several row blocks.
void fill_sample(WorkbookEditor& book) {
    const std::vector<std::string> header{"id", "name", "score", "when", "ok"};
    const auto people = book.add_sheet("People", header);
    for (std::uint32_t j = 0; j < header.size(); ++j)
        book.set_header_style(people, j, kHeader);
    book.set_column_width(people, 1, 21.6);
    book.set_column_width(people, 4, 300); // clamped to 255
    using V = CellValue;
    // The third row ends in two empty values and the fourth holds only three, so compare() strips
    // trailing empty cells on both sides before matching rows. The date_time serials carry a
    // fraction of a day: 45000.5 must read back at noon.
    const std::vector<std::vector<V>> rows{
        {V::of(1), V::of("Ann"), V::of(3.5), V::date_time(45000.5), V::boolean(true)},
        {V::of(2), V::of("B\xC3\xA9 & <co> \"x\""), V::of(-0.1), V::date_time(45001),
         V::boolean(false)},
        {V::of(3), V::of("tab\there\nnewline"), V::of(1e300), V::empty(), V::empty()},
        {V::of(4), V::of("ctrl\x01 _x0041_ kept"), V::of(123456789012.0)},
        {V::of(5), V::of("\xE6\x97\xA5\xE6\x9C\xAC text"), V::of(536870912)},
    };
    for (const auto& r : rows)
        book.append_row(people, r);

    const std::vector<std::string> one{"n", "text"};
    const auto second = book.add_sheet("my sheet-2", one);
    // Seventy rows go past one row block; row i holds i * 1.25, so the last holds 86.25.
    for (int i = 0; i < 70; ++i)
        book.append_row(second, std::vector<V>{V::of(i * 1.25), V::of("row " + std::to_string(i))});
}

// What both readers must see, as Python data; dates as ISO texts.
const char* kExpected = R"(
EXPECTED = {
  'People': [
    ['id', 'name', 'score', 'when', 'ok'],
    [1, 'Ann', 3.5, '2023-03-15T12:00:00', True],
    [2, 'B\u00e9 & <co> "x"', -0.1, '2023-03-16T00:00:00', False],
    [3, 'tab\there\nnewline', 1e300, None, None],
    [4, 'ctrl\x01 _x0041_ kept', 123456789012.0],
    [5, '\u65e5\u672c text', 536870912],
  ],
  'my sheet-2': [['n', 'text']] + [[i * 1.25, 'row %d' % i] for i in range(70)],
}
def same(a, b):
    return a == b if not isinstance(a, float) or not isinstance(b, (int, float)) else float(a) == float(b)
def compare(name, got):
    want = EXPECTED[name]
    # readers pad short rows: drop trailing empty cells
    got = [list(r) for r in got]
    for r in got:
        while r and r[-1] is None:
            r.pop()
    want = [[c for c in r] for r in want]
    for r in want:
        while r and r[-1] is None:
            r.pop()
    if len(got) != len(want):
        raise SystemExit('%s: %d rows, want %d' % (name, len(got), len(want)))
    for i, (g, w) in enumerate(zip(got, want)):
        if len(g) != len(w) or not all(same(x, y) for x, y in zip(g, w)):
            raise SystemExit('%s row %d: %r != %r' % (name, i, g, w))
)";

// Joins the shared EXPECTED table and compare() with a reader's script, which then only turns each
// cell into a plain Python value and calls compare per sheet.
std::string script(const char* body) {
    return std::string(kExpected) + body;
}

} // namespace

TEST(OoxmlWriter, NewWorkbookReadsBackInOpenpyxl) {
    TempDir dir;
    const fs::path file = dir / "out.xlsx";
    {
        // The editor lives in its own block, so it is gone before the reader opens the file.
        auto book = WorkbookEditor::create(file, WriteFormat::Ooxml);
        fill_sample(*book);
        EXPECT_FALSE(fs::exists(file)); // nothing before save
        book->save();
    }
    // openpyxl gives datetimes and leaves _x0001_ escapes encoded, so value() maps both to the
    // forms in EXPECTED; the checks after compare cover the header style, a plain data cell, both
    // column widths and the date number format.
    const std::string out = wbtest::run_python(script(R"(
import sys, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
assert wb.sheetnames == ['People', 'my sheet-2'], wb.sheetnames
def value(c):
    if isinstance(c, datetime.datetime):
        return c.isoformat()
    if isinstance(c, str):  # this openpyxl leaves control-character escapes encoded
        return c.replace('_x0001_', '\x01')
    return c
for ws in wb.worksheets:
    rows = []
    for row in ws.iter_rows(values_only=True):
        rows.append([value(c) for c in row])
    compare(ws.title, rows)
ws = wb['People']
for cell in ws[1]:
    assert cell.fill.fill_type == 'solid' and cell.fill.fgColor.rgb == 'FFFFC864', cell.fill
    for edge in (cell.border.left, cell.border.right, cell.border.top, cell.border.bottom):
        assert edge.style == 'thin', cell.border
assert ws['A2'].fill.fill_type is None and ws['A2'].border.left.style is None
assert ws.column_dimensions['B'].width == 21.6, ws.column_dimensions['B'].width
assert ws.column_dimensions['E'].width == 255, ws.column_dimensions['E'].width
assert ws['D3'].number_format == 'yyyy\\-mm\\-dd', ws['D3'].number_format
print('OK')
)"),
                                               file.string());
    // A failed check stops the script before it prints OK.
    EXPECT_EQ(out, "OK\n");
}

TEST(Biff8Writer, NewWorkbookReadsBackInXlrd) {
    TempDir dir;
    const fs::path file = dir / "out.xls";
    {
        auto book = WorkbookEditor::create(file, WriteFormat::Biff8);
        fill_sample(*book);
        book->save();
    }
    // formatting_info=True makes xlrd load the XF, palette and format records the style checks
    // use. Booleans come back as numbers and dates as serials decoded with the workbook's
    // datemode. Widths are in 1/256 of a character: 21.6 gives round(5529.6) = 5530 and the
    // clamped 255 gives 65280.
    const std::string out = wbtest::run_python(script(R"(
import sys, xlrd
wb = xlrd.open_workbook(sys.argv[1], formatting_info=True)
assert wb.sheet_names() == ['People', 'my sheet-2'], wb.sheet_names()
def value(c):
    if c.ctype == xlrd.XL_CELL_EMPTY or c.ctype == xlrd.XL_CELL_BLANK:
        return None
    if c.ctype == xlrd.XL_CELL_DATE:
        return xlrd.xldate_as_datetime(c.value, wb.datemode).isoformat()
    if c.ctype == xlrd.XL_CELL_BOOLEAN:
        return bool(c.value)
    return c.value
for sh in wb.sheets():
    compare(sh.name, [[value(sh.cell(r, c)) for c in range(sh.ncols)] for r in range(sh.nrows)])
sh = wb.sheet_by_name('People')
for c in range(5):
    xf = wb.xf_list[sh.cell(0, c).xf_index]
    assert xf.background.fill_pattern == 1, xf.background.fill_pattern
    assert wb.colour_map[xf.background.pattern_colour_index] == (255, 204, 153)
    b = xf.border
    assert (b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style) == (1, 1, 1, 1)
xf = wb.xf_list[sh.cell(1, 0).xf_index]
assert xf.background.fill_pattern == 0 and xf.border.left_line_style == 0
assert sh.colinfo_map[1].width == round(21.6 * 256), sh.colinfo_map[1].width
assert sh.colinfo_map[4].width == 255 * 256, sh.colinfo_map[4].width
assert wb.format_map[wb.xf_list[sh.cell(2, 3).xf_index].format_key].format_str == 'yyyy\\-mm\\-dd'
print('OK')
)"),
                                               file.string());
    EXPECT_EQ(out, "OK\n");
}

TEST(Biff8Writer, SharedStringsSplitAcrossContinueRecords) {
    // Enough distinct texts, with one-byte and two-byte characters, to overflow the SST
    // record many times, including texts longer than a whole record.
    TempDir dir;
    const fs::path file = dir / "strings.xls";
    {
        auto book = WorkbookEditor::create(file, WriteFormat::Biff8);
        const std::vector<std::string> header{"text"};
        const auto s = book->add_sheet("S", header);
        for (int i = 0; i < 3000; ++i) {
            std::string t = "text " + std::to_string(i) + " ";
            // Every seventh text repeats its pair 2000 times, longer than a whole record; the rest
            // repeat it i % 13 times, so texts end at ever different offsets. Odd texts use a
            // two-byte letter outside Latin-1, which the reader expects as U+0416, even texts
            // plain 'ab'.
            const int repeat = i % 7 == 0 ? 2000 : i % 13;
            for (int k = 0; k < repeat; ++k)
                t += i % 2 ? "\xD0\x96" : "ab";
            book->append_row(s, std::vector<CellValue>{CellValue::of(t)});
        }
        book->save();
    }
    // nrows counts the header row, so text i sits in row i + 1 and there are 3001 rows.
    const std::string out = wbtest::run_python(R"(
import sys, xlrd
sh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
assert sh.nrows == 3001
for i in range(3000):
    repeat = 2000 if i % 7 == 0 else i % 13
    want = 'text %d ' % i + ('\u0416' if i % 2 else 'ab') * repeat
    assert sh.cell_value(i + 1, 0) == want, (i, sh.cell_value(i + 1, 0)[:40])
print('OK')
)",
                                               file.string());
    EXPECT_EQ(out, "OK\n");
}

TEST(OoxmlWriter, RepeatedTextsShareSharedStringsPastTheLookupLimit) {
    // More distinct short texts than the writer looks up at a time, between texts that repeat
    // all along and long texts that are never looked up: every cell keeps its text, and a
    // repeated text gets a new entry at most once more after each time the lookup is emptied.
    TempDir dir;
    const fs::path file = dir / "strings.xlsx";
    constexpr int kRows = 70000;
    {
        auto book = WorkbookEditor::create(file, WriteFormat::Ooxml);
        const auto s =
            book->add_sheet("S", std::vector<std::string>{"distinct", "repeated", "long"});
        for (int i = 0; i < kRows; ++i)
            book->append_row(
                s, std::vector<CellValue>{
                       // Each row adds a new d-text, one of 50 r-texts and, on every thousandth
                       // row, one of three 101-character long texts.
                       CellValue::of("d" + std::to_string(i)),
                       CellValue::of("r" + std::to_string(i % 50)),
                       i % 1000 == 0 ? CellValue::of(std::string(100, 'x') + std::to_string(i % 3))
                                     : CellValue::empty()});
        book->save();
    }
    // Only the first 300 bytes of sharedStrings.xml are read, enough for the count and uniqueCount
    // attributes; the leading space in ' count' keeps the search off uniqueCount. Less the three
    // header texts, unique must hold the 70000 d-texts, 70 long entries, one per long cell, and 50
    // to 100 entries for the r-texts.
    const std::string out = wbtest::run_python(R"py(
import sys, zipfile, re, openpyxl
head = zipfile.ZipFile(sys.argv[1]).read('xl/sharedStrings.xml')[:300].decode()
count, unique = (int(re.search(n + '="([0-9]+)"', head).group(1)) for n in (' count', 'uniqueCount'))
rows = list(openpyxl.load_workbook(sys.argv[1], read_only=True)['S'].values)
assert rows[0] == ('distinct', 'repeated', 'long'), rows[0]
for i, row in enumerate(rows[1:]):
    want = ('d%d' % i, 'r%d' % (i % 50), 'x' * 100 + str(i % 3) if i % 1000 == 0 else None)
    assert row == want, (i, row)
print(len(rows) - 1, count, 70000 + 50 + 70 <= unique - 3 <= 70000 + 2 * 50 + 70)
)py",
                                               file.string());
    // count is every cell that refers to a shared string: 3 headers, 2 per row and 1 per thousand
    // rows, 3 + 140000 + 70 = 140073.
    EXPECT_EQ(out, std::to_string(kRows) + " " + std::to_string(3 + 2 * kRows + kRows / 1000) +
                       " True\n");
}

TEST(WorkbookWriters, LibreOfficeReadsBothFormats) {
    TempDir dir;
    // LibreOffice shows a boolean of a binary workbook in the General format as 1 or 0.
    for (const std::string name : {"lo.xlsx", "lo.xls"}) {
        const bool xls = name == "lo.xls";
        const fs::path file = dir / name;
        // format_for_name picks the format from the extension, .xlsx or .xls.
        auto book = WorkbookEditor::create(file, *format_for_name(file));
        fill_sample(*book);
        book->save();
        // In the CSV, quotes inside a text are doubled, the tab and newline stay inside a quoted
        // field, 1e300 prints as 1E+300, and the empty date and boolean of the third row are empty
        // fields.
        const std::string csv = wbtest::libreoffice_csv(file, dir / (name + ".out"));
        EXPECT_NE(csv.find(std::string("== People\n"
                                       "id,name,score,when,ok\n"
                                       "1,Ann,3.5,2023-03-15 12:00:00,") +
                           (xls ? "1" : "TRUE") +
                           "\n2,\"B\xC3\xA9 & <co> \"\"x\"\"\",-0.1,2023-03-16," +
                           (xls ? "0" : "FALSE") +
                           "\n3,\"tab\there\nnewline\",1E+300,,\n"
                           "4,ctrl\x01 _x0041_ kept,123456789012,,\n"),
                  std::string::npos)
            << name << ":\n"
            << csv;
        EXPECT_NE(csv.find("== my sheet-2\nn,text\n0,row 0\n1.25,row 1\n"), std::string::npos)
            << name << ":\n"
            << csv;
        // The last row of the second sheet, 69 * 1.25 = 86.25, shows all 70 rows came through.
        EXPECT_NE(csv.find("86.25,row 69\n"), std::string::npos) << name;
    }
}

TEST(WorkbookWriters, LimitsOfTheFormats) {
    TempDir dir;
    // Three hundred header names give a sheet wider than a BIFF8 book may hold.
    const std::vector<std::string> wide(300, "c");
    {
        auto xls = WorkbookEditor::create(dir / "wide.xls", WriteFormat::Biff8);
        try {
            // The format is known when the sheet is added, so BIFF8 refuses here, before any save.
            xls->add_sheet("wide", wide);
            ADD_FAILURE() << "300 columns accepted in BIFF8";
        } catch (const WriteError& e) {
            EXPECT_EQ(e.kind(), WriteErrorKind::TooManyColumns);
        }
    }
    // A workbook built as OOXML cannot be saved as BIFF8 when it is too wide; no file results.
    auto book = WorkbookEditor::create(dir / "wide.xlsx", WriteFormat::Ooxml);
    book->add_sheet("wide", wide);
    try {
        // The OOXML book took the sheet, so the width is checked when save_as converts it to
        // BIFF8.
        book->save_as(dir / "wide.xls", WriteFormat::Biff8);
        ADD_FAILURE() << "saved 300 columns as BIFF8";
    } catch (const WriteError& e) {
        EXPECT_EQ(e.kind(), WriteErrorKind::TooManyColumns);
    }
    EXPECT_FALSE(fs::exists(dir / "wide.xls"));

    // Over-long texts are cut to the cell limit and counted by sheet and column.
    const auto s = book->add_sheet("long", std::vector<std::string>{"t", "u"});
    // Column 0 gets texts of 40000 and 32768 bytes (first and third row) and column 1 one of
    // 32768; 'short' is not counted, which gives the two entries with counts 2 and 1 checked
    // below.
    book->append_row(s, std::vector<CellValue>{CellValue::of(std::string(40000, 'x'))});
    book->append_row(
        s, std::vector<CellValue>{CellValue::of("short"), CellValue::of(std::string(32768, 'y'))});
    book->append_row(s, std::vector<CellValue>{CellValue::of(std::string(32768, 'x'))});
    const auto cut = book->take_cut_texts();
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].sheet, "long");
    EXPECT_EQ(cut[0].column, 0u);
    EXPECT_EQ(cut[0].count, 2u);
    EXPECT_EQ(cut[1].column, 1u);
    EXPECT_EQ(cut[1].count, 1u);
    // take_cut_texts hands over the tally and empties it, so a second call finds nothing.
    EXPECT_TRUE(book->take_cut_texts().empty());
    book->save();
    const std::string out = wbtest::run_python(R"(
import sys, openpyxl
print(len(openpyxl.load_workbook(sys.argv[1])['long']['A2'].value))
)",
                                               (dir / "wide.xlsx").string());
    // A2 is the first data row, its 40000 one-byte characters cut to 32767.
    EXPECT_EQ(out, "32767\n");
}

TEST(WorkbookWriters, SheetNamesAreCheckedOnAdd) {
    TempDir dir;
    auto book = WorkbookEditor::create(dir / "names.xlsx", WriteFormat::Ooxml);
    const std::vector<std::string> h{"a"};
    book->add_sheet("Data", h);
    try {
        // Names compare without case, so DATA is the sheet Data again.
        book->add_sheet("DATA", h);
        ADD_FAILURE();
    } catch (const WriteError& e) {
        EXPECT_EQ(e.kind(), WriteErrorKind::SheetExists);
    }
    book->add_sheet("a:b", h);
    try {
        book->add_sheet("a/b", h); // a different name written the same way
        ADD_FAILURE();
    } catch (const WriteError& e) {
        EXPECT_EQ(e.kind(), WriteErrorKind::NameCollision);
    }
    // Sheet 1 is stored under its written name, and find_sheet matches that name without case.
    EXPECT_EQ(book->sheet_name(1), "a_b");
    EXPECT_EQ(book->find_sheet("A_B"), 1);
    book->delete_sheet(0);
    EXPECT_EQ(book->sheet_count(), 1u);
    try {
        // With one sheet left, deleting it is refused.
        book->delete_sheet(0);
        ADD_FAILURE();
    } catch (const WriteError& e) {
        EXPECT_EQ(e.kind(), WriteErrorKind::LastSheet);
    }
}

// Texts of any bytes, in both formats: each byte that is not valid UTF-8 (a stray or cut
// sequence, an overlong form, an encoded surrogate, a code point past U+10FFFF) becomes
// U+FFFD; the characters XML cannot carry are escaped in .xlsx and come back; texts over the
// cell limit are cut to 32,767 UTF-16 units without splitting a pair. Both Python readers
// and LibreOffice read every file.
TEST(WorkbookWriters, AnyBytesMakeTextsBothFormatsCarry) {
    TempDir dir;
    const std::string emoji = "\xF0\x9F\x98\x80";
    std::string emojis;
    for (int i = 0; i < 20000; ++i)
        emojis += emoji;
    // The first text is given its length, 17, because it holds NUL bytes a C string would end at.
    // The others mix stray, cut, overlong, surrogate and out-of-range sequences, noncharacters and
    // control characters; the last is 1 + 2 * 20000 = 40001 UTF-16 units long.
    const std::vector<std::string> texts{
        std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\xFF", 17),
        "a\x80z \xC3( \xE2\x82",
        "\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xF8\x88",
        "\xEF\xBF\xBE \xEF\xBF\xBF \x01\x1F " + emoji,
        "a" + emojis,
    };
    // The same texts as Python literals, as a reader must give them back.
    const std::string expected = R"(
WANT = ['\ufffdPNG\r\n\x1a\n\x00\x00\x00\rIHDR\ufffd',
        'a\ufffdz \ufffd( \ufffd\ufffd',
        '\ufffd\ufffd \ufffd\ufffd\ufffd \ufffd\ufffd\ufffd\ufffd \ufffd\ufffd',
        '\ufffe \uffff \x01\x1f \U0001F600',
        'a' + '\U0001F600' * 16383]
)";
    for (const char* name : {"bytes.xls", "bytes.xlsx"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir / name;
        auto book = WorkbookEditor::create(file, *format_for_name(file));
        const auto s = book->add_sheet("S", std::vector<std::string>{"t"});
        for (const std::string& t : texts)
            book->append_row(s, std::vector<CellValue>{CellValue::of(t)});
        // Only the last text passes the limit: 1 + 2 * 16383 = 32767 units, so it keeps 16383
        // emoji, the next pair not fitting whole.
        const auto cut = book->take_cut_texts();
        ASSERT_EQ(cut.size(), 1u);
        EXPECT_EQ(cut[0].count, 1u);
        book->save();
        // The extension picks the reader; the .xlsx branch unescapes what openpyxl leaves encoded,
        // and both print the row count and the last text's length in UTF-16 units.
        const bool xls = fs::path(name).extension() == ".xls";
        EXPECT_EQ(wbtest::run_python(expected +
                                         (xls ? R"(
import sys, xlrd
sh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
got = [sh.cell_value(r, 0) for r in range(1, sh.nrows)]
)"
                                              : R"(
import sys, openpyxl
from openpyxl.utils.escape import unescape  # this openpyxl leaves the escapes encoded
sheet = openpyxl.load_workbook(sys.argv[1])['S']
got = [unescape(r[0]) for r in sheet.iter_rows(min_row=2, values_only=True)]
)") + R"(
for i, (g, w) in enumerate(zip(got, WANT)):
    assert g == w, (i, g[:40], w[:40])
print(len(got), len(got[-1].encode('utf-16-le')) // 2)
)",
                                     file.string()),
                  "5 32767\n");
        const std::string csv = wbtest::libreoffice_csv(file, dir / (std::string(name) + ".out"));
        EXPECT_NE(csv.find("== S\nt\n"), std::string::npos) << csv.substr(0, 200);
        // EF BF BD is U+FFFD in UTF-8, so LibreOffice too shows the replacement for each broken
        // byte.
        EXPECT_NE(csv.find("a\xEF\xBF\xBDz \xEF\xBF\xBD( "), std::string::npos);
    }
}

// Texts of four-byte characters that need CONTINUE records, each starting at another offset
// from the record limit: no pair of surrogates is split between two records, which readers
// decode one by one.
TEST(Biff8Writer, SurrogatePairsStayWholeAcrossContinueRecords) {
    TempDir dir;
    const fs::path file = dir / "pairs.xls";
    {
        auto book = WorkbookEditor::create(file, WriteFormat::Biff8);
        const auto s = book->add_sheet("S", std::vector<std::string>{"t"});
        // The leading 'a's move where the pairs begin by one character for each of the 24 texts;
        // with two-byte storage, 4200 + shift emoji take at least 16800 bytes.
        for (int shift = 0; shift < 24; ++shift) {
            std::string t(static_cast<std::size_t>(shift), 'a');
            t += "\xD0\x96"; // a character outside Latin-1: the text is stored in two bytes
            for (int i = 0; i < 4200 + shift; ++i)
                t += "\xF0\x9F\x98\x80";
            book->append_row(s, std::vector<CellValue>{CellValue::of(t)});
        }
        book->save();
    }
    // The script prints the count of data rows, 24, only if every text came back whole.
    EXPECT_EQ(wbtest::run_python(R"(
import sys, xlrd
sh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
for shift in range(24):
    want = 'a' * shift + '\u0416' + '\U0001F600' * (4200 + shift)
    assert sh.cell_value(shift + 1, 0) == want, shift
print(sh.nrows - 1)
)",
                                 file.string()),
              "24\n");
}
