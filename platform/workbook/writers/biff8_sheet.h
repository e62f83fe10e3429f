#pragma once

#include "platform/workbook/writers/biff8_records.h"
#include "platform/workbook/writers/biff8_styles_strings.h"
#include "platform/workbook/writers/new_sheet.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The substream of a new sheet of a binary workbook.

namespace workbook::biff8 {

// Where a new sheet's substream puts its row blocks, found by measuring it before the globals
// (which hold its strings, its formats and its position) are written.
struct SheetPlan {
    std::uint64_t size = 0;
    std::vector<std::uint64_t> dbcells; // offsets of the DBCELL records from the sheet's start
};

// A new sheet's substream. Rows go in blocks of 32: the block's ROW records, its cells, then a
// DBCELL that the INDEX record near the start points to. Measuring (`start` empty) fills
// `plan` and adds the sheet's texts and formats to the tables; writing hands the substream,
// as it would start at stream position `start`, to `out` a part at a time.
void new_sheet_substream(const NewSheet& sheet, bool active, SharedStrings& sst, Styles& styles,
                         SheetPlan& plan, std::optional<std::uint64_t> start,
                         const std::function<void(const Stream&)>& out);

} // namespace workbook::biff8
