/*
 * Tests the value rules that turn stored cell values into the text a reader shows, and that sort
 * number format codes and built-in format ids into format kinds. Most tests are a table of cases
 * walked in a loop, with the input streamed into each failure message so that a failing row can be
 * named. The date tests run each serial through both date systems. Together they pin down the 1900
 * system's day 60, the offset of 1462 days between the two systems, and the ends of the date range
 * past which a serial is shown as a plain number.
 */
#include "platform/workbook/ValueRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace workbook;

TEST(ValueRules, NumbersAsText) {
    // The fewest digits that read back as the same double, laid out with at least 15 digits
    // of precision.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {12.5, "12.5"},
        {1e20, "1E+20"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "0"},
        {1e15, "1E+15"},
        {123456789012345.0, "123456789012345"},
        {9007199254740992.0, "9007199254740992"},
        {123456789012345678.0, "1.2345678901234568E+17"},
        {1e-5, "1E-05"},
        {0.0001, "0.0001"},
        {-42, "-42"},
        {1.0 / 3, "0.3333333333333333"},
        {3.141592653589793, "3.141592653589793"},
        {2.5e-10, "2.5E-10"},
        {100, "100"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
        {std::numeric_limits<double>::denorm_min(), "5E-324"},
        {-2.5e-300, "-2.5E-300"},
    };
    // Each case is checked both ways: the text must be exactly what number_text gives, and strtod
    // must read it back to the same double. So 0.1 + 0.2 needs all 17 digits,
    // "0.30000000000000004", because "0.3" reads back as a different double. The -0.0 case passes
    // the read-back check because strtod("0") gives +0.0, which == treats as equal to -0.0.
    for (const auto& c : cases) {
        EXPECT_EQ(number_text(c.value), c.text) << c.value;
        EXPECT_EQ(std::strtod(c.text, nullptr), c.value) << c.text;
    }
}

// Day 60 of the 1900 system is 1900-02-29, a day the Gregorian calendar lacks, so 61 lands on
// 1900-03-01. Serials under one day show only the time, and 2958465 (9999-12-31) is the last
// serial shown as a date, so 2958466 falls back to its number text. Negative serials count back
// the other way, and -693594 is one day before 0001-01-01, so it also shows as a number. The 1904
// system runs 1462 days behind the 1900 system, so 45292.75 - 1462 gives the same moment.
TEST(ValueRules, SerialsToDates) {
    const struct {
        double serial;
        DateSystem system;
        const char* text;
    } cases[] = {
        {1, DateSystem::Date1900, "1900-01-01"},
        {59, DateSystem::Date1900, "1900-02-28"},
        {60, DateSystem::Date1900, "1900-02-29"},
        {61, DateSystem::Date1900, "1900-03-01"},
        {0.5, DateSystem::Date1900, "12:00:00"},
        {0.5, DateSystem::Date1904, "12:00:00"},
        {0, DateSystem::Date1900, "00:00:00"},
        {1, DateSystem::Date1904, "1904-01-02"},
        {45292.75, DateSystem::Date1900, "2024-01-01 18:00:00"},
        {45292.75 - 1462, DateSystem::Date1904, "2024-01-01 18:00:00"},
        {2958465, DateSystem::Date1900, "9999-12-31"},
        {2958466, DateSystem::Date1900, "2958466"},
        // Negative serials count back from day zero of their own system.
        {-1, DateSystem::Date1900, "1899-12-29"},
        {-0.25, DateSystem::Date1900, "1899-12-29 18:00:00"},
        {-1, DateSystem::Date1904, "1903-12-31"},
        {-1.25, DateSystem::Date1904, "1903-12-30 18:00:00"},
        {-693593, DateSystem::Date1900, "0001-01-01"},
        {-693594, DateSystem::Date1900, "-693594"},
        {43831.999999999, DateSystem::Date1900, "2020-01-02"},
        {60.25, DateSystem::Date1900, "1900-02-29 06:00:00"},
    };
    // Every case here uses FormatKind::Date, so only the serial and the date system change the
    // text.
    for (const auto& c : cases)
        EXPECT_EQ(date_text(c.serial, FormatKind::Date, c.system), c.text) << c.serial;
}

TEST(ValueRules, WhatDateCellsHold) {
    // 2023-07-14 09:05:07 in the 1904 system.
    const double july = 45121 - 1462 + (9 * 3600 + 5 * 60 + 7) / 86400.0;
    const struct {
        double serial;
        FormatKind kind;
        DateSystem system;
        DateContent content;
        const char* text;
        // Checked only for cases whose content is not a duration. The cases expect one day to be
        // added to 1900 serials below 60 and none from 60 on: 59.5 gives 60.5, while 60 and 61
        // stay as they are. A 1904 serial gains 1462 days, so -1.25 gives 1460.75.
        double days; // days_since_1899, for moments and times of day
    } cases[] = {
        {1.0625, FormatKind::Elapsed, DateSystem::Date1900, DateContent::Duration, "25:30:00", 0},
        {0.03125, FormatKind::Elapsed, DateSystem::Date1900, DateContent::Duration, "00:45:00", 0},
        {-0.0625, FormatKind::Elapsed, DateSystem::Date1904, DateContent::Duration, "-01:30:00", 0},
        {35, FormatKind::Elapsed, DateSystem::Date1900, DateContent::Duration, "840:00:00", 0},
        {2958466, FormatKind::Date, DateSystem::Date1900, DateContent::Duration, "2958466", 0},
        // A time-only format hides the date of a serial of a day or more; it is still there.
        {july, FormatKind::Time, DateSystem::Date1904, DateContent::Moment, "2023-07-14 09:05:07",
         july + 1462},
        {1.0625, FormatKind::Time, DateSystem::Date1900, DateContent::Moment, "1900-01-01 01:30:00",
         2.0625},
        {0.75, FormatKind::Time, DateSystem::Date1904, DateContent::TimeOfDay, "18:00:00", 0.75},
        {0, FormatKind::Date, DateSystem::Date1900, DateContent::TimeOfDay, "00:00:00", 0},
        {60, FormatKind::Date, DateSystem::Date1900, DateContent::Moment, "1900-02-29", 60},
        {59.5, FormatKind::DateTime, DateSystem::Date1900, DateContent::Moment,
         "1900-02-28 12:00:00", 60.5},
        {61, FormatKind::Date, DateSystem::Date1900, DateContent::Moment, "1900-03-01", 61},
        {-1.25, FormatKind::DateTime, DateSystem::Date1904, DateContent::Moment,
         "1903-12-30 18:00:00", 1460.75},
    };
    // With an elapsed format a serial is a duration counted in hours: 1.0625 days is 25.5 hours,
    // "25:30:00", and 35 days is 840 hours. A serial past the date range is also a duration and
    // shows as its number. A time format on a serial of a day or more still yields a moment with
    // its date, while 0.75 under a time format and 0 under a date format are times of day.
    for (const auto& c : cases) {
        EXPECT_EQ(date_content(c.serial, c.kind, c.system), c.content) << c.text;
        EXPECT_EQ(date_text(c.serial, c.kind, c.system), c.text) << c.text;
        if (c.content != DateContent::Duration) {
            EXPECT_DOUBLE_EQ(days_since_1899(c.serial, c.system), c.days) << c.text;
        }
    }
}

// A 1904 serial above 2958465 - 1462 would pass 9999-12-31, where serial_to_datetime gives no
// parts, so those cases are skipped.
TEST(ValueRules, DatesRoundTripThroughSerials) {
    for (double serial : {1.0, 59.0, 60.0, 61.0, 45292.5, 2958465.0})
        for (auto system : {DateSystem::Date1900, DateSystem::Date1904}) {
            if (system == DateSystem::Date1904 && serial > 2958465 - 1462)
                continue;
            const auto parts = serial_to_datetime(serial, system);
            // ASSERT rather than EXPECT, because the line after dereferences parts.
            ASSERT_TRUE(parts);
            EXPECT_DOUBLE_EQ(datetime_to_serial(*parts, system), serial);
        }
}

// Booleans read as "True" or "False" from their number, error cells give empty text, text cells
// give their string, and date-time cells follow the date rules with their format kind.
TEST(ValueRules, CellTexts) {
    EXPECT_EQ(value_text(CellType::Boolean, 1, {}, FormatKind::General, DateSystem::Date1900),
              "True");
    EXPECT_EQ(value_text(CellType::Boolean, 0, {}, FormatKind::General, DateSystem::Date1900),
              "False");
    EXPECT_EQ(value_text(CellType::Error, 0, {}, FormatKind::General, DateSystem::Date1900), "");
    EXPECT_EQ(value_text(CellType::Text, 0, "x y", FormatKind::General, DateSystem::Date1900),
              "x y");
    EXPECT_EQ(value_text(CellType::DateTime, 61, {}, FormatKind::Date, DateSystem::Date1900),
              "1900-03-01");
}

// Quoted text, backslash-escaped characters and bracketed colors or locales hide letters that
// would otherwise be date parts: "\"day\" 0" is a number format. "[h]" and "[mm]" mark elapsed
// time, and a "$" in quotes or in a "[$…-2]" locale marks currency. The code with several ";"
// sections is expected to be a number format even though its last section is "@".
TEST(ValueRules, FormatCodesAndBuiltins) {
    const struct {
        const char* code;
        FormatKind kind;
    } cases[] = {
        {"General", FormatKind::General},
        {"0.00", FormatKind::Number},
        {"yyyy-mm-dd", FormatKind::Date},
        {"dd/mm/yyyy hh:mm", FormatKind::DateTime},
        {"hh:mm:ss", FormatKind::Time},
        {"[h]:mm:ss", FormatKind::Elapsed},
        {"[mm]:ss", FormatKind::Elapsed},
        {"h:mm AM/PM", FormatKind::Time},
        {"\"day\" 0", FormatKind::Number},
        {"\\d0", FormatKind::Number},
        {"[Red]0.00", FormatKind::Number},
        {"[$-409]mmmm d, yyyy", FormatKind::Date},
        {"\"$\"#,##0.00", FormatKind::Currency},
        {"[$\xE2\x82\xAC-2] #,##0.00", FormatKind::Currency},
        {"0%", FormatKind::Percent},
        {"@", FormatKind::Text},
        {"mmm-yy", FormatKind::Date},
        {"0.00;[Red]-0.00;\"zero\";@", FormatKind::Number},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_format_code(c.code), c.kind) << c.code;
    // The ids fall into three groups: date or date-time ids, time ids with 46 as the only elapsed
    // one, and ids that must not be any date kind. Ids 5 to 8 are currency.
    for (unsigned id : {14u, 15u, 16u, 17u, 22u, 27u, 36u, 50u, 58u})
        EXPECT_TRUE(builtin_format_kind(id) == FormatKind::Date ||
                    builtin_format_kind(id) == FormatKind::DateTime)
            << id;
    for (unsigned id : {18u, 19u, 20u, 21u, 45u, 47u})
        EXPECT_EQ(builtin_format_kind(id), FormatKind::Time) << id;
    EXPECT_EQ(builtin_format_kind(46), FormatKind::Elapsed);
    for (unsigned id : {0u, 1u, 2u, 3u, 4u, 9u, 11u, 37u, 49u})
        EXPECT_FALSE(is_date_kind(builtin_format_kind(id))) << id;
    for (unsigned id : {5u, 6u, 7u, 8u})
        EXPECT_EQ(builtin_format_kind(id), FormatKind::Currency) << id;
}
