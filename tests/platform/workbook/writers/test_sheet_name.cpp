/*
 * Checks how sheet names are written and compared. written_sheet_name turns each character a sheet
 * name may not hold, and a quote at either end, into an underscore. It shortens a name past 31
 * UTF-16 units to a head of 25, a tilde and a tail of 5, rounding down so no surrogate pair is
 * split. same_sheet_name folds case also past ASCII, and detail::to_utf16 replaces each bad UTF-8
 * byte with U+FFFD.
 */
#include "platform/workbook/Encoding.h"
#include "platform/workbook/sheet_name.h"

#include <gtest/gtest.h>

using workbook::same_sheet_name;
using workbook::written_sheet_name;

// The 38-character names keep their first 25 characters, a tilde and their last 5, 31 in all, so
// names that differ only at the end stay different once written.
TEST(SheetName, WrittenNames) {
    const struct {
        const char* given;
        const char* written;
    } cases[] = {
        {"orders", "orders"},
        {"my table", "my table"},
        {"a-b", "a-b"},
        {"a:b\\c/d?e*f[g]h", "a_b_c_d_e_f_g_h"},
        {"'quoted'", "_quoted_"},
        {"it's", "it's"},
        {"exactly_thirty_one_characters__", "exactly_thirty_one_characters__"},
        {"a_table_name_that_is_far_too_long_2023", "a_table_name_that_is_far_~_2023"},
        {"a_table_name_that_is_far_too_long_2024", "a_table_name_that_is_far_~_2024"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written_sheet_name(c.given), c.written) << c.given;
}

TEST(SheetName, LongNamesKeepCharactersWhole) {
    auto repeat = [](const char* s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // Characters count as UTF-16 units, not bytes: 40 two-byte letters keep 25 + "~" + 5.
    EXPECT_EQ(written_sheet_name(repeat("ä", 40)), repeat("ä", 25) + "~" + repeat("ä", 5));
    // 30 emoji are 60 UTF-16 units: the head holds 12 (24 units), the tail 2 (4 units).
    std::string name;
    // Each four-byte character is a surrogate pair: a head of 25 units would end inside the
    // thirteenth pair and a tail of 5 would start inside one, so both are rounded down to whole
    // pairs.
    for (int i = 0; i < 30; ++i)
        name += "\xF0\x9F\x98\x80";
    const std::string written = written_sheet_name(name);
    std::string expected;
    for (int i = 0; i < 12; ++i)
        expected += "\xF0\x9F\x98\x80";
    expected += "~\xF0\x9F\x98\x80\xF0\x9F\x98\x80";
    EXPECT_EQ(written, expected);
}

TEST(SheetName, ComparesWithoutCase) {
    EXPECT_TRUE(same_sheet_name("Sheet1", "SHEET1"));
    EXPECT_TRUE(same_sheet_name("Ärger", "ärger"));
    EXPECT_TRUE(same_sheet_name("Данные", "данные"));
    EXPECT_FALSE(same_sheet_name("Sheet1", "Sheet2"));
    EXPECT_FALSE(same_sheet_name("Sheet", "Sheet1"));
}

TEST(SheetName, BrokenUtf8IsReplacedWhenWrittenAndKeptApartWhenCompared) {
    const struct {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {
        {"Abc", u"Abc"},
        {"\xC3\xA4\xE2\x82\xAC", u"\u00E4\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\x80z", u"a\uFFFDz"},         // stray continuation byte
        {"a\xE2\x82", u"a\uFFFD\uFFFD"}, // sequence cut short
        {"\xC3(", u"\uFFFD("},           // broken sequence: the next byte is read again
        {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    // A byte that starts no valid sequence, such as 0xF8, and each continuation byte left after it
    // become one U+FFFD apiece, which is why those five bytes give five.
    for (const auto& c : cases)
        EXPECT_EQ(workbook::detail::to_utf16(c.utf8), c.utf16) << c.utf8;
    // Two different broken bytes are different names, not two equal replacement characters.
    EXPECT_FALSE(same_sheet_name("a\x80", "a\x81"));
    EXPECT_TRUE(same_sheet_name("A\x80", "a\x80"));
}
