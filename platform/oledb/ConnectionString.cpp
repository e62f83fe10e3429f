/*
 * Parses connection strings and their Extended Properties value, raising each failure as
 * OledbError 0x80004005 through fail, and maps a provider name to its kind.
 * parse_connection_string walks the text item by item and handles quoted values.
 * is_connection_string looks only at the keyword before the first "=" to decide whether Open
 * treats its text as a connection string or a bare path.
 */
#include "platform/oledb/ConnectionString.h"

#include "platform/oledb/OledbError.h"
#include "platform/oledb/Text.h"

#include <array>

namespace oledb {

namespace {

// Keys that make is_connection_string treat the text as a connection string, compared without
// regard to case.
constexpr std::array<std::string_view, 8> kKeywords = {
    "provider", "data source", "extended properties", "mode", "user id", "persist security info",
    "password", "location"};

// Format words accepted in Extended Properties; a match is stored in the spelling given here.
constexpr std::array<std::string_view, 6> kFormats = {
    "Excel 5.0", "Excel 8.0", "Excel 12.0", "Excel 12.0 XML", "Excel 12.0 Macro", "Excel 14.0"};

[[noreturn]] void fail(const std::string& what) {
    throw OledbError(kGenericFailure, what);
}

} // namespace

std::vector<ConnectionItem> parse_connection_string(std::string_view text) {
    std::vector<ConnectionItem> items;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eq = pos;
        // The key runs to the first '=' or ';'; an '=' later in the value is part of the value.
        while (eq < text.size() && text[eq] != '=' && text[eq] != ';')
            ++eq;
        std::string_view key = trim(text.substr(pos, eq - pos));
        // The item ends with no '=': an empty item, such as the one in ";;", is skipped, while a
        // bare key such as "HDR;" fails.
        if (eq == text.size() || text[eq] == ';') {
            if (!key.empty())
                fail("The connection string item \"" + std::string(key) + "\" has no value.");
            pos = eq + 1;
            continue;
        }
        if (key.empty())
            fail("The connection string holds a value without a keyword.");
        std::size_t p = eq + 1;
        while (p < text.size() && is_space(text[p]))
            ++p;
        std::string value;
        // Inside quotes, ';' and '=' are ordinary characters, and a doubled quote stands for one,
        // so 'O''Brien.xls' gives O'Brien.xls.
        if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
            const char quote = text[p++];
            for (;;) {
                if (p >= text.size())
                    fail("The value of \"" + std::string(key) +
                         "\" in the connection string has no closing quote.");
                if (text[p] == quote) {
                    if (p + 1 < text.size() && text[p + 1] == quote) {
                        value += quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                value += text[p++];
            }
            // After the closing quote, only blanks may come before the ';' or the end.
            while (p < text.size() && text[p] != ';') {
                if (!is_space(text[p]))
                    fail("Unexpected text after the quoted value of \"" + std::string(key) +
                         "\" in the connection string.");
                ++p;
            }
        } else {
            // An unquoted value ends at the next ';' and is trimmed, so it cannot contain ';'.
            std::size_t end = text.find(';', p);
            if (end == std::string_view::npos)
                end = text.size();
            value = trim(text.substr(p, end - p));
            p = end;
        }
        items.push_back({std::string(key), std::move(value)});
        // Skips the ';' that ended the item; once past the end the loop stops, so a trailing ';'
        // adds nothing.
        pos = p + 1;
    }
    return items;
}

bool is_connection_string(std::string_view text) {
    text = trim(text);
    // Only the text before the first '=' is checked, so a path like "C:\a=b\book.xls" is not a
    // connection string, since "C:\a" is no keyword.
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return false;
    const std::string_view key = trim(text.substr(0, eq));
    for (std::string_view keyword : kKeywords)
        if (iequals(key, keyword))
            return true;
    return false;
}

ProviderKind provider_kind(std::string_view name) {
    const std::string_view n = trim(name);
    if (iequals(n, kJetProvider))
        return ProviderKind::Jet;
    if (iequals(n, kAceProvider))
        return ProviderKind::Ace;
    throw OledbError(kProviderNotFound, "Provider cannot be found: \"" + std::string(name) +
                                            "\". It may not be properly installed.");
}

ExtendedProperties parse_extended_properties(std::string_view text) {
    ExtendedProperties props;
    std::size_t pos = 0;
    // The <= also visits an empty last item; for empty text, the single pass finds an empty item
    // and the defaults are returned.
    while (pos <= text.size()) {
        std::size_t end = text.find(';', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view item = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (item.empty())
            continue;
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            bool known = false;
            // Every format word is compared. For "Excel 8.0;HDR=Yes;IMEX=1" the result is format
            // "Excel 8.0", header true and imex 1.
            for (std::string_view format : kFormats)
                if (iequals(item, format)) {
                    props.format = format;
                    known = true;
                }
            if (!known)
                fail("Unknown workbook format \"" + std::string(item) +
                     "\" in the Extended Properties.");
            continue;
        }
        const std::string_view key = trim(item.substr(0, eq));
        const std::string_view value = trim(item.substr(eq + 1));
        // Keys other than HDR and IMEX are passed over without error.
        if (iequals(key, "HDR")) {
            if (iequals(value, "YES"))
                props.header = true;
            else if (iequals(value, "NO"))
                fail("HDR=NO is not supported: the first row of a sheet must name its columns.");
            else
                fail("HDR must be YES or NO, not \"" + std::string(value) + "\".");
        } else if (iequals(key, "IMEX")) {
            if (value == "0" || value == "1" || value == "2")
                props.imex = value[0] - '0';
            else
                fail("IMEX must be 0, 1 or 2, not \"" + std::string(value) + "\".");
        }
    }
    return props;
}

} // namespace oledb
