/*
 * Converts between worksheet names and the table references that name them.
 */
#include "platform/oledb/SheetNames.h"

#include "platform/oledb/Text.h"

namespace oledb {

namespace {

std::string without_quotes_and_dollars(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '\'' && c != '$')
            out += c;
    return out;
}

} // namespace

std::string sheet_table_name(std::string_view sheet) {
    std::string name = std::string(sheet) + "$";
    // Example: "Sales" gives "Sales$", "My Sheet" gives "'My Sheet$'".
    if (sheet.find(' ') != std::string_view::npos)
        return "'" + name + "'";
    return name;
}

int resolve_sheet(std::string_view reference, const std::vector<std::string>& sheets) {
    std::string_view plain = reference;
    // One pair of enclosing quotes and one trailing dollar are dropped before comparing with
    // iequals.
    if (plain.size() >= 2 && plain.front() == '\'' && plain.back() == '\'')
        plain = plain.substr(1, plain.size() - 2);
    if (!plain.empty() && plain.back() == '$')
        plain.remove_suffix(1);
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (iequals(plain, sheets[i]))
            return static_cast<int>(i);

    // Example: with sheets "A$B" and "AB", the reference "'A'B" matches no sheet as it stands,
    // strips to "AB" and matches both, so -1.
    const std::string bare = without_quotes_and_dollars(reference);
    int found = -1;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (iequals(bare, without_quotes_and_dollars(sheets[i]))) {
            if (found >= 0)
                return -1;
            found = static_cast<int>(i);
        }
    }
    return found;
}

} // namespace oledb
