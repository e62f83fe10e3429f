// The books every spreadsheet writer we can run here writes
// (tests/platform/workbook/real_writers.py) through the whole conversion: an
// "Excel" run of the real program takes each into MariaDB, and every table
// must hold what Python's readers read from the book.

#include "e2e_support.h"

#include <gtest/gtest.h>

using namespace e2e;

namespace {

const std::vector<std::string> sheets = {"Texts", "Dates Sheet", "Sums", "Arrival"};

class RealWriters : public server_test {};

} // namespace

TEST_F(RealWriters, EveryWritersBookArrivesAsPythonReadsIt) {
    // Each book and the book its reading comes from (the .xlsb one's writer
    // wrote the same book as .xlsx; no Python reader reads .xlsb).
    const std::vector<std::pair<std::string, std::string>> books = {
        {"xlsxwriter.xlsx", "xlsxwriter.xlsx"},
        {"openpyxl.xlsx", "openpyxl.xlsx"},
        {"xlwt.xls", "xlwt.xls"},
        {"libreoffice.xls", "libreoffice.xls"},
        {"libreoffice.xlsx", "libreoffice.xlsx"},
        {"libreoffice.xlsm", "libreoffice.xlsm"},
        {"gnumeric_biff7.xls", "gnumeric_biff7.xls"},
        {"gnumeric_excel95.xls", "gnumeric_excel95.xls"},
        {"gnumeric_biff8.xls", "gnumeric_biff8.xls"},
        {"gnumeric.xlsx", "gnumeric.xlsx"},
        {"npm_biff5.xls", "npm_biff5.xls"},
        {"npm_biff8.xls", "npm_biff8.xls"},
        {"npm.xlsx", "npm.xlsx"},
        {"npm.xlsb", "npm.xlsx"},
    };
    TempDir home;
    for (const auto& [book, read_from] : books) {
        SCOPED_TRACE(book);
        const std::string workbook = REAL_WRITERS_DIR "/" + book;
        const std::vector<oracle_table> read = oracle_tables(
            WORKBOOK_SCRIPTS "/table_oracle.py", REAL_WRITERS_DIR "/" + read_from, sheets);
        ASSERT_EQ(read.size(), sheets.size());
        std::vector<task_sheet> task_sheets;
        for (std::size_t i = 0; i < sheets.size(); ++i)
            task_sheets.push_back({sheets[i], read[i].names});
        const std::string db = fresh_database("tabulon_writers");
        const excel_task task =
            excel_task_on(mysql, home.file("run.log"), workbook, db, task_sheets);
        std::string error;
        ASSERT_TRUE(write_excel_task(home.file("writers.mdc"), task, error)) << error;
        EXPECT_EQ(run_task(TABULON_EXE, home, "writers"), 0) << read_file(task.log_path);
        for (std::size_t i = 0; i < sheets.size(); ++i)
            expect_table_holds(mysql, db, sheets[i], read[i]);
    }
}
