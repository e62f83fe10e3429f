/*
 * Helpers shared by the PHP generator tests: the fixture folder, loading a workbook into the
 * global source_book, splitting generated text at CR LF, and reading a file whole.
 */
#include "tests/excel_to_php/php_fixture.h"

#include "common/workbook_rec.h"
#include "excel_to_mysql/sheet_reading.h"
#include "tests/platform/oledb/Fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// The statics make the folder and run the fixture script only once per test program. Later calls
// repeat the EXPECT on the stored result, so a failed script fails every test that uses the
// folder.
const std::string& php_fixture_dir() {
    static TempDir dir;
    static const bool made = [] {
        const std::string command =
            "/usr/bin/python3 " PHP_FIXTURE_SCRIPTS "/make_php_fixtures.py '" + dir.path() + "'";
        return std::system(command.c_str()) == 0;
    }();
    EXPECT_TRUE(made) << "the fixture workbooks could not be written";
    return dir.path();
}

void load_source_book(const std::string& path) {
    source_book = workbook_rec{};
    source_book.file_path = path;
    read_sheets();
    // get_columns_array is given each sheet's source name and index, which read_sheets must have
    // filled in first along with sheet_count.
    for (short i = 0; i < source_book.sheet_count; ++i)
        get_columns_array(source_book.sheets[static_cast<std::size_t>(i)].source_name, i);
}

std::vector<std::string> lines_of(const std::string& piece) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each CR LF ends one entry, so "a\r\n\r\n" gives "a" and "". An empty piece gives no entries.
    for (std::size_t end; (end = piece.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(piece.substr(start, end - start));
    if (start < piece.size())
        lines.push_back(piece.substr(start));
    return lines;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
