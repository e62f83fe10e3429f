#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Small decoding helpers shared by the workbook readers and writers and the layers over them.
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

// One step through UTF-8 text: the code point of the sequence at `at` and its length in bytes.
// A byte that starts no valid sequence (a stray continuation byte, a sequence cut short or
// broken, an overlong form, a surrogate, a code point above U+10FFFF) is one byte long, not
// valid, and reads as U+FFFD.
struct Utf8Step {
    char32_t cp;
    std::size_t length;
    bool valid;
};

inline Utf8Step next_utf8(std::string_view text, std::size_t at) {
    const auto b = static_cast<unsigned char>(text[at]);
    const std::size_t len = b < 0x80         ? 1
                            : (b >> 5) == 6  ? 2
                            : (b >> 4) == 14 ? 3
                            : (b >> 3) == 30 ? 4
                                             : 0;
    if (len == 1)
        return {b, 1, true};
    if (len == 0 || at + len > text.size())
        return {U'\uFFFD', 1, false};
    char32_t cp = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(text[at + k]);
        if ((c & 0xC0) != 0x80)
            return {U'\uFFFD', 1, false};
        cp = (cp << 6) | (c & 0x3F);
    }
    // The shortest form only, and Unicode scalar values only (no surrogate, nothing above
    // U+10FFFF), so that every valid step has a UTF-16 form.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return {U'\uFFFD', 1, false};
    return {cp, len, true};
}

// True when every byte of the text belongs to a valid UTF-8 sequence (next_utf8).
inline bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Step step = next_utf8(text, i);
        if (!step.valid)
            return false;
        i += step.length;
    }
    return true;
}

// The text with each byte that starts no valid sequence replaced by U+FFFD.
inline std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = next_utf8(text, i);
        if (step.valid)
            out.append(text.substr(i, step.length));
        else
            append_utf8(out, 0xFFFD);
        i += step.length;
    }
    return out;
}

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
inline std::string from_utf16(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
    return out;
}

// UTF-8 to UTF-16 code units; an invalid byte becomes U+FFFD.
inline std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = next_utf8(text, i);
        char32_t cp = step.cp;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += step.length;
    }
    return out;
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
