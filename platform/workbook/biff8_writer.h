#pragma once

#include "platform/workbook/new_sheet.h"

#include <cstdint>
#include <filesystem>
#include <vector>

// Writing binary workbooks (BIFF8 records in the "Workbook" stream of a compound file).

namespace workbook {

// Writes a new workbook at `file` holding the given sheets in order (at least one, each
// within 65,536 rows and 256 columns).
void write_new_biff8(const std::filesystem::path& file, const std::vector<const NewSheet*>& sheets);

// Adds `delta` to the absolute stream positions that the INDEX records between `begin` and
// `end` of a Workbook stream hold (the DEFCOLWIDTH and DBCELL positions), after the records
// were moved by that distance.
void shift_index_offsets(std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end,
                         std::int64_t delta);

// The index (8 to 63) of the default palette colour nearest to 0xRRGGBB.
std::uint16_t nearest_palette_index(std::int32_t rgb);

} // namespace workbook
