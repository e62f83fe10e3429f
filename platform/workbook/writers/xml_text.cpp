/*
 * Writes text into XML for spreadsheet parts, escaping markup characters and writing characters
 * XML cannot carry as "_xHHHH_" escapes, and formats column letters and numbers for cells.
 */
#include "platform/workbook/writers/xml_text.h"

#include "platform/workbook/Encoding.h"

#include <charconv>
#include <cmath>

namespace workbook {
namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// True when text[i] starts "_xHHHH_".
bool looks_escaped(std::string_view text, std::size_t i) {
    // A literal "_xHHHH_" in the text gets its underscore escaped as "_x005F_", so a reader does
    // not decode it as an escape.
    if (i + 7 > text.size() || text[i + 1] != 'x' || text[i + 6] != '_')
        return false;
    for (std::size_t k = 2; k < 6; ++k)
        if (!is_hex(text[i + k]))
            return false;
    return true;
}

void append_escape(std::string& out, unsigned code) {
    static const char digits[] = "0123456789ABCDEF";
    out += "_x";
    // Four hex digits, high first: code 1 gives "_x0001_".
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(code >> shift) & 0xF];
    out += '_';
}

// Appends the character whose UTF-8 sequence starts at text[at] and returns its length in
// bytes: a byte that starts no valid sequence as U+FFFD, the two non-characters XML cannot
// carry (U+FFFE, U+FFFF) escaped, any other character as it is.
std::size_t append_non_ascii(std::string& out, std::string_view text, std::size_t at) {
    const detail::Utf8Step step = detail::next_utf8(text, at);
    if (!step.valid)
        detail::append_utf8(out, 0xFFFD);
    else if (step.cp == 0xFFFE || step.cp == 0xFFFF)
        append_escape(out, step.cp);
    else
        out.append(text.substr(at, step.length));
    return step.length;
}

} // namespace

void append_xml_text(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '_':
            if (looks_escaped(text, i))
                append_escape(out, '_');
            else
                out += c;
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x80)
                i += append_non_ascii(out, text, i) - 1;
            else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                append_escape(out, static_cast<unsigned char>(c));
            else if (c == '\r')
                out += "&#13;";
            else
                out += c;
        }
    }
}

void append_column_name(std::string& out, std::uint32_t column) {
    char buf[8];
    int n = 0;
    // Letters count from one, with no zero digit: column 25 gives "Z", and 26 gives c = 27, 'A',
    // then c = 1, 'A', so "AA".
    std::uint32_t c = column + 1;
    while (c > 0) {
        buf[n++] = static_cast<char>('A' + (c - 1) % 26);
        c = (c - 1) / 26;
    }
    while (n > 0)
        out += buf[--n];
}

void append_number(std::string& out, double value) {
    // A NaN or infinity is written as 0.
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    char buf[32];
    // std::to_chars gives the shortest text that reads back as the same double.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

} // namespace workbook
