#include "platform/workbook/writers/biff8_kept_sheet.h"

#include "platform/workbook/WriteError.h"
#include "platform/workbook/writers/biff8_record_reader.h"
#include "platform/workbook/writers/biff8_records.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace workbook::biff8 {
namespace {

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
        return top && is_cell(type) && data.size() >= 6 && u16(0) == row;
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

} // namespace

// Marks a WINDOW2 record (header and data) of a sheet as selected and shown, or as neither.
void select_window(std::uint8_t* record, std::size_t len, bool selected) {
    if (len < 2)
        return;
    // fSelected and fPaged: the tab is selected and is the one shown.
    const auto flags = static_cast<std::uint16_t>(record[4] | record[5] << 8);
    const auto set = static_cast<std::uint16_t>(selected ? flags | 0x0600 : flags & ~0x0600);
    record[4] = static_cast<std::uint8_t>(set);
    record[5] = static_cast<std::uint8_t>(set >> 8);
}

// Adds `delta` to the absolute stream positions an INDEX record (header and data) holds (the
// DEFCOLWIDTH and DBCELL positions), after the records were moved by that distance.
void shift_index(std::uint8_t* record, std::size_t len, std::int64_t delta) {
    if (len < 16)
        return;
    for (std::size_t field = 4 + 12; field + 4 <= 4 + len; field += 4) {
        std::uint32_t old = 0;
        for (int i = 3; i >= 0; --i)
            old = old << 8 | record[field + static_cast<std::size_t>(i)];
        if (field == 4 + 12 && old == 0)
            continue; // no DEFCOLWIDTH position recorded
        const auto moved = static_cast<std::uint32_t>(static_cast<std::int64_t>(old) + delta);
        for (int i = 0; i < 4; ++i)
            record[field + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(moved >> (8 * i));
    }
}

// A sheet substream held in memory, its INDEX positions moved by `delta` and its WINDOW2
// flags set as `selected` says.
void place_sheet(std::vector<std::uint8_t>& bytes, std::int64_t delta, bool selected) {
    int depth = 0;
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        const std::uint16_t type = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
        const std::size_t len = static_cast<std::size_t>(bytes[at + 2] | bytes[at + 3] << 8);
        if (at + 4 + len > bytes.size())
            throw WriteError(WriteErrorKind::Unreadable, "A sheet's records run past its end.");
        if (type == kBof)
            ++depth;
        else if (type == kEof)
            --depth;
        else if (type == kIndex)
            shift_index(&bytes[at], len, delta);
        else if (type == kWindow2 && depth == 1)
            select_window(&bytes[at], len, selected);
        at += 4 + len;
    }
}

EditSplit split_for_edit(const CompoundReader& file, const CompoundEntry& stream,
                         std::uint64_t begin, std::uint64_t end) {
    EditSplit split{end, {}};
    RecordReader records(file, stream, begin, end);
    int depth = 0;
    bool rows = false, in_tail = false;
    while (std::uint8_t* r = records.next()) {
        const std::uint16_t type = type_of(r);
        const std::size_t len = length_of(r);
        if (type == kBof)
            ++depth;
        if (depth == 1 && !in_tail) {
            rows = rows || type == kRow;
            if (type == kDbCell) {
                if (!rows)
                    return {end, {}};
                in_tail = true;
                split.head_end = records.position() + 4 + len;
            }
        } else if (depth == 1) {
            const bool row_one = len >= 2 && (r[4] | r[5] << 8) == 0 &&
                                 (type == kRow || (is_cell(type) && len >= 6));
            if (type == kColInfo || type == kDimensions || type == kDefColWidth || type == kIndex ||
                row_one)
                return {end, {}};
            if (type == kDbCell)
                split.tail_dbcells.push_back(records.position());
        }
        if (type == kEof)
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
    const auto& b = head;
    std::vector<SheetRecord> recs;
    int depth = 0;
    for (std::size_t at = 0; at < head.size();) {
        const Rec r = record_at(b, at);
        if (r.type == kBof)
            ++depth;
        recs.push_back({r.type,
                        {b.begin() + static_cast<std::ptrdiff_t>(r.pos + 4),
                         b.begin() + static_cast<std::ptrdiff_t>(r.pos + 4 + r.len)},
                        depth == 1});
        if (r.type == kEof)
            --depth;
        at += 4 + r.len;
    }
    auto find = [&](auto pred) -> std::ptrdiff_t {
        for (std::size_t i = 0; i < recs.size(); ++i)
            if (pred(recs[i]))
                return static_cast<std::ptrdiff_t>(i);
        return -1;
    };

    // Column widths: a COLINFO range that holds an edited column is split around it.
    struct ColInfo {
        std::uint16_t first, last, width, xf, flags, reserved;
    };
    std::vector<ColInfo> cols;
    std::ptrdiff_t cols_at = -1;
    for (std::size_t i = 0; i < recs.size(); ++i)
        if (recs[i].is(kColInfo, 10)) {
            const SheetRecord& r = recs[i];
            cols.push_back({r.u16(0), r.u16(2), r.u16(4), r.u16(6), r.u16(8),
                            r.data.size() >= 12 ? r.u16(10) : std::uint16_t{0}});
            if (cols_at < 0)
                cols_at = static_cast<std::ptrdiff_t>(i);
        }
    if (!edits.widths.empty()) {
        for (const auto& [column, width] : edits.widths) {
            const auto c = static_cast<std::uint16_t>(column);
            const auto w = static_cast<std::uint16_t>(std::lround(width * 256));
            std::vector<ColInfo> next;
            bool placed = false;
            for (const ColInfo& ci : cols) {
                if (c < ci.first || c > ci.last) {
                    next.push_back(ci);
                    continue;
                }
                if (ci.first < c)
                    next.push_back({ci.first, static_cast<std::uint16_t>(c - 1), ci.width, ci.xf,
                                    ci.flags, ci.reserved});
                next.push_back(
                    {c, c, w, ci.xf, static_cast<std::uint16_t>(ci.flags | 0x0002), ci.reserved});
                if (ci.last > c)
                    next.push_back({static_cast<std::uint16_t>(c + 1), ci.last, ci.width, ci.xf,
                                    ci.flags, ci.reserved});
                placed = true;
            }
            if (!placed)
                next.push_back({c, c, w, default_xf, 0x0002, 0});
            std::sort(next.begin(), next.end(),
                      [](const ColInfo& x, const ColInfo& y) { return x.first < y.first; });
            cols = std::move(next);
        }
        if (cols_at < 0)
            cols_at = find([](const SheetRecord& r) { return r.is(kDimensions); });
        if (cols_at < 0)
            cols_at = find(
                [](const SheetRecord& r) { return r.top && r.type != kBof && r.type != kIndex; });
        std::vector<SheetRecord> replaced;
        for (const ColInfo& ci : cols)
            replaced.push_back(
                make_record(kColInfo, {ci.first, ci.last, ci.width, ci.xf, ci.flags, ci.reserved}));
        std::erase_if(recs, [](const SheetRecord& r) { return r.is(kColInfo, 10); });
        recs.insert(recs.begin() + cols_at, replaced.begin(), replaced.end());
    }

    // Row 1: the formats of its cells, and formatted empty cells where it has none.
    std::map<std::uint32_t, HeaderStyle> styled;
    for (const auto& [column, style] : edits.header_style)
        if (style.fill_rgb >= 0 || style.thin_border)
            styled.emplace(column, style);
    std::set<std::uint32_t> present;
    for (SheetRecord& r : recs) {
        if (!r.cell_of_row(0))
            continue;
        auto patch = [&](std::uint32_t column, std::size_t at) {
            present.insert(column);
            if (const auto it = styled.find(column); it != styled.end() && at + 2 <= r.data.size())
                r.set16(at, restyle(r.u16(at), it->second));
        };
        const std::uint32_t first = r.u16(2);
        if (r.type == kMulRk)
            for (std::size_t k = 0; 4 + 6 * k + 6 + 2 <= r.data.size(); ++k)
                patch(first + static_cast<std::uint32_t>(k), 4 + 6 * k);
        else if (r.type == kMulBlank)
            for (std::size_t k = 0; 4 + 2 * k + 2 + 2 <= r.data.size(); ++k)
                patch(first + static_cast<std::uint32_t>(k), 4 + 2 * k);
        else
            patch(first, 4);
    }
    std::vector<std::uint32_t> missing;
    for (const auto& [column, style] : styled)
        if (!present.count(column))
            missing.push_back(column);
    if (!missing.empty()) {
        std::ptrdiff_t row0 =
            find([](const SheetRecord& r) { return r.is(kRow, 16) && r.u16(0) == 0; });
        const std::ptrdiff_t first_row = find([](const SheetRecord& r) { return r.is(kRow, 16); });
        const bool has_cells =
            find([](const SheetRecord& r) { return r.top && is_cell(r.type); }) >= 0;
        // The format an empty cell shows: its row's, else its column's, else the default.
        auto own_format = [&](std::uint32_t column) -> std::uint16_t {
            if (row0 >= 0 && (recs[row0].u16(12) & 0x80))
                return static_cast<std::uint16_t>(recs[row0].u16(14) & 0x0FFF);
            for (const ColInfo& ci : cols)
                if (column >= ci.first && column <= ci.last)
                    return ci.xf;
            return default_xf;
        };
        std::vector<SheetRecord> blanks;
        for (const std::uint32_t column : missing)
            blanks.push_back(make_record(kBlank, {0, static_cast<std::uint16_t>(column),
                                                  restyle(own_format(column), styled.at(column))}));
        if (row0 < 0 && (first_row >= 0 || !has_cells)) {
            SheetRecord row = make_record(kRow, {0, 0, 0, 0x00FF, 0, 0, 0x0100, 0});
            // Before the first row; where a sheet's rows have blocks, rows 1 to 32 without
            // one get a new block.
            const bool indexed = find([](const SheetRecord& r) { return r.is(kIndex); }) >= 0;
            std::ptrdiff_t at = first_row;
            if (at < 0)
                at = find([](const SheetRecord& r) { return r.is(kDimensions); }) + 1;
            if (at <= 0)
                at = find([](const SheetRecord& r) { return r.top && r.type == kWindow2; });
            if (at < 0)
                at = static_cast<std::ptrdiff_t>(recs.size()) - 1;
            if (indexed && (first_row < 0 || recs[first_row].u16(0) >= 32))
                recs.insert(recs.begin() + at, {row, make_record(kDbCell, {0, 0})});
            else
                recs.insert(recs.begin() + at, row);
            row0 = find([](const SheetRecord& r) { return r.is(kRow, 16) && r.u16(0) == 0; });
        }
        // Each blank goes before the first row-1 cell right of it, else after the last
        // row-1 cell, else where the cells of the first block start.
        for (std::size_t k = blanks.size(); k-- > 0;) {
            const std::uint32_t column = missing[k];
            std::ptrdiff_t at =
                find([&](const SheetRecord& r) { return r.cell_of_row(0) && r.u16(2) > column; });
            if (at < 0) {
                for (std::size_t i = recs.size(); i-- > 0;)
                    if (recs[i].cell_of_row(0)) {
                        at = static_cast<std::ptrdiff_t>(i) + 1;
                        break;
                    }
            }
            if (at < 0 && row0 >= 0) {
                at = row0 + 1;
                while (at < static_cast<std::ptrdiff_t>(recs.size()) && recs[at].is(kRow))
                    ++at;
            }
            if (at < 0)
                at = find([](const SheetRecord& r) { return r.top && is_cell(r.type); });
            recs.insert(recs.begin() + at, blanks[k]);
        }
        const std::uint32_t low = missing.front(), high = missing.back() + 1;
        if (row0 >= 0) {
            SheetRecord& row = recs[row0];
            const bool empty = row.u16(2) >= row.u16(4);
            row.set16(2, empty ? low : std::min<std::uint32_t>(row.u16(2), low));
            row.set16(4, empty ? high : std::max<std::uint32_t>(row.u16(4), high));
        }
        if (const auto d = find([](const SheetRecord& r) { return r.is(kDimensions, 12); });
            d >= 0) {
            SheetRecord& dim = recs[d];
            const bool empty = dim.u32(4) == 0;
            dim.set32(0, 0);
            dim.set32(4, std::max<std::uint32_t>(dim.u32(4), 1));
            dim.set16(8, empty ? low : std::min<std::uint32_t>(dim.u16(8), low));
            dim.set16(10, empty ? high : std::max<std::uint32_t>(dim.u16(10), high));
        }
    }

    // Records of a row block: its DBCELL lists where its rows' cells start.
    std::vector<std::size_t> dbcells;
    for (std::size_t i = 0; i < recs.size(); ++i)
        if (recs[i].is(kDbCell))
            dbcells.push_back(i);
    std::size_t block_start = 0;
    std::vector<std::vector<std::size_t>> block_rows;
    for (const std::size_t d : dbcells) {
        std::vector<std::size_t> rows;
        for (std::size_t i = block_start; i < d; ++i)
            if (recs[i].is(kRow, 16))
                rows.push_back(i);
        recs[d].data.assign(4 + 2 * rows.size(), 0);
        block_rows.push_back(std::move(rows));
        block_start = d + 1;
    }
    const std::ptrdiff_t index = find([](const SheetRecord& r) { return r.is(kIndex, 16); });
    if (index >= 0)
        recs[index].data.resize(16 + 4 * (dbcells.size() + tail_dbcells.size()));

    std::vector<std::size_t> pos;
    std::size_t size = 0;
    for (const SheetRecord& r : recs) {
        pos.push_back(size);
        size += 4 + r.data.size();
    }
    for (std::size_t k = 0; k < dbcells.size(); ++k) {
        const auto& rows = block_rows[k];
        SheetRecord& cell = recs[dbcells[k]];
        if (rows.empty())
            continue;
        cell.set32(0, static_cast<std::uint32_t>(pos[dbcells[k]] - pos[rows.front()]));
        // Where each row's cells start: its first cell, else where the next row's start.
        std::vector<std::size_t> starts(rows.size(), pos[dbcells[k]]);
        for (std::size_t j = rows.size(); j-- > 0;) {
            const std::uint32_t row = recs[rows[j]].u16(0);
            if (j + 1 < rows.size())
                starts[j] = starts[j + 1];
            for (std::size_t i = rows.back() + 1; i < dbcells[k]; ++i)
                if (recs[i].cell_of_row(row)) {
                    starts[j] = pos[i];
                    break;
                }
        }
        std::size_t previous = pos[rows.front()] + 20;
        for (std::size_t j = 0; j < rows.size(); ++j) {
            cell.set16(4 + 2 * j,
                       static_cast<std::uint32_t>(starts[j] - std::min(previous, starts[j])));
            previous = starts[j];
        }
    }
    if (index >= 0) {
        SheetRecord& idx = recs[index];
        if (const auto d = find([](const SheetRecord& r) { return r.is(kDimensions, 12); });
            d >= 0) {
            idx.set32(4, recs[d].u32(0));
            idx.set32(8, recs[d].u32(4));
        }
        const auto defcol = find([](const SheetRecord& r) { return r.is(kDefColWidth); });
        if (idx.u32(12) != 0 && defcol >= 0)
            idx.set32(12, static_cast<std::uint32_t>(begin + pos[defcol]));
        for (std::size_t k = 0; k < dbcells.size(); ++k)
            idx.set32(16 + 4 * k, static_cast<std::uint32_t>(begin + pos[dbcells[k]]));
        const std::int64_t grown =
            static_cast<std::int64_t>(size) - static_cast<std::int64_t>(head.size());
        for (std::size_t k = 0; k < tail_dbcells.size(); ++k)
            idx.set32(
                16 + 4 * (dbcells.size() + k),
                static_cast<std::uint32_t>(static_cast<std::int64_t>(tail_dbcells[k]) + grown));
    }

    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (const SheetRecord& r : recs) {
        out.push_back(static_cast<std::uint8_t>(r.type));
        out.push_back(static_cast<std::uint8_t>(r.type >> 8));
        out.push_back(static_cast<std::uint8_t>(r.data.size()));
        out.push_back(static_cast<std::uint8_t>(r.data.size() >> 8));
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    return out;
}

} // namespace workbook::biff8
