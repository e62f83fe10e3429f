#include "platform/workbook/writers/biff8_writer.h"

#include "platform/workbook/WriteError.h"
#include "platform/workbook/containers/compound_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

namespace workbook {
namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kCodepage = 0x0042, kWindow1 = 0x003D,
                        kDateMode = 0x0022, kFont = 0x0031, kFormat = 0x041E, kXf = 0x00E0,
                        kStyle = 0x0293, kBoundSheet = 0x0085, kSst = 0x00FC, kExtSst = 0x00FF,
                        kContinue = 0x003C, kIndex = 0x020B, kDefColWidth = 0x0055,
                        kColInfo = 0x007D, kDimensions = 0x0200, kRow = 0x0208, kDbCell = 0x00D7,
                        kWindow2 = 0x023E, kNumber = 0x0203, kRk = 0x027E, kLabelSst = 0x00FD,
                        kBoolErr = 0x0205, kBlank = 0x0201, kFilePass = 0x002F;
constexpr std::size_t kMaxRecord = 8224;
constexpr std::size_t kMaxBuckets = 1027; // what one EXTSST record holds
// Globals being made go to the file once this many bytes are held.
constexpr std::size_t kHandOver = 1 << 20;

// The default colour palette (indexes 8 to 63).
constexpr std::uint32_t kPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// Records being written. Positions are the stream's own: bytes handed over to the file
// (hand_to, between records) still count.
class Stream {
public:
    std::vector<std::uint8_t> bytes; // the bytes not yet handed over

    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
        bytes.insert(bytes.end(), b, b + 2);
    }
    void u32(std::uint32_t v) {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 24)};
        bytes.insert(bytes.end(), b, b + 4);
    }
    void f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u32(static_cast<std::uint32_t>(bits));
        u32(static_cast<std::uint32_t>(bits >> 32));
    }
    void append(const std::uint8_t* data, std::size_t size) {
        bytes.insert(bytes.end(), data, data + size);
    }
    std::size_t size() const { return base_ + bytes.size(); }
    void clear() { bytes.clear(); }
    // Writes the bytes held to `out`; the records written later go on after them.
    void hand_to(CompoundWriter& out) {
        out.write(bytes.data(), bytes.size());
        base_ += bytes.size();
        bytes.clear();
    }

    // Starts a record; end_record fills in its length.
    void begin(std::uint16_t type) {
        u16(type);
        start_ = size();
        u16(0);
    }
    void end_record() {
        const std::size_t len = size() - start_ - 2;
        patch16(start_, static_cast<std::uint16_t>(len));
    }
    std::uint16_t get16(std::size_t at) const {
        return static_cast<std::uint16_t>(bytes[at - base_] | bytes[at - base_ + 1] << 8);
    }
    void patch16(std::size_t at, std::uint16_t v) {
        bytes[at - base_] = static_cast<std::uint8_t>(v);
        bytes[at - base_ + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void patch32(std::size_t at, std::uint32_t v) {
        patch16(at, static_cast<std::uint16_t>(v));
        patch16(at + 2, static_cast<std::uint16_t>(v >> 16));
    }

    // A string's characters: one byte each when every unit fits, else UTF-16LE.
    static bool compressible(const std::u16string& s) {
        for (const char16_t c : s)
            if (c > 0xFF)
                return false;
        return true;
    }
    void chars(const std::u16string& s, bool compressed) {
        for (const char16_t c : s) {
            if (compressed)
                u8(static_cast<std::uint8_t>(c));
            else
                u16(static_cast<std::uint16_t>(c));
        }
    }
    void short_string(const std::u16string& s) { // 8-bit length
        const bool c = compressible(s);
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
    std::size_t base_ = 0; // bytes handed over
    std::size_t start_ = 0;
};

void bof(Stream& s, std::uint16_t kind) {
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
    s.begin(kEof);
    s.end_record();
}

// Cell formats that new cells use: the default one, dates, dates with times, and then one per
// distinct header style. A new workbook has the style formats 0-14, the default cell format
// 15, then 16 and 17 for dates; an edited one gets its new formats after its own.
struct XfIds {
    std::uint16_t default_xf, date_xf, date_time_xf, first_header_xf;
};
constexpr XfIds kNewBookXfs{15, 16, 17, 18};

void xf(Stream& s, std::uint16_t format, bool style, std::uint16_t fill_index, bool border) {
    s.begin(kXf);
    s.u16(0);                       // font
    s.u16(format);                  // number format
    s.u16(style ? 0xFFF5 : 0x0001); // locked; a style has parent 0xFFF, a cell format style 0
    s.u8(0x20);                     // bottom-aligned, general
    s.u8(0);
    s.u8(0);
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
    const std::uint16_t fore = fill_index != 0 ? fill_index : 0x40;
    s.u16(static_cast<std::uint16_t>(fore | (0x41 << 7)));
    s.end_record();
}

// The texts new cells add to the shared-string table, numbered from `first` in the order they
// first appear. Each text is kept once, the texts one after another, and found through an
// open-addressing table: a sheet of distinct texts needs little more memory than its texts.
struct SharedStrings {
    std::string arena;                // the texts, UTF-8
    std::vector<std::size_t> ends;    // where each text ends in the arena
    std::vector<std::uint32_t> slots; // a text's number + 1, or 0
    std::uint32_t first = 0;
    std::uint32_t total = 0;
    // Once the table is written, the sheets are written again with the numbers their texts
    // got: add() then only looks a text up.
    bool frozen = false;

    std::size_t count() const { return ends.size(); }
    std::string_view text(std::size_t i) const {
        const std::size_t from = i == 0 ? 0 : ends[i - 1];
        return {arena.data() + from, ends[i] - from};
    }

    std::uint32_t add(std::string_view t) {
        if (!frozen) {
            ++total;
            if (slots.size() < 2 * (ends.size() + 1))
                grow();
        }
        const std::size_t mask = slots.size() - 1;
        for (std::size_t at = std::hash<std::string_view>{}(t)&mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = slots.empty() ? 0 : slots[at];
            if (slot != 0 && text(slot - 1) == t)
                return first + slot - 1;
            if (slot != 0)
                continue;
            if (frozen)
                throw WriteError(WriteErrorKind::Io, "A sheet changed while being saved.");
            arena += t;
            ends.push_back(arena.size());
            slots[at] = static_cast<std::uint32_t>(ends.size());
            return first + static_cast<std::uint32_t>(ends.size() - 1);
        }
    }

    void grow() {
        slots.assign(std::max<std::size_t>(1024, slots.size() * 2), 0);
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            std::size_t at = std::hash<std::string_view>{}(text(i)) & mask;
            while (slots[at] != 0)
                at = (at + 1) & mask;
            slots[at] = static_cast<std::uint32_t>(i + 1);
        }
    }

    // Writes the texts into the record begun at `record_start`, going on in CONTINUE records
    // where it overflows, and notes where every bucket of `per_bucket` strings starts (stream
    // position, offset in its record). A string's length and flags never split; its
    // characters may, and the part in a CONTINUE starts with its own flags byte.
    // `between` is called between records.
    void write_entries(Stream& s, std::size_t& record_start, std::size_t per_bucket,
                       std::vector<std::pair<std::uint32_t, std::uint16_t>>& buckets,
                       const std::function<void()>& between) const {
        auto room = [&] { return kMaxRecord - (s.size() - record_start - 4); };
        auto next_record = [&] {
            s.end_record();
            between();
            s.begin(kContinue);
            record_start = s.size() - 4;
        };
        for (std::size_t i = 0; i < count(); ++i) {
            const std::u16string t = to_utf16(text(i));
            if (room() < 4)
                next_record();
            if ((first + i) % per_bucket == 0 && buckets.size() < kMaxBuckets)
                buckets.emplace_back(static_cast<std::uint32_t>(s.size()),
                                     static_cast<std::uint16_t>(s.size() - record_start));
            const bool compressed = Stream::compressible(t);
            const std::size_t unit = compressed ? 1 : 2;
            s.u16(static_cast<std::uint16_t>(t.size()));
            s.u8(compressed ? 0 : 1);
            std::size_t done = 0;
            while (done < t.size()) {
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
    }

    // A complete SST (with its CONTINUE records) and the EXTSST that locates its buckets.
    void write(Stream& s, const std::function<void()>& between) const {
        const std::size_t per_bucket = std::max<std::size_t>(8, (count() + 127) / 128);
        std::vector<std::pair<std::uint32_t, std::uint16_t>> buckets;
        s.begin(kSst);
        std::size_t record_start = s.size() - 4;
        s.u32(total);
        s.u32(static_cast<std::uint32_t>(count()));
        write_entries(s, record_start, per_bucket, buckets, between);
        s.end_record();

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

struct Styles {
    XfIds ids;
    // A header format: a copy of the workbook's XF `copy_of` (-1: a plain new one) with the
    // header fill (palette index, 0 for none) and border.
    struct Added {
        int copy_of;
        std::uint16_t fill;
        bool border;
    };
    std::vector<Added> added;
    std::map<std::tuple<int, std::uint16_t, bool>, std::uint16_t> by_key;

    explicit Styles(XfIds i) : ids(i) {}

    std::uint16_t header_xf(const HeaderStyle& st) {
        if (st.fill_rgb < 0 && !st.thin_border)
            return ids.default_xf;
        return styled(-1, st);
    }

    std::uint16_t styled(int copy_of, const HeaderStyle& st) {
        const std::uint16_t fill = st.fill_rgb < 0 ? 0 : nearest_palette_index(st.fill_rgb);
        const auto key = std::make_tuple(copy_of, fill, st.thin_border);
        const auto it = by_key.find(key);
        if (it != by_key.end())
            return it->second;
        const auto id = static_cast<std::uint16_t>(ids.first_header_xf + added.size());
        by_key.emplace(key, id);
        added.push_back({copy_of, fill, st.thin_border});
        return id;
    }

    // The XF records of the header styles, in the order of their ids; `old_xf` gives the
    // 20 bytes of a workbook's own XF record.
    void write_xfs(Stream& s,
                   const std::function<const std::uint8_t*(std::size_t)>& old_xf = {}) const {
        for (const Added& a : added) {
            if (a.copy_of < 0) {
                xf(s, 0, false, a.fill, a.border);
                continue;
            }
            // The cell's own format with the fill and border replaced: font, number format,
            // alignment and protection stay.
            std::uint8_t d[20];
            std::memcpy(d, old_xf(static_cast<std::size_t>(a.copy_of)), 20);
            auto get32 = [&](int at) {
                return static_cast<std::uint32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16 |
                                                  static_cast<std::uint32_t>(d[at + 3]) << 24);
            };
            auto put32 = [&](int at, std::uint32_t v) {
                for (int i = 0; i < 4; ++i)
                    d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
            };
            std::uint32_t lines = get32(10), colours = get32(14);
            if (a.border) {
                lines = (lines & 0xC0000000u) | 0x1111u | 0x40u << 16 | 0x40u << 23;
                colours = (colours & ~0x3FFFu) | 0x40u | 0x40u << 7;
                d[9] |= 0x20;
            }
            if (a.fill != 0) {
                colours = (colours & 0x03FFFFFFu) | 1u << 26;
                const auto icv = static_cast<std::uint16_t>(a.fill | 0x41 << 7);
                d[18] = static_cast<std::uint8_t>(icv);
                d[19] = static_cast<std::uint8_t>(icv >> 8);
                d[9] |= 0x40;
            }
            put32(10, lines);
            put32(14, colours);
            s.begin(kXf);
            s.append(d, 20);
            s.end_record();
        }
    }
};

// An integer that an RK value holds exactly.
bool as_rk(double v, std::uint32_t& rk) {
    if (v != std::floor(v) || v < -536870912.0 || v > 536870911.0)
        return false;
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
    case CellValue::Kind::DateTime: {
        if (v.kind == CellValue::Kind::DateTime)
            xf_index = v.number == std::floor(v.number) ? ids.date_xf : ids.date_time_xf;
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
                         const std::function<void(const Stream&)>& out) {
    const bool measure = !start;
    // A sheet without header and rows (a blank sheet) has no rows at all.
    const std::uint32_t row_count =
        sheet.header.empty() && sheet.rows.size() == 0 ? 0 : sheet.rows.size() + 1;
    const std::uint32_t col_count = std::max<std::uint32_t>(sheet.column_count, 1);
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
    for (std::size_t b = 0; b < block_count; ++b)
        s.u32(measure ? 0 : static_cast<std::uint32_t>(*start + plan.dbcells[b]));
    s.end_record();
    if (!measure)
        s.patch32(defcol_at, static_cast<std::uint32_t>(*start + s.size()));
    s.begin(kDefColWidth);
    s.u16(8);
    s.end_record();
    for (const auto& [column, width] : sheet.widths) {
        s.begin(kColInfo);
        s.u16(static_cast<std::uint16_t>(column));
        s.u16(static_cast<std::uint16_t>(column));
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
                if (first + r == 0 && j < sheet.header_style.size())
                    x = styles.header_xf(sheet.header_style[j]);
                cell(s, first + r, j, block[r][j], x, sst, styles.ids);
            }
        }
        const std::size_t dbcell = s.size();
        if (measure)
            plan.dbcells.push_back(offset + dbcell);
        s.begin(kDbCell);
        s.u32(static_cast<std::uint32_t>(dbcell));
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
    plan.size = offset;
}

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A visible worksheet's entry in the globals; its position is filled in later.
void boundsheet(Stream& g, const std::string& name) {
    g.begin(kBoundSheet);
    g.u32(0);
    g.u8(0);
    g.u8(0);
    g.short_string(to_utf16(name));
    g.end_record();
}

void write_format(Stream& s, std::uint16_t id, const char* code) {
    s.begin(kFormat);
    s.u16(id);
    s.long_string(to_utf16(code));
    s.end_record();
}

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

// Fills in the positions of the sheets (BOUNDSHEET records at `offset_at`) that follow the
// globals written to `out`, with the sizes measured; returns where each starts.
std::vector<std::uint64_t> place_sheets(CompoundWriter& out,
                                        const std::vector<std::size_t>& offset_at,
                                        const std::vector<std::uint64_t>& sizes) {
    std::vector<std::uint64_t> starts;
    std::uint64_t at = out.stream_size();
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        starts.push_back(at);
        const auto v = static_cast<std::uint32_t>(at);
        const std::uint8_t le[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                    static_cast<std::uint8_t>(v >> 16),
                                    static_cast<std::uint8_t>(v >> 24)};
        out.patch(offset_at[k], le, 4);
        at += sizes[k];
    }
    return starts;
}

// Sheets are measured before they are written; a sheet that came out at another length than
// measured would leave every position after it wrong.
void check_position(const CompoundWriter& out, std::uint64_t expected) {
    if (out.stream_size() != expected)
        throw WriteError(WriteErrorKind::Io, "A sheet changed its length while being saved.");
}

} // namespace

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

std::int32_t nearest_palette_colour(std::int32_t rgb) {
    return static_cast<std::int32_t>(kPalette[nearest_palette_index(rgb) - 8]);
}

void write_new_biff8(const fs::path& file, const std::vector<const NewSheet*>& sheets,
                     std::size_t active) {
    // The sheets are measured first, so the shared strings they use and where each starts are
    // known when the globals are written; then the globals and the sheets go to the file.
    SharedStrings sst;
    Styles styles(kNewBookXfs);
    std::vector<SheetPlan> plans(sheets.size());
    for (std::size_t i = 0; i < sheets.size(); ++i)
        new_sheet_substream(*sheets[i], i == active, sst, styles, plans[i], std::nullopt, {});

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
    g.u16(static_cast<std::uint16_t>(active));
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
    write_format(g, 164, "yyyy\\-mm\\-dd");
    write_format(g, 165, "yyyy\\-mm\\-dd\\ hh:mm:ss");
    for (int i = 0; i < 15; ++i)
        xf(g, 0, true, 0, false);
    xf(g, 0, false, 0, false);
    xf(g, 164, false, 0, false);
    xf(g, 165, false, 0, false);
    styles.write_xfs(g);
    g.begin(kStyle);
    g.u16(0x8000);
    g.u8(0);
    g.u8(0xFF);
    g.end_record();

    std::vector<std::size_t> offset_at;
    std::vector<std::uint64_t> sizes;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        offset_at.push_back(g.size() + 4);
        boundsheet(g, sheets[i]->name);
        sizes.push_back(plans[i].size);
    }
    // The globals go to the file as they are made; where the sheets start is filled in
    // afterwards.
    CompoundWriter out(file);
    sst.write(g, [&] {
        if (g.bytes.size() >= kHandOver)
            g.hand_to(out);
    });
    eof(g);
    g.hand_to(out);
    sst.frozen = true;
    const std::vector<std::uint64_t> starts = place_sheets(out, offset_at, sizes);
    const std::uint64_t at = starts.back() + sizes.back();
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        new_sheet_substream(*sheets[i], i == active, sst, styles, plans[i], starts[i],
                            [&](const Stream& part) { out.write(part.bytes.data(), part.size()); });
        check_position(out, i + 1 < sheets.size() ? starts[i + 1] : at);
    }
    CompoundEntry root;
    root.storage = true;
    CompoundEntry workbook_stream;
    workbook_stream.name = "Workbook";
    workbook_stream.start = out.end_stream();
    root.children.push_back(std::move(workbook_stream));
    out.finish(root);
}

namespace {

constexpr std::uint16_t kSupBook = 0x01AE, kExternSheet = 0x0017, kName = 0x0018,
                        kStandardWidth = 0x0099;

struct Rec {
    std::uint16_t type;
    std::size_t pos, len; // pos of the header; len of the data
    // Where the record is in the stream, and whether its data is held whole (the records of
    // the shared-string table are read from the file when written; only the table's counts
    // are held).
    std::uint64_t at = 0;
    bool held = true;
};

std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

[[noreturn]] void damaged(const std::string& what) {
    throw WriteError(WriteErrorKind::Unreadable, "The workbook is damaged: " + what + ".");
}

Rec record_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at + 4 > b.size())
        damaged("a record past the end of the Workbook stream");
    Rec r{get16(b, at), at, get16(b, at + 2)};
    if (at + 4 + r.len > b.size())
        damaged("a record past the end of the Workbook stream");
    return r;
}

constexpr std::uint16_t kLabel = 0x0204, kRString = 0x00D6, kFormula = 0x0006, kMulRk = 0x00BD,
                        kMulBlank = 0x00BE;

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

} // namespace

struct Biff8Book::Impl {
    std::unique_ptr<CompoundReader> file;
    const CompoundEntry* stream = nullptr;   // the Workbook stream in the file's directory
    std::vector<std::uint8_t> globals_bytes; // the stream's start, up to and including its EOF
    std::vector<Rec> globals;
    struct SheetPart {
        std::string name;
        std::size_t boundsheet;   // index into globals
        std::uint64_t begin, end; // the substream's place in the stream
    };
    std::vector<SheetPart> sheets;

    std::vector<std::uint8_t> read(std::uint64_t begin, std::uint64_t end) const {
        std::vector<std::uint8_t> bytes(end - begin);
        file->read(*stream, begin, bytes.data(), bytes.size());
        return bytes;
    }
    // A global record's data.
    std::vector<std::uint8_t> data(const Rec& r) const {
        if (!r.held)
            return read(r.at + 4, r.at + 4 + r.len);
        return {globals_bytes.begin() + static_cast<std::ptrdiff_t>(r.pos + 4),
                globals_bytes.begin() + static_cast<std::ptrdiff_t>(r.pos + 4 + r.len)};
    }
};

namespace {

const CompoundEntry* find_stream(const CompoundEntry& storage, std::string_view name) {
    for (const auto& c : storage.children) {
        if (c.storage || c.name.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(c.name[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        if (same)
            return &c;
    }
    return nullptr;
}

// The records of a part of a stream, read from the file in large pieces.
class RecordReader {
public:
    RecordReader(const CompoundReader& file, const CompoundEntry& stream, std::uint64_t begin,
                 std::uint64_t end)
        : file_(file), stream_(stream), base_(begin), end_(std::min(end, stream.size)) {}

    // The next record (its header and data, writable), or nullptr at the end; valid until the
    // next call.
    std::uint8_t* next() {
        if (base_ + pos_ >= end_)
            return nullptr;
        if (!have(4))
            damaged("a record past the end of the Workbook stream");
        const std::size_t len = buffer_[pos_ + 2] | buffer_[pos_ + 3] << 8;
        if (!have(4 + len))
            damaged("a record past the end of the Workbook stream");
        std::uint8_t* record = buffer_.data() + pos_;
        last_ = base_ + pos_;
        pos_ += 4 + len;
        return record;
    }
    // The stream position of the record next() gave last.
    std::uint64_t position() const { return last_; }

    // Hands every record left to `visit` (which may change its data), then to `out` in pieces
    // as large as the buffer holds.
    template <class Visit, class Out> void pass(Visit&& visit, Out&& out) {
        for (;;) {
            const std::size_t from = pos_;
            while (filled_ - pos_ >= 4) {
                const std::size_t size = 4 + (buffer_[pos_ + 2] | buffer_[pos_ + 3] << 8);
                if (filled_ - pos_ < size)
                    break;
                visit(buffer_.data() + pos_);
                pos_ += size;
            }
            if (pos_ > from)
                out(buffer_.data() + from, pos_ - from);
            if (base_ + pos_ >= end_)
                return;
            if (!have(4) || !have(4 + (buffer_[pos_ + 2] | buffer_[pos_ + 3] << 8)))
                damaged("a record past the end of the Workbook stream");
        }
    }

private:
    bool have(std::size_t need) {
        if (filled_ - pos_ >= need)
            return true;
        std::memmove(buffer_.data(), buffer_.data() + pos_, filled_ - pos_);
        base_ += pos_;
        filled_ -= pos_;
        pos_ = 0;
        if (buffer_.size() < kChunk)
            buffer_.resize(kChunk);
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(kChunk - filled_, end_ - base_ - filled_));
        file_.read(stream_, base_ + filled_, buffer_.data() + filled_, n);
        filled_ += n;
        return filled_ >= need;
    }

    static constexpr std::size_t kChunk = 1 << 20;
    const CompoundReader& file_;
    const CompoundEntry& stream_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t base_; // stream position of buffer_[0]
    std::uint64_t end_;
    std::size_t pos_ = 0, filled_ = 0;
    std::uint64_t last_ = 0;
};

std::uint16_t type_of(const std::uint8_t* record) {
    return static_cast<std::uint16_t>(record[0] | record[1] << 8);
}
std::size_t length_of(const std::uint8_t* record) {
    return static_cast<std::size_t>(record[2] | record[3] << 8);
}

std::string sheet_name_of(const std::vector<std::uint8_t>& b, const Rec& r) {
    if (r.len < 8)
        damaged("a short sheet record");
    const std::size_t cch = b[r.pos + 4 + 6];
    const bool wide = b[r.pos + 4 + 7] & 1;
    const std::size_t at = r.pos + 4 + 8;
    if (at + cch * (wide ? 2 : 1) > r.pos + 4 + r.len)
        damaged("a sheet name past its record");
    std::u16string u;
    for (std::size_t i = 0; i < cch; ++i)
        u += wide ? static_cast<char16_t>(get16(b, at + 2 * i)) : static_cast<char16_t>(b[at + i]);
    return from_utf16(u);
}

// Where an edited sheet splits: its head, up to the end of its first row block, holds every
// record the edits concern (column widths, dimensions, the INDEX, row 1); the rest is copied
// from the file as it is, so the memory an edit needs does not grow with the sheet's rows.
// A sheet laid out otherwise is edited whole.
struct EditSplit {
    std::uint64_t head_end;
    std::vector<std::uint64_t> tail_dbcells; // stream positions of the rest's DBCELL records
};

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

} // namespace

Biff8Book::Biff8Book(const fs::path& file) : impl_(std::make_unique<Impl>()) {
    impl_->file = std::make_unique<CompoundReader>(file);
    const CompoundEntry& root = impl_->file->root();
    impl_->stream = find_stream(root, "Workbook");
    if (!impl_->stream) {
        if (find_stream(root, "Book"))
            throw WriteError(WriteErrorKind::ReadOnlyFormat,
                             "Workbooks of the Excel 5.0/95 format are read, never written.");
        throw WriteError(WriteErrorKind::Unreadable, "The file holds no workbook.");
    }
    const CompoundReader& source = *impl_->file;
    const CompoundEntry& stream = *impl_->stream;
    auto& b = impl_->globals_bytes;
    RecordReader records(source, stream, 0, stream.size);
    bool in_strings = false;
    for (;;) {
        const std::uint8_t* r = records.next();
        if (!r)
            damaged(b.empty() ? "no start record" : "a record past the end of the Workbook stream");
        Rec rec{type_of(r), b.size(), length_of(r), records.position(), true};
        if (b.empty()) {
            if (rec.type != kBof || rec.len < 4)
                damaged("no start record");
            if ((r[4] | r[5] << 8) != 0x0600)
                throw WriteError(WriteErrorKind::ReadOnlyFormat,
                                 "Workbooks of the Excel 5.0/95 format are read, never written.");
        }
        if (rec.type == kFilePass)
            throw WriteError(WriteErrorKind::Unreadable, "Could not decrypt file.");
        in_strings = rec.type == kSst || (in_strings && rec.type == kContinue);
        rec.held = !in_strings;
        b.insert(b.end(), r, r + 4 + (rec.held ? rec.len : std::min<std::size_t>(rec.len, 8)));
        impl_->globals.push_back(rec);
        if (rec.type == kEof)
            break;
    }
    for (std::size_t i = 0; i < impl_->globals.size(); ++i) {
        const Rec& r = impl_->globals[i];
        if (r.type != kBoundSheet)
            continue;
        const std::uint64_t begin = get32(b, r.pos + 4);
        RecordReader sheet(source, stream, begin, stream.size);
        const std::uint8_t* first = begin < b.size() ? nullptr : sheet.next();
        if (!first || type_of(first) != kBof)
            damaged("a sheet offset that points at no sheet");
        // The end of the substream (just past its EOF), nested ones included.
        int depth = 1;
        std::uint64_t end = 0;
        while (const std::uint8_t* rec = sheet.next()) {
            if (type_of(rec) == kBof)
                ++depth;
            else if (type_of(rec) == kEof && --depth == 0) {
                end = sheet.position() + 4 + length_of(rec);
                break;
            }
        }
        if (end == 0)
            damaged("a sheet without its end record");
        impl_->sheets.push_back({sheet_name_of(b, r), i, begin, end});
    }
}

Biff8Book::~Biff8Book() = default;

std::size_t Biff8Book::sheet_count() const {
    return impl_->sheets.size();
}

std::size_t Biff8Book::active_sheet() const {
    const auto& b = impl_->globals_bytes;
    for (const Rec& r : impl_->globals)
        if (r.type == kWindow1 && r.len >= 12)
            return get16(b, r.pos + 4 + 10);
    return 0;
}

double Biff8Book::default_column_width(std::size_t index) const {
    const auto& part = impl_->sheets.at(index);
    double base = 8;
    int depth = 0;
    RecordReader records(*impl_->file, *impl_->stream, part.begin, part.end);
    while (const std::uint8_t* r = records.next()) {
        const std::uint16_t type = type_of(r);
        const std::size_t len = length_of(r);
        if (type == kBof)
            ++depth;
        else if (type == kEof)
            --depth;
        else if (depth == 1 && type == kStandardWidth && len >= 2)
            return (r[4] | r[5] << 8) / 256.0;
        else if (depth == 1 && type == kDefColWidth && len >= 2)
            base = r[4] | r[5] << 8;
    }
    return workbook::default_column_width(base);
}

const std::string& Biff8Book::sheet_name(std::size_t index) const {
    return impl_->sheets.at(index).name;
}

void Biff8Book::write(const fs::path& file, const std::vector<SheetSlot>& slots,
                      std::size_t active) const {
    const auto& b = impl_->globals_bytes;
    const auto& globals = impl_->globals;
    const std::size_t old_count = impl_->sheets.size();
    std::vector<int> new_index(old_count, -1);
    for (std::size_t k = 0; k < slots.size(); ++k)
        if (slots[k].existing)
            new_index[*slots[k].existing] = static_cast<int>(k);

    // What the globals hold already: format, cell-format and string counts.
    std::uint16_t xf_count = 0, max_format = 163;
    std::size_t first_xf = globals.size(), last_xf = globals.size(), sst = globals.size();
    std::vector<const std::uint8_t*> xf_data; // the workbook's own XF records' bytes
    for (std::size_t i = 0; i < globals.size(); ++i) {
        const Rec& r = globals[i];
        if (r.type == kXf) {
            if (r.len >= 20)
                xf_data.push_back(&b[r.pos + 4]);
            if (first_xf == globals.size())
                first_xf = i;
            last_xf = i;
            ++xf_count;
        } else if (r.type == kFormat && r.len >= 2) {
            max_format = std::max(max_format, get16(b, r.pos + 4));
        } else if (r.type == kSst && r.len >= 8 && sst == globals.size()) {
            sst = i;
        } else if (r.type == kName && r.len >= 10) {
            const std::uint16_t itab = get16(b, r.pos + 4 + 8);
            if (itab != 0 && itab <= old_count && new_index[itab - 1] < 0)
                throw WriteError(WriteErrorKind::ReadOnlyFormat,
                                 "Sheet '" + impl_->sheets[itab - 1].name +
                                     "' has names of its own; it cannot be deleted from a "
                                     "workbook of the Excel 97-2003 format.");
        }
    }
    if (first_xf == globals.size())
        damaged("no cell formats");
    const std::uint16_t date_format = static_cast<std::uint16_t>(max_format + 1);
    XfIds ids{15, xf_count, static_cast<std::uint16_t>(xf_count + 1),
              static_cast<std::uint16_t>(xf_count + 2)};
    const std::uint32_t old_unique = sst < globals.size() ? get32(b, globals[sst].pos + 8) : 0;
    const std::uint32_t old_total = sst < globals.size() ? get32(b, globals[sst].pos + 4) : 0;

    // The sheets are measured first: the globals hold the strings and formats they add and
    // where each of them starts.
    SharedStrings strings;
    strings.first = old_unique;
    Styles styles(ids);
    const auto restyle = [&](std::uint16_t own, const HeaderStyle& style) {
        return styles.styled(own < xf_data.size() ? own : -1, style);
    };
    const CompoundReader& source = *impl_->file;
    const CompoundEntry& stream = *impl_->stream;
    std::vector<std::uint64_t> sizes(slots.size());
    std::vector<SheetPlan> plans(slots.size());
    std::vector<EditSplit> splits(slots.size());
    auto edited_head = [&](std::size_t k) {
        const auto& part = impl_->sheets[*slots[k].existing];
        return edit_sheet_substream(impl_->read(part.begin, splits[k].head_end), part.begin,
                                    splits[k].tail_dbcells, *slots[k].edits, ids.default_xf,
                                    restyle);
    };
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (!slots[k].existing) {
            new_sheet_substream(*slots[k].fresh, k == active, strings, styles, plans[k],
                                std::nullopt, {});
            sizes[k] = plans[k].size;
            continue;
        }
        const auto& part = impl_->sheets[*slots[k].existing];
        if (slots[k].edits && !slots[k].edits->empty()) {
            splits[k] = split_for_edit(source, stream, part.begin, part.end);
            sizes[k] = edited_head(k).size() + (part.end - splits[k].head_end);
        } else {
            sizes[k] = part.end - part.begin;
        }
    }

    // The globals go to the file as they are made; only where the sheets start is filled
    // in afterwards.
    CompoundWriter out(file);
    Stream g;
    auto copy = [&](const Rec& r) {
        if (r.held) {
            g.append(&b[r.pos], 4 + r.len);
            return;
        }
        g.append(&b[r.pos], 4);
        const auto data = impl_->data(r);
        g.append(data.data(), data.size());
    };
    auto hand_over = [&] {
        if (g.bytes.size() >= kHandOver)
            g.hand_to(out);
    };
    std::vector<std::size_t> offset_at(slots.size());
    bool sheets_listed = false;
    std::int64_t sst_shift = 0;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> new_buckets;
    std::uint16_t per_bucket = 8;
    int supbooks = 0, internal_supbook = -1;
    for (std::size_t i = 0; i < globals.size(); ++i) {
        const Rec& r = globals[i];
        const std::size_t out_at = g.size();
        switch (r.type) {
        case kBoundSheet:
            if (sheets_listed)
                break;
            sheets_listed = true;
            for (std::size_t k = 0; k < slots.size(); ++k) {
                offset_at[k] = g.size() + 4;
                if (slots[k].existing)
                    copy(globals[impl_->sheets[*slots[k].existing].boundsheet]);
                else
                    boundsheet(g, slots[k].fresh->name);
            }
            break;
        case kXf:
            if (i == first_xf) {
                write_format(g, date_format, "yyyy\\-mm\\-dd");
                write_format(g, static_cast<std::uint16_t>(date_format + 1),
                             "yyyy\\-mm\\-dd\\ hh:mm:ss");
            }
            copy(r);
            if (i == last_xf) {
                xf(g, date_format, false, 0, false);
                xf(g, static_cast<std::uint16_t>(date_format + 1), false, 0, false);
                styles.write_xfs(g, [&](std::size_t x) { return xf_data.at(x); });
            }
            break;
        case kSst: {
            if (i != sst) {
                copy(r);
                break;
            }
            std::size_t last = i;
            while (last + 1 < globals.size() && globals[last + 1].type == kContinue)
                ++last;
            // New strings go on in the last record of the table and in new CONTINUE records
            // after it; the bytes of the strings there already stay as they were.
            if (last != i) {
                copy(r);
                g.patch32(out_at + 4, old_total + strings.total);
                g.patch32(out_at + 8, old_unique + static_cast<std::uint32_t>(strings.count()));
                for (std::size_t k = i + 1; k < last; ++k) {
                    hand_over();
                    copy(globals[k]);
                }
                hand_over();
            }
            const Rec& tail = globals[last];
            g.begin(tail.type);
            std::size_t record_start = g.size() - 4;
            const auto tail_data = impl_->data(tail);
            g.append(tail_data.data(), tail_data.size());
            if (last == i) {
                g.patch32(out_at + 4, old_total + strings.total);
                g.patch32(out_at + 8, old_unique + static_cast<std::uint32_t>(strings.count()));
            }
            sst_shift = static_cast<std::int64_t>(out_at) - static_cast<std::int64_t>(r.at);
            if (last + 1 < globals.size() && globals[last + 1].type == kExtSst &&
                globals[last + 1].len >= 2)
                per_bucket = std::max<std::uint16_t>(1, get16(b, globals[last + 1].pos + 4));
            strings.write_entries(g, record_start, per_bucket, new_buckets, hand_over);
            g.end_record();
            i = last;
            break;
        }
        case kExtSst: {
            g.begin(kExtSst);
            g.u16(per_bucket);
            std::size_t count = 0;
            for (std::size_t at = r.pos + 6; at + 8 <= r.pos + 4 + r.len && count < kMaxBuckets;
                 at += 8, ++count) {
                g.u32(static_cast<std::uint32_t>(get32(b, at) + sst_shift));
                g.u16(get16(b, at + 4));
                g.u16(0);
            }
            for (const auto& [pos, offset] : new_buckets) {
                if (count++ >= kMaxBuckets)
                    break;
                g.u32(pos);
                g.u16(offset);
                g.u16(0);
            }
            g.end_record();
            break;
        }
        case kSupBook:
            copy(r);
            if (r.len >= 4 && get16(b, r.pos + 6) == 0x0401) {
                g.patch16(out_at + 4, static_cast<std::uint16_t>(slots.size()));
                internal_supbook = supbooks;
            }
            ++supbooks;
            break;
        case kExternSheet:
            copy(r);
            if (r.len >= 2) {
                const std::size_t count = get16(b, r.pos + 4);
                for (std::size_t k = 0; k < count && 6 + 6 * k + 6 <= r.len + 4; ++k) {
                    const std::size_t at = out_at + 6 + 6 * k;
                    if (static_cast<int>(g.get16(at)) != internal_supbook)
                        continue;
                    for (const std::size_t field : {at + 2, at + 4}) {
                        const std::uint16_t tab = g.get16(field);
                        if (tab < old_count)
                            g.patch16(field, new_index[tab] < 0
                                                 ? std::uint16_t{0xFFFE}
                                                 : static_cast<std::uint16_t>(new_index[tab]));
                    }
                }
            }
            break;
        case kName:
            copy(r);
            if (r.len >= 10) {
                const std::uint16_t itab = get16(b, r.pos + 4 + 8);
                if (itab != 0 && itab <= old_count)
                    g.patch16(out_at + 4 + 8, static_cast<std::uint16_t>(new_index[itab - 1] + 1));
            }
            break;
        case kWindow1:
            copy(r);
            if (r.len >= 14) {
                g.patch16(out_at + 4 + 10, static_cast<std::uint16_t>(active));
                g.patch16(out_at + 4 + 12, 0);
                g.patch16(out_at + 4 + 14, 1);
            }
            break;
        case kEof:
            if (sst == globals.size() && strings.count() != 0)
                strings.write(g, hand_over);
            copy(r);
            break;
        default:
            copy(r);
        }
    }

    g.hand_to(out);
    const std::vector<std::uint64_t> starts = place_sheets(out, offset_at, sizes);
    const std::uint64_t at = starts.back() + sizes.back();
    strings.frozen = true;
    // A kept sheet's records from `from` to `to`, `depth` substreams deep, moved by `delta`.
    auto copy_records = [&](std::uint64_t from, std::uint64_t to, int depth, std::int64_t delta,
                            bool selected) {
        RecordReader records(source, stream, from, to);
        records.pass(
            [&](std::uint8_t* r) {
                const std::uint16_t type = type_of(r);
                if (type == kBof)
                    ++depth;
                else if (type == kEof)
                    --depth;
                else if (type == kIndex)
                    shift_index(r, length_of(r), delta);
                else if (type == kWindow2 && depth == 1)
                    select_window(r, length_of(r), selected);
            },
            [&](const std::uint8_t* bytes, std::size_t size) { out.write(bytes, size); });
    };
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (!slots[k].existing) {
            new_sheet_substream(
                *slots[k].fresh, k == active, strings, styles, plans[k], starts[k],
                [&](const Stream& part) { out.write(part.bytes.data(), part.size()); });
        } else {
            const auto& part = impl_->sheets[*slots[k].existing];
            const std::int64_t moved =
                static_cast<std::int64_t>(starts[k]) - static_cast<std::int64_t>(part.begin);
            if (slots[k].edits && !slots[k].edits->empty()) {
                std::vector<std::uint8_t> head = edited_head(k);
                const std::int64_t grown =
                    static_cast<std::int64_t>(head.size()) -
                    static_cast<std::int64_t>(splits[k].head_end - part.begin);
                place_sheet(head, moved, k == active);
                out.write(head.data(), head.size());
                copy_records(splits[k].head_end, part.end, 1, moved + grown, k == active);
            } else {
                copy_records(part.begin, part.end, 0, moved, k == active);
            }
        }
        check_position(out, k + 1 < slots.size() ? starts[k + 1] : at);
    }
    const std::uint32_t workbook_stream = out.end_stream();

    // Every other stream is copied as it is, in pieces.
    std::vector<std::uint8_t> buffer;
    const std::function<void(const CompoundEntry&, CompoundEntry&)> copy_tree =
        [&](const CompoundEntry& from, CompoundEntry& to) {
            for (std::size_t i = 0; i < from.children.size(); ++i) {
                const CompoundEntry& child = from.children[i];
                if (child.storage) {
                    copy_tree(child, to.children[i]);
                    continue;
                }
                if (&child == &stream) {
                    to.children[i].start = workbook_stream;
                    continue;
                }
                buffer.resize(
                    static_cast<std::size_t>(std::min<std::uint64_t>(child.size, 1 << 20)));
                for (std::uint64_t done = 0; done < child.size;) {
                    const auto n = static_cast<std::size_t>(
                        std::min<std::uint64_t>(buffer.size(), child.size - done));
                    source.read(child, done, buffer.data(), n);
                    out.write(buffer.data(), n);
                    done += n;
                }
                to.children[i].start = out.end_stream();
            }
        };
    CompoundEntry tree = source.root();
    copy_tree(source.root(), tree);
    out.finish(tree);
}

} // namespace workbook
