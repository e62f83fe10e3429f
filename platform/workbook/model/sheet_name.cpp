/*
 * Prepares sheet names for writing and compares them. written_sheet_name turns characters a name
 * cannot hold into '_'. Names longer than 31 UTF-16 units are cut to their first 25 units, a '~'
 * and their last 5. Lengths come from decode, which splits UTF-8 text into code points with their
 * byte ranges. same_sheet_name compares two names code point by code point after fold.
 */
#include "platform/workbook/sheet_name.h"

#include "platform/workbook/Encoding.h"

#include <cstdint>
#include <vector>

namespace workbook {
namespace {

struct CodePoint {
    char32_t value;
    std::size_t begin, length; // byte range in the UTF-8 text
};

// Splits UTF-8 text into code points; a byte that starts no valid sequence stands alone, as
// its own value.
std::vector<CodePoint> decode(std::string_view text) {
    std::vector<CodePoint> out;
    for (std::size_t i = 0; i < text.size();) {
        const detail::Utf8Step step = detail::next_utf8(text, i);
        out.push_back({step.valid ? step.cp : static_cast<unsigned char>(text[i]), i, step.length});
        i += step.length;
    }
    return out;
}

// Code points at or above 0x10000 take a surrogate pair in UTF-16.
std::size_t utf16_units(const CodePoint& c) {
    return c.value >= 0x10000 ? 2 : 1;
}

// Moves each listed range to the code points 32 above it, or 80 for the last range, leaving 0xD7
// and 0x3A2 alone. All other code points compare unchanged.
char32_t fold(char32_t c) {
    if (c >= U'A' && c <= U'Z')
        return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

bool is_replaced(char c) {
    switch (c) {
    case ':':
    case '\\':
    case '/':
    case '?':
    case '*':
    case '[':
    case ']':
        return true;
    default:
        return false;
    }
}

} // namespace

std::string written_sheet_name(std::string_view name) {
    std::string s = detail::valid_utf8(name);
    // Byte-wise replacement is enough, because in UTF-8 a byte below 0x80 never occurs inside a
    // multi-byte sequence.
    for (char& c : s)
        if (is_replaced(c))
            c = '_';
    // An apostrophe may stay inside the name but not at either end.
    if (!s.empty() && s.front() == '\'')
        s.front() = '_';
    if (!s.empty() && s.back() == '\'')
        s.back() = '_';

    const auto cps = decode(s);
    std::size_t units = 0;
    for (const auto& c : cps)
        units += utf16_units(c);
    if (units <= 31)
        return s;

    // First 25 units (a pair that would straddle the cut is left out), then the last 5.
    std::size_t head_end = 0, taken = 0;
    // A pair that would take the 25th and 26th units is left out, so the head then holds 24 units.
    for (const auto& c : cps) {
        if (taken + utf16_units(c) > 25)
            break;
        taken += utf16_units(c);
        head_end = c.begin + c.length;
    }
    std::size_t tail_begin = s.size();
    taken = 0;
    // Walks back from the end the same way: a 40-character ASCII name becomes its first 25
    // characters, '~' and its last 5, 31 units in all.
    for (auto it = cps.rbegin(); it != cps.rend(); ++it) {
        if (taken + utf16_units(*it) > 5)
            break;
        taken += utf16_units(*it);
        tail_begin = it->begin;
    }
    return s.substr(0, head_end) + "~" + s.substr(tail_begin);
}

bool same_sheet_name(std::string_view a, std::string_view b) {
    const auto ca = decode(a), cb = decode(b);
    // Names with different code point counts differ before any folding.
    if (ca.size() != cb.size())
        return false;
    for (std::size_t i = 0; i < ca.size(); ++i)
        if (fold(ca[i].value) != fold(cb[i].value))
            return false;
    return true;
}

} // namespace workbook
