#include "platform/workbook/WriteError.h"
#include "platform/workbook/containers/part_deflate.h"
#include "platform/workbook/workbook_editor.h"
#include "tests/platform/workbook/writers/reader_check.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

using namespace workbook;
namespace fs = std::filesystem;

namespace {

// Inflates a whole raw deflate stream; fails the test when it does not end exactly with the
// data.
std::string inflate_raw(std::string_view data) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    int rc = Z_OK;
    while (rc == Z_OK) {
        char buffer[1 << 15];
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    inflateEnd(&z);
    return out;
}

std::uint32_t zlib_crc(std::string_view text) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
}

// Markup-like text that compresses as sheets do, or bytes that do not compress at all, `size`
// bytes long.
std::string sample_text(std::size_t size, bool noise) {
    std::string text;
    std::uint32_t state = 12345;
    for (std::uint32_t i = 0; text.size() < size; ++i) {
        if (noise) {
            state = state * 1103515245u + 12345u;
            text += static_cast<char>(state >> 23);
        } else {
            text += "<row r=\"" + std::to_string(i) + "\"><c><v>" +
                    std::to_string(i * 7919u % 10007u) + "</v></c></row>";
        }
    }
    text.resize(size);
    return text;
}

// Every entry of a package, inflated, by name; or, with `compressed`, as stored.
std::map<std::string, std::string> entries(const fs::path& file, bool compressed = false) {
    std::map<std::string, std::string> out;
    int err = 0;
    zip_t* za = zip_open(file.c_str(), ZIP_RDONLY, &err);
    EXPECT_NE(za, nullptr) << file;
    if (!za)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_file_t* f = zip_fopen_index(za, index, compressed ? ZIP_FL_COMPRESSED : 0);
        EXPECT_NE(f, nullptr);
        std::string& data = out[zip_get_name(za, index, 0)];
        char buffer[1 << 15];
        zip_int64_t n = 0;
        while ((n = zip_fread(f, buffer, sizeof buffer)) > 0)
            data.append(buffer, static_cast<std::size_t>(n));
        EXPECT_EQ(n, 0);
        zip_fclose(f);
    }
    zip_discard(za);
    return out;
}

std::size_t common_suffix(const std::string& a, const std::string& b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

constexpr std::uint32_t kRows = 20000;

// Row `i` of the test sheet; the readback script computes the same values.
std::vector<CellValue> row_of(std::uint32_t i) {
    std::vector<CellValue> row{CellValue::of(static_cast<double>(i)),
                               CellValue::of("name " + std::to_string(i % 977) + " & <co>"),
                               CellValue::of(i * 0.5),
                               CellValue::date_time(45000 + i % 400),
                               CellValue::boolean(i % 2 == 1),
                               CellValue::of("unique text " + std::to_string(i))};
    if (i % 13 == 0)
        row[2] = CellValue::empty();
    return row;
}

// A workbook of this program: a sheet of kRows rows (its compressed part is many pieces long)
// and a small one.
void write_ours(const fs::path& file) {
    auto book = WorkbookEditor::create(file, WriteFormat::Ooxml);
    const std::vector<std::string> header{"id", "name", "amount", "when", "flag", "note"};
    book->add_sheet("Data", header);
    for (std::uint32_t i = 0; i < kRows; ++i)
        book->append_row(0, row_of(i));
    book->add_sheet("Small", std::vector<std::string>{"x"});
    book->append_row(1, std::vector<CellValue>{CellValue::of(1.0)});
    book->save();
}

// The same package stored by another zip writer, every entry compressed anew.
const char* kRezip = R"(
import sys, zipfile
source, target = sys.argv[1].split('|')
with zipfile.ZipFile(source) as s, zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED,
                                                   compresslevel=9) as t:
    for info in s.infolist():
        t.writestr(info.filename, s.read(info.filename))
)";

// Checks a package with `unzip -t` and Python's CRC test, and every cell of "Data" with
// openpyxl against the rows written; prints "ok" or the first difference.
const char* kReadBack = R"(
import sys, subprocess, zipfile, datetime, openpyxl
path, fill = sys.argv[1].split('|')
subprocess.run(['unzip', '-tq', path], check=True, stdout=subprocess.DEVNULL)
assert zipfile.ZipFile(path).testzip() is None
ws = openpyxl.load_workbook(path, read_only=True)['Data']
rows = ws.iter_rows(max_col=6, values_only=True)
assert next(rows) == ('id', 'name', 'amount', 'when', 'flag', 'note')
base = datetime.datetime(1899, 12, 30)
count = 0
for i, got in enumerate(rows):
    want = (i, 'name %d & <co>' % (i % 977), None if i % 13 == 0 else i * 0.5,
            base + datetime.timedelta(days=45000 + i % 400), i % 2 == 1, 'unique text %d' % i)
    if got != want:
        print('row', i + 2, got, want)
        sys.exit()
    count += 1
assert count == 20000, count
cell = openpyxl.load_workbook(path)['Data']['A1']
print('ok', cell.fill.fgColor.rgb == fill, cell.border.left.style)
)";

} // namespace

// The compressed stream inflates to the text, whatever its length and however the source hands
// it over; its CRC and sizes are those of the text; and the stream read from the flush point
// after the first bytes on is a stream of the rest on its own.
TEST(CompressedParts, PiecesFormOneStreamWithAFlushPointAfterTheOpening) {
    struct Case {
        std::size_t first, size;
        bool noise;
    };
    const Case cases[] = {{0, 0, false},          {7, 3, false},
                          {7, 7, false},          {100, 100 + 3 * 131072, false},
                          {2000, 5000000, false}, {300000, 900000, false},
                          {1000, 700000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " of " + std::to_string(c.size));
        const std::string text = sample_text(c.size, c.noise);
        std::size_t at = 0, call = 0;
        ParallelDeflate deflate(ParallelDeflate::from_source(
            [&](char* out, std::size_t n) {
                // Short answers now and then, as a stream at the end of its buffer gives them.
                const std::size_t k = std::min({n, text.size() - at, ++call % 3 ? n : 1000});
                std::memcpy(out, text.data() + at, k);
                at += k;
                return k;
            },
            c.first));
        std::string data;
        char buffer[5000];
        while (const std::size_t n = deflate.read(buffer, sizeof buffer))
            data.append(buffer, n);
        ASSERT_TRUE(deflate.finished());
        EXPECT_TRUE(inflate_raw(data) == text);
        EXPECT_EQ(deflate.part(), (DeflatedPart{zlib_crc(text), text.size(), data.size()}));
        const FlushPoint& point = deflate.first_point();
        const std::size_t first = std::min(c.first, c.size);
        EXPECT_EQ(point.text_offset, first);
        EXPECT_EQ(point.text_crc, zlib_crc(std::string_view(text).substr(0, first)));
        ASSERT_LE(point.data_offset, data.size());
        const std::string rest = text.substr(first);
        EXPECT_TRUE(inflate_raw(std::string_view(data).substr(point.data_offset)) == rest);
        EXPECT_EQ(crc_after(deflate.part(), point), zlib_crc(rest));
    }
}

TEST(CompressedParts, AFailingSourceFailsTheRead) {
    std::size_t given = 0;
    ParallelDeflate deflate(ParallelDeflate::from_source(
        [&](char* out, std::size_t n) {
            if (given > 2000000)
                throw std::runtime_error("the rows cannot be read");
            std::memset(out, 'x', n);
            given += n;
            return n;
        },
        10));
    char buffer[1 << 16];
    EXPECT_THROW(while (deflate.read(buffer, sizeof buffer) > 0){}, std::runtime_error);
    EXPECT_FALSE(deflate.finished());
}

// Formatting the header of a large sheet this program compressed compresses only the sheet's
// start again and keeps the rest of its compressed data; the same edit of the same workbook
// stored by another zip writer takes the full way. Both give the same parts, round after
// round, and the result reads back cell for cell.
TEST(CompressedParts, FormattingOurOwnSheetKeepsItsCompressedRows) {
    TempDir dir;
    const fs::path ours = dir / "ours.xlsx", other = dir / "other.xlsx";
    write_ours(ours);
    wbtest::run_python(kRezip, ours.string() + "|" + other.string());
    const std::string sheet = "xl/worksheets/sheet1.xml";
    const auto ours_stored = entries(ours, true), other_stored = entries(other, true);
    ASSERT_GT(entries(ours).at(sheet).size(), 2000000u);

    const fs::path ours_edited = dir / "ours-edited.xlsx", other_edited = dir / "other-edited.xlsx";
    fs::copy_file(ours, ours_edited);
    fs::copy_file(other, other_edited);
    const std::int32_t fills[] = {0xFFC864, 0x336699};
    for (const std::int32_t fill : fills) {
        SCOPED_TRACE(fill);
        for (const fs::path& file : {ours_edited, other_edited}) {
            auto book = WorkbookEditor::open(file);
            for (std::uint32_t col = 0; col < 7; ++col)
                book->set_header_style(0, col, HeaderStyle{fill, true});
            book->set_column_width(0, 1, 30 + fill % 7);
            book->save();
        }
        EXPECT_TRUE(entries(ours_edited) == entries(other_edited));
        const std::string kept = ours_stored.at(sheet);
        EXPECT_GT(common_suffix(entries(ours_edited, true).at(sheet), kept), kept.size() - 2000);
        EXPECT_LT(common_suffix(entries(other_edited, true).at(sheet), other_stored.at(sheet)),
                  1000u);
    }
    char fill_argb[9];
    std::snprintf(fill_argb, sizeof fill_argb, "FF%06X", static_cast<unsigned>(fills[1]));
    EXPECT_EQ(wbtest::run_python(kReadBack, ours_edited.string() + "|" + fill_argb),
              "ok True thin\n");
}

// A remembered flush point is used only on data whose compressed start is the one it was
// remembered with: the same text stored by another zip writer, with the same CRC and sizes as a
// remembered part, takes the full way and stays whole.
TEST(CompressedParts, ARememberedPointThatDoesNotFitTheStoredDataIsNotUsed) {
    TempDir dir;
    const fs::path ours = dir / "ours.xlsx", other = dir / "other.xlsx";
    write_ours(ours);
    wbtest::run_python(kRezip, ours.string() + "|" + other.string());
    const std::string sheet = "xl/worksheets/sheet1.xml";
    const std::string text = entries(other).at(sheet);
    const std::string stored = entries(other, true).at(sheet);
    const DeflatedPart part{zlib_crc(text), text.size(), stored.size()};
    const std::size_t row_end = text.find("</row>") + 6;
    remember_flush_point(part, {row_end, 100, zlib_crc(text.substr(0, row_end)), 0});
    ASSERT_TRUE(flush_point_of(part));
    for (const fs::path& file : {ours, other}) {
        auto book = WorkbookEditor::open(file);
        book->set_header_style(0, 0, HeaderStyle{0xFFC864, true});
        book->save();
    }
    EXPECT_TRUE(entries(ours) == entries(other));
}

// A save that cannot be written to its end, while it compresses a new sheet on the workers
// and replaces the start of a kept one, leaves the workbook as it was and no temporary file.
TEST(CompressedParts, ASaveFailingHalfWayLeavesTheOldFile) {
    TempDir dir;
    const fs::path file = dir / "book.xlsx";
    write_ours(file);
    const std::string before = wbtest::read_file(file);
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{before.size() + before.size() / 2, before.size() + before.size() / 2};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        bool failed = false;
        try {
            auto book = WorkbookEditor::open(file);
            book->set_header_style(0, 0, HeaderStyle{0xFFC864, true});
            book->add_sheet("More", std::vector<std::string>{"a", "b"});
            for (std::uint32_t i = 0; i < kRows; ++i)
                book->append_row(2, row_of(i));
            book->save();
        } catch (const WriteError&) {
            failed = true;
        }
        ::_exit(failed ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(wbtest::read_file(file) == before);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u);
}
