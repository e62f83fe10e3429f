// libFuzzer target of one workbook reader: opens the input as a workbook, reads every sheet
// into the model and through the table view. Inputs of other formats are left alone, so each
// target stays on its own reader. Errors are expected; crashes, leaks and overflows are not.

#include "platform/workbook/TableView.h"
#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/WorkbookReader.h"

#include <cstring>

namespace {

bool is_zip(const std::uint8_t* data, std::size_t size) {
    return size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0;
}

bool is_compound(const std::uint8_t* data, std::size_t size) {
    return size >= 8 && std::memcmp(data, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!(WORKBOOK_FUZZ_COMPOUND ? is_compound(data, size) : is_zip(data, size)))
        return -1;
    try {
        auto reader = workbook::open_workbook_reader(std::span<const std::uint8_t>(data, size));
        const bool binary = reader->info().format == workbook::FileFormat::Xlsb;
        if (!WORKBOOK_FUZZ_COMPOUND && binary != static_cast<bool>(WORKBOOK_FUZZ_XLSB))
            return -1;
        const workbook::Workbook book = workbook::load_workbook(*reader);
        for (std::size_t i = 0; i < reader->info().sheets.size(); ++i) {
            workbook::TableView view(*reader, i);
            view.read_rows([](std::span<const workbook::TableValue>) { return true; });
        }
    } catch (const workbook::WorkbookError&) {
    }
    return 0;
}
