/*
 * Writes a new binary workbook. Each sheet is first serialized into a byte stream of its own, and
 * this collects the shared strings and header cell formats that its cells use. The globals
 * substream (fonts, formats, XFs, BOUNDSHEETs, SST) is then built from what the sheets collected.
 * The globals precede the sheets in the final stream, so every absolute position recorded while
 * writing the sheets (BOUNDSHEET offsets, INDEX's DEFCOLWIDTH and DBCELL positions) is moved by
 * the globals' size. The two are then joined into the "Workbook" stream of a compound file. Stream
 * frames every record through begin/end_record, and one SharedStrings and one Styles are shared by
 * all sheets of the workbook.
 */
#include "platform/workbook/biff8_writer.h"

#include "platform/workbook/WriteError.h"
#include "platform/workbook/compound_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

namespace workbook {
namespace fs = std::filesystem;

namespace {

// Record type codes, each written as the first two bytes of a record's four-byte header.
constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kCodepage = 0x0042, kWindow1 = 0x003D,
                        kDateMode = 0x0022, kFont = 0x0031, kFormat = 0x041E, kXf = 0x00E0,
                        kStyle = 0x0293, kBoundSheet = 0x0085, kSst = 0x00FC, kExtSst = 0x00FF,
                        kContinue = 0x003C, kIndex = 0x020B, kDefColWidth = 0x0055,
                        kColInfo = 0x007D, kDimensions = 0x0200, kRow = 0x0208, kDbCell = 0x00D7,
                        kWindow2 = 0x023E, kNumber = 0x0203, kRk = 0x027E, kLabelSst = 0x00FD,
                        kBoolErr = 0x0205, kBlank = 0x0201;
// The most payload bytes one record takes here; SharedStrings::write carries anything beyond it
// into CONTINUE records.
constexpr std::size_t kMaxRecord = 8224;

// The default colour palette (indexes 8 to 63).
constexpr std::uint32_t kPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// A growing byte buffer written little-endian, low byte first. At most one record is open at a
// time, because begin keeps a single length position.
class Stream {
public:
    std::vector<std::uint8_t> bytes;

    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    // Copies the double's IEEE bits unchanged and writes them as two little-endian words, low word
    // first.
    void f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u32(static_cast<std::uint32_t>(bits));
        u32(static_cast<std::uint32_t>(bits >> 32));
    }
    std::size_t size() const { return bytes.size(); }

    // Starts a record; end_record fills in its length.
    void begin(std::uint16_t type) {
        // The type goes first, then a zero length placeholder whose position start_ keeps for
        // end_record; a second begin before end_record would overwrite start_ and leave the first
        // length at zero.
        u16(type);
        start_ = size();
        u16(0);
    }
    void end_record() {
        // The length counts only the payload after the two length bytes. Example: begin on an
        // empty buffer puts the placeholder at 2; after 8 payload bytes size is 12, so len = 12 -
        // 2 - 2 = 8.
        const std::size_t len = size() - start_ - 2;
        bytes[start_] = static_cast<std::uint8_t>(len);
        bytes[start_ + 1] = static_cast<std::uint8_t>(len >> 8);
    }
    // Overwrites four bytes at `at` in little-endian order; used for offsets known only after
    // later records are written.
    void patch32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    // A string's characters: one byte each when every unit fits, else UTF-16LE.
    static bool compressible(const std::u16string& s) {
        // Example: "é" (0xE9) compresses to one byte, while any unit above 0xFF forces two bytes
        // for every character of the string.
        for (const char16_t c : s)
            if (c > 0xFF)
                return false;
        return true;
    }
    void chars(const std::u16string& s, bool compressed) {
        // In compressed mode only the low byte of each unit is kept, which loses nothing only when
        // compressible returned true.
        for (const char16_t c : s) {
            if (compressed)
                u8(static_cast<std::uint8_t>(c));
            else
                u16(static_cast<std::uint16_t>(c));
        }
    }
    void short_string(const std::u16string& s) { // 8-bit length
        const bool c = compressible(s);
        // The length is the number of UTF-16 units, not bytes; the flags byte that follows is 0
        // for one byte per character and 1 for two.
        u8(static_cast<std::uint8_t>(s.size()));
        u8(c ? 0 : 1);
        chars(s, c);
    }
    void long_string(const std::u16string& s) { // 16-bit length
        const bool c = compressible(s);
        u16(static_cast<std::uint16_t>(s.size()));
        u8(c ? 0 : 1);
        chars(s, c);
    }

private:
    std::size_t start_ = 0;
};

void bof(Stream& s, std::uint16_t kind) {
    // The kind tells the substreams apart: write_new_biff8 passes 0x0005 for the globals,
    // write_sheet passes 0x0010 for a worksheet.
    s.begin(kBof);
    s.u16(0x0600);
    s.u16(kind);
    s.u16(0x0DBB);
    s.u16(0x07CC);
    s.u32(0);
    s.u32(0x06);
    s.end_record();
}

void eof(Stream& s) {
    // An empty EOF record closes the current substream.
    s.begin(kEof);
    s.end_record();
}

// Cell formats: 0-14 style formats, 15 the default cell format, 16 date, 17 date and time,
// then one per distinct header style.
constexpr std::uint16_t kDefaultXf = 15, kDateXf = 16, kDateTimeXf = 17, kFirstHeaderXf = 18;

// With style set, this writes a style XF and leaves the attribute byte at 0. Otherwise it writes a
// cell format; fill_index 0 means no fill, and border gives all four edges the thin line (1) with
// colour field 0x40.
void xf(Stream& s, std::uint16_t format, bool style, std::uint16_t fill_index, bool border) {
    s.begin(kXf);
    s.u16(0);                       // font
    s.u16(format);                  // number format
    s.u16(style ? 0xFFF5 : 0x0001); // locked; a style has parent 0xFFF, a cell format style 0
    s.u8(0x20);                     // bottom-aligned, general
    s.u8(0);
    s.u8(0);
    // For a cell format, each bit marks one attribute it sets: number format (0x04), border
    // (0x20), fill (0x40).
    std::uint8_t used = 0;
    if (!style) {
        if (format != 0)
            used |= 0x04;
        if (border)
            used |= 0x20;
        if (fill_index != 0)
            used |= 0x40;
    } else {
        used = 0;
    }
    s.u8(used);
    const std::uint32_t line = border ? 1 : 0; // thin
    const std::uint32_t auto_colour = border ? 0x40 : 0;
    s.u32(line | (line << 4) | (line << 8) | (line << 12) | (auto_colour << 16) |
          (auto_colour << 23));
    const std::uint32_t pattern = fill_index != 0 ? 1 : 0;
    s.u32(auto_colour | (auto_colour << 7) | (pattern << 26));
    // Without a fill the foreground colour field is 0x40, the same value that border colours use.
    const std::uint16_t fore = fill_index != 0 ? fill_index : 0x40;
    s.u16(static_cast<std::uint16_t>(fore | (0x41 << 7)));
    s.end_record();
}

// texts keeps the distinct strings in first-use order, ids maps each UTF-8 text to its index, and
// total counts every use. Example: adding "a", "b", "a" returns 0, 1, 0, leaves two texts and
// total 3. Only a new text is converted to UTF-16.
struct SharedStrings {
    std::vector<std::u16string> texts;
    std::unordered_map<std::string, std::uint32_t> ids;
    std::uint32_t total = 0;

    std::uint32_t add(const std::string& text) {
        ++total;
        const auto [it, fresh] = ids.emplace(text, static_cast<std::uint32_t>(texts.size()));
        if (fresh)
            texts.push_back(to_utf16(text));
        return it->second;
    }

    // SST with CONTINUE records where it overflows, then EXTSST locating every bucket's first
    // string. A string's length and flags never split; its characters may, and the part in a
    // CONTINUE starts with its own flags byte.
    void write(Stream& s) const {
        // Strings per EXTSST bucket, at least 8 and enough to keep about 128 buckets. Example:
        // 1000 strings gives (1000+127)/128 = 8; 2000 strings gives 16, making 125 buckets.
        const std::size_t per_bucket = std::max<std::size_t>(8, (texts.size() + 127) / 128);
        std::vector<std::pair<std::uint32_t, std::uint16_t>> buckets;
        s.begin(kSst);
        // record_start points at the record's four-byte header, which begin has already written,
        // so room() is kMaxRecord minus the payload so far.
        std::size_t record_start = s.size() - 4;
        s.u32(total);
        s.u32(static_cast<std::uint32_t>(texts.size()));
        auto room = [&] { return kMaxRecord - (s.size() - record_start - 4); };
        auto next_record = [&] {
            s.end_record();
            s.begin(kContinue);
            record_start = s.size() - 4;
        };
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::u16string& t = texts[i];
            // Starting a string needs three bytes for its length and flags plus at least one more,
            // so the length and flags never split across records.
            if (room() < 4)
                next_record();
            // Each bucket holds the string's absolute position in `s` and its offset from the
            // header of the record it sits in. The SST is written into the globals, which open the
            // final stream, so these positions need no later shift.
            if (i % per_bucket == 0)
                buckets.emplace_back(static_cast<std::uint32_t>(s.size()),
                                     static_cast<std::uint16_t>(s.size() - record_start));
            const bool compressed = Stream::compressible(t);
            const std::size_t unit = compressed ? 1 : 2;
            s.u16(static_cast<std::uint16_t>(t.size()));
            s.u8(compressed ? 0 : 1);
            std::size_t done = 0;
            while (done < t.size()) {
                // The number of whole characters that still fit. When none fit, a CONTINUE starts
                // and repeats the flags byte before the rest of the characters. An empty string
                // writes only its length and flags.
                std::size_t fit = room() / unit;
                if (fit == 0) {
                    next_record();
                    s.u8(compressed ? 0 : 1);
                    fit = room() / unit;
                }
                const std::size_t n = std::min(fit, t.size() - done);
                s.chars(t.substr(done, n), compressed);
                done += n;
            }
        }
        s.end_record();

        // EXTSST gives the bucket size, then for each bucket its position, its in-record offset
        // and a zero word.
        s.begin(kExtSst);
        s.u16(static_cast<std::uint16_t>(per_bucket));
        for (const auto& [pos, offset] : buckets) {
            s.u32(pos);
            s.u16(offset);
            s.u16(0);
        }
        s.end_record();
    }
};

// Maps a (palette index, border) pair to a header XF id. Ids are handed out from kFirstHeaderXf in
// first-use order and shared across all sheets; write_new_biff8 later writes the XFs in id order.
struct Styles {
    std::map<std::pair<std::uint16_t, bool>, std::uint16_t> header_xfs;

    std::uint16_t header_xf(const HeaderStyle& st) {
        // A header style with no fill (negative fill_rgb) and no border uses the default cell
        // format and adds no XF.
        if (st.fill_rgb < 0 && !st.thin_border)
            return kDefaultXf;
        const std::uint16_t fill = st.fill_rgb < 0 ? 0 : nearest_palette_index(st.fill_rgb);
        const auto key = std::make_pair(fill, st.thin_border);
        const auto it = header_xfs.find(key);
        if (it != header_xfs.end())
            return it->second;
        const auto id = static_cast<std::uint16_t>(kFirstHeaderXf + header_xfs.size());
        header_xfs.emplace(key, id);
        return id;
    }
};

// An integer that an RK value holds exactly.
bool as_rk(double v, std::uint32_t& rk) {
    // Only whole numbers within the signed 30-bit range fit. Fractions, larger magnitudes and
    // infinities fail and are written as NUMBER records; NaN fails because it differs from its
    // floor.
    if (v != std::floor(v) || v < -536870912.0 || v > 536870911.0)
        return false;
    // Stores the integer shifted left by two with the integer flag 0x2. Example: 5 becomes (5 <<
    // 2) | 2 = 22; -1 becomes 0xFFFFFFFE.
    rk = (static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) << 2) | 0x2;
    return true;
}

void cell_head(Stream& s, std::uint16_t type, std::uint32_t row, std::uint32_t col,
               std::uint16_t xf_index) {
    // Leaves the record open; cell() appends the value and closes it.
    s.begin(type);
    s.u16(static_cast<std::uint16_t>(row));
    s.u16(static_cast<std::uint16_t>(col));
    s.u16(xf_index);
}

// Writes one cell record. An Empty cell with the default format writes nothing, but a styled empty
// header cell becomes a BLANK record so its fill and border still show.
void cell(Stream& s, std::uint32_t row, std::uint32_t col, const CellValue& v,
          std::uint16_t xf_index, SharedStrings& sst) {
    switch (v.kind) {
    case CellValue::Kind::Empty:
        if (xf_index == kDefaultXf)
            return;
        cell_head(s, kBlank, row, col, xf_index);
        break;
    case CellValue::Kind::Text:
        cell_head(s, kLabelSst, row, col, xf_index);
        // The record stores the shared-string index; the same text used again gets the same index.
        s.u32(sst.add(v.text));
        break;
    case CellValue::Kind::Boolean:
        cell_head(s, kBoolErr, row, col, xf_index);
        // A Boolean goes into BOOLERR with value 0 or 1 and a second byte 0; an error cell sets
        // that second byte to 1.
        s.u8(v.number != 0 ? 1 : 0);
        s.u8(0);
        break;
    case CellValue::Kind::Number:
    case CellValue::Kind::DateTime: {
        if (v.kind == CellValue::Kind::DateTime)
            xf_index = v.number == std::floor(v.number) ? kDateXf : kDateTimeXf;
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
    // Every case except the skipped empty cell leaves its record open, so it is closed here once.
    s.end_record();
}

// One sheet's substream. Rows go in blocks of 32: the block's ROW records, its cells, then a
// DBCELL that the INDEX record near the start points to.
void write_sheet(Stream& s, const NewSheet& sheet, bool active, SharedStrings& sst,
                 Styles& styles) {
    // A sheet without header and rows (a blank sheet) has no rows at all.
    const std::uint32_t row_count =
        sheet.header.empty() && sheet.rows.size() == 0 ? 0 : sheet.rows.size() + 1;
    // At least one column is counted, but DIMENSIONS uses it only when the sheet has rows.
    const std::uint32_t col_count = std::max<std::uint32_t>(sheet.column_count, 1);
    bof(s, 0x0010);

    // Example: 70 rows make (70+31)/32 = 3 blocks of 32, 32 and 6 rows.
    const std::size_t block_count = (row_count + 31) / 32;
    // INDEX payload: two zero words, row_count, a DEFCOLWIDTH position placeholder, then one
    // DBCELL position per block. The placeholders are patched with positions relative to the body
    // and shifted by the globals' size later.
    s.begin(kIndex);
    s.u32(0);
    s.u32(0);
    s.u32(row_count);
    const std::size_t defcol_at = s.size();
    s.u32(0);
    const std::size_t dbcell_at = s.size();
    for (std::size_t b = 0; b < block_count; ++b)
        s.u32(0);
    s.end_record();

    // DEFCOLWIDTH follows INDEX directly, so its position is known now.
    s.patch32(defcol_at, static_cast<std::uint32_t>(s.size()));
    s.begin(kDefColWidth);
    s.u16(8);
    s.end_record();
    for (const auto& [column, width] : sheet.widths) {
        s.begin(kColInfo);
        s.u16(static_cast<std::uint16_t>(column));
        s.u16(static_cast<std::uint16_t>(column));
        // Width in characters becomes 1/256 units after clamping to 0..255; example: 12.5 becomes
        // 3200.
        s.u16(static_cast<std::uint16_t>(std::lround(std::clamp(width, 0.0, 255.0) * 256)));
        s.u16(kDefaultXf);
        s.u16(0x0002); // user-set width
        s.u16(0);
        s.end_record();
    }
    s.begin(kDimensions);
    s.u32(0);
    // Rows from 0 to row_count and columns from 0 to col_count, both as one past the last; a sheet
    // without rows records no columns.
    s.u32(row_count);
    s.u16(0);
    s.u16(static_cast<std::uint16_t>(row_count == 0 ? 0 : col_count));
    s.u16(0);
    s.end_record();

    // The data rows are read back from the spill in order, one call to next per row; row 0 is
    // always the header.
    RowSpill::Reader reader(sheet.rows);
    std::vector<std::vector<CellValue>> block(32);
    std::vector<CellValue> header_row;
    for (const auto& h : sheet.header)
        header_row.push_back(CellValue::of(h));
    // An empty header text becomes an Empty cell, so no empty shared string is written; a styled
    // one still gets a BLANK record.
    for (auto& c : header_row)
        if (c.text.empty())
            c.kind = CellValue::Kind::Empty;

    for (std::size_t b = 0; b < block_count; ++b) {
        const std::uint32_t first = static_cast<std::uint32_t>(b * 32);
        // Rows in this block: 32, or what remains in the last block.
        const std::uint32_t count = std::min<std::uint32_t>(32, row_count - first);
        for (std::uint32_t r = 0; r < count; ++r) {
            if (first + r == 0)
                block[r] = header_row;
            else
                reader.next(block[r]);
        }
        const std::size_t first_row_record = s.size();
        for (std::uint32_t r = 0; r < count; ++r) {
            // One 20-byte ROW record per row (4 header bytes and 16 payload bytes). The third
            // field is one past the row's last column, which equals its cell count because cells
            // are written for columns 0 onward.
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
        std::vector<std::size_t> cell_starts;
        for (std::uint32_t r = 0; r < count; ++r) {
            // Each row's first cell position is kept for the DBCELL offsets.
            cell_starts.push_back(s.size());
            for (std::uint32_t j = 0; j < block[r].size(); ++j) {
                std::uint16_t x = kDefaultXf;
                if (first + r == 0 && j < sheet.header_style.size())
                    x = styles.header_xf(sheet.header_style[j]);
                cell(s, first + r, j, block[r][j], x, sst);
            }
        }
        const std::size_t dbcell = s.size();
        // The INDEX slot for block b now points at this DBCELL.
        s.patch32(dbcell_at + 4 * b, static_cast<std::uint32_t>(dbcell));
        s.begin(kDbCell);
        // The first DBCELL field is the distance back from the DBCELL to the block's first ROW
        // record.
        s.u32(static_cast<std::uint32_t>(dbcell - first_row_record));
        // The first cell offset is measured from the second ROW record's start, and each later one
        // from the previous row's first cell. Example: a one-row block gives offset 0, because its
        // cells follow its only ROW record.
        std::size_t previous = first_row_record + 20; // start of the second ROW record
        for (const std::size_t start : cell_starts) {
            s.u16(static_cast<std::uint16_t>(start - previous));
            previous = start;
        }
        s.end_record();
    }

    s.begin(kWindow2);
    // Only the active sheet, the first one, gets the option word 0x06B6; the others get 0x00B6.
    s.u16(active ? 0x06B6 : 0x00B6);
    s.u16(0);
    s.u16(0);
    s.u32(0x40);
    s.u16(0);
    s.u16(0);
    s.u32(0);
    s.end_record();
    eof(s);
}

// Reads a little-endian 32-bit value; shift_index_offsets calls it only for fields it has checked
// lie inside the record.
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void write_format(Stream& s, std::uint16_t id, const char* code) {
    // Writes a FORMAT record. Ids 164 and 165 are the codes that XFs 16 and 17 refer to.
    s.begin(kFormat);
    s.u16(id);
    s.long_string(to_utf16(code));
    s.end_record();
}

} // namespace

// Walks the record headers from begin to end and throws Unreadable for a record whose length runs
// past end. INDEX records with at least 16 payload bytes get delta added to each four-byte field
// from payload offset 12 on. A zero DEFCOLWIDTH field is left zero. Example: a DBCELL at body
// position 300 with 2000 bytes of globals becomes 2300.
void shift_index_offsets(std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end,
                         std::int64_t delta) {
    std::size_t at = begin;
    while (at + 4 <= end) {
        const std::uint16_t type = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
        const std::size_t len = static_cast<std::size_t>(bytes[at + 2] | bytes[at + 3] << 8);
        if (at + 4 + len > end)
            throw WriteError(WriteErrorKind::Unreadable, "A sheet's records run past its end.");
        if (type == kIndex && len >= 16) {
            for (std::size_t field = at + 4 + 12; field + 4 <= at + 4 + len; field += 4) {
                const std::uint32_t old = get32(bytes, field);
                if (field == at + 4 + 12 && old == 0)
                    continue; // no DEFCOLWIDTH position recorded
                // The sum wraps modulo 2^32 when stored in the 32-bit field.
                const auto moved =
                    static_cast<std::uint32_t>(static_cast<std::int64_t>(old) + delta);
                for (int i = 0; i < 4; ++i)
                    bytes[field + static_cast<std::size_t>(i)] =
                        static_cast<std::uint8_t>(moved >> (8 * i));
            }
        }
        at += 4 + len;
    }
}

// Chooses by squared RGB distance. The strict comparison keeps the earlier entry on a tie, so
// 0x000080, which appears at palette entries 10 and 24, maps to 18. Example: 0xFE0000 is at
// distance 1 from entry 2 and gives index 10.
std::uint16_t nearest_palette_index(std::int32_t rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    std::uint16_t best = 8;
    long best_distance = -1;
    for (std::uint16_t i = 0; i < 56; ++i) {
        const int pr = static_cast<int>(kPalette[i] >> 16) & 0xFF;
        const int pg = static_cast<int>(kPalette[i] >> 8) & 0xFF;
        const int pb = static_cast<int>(kPalette[i]) & 0xFF;
        const long d = (r - pr) * (r - pr) + (g - pg) * (g - pg) + (b - pb) * (b - pb);
        if (best_distance < 0 || d < best_distance) {
            best_distance = d;
            best = static_cast<std::uint16_t>(8 + i);
        }
    }
    return best;
}

// The sheet substreams go into body first. The shared strings and header XFs are only known once
// every cell has been written, and the globals must list them.
void write_new_biff8(const fs::path& file, const std::vector<const NewSheet*>& sheets) {
    // The sheets come first into a stream of their own, so the shared strings they use are
    // known before the globals are written; BOUNDSHEET offsets are fixed up afterwards.
    SharedStrings sst;
    Styles styles;
    Stream body;
    std::vector<std::size_t> sheet_starts;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        sheet_starts.push_back(body.size());
        write_sheet(body, *sheets[i], i == 0, sst, styles);
    }

    Stream g;
    bof(g, 0x0005);
    g.begin(kCodepage);
    g.u16(1200);
    g.end_record();
    g.begin(kWindow1);
    g.u16(0);
    g.u16(0);
    g.u16(0x4000);
    g.u16(0x2000);
    g.u16(0x0038);
    g.u16(0); // active sheet
    g.u16(0); // first visible tab
    g.u16(1); // selected tabs
    g.u16(0x0258);
    g.end_record();
    g.begin(kDateMode);
    g.u16(0);
    g.end_record();
    for (int i = 0; i < 4; ++i) { // font 4 does not exist; four fonts make 0 to 3
        g.begin(kFont);
        g.u16(200);
        g.u16(0);
        g.u16(0x7FFF);
        g.u16(400);
        g.u16(0);
        g.u8(0);
        g.u8(2);
        g.u8(0);
        g.u8(0);
        g.short_string(to_utf16("Arial"));
        g.end_record();
    }
    // These custom format ids must exist before XFs 16 and 17, which refer to them, are used.
    write_format(g, 164, "yyyy\\-mm\\-dd");
    write_format(g, 165, "yyyy\\-mm\\-dd\\ hh:mm:ss");
    // Fifteen style XFs take ids 0 to 14. The next three cell formats become 15, 16 and 17,
    // matching kDefaultXf, kDateXf and kDateTimeXf, so this order must not change.
    for (int i = 0; i < 15; ++i)
        xf(g, 0, true, 0, false);
    xf(g, 0, false, 0, false);
    xf(g, 164, false, 0, false);
    xf(g, 165, false, 0, false);
    // header_xfs is ordered by (fill, border), not by id, so it is inverted into id order; the
    // k-th XF written here then gets id kFirstHeaderXf + k.
    std::vector<std::pair<std::uint16_t, bool>> by_id(styles.header_xfs.size());
    for (const auto& [key, id] : styles.header_xfs)
        by_id[id - kFirstHeaderXf] = key;
    for (const auto& [fill, border] : by_id)
        xf(g, 0, false, fill, border);
    g.begin(kStyle);
    g.u16(0x8000);
    g.u8(0);
    g.u8(0xFF);
    g.end_record();

    std::vector<std::size_t> offset_at;
    for (const NewSheet* s : sheets) {
        g.begin(kBoundSheet);
        // The position of each sheet's offset field is kept; it can be filled in only once the
        // size of the globals is known.
        offset_at.push_back(g.size());
        g.u32(0);
        g.u8(0);
        g.u8(0);
        g.short_string(to_utf16(s->name));
        g.end_record();
    }
    sst.write(g);
    eof(g);

    // Every absolute offset in the sheets moves by the size of the globals.
    const std::size_t shift = g.size();
    for (std::size_t i = 0; i < sheets.size(); ++i)
        g.patch32(offset_at[i], static_cast<std::uint32_t>(shift + sheet_starts[i]));
    // Moves every INDEX position in all sheets, which were recorded relative to the start of body.
    shift_index_offsets(body.bytes, 0, body.size(), static_cast<std::int64_t>(shift));
    g.bytes.insert(g.bytes.end(), body.bytes.begin(), body.bytes.end());

    // The file holds one root storage with a single "Workbook" stream.
    CompoundEntry root;
    root.storage = true;
    CompoundEntry workbook_stream;
    workbook_stream.name = "Workbook";
    workbook_stream.data = std::move(g.bytes);
    root.children.push_back(std::move(workbook_stream));
    write_compound_file(file, root);
}

} // namespace workbook
