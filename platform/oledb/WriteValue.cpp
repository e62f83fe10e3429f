#include "platform/oledb/WriteValue.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace oledb {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<double> exact_number(std::string_view text) {
    std::size_t p = 0;
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        ++p;
    std::size_t digits = 0, significant = 0, pending_zeros = 0;
    bool seen_nonzero = false, seen_point = false;
    for (; p < text.size(); ++p) {
        const char c = text[p];
        if (c == '.' && !seen_point) {
            seen_point = true;
            continue;
        }
        if (!is_digit(c))
            break;
        ++digits;
        if (c == '0') {
            // Zeros count once a later non-zero digit follows them; trailing zeros of the
            // integer part or of the fraction do not hold significant digits.
            if (seen_nonzero)
                ++pending_zeros;
        } else {
            significant += pending_zeros + 1;
            pending_zeros = 0;
            seen_nonzero = true;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        std::size_t q = p + 1;
        if (q < text.size() && (text[q] == '+' || text[q] == '-'))
            ++q;
        const std::size_t exp_start = q;
        while (q < text.size() && is_digit(text[q]))
            ++q;
        if (q == exp_start)
            return std::nullopt;
        p = q;
    }
    if (p != text.size() || significant > 15)
        return std::nullopt;
    // Read without regard to the locale, whose decimal separator may be a comma.
    const char* const end = text.data() + text.size();
    double value = 0;
    const auto [stop, error] = std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value) ||
        (value == 0 && seen_nonzero))
        return std::nullopt;
    return value;
}

std::optional<double> time_serial(std::string_view text) {
    std::size_t p = 0;
    long hours = 0;
    const std::size_t hour_start = p;
    while (p < text.size() && is_digit(text[p]) && p - hour_start < 6)
        hours = hours * 10 + (text[p++] - '0');
    if (p == hour_start || p >= text.size() || text[p] != ':')
        return std::nullopt;
    const auto two_digits = [&](std::size_t at) -> std::optional<int> {
        if (at + 2 > text.size() || !is_digit(text[at]) || !is_digit(text[at + 1]))
            return std::nullopt;
        return (text[at] - '0') * 10 + (text[at + 1] - '0');
    };
    const std::optional<int> minutes = two_digits(p + 1);
    if (!minutes || *minutes > 59 || p + 3 >= text.size() || text[p + 3] != ':')
        return std::nullopt;
    const std::optional<int> seconds = two_digits(p + 4);
    if (!seconds || *seconds > 59)
        return std::nullopt;
    p += 6;
    double fraction = 0;
    if (p < text.size()) {
        if (text[p] != '.' || p + 1 == text.size())
            return std::nullopt;
        double scale = 0.1;
        for (++p; p < text.size(); ++p, scale /= 10) {
            if (!is_digit(text[p]))
                return std::nullopt;
            fraction += (text[p] - '0') * scale;
        }
    }
    return (static_cast<double>(hours) * 3600 + *minutes * 60 + *seconds + fraction) / 86400.0;
}

CellValue convert_for_write(JetType type, const std::optional<std::string>& value) {
    CellValue cell;
    if (!value || value->empty())
        return cell;
    if (is_numeric(type)) {
        if (const std::optional<double> number = exact_number(*value)) {
            cell.kind = CellValue::Kind::Number;
            cell.number = *number;
            return cell;
        }
    } else if (type == JetType::Time) {
        if (const std::optional<double> serial = time_serial(*value)) {
            cell.kind = CellValue::Kind::Time;
            cell.number = *serial;
            return cell;
        }
    }
    cell.kind = CellValue::Kind::Text;
    cell.text = *value;
    return cell;
}

} // namespace oledb
