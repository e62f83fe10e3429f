#include "platform/workbook/ValueRules.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace workbook;

TEST(ValueRules, NumbersAsText) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {12.5, "12.5"},       {1e20, "1E+20"},
        {0.1 + 0.2, "0.3"},   {-0.0, "0"},
        {1e15, "1E+15"},      {123456789012345.0, "123456789012345"},
        {1e-5, "1E-05"},      {0.0001, "0.0001"},
        {-42, "-42"},         {1.0 / 3, "0.333333333333333"},
        {2.5e-10, "2.5E-10"}, {100, "100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(number_text(c.value), c.text) << c.value;
}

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
        {-1, DateSystem::Date1900, "-1"},
        {43831.999999999, DateSystem::Date1900, "2020-01-02"},
        {60.25, DateSystem::Date1900, "1900-02-29 06:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(date_text(c.serial, FormatKind::Date, c.system), c.text) << c.serial;
}

TEST(ValueRules, TimeOnlyFormatsShowDurationsOfADayOrMore) {
    EXPECT_EQ(date_text(1.0625, FormatKind::Elapsed, DateSystem::Date1900), "25:30:00");
    EXPECT_EQ(date_text(1.0625, FormatKind::Time, DateSystem::Date1904), "25:30:00");
    EXPECT_EQ(date_text(0.75, FormatKind::Elapsed, DateSystem::Date1900), "18:00:00");
    EXPECT_EQ(date_text(1.0625, FormatKind::DateTime, DateSystem::Date1900), "1900-01-01 01:30:00");
}

TEST(ValueRules, DatesRoundTripThroughSerials) {
    for (double serial : {1.0, 59.0, 60.0, 61.0, 45292.5, 2958465.0})
        for (auto system : {DateSystem::Date1900, DateSystem::Date1904}) {
            if (system == DateSystem::Date1904 && serial > 2958465 - 1462)
                continue;
            const auto parts = serial_to_datetime(serial, system);
            ASSERT_TRUE(parts);
            EXPECT_DOUBLE_EQ(datetime_to_serial(*parts, system), serial);
        }
}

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
