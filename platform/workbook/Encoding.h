#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// Small decoding helpers shared by the workbook readers and writers.
namespace workbook::detail {

// Appends the UTF-8 form of one code point.
inline void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The number an RK value holds: a 30-bit integer or the high 30 bits of a
// double, divided by 100 when its lowest bit is set.
inline double rk_value(std::uint32_t rk) {
    double v;
    if (rk & 2)
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    else {
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return rk & 1 ? v / 100 : v;
}

} // namespace workbook::detail
