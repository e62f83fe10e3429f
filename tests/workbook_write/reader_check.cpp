/*
 * Test helpers that check written workbooks with outside programs: a self-removing temporary
 * folder, a whole-file reader, a Python script runner and a LibreOffice CSV export. Commands run
 * through popen with single-quoted arguments and stderr merged in; failures are reported as gtest
 * failures, not thrown.
 */
#include "tests/workbook_write/reader_check.h"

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

TempDir::TempDir() {
    const char* base = std::getenv("TABULON_TEST_TMP");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/wbwrite.XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// Each embedded quote ends the quoted run, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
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

// Reads all output up to end of file before pclose; status is pclose's wait status, or -1 when
// popen fails.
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
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before Python runs.
    std::ofstream(file) << script;
    int status = 0;
    std::string out =
        run("/usr/bin/python3 " + quote(file.string()) + " " + quote(argument) + " 2>&1", status);
    // A failing script yields an empty string after the failure is recorded, and the folder goes
    // when the function returns.
    if (status != 0) {
        ADD_FAILURE() << "python failed (" << status << "):\n" << out;
        return "";
    }
    return out;
}

std::string libreoffice_csv(const fs::path& workbook, const fs::path& out_dir) {
    fs::create_directories(out_dir / "profile");
    // A profile folder inside out_dir gives each call its own LibreOffice user installation.
    const std::string command =
        "soffice -env:UserInstallation=file://" + (out_dir / "profile").string() +
        " --headless --convert-to " +
        quote("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1") +
        " --outdir " + quote(out_dir.string()) + " " + quote(workbook.string()) + " 2>&1";
    int status = 0;
    const std::string log = run(command, status);
    // The failure is recorded but whatever CSV files exist are still collected.
    if (status != 0)
        ADD_FAILURE() << "LibreOffice failed: " << log;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(out_dir))
        if (e.path().extension() == ".csv")
            files.push_back(e.path());
    // Sorting makes the joined text independent of directory iteration order.
    std::sort(files.begin(), files.end());
    std::string all;
    const std::string stem = workbook.stem().string() + "-";
    for (const auto& f : files) {
        std::string name = f.stem().string();
        // Strips the workbook's stem: book.xlsx exported as book-Sheet1.csv gets the header "==
        // Sheet1".
        if (name.rfind(stem, 0) == 0)
            name = name.substr(stem.size());
        all += "== " + name + "\n" + read_file(f);
    }
    return all;
}

} // namespace wbtest
