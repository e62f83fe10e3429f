#pragma once

#include "tests/support/TempDir.h"

#include <filesystem>
#include <string>

// Helpers that run independent spreadsheet readers on files the writers produced.

namespace wbtest {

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
