#pragma once

#include "tests/support/TempDir.h"

#include <string>

// The fixture workbooks of the data-access tests, written by openpyxl (Debian's Python) into a
// fresh temporary folder once per test program.

// The folder holding orders.xlsx, orders.xls and ORDERS.XLSX (the same workbook).
const std::string& fixture_dir();
