// libFuzzer target of appending to a user's workbook the way the export does (EditCheck.h):
// the input is written as book.xls, or book.xlsx for the target of the zip package, and a sheet
// of two rows is appended through the data-access layer. Refusals are expected; besides crashes,
// leaks and overflows it stops on a save that changed how a kept sheet reads or left the new
// one other than written, and on a refusal that changed the file or left anything beside it.

#include "tests/platform/workbook/fuzz/EditCheck.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A folder of this process's own for the workbook, removed when it ends.
struct Folder {
    fs::path path;
    Folder() {
        const fs::path base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
        std::string name = (base / "tabulon-fuzz-edit.XXXXXX").string();
        if (!::mkdtemp(name.data()))
            std::abort();
        path = name;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool package = WORKBOOK_FUZZ_EDIT_PACKAGE;
    if (package ? size < 4 || std::memcmp(data, "PK\x03\x04", 4) != 0
                : size < 8 || std::memcmp(data, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
        return -1;
    static Folder folder;
    const edit_check::Outcome outcome = edit_check::append_to(
        folder.path, package ? "book.xlsx" : "book.xls", std::span<const std::uint8_t>(data, size));
    if (!outcome.fault.empty()) {
        std::cerr << outcome.fault << std::endl;
        std::abort();
    }
    return 0;
}
