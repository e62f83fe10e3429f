#include "platform/workbook/ValueRules.h"
#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/WorkbookReader.h"
#include "platform/workbook/workbook_editor.h"
#include "tests/platform/workbook/writers/reader_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace workbook;
namespace fs = std::filesystem;

namespace {

// Every stored cell that holds a value, as "sheet!row,column type text" lines.
std::string cell_values(const fs::path& file) {
    auto reader = open_workbook_reader(file.string());
    const WorkbookInfo& info = reader->info();
    std::ostringstream out;
    for (std::size_t s = 0; s < info.sheets.size(); ++s) {
        out << "== " << info.sheets[s].name << "\n";
        reader->read_sheet(s, [&](std::uint32_t row, std::span<const RowCell> cells) {
            for (const RowCell& c : cells) {
                if (c.type == CellType::Empty)
                    continue;
                const FormatKind kind = c.format < info.formats.size() ? info.formats[c.format].kind
                                                                       : FormatKind::General;
                out << row << "," << c.column << " " << static_cast<int>(c.type) << " "
                    << value_text(c.type, c.number, c.text, kind, info.date_system) << "\n";
            }
            return true;
        });
    }
    return out.str();
}

} // namespace

// Every workbook of the reading tests that can be edited (written by openpyxl, xlsxwriter,
// xlwt, LibreOffice and by hand: prefixed and strict namespaces, cells without references,
// several date systems, an embedded chart, BIFF8 in a stream named "Book", a damaged format)
// gets header formats and a width on every sheet: the values of every cell stay as they were
// and both independent readers still open the file.
TEST(EditFixtures, HeaderFormatsLeaveEveryValueOfEveryFixture) {
    std::vector<fs::path> files;
    for (const auto& dir : {fs::path(WORKBOOK_FIXTURE_DIR), fs::path(WORKBOOK_FIXTURE_DIR) / "lo",
                            fs::path(WORKBOOK_FIXTURE_DIR) / "quirks"})
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".xlsx" || e.path().extension() == ".xls")
                files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 20u);
    TempDir dir;
    int edited = 0;
    std::string paths;
    for (const fs::path& original : files) {
        SCOPED_TRACE(original.string());
        std::string before;
        try {
            before = cell_values(original);
        } catch (const WorkbookError&) {
            continue; // a damaged or encrypted fixture: nothing to keep
        }
        const fs::path copy =
            dir / (original.parent_path().filename().string() + "-" + original.filename().string());
        fs::copy_file(original, copy);
        try {
            auto book = WorkbookEditor::open(copy);
            for (std::size_t s = 0; s < book->sheet_count(); ++s) {
                for (std::uint32_t col = 0; col < 4; ++col)
                    book->set_header_style(s, col, HeaderStyle{0xFFC864, col % 2 == 0});
                book->set_column_width(s, 2, 17.5);
            }
            book->set_active_sheet(book->sheet_count() - 1);
            book->save();
        } catch (const WriteError& e) {
            EXPECT_TRUE(e.kind() == WriteErrorKind::ReadOnlyFormat ||
                        e.kind() == WriteErrorKind::Unreadable)
                << e.what();
            continue;
        }
        EXPECT_EQ(cell_values(copy), before);
        ++edited;
        paths += (paths.empty() ? "" : "|") + copy.string();
    }
    EXPECT_GE(edited, 20);
    const std::string out = wbtest::run_python(R"(
import sys, warnings, openpyxl, xlrd
warnings.simplefilter('ignore')  # openpyxl warns about the strict namespaces of one fixture
for path in sys.argv[1].split('|'):
    if path.endswith('.xlsx'):
        for ws in openpyxl.load_workbook(path):
            assert ws['A1'].fill.fgColor.rgb == 'FFFFC864', path
            assert ws.column_dimensions['C'].width == 17.5, path
    else:
        wb = xlrd.open_workbook(path, formatting_info=True)
        for ws in wb.sheets():
            assert wb.xf_list[ws.cell_xf_index(0, 0)].background.fill_pattern == 1, path
            assert ws.colinfo_map[2].width == 17.5 * 256, path
print('OK')
)",
                                               paths);
    EXPECT_EQ(out, "OK\n");
}

// A package that stores a part twice is not edited: which copy it holds cannot be told.
TEST(EditFixtures, APackageStoringAPartTwiceIsNotEdited) {
    TempDir dir;
    const fs::path copy = dir / "twice.xlsx";
    fs::copy_file(fs::path(WORKBOOK_FIXTURE_DIR) / "quirks" / "twice.xlsx", copy);
    try {
        WorkbookEditor::open(copy);
        ADD_FAILURE() << "opened";
    } catch (const WriteError& e) {
        EXPECT_EQ(e.kind(), WriteErrorKind::Unreadable);
        EXPECT_EQ(e.what(), "The workbook is damaged: the part xl/worksheets/sheet1.xml is "
                            "stored twice (" +
                                copy.string() + ").");
    }
}
