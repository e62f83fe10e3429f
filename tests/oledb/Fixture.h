#pragma once

#include <string>

// The fixture workbooks of the data-access tests, written by openpyxl (Debian's Python) into a
// fresh temporary folder once per test program.

// A fresh temporary folder (under $TABULON_TEST_TMP when set), removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The folder holding orders.xlsx, orders.xls and ORDERS.XLSX (the same workbook).
const std::string& fixture_dir();
