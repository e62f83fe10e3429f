/*
 * Reads records from a Workbook stream held in memory, reports any record that runs past its bytes
 * as damage, and tells cell records from the rest.
 */
#include "platform/workbook/writers/biff8_record_reader.h"

#include "platform/workbook/WriteError.h"
#include "platform/workbook/writers/biff8_records.h"

namespace workbook::biff8 {

[[noreturn]] void damaged(const std::string& what) {
    throw WriteError(WriteErrorKind::Unreadable, "The workbook is damaged: " + what + ".");
}

// The header is checked before its length is read, then the data against that length; a record at
// 100 with length 10 needs at least 114 bytes.
Rec record_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at + 4 > b.size())
        damaged("a record past the end of the Workbook stream");
    Rec r{get16(b, at), at, get16(b, at + 2)};
    if (at + 4 + r.len > b.size())
        damaged("a record past the end of the Workbook stream");
    return r;
}

bool is_cell(std::uint16_t type) {
    switch (type) {
    case kLabelSst:
    case kLabel:
    case kRString:
    case kNumber:
    case kRk:
    case kBlank:
    case kBoolErr:
    case kFormula:
    case kMulRk:
    case kMulBlank:
        return true;
    default:
        return false;
    }
}

} // namespace workbook::biff8
