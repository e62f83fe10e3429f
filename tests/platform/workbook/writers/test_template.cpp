#include "tests/platform/workbook/writers/reader_check.h"

#include <gtest/gtest.h>

// The blank workbook built beside the executable: three empty sheets in the binary format.
TEST(EmptyWorkbookTemplate, HoldsThreeBlankSheets) {
    const std::string path = TABULON_EMPTY_WORKBOOK;
    const std::string out = wbtest::run_python(R"(
import sys, xlrd
wb = xlrd.open_workbook(sys.argv[1], formatting_info=True)
print(wb.biff_version, wb.sheet_names(), [(s.nrows, s.ncols) for s in wb.sheets()])
)",
                                               path);
    EXPECT_EQ(out, "80 ['Sheet1', 'Sheet2', 'Sheet3'] [(0, 0), (0, 0), (0, 0)]\n");
}
