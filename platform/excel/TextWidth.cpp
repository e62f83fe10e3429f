#include "platform/excel/TextWidth.h"

#include "platform/workbook/Encoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace excel {
namespace {

// Advance widths of the printable ASCII characters (space to "~"), in 1/2048 of the em.
using Advances = std::array<std::uint16_t, 95>;

// Calibri's widths (the same as those of the metric-compatible Carlito).
constexpr Advances kCalibri = {
    463,  667,  821,  1020, 1038, 1464, 1397, 452,  621,  621,  1020, 1020, 511,  627,  517,  791,
    1038, 1038, 1038, 1038, 1038, 1038, 1038, 1038, 1038, 1038, 548,  548,  1020, 1020, 1020, 949,
    1831, 1185, 1114, 1092, 1260, 1000, 941,  1292, 1276, 516,  653,  1064, 861,  1751, 1322, 1356,
    1058, 1378, 1112, 941,  998,  1314, 1162, 1822, 1063, 998,  959,  628,  791,  628,  1020, 1020,
    596,  981,  1076, 866,  1076, 1019, 625,  964,  1076, 470,  490,  931,  470,  1636, 1076, 1080,
    1076, 1076, 714,  801,  686,  1076, 925,  1464, 887,  927,  809,  644,  943,  644,  1020};

// Arial's widths (the same as those of the metric-compatible Liberation Sans).
constexpr Advances kArial = {
    569,  569,  727,  1139, 1139, 1821, 1366, 391,  682,  682,  797,  1196, 569,  682,  569,  569,
    1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 569,  569,  1196, 1196, 1196, 1139,
    2079, 1366, 1366, 1479, 1479, 1366, 1251, 1593, 1479, 569,  1024, 1366, 1139, 1706, 1479, 1593,
    1366, 1593, 1479, 1366, 1251, 1479, 1366, 1933, 1366, 1366, 1251, 569,  569,  569,  961,  1139,
    682,  1139, 1139, 1024, 1139, 1139, 569,  1139, 1139, 455,  455,  1024, 455,  1706, 1139, 1139,
    1139, 1139, 682,  1024, 569,  1139, 1024, 1479, 1024, 1024, 1024, 684,  532,  684,  1196};

struct Font {
    const Advances& advances;
    double pixels_per_em; // points * 96 / 72
};

// Whole screen pixels of one advance: glyphs are placed on the pixel grid.
int pixels(const Font& font, double units) {
    return static_cast<int>(std::lround(units * font.pixels_per_em / 2048.0));
}

// Characters outside ASCII that are not wide are given the average width of the letters.
double letter_average(const Advances& a) {
    double sum = 0;
    for (char c = 'A'; c <= 'Z'; ++c)
        sum +=
            a[static_cast<std::size_t>(c - ' ')] + a[static_cast<std::size_t>(c - 'A' + 'a' - ' ')];
    return sum / 52;
}

// East Asian wide and full-width characters take a whole em.
bool wide(std::uint32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Characters drawn with no width of their own: controls, combining marks, zero-width spaces.
bool zero_width(std::uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x300 && cp <= 0x36F) ||
           (cp >= 0x200B && cp <= 0x200F) || cp == 0xFEFF;
}

} // namespace

double fitted_width(std::string_view text, workbook::WriteFormat format) {
    const Font font = format == workbook::WriteFormat::Ooxml ? Font{kCalibri, 11.0 * 96 / 72}
                                                             : Font{kArial, 10.0 * 96 / 72};
    const int digit = pixels(font, font.advances['0' - ' ']);
    const int other = pixels(font, letter_average(font.advances));
    const int em = static_cast<int>(std::lround(font.pixels_per_em));

    long widest = 0, line = 0;
    for (std::size_t i = 0; i < text.size();) {
        const workbook::detail::Utf8Step step = workbook::detail::next_utf8(text, i);
        const std::uint32_t cp = step.cp;
        i += step.length;
        if (cp == '\n') {
            widest = std::max(widest, line);
            line = 0;
        } else if (cp >= 0x20 && cp < 0x7F) {
            line += pixels(font, font.advances[cp - 0x20]);
        } else if (!zero_width(cp)) {
            line += wide(cp) ? em : other;
        }
    }
    widest = std::max(widest, line);
    return std::ceil(static_cast<double>(widest) * 256 / digit) / 256;
}

} // namespace excel
