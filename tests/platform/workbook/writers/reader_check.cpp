/*
 * Runs outside readers on files the writers made and returns what they print, so tests can compare
 * it as text. run starts a shell command through popen, collects everything it writes and reports
 * the wait status. quote turns each path or argument into one shell word. run_python and
 * libreoffice_csv build their commands on run and turn a non-zero status into a failure of the
 * current test. row_block_faults hands run_python a script that walks a binary workbook's records.
 */
#include "tests/platform/workbook/writers/reader_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <vector>

namespace wbtest {
namespace fs = std::filesystem;

// Reads the file in binary mode into one string, byte for byte, so workbooks and CSV files compare
// exactly.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// Each quote inside closes the quoting, adds an escaped quote and reopens it. For example, a'b
// becomes 'a'\''b'.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (const char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// status gets the value pclose returns, which is zero only when the command exited with 0. When
// popen fails, status is -1 and the output is empty. Reading goes on until fread returns 0, so
// output holds all the command wrote.
std::string run(const std::string& command, int& status) {
    std::string output;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        status = -1;
        return output;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        output.append(buf, n);
    status = ::pclose(p);
    return output;
}

} // namespace

std::string run_python(const std::string& script, const std::string& argument) {
    TempDir dir;
    const fs::path file = dir / "check.py";
    std::ofstream(file) << script;
    int status = 0;
    // The 2>&1 merges the script's error output into out, so a failing assert shows its traceback
    // in the test failure.
    std::string out =
        run("/usr/bin/python3 " + quote(file.string()) + " " + quote(argument) + " 2>&1", status);
    if (status != 0) {
        ADD_FAILURE() << "python failed (" << status << "):\n" << out;
        return "";
    }
    return out;
}

std::string libreoffice_csv(const fs::path& workbook, const fs::path& out_dir) {
    // The profile folder under out_dir, passed as UserInstallation, keeps the conversion off the
    // default user profile.
    fs::create_directories(out_dir / "profile");
    const std::string command =
        "soffice -env:UserInstallation=file://" + (out_dir / "profile").string() +
        " --headless --convert-to " +
        quote("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1") +
        " --outdir " + quote(out_dir.string()) + " " + quote(workbook.string()) + " 2>&1";
    int status = 0;
    const std::string log = run(command, status);
    // A failed conversion is reported, but the function goes on and joins whatever CSV files
    // exist.
    if (status != 0)
        ADD_FAILURE() << "LibreOffice failed: " << log;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(out_dir))
        if (e.path().extension() == ".csv")
            files.push_back(e.path());
    // Sorting makes the joined text independent of directory order.
    std::sort(files.begin(), files.end());
    std::string all;
    // A file named after the workbook's stem, a dash and a sheet strips that prefix;
    // edited-Data.csv gives the heading == Data.
    const std::string stem = workbook.stem().string() + "-";
    for (const auto& f : files) {
        std::string name = f.stem().string();
        if (name.rfind(stem, 0) == 0)
            name = name.substr(stem.size());
        all += "== " + name + "\n" + read_file(f);
    }
    return all;
}

// Both walks split records as type and length and add 4 + length. The first walk collects each
// sheet's start offset. Per sheet, only depth-one records count, so nested substreams are left
// out.
std::string row_block_faults(const fs::path& workbook) {
    // The row-block positions of every sheet: INDEX (when the sheet has one) points at each
    // DBCELL, a DBCELL at its block's first ROW record and at the first cell of each of its
    // rows; and the DIMENSIONS cover every cell.
    static const char* const script = R"(
import sys, struct, xlrd.compdoc
data = open(sys.argv[1], 'rb').read()
s = xlrd.compdoc.CompDoc(data, logfile=open('/dev/null', 'w')).get_named_stream('Workbook')
def records(at):
    out, depth = [], 0
    while True:
        typ, ln = struct.unpack_from('<HH', s, at)
        if typ == 0x0809:
            depth += 1
        out.append((at, typ, s[at + 4: at + 4 + ln], depth == 1))
        if typ == 0x000A:
            depth -= 1
            if depth == 0:
                return out
        at += 4 + ln
faults, at, starts = [], 0, []
while True:
    typ, ln = struct.unpack_from('<HH', s, at)
    if typ == 0x0085:
        starts.append(struct.unpack_from('<I', s, at + 4)[0])
    at += 4 + ln
    if typ == 0x000A:
        break
cells = (0xFD, 0x204, 0xD6, 0x203, 0x27E, 0x201, 0x205, 0x06, 0xBD, 0xBE)
for start in starts:
    recs = [r for r in records(start) if r[3]]
    by_pos = {r[0]: r for r in recs}
    order = {r[0]: k for k, r in enumerate(recs)}
    index = [r[2] for r in recs if r[1] == 0x020B]
    dbcells = [r[0] for r in recs if r[1] == 0x00D7]
    if not index:
        if dbcells:
            faults.append('DBCELL without INDEX')
        continue
    index = index[0]
    listed = list(struct.unpack_from('<%dI' % ((len(index) - 16) // 4), index, 16))
    if listed != dbcells:
        faults.append('INDEX %s != DBCELL %s' % (listed, dbcells))
    for pos in dbcells:
        body = by_pos[pos][2]
        first = pos - struct.unpack_from('<I', body, 0)[0]
        if first not in by_pos or by_pos[first][1] != 0x0208:
            faults.append('DBCELL at %d misses its first ROW' % pos)
            continue
        rows, p = [], first
        while by_pos[p][1] == 0x0208:
            rows.append(struct.unpack_from('<H', by_pos[p][2], 0)[0])
            p += 4 + len(by_pos[p][2])
        cell_at = first + 20
        for k, row in enumerate(rows):
            cell_at += struct.unpack_from('<H', body, 4 + 2 * k)[0]
            r = by_pos.get(cell_at)
            has = [q for q in recs[order[first] + 1: order[pos]]
                   if q[1] in cells and struct.unpack_from('<H', q[2], 0)[0] == row]
            if has and (r is None or r[0] != has[0][0]):
                faults.append('DBCELL at %d: row %d starts at %d, not %d' % (pos, row, cell_at, has[0][0]))
    dim = [r for r in recs if r[1] == 0x0200][0][2]
    r0, r1, c0, c1 = struct.unpack_from('<IIHH', dim, 0)
    for q in recs:
        if q[1] in cells:
            row, col = struct.unpack_from('<HH', q[2], 0)
            if not (r0 <= row < r1 and c0 <= col < c1):
                faults.append('cell %d,%d outside DIMENSIONS %s' % (row, col, (r0, r1, c0, c1)))
print('ok' if not faults else faults)
)";
    // The script prints ok or the list of faults; print adds the newline, hence the "ok\n" callers
    // expect.
    return run_python(script, workbook.string());
}

} // namespace wbtest
