#pragma once

#include <filesystem>
#include <string>

// Helpers that run independent spreadsheet readers on files the writers produced.

namespace wbtest {

// A fresh temporary folder under $TABULON_TEST_TMP (or /tmp), removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs /usr/bin/python3 with `script` and the given argument; returns its standard output.
// Fails the current test (and returns "") when the script exits non-zero.
std::string run_python(const std::string& script, const std::string& argument);

// Converts every sheet of `workbook` to CSV with LibreOffice headless into `out_dir`; returns
// the CSV text of each sheet joined as "== NAME\n" + content.
std::string libreoffice_csv(const std::filesystem::path& workbook,
                            const std::filesystem::path& out_dir);

std::string read_file(const std::filesystem::path& path);

// Checks the row-block positions of every sheet of a binary workbook; returns "ok\n" or the
// faults found.
std::string row_block_faults(const std::filesystem::path& workbook);

} // namespace wbtest
