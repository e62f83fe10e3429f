#include "platform/workbook/writers/biff8_kept_sheet.h"

#include "platform/workbook/WriteError.h"
#include "platform/workbook/readers/biff_records.h"
#include "platform/workbook/writers/biff8_records.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace workbook::biff8 {
namespace {

constexpr std::size_t kHeaderSize = detail::kRecordHeaderSize;

// A cell record starts with its row, its column and its cell format (an index into the XF
// records), two bytes each.
constexpr std::size_t kCellRow = 0, kCellColumn = 2, kCellXf = 4, kCellMinSize = 6;
// MULRK and MULBLANK: the row and the first column, then an entry for each cell (its XF index,
// followed in MULRK by an RK number), then the last column.
constexpr std::size_t kMulEntries = 4, kMulRkEntrySize = 6, kMulBlankEntrySize = 2,
                      kMulLastColumnSize = 2;

// ROW: the row, its first column and the column after its last, its height in twips, two
// reserved fields, option flags and, when the flags say it has one, the row's format.
constexpr std::size_t kRowNumber = 0, kRowFirstColumn = 2, kRowEndColumn = 4, kRowFlags = 12,
                      kRowXf = 14, kRowSize = 16;
constexpr std::uint16_t kRowHasFormat = 0x0080, kRowXfMask = 0x0FFF;
// A ROW record written for a row without one: the usual height, and the flag bit that is
// always set.
constexpr std::uint16_t kRowDefaultHeight = 0x00FF, kRowFlagsAlwaysSet = 0x0100;
// A row block holds up to this many rows.
constexpr std::uint32_t kRowsPerBlock = 32;

// COLINFO: the first and last column, their width in 1/256 of a character, their format,
// option flags and a reserved field some writers leave out.
constexpr std::size_t kColInfoFirst = 0, kColInfoLast = 2, kColInfoWidth = 4, kColInfoXf = 6,
                      kColInfoFlags = 8, kColInfoReserved = 10, kColInfoMinSize = 10,
                      kColInfoFullSize = 12;
constexpr std::uint16_t kColInfoUserWidth = 0x0002;
constexpr double kWidthUnitsPerCharacter = 256;

// DIMENSIONS: the first row and the row after the last (four bytes each), the first column
// and the column after the last.
constexpr std::size_t kDimFirstRow = 0, kDimEndRow = 4, kDimFirstColumn = 8, kDimEndColumn = 10,
                      kDimMinSize = 12;

// DBCELL: the distance back from it to the start of its block's first ROW record, then for
// each row of the block where its cells start, two bytes each, the first counted from the end
// of that ROW record and each other from the start of the row before.
constexpr std::size_t kDbCellFirstRow = 0, kDbCellStarts = 4, kDbCellStartSize = 2;

// INDEX: a reserved field, the first row and the row after the last, the stream position of
// the DEFCOLWIDTH record (0 when not recorded), then the stream position of each DBCELL
// record, four bytes each.
constexpr std::size_t kIndexFirstRow = 4, kIndexEndRow = 8, kIndexDefColWidth = 12,
                      kIndexDbCells = 16, kIndexPositionSize = 4, kIndexMinSize = 16;

// A record of a sheet substream being edited; `top` is false inside a nested substream.
struct SheetRecord {
    std::uint16_t type;
    std::vector<std::uint8_t> data;
    bool top;

    std::uint16_t u16(std::size_t at) const {
        return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
    }
    void set16(std::size_t at, std::uint32_t v) {
        data[at] = static_cast<std::uint8_t>(v);
        data[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void set32(std::size_t at, std::uint32_t v) {
        set16(at, v);
        set16(at + 2, v >> 16);
    }
    std::uint32_t u32(std::size_t at) const {
        return u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    }
    bool is(std::uint16_t t, std::size_t min_len = 0) const {
        return top && type == t && data.size() >= min_len;
    }
    // A cell record of row `row` (MULRK and MULBLANK included).
    bool cell_of_row(std::uint32_t row) const {
        return top && is_cell(type) && data.size() >= kCellMinSize && u16(kCellRow) == row;
    }
};

SheetRecord make_record(std::uint16_t type, std::initializer_list<std::uint16_t> words) {
    SheetRecord r{type, {}, true};
    for (const std::uint16_t w : words) {
        r.data.push_back(static_cast<std::uint8_t>(w));
        r.data.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return r;
}

using SheetRecords = std::vector<SheetRecord>;

// The index of the first record `pred` accepts; -1 when none does.
template <typename Pred> std::ptrdiff_t find_record(const SheetRecords& recs, Pred pred) {
    for (std::size_t i = 0; i < recs.size(); ++i)
        if (pred(recs[i]))
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

bool is_row_one(const SheetRecord& r) {
    return r.is(kRow, kRowSize) && r.u16(kRowNumber) == 0;
}

// The records of a substream's head, each marked as the sheet's own or a nested substream's.
SheetRecords read_records(const std::vector<std::uint8_t>& head) {
    SheetRecords recs;
    int depth = 0;
    detail::RecordCursor records(head, 0);
    for (detail::Record r; records.next(r);) {
        if (r.type == kBof)
            ++depth;
        recs.push_back({r.type, {r.data, r.data + r.size}, depth == 1});
        if (r.type == kEof)
            --depth;
    }
    return recs;
}

// The fields of a COLINFO record.
struct ColInfo {
    std::uint16_t first, last, width, xf, flags, reserved;
};

std::vector<ColInfo> read_column_infos(const SheetRecords& recs) {
    std::vector<ColInfo> cols;
    for (const SheetRecord& r : recs)
        if (r.is(kColInfo, kColInfoMinSize))
            cols.push_back(
                {r.u16(kColInfoFirst), r.u16(kColInfoLast), r.u16(kColInfoWidth), r.u16(kColInfoXf),
                 r.u16(kColInfoFlags),
                 r.data.size() >= kColInfoFullSize ? r.u16(kColInfoReserved) : std::uint16_t{0}});
    return cols;
}

// The column ranges with column `c` given width `w`: a range that holds it is split around
// it; a column in no range gets one of its own.
std::vector<ColInfo> with_width(const std::vector<ColInfo>& cols, std::uint16_t c, std::uint16_t w,
                                std::uint16_t default_xf) {
    std::vector<ColInfo> next;
    bool placed = false;
    for (const ColInfo& ci : cols) {
        if (c < ci.first || c > ci.last) {
            next.push_back(ci);
            continue;
        }
        if (ci.first < c)
            next.push_back({ci.first, static_cast<std::uint16_t>(c - 1), ci.width, ci.xf, ci.flags,
                            ci.reserved});
        next.push_back({c, c, w, ci.xf, static_cast<std::uint16_t>(ci.flags | kColInfoUserWidth),
                        ci.reserved});
        if (ci.last > c)
            next.push_back({static_cast<std::uint16_t>(c + 1), ci.last, ci.width, ci.xf, ci.flags,
                            ci.reserved});
        placed = true;
    }
    if (!placed)
        next.push_back({c, c, w, default_xf, kColInfoUserWidth, 0});
    std::sort(next.begin(), next.end(),
              [](const ColInfo& x, const ColInfo& y) { return x.first < y.first; });
    return next;
}

// Column widths: the COLINFO records are replaced by `cols` with the edited widths, where the
// first of them stood, else after the DIMENSIONS record, else first in the sheet.
void apply_widths(SheetRecords& recs, std::vector<ColInfo>& cols,
                  const std::map<std::uint32_t, double>& widths, std::uint16_t default_xf) {
    if (widths.empty())
        return;
    for (const auto& [column, width] : widths)
        cols = with_width(cols, static_cast<std::uint16_t>(column),
                          static_cast<std::uint16_t>(std::lround(width * kWidthUnitsPerCharacter)),
                          default_xf);
    std::ptrdiff_t at =
        find_record(recs, [](const SheetRecord& r) { return r.is(kColInfo, kColInfoMinSize); });
    if (at < 0)
        at = find_record(recs, [](const SheetRecord& r) { return r.is(kDimensions); });
    if (at < 0)
        at = find_record(
            recs, [](const SheetRecord& r) { return r.top && r.type != kBof && r.type != kIndex; });
    SheetRecords replaced;
    for (const ColInfo& ci : cols)
        replaced.push_back(
            make_record(kColInfo, {ci.first, ci.last, ci.width, ci.xf, ci.flags, ci.reserved}));
    std::erase_if(recs, [](const SheetRecord& r) { return r.is(kColInfo, kColInfoMinSize); });
    recs.insert(recs.begin() + at, replaced.begin(), replaced.end());
}

using Restyle = std::function<std::uint16_t(std::uint16_t, const HeaderStyle&)>;

// Row 1's cells get the formats `styled` gives their columns; returns the styled columns
// without a cell, in order.
std::vector<std::uint32_t> restyle_row_one(SheetRecords& recs,
                                           const std::map<std::uint32_t, HeaderStyle>& styled,
                                           const Restyle& restyle) {
    std::set<std::uint32_t> present;
    for (SheetRecord& r : recs) {
        if (!r.cell_of_row(0))
            continue;
        auto patch = [&](std::uint32_t column, std::size_t at) {
            present.insert(column);
            if (const auto it = styled.find(column); it != styled.end() && at + 2 <= r.data.size())
                r.set16(at, restyle(r.u16(at), it->second));
        };
        const std::uint32_t first = r.u16(kCellColumn);
        auto patch_entries = [&](std::size_t entry_size) {
            for (std::size_t k = 0;
                 kMulEntries + entry_size * (k + 1) + kMulLastColumnSize <= r.data.size(); ++k)
                patch(first + static_cast<std::uint32_t>(k), kMulEntries + entry_size * k);
        };
        if (r.type == kMulRk)
            patch_entries(kMulRkEntrySize);
        else if (r.type == kMulBlank)
            patch_entries(kMulBlankEntrySize);
        else
            patch(first, kCellXf);
    }
    std::vector<std::uint32_t> missing;
    for (const auto& [column, style] : styled)
        if (!present.count(column))
            missing.push_back(column);
    return missing;
}

// A ROW record for row 1 where the sheet has rows but not that one, or no cells at all: before
// the first row, else after DIMENSIONS, else before WINDOW2, else before EOF. Where a sheet's
// rows have blocks, rows 1 to 32 without one get a new block.
void add_row_one(SheetRecords& recs) {
    const std::ptrdiff_t first_row =
        find_record(recs, [](const SheetRecord& r) { return r.is(kRow, kRowSize); });
    const bool has_cells =
        find_record(recs, [](const SheetRecord& r) { return r.top && is_cell(r.type); }) >= 0;
    if (first_row < 0 && has_cells)
        return;
    const SheetRecord row =
        make_record(kRow, {0, 0, 0, kRowDefaultHeight, 0, 0, kRowFlagsAlwaysSet, 0});
    const bool indexed = find_record(recs, [](const SheetRecord& r) { return r.is(kIndex); }) >= 0;
    std::ptrdiff_t at = first_row;
    if (at < 0)
        at = find_record(recs, [](const SheetRecord& r) { return r.is(kDimensions); }) + 1;
    if (at <= 0)
        at = find_record(recs, [](const SheetRecord& r) { return r.top && r.type == kWindow2; });
    if (at < 0)
        at = static_cast<std::ptrdiff_t>(recs.size()) - 1;
    if (indexed && (first_row < 0 || recs[first_row].u16(kRowNumber) >= kRowsPerBlock))
        recs.insert(recs.begin() + at, {row, make_record(kDbCell, {0, 0})});
    else
        recs.insert(recs.begin() + at, row);
}

// Where the BLANK record of row 1's `column` goes: before the first row-1 cell right of it,
// else after the last row-1 cell, else after the ROW records that follow row 1's, else where
// the cells start.
std::ptrdiff_t blank_place(const SheetRecords& recs, std::uint32_t column, std::ptrdiff_t row0) {
    std::ptrdiff_t at = find_record(recs, [&](const SheetRecord& r) {
        return r.cell_of_row(0) && r.u16(kCellColumn) > column;
    });
    if (at >= 0)
        return at;
    for (std::size_t i = recs.size(); i-- > 0;)
        if (recs[i].cell_of_row(0))
            return static_cast<std::ptrdiff_t>(i) + 1;
    if (row0 >= 0) {
        at = row0 + 1;
        while (at < static_cast<std::ptrdiff_t>(recs.size()) && recs[at].is(kRow))
            ++at;
        return at;
    }
    return find_record(recs, [](const SheetRecord& r) { return r.top && is_cell(r.type); });
}

// Row 1's ROW and the DIMENSIONS record cover the columns `low` to before `high`.
void widen_to(SheetRecords& recs, std::ptrdiff_t row0, std::uint32_t low, std::uint32_t high) {
    if (row0 >= 0) {
        SheetRecord& row = recs[row0];
        const bool empty = row.u16(kRowFirstColumn) >= row.u16(kRowEndColumn);
        row.set16(kRowFirstColumn,
                  empty ? low : std::min<std::uint32_t>(row.u16(kRowFirstColumn), low));
        row.set16(kRowEndColumn,
                  empty ? high : std::max<std::uint32_t>(row.u16(kRowEndColumn), high));
    }
    if (const auto d =
            find_record(recs, [](const SheetRecord& r) { return r.is(kDimensions, kDimMinSize); });
        d >= 0) {
        SheetRecord& dim = recs[d];
        const bool empty = dim.u32(kDimEndRow) == 0;
        dim.set32(kDimFirstRow, 0);
        dim.set32(kDimEndRow, std::max<std::uint32_t>(dim.u32(kDimEndRow), 1));
        dim.set16(kDimFirstColumn,
                  empty ? low : std::min<std::uint32_t>(dim.u16(kDimFirstColumn), low));
        dim.set16(kDimEndColumn,
                  empty ? high : std::max<std::uint32_t>(dim.u16(kDimEndColumn), high));
    }
}

// Formatted empty cells for the styled columns of row 1 that have none, each in the format it
// shows (its row's, else its column's, else the default) restyled.
void add_row_one_blanks(SheetRecords& recs, const std::vector<std::uint32_t>& missing,
                        const std::map<std::uint32_t, HeaderStyle>& styled,
                        const std::vector<ColInfo>& cols, std::uint16_t default_xf,
                        const Restyle& restyle) {
    std::ptrdiff_t row0 = find_record(recs, is_row_one);
    auto own_format = [&](std::uint32_t column) -> std::uint16_t {
        if (row0 >= 0 && (recs[row0].u16(kRowFlags) & kRowHasFormat))
            return static_cast<std::uint16_t>(recs[row0].u16(kRowXf) & kRowXfMask);
        for (const ColInfo& ci : cols)
            if (column >= ci.first && column <= ci.last)
                return ci.xf;
        return default_xf;
    };
    SheetRecords blanks;
    for (const std::uint32_t column : missing)
        blanks.push_back(make_record(kBlank, {0, static_cast<std::uint16_t>(column),
                                              restyle(own_format(column), styled.at(column))}));
    if (row0 < 0) {
        add_row_one(recs);
        row0 = find_record(recs, is_row_one);
    }
    for (std::size_t k = blanks.size(); k-- > 0;)
        recs.insert(recs.begin() + blank_place(recs, missing[k], row0), blanks[k]);
    widen_to(recs, row0, missing.front(), missing.back() + 1);
}

// A row block: its ROW records and its DBCELL record.
struct RowBlock {
    std::size_t dbcell;
    std::vector<std::size_t> rows;
};

// The row blocks, each DBCELL sized for its block's rows.
std::vector<RowBlock> size_row_blocks(SheetRecords& recs) {
    std::vector<RowBlock> blocks;
    std::size_t block_start = 0;
    for (std::size_t d = 0; d < recs.size(); ++d) {
        if (!recs[d].is(kDbCell))
            continue;
        RowBlock block{d, {}};
        for (std::size_t i = block_start; i < d; ++i)
            if (recs[i].is(kRow, kRowSize))
                block.rows.push_back(i);
        recs[d].data.assign(kDbCellStarts + kDbCellStartSize * block.rows.size(), 0);
        blocks.push_back(std::move(block));
        block_start = d + 1;
    }
    return blocks;
}

// Where each record starts, counted from the first; the last entry is where they end.
std::vector<std::size_t> record_positions(const SheetRecords& recs) {
    std::vector<std::size_t> pos;
    std::size_t size = 0;
    for (const SheetRecord& r : recs) {
        pos.push_back(size);
        size += kHeaderSize + r.data.size();
    }
    pos.push_back(size);
    return pos;
}

// A DBCELL record's distance back to its first row and where each row's cells start: its first
// cell, else where the next row's start.
void fill_dbcell(SheetRecords& recs, const RowBlock& block, const std::vector<std::size_t>& pos) {
    const auto& rows = block.rows;
    if (rows.empty())
        return;
    SheetRecord& cell = recs[block.dbcell];
    cell.set32(kDbCellFirstRow, static_cast<std::uint32_t>(pos[block.dbcell] - pos[rows.front()]));
    std::vector<std::size_t> starts(rows.size(), pos[block.dbcell]);
    for (std::size_t j = rows.size(); j-- > 0;) {
        const std::uint32_t row = recs[rows[j]].u16(kRowNumber);
        if (j + 1 < rows.size())
            starts[j] = starts[j + 1];
        for (std::size_t i = rows.back() + 1; i < block.dbcell; ++i)
            if (recs[i].cell_of_row(row)) {
                starts[j] = pos[i];
                break;
            }
    }
    std::size_t previous = pos[rows.front()] + kHeaderSize + kRowSize;
    for (std::size_t j = 0; j < rows.size(); ++j) {
        cell.set16(kDbCellStarts + kDbCellStartSize * j,
                   static_cast<std::uint32_t>(starts[j] - std::min(previous, starts[j])));
        previous = starts[j];
    }
}

// The INDEX record's rows from DIMENSIONS, and its stream positions of DEFCOLWIDTH and of the
// DBCELL records of the head (the substream starting at `begin`) and of the rest (moved by as
// much as the head grew).
void fill_index(SheetRecord& idx, const SheetRecords& recs, const std::vector<RowBlock>& blocks,
                const std::vector<std::size_t>& pos, std::uint64_t begin,
                const std::vector<std::uint64_t>& tail_dbcells, std::int64_t grown) {
    if (const auto d =
            find_record(recs, [](const SheetRecord& r) { return r.is(kDimensions, kDimMinSize); });
        d >= 0) {
        idx.set32(kIndexFirstRow, recs[d].u32(kDimFirstRow));
        idx.set32(kIndexEndRow, recs[d].u32(kDimEndRow));
    }
    const auto defcol = find_record(recs, [](const SheetRecord& r) { return r.is(kDefColWidth); });
    if (idx.u32(kIndexDefColWidth) != 0 && defcol >= 0)
        idx.set32(kIndexDefColWidth, static_cast<std::uint32_t>(begin + pos[defcol]));
    std::size_t field = kIndexDbCells;
    for (const RowBlock& block : blocks) {
        idx.set32(field, static_cast<std::uint32_t>(begin + pos[block.dbcell]));
        field += kIndexPositionSize;
    }
    for (const std::uint64_t tail : tail_dbcells) {
        idx.set32(field, static_cast<std::uint32_t>(static_cast<std::int64_t>(tail) + grown));
        field += kIndexPositionSize;
    }
}

// The DBCELL and INDEX records brought in line with where the records now stand.
void link_row_blocks(SheetRecords& recs, std::size_t head_size, std::uint64_t begin,
                     const std::vector<std::uint64_t>& tail_dbcells) {
    const std::vector<RowBlock> blocks = size_row_blocks(recs);
    const std::ptrdiff_t index =
        find_record(recs, [](const SheetRecord& r) { return r.is(kIndex, kIndexMinSize); });
    if (index >= 0)
        recs[index].data.resize(kIndexDbCells +
                                kIndexPositionSize * (blocks.size() + tail_dbcells.size()));
    const std::vector<std::size_t> pos = record_positions(recs);
    for (const RowBlock& block : blocks)
        fill_dbcell(recs, block, pos);
    if (index >= 0)
        fill_index(recs[index], recs, blocks, pos, begin, tail_dbcells,
                   static_cast<std::int64_t>(pos.back()) - static_cast<std::int64_t>(head_size));
}

std::vector<std::uint8_t> write_records(const SheetRecords& recs) {
    std::vector<std::uint8_t> out;
    for (const SheetRecord& r : recs) {
        out.push_back(static_cast<std::uint8_t>(r.type));
        out.push_back(static_cast<std::uint8_t>(r.type >> 8));
        out.push_back(static_cast<std::uint8_t>(r.data.size()));
        out.push_back(static_cast<std::uint8_t>(r.data.size() >> 8));
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    return out;
}

} // namespace

// Marks a WINDOW2 record's data of a sheet as selected and shown, or as neither.
void select_window(std::uint8_t* data, std::size_t size, bool selected) {
    if (size < 2)
        return;
    // fSelected and fPaged: the tab is selected and is the one shown.
    const auto flags = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    const auto set = static_cast<std::uint16_t>(selected ? flags | 0x0600 : flags & ~0x0600);
    data[0] = static_cast<std::uint8_t>(set);
    data[1] = static_cast<std::uint8_t>(set >> 8);
}

// Adds `delta` to the absolute stream positions an INDEX record's data holds (the DEFCOLWIDTH
// and DBCELL positions), after the records were moved by that distance.
void shift_index(std::uint8_t* data, std::size_t size, std::int64_t delta) {
    if (size < kIndexMinSize)
        return;
    for (std::size_t field = kIndexDefColWidth; field + kIndexPositionSize <= size;
         field += kIndexPositionSize) {
        std::uint32_t old = 0;
        for (int i = 3; i >= 0; --i)
            old = old << 8 | data[field + static_cast<std::size_t>(i)];
        if (field == kIndexDefColWidth && old == 0)
            continue; // no DEFCOLWIDTH position recorded
        const auto moved = static_cast<std::uint32_t>(static_cast<std::int64_t>(old) + delta);
        for (int i = 0; i < 4; ++i)
            data[field + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(moved >> (8 * i));
    }
}

// A sheet substream held in memory, its INDEX positions moved by `delta` and its WINDOW2
// flags set as `selected` says.
void place_sheet(std::vector<std::uint8_t>& bytes, std::int64_t delta, bool selected) {
    int depth = 0;
    detail::RecordCursor records(bytes, 0);
    for (detail::Record r; records.next(r);) {
        std::uint8_t* data = bytes.data() + r.offset + kHeaderSize;
        if (r.type == kBof)
            ++depth;
        else if (r.type == kEof)
            --depth;
        else if (r.type == kIndex)
            shift_index(data, r.size, delta);
        else if (r.type == kWindow2 && depth == 1)
            select_window(data, r.size, selected);
    }
}

EditSplit split_for_edit(const detail::CompoundFile& file, const detail::CompoundEntry& stream,
                         std::uint64_t begin, std::uint64_t end) {
    EditSplit split{end, {}};
    detail::RecordCursor records(file, stream, begin, end);
    int depth = 0;
    bool rows = false, in_tail = false;
    for (detail::Record r; records.next(r);) {
        if (r.type == kBof)
            ++depth;
        if (depth == 1 && !in_tail) {
            rows = rows || r.type == kRow;
            if (r.type == kDbCell) {
                if (!rows)
                    return {end, {}};
                in_tail = true;
                split.head_end = r.offset + kHeaderSize + r.size;
            }
        } else if (depth == 1) {
            const bool row_one = r.size >= 2 && (r.data[0] | r.data[1] << 8) == 0 &&
                                 (r.type == kRow || (is_cell(r.type) && r.size >= 6));
            if (r.type == kColInfo || r.type == kDimensions || r.type == kDefColWidth ||
                r.type == kIndex || row_one)
                return {end, {}};
            if (r.type == kDbCell)
                split.tail_dbcells.push_back(r.offset);
        }
        if (r.type == kEof)
            --depth;
    }
    return split;
}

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
    const std::function<std::uint16_t(std::uint16_t, const HeaderStyle&)>& restyle) {
    SheetRecords recs = read_records(head);
    std::vector<ColInfo> cols = read_column_infos(recs);
    apply_widths(recs, cols, edits.widths, default_xf);

    std::map<std::uint32_t, HeaderStyle> styled;
    for (const auto& [column, style] : edits.header_style)
        if (style.fill_rgb >= 0 || style.thin_border)
            styled.emplace(column, style);
    const std::vector<std::uint32_t> missing = restyle_row_one(recs, styled, restyle);
    if (!missing.empty())
        add_row_one_blanks(recs, missing, styled, cols, default_xf, restyle);

    link_row_blocks(recs, head.size(), begin, tail_dbcells);
    return write_records(recs);
}

} // namespace workbook::biff8
