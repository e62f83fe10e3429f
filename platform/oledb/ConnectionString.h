#pragma once

#include <string>
#include <string_view>
#include <vector>

// Connection strings: "key=value" items separated by ";". Keys are compared without regard
// to case, blanks around keys and values are trimmed, a value may be quoted with '"' or "'"
// (a doubled quote inside stands for one), empty items are ignored.

namespace oledb {

struct ConnectionItem {
    std::string key; // trimmed, as written
    std::string value;
};

// Throws OledbError (0x80004005) for an item without "=" or an unterminated quote.
std::vector<ConnectionItem> parse_connection_string(std::string_view text);

// True when text is a connection string rather than a bare workbook path: it begins with one
// of the keywords this layer knows, followed by "=".
bool is_connection_string(std::string_view text);

// The two providers; any name is compared without regard to case.
enum class ProviderKind { Jet, Ace };
inline constexpr std::string_view kJetProvider = "Microsoft.Jet.OLEDB.4.0";
inline constexpr std::string_view kAceProvider = "Microsoft.ACE.OLEDB.12.0";
// Throws OledbError 3706 for any other name.
ProviderKind provider_kind(std::string_view name);

// The "Extended Properties" value, split at ";": the format word ("Excel 8.0", "Excel 12.0",
// "Excel 12.0 XML", ...), HDR (default YES) and IMEX. Columns are typed from every data row,
// so IMEX changes nothing here; it is kept as given.
struct ExtendedProperties {
    std::string format;
    bool header = true;
    int imex = 0;
};

// Throws OledbError (0x80004005) for an unknown format word, a bad HDR or IMEX value, and for
// HDR=NO, which this layer does not offer.
ExtendedProperties parse_extended_properties(std::string_view text);

} // namespace oledb
