/*
 * Turns text written into a recordset field into a cell value according to the column's Jet type.
 * convert_for_write picks a parser by type. exact_number checks that a decimal text survives a
 * round trip through a double by comparing normalized decimal forms. time_serial reads hours,
 * minutes and seconds as a fraction of days, and date_serial validates a calendar date before
 * handing it to workbook::datetime_to_serial. Text that no parser accepts stays text.
 */
#include "platform/oledb/WriteValue.h"

#include "platform/workbook/ValueRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace oledb {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number text as sign (none for zero), significant digits (no leading or trailing
// zero; none for zero) and the power of ten of the last of them.
struct DecimalForm {
    bool negative = false;
    std::string digits;
    long exponent = 0;

    bool operator==(const DecimalForm&) const = default;
};

// Optional sign, digits with an optional "." and an optional exponent; nullopt for any
// other text.
std::optional<DecimalForm> decimal_form(std::string_view text) {
    DecimalForm form;
    std::size_t p = 0;
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        form.negative = text[p++] == '-';
    std::size_t digits = 0;
    long fraction_digits = 0;
    bool seen_point = false;
    for (; p < text.size(); ++p) {
        const char c = text[p];
        if (c == '.' && !seen_point) {
            seen_point = true;
            continue;
        }
        if (!is_digit(c))
            break;
        ++digits;
        fraction_digits += seen_point ? 1 : 0;
        // Leading zeros are never stored, even after the point, but fraction_digits still counts
        // them, so "0.05" gives digits "5" with exponent -2.
        if (c != '0' || !form.digits.empty())
            form.digits += c;
    }
    // At least one digit is needed: "." and "-" alone fail, while "5." and ".5" pass.
    if (digits == 0)
        return std::nullopt;
    long exponent = 0;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        std::size_t q = p + 1;
        bool exponent_negative = false;
        if (q < text.size() && (text[q] == '+' || text[q] == '-'))
            exponent_negative = text[q++] == '-';
        const std::size_t exp_start = q;
        // Far beyond any double's exponent, yet far from overflowing.
        for (; q < text.size() && is_digit(text[q]); ++q)
            exponent = std::min(exponent * 10 + (text[q] - '0'), 100000000L);
        if (q == exp_start)
            return std::nullopt;
        exponent = exponent_negative ? -exponent : exponent;
        p = q;
    }
    if (p != text.size())
        return std::nullopt;
    // Example: "0.50" keeps digits "50" with two fraction digits, so the exponent is 0 - 2 = -2.
    // Dropping the trailing zero gives "5" and -1, the same form as "5e-1" and ".5".
    form.exponent = exponent - fraction_digits;
    while (!form.digits.empty() && form.digits.back() == '0') {
        form.digits.pop_back();
        ++form.exponent;
    }
    // Zero normalizes to no digits, no sign and exponent 0, so "-0.0" and "0" compare equal.
    if (form.digits.empty()) {
        form.negative = false;
        form.exponent = 0;
    }
    return form;
}

} // namespace

std::optional<double> exact_number(std::string_view text) {
    const std::optional<DecimalForm> form = decimal_form(text);
    if (!form)
        return std::nullopt;
    // Read and written without regard to the locale, whose decimal separator may be a comma.
    const char* const end = text.data() + text.size();
    double value = 0;
    // from_chars rejects a leading "+", so it is skipped. Out-of-range values, leftover text and
    // infinities give nullopt.
    const auto [stop, error] = std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    // The double's text must have the same digits and power of ten. Example: "9007199254740993"
    // reads as 9007199254740992, whose digits no longer match.
    if (decimal_form(workbook::number_text(value)) != form)
        return std::nullopt;
    return value;
}

std::optional<double> time_serial(std::string_view text) {
    std::size_t p = 0;
    long hours = 0;
    const std::size_t hour_start = p;
    // Up to six hour digits are read, and a seventh digit then fails the ":" check. There is no
    // sign, so a negative time is rejected.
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
    // Minutes and seconds need exactly two digits each, at most 59.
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
    // Example: "100:00:00" gives 360000 / 86400 = 4.1666... days, and "1:30:00.5" gives 5400.5 /
    // 86400.
    return (static_cast<double>(hours) * 3600 + *minutes * 60 + *seconds + fraction) / 86400.0;
}

std::optional<double> date_serial(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto number = [&](std::size_t from, std::size_t length) -> std::optional<int> {
        int n = 0;
        for (std::size_t i = from; i < from + length; ++i) {
            if (!is_digit(text[i]))
                return std::nullopt;
            n = n * 10 + (text[i] - '0');
        }
        return n;
    };
    const std::optional<int> year = number(0, 4), month = number(5, 2), day = number(8, 2);
    // Dates before 1900-03-01 are rejected, and the four-digit year caps dates at 9999-12-31.
    if (!year || !month || !day || *year < 1900 || *month < 1 || *month > 12 || *day < 1 ||
        (*year == 1900 && *month < 3))
        return std::nullopt;
    static constexpr int days_in[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2024-02-29 passes, while 2023-02-29 and 2100-02-29 fail.
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    if (*day > days_in[*month - 1] + (*month == 2 && leap ? 1 : 0))
        return std::nullopt;
    return workbook::datetime_to_serial({*year, *month, *day, 0, 0, 0},
                                        workbook::DateSystem::Date1900);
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
    } else if (type == JetType::Date) {
        if (const std::optional<double> serial = date_serial(*value)) {
            cell.kind = CellValue::Kind::Date;
            cell.number = *serial;
            return cell;
        }
    }
    // A failed conversion falls through to here. The text is stored as given, so surrounding
    // blanks keep a number as text.
    cell.kind = CellValue::Kind::Text;
    cell.text = *value;
    return cell;
}

} // namespace oledb
