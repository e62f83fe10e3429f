// wbdump: prints a workbook as JSON (sheets, cells as text, table views).
// Usage: wbdump [--no-cells] [--no-rows] FILE

#include "platform/workbook/WorkbookError.h"
#include "tests/platform/workbook/DumpJson.h"

#include <cstring>
#include <iostream>

// Reads two flags, each turning one part of the dump off, and takes the last other argument as the
// file. It prints the workbook as JSON on standard output. A reader error goes to standard error
// as a JSON object of message and number and exits 1; a missing file argument exits 2.
int main(int argc, char** argv) {
    DumpOptions options;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-cells") == 0)
            options.cells = false;
        else if (std::strcmp(argv[i], "--no-rows") == 0)
            options.rows = false;
        else
            path = argv[i];
    }
    if (!path) {
        std::cerr << "usage: wbdump [--no-cells] [--no-rows] FILE\n";
        return 2;
    }
    try {
        auto reader = workbook::open_workbook_reader(path);
        std::ios::sync_with_stdio(false);
        dump_json(*reader, std::cout, options);
    } catch (const workbook::WorkbookError& e) {
        std::cerr << "{\"error\":" << json_string(e.what()) << ",\"number\":" << e.number()
                  << "}\n";
        return 1;
    }
    return 0;
}
