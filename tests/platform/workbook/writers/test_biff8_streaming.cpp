/*
 * Tests the binary writer at scale and under failure: large workbooks edited within a memory
 * bound, a save stopped by a file-size limit, compound files of awkward stream sizes read back by
 * two readers, and damaged files refused on open. fill_sheet makes a header and numbered rows
 * whose texts carry the sheet name, so every row is distinct and the scripts can rebuild it.
 * in_child runs work in a forked process, so its memory and resource limits stay out of the test
 * process. peak_kib reads this process's peak resident size.
 */
#include "platform/workbook/containers/CompoundFile.h"
#include "platform/workbook/containers/compound_writer.h"
#include "platform/workbook/workbook_editor.h"
#include "tests/platform/workbook/writers/reader_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace workbook;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 65000; // a full sheet of an export, header included

// ru_maxrss is the peak resident size so far, in KiB on Linux. It never falls, so only its rise
// across a stretch of work means anything.
long peak_kib() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs `body` in a child process; returns its exit status (-1 when it did not exit).
int in_child(const std::function<int()>& body) {
    // The child leaves through _exit, so the parent's copied objects are not destroyed a second
    // time. A throwing body exits with 4.
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 3;
        try {
            status = body();
        } catch (...) {
            status = 4;
        }
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal, a crash for one, gives -1, which fails the comparison with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Row r holds r, "text r name" and r / 2; for example, row 3 of s1 is 3, "text 3 s1", 1.5, as the
// scripts compute.
void fill_sheet(WorkbookEditor& book, const std::string& name, int rows) {
    const auto s = book.add_sheet(name, std::vector<std::string>{"n", "text", "half"});
    for (int r = 1; r < rows; ++r)
        book.append_row(
            s, std::vector<CellValue>{CellValue::of(r),
                                      CellValue::of("text " + std::to_string(r) + " " + name),
                                      CellValue::of(r / 2.0)});
}

} // namespace

// A workbook of three full sheets of distinct texts, far larger than what one sheet needs,
// edited and saved several times (new sheets, header formats and widths on the kept ones, a
// deletion, a save over the file the editor reads from): every cell stays, the row blocks
// stay right, and the memory the edits take stays below half the size of the workbook (its
// shared-string table alone is a fifth of it).
TEST(Biff8Streaming, LargeWorkbookEditedAndSavedRepeatedly) {
    TempDir dir;
    const fs::path file = dir / "big.xls";
    // Written by a child process, so that this one's peak memory shows the edits alone.
    ASSERT_EQ(in_child([&] {
                  auto book = WorkbookEditor::create(file, WriteFormat::Biff8);
                  for (const char* name : {"s1", "s2", "s3"})
                      fill_sheet(*book, name, kRows);
                  book->save();
                  return 0;
              }),
              0);
    // 12 << 20 is 12 MiB, so the bound below, half the size, allows at least 6 MiB of growth.
    const auto size = static_cast<long>(fs::file_size(file));
    ASSERT_GT(size, 12 << 20);
    // The peak is taken before the edits. Since the writing happened in the child, any later rise
    // comes from this process's edits.
    const long before = peak_kib();
    {
        auto book = WorkbookEditor::open(file);
        ASSERT_EQ(book->sheet_count(), 3u);
        // 40 rows are the header and 39 data rows.
        fill_sheet(*book, "extra", 40);
        // These run before the deletion, on s1, s2 and s3; the script checks s1 and s3.
        for (std::size_t s = 0; s < 3; ++s) {
            book->set_header_style(s, 0, HeaderStyle{0xFFC864, true});
            book->set_column_width(s, 1, 20);
        }
        book->save();
        // Index 1 is s2. After it goes the order is s1, s3, extra, so active sheet 2 is extra, the
        // only selected sheet in the script's [0, 0, 1, 0].
        book->delete_sheet(1);
        book->set_active_sheet(2);
        book->save();
    }
    {
        auto book = WorkbookEditor::open(file);
        ASSERT_EQ(book->sheet_count(), 3u);
        fill_sheet(*book, "more", 2);
        // Index 1 is now s3: it gets width 9 on column 2 and a second style at column 4.
        book->set_column_width(1, 2, 9);
        book->set_header_style(1, 4, HeaderStyle{0x00FF00, false});
        book->save();
    }
    const long grown_kib = peak_kib() - before;
    // grown_kib is in KiB; times 1024 gives bytes to compare with the file size.
    EXPECT_LT(grown_kib * 1024, size / 2) << "the workbook has " << size << " bytes";

    // xlrd reports column widths in 1/256 of a character, hence 20 * 256 and 9 * 256.
    const std::string out = wbtest::run_python(R"(
import sys, xlrd
wb = xlrd.open_workbook(sys.argv[1], formatting_info=True)
assert wb.sheet_names() == ['s1', 's3', 'extra', 'more'], wb.sheet_names()
for name, rows in (('s1', 65000), ('s3', 65000), ('extra', 40), ('more', 2)):
    ws = wb.sheet_by_name(name)
    assert ws.nrows == rows, (name, ws.nrows)
    assert ws.row_values(0, 0, 3) == ['n', 'text', 'half'], (name, ws.row_values(0))
    for r in range(1, rows):
        want = [r, "text %d %s" % (r, name), r / 2]
        if ws.row_values(r, 0, 3) != want:
            sys.exit('%s row %d: %r' % (name, r, ws.row_values(r)))
for name in ('s1', 's3'):
    ws = wb.sheet_by_name(name)
    xf = wb.xf_list[ws.cell_xf_index(0, 0)]
    assert xf.background.fill_pattern == 1 and xf.border.top_line_style == 1, name
    assert ws.colinfo_map[1].width == 20 * 256, name
s3 = wb.sheet_by_name('s3')
assert s3.colinfo_map[2].width == 9 * 256
assert wb.xf_list[s3.cell_xf_index(0, 4)].background.fill_pattern == 1
assert [ws.sheet_selected for ws in wb.sheets()] == [0, 0, 1, 0]
print('OK')
)",
                                               file.string());
    EXPECT_EQ(out, "OK\n");
    // row_block_faults returns "ok\n" only when the script found no fault.
    EXPECT_EQ(wbtest::row_block_faults(file), "ok\n");
}

// A save that fails half way (here the file-size limit stops the writing) leaves the workbook
// as it was and no temporary file beside it; the editor can still save once the cause is gone.
TEST(Biff8Streaming, FailureHalfWayLeavesTheOldFile) {
    TempDir dir;
    const fs::path file = dir / "book.xls";
    {
        auto book = WorkbookEditor::create(file, WriteFormat::Biff8);
        // 20000 rows make the file over 1 MiB. A limit of half its size then stops the rewrite
        // part way, not at its start.
        fill_sheet(*book, "data", 20000);
        book->save();
    }
    const std::string original = wbtest::read_file(file);
    ASSERT_GT(original.size(), 1u << 20);
    EXPECT_EQ(in_child([&] {
                  auto book = WorkbookEditor::open(file);
                  fill_sheet(*book, "more", 100);
                  // With SIGXFSZ ignored, a write past the limit fails with an error instead of
                  // killing the child, so save can report it.
                  std::signal(SIGXFSZ, SIG_IGN);
                  const struct rlimit limit { original.size() / 2, original.size() / 2 };
                  ::setrlimit(RLIMIT_FSIZE, &limit);
                  try {
                      book->save();
                  } catch (const WriteError& e) {
                      // Exit codes: 0 for an Io error, 1 for another error kind, 2 when the save
                      // wrongly succeeded.
                      return e.kind() == WriteErrorKind::Io ? 0 : 1;
                  }
                  return 2;
              }),
              0);
    EXPECT_EQ(wbtest::read_file(file), original);
    // The folder must hold only book.xls, so no temporary file may be left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // In the parent there is no limit, so the same edit must now save.
    auto book = WorkbookEditor::open(file);
    fill_sheet(*book, "more", 100);
    book->save();
    // Row 19999 of data is the last one, and more has 100 rows: the header and 99 data rows.
    EXPECT_EQ(wbtest::run_python(R"(
import sys, xlrd
wb = xlrd.open_workbook(sys.argv[1])
print(wb.sheet_names(), wb.sheet_by_name('data').cell_value(19999, 1), wb.sheet_by_name('more').nrows)
)",
                                 file.string()),
              "['data', 'more'] text 19999 data 100\n");
}

// Compound files of streams around the mini stream's limit, empty ones, nested storages and
// enough sectors to need the extended table list: another reader gets every byte back, and
// so does ours.
TEST(Biff8Streaming, CompoundFilesKeepEveryStream) {
    TempDir dir;
    const fs::path file = dir / "streams.bin";
    struct Case {
        const char* name;
        std::size_t size;
    };
    // The sizes sit around the 4096-byte mini stream limit. Cases with odd indexes go into Inner,
    // those with even indexes into the root.
    const std::vector<Case> cases = {{"Empty", 0},         {"One", 1},         {"Below", 4095},
                                     {"Limit", 4096},      {"Sectors", 70001}, {"Large", 8 << 20},
                                     {"Small two", 64 * 3}};
    // Each byte depends on its index and the seed, so streams differ and both readers can rebuild
    // them. For example, seed 0 byte 1 is 131 >> 3 = 16.
    auto content = [](std::size_t size, std::size_t seed) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>((i * 131 + seed * 7) >> 3);
        return bytes;
    };
    {
        CompoundWriter out(file);
        CompoundEntry root;
        root.storage = true;
        CompoundEntry storage;
        storage.name = "Inner";
        storage.storage = true;
        storage.clsid[0] = 0x42;
        storage.state_bits = 7;
        for (std::size_t k = 0; k < cases.size(); ++k) {
            // Pieces are 1000 + k bytes, the last one shorter. One (k = 1) is a single 1-byte
            // write, and Empty writes nothing.
            const auto bytes = content(cases[k].size, k);
            // Written in uneven pieces, as sheets are.
            for (std::size_t at = 0; at < bytes.size(); at += 1000 + k)
                out.write(bytes.data() + at, std::min<std::size_t>(1000 + k, bytes.size() - at));
            CompoundEntry e;
            e.name = cases[k].name;
            e.stream = out.end_stream();
            (k % 2 ? storage.children : root.children).push_back(e);
        }
        // storage is pushed only after its children were added, because push_back stores a copy.
        root.children.push_back(storage);
        out.finish(root);
    }
    // Each line holds the name, size and hash of the bytes written, to compare with what our
    // reader returns.
    std::string expected;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto bytes = content(cases[k].size, k);
        expected +=
            std::string(cases[k].name) + " " + std::to_string(cases[k].size) + " " +
            std::to_string(std::hash<std::string>{}(std::string(bytes.begin(), bytes.end()))) +
            "\n";
    }
    std::string read_back;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const detail::CompoundFile in(fd);
    const CompoundEntry* inner = nullptr;
    // Inner is the only storage among the root's children.
    for (const auto& e : in.root().children)
        if (e.storage)
            inner = &e;
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->clsid[0], 0x42);
    EXPECT_EQ(inner->state_bits, 7u);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        // Odd cases were put under Inner, so they are looked up there.
        const auto& list = (k % 2 ? inner : &in.root())->children;
        const auto it = std::find_if(list.begin(), list.end(), [&](const CompoundEntry& e) {
            return e.name == cases[k].name;
        });
        ASSERT_NE(it, list.end()) << cases[k].name;
        std::string bytes(it->size, '\0');
        in.read(*it, 0, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
        read_back += std::string(cases[k].name) + " " + std::to_string(it->size) + " " +
                     std::to_string(std::hash<std::string>{}(bytes)) + "\n";
    }
    EXPECT_EQ(read_back, expected);
    ::close(fd);

    // The dict keeps insertion order, so k matches the C++ index. A size-0 stream is taken as b''
    // without reading it.
    const std::string out = wbtest::run_python(R"(
import sys, xlrd.compdoc
cd = xlrd.compdoc.CompDoc(open(sys.argv[1], 'rb').read(), logfile=open('/dev/null', 'w'))
names = {'Empty': 0, 'One': 1, 'Below': 4095, 'Limit': 4096, 'Sectors': 70001,
         'Large': 8 << 20, 'Small two': 192}
for k, (name, size) in enumerate(names.items()):
    path = name if k % 2 == 0 else 'Inner/' + name
    data = cd.get_named_stream(path) if size else b''
    want = bytes(((i * 131 + k * 7) >> 3) & 0xFF for i in range(size))
    assert data == want, (name, len(data or b''))
print('OK')
)",
                                               file.string());
    EXPECT_EQ(out, "OK\n");
}

// Damaged binary workbooks are refused with a clear error when opened for editing, never with
// a crash or a hang.
TEST(Biff8Streaming, DamagedFilesAreRefused) {
    TempDir dir;
    const fs::path good = dir / "good.xls";
    {
        auto book = WorkbookEditor::create(good, WriteFormat::Biff8);
        fill_sheet(*book, "data", 300);
        book->save();
    }
    const std::string bytes = wbtest::read_file(good);
    // Reads a little-endian 32-bit value, the byte order of the compound file's fields.
    auto get32 = [](const std::string& b, std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
        return v;
    };
    auto put32 = [](std::string& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    // Our writer puts the Workbook stream first, from sector 0, and lists it after the root.
    const std::size_t fat_at = (get32(bytes, 0x4C) + 1) * 512;
    // Sector n starts at (n + 1) * 512 because the header fills the first 512 bytes. The + 128
    // skips the root entry to the second, which must begin with W and o in UTF-16.
    const std::size_t entry_at = (get32(bytes, 0x30) + 1) * 512 + 128;
    ASSERT_EQ(bytes.substr(entry_at, 4), std::string("W\0o\0", 4));
    // The search starts at sector 0, where the Workbook stream begins. Each word's low half is a
    // record type and its high half a length, so it steps by 4 + length. The + 4 then lands on the
    // sheet offset that the last case damages.
    std::size_t sheet_offset_at = 512;
    while (get32(bytes, sheet_offset_at) % 0x10000 != 0x0085)
        sheet_offset_at += 4 + get32(bytes, sheet_offset_at) / 0x10000;
    sheet_offset_at += 4;

    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    // entry_at + 0x78 is the stream size field the two size cases change. Setting FAT entry 1 to 1
    // makes sector 1 lead to itself.
    const std::vector<Case> cases = {
        {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
        {"no compound file", [](std::string& b) { b.assign(4096, 'x'); }},
        {"a sector chain that loops", [&](std::string& b) { put32(b, fat_at + 4, 1); }},
        {"a chain leading past the end", [&](std::string& b) { put32(b, fat_at, 0xFFFFF0); }},
        {"no directory", [&](std::string& b) { put32(b, 0x30, 0xFFFFFFFE); }},
        {"a stream longer than its sectors",
         [&](std::string& b) { put32(b, entry_at + 0x78, get32(b, entry_at + 0x78) * 4); }},
        {"a stream cut short of its sheets",
         [&](std::string& b) { put32(b, entry_at + 0x78, get32(b, entry_at + 0x78) / 2); }},
        {"a sheet past the stream", [&](std::string& b) { put32(b, sheet_offset_at, 1 << 30); }},
    };
    // Each case damages a fresh copy of the good bytes and overwrites the same file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = bytes;
        c.damage(damaged);
        const fs::path file = dir / "damaged.xls";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        try {
            // The returned editor is dropped at once; getting past this call means the damaged
            // file was accepted.
            WorkbookEditor::open(file);
            ADD_FAILURE() << "opened";
        } catch (const WriteError& e) {
            EXPECT_EQ(e.kind(), WriteErrorKind::Unreadable) << e.what();
        }
    }
    // The good file still opens, so the refusals came from the damage alone.
    EXPECT_EQ(WorkbookEditor::open(good)->sheet_count(), 1u);
}
