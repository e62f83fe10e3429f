// Writes the same rows (10 columns: numbers and texts) with the workbook editor and with the
// Python writers, each in a child process of its own so that its peak memory can be told, and
// prints rows per second as ratios. It then edits the workbooks the editor wrote, as an export
// into an existing workbook does: a sheet of a tenth of the rows added and the header of the
// kept sheet given a fill and a border; the time of an edit is given as a ratio to the time of
// writing the whole workbook new. Last, a small package whose kept sheet holds 16 MB of
// elements before its cells (and is selected though another tab is shown, so the save rewrites
// its start) gets a sheet of two rows: the time of that save is given as a ratio to the time of
// reading the package, as is the time of saving one whose kept sheet is 64 KB of "<" (no XML:
// copied as it is).
//
// Usage: workbook_write_bench [XLSX_ROWS [XLS_ROWS]]   (defaults 1000000 and 65000)
#include "platform/workbook/WorkbookReader.h"
#include "platform/workbook/workbook_editor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using workbook::CellValue;

namespace {

struct Result {
    double seconds = 0;
    long peak_kib = 0;
    bool ok = false;
};

// Runs `work` in a child process; returns its wall time and peak resident memory.
Result measure(const std::function<int()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(work());
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Result r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peak_kib = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// Row r: five numbers and five texts, the same in every writer.
void row_of(long r, std::vector<CellValue>& cells) {
    cells.clear();
    for (int c = 0; c < 10; ++c) {
        if (c % 2 == 0)
            cells.push_back(CellValue::of(static_cast<double>(r) * (c + 1) + 0.25));
        else
            cells.push_back(
                CellValue::of("text " + std::to_string(r % 1000) + " col " + std::to_string(c)));
    }
}

// Adds a sheet `name` to the book: a header of ten columns named `column` and their number,
// then `rows` rows.
void add_rows(workbook::WorkbookEditor& book, const std::string& name, const std::string& column,
              long rows) {
    std::vector<std::string> header;
    for (int c = 0; c < 10; ++c)
        header.push_back(column + std::to_string(c));
    const auto sheet = book.add_sheet(name, header);
    std::vector<CellValue> cells;
    for (long r = 0; r < rows; ++r) {
        row_of(r, cells);
        book.append_row(sheet, cells);
    }
}

// Runs a use of the workbook editor in the child: its exit status.
int editor_status(const std::function<void()>& use) {
    try {
        use();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

int write_ours(const fs::path& file, workbook::WriteFormat format, long rows) {
    return editor_status([&] {
        auto book = workbook::WorkbookEditor::create(file, format);
        add_rows(*book, "data", "column", rows);
        book->save();
    });
}

int edit_ours(const fs::path& file, long rows) {
    return editor_status([&] {
        auto book = workbook::WorkbookEditor::open(file);
        for (std::uint32_t c = 0; c < 10; ++c)
            book->set_header_style(0, c, workbook::HeaderStyle{0xFFC864, true});
        add_rows(*book, "added", "added", rows);
        book->save();
    });
}

const char* kPython = R"(
import sys
kind, path, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
def row(r):
    return [r * (c + 1) + 0.25 if c % 2 == 0 else 'text %d col %d' % (r % 1000, c) for c in range(10)]
header = ['column%d' % c for c in range(10)]
if kind == 'xlsxwriter':
    import xlsxwriter
    wb = xlsxwriter.Workbook(path, {'constant_memory': True})
    ws = wb.add_worksheet('data')
    ws.write_row(0, 0, header)
    for r in range(rows):
        ws.write_row(r + 1, 0, row(r))
    wb.close()
elif kind == 'padded':
    # A kept sheet with `rows` kilobytes of elements before its cells; another tab is shown.
    import io, xlsxwriter, zipfile
    plain = io.BytesIO()
    wb = xlsxwriter.Workbook(plain, {'in_memory': True})
    ws = wb.add_worksheet('padded')
    ws.write_row(0, 0, header)
    ws.write_row(1, 0, row(1))
    wb.add_worksheet('shown').activate()
    wb.close()
    padding = b'<selection activeCell="A1" sqref="A1"/>' * (rows * 1024 // 40)
    with zipfile.ZipFile(plain) as src, zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as out:
        for name in src.namelist():
            data = src.read(name)
            if name == 'xl/worksheets/sheet1.xml':
                start = data.index(b'<sheetView ')
                end = data.index(b'/>', start)
                view = data[start:end].replace(b' tabSelected="1"', b'')
                data = (data[:start] + view + b' tabSelected="1">' + padding + b'</sheetView>' +
                        data[end + 2:])
            elif name == 'xl/worksheets/sheet2.xml' and rows == 64:
                data = b'<' * (64 * 1024)
            out.writestr(name, data)
else:
    import openpyxl
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet('data')
    ws.append(header)
    for r in range(rows):
        ws.append(row(r))
    wb.save(path)
)";

int write_python(const fs::path& script, const char* kind, const fs::path& file, long rows) {
    const std::string rows_text = std::to_string(rows);
    ::execl("/usr/bin/python3", "python3", script.c_str(), kind, file.c_str(), rows_text.c_str(),
            static_cast<char*>(nullptr));
    return 127;
}

// Reads every sheet of the workbook, as the export's reading of it would.
int read_ours(const fs::path& file) {
    return editor_status([&] {
        auto reader = workbook::open_workbook_reader(file.string());
        for (std::size_t s = 0; s < reader->info().sheets.size(); ++s)
            reader->read_sheet(
                s, [](std::uint32_t, std::span<const workbook::RowCell>) { return true; });
    });
}

// Appends a sheet of two rows, as the export does.
int append_ours(const fs::path& file) {
    return editor_status([&] {
        auto book = workbook::WorkbookEditor::open(file);
        add_rows(*book, "appended", "appended", 2);
        book->save();
    });
}

void report(const char* what, long rows, const Result& r) {
    std::printf("%-34s %9ld rows %8.2f s %10.0f rows/s  peak %7.1f MiB%s\n", what, rows, r.seconds,
                rows / r.seconds, r.peak_kib / 1024.0, r.ok ? "" : "  FAILED");
}

} // namespace

int main(int argc, char** argv) {
    const long xlsx_rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long xls_rows = argc > 2 ? std::atol(argv[2]) : 65000;
    char pattern[] = "/tmp/workbook_write_bench.XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern;
    const fs::path script = dir / "writers.py";
    std::ofstream(script) << kPython;

    const Result ours = measure(
        [&] { return write_ours(dir / "ours.xlsx", workbook::WriteFormat::Ooxml, xlsx_rows); });
    const Result ours_small = measure([&] {
        return write_ours(dir / "small.xlsx", workbook::WriteFormat::Ooxml, xlsx_rows / 10);
    });
    const Result xw =
        measure([&] { return write_python(script, "xlsxwriter", dir / "xw.xlsx", xlsx_rows); });
    const Result op =
        measure([&] { return write_python(script, "openpyxl", dir / "op.xlsx", xlsx_rows); });
    const Result ours_xls = measure(
        [&] { return write_ours(dir / "ours.xls", workbook::WriteFormat::Biff8, xls_rows); });
    const Result edit = measure([&] { return edit_ours(dir / "ours.xlsx", xlsx_rows / 10); });
    const Result edit_xls = measure([&] { return edit_ours(dir / "ours.xls", xls_rows / 10); });

    report(".xlsx, workbook editor", xlsx_rows, ours);
    report(".xlsx, workbook editor (1/10 rows)", xlsx_rows / 10, ours_small);
    report(".xlsx, xlsxwriter constant_memory", xlsx_rows, xw);
    report(".xlsx, openpyxl write-only", xlsx_rows, op);
    report(".xls, workbook editor", xls_rows, ours_xls);
    report(".xlsx, edited: sheet added, header", xlsx_rows / 10, edit);
    report(".xls, edited: sheet added, header", xls_rows / 10, edit_xls);
    std::printf("\n.xlsx rows/s ratio to xlsxwriter: %.2f (goal >= 5)\n",
                xw.seconds / ours.seconds);
    std::printf(".xlsx rows/s ratio to openpyxl:   %.2f (goal >= 20)\n", op.seconds / ours.seconds);
    std::printf(".xlsx peak memory, full / tenth of the rows: %.2f (1.0 = independent of rows)\n",
                static_cast<double>(ours.peak_kib) / static_cast<double>(ours_small.peak_kib));
    std::printf(".xls rows/s ratio to .xlsx (same writer): %.2f\n",
                (xls_rows / ours_xls.seconds) / (xlsx_rows / ours.seconds));
    std::printf(".xlsx edit time / new-workbook time: %.2f\n", edit.seconds / ours.seconds);
    std::printf(".xls edit time / new-workbook time:  %.2f\n", edit_xls.seconds / ours_xls.seconds);

    // 16 MB of elements before a kept sheet's cells: saving reads the part once, as reading
    // does. A part of 64 KB of "<" is no XML from its second byte on: it is copied as it is.
    const Result made =
        measure([&] { return write_python(script, "padded", dir / "padded.xlsx", 16 * 1024); });
    const Result made_lt =
        measure([&] { return write_python(script, "padded", dir / "lt.xlsx", 64); });
    const Result read_padded = measure([&] { return read_ours(dir / "padded.xlsx"); });
    const Result save_padded = measure([&] { return append_ours(dir / "padded.xlsx"); });
    const Result save_lt = measure([&] { return append_ours(dir / "lt.xlsx"); });
    std::printf("\n16 MB before a kept sheet's cells: read %.2f s, save %.2f s, ratio %.2f\n",
                read_padded.seconds, save_padded.seconds,
                save_padded.seconds / read_padded.seconds);
    std::printf("64 KB of \"<\" as a kept sheet: saved in %.3f s, ratio to that read %.2f\n",
                save_lt.seconds, save_lt.seconds / read_padded.seconds);
    fs::remove_all(dir);
    return ours.ok && ours_xls.ok && edit.ok && edit_xls.ok && made.ok && made_lt.ok &&
                   read_padded.ok && save_padded.ok && save_lt.ok
               ? 0
               : 1;
}
