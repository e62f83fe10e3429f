/*
 * Converts between calendar dates and the program's day-count date values, and writes those values
 * as text. Both directions go through day counts since 1970-01-01, shifted by epoch_offset. split
 * breaks a value into a day and rounded seconds, which the text writers then format two digits at
 * a time.
 */
#include "common/date_text.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

constexpr std::int64_t seconds_per_day = 86400;
// Days from 1899-12-30 to 1970-01-01.
constexpr std::int64_t epoch_offset = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March so that a leap day falls at the end of a year; for example,
    // 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080, which yields 0 days.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct civil_date {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Inverse of days_from_civil: 0 gives 1970-01-01, and -25569 gives 1899-12-30.
civil_date civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// A date value split into its calendar day (days since 1899-12-30) and the
// seconds of its time of day, rounded to the nearest second.
struct split_date {
    std::int64_t day;
    std::int64_t seconds;
};

split_date split(double value) {
    // Truncates toward zero and takes the fraction as a magnitude, so -1.25 gives day -1 and 21600
    // seconds, matching the forward-counting fraction of negative values.
    const double whole = std::trunc(value);
    std::int64_t day = static_cast<std::int64_t>(whole);
    std::int64_t seconds = std::llround(std::fabs(value - whole) * seconds_per_day);
    // A fraction that rounds up to a whole day carries into the next day: 0.999999 gives day 1 and
    // 0 seconds.
    if (seconds == seconds_per_day) {
        seconds = 0;
        ++day;
    }
    return {day, seconds};
}

// Appends the two digits of a number from 0 to 99.
void append_two_digits(std::string& text, std::int64_t value) {
    text += static_cast<char>('0' + value / 10);
    text += static_cast<char>('0' + value % 10);
}

// HH:MM:SS of the seconds of a time of day (below 86,400).
void append_time_text(std::string& text, std::int64_t seconds) {
    append_two_digits(text, seconds / 3600);
    text += ':';
    append_two_digits(text, seconds / 60 % 60);
    text += ':';
    append_two_digits(text, seconds % 60);
}

std::string time_text(std::int64_t seconds) {
    std::string text;
    append_time_text(text, seconds);
    return text;
}

} // namespace

double date_value(int year, int month, int day, int hour, int minute, int second) {
    const std::int64_t days =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        epoch_offset;
    const double time = static_cast<double>(hour * 3600 + minute * 60 + second) / seconds_per_day;
    // Below day zero the time is subtracted because the fraction still counts forward: 1899-12-29
    // 06:00 is days -1 with time 0.25, which gives -1.25.
    return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

double now_date() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    return date_value(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec);
}

std::string general_date_text(double date) {
    // Rejects such values before they are converted to a 64-bit day count.
    if (!std::isfinite(date) || std::fabs(date) > 1e12)
        return {};
    const split_date parts = split(date);
    // Day zero writes the time alone, even at midnight: 0.5 gives 12:00:00 and 0 gives 00:00:00.
    if (parts.day == 0)
        return time_text(parts.seconds);
    const civil_date civil = civil_from_days(parts.day - epoch_offset);
    std::string text;
    // Years 0 to 9999 are written as two digit pairs; other years go through snprintf with at
    // least four characters, so year -1 becomes -001.
    if (civil.year >= 0 && civil.year <= 9999) {
        append_two_digits(text, civil.year / 100);
        append_two_digits(text, civil.year % 100);
    } else {
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(civil.year));
        text = buffer;
    }
    text += '-';
    append_two_digits(text, civil.month);
    text += '-';
    append_two_digits(text, civil.day);
    // At midnight the time is left out and only the date is written.
    if (parts.seconds != 0) {
        text += ' ';
        append_time_text(text, parts.seconds);
    }
    return text;
}

std::string duration_text(double span) {
    if (!std::isfinite(span) || std::fabs(span) > 1e12)
        return {};
    // Whole days are dropped: 1.5 gives 12:00:00, and a negative span uses the magnitude of its
    // fraction.
    return time_text(split(span).seconds);
}
