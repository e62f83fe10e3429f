// libFuzzer target of reading a large sheet in pieces on several threads. The input is a
// worksheet part's XML, put into a workbook of its own. Besides crashes, leaks and overflows it
// catches a reading in pieces that differs from one scan: other rows, another layout or
// another failure, read to the end or stopped halfway.

#include "tests/platform/workbook/SheetReading.h"

#include <cstdlib>
#include <iostream>

namespace {

// Shows both readings before stopping, so that a failing input tells what differed.
void same_or_abort(const sheet_reading::Reading& pieces, const sheet_reading::Reading& whole) {
    if (pieces == whole)
        return;
    std::cerr << "read in pieces: " << pieces << "\nread in one scan: " << whole << std::endl;
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string book =
        sheet_reading::one_sheet_workbook(std::string(reinterpret_cast<const char*>(data), size));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(book.data()),
                                              book.size());
    const workbook::detail::SheetScanOptions one_scan{1u << 20, 0};
    // Pieces of a few bytes, so that most rows start one.
    const workbook::detail::SheetScanOptions pieces{8 + size % 89, 2};
    const sheet_reading::Reading whole = sheet_reading::read(bytes, 0, one_scan);
    same_or_abort(sheet_reading::read(bytes, 0, pieces), whole);
    if (whole.rows.size() > 1) {
        const std::size_t stop = whole.rows.size() / 2;
        same_or_abort(sheet_reading::read(bytes, 0, pieces, stop),
                      sheet_reading::read(bytes, 0, one_scan, stop));
    }
    return 0;
}
