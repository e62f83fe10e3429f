#pragma once

#include <string>
#include <string_view>

// Reversible scrambling of the MySQL passwords that task files and the
// saved-connections file store. It is not encryption: it only keeps a password
// out of plain sight. Every byte of the text is combined with a one-byte key
// by exclusive or, so scrambling the scrambled text gives the original back
// byte for byte, and a text of n bytes gives a text of n bytes.
//
// The key is a setting: the environment variable TABULON_SCRAMBLE_KEY (a number
// from 1 to 31, decimal or with a 0x prefix), default_scramble_key when it is
// not set. Keys are limited to that range so that no printable ASCII character
// and no byte of non-ASCII UTF-8 text scrambles to CR, LF or NUL: the stored
// text stays one line of a one-value-per-line file. Files written under one key
// can only be read under the same key.

inline constexpr unsigned char default_scramble_key = 0x15;
inline constexpr const char* scramble_key_variable = "TABULON_SCRAMBLE_KEY";

// The key in force. Throws std::invalid_argument, with a message naming the
// variable, when TABULON_SCRAMBLE_KEY is set to something else than a number
// from 1 to 31.
unsigned char scramble_key();

// Scrambles text with the key in force, or unscrambles a scrambled text.
// Throws as scramble_key() does.
std::string scramble_text(std::string_view text);

// The same with an explicit key.
std::string scramble_text(std::string_view text, unsigned char key);

// True when the scrambled form of password (under the key in force) holds no
// CR, LF or NUL, so it can be stored on a line of its own. Only control
// characters can fail this. Throws as scramble_key() does.
bool password_can_be_stored(std::string_view password);

// What the code that stores a password reports when password_can_be_stored is
// false.
inline constexpr const char* unstorable_password_message =
    "The password contains a control character that cannot be stored. Please use a password "
    "made of printable characters.";
