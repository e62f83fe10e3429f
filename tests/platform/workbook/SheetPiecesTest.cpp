// A large sheet of the .xlsx family is read in pieces on several threads. Whatever the pieces,
// the rows, the layout and any failure must be those of one scan from the start: checked here
// on every fixture workbook and on sheets made to put a cut where only the rows before it tell
// what it means.

#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/WorkbookReader.h"
#include "platform/workbook/containers/Package.h"
#include "platform/workbook/readers/Readers.h"
#include "platform/workbook/readers/sheet_pieces.h"
#include "tests/platform/workbook/SheetReading.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

using namespace workbook;

namespace {

using sheet_reading::Reading;

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const std::uint8_t> span_of(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

Reading read_sheet(const std::string& bytes, std::size_t sheet,
                   const detail::SheetScanOptions& options,
                   std::size_t stop_after = sheet_reading::kAll) {
    return sheet_reading::read(span_of(bytes), sheet, options, stop_after);
}

const detail::SheetScanOptions kOneScan{1u << 20, 0};
// Pieces of a few rows or of one, on one or several workers.
const std::vector<detail::SheetScanOptions> kPieces{{64, 1}, {64, 3}, {300, 2}, {4096, 3}};

// Reads every sheet of the workbook in one scan and in each way of kPieces, also stopping
// after the first row and halfway.
void expect_pieces_read_as_one_scan(const std::string& bytes) {
    std::size_t sheets = 0;
    try {
        sheets = open_workbook_reader(span_of(bytes))->info().sheets.size();
    } catch (const WorkbookError&) {
        return;
    }
    for (std::size_t sheet = 0; sheet < sheets; ++sheet) {
        SCOPED_TRACE("sheet " + std::to_string(sheet));
        const Reading whole = read_sheet(bytes, sheet, kOneScan);
        for (const auto& options : kPieces)
            EXPECT_EQ(read_sheet(bytes, sheet, options), whole)
                << options.piece_bytes << " bytes, " << options.workers << " workers";
        for (const std::size_t stop : {std::size_t{1}, whole.rows.size() / 2 + 1}) {
            const Reading part = read_sheet(bytes, sheet, kOneScan, stop);
            EXPECT_EQ(read_sheet(bytes, sheet, {64, 3}, stop), part) << "stopped after " << stop;
        }
    }
}

const std::string kSheetStart =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    "\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<cols><col min="1" max="2" width="12.5"/></cols><sheetData>)";
const std::string kSheetEnd =
    R"(</sheetData><mergeCells count="2"><mergeCell ref="A1:B1"/><mergeCell ref="C3:D9"/></mergeCells></worksheet>)";

// Rows first..last: a number, an inline text, a date, and a shared-string-free boolean.
std::string rows(int first, int last, const std::string& between = "") {
    std::string out;
    for (int r = first; r <= last; ++r) {
        const std::string n = std::to_string(r);
        out += R"(<row r=")" + n + R"(" spans="1:4"><c r="A)" + n + R"("><v>)" + n +
               R"(.5</v></c><c r="B)" + n + R"(" t="inlineStr"><is><t>text )" + n +
               R"(</t></is></c><c r="C)" + n + R"(" s="1"><v>)" + std::to_string(40000 + r) +
               R"(</v></c><c r="D)" + n + R"(" t="b"><v>)" + std::to_string(r % 2) +
               "</v></c></row>" + between;
    }
    return out;
}

} // namespace

TEST(SheetPieces, EveryFixtureWorkbookReadsAsInOneScan) {
    namespace fs = std::filesystem;
    std::set<std::string> workbooks;
    for (const auto& entry : fs::recursive_directory_iterator(WORKBOOK_FIXTURE_DIR)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".xlsx" || ext == ".xlsm"))
            workbooks.insert(entry.path().string());
    }
    ASSERT_GE(workbooks.size(), 20u);
    for (const auto& path : workbooks) {
        SCOPED_TRACE(path);
        expect_pieces_read_as_one_scan(file_bytes(path));
    }
}

// Sheets where a cut may fall inside markup that only looks like a row, before a row that
// does not name its number, between the halves of a line end, or inside a row longer than a
// piece; sheets with cells outside rows, rows in any order, and malformed or cut-off ones (a
// row whose end a failure keeps back is never handed on).
TEST(SheetPieces, CutsThatOnlyTheRowsBeforeCanPlaceReadAsInOneScan) {
    const std::string fake_row = R"(<row r="7"><c r="A7"><v>7</v></c></row>)";
    const std::string long_text(6000, 'x');
    const std::vector<std::pair<std::string, std::string>> sheets{
        {"plain", kSheetStart + rows(1, 120) + kSheetEnd},
        {"comments", kSheetStart + rows(1, 60, "<!-- " + fake_row + " -->") + kSheetEnd},
        {"cdata", kSheetStart + rows(1, 30) +
                      R"(<row r="31"><c r="B31" t="inlineStr"><is><t><![CDATA[a )" + fake_row +
                      R"( b]]></t></is></c></row>)" + rows(32, 60) + kSheetEnd},
        {"instructions", kSheetStart + rows(1, 40, "<?note " + fake_row + " ?>") + kSheetEnd},
        {"unnumbered rows",
         kSheetStart + rows(1, 20) +
             R"(<row><c><v>1</v></c><c t="inlineStr"><is><t>u</t></is></c></row>)"
             R"(<row spans="1:2" ht=" r=3"><c><v>2</v></c></row>)" +
             rows(40, 60) + R"(<row><c><v>3</v></c></row>)" + kSheetEnd},
        {"no row numbers", kSheetStart +
                               [] {
                                   std::string out;
                                   for (int r = 0; r < 80; ++r)
                                       out += "<row><c><v>" + std::to_string(r) +
                                              "</v></c><c/><c><v>1</v></c></row>";
                                   return out;
                               }() +
                               kSheetEnd},
        {"prefixed",
         R"(<?xml version="1.0"?><x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)" +
             [] {
                 std::string out;
                 for (int r = 1; r <= 60; ++r)
                     out += R"(<x:row r=")" + std::to_string(r) + R"("><x:c r="A)" +
                            std::to_string(r) + R"("><x:v>)" + std::to_string(r) +
                            "</x:v></x:c></x:row>\n";
                 return out;
             }() +
             "</x:sheetData></x:worksheet>"},
        {"line ends", kSheetStart + rows(1, 60, "\r\n") + kSheetEnd},
        {"cells outside rows", kSheetStart + R"(<c r="A1"><v>1</v></c><c r="B1"><v>2</v></c>)" +
                                   rows(2, 30) + R"(<c r="E31"><v>31</v></c>)" + rows(32, 60) +
                                   kSheetEnd},
        {"a long row", kSheetStart + rows(1, 20) +
                           R"(<row r="21"><c r="A21" t="inlineStr"><is><t>)" + long_text +
                           "</t></is></c></row>" + rows(22, 40) + kSheetEnd},
        {"rows in any order",
         kSheetStart + rows(30, 50) + rows(1, 20) + rows(25, 26) + rows(25, 26) + kSheetEnd},
        {"two sheetData",
         kSheetStart + rows(1, 30) + "</sheetData><sheetData>" + rows(31, 60) + kSheetEnd},
        {"malformed", kSheetStart + rows(1, 40) + R"(<row r="41"><c r="A41"><v>1</c></row>)" +
                          rows(42, 60) + kSheetEnd},
        {"a row cut by a misplaced declaration",
         kSheetStart + "<row><c><v>1</v></c><?xml " + rows(2, 40) + "?></row>" + kSheetEnd},
        {"cut off", kSheetStart + rows(1, 50) + R"(<row r="51"><c r="A51"><v>5)"},
        {"no rows", kSheetStart + kSheetEnd},
    };
    std::map<std::string, std::string> books;
    for (const auto& [name, xml] : sheets) {
        SCOPED_TRACE(name);
        books[name] = sheet_reading::one_sheet_workbook(xml);
        expect_pieces_read_as_one_scan(books[name]);
    }
    EXPECT_NE(read_sheet(books["malformed"], 0, kOneScan).failure, "");
    EXPECT_EQ(read_sheet(books["plain"], 0, {64, 3}).rows.size(), 120u);
}

// A failure of the caller's callback ends the reading at once: no row is handed on twice.
TEST(SheetPieces, ACallbackFailureEndsTheReading) {
    const std::string bytes =
        sheet_reading::one_sheet_workbook(kSheetStart + rows(1, 200) + kSheetEnd);
    auto reader = open_workbook_reader(span_of(bytes));
    dynamic_cast<detail::StoredReader&>(*reader).sheet_scan = {256, 3};
    std::vector<std::uint32_t> seen;
    EXPECT_THROW(reader->read_sheet(0,
                                    [&](std::uint32_t row, std::span<const RowCell>) {
                                        seen.push_back(row);
                                        if (seen.size() == 50)
                                            throw std::runtime_error("stop here");
                                        return true;
                                    }),
                 std::runtime_error);
    ASSERT_EQ(seen.size(), 50u);
    for (std::uint32_t i = 0; i < 50; ++i)
        EXPECT_EQ(seen[i], i);
}

// The pieces are scanned on the workers, not on the caller's thread, each by a handler of its
// own; without workers the caller's thread scans alone.
TEST(SheetPieces, PiecesAreScannedOnTheWorkers) {
    const std::string bytes =
        sheet_reading::one_sheet_workbook(kSheetStart + rows(1, 400) + kSheetEnd);
    const detail::ZipPackage package(span_of(bytes));

    // Puts a row, with no cells, for each row start tag.
    class RowNumbers final : public detail::SheetXmlHandler {
    public:
        explicit RowNumbers(detail::RowSink& rows) : rows_(rows) {}
        void start(std::string_view name, const char** atts) override {
            if (name == "row")
                rows_.put(static_cast<std::uint32_t>(std::stoul(detail::attribute(atts, "r"))),
                          cells_, {}, {});
        }
        void end(std::string_view) override {}
        void text(const char*, std::size_t) override {}
        void end_piece() override {}

    private:
        detail::RowSink& rows_;
        std::vector<RowCell> cells_;
    };

    for (const unsigned workers : {0u, 3u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::size_t handlers = 0;
        const detail::MakeSheetHandler make = [&](detail::RowSink& sink, SheetLayout*, bool) {
            const std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++handlers;
            return std::make_unique<RowNumbers>(sink);
        };
        std::vector<std::uint32_t> seen;
        const std::thread::id caller = std::this_thread::get_id();
        detail::scan_sheet_xml(package, "xl/worksheets/sheet1.xml", detail::kMaxLargePart, make,
                               [&](std::uint32_t row, std::span<const RowCell>) {
                                   EXPECT_EQ(std::this_thread::get_id(), caller);
                                   seen.push_back(row);
                                   return true;
                               },
                               nullptr, {512, workers});
        ASSERT_EQ(seen.size(), 400u);
        for (std::uint32_t i = 0; i < 400; ++i)
            EXPECT_EQ(seen[i], i + 1);
        if (workers == 0) {
            EXPECT_EQ(handlers, 1u);
            EXPECT_EQ(threads, std::set{caller});
        } else {
            EXPECT_GT(handlers, 50u);
            threads.erase(caller);
            EXPECT_FALSE(threads.empty());
        }
    }
}
