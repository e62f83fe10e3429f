#pragma once

#include "platform/workbook/containers/CompoundFile.h"
#include "platform/workbook/workbook_editor.h"
#include "platform/workbook/writers/new_sheet.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// A sheet kept from an existing binary workbook: moved to its new place in the stream, shown
// or not, and with the edits of its header formats and column widths applied.

namespace workbook::biff8 {

// Marks a WINDOW2 record's data of a sheet as selected and shown, or as neither.
void select_window(std::uint8_t* data, std::size_t size, bool selected);

// Adds `delta` to the absolute stream positions an INDEX record's data holds (the DEFCOLWIDTH
// and DBCELL positions), after the records were moved by that distance.
void shift_index(std::uint8_t* data, std::size_t size, std::int64_t delta);

// A sheet substream held in memory, its INDEX positions moved by `delta` and its WINDOW2
// flags set as `selected` says.
void place_sheet(std::vector<std::uint8_t>& bytes, std::int64_t delta, bool selected);

// Where an edited sheet splits: its head, up to the end of its first row block, holds every
// record the edits concern (column widths, dimensions, the INDEX, row 1); the rest is copied
// from the file as it is, so the memory an edit needs does not grow with the sheet's rows.
// A sheet laid out otherwise is edited whole.
struct EditSplit {
    std::uint64_t head_end;
    std::vector<std::uint64_t> tail_dbcells; // stream positions of the rest's DBCELL records
};

// Where the sheet of the stream between `begin` and `end` splits for an edit.
EditSplit split_for_edit(const detail::CompoundFile& file, const detail::CompoundEntry& stream,
                         std::uint64_t begin, std::uint64_t end);

// A sheet substream with header formats and column widths applied: the XF index of every
// row-1 cell record is replaced, BLANK records are added for formatted columns without a
// cell, COLINFO records are split and replaced, and the ROW, DIMENSIONS, DBCELL and INDEX
// records are brought in line with the moved records. INDEX positions come out as if the
// substream still started at `begin`.
// `head` is the start of the substream that holds every record the edits concern (see
// EditSplit); the rest follows it unchanged, its DBCELL records at `tail_dbcells` (stream
// positions), and moves by as much as the head grows.
std::vector<std::uint8_t> edit_sheet_substream(
    const std::vector<std::uint8_t>& head, std::uint64_t begin,
    const std::vector<std::uint64_t>& tail_dbcells, const SheetEdits& edits,
    std::uint16_t default_xf,
    const std::function<std::uint16_t(std::uint16_t, const HeaderStyle&)>& restyle);

} // namespace workbook::biff8
