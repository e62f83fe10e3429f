#include "common/date_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

TEST(DateText, GeneralDateText) {
    struct {
        double value;
        const char* text;
    } const cases[] = {
        {date_value(2024, 3, 5, 14, 7, 9), "2024-03-05 14:07:09"},
        {date_value(2024, 3, 5), "2024-03-05"},           // midnight: the date alone
        {date_value(1899, 12, 30, 8, 30, 0), "08:30:00"}, // date part zero: the time alone
        {0.0, "00:00:00"},
        {1.0, "1899-12-31"},
        {2.5, "1900-01-01 12:00:00"},
        {45000.0, "2023-03-15"},
        {-1.25, "1899-12-29 06:00:00"}, // before the zero day
        {date_value(1899, 12, 29, 6, 0, 0), "1899-12-29 06:00:00"},
        {date_value(2000, 2, 29, 23, 59, 59), "2000-02-29 23:59:59"},
        {date_value(9999, 12, 31, 23, 59, 59), "9999-12-31 23:59:59"},
        {date_value(100, 1, 1), "0100-01-01"},
        {date_value(10000, 1, 1), "10000-01-01"}, // years past four digits, and before year 0
        {date_value(-5, 3, 1, 1, 2, 3), "-005-03-01 01:02:03"},
        {date_value(2024, 12, 31) + 0.9999999, "2025-01-01"}, // rounds to the next midnight
        {date_value(2024, 1, 1) + 1.0 / 86400 * 0.4, "2024-01-01"},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(general_date_text(c.value), c.text) << c.value;
}

TEST(DateText, DurationText) {
    const double second = 1.0 / 86400;
    struct {
        double span;
        const char* text;
    } const cases[] = {
        {0.0, "00:00:00"},
        {3723 * second, "01:02:03"},
        {date_value(2024, 1, 2, 3, 4, 5) - date_value(2024, 1, 2, 2, 0, 0), "01:04:05"},
        {1.0 + 2.0 / 24, "02:00:00"}, // whole days are left out
        {86399 * second, "23:59:59"},
        {std::numeric_limits<double>::quiet_NaN(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(duration_text(c.span), c.text) << c.span;
}

namespace {

// Sets the time zone TZ for one scope and puts the one in force back.
class zone_setting {
public:
    explicit zone_setting(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~zone_setting() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

} // namespace

// The machine's zone may be UTC, where local time and UTC agree: the test sets
// zones of its own, one west and one east of Greenwich (POSIX zone texts, so no
// zone database is needed; "+" is west), and expects UTC plus the offset.
TEST(DateText, NowIsTheLocalDateAndTime) {
    struct {
        const char* zone;
        double hours_ahead_of_utc;
    } const zones[] = {{"WEST+09:30", -9.5}, {"EAST-05:45", 5.75}};
    for (const auto& z : zones) {
        const zone_setting setting(z.zone);
        const std::time_t t = std::time(nullptr);
        const double now = now_date();
        std::tm utc{};
        gmtime_r(&t, &utc);
        const double expected = date_value(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                           utc.tm_hour, utc.tm_min, utc.tm_sec) +
                                z.hours_ahead_of_utc / 24;
        EXPECT_LE(std::fabs(now - expected), 2.0 / 86400) << z.zone;
    }
}
