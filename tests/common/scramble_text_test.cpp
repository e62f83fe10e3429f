#include "common/scramble_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

// Sets TABULON_SCRAMBLE_KEY for one test and clears it afterwards.
class key_setting {
public:
    explicit key_setting(const char* value) { setenv(scramble_key_variable, value, 1); }
    ~key_setting() { unsetenv(scramble_key_variable); }
};

bool breaks_a_line(unsigned char c) {
    return c == '\r' || c == '\n' || c == '\0';
}

} // namespace

// Every task file and conn.txt on users' disks was written under the built-in
// key, 0x15. Its scrambled forms are written here by hand, byte by byte, so a
// change of the key (which would make every stored password unreadable) fails.
TEST(ScrambleText, BuiltInKeyGivesTheStoredFormsWrittenByHand) {
    unsetenv(scramble_key_variable);
    struct {
        const char* password;
        const char* stored;
    } const cases[] = {
        {"", ""},
        {"pw", "eb"},           // p 0x70 ^ 0x15 = 0x65 e, w 0x77 ^ 0x15 = 0x62 b
        {"secret", "fpvgpa"},   // s f, e p, c v, r g, t a
        {"Pass 1!", "Etff5$4"}, // P E, a t, blank 5, 1 $, ! 4
        {"p\xC3\xA4ss, word ", "e\xD6\xB1"
                               "ff95bzgq5"}, // UTF-8 a-umlaut C3 A4 gives D6 B1; "," 9
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scramble_text(c.password), c.stored) << c.password;
        EXPECT_EQ(scramble_text(c.stored), c.password) << c.stored;
    }
}

TEST(ScrambleText, NoPrintableOrNonAsciiByteScramblesToCrLfOrNulUnderAnyAllowedKey) {
    unsetenv(scramble_key_variable);
    ASSERT_EQ(scramble_key(), default_scramble_key);
    for (unsigned key = 1; key <= 31; ++key) {
        for (unsigned c = 0x20; c <= 0xFF; ++c) {
            if (c == 0x7F)
                continue; // DEL is a control character
            const std::string in(1, static_cast<char>(c));
            const std::string out = scramble_text(in, static_cast<unsigned char>(key));
            ASSERT_EQ(out.size(), 1u);
            EXPECT_FALSE(breaks_a_line(static_cast<unsigned char>(out[0])))
                << "byte " << c << " under key " << key;
        }
    }
}

TEST(ScrambleText, ScramblingTwiceGivesTheTextBackByteForByte) {
    unsetenv(scramble_key_variable);
    const std::string all_printable = [] {
        std::string s;
        for (char c = 0x20; c < 0x7F; ++c)
            s += c;
        return s;
    }();
    const std::string texts[] = {
        "",
        "secret",
        all_printable,
        "p\xC3\xA4ssw\xC3\xB6rd",                           // German umlauts
        "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C", // Cyrillic
        "\xE5\xAF\x86\xE7\xA0\x81",                         // CJK
        "\xF0\x9F\x94\x91 key",                             // four-byte sequence
        " leading and trailing ",
    };
    for (const std::string& text : texts) {
        const std::string once = scramble_text(text);
        EXPECT_EQ(once.size(), text.size());
        if (!text.empty()) {
            EXPECT_NE(once, text);
        }
        EXPECT_EQ(once.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << text;
        EXPECT_EQ(scramble_text(once), text);
        EXPECT_TRUE(password_can_be_stored(text)) << text;
    }
}

TEST(ScrambleText, OnlyThreeControlCharactersCannotBeStored) {
    unsetenv(scramble_key_variable);
    std::string refused;
    for (unsigned c = 0; c <= 0xFF; ++c)
        if (!password_can_be_stored(std::string(1, static_cast<char>(c))))
            refused += static_cast<char>(c);
    ASSERT_EQ(refused.size(), 3u);
    for (const char c : refused)
        EXPECT_LT(static_cast<unsigned char>(c), 0x20);
    EXPECT_FALSE(password_can_be_stored("abc" + refused.substr(1, 1) + "def"));
}

TEST(ScrambleText, KeySettingIsReadFromTheEnvironment) {
    {
        const key_setting setting("7");
        EXPECT_EQ(scramble_key(), 7);
        EXPECT_EQ(scramble_text("A"), std::string(1, 'A' ^ 7));
    }
    {
        const key_setting setting("0x1f");
        EXPECT_EQ(scramble_key(), 31);
    }
    {
        const key_setting setting("");
        EXPECT_EQ(scramble_key(), default_scramble_key);
    }
    // A file written under one key does not read back under another.
    const std::string stored = [] {
        const key_setting setting("3");
        return scramble_text("secret");
    }();
    EXPECT_NE(scramble_text(stored), "secret");
}

TEST(ScrambleText, InvalidKeySettingsAreRefused) {
    for (const char* value : {"0", "32", "65", "-1", "abc", "7x", "0x", "0x20", " 7"}) {
        const key_setting setting(value);
        EXPECT_THROW(scramble_key(), std::invalid_argument) << value;
        EXPECT_THROW(scramble_text("x"), std::invalid_argument) << value;
    }
}
