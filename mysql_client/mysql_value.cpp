/*
 * Gives mysql_value its conversions and the shared text helpers. number_from_text checks the whole
 * shape of a number before handing it to std::from_chars, and date_from_text reads digits with
 * read_digits, checks each part's range and uses read_time for the time of day. number_text and
 * general_date_text turn values back into text. fold_case decodes UTF-8 with next_char,
 * upper-cases each character in a C.UTF-8 locale made once, and re-encodes it with append_utf8.
 */
#include "mysql_client/mysql_value.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cwctype>
#include <locale.h>

namespace mysql_client {

namespace {

// The zero-date check comes first, so a zero date at midnight prints as "00:00:00", not as a date.
std::string general_date_text(const mysql_datetime& d) {
    std::array<char, 64> date{};
    std::array<char, 64> time{};
    std::snprintf(date.data(), date.size(), "%04d-%02d-%02d", d.year, d.month, d.day);
    std::snprintf(time.data(), time.size(), "%02d:%02d:%02d", d.hour, d.minute, d.second);
    if (d.year == 1899 && d.month == 12 && d.day == 30)
        return time.data();
    if (d.hour == 0 && d.minute == 0 && d.second == 0)
        return date.data();
    return std::string(date.data()) + " " + time.data();
}

// std::to_chars writes the shortest text that reads back as the same double, always with "."
// whatever the locale: 0.1 gives "0.1". A failure gives the empty text.
std::string number_text(double n) {
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), n);
    return ec == std::errc() ? std::string(buf.data(), end) : std::string();
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads `min_count` to `max_count` digits at `pos`.
std::optional<int> read_digits(std::string_view text, std::size_t& pos, std::size_t min_count,
                               std::size_t max_count) {
    // Stops after max_count digits even if more follow: "123" with a maximum of 2 reads 12 and
    // leaves pos on the "3". Too few digits gives nothing, but pos has still moved.
    std::size_t start = pos;
    int value = 0;
    while (pos < text.size() && is_digit(text[pos]) && pos - start < max_count) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    if (pos - start < min_count)
        return std::nullopt;
    return value;
}

// 1900 is not a leap year (divisible by 100 but not by 400); 2000 is.
bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// "HH:MM" or "HH:MM:SS" from `pos` to the end of the text.
bool read_time(std::string_view text, std::size_t pos, mysql_datetime& d) {
    // The hour may have one or two digits, minutes and seconds exactly two: "9:05" gives 9:05:00,
    // while "9:5" is rejected.
    auto hour = read_digits(text, pos, 1, 2);
    if (!hour || pos >= text.size() || text[pos] != ':')
        return false;
    ++pos;
    auto minute = read_digits(text, pos, 2, 2);
    if (!minute)
        return false;
    int second = 0;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        auto s = read_digits(text, pos, 2, 2);
        if (!s)
            return false;
        second = *s;
    }
    // Nothing may follow the time, so "10:00 pm" is rejected.
    if (pos != text.size() || *hour > 23 || *minute > 59 || second > 59)
        return false;
    d.hour = *hour;
    d.minute = *minute;
    d.second = second;
    return true;
}

locale_t utf8_ctype() {
    // Made once and kept for the whole run; newlocale gives a null locale when the system has no
    // C.UTF-8, and fold_case then leaves non-ASCII characters as they are.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 character at `pos`. A malformed sequence yields its first
// byte alone, with `valid` false.
char32_t next_char(std::string_view text, std::size_t& pos, bool& valid) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    // The lead byte's top bits give the number of continuation bytes; 4 marks a byte that cannot
    // start a character.
    const std::size_t extra = lead < 0x80             ? 0
                              : (lead & 0xE0) == 0xC0 ? 1
                              : (lead & 0xF0) == 0xE0 ? 2
                              : (lead & 0xF8) == 0xF0 ? 3
                                                      : 4;
    // The whole sequence must lie inside the text; a sequence cut off at the end counts as
    // malformed.
    valid = extra < 4 && pos + extra < text.size();
    char32_t c = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (std::size_t i = 1; valid && i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        valid = (b & 0xC0) == 0x80;
        c = (c << 6) | (b & 0x3Fu);
    }
    // On a malformed sequence only the lead byte is consumed, so decoding resumes at the next
    // byte.
    if (!valid) {
        ++pos;
        return lead;
    }
    pos += extra + 1;
    return c;
}

} // namespace

const std::string& mysql_value::text() const {
    static const std::string empty;
    const auto* s = std::get_if<std::string>(&v_);
    return s ? *s : empty;
}

std::string mysql_value::to_text() const {
    struct visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(mysql_null_t) const { return {}; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        std::string operator()(double n) const { return number_text(n); }
        std::string operator()(const mysql_datetime& d) const { return general_date_text(d); }
    };
    return std::visit(visitor{}, v_);
}

// Null, no value and dates give nothing; text gives a number only when number_from_text accepts
// all of it.
std::optional<double> mysql_value::to_number() const {
    if (const auto* n = std::get_if<std::int64_t>(&v_))
        return static_cast<double>(*n);
    if (const auto* n = std::get_if<double>(&v_))
        return *n;
    if (const auto* s = std::get_if<std::string>(&v_))
        return number_from_text(*s);
    return std::nullopt;
}

std::optional<mysql_datetime> mysql_value::to_date() const {
    if (const auto* d = std::get_if<mysql_datetime>(&v_))
        return *d;
    if (const auto* s = std::get_if<std::string>(&v_))
        return date_from_text(*s);
    return std::nullopt;
}

// Keeps the kinds apart: no value, null and the empty text would all print alike through to_text.
std::ostream& operator<<(std::ostream& out, const mysql_value& value) {
    if (value.is_empty())
        return out << "(no value)";
    if (value.is_null())
        return out << "(null)";
    if (value.is_text())
        return out << '"' << value.text() << '"';
    return out << value.to_text();
}

std::string_view trim_spaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string fold_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const locale_t loc = utf8_ctype();
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool valid = true;
        const char32_t c = next_char(text, pos, valid);
        // A malformed byte is copied unchanged, so fold_case never fails and equal byte strings
        // always fold alike.
        if (!valid) {
            out += static_cast<char>(c);
        } else if (c < 0x80) {
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        } else if (loc != static_cast<locale_t>(nullptr)) {
            append_utf8(out, static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc)));
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

std::optional<double> number_from_text(std::string_view text) {
    text = trim_spaces(text);
    std::size_t pos = 0;
    // The shape is checked by hand before from_chars: at least one digit on either side of the
    // point (".5" and "5." both pass), and an "e" needs exponent digits, so "1e" is rejected.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        ++pos;
    std::size_t digits = 0;
    while (pos < text.size() && is_digit(text[pos])) {
        ++pos;
        ++digits;
    }
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && is_digit(text[pos])) {
            ++pos;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            ++pos;
        std::size_t exponent_digits = 0;
        while (pos < text.size() && is_digit(text[pos])) {
            ++pos;
            ++exponent_digits;
        }
        if (exponent_digits == 0)
            return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    // std::from_chars does not accept a leading "+", so it is dropped; the text is not empty here,
    // since at least one digit was found.
    std::string_view number = text[0] == '+' ? text.substr(1) : text;
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A value outside the range of double makes from_chars fail, which gives nothing rather than
    // an infinity.
    if (ec != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

std::optional<mysql_datetime> date_from_text(std::string_view text) {
    text = trim_spaces(text);
    mysql_datetime d;
    std::size_t pos = 0;
    // Exactly four year digits followed by "-" or "/" start a date; anything else, such as
    // "12:30", is read as a time from the start.
    auto year = read_digits(text, pos, 4, 4);
    if (year && pos < text.size() && (text[pos] == '-' || text[pos] == '/')) {
        const char separator = text[pos++];
        auto month = read_digits(text, pos, 1, 2);
        if (!month || pos >= text.size() || text[pos] != separator)
            return std::nullopt;
        ++pos;
        auto day = read_digits(text, pos, 1, 2);
        // Years below 100 and days past the month's end are rejected; the 29th of month 2 passes
        // only in a leap year.
        if (!day || *year < 100 || *month < 1 || *month > 12 || *day < 1 ||
            *day > days_in_month(*year, *month))
            return std::nullopt;
        d.year = *year;
        d.month = *month;
        d.day = *day;
        d.hour = d.minute = d.second = 0;
        if (pos == text.size())
            return d;
        // After the date only a blank or "T" may begin the time, which must then run to the end.
        if (text[pos] != ' ' && text[pos] != 'T')
            return std::nullopt;
        ++pos;
        if (!read_time(text, pos, d))
            return std::nullopt;
        return d;
    }
    if (!read_time(text, 0, d))
        return std::nullopt;
    return d;
}

} // namespace mysql_client
