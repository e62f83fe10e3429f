/*
 * Converts cell numbers to display text, converts between date serials and calendar parts, and
 * sorts number-format codes into kinds. A serial counts days, with the time of day as its
 * fraction. split_serial turns a serial into a day and seconds, serial_to_datetime maps that day
 * onto a civil date through days_from_civil and civil_from_days, and datetime_to_serial runs the
 * other way. The two date systems differ only by a shift of the day count, and the 1900 system
 * keeps a day 60 that reads as 1900-02-29. classify_format_code reads the first section of a code,
 * and builtin_format_kind fixes some built-in ids while classifying the rest from
 * builtin_format_code.
 */
#include "platform/workbook/ValueRules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace workbook {

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's civil algorithm).
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the end of a year and January and
    // February belong to the year before.
    y -= m <= 2;
    // Rounds the era down for negative years, where plain division would round toward zero.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: March 1 gives 0, and January 1 gives (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of days_from_civil: sets y, m and d to the date z days after 1970-01-01.
void civil_from_days(long long z, int& y, int& m, int& d) {
    z += 719468;
    // Rounds the era down for negative counts, as days_from_civil does for years.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Months 1 and 2 here come from the tail of the March-based year, so they belong to the next
    // calendar year.
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

// Day 0 of the serial count; the serial functions below add days to it and subtract it back.
const long long kEpoch1900 = days_from_civil(1899, 12, 30);
constexpr long long kLastSerial = 2958465;  // 9999-12-31
constexpr long long kFirstSerial = -693593; // 0001-01-01
// Days added to a 1904-system day so it counts like a 1900-system day. Traced through
// serial_to_datetime, day 1 becomes 1463, and 1899-12-30 plus 1463 days is 1904-01-02.
constexpr long long k1904Offset = 1462;

// A serial rounded to the second as its day (by floor, so that the seconds of the day count
// forward below 0 too) and the seconds of that day. The serial must be well inside the range
// of long long seconds.
struct SerialDay {
    long long day;
    long long rest;
};

// Example: -0.25 is -21600 seconds, which divides into day 0 and rest -21600, so it moves to day
// -1 and rest 64800, 18:00 of the day before. 1.5 gives day 1 and rest 43200.
SerialDay split_serial(double serial) {
    const long long seconds = std::llround(serial * 86400.0);
    SerialDay split{seconds / 86400, seconds % 86400};
    if (split.rest < 0) {
        split.rest += 86400;
        --split.day;
    }
    return split;
}

} // namespace

// Non-finite values get fixed words and zero gets "0" before any digit layout.
std::string number_text(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
    if (value == 0)
        return "0";
    // The shortest form that reads back as the value: sign, digits d.ddd and exponent.
    std::array<char, 64> buf{};
    const auto shortest =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    const std::string_view form(buf.data(), static_cast<std::size_t>(shortest.ptr - buf.data()));
    const std::size_t e = form.find('e');
    const bool negative = form[0] == '-';
    std::string digits;
    for (const char c : form.substr(0, e))
        if (c >= '0' && c <= '9')
            digits += c;
    int exponent = 0;
    // Skips a '+' because from_chars accepts only a leading minus sign.
    std::from_chars(form.data() + e + (form[e + 1] == '+' ? 2 : 1), form.data() + form.size(),
                    exponent);
    // Laid out as a general format of at least 15 digits lays it out: positional unless the
    // exponent is below -4 or reaches the precision.
    const int precision = std::max(static_cast<int>(digits.size()), 15);
    std::string text = negative ? "-" : "";
    if (exponent < -4 || exponent >= precision) {
        text += digits[0];
        if (digits.size() > 1)
            text += "." + digits.substr(1);
        text += exponent < 0 ? "E-" : "E+";
        const int magnitude = std::abs(exponent);
        // Pads the exponent to at least two digits.
        if (magnitude < 10)
            text += '0';
        text += std::to_string(magnitude);
    } else if (exponent < 0) {
        // Exponent -3 with digits 25 gives 0.0025.
        text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
        // Every digit lies left of the point: 1200 has digits 12 and exponent 3, so two zeros are
        // added.
        text += digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
    } else {
        const auto point = static_cast<std::size_t>(exponent) + 1;
        text += digits.substr(0, point) + "." + digits.substr(point);
    }
    return text;
}

// Returns nullopt for non-finite serials and for days outside 0001-01-01 to 9999-12-31 after the
// date-system shift. A serial whose day is 0 yields only its time.
std::optional<DateTimeParts> serial_to_datetime(double serial, DateSystem system) {
    // A coarse bound, loose by a day, that keeps serial * 86400 well inside long long for
    // split_serial; the exact range is checked after the shift.
    if (!std::isfinite(serial) || serial < kFirstSerial - k1904Offset - 1.0 ||
        serial > kLastSerial + 1.0)
        return std::nullopt;
    auto [day, rest] = split_serial(serial);
    DateTimeParts parts;
    parts.hour = static_cast<int>(rest / 3600);
    parts.minute = static_cast<int>(rest / 60 % 60);
    parts.second = static_cast<int>(rest % 60);
    // Day 0 is checked before the 1904 shift, so 0.5 is 12:00:00 with no date in both systems.
    if (day == 0)
        return parts;
    if (system == DateSystem::Date1904)
        day += k1904Offset;
    else if (day == 60) {
        parts.year = 1900;
        parts.month = 2;
        parts.day = 29;
        return parts;
    } else if (day > 0 && day < 60)
        day += 1;
    if (day < kFirstSerial || day > kLastSerial)
        return std::nullopt;
    civil_from_days(kEpoch1900 + day, parts.year, parts.month, parts.day);
    return parts;
}

DateContent date_content(double serial, FormatKind kind, DateSystem system) {
    const auto parts = serial_to_datetime(serial, system);
    // Elapsed formats, and serials with no date in range, always count as durations.
    if (kind == FormatKind::Elapsed || !parts)
        return DateContent::Duration;
    return parts->has_date() ? DateContent::Moment : DateContent::TimeOfDay;
}

// Re-counts a dated serial the way serial_to_datetime shifts its day before civil_from_days,
// keeping the fraction. In the 1900 system 59.5 becomes 60.5 while 60 and 61 stay. In the 1904
// system the serial gains the 1462-day shift. Day 0, non-finite and far-out serials come back
// unchanged.
double days_since_1899(double serial, DateSystem system) {
    // This bound keeps llround in split_serial within long long.
    if (!std::isfinite(serial) || std::fabs(serial) > 2 * kLastSerial)
        return serial;
    // The day as serial_to_datetime counts it.
    const long long day = split_serial(serial).day;
    if (day == 0)
        return serial;
    if (system == DateSystem::Date1904)
        return serial + k1904Offset;
    return day > 0 && day < 60 ? serial + 1 : serial;
}

// Inverse of serial_to_datetime. 1900-01-01 is 2 days after the epoch and moves down to 1,
// 1900-03-01 gives 61 and stays, and 1900-02-29 maps straight to 60. The 1904 system takes the
// shift off.
double datetime_to_serial(const DateTimeParts& parts, DateSystem system) {
    double time = (parts.hour * 3600.0 + parts.minute * 60.0 + parts.second) / 86400.0;
    if (!parts.has_date())
        return time;
    long long day;
    if (parts.year == 1900 && parts.month == 2 && parts.day == 29)
        day = 60;
    else {
        day = days_from_civil(parts.year, static_cast<unsigned>(parts.month),
                              static_cast<unsigned>(parts.day)) -
              kEpoch1900;
        if (system == DateSystem::Date1900 && day < 61)
            day -= 1;
    }
    if (system == DateSystem::Date1904)
        day -= k1904Offset;
    return static_cast<double>(day) + time;
}

namespace {

// Writes the decimal digits of a non-negative value, left-padded with zeros to width, without
// cutting longer values. 7 with width 2 gives 07, and 12345 with width 4 gives 12345. The do-while
// writes 0 for a value of 0.
void put_digits(std::string& out, long long value, int width) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i)
        out += '0';
    while (n > 0)
        out += buf[--n];
}

void put_time(std::string& out, long long hours, int minute, int second) {
    put_digits(out, hours, 2);
    out += ':';
    put_digits(out, minute, 2);
    out += ':';
    put_digits(out, second, 2);
}

} // namespace

std::string date_text(double serial, FormatKind kind, DateSystem system) {
    std::string out;
    // Elapsed formats show total hours, not a clock: 1.5 days is 129600 seconds, written 36:00:00.
    // The 1e12 bound keeps llround in range.
    if (kind == FormatKind::Elapsed && std::isfinite(serial) && std::fabs(serial) < 1e12) {
        const long long seconds = std::llround(std::fabs(serial) * 86400.0);
        // A value that rounds to 0 seconds gets no minus, so -1e-9 writes 00:00:00.
        if (serial < 0 && seconds > 0)
            out += '-';
        put_time(out, seconds / 3600, static_cast<int>(seconds / 60 % 60),
                 static_cast<int>(seconds % 60));
        return out;
    }
    const auto parts = serial_to_datetime(serial, system);
    // Serials with no date in range fall back to the plain number.
    if (!parts)
        return number_text(serial);
    if (parts->has_date()) {
        put_digits(out, parts->year, 4);
        out += '-';
        put_digits(out, parts->month, 2);
        out += '-';
        put_digits(out, parts->day, 2);
        if (!parts->has_time())
            return out;
        out += ' ';
    }
    put_time(out, parts->hour, parts->minute, parts->second);
    return out;
}

std::string_view boolean_text(bool value) {
    return value ? "True" : "False";
}

// Empty and error cells give an empty string. A boolean is stored as a number and reads as True
// when non-zero.
std::string value_text(CellType type, double number, std::string_view text, FormatKind kind,
                       DateSystem system) {
    switch (type) {
    case CellType::Number:
        return number_text(number);
    case CellType::DateTime:
        return date_text(number, kind, system);
    case CellType::Boolean:
        return std::string(boolean_text(number != 0));
    case CellType::Text:
        return std::string(text);
    case CellType::Empty:
    case CellType::Error:
        break;
    }
    return {};
}

namespace {

// Tells whether one of the listed symbols, given as UTF-8 byte sequences, starts at byte i. i may
// equal the text's length, where substr gives an empty view.
bool is_currency_symbol_at(std::string_view s, std::size_t i) {
    static constexpr std::string_view symbols[] = {"$",           "\xE2\x82\xAC", "\xC2\xA3",
                                                   "\xC2\xA5",    "\xE2\x82\xB9", "\xE2\x82\xBD",
                                                   "\xE2\x82\xA9"};
    for (auto sym : symbols)
        if (s.substr(i, sym.size()) == sym)
            return true;
    return false;
}

} // namespace

// Quoted text, escaped characters and [..] sections are kept out of letters, which is then scanned
// for placeholders. The flags are then weighed in a fixed order: General, elapsed, date with time,
// date, time, text, percent, currency, number. Examples: [h]:mm:ss is Elapsed, mm:ss is Time,
// mmm-yy is Date and 0.00% is Percent.
FormatKind classify_format_code(std::string_view code) {
    if (code.empty())
        return FormatKind::General;
    // Only the first section (positive numbers) decides.
    bool date = false, time = false, elapsed = false, month = false, currency = false;
    bool percent = false, digits = false, text = false;
    std::string letters; // the code with quotes, escapes and [..] sections taken out
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ';')
            break;
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            // An unclosed quote runs to the end of the code.
            const std::size_t end = close == std::string_view::npos ? code.size() : close;
            for (std::size_t k = i + 1; k < end; ++k)
                currency = currency || is_currency_symbol_at(code, k);
            i = end;
            continue;
        }
        // The character after a backslash, underscore or asterisk is skipped, so it is never read
        // as a placeholder; only an escaped one is checked for a currency symbol.
        if (c == '\\' || c == '_' || c == '*') {
            if (c == '\\')
                currency = currency || is_currency_symbol_at(code, i + 1);
            ++i;
            continue;
        }
        if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            const std::size_t end = close == std::string_view::npos ? code.size() : close;
            const std::string_view inner = code.substr(i + 1, end - i - 1);
            // A bracket holding one letter repeated, such as [h] or [mm], marks an elapsed format;
            // [$ followed by anything but '-' marks a currency.
            if (!inner.empty() &&
                (inner[0] == 'h' || inner[0] == 'H' || inner[0] == 'm' || inner[0] == 'M' ||
                 inner[0] == 's' || inner[0] == 'S') &&
                inner.find_first_not_of(inner[0]) == std::string_view::npos)
                elapsed = true;
            else if (!inner.empty() && inner[0] == '$' && inner.size() > 1 && inner[1] != '-')
                currency = true;
            i = end;
            continue;
        }
        if (is_currency_symbol_at(code, i))
            currency = true;
        letters += c;
    }
    for (std::size_t i = 0; i < letters.size(); ++i) {
        // The OR lowers only ASCII letters. The symbol tests below use letters[i] because OR-ing
        // 0x20 turns '@' into '`'.
        const char c = static_cast<char>(letters[i] | 0x20);
        // AM/PM is matched in these two spellings only, and i skips the rest of the marker so its
        // m and p are not read as a month or placeholder.
        if ((c == 'a') &&
            (letters.compare(i, 5, "AM/PM") == 0 || letters.compare(i, 5, "am/pm") == 0)) {
            time = true;
            i += 4;
        } else if (c == 'a' &&
                   (letters.compare(i, 3, "A/P") == 0 || letters.compare(i, 3, "a/p") == 0)) {
            time = true;
            i += 2;
        } else if (c == 'd' || c == 'y')
            date = true;
        else if (c == 'h' || c == 's')
            time = true;
        else if (c == 'm')
            month = true;
        else if (letters[i] == '0' || letters[i] == '#' || letters[i] == '?')
            digits = true;
        else if (letters[i] == '%')
            percent = true;
        else if (letters[i] == '@')
            text = true;
    }
    // Checked after the scan, so General wins whatever flags its letters set.
    if (letters == "General" || letters == "general" || letters == "GENERAL")
        return FormatKind::General;
    if (elapsed)
        return FormatKind::Elapsed;
    if (month && !time)
        date = true; // "mmm-yy", "mm" alone: months; next to h or s, m means minutes
    if (date && time)
        return FormatKind::DateTime;
    if (date)
        return FormatKind::Date;
    if (time)
        return FormatKind::Time;
    // A lone @ is Text, but a code that mixes @ with digit placeholders is not.
    if (text && !digits)
        return FormatKind::Text;
    if (percent)
        return FormatKind::Percent;
    if (currency)
        return FormatKind::Currency;
    return FormatKind::Number;
}

// Built-in codes by id. Ids 23 to 26, and any id past the 59 entries, give an empty code, which
// classify_format_code reads as General.
std::string builtin_format_code(unsigned id) {
    static constexpr std::array<const char*, 59> codes = {
        "General",
        "0",
        "0.00",
        "#,##0",
        "#,##0.00",
        "\"$\"#,##0_);(\"$\"#,##0)",
        "\"$\"#,##0_);[Red](\"$\"#,##0)",
        "\"$\"#,##0.00_);(\"$\"#,##0.00)",
        "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)",
        "0%",
        "0.00%",
        "0.00E+00",
        "# ?/?",
        "# ?\?/?\?",
        "mm-dd-yy",
        "d-mmm-yy",
        "d-mmm",
        "mmm-yy",
        "h:mm AM/PM",
        "h:mm:ss AM/PM",
        "h:mm",
        "h:mm:ss",
        "m/d/yy h:mm",
        "",
        "",
        "",
        "",
        "yyyy/m/d",
        "yyyy/m/d",
        "yyyy/m/d",
        "yyyy/m/d",
        "yyyy/m/d",
        "h:mm",
        "h:mm:ss",
        "yyyy/m/d h:mm",
        "yyyy/m/d h:mm:ss",
        "yyyy/m/d",
        "#,##0_);(#,##0)",
        "#,##0_);[Red](#,##0)",
        "#,##0.00_);(#,##0.00)",
        "#,##0.00_);[Red](#,##0.00)",
        "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)",
        "_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)",
        "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)",
        "_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"?\?_);_(@_)",
        "mm:ss",
        "[h]:mm:ss",
        "mmss.0",
        "##0.0E+0",
        "@",
        "yyyy/m/d",
        "yyyy/m/d",
        "yyyy/m/d",
        "yyyy/m/d",
        "yyyy/m/d",
        "yyyy/m/d",
        "yyyy/m/d",
        "yyyy/m/d",
        "yyyy/m/d"};
    return id < codes.size() ? codes[id] : "";
}

FormatKind builtin_format_kind(unsigned id) {
    // Ids 27 to 36 and 50 to 58 get fixed kinds whatever their listed code says: 32 and 33 are
    // times, 34 and 35 are dates with times, the rest are dates.
    if (id >= 27 && id <= 36)
        return id == 32 || id == 33   ? FormatKind::Time
               : id == 34 || id == 35 ? FormatKind::DateTime
                                      : FormatKind::Date;
    if (id >= 50 && id <= 58)
        return FormatKind::Date;
    return classify_format_code(builtin_format_code(id));
}

} // namespace workbook
