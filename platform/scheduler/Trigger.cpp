/*
 * Provides the calendar and clock arithmetic and the text forms behind triggers: reading the local
 * time, checking dates and times, and converting between Trigger fields and the HH:MM and
 * YYYY-MM-DD texts that the schedule sheet shows. The parse functions accept only exact digit
 * layouts and return results only after a full check. trigger_error applies the same range rules
 * to a whole trigger before it is saved. All the functions are free and keep no state between
 * calls.
 */
#include "platform/scheduler/Trigger.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace scheduler {

namespace {

std::tm local_now() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return tm;
}

bool leap(int year) {
    // For example, 2000 is a leap year because it is divisible by 400, while 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be in 1 to 12, because it indexes the table directly.
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

bool is_calendar_date(const Date& d) {
    return d.year >= 1970 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= days_in_month(d.year, d.month);
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Reads a number written in decimal digits only: no sign, no blanks.
bool read_number(std::string_view text, int& value) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    // Overflow makes from_chars report an error, so an overlong run of digits is refused instead
    // of wrapping.
    return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc{};
}

} // namespace

Date today() {
    std::tm tm = local_now();
    return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

int day_of_week(const Date& d) {
    // Sakamoto's rule over the Gregorian calendar.
    static constexpr int shift[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the year before, so a leap day falls at the end of
    // the shifted year. The result runs from 0 for Sunday to 6 for Saturday.
    const int year = d.month < 3 ? d.year - 1 : d.year;
    return (year + year / 4 - year / 100 + year / 400 + shift[d.month - 1] + d.day) % 7;
}

Trigger trigger_now() {
    std::tm tm = local_now();
    Trigger t;
    t.start = Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    return t;
}

std::string trigger_error(const Trigger& t) {
    if (!is_calendar_date(t.start))
        return "the start date is not a date of the years 1970 to 9999";
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59)
        return "the time is not a time of day";
    if (t.repeat == Repeat::Weekly && (t.days_of_week & 0x7F) == 0)
        return "a weekly task needs at least one day of the week";
    // Bit 7 would stand for an eighth day. Only bits 0 to 6 map to the seven days.
    if (t.repeat == Repeat::Weekly && (t.days_of_week & 0x80) != 0)
        return "a week has seven days";
    if (t.repeat == Repeat::Monthly && (t.day_of_month < 1 || t.day_of_month > 31))
        return "the day of the month is not from 1 to 31";
    return {};
}

bool runs_later_than_now(const Trigger& t) {
    std::tm tm = local_now();
    const Date now_date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    if (t.start != now_date)
        return t.start > now_date;
    // Times are compared in minutes since midnight, so 14:30 is 870. A start at the current minute
    // does not count as later.
    return t.hour * 60 + t.minute > tm.tm_hour * 60 + tm.tm_min;
}

std::string time_text(int hour, int minute) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    return text;
}

std::string date_text(const Date& date) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

bool parse_time(std::string_view text, int& hour, int& minute) {
    text = trim(text);
    const auto colon = text.find(':');
    // The colon must come after one or two digits and be followed by exactly two: "9:05" passes,
    // while "09:5" and "123:00" fail.
    if (colon == std::string_view::npos || colon < 1 || colon > 2 || text.size() - colon != 3)
        return false;
    int h = 0, m = 0;
    if (!read_number(text.substr(0, colon), h) || !read_number(text.substr(colon + 1), m))
        return false;
    if (h > 23 || m > 59)
        return false;
    hour = h;
    minute = m;
    return true;
}

std::optional<Date> parse_date(std::string_view text) {
    text = trim(text);
    // Only the exact ten-character form is accepted, so a date such as "YYYY-M-D" without zero
    // padding is refused.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    Date d;
    if (!read_number(text.substr(0, 4), d.year) || !read_number(text.substr(5, 2), d.month) ||
        !read_number(text.substr(8, 2), d.day))
        return std::nullopt;
    if (!is_calendar_date(d))
        return std::nullopt;
    return d;
}

} // namespace scheduler
