/*
 * Builds a new worksheet's records in two calls that must agree byte for byte. The measuring call
 * writes nothing out. It fills the shared strings and styles, and records in the plan each block's
 * DBCELL offset and the total size. The writing call, given the start those sizes fixed, repeats
 * the same records with real INDEX positions taken from the plan. cell picks the record kind for
 * each value.
 */
#include "platform/workbook/writers/biff8_sheet.h"

#include <algorithm>
#include <cmath>

namespace workbook::biff8 {
namespace {

// An integer that an RK value holds exactly.
bool as_rk(double v, std::uint32_t& rk) {
    // Only whole numbers from -2^29 to 2^29-1 fit the 30 bits an RK keeps for an integer; 2.5 or
    // 1e12 fall back to NUMBER.
    if (v != std::floor(v) || v < -536870912.0 || v > 536870911.0)
        return false;
    // The value moves into the top 30 bits and the low two bits become 0b10, so 5 becomes 22.
    rk = (static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) << 2) | 0x2;
    return true;
}

void cell_head(Stream& s, std::uint16_t type, std::uint32_t row, std::uint32_t col,
               std::uint16_t xf_index) {
    s.begin(type);
    s.u16(static_cast<std::uint16_t>(row));
    s.u16(static_cast<std::uint16_t>(col));
    s.u16(xf_index);
}

void cell(Stream& s, std::uint32_t row, std::uint32_t col, const CellValue& v,
          std::uint16_t xf_index, SharedStrings& sst, const XfIds& ids) {
    switch (v.kind) {
    case CellValue::Kind::Empty:
        // An empty cell with the default format needs no record; returning before end_record is
        // fine because no record was begun.
        if (xf_index == ids.default_xf)
            return;
        cell_head(s, kBlank, row, col, xf_index);
        break;
    case CellValue::Kind::Text:
        cell_head(s, kLabelSst, row, col, xf_index);
        s.u32(sst.add(v.text));
        break;
    case CellValue::Kind::Boolean:
        cell_head(s, kBoolErr, row, col, xf_index);
        s.u8(v.number != 0 ? 1 : 0);
        s.u8(0);
        break;
    case CellValue::Kind::Number:
    case CellValue::Kind::DateTime:
    case CellValue::Kind::Duration: {
        // Dates pick their own format from the value and drop the one passed in: 45000.0 is whole
        // and gets date_xf, while 45000.5 gets date_time_xf.
        if (v.kind == CellValue::Kind::DateTime)
            xf_index = v.number == std::floor(v.number) ? ids.date_xf : ids.date_time_xf;
        else if (v.kind == CellValue::Kind::Duration)
            xf_index = ids.duration_xf;
        if (!std::isfinite(v.number)) {
            cell_head(s, kBoolErr, row, col, xf_index);
            s.u8(0x24); // #NUM!
            s.u8(1);
            break;
        }
        std::uint32_t rk = 0;
        if (as_rk(v.number, rk)) {
            cell_head(s, kRk, row, col, xf_index);
            s.u32(rk);
        } else {
            cell_head(s, kNumber, row, col, xf_index);
            s.f64(v.number);
        }
        break;
    }
    }
    s.end_record();
}

} // namespace

// A new sheet's substream. Rows go in blocks of 32: the block's ROW records, its cells, then a
// DBCELL that the INDEX record near the start points to. Measuring (`start` empty) fills
// `plan` and adds the sheet's texts and formats to the tables; writing hands the substream,
// as it would start at stream position `start`, to `out` a part at a time.
void new_sheet_substream(const NewSheet& sheet, bool active, SharedStrings& sst, Styles& styles,
                         SheetPlan& plan, std::optional<std::uint64_t> start,
                         const std::function<void(const Stream&)>& out) {
    const bool measure = !start;
    // A sheet without header and rows (a blank sheet) has no rows at all.
    const std::uint32_t row_count =
        sheet.header.empty() && sheet.rows.size() == 0 ? 0 : sheet.rows.size() + 1;
    const std::uint32_t col_count = std::max<std::uint32_t>(sheet.column_count, 1);
    // Unless the sheet is blank, row 0 is the header. So 40 data rows make 41 rows, and (41 + 31)
    // / 32 = 2 blocks, of 32 rows and 9.
    const std::size_t block_count = (row_count + 31) / 32;
    Stream s;
    std::uint64_t offset = 0; // of the part in `s` from the sheet's start
    auto hand_over = [&] {
        if (!measure)
            out(s);
        offset += s.size();
        s.clear();
    };

    bof(s, 0x0010);
    s.begin(kIndex);
    s.u32(0);
    s.u32(0);
    s.u32(row_count);
    const std::size_t defcol_at = s.size();
    s.u32(0);
    // The INDEX length depends only on block_count, so the zeros written while measuring take the
    // same room as the real positions.
    for (std::size_t b = 0; b < block_count; ++b)
        s.u32(measure ? 0 : static_cast<std::uint32_t>(*start + plan.dbcells[b]));
    s.end_record();
    // DEFCOLWIDTH follows the INDEX directly, and nothing has been handed over yet, so s.size() is
    // its offset in the sheet.
    if (!measure)
        s.patch32(defcol_at, static_cast<std::uint32_t>(*start + s.size()));
    s.begin(kDefColWidth);
    s.u16(8);
    s.end_record();
    for (const auto& [column, width] : sheet.widths) {
        s.begin(kColInfo);
        s.u16(static_cast<std::uint16_t>(column));
        s.u16(static_cast<std::uint16_t>(column));
        // The width is clamped to 0..255 and stored in 1/256 units: 10.5 becomes 2688.
        s.u16(static_cast<std::uint16_t>(std::lround(std::clamp(width, 0.0, 255.0) * 256)));
        s.u16(styles.ids.default_xf);
        s.u16(0x0002); // user-set width
        s.u16(0);
        s.end_record();
    }
    s.begin(kDimensions);
    s.u32(0);
    s.u32(row_count);
    s.u16(0);
    s.u16(static_cast<std::uint16_t>(row_count == 0 ? 0 : col_count));
    s.u16(0);
    s.end_record();
    hand_over();

    RowSpill::Reader reader(sheet.rows);
    std::vector<std::vector<CellValue>> block(32);
    std::vector<CellValue> header_row;
    for (const auto& h : sheet.header)
        header_row.push_back(CellValue::of(h));
    for (auto& c : header_row)
        if (c.text.empty())
            c.kind = CellValue::Kind::Empty;

    std::vector<std::size_t> cell_starts;
    for (std::size_t b = 0; b < block_count; ++b) {
        const std::uint32_t first = static_cast<std::uint32_t>(b * 32);
        const std::uint32_t count = std::min<std::uint32_t>(32, row_count - first);
        for (std::uint32_t r = 0; r < count; ++r) {
            // Each call makes a fresh reader, so both calls read the same rows in the same order.
            if (first + r == 0)
                block[r] = header_row;
            else
                reader.next(block[r]);
        }
        for (std::uint32_t r = 0; r < count; ++r) {
            s.begin(kRow);
            s.u16(static_cast<std::uint16_t>(first + r));
            s.u16(0);
            s.u16(static_cast<std::uint16_t>(block[r].size()));
            s.u16(0x00FF);
            s.u16(0);
            s.u16(0);
            s.u32(0x00000100);
            s.end_record();
        }
        cell_starts.clear();
        for (std::uint32_t r = 0; r < count; ++r) {
            cell_starts.push_back(s.size());
            for (std::uint32_t j = 0; j < block[r].size(); ++j) {
                std::uint16_t x = styles.ids.default_xf;
                // Only header cells take a style from header_style; columns past its end and all
                // data cells keep the default format.
                if (first + r == 0 && j < sheet.header_style.size())
                    x = styles.header_xf(sheet.header_style[j]);
                cell(s, first + r, j, block[r][j], x, sst, styles.ids);
            }
        }
        const std::size_t dbcell = s.size();
        // Offsets are stored from the sheet's start, and the writing call adds `start` to them for
        // the INDEX. The plan must therefore come from one measuring call on the same sheet, since
        // each measuring call appends.
        if (measure)
            plan.dbcells.push_back(offset + dbcell);
        s.begin(kDbCell);
        // Each block's part begins at its first ROW record, so this offset within `s` is the
        // distance back from the DBCELL to that record.
        s.u32(static_cast<std::uint32_t>(dbcell));
        // Each ROW record is 20 bytes. The first cell offset counts from the second ROW record,
        // and each later one from the previous row's cells, so a row without cells adds 0. With 32
        // rows, cells start at 640 and the first offset is 620.
        std::size_t previous = 20; // start of the second ROW record
        for (const std::size_t at : cell_starts) {
            s.u16(static_cast<std::uint16_t>(at - previous));
            previous = at;
        }
        s.end_record();
        hand_over();
    }

    s.begin(kWindow2);
    s.u16(active ? 0x06B6 : 0x00B6);
    s.u16(0);
    s.u16(0);
    s.u32(0x40);
    s.u16(0);
    s.u16(0);
    s.u32(0);
    s.end_record();
    eof(s);
    hand_over();
    // After the last hand_over, offset is the whole substream's length, which place_sheets and
    // check_position rely on.
    plan.size = offset;
}

} // namespace workbook::biff8
