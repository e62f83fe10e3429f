/*
 * Gives the tests views of written workbooks and file locks that do not go through the automation
 * layer. file_kind reads the first bytes of a file. header_cells and sheet_names run Python
 * scripts through wbtest::run_python and parse their printed text. LockHolder and
 * lockable_elsewhere fork child processes that call flock, so the lock is taken by a process other
 * than the one under test.
 */
#include "tests/platform/excel/automation_fixture.h"

#include "tests/platform/workbook/writers/reader_check.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace exceltest {
namespace fs = std::filesystem;

std::string file_kind(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    // A short or empty file leaves the zeroed bytes in place and gives "other".
    if (magic[0] == 'P' && magic[1] == 'K')
        return "zip";
    if (static_cast<unsigned char>(magic[0]) == 0xD0 &&
        static_cast<unsigned char>(magic[1]) == 0xCF)
        return "binary";
    return "other";
}

HeaderRows header_cells(const fs::path& path) {
    const std::string text = wbtest::run_python(
        wbtest::read_file(fs::path(TESTS_EXCEL_DIR) / "header_cells.py"), path.string());
    HeaderRows rows;
    std::istringstream in(text);
    std::string line, sheet;
    while (std::getline(in, line)) {
        // The script's output has three kinds of line: "active NAME", "== SHEET" opening a sheet,
        // and "column|value|fill|edges|width" for the current sheet, where a width of "-" becomes
        // -1.
        if (line.rfind("active ", 0) == 0) {
            rows.active = line.substr(7);
        } else if (line.rfind("== ", 0) == 0) {
            sheet = line.substr(3);
            // operator[] inserts an empty column map, so a sheet with no first-row cells is still
            // listed.
            rows.sheets[sheet];
        } else {
            std::vector<std::string> parts;
            std::istringstream fields(line);
            for (std::string part; std::getline(fields, part, '|');)
                parts.push_back(part);
            if (parts.size() != 5) {
                ADD_FAILURE() << "unexpected reader line: " << line;
                continue;
            }
            rows.sheets[sheet][parts[0]] = {parts[1], parts[2], parts[3],
                                            parts[4] == "-" ? -1 : std::stod(parts[4])};
        }
    }
    return rows;
}

std::string sheet_names(const fs::path& path) {
    const std::string script = R"(import sys
path = sys.argv[1]
if open(path, "rb").read(2) == b"PK":
    import openpyxl
    names = openpyxl.load_workbook(open(path, "rb")).sheetnames
else:
    import xlrd
    names = xlrd.open_workbook(path).sheet_names()
print(",".join(names), end="")
)";
    return wbtest::run_python(script, path.string());
}

LockHolder::LockHolder(const fs::path& path) {
    // Two pipes are used: the child reports its lock result over ready, then waits on release
    // until the parent closes the write end.
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0)
        throw std::runtime_error("pipe failed");
    child_ = ::fork();
    if (child_ < 0)
        throw std::runtime_error("fork failed");
    if (child_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(path.c_str(), O_RDONLY);
        const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? '1' : '0';
        if (::write(ready[1], &ok, 1) != 1)
            ::_exit(1);
        char byte;
        // read returns 0 once every write end of release is closed; the child then exits, and its
        // lock ends with its process.
        while (::read(release[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = '0';
    // The parent blocks here until the child has reported, so the constructor returns only after
    // the lock is held or has failed.
    const bool got = ::read(ready[0], &ok, 1) == 1;
    ::close(ready[0]);
    if (!got || ok != '1')
        ADD_FAILURE() << "the other process could not lock " << path;
}

LockHolder::~LockHolder() {
    ::close(release_);
    int status = 0;
    ::waitpid(child_, &status, 0);
}

bool lockable_elsewhere(const fs::path& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace exceltest
