/*
 * Writes the fixed records every written workbook needs into a Stream, reads little-endian numbers
 * back from record bytes, and maps colours onto the default palette. Sheet entries are written
 * with a zero position. Once the globals have been handed to the CompoundWriter, place_sheets
 * writes each entry's start over that zero, using the measured sizes. check_position then
 * confirms, after each sheet, that it ended where it was measured to.
 */
#include "platform/workbook/writers/biff8_records.h"

#include "platform/workbook/WriteError.h"
#include "platform/workbook/writers/biff8_writer.h"

namespace workbook {
namespace {

// The default colour palette (indexes 8 to 63).
constexpr std::uint32_t kPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

} // namespace

// Picks the entry with the smallest squared RGB distance. Only a strictly smaller distance
// replaces the best, so among equal distances the lowest index wins; indexes start at 8 because
// the table does.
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

// Subtracting 8 turns the palette index back into a table position, giving the colour actually
// stored for `rgb`.
std::int32_t nearest_palette_colour(std::int32_t rgb) {
    return static_cast<std::int32_t>(kPalette[nearest_palette_index(rgb) - 8]);
}

namespace biff8 {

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

void xf(Stream& s, std::uint16_t format, bool style, std::uint16_t fill_index, bool border) {
    s.begin(kXf);
    s.u16(0);                       // font
    s.u16(format);                  // number format
    s.u16(style ? 0xFFF5 : 0x0001); // locked; a style has parent 0xFFF, a cell format style 0
    s.u8(0x20);                     // bottom-aligned, general
    s.u8(0);
    s.u8(0);
    // The used-attribute bits are set only for cell formats: 0x04 for a number format, 0x20 for
    // borders, 0x40 for a fill. A style leaves them all clear.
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
    // With `border`, each of the four 4-bit line fields holds 1 and the colour fields get 0x40;
    // without it the whole word is zero.
    const std::uint32_t line = border ? 1 : 0; // thin
    const std::uint32_t auto_colour = border ? 0x40 : 0;
    s.u32(line | (line << 4) | (line << 8) | (line << 12) | (auto_colour << 16) |
          (auto_colour << 23));
    const std::uint32_t pattern = fill_index != 0 ? 1 : 0;
    s.u32(auto_colour | (auto_colour << 7) | (pattern << 26));
    // Without a fill the pattern bits stay zero and the foreground is 0x40; the background 0x41
    // sits from bit 7.
    const std::uint16_t fore = fill_index != 0 ? fill_index : 0x40;
    s.u16(static_cast<std::uint16_t>(fore | (0x41 << 7)));
    s.end_record();
}

// A visible worksheet's entry in the globals; its position is filled in later.
void boundsheet(Stream& g, const std::string& name) {
    g.begin(kBoundSheet);
    // Zero placeholder: place_sheets later writes the sheet's position over these four bytes,
    // which is why write_new_biff8 notes g.size() + 4 before this call.
    g.u32(0);
    g.u8(0);
    g.u8(0);
    g.short_string(detail::to_utf16(name));
    g.end_record();
}

void write_format(Stream& s, std::uint16_t id, const char* code) {
    s.begin(kFormat);
    s.u16(id);
    s.long_string(detail::to_utf16(code));
    s.end_record();
}

// There is no bounds check here; callers such as record_at make sure the bytes exist first.
std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Fills in the positions of the sheets (BOUNDSHEET records at `offset_at`) that follow the
// globals written to `out`, with the sizes measured; returns where each starts.
std::vector<std::uint64_t> place_sheets(CompoundWriter& out,
                                        const std::vector<std::size_t>& offset_at,
                                        const std::vector<std::uint64_t>& sizes) {
    std::vector<std::uint64_t> starts;
    // The first sheet starts right after everything already written, so all the globals must be
    // handed to `out` first. With 5000 bytes of globals and sizes 1200 and 800, the sheets start
    // at 5000 and 6200.
    std::uint64_t at = out.stream_size();
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        starts.push_back(at);
        // The BOUNDSHEET field holds 32 bits, so only the low 32 bits of the position are kept.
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

} // namespace biff8
} // namespace workbook
