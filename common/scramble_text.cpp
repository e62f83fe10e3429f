/*
 * Derives the one-byte scramble key from the environment and applies it to each byte by exclusive
 * or. password_can_be_stored checks the scrambled result for bytes that a line-based file cannot
 * hold.
 */
#include "common/scramble_text.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>

namespace {

bool is_valid_key(unsigned value) {
    return value >= 1 && value <= 31;
}

} // namespace

unsigned char scramble_key() {
    const char* setting = std::getenv(scramble_key_variable);
    if (setting == nullptr || *setting == '\0')
        return default_scramble_key;
    std::string_view text(setting);
    int base = 10;
    // The 0x prefix is taken only with at least one digit after it; "0x" alone is parsed as
    // decimal and fails.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // This rejects text that from_chars did not fully consume, for example "12a", as well as
    // values outside 1 to 31.
    if (ec != std::errc() || end != text.data() + text.size() || !is_valid_key(value))
        throw std::invalid_argument(std::string(scramble_key_variable) +
                                    " must be a number from 1 to 31, not \"" + setting + "\"");
    return static_cast<unsigned char>(value);
}

std::string scramble_text(std::string_view text, unsigned char key) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text)
        result.push_back(static_cast<char>(static_cast<unsigned char>(c) ^ key));
    return result;
}

std::string scramble_text(std::string_view text) {
    return scramble_text(text, scramble_key());
}

bool password_can_be_stored(std::string_view password) {
    const unsigned char key = scramble_key();
    for (const char c : password) {
        const unsigned char scrambled = static_cast<unsigned char>(c) ^ key;
        // With a key of at most 31, only bytes below 32 can hit these: under key 5, the byte 5
        // becomes NUL.
        if (scrambled == '\r' || scrambled == '\n' || scrambled == '\0')
            return false;
    }
    return true;
}
