#pragma once

#include <string>
#include <string_view>

// Small text helpers shared by the parsers of this layer. Case is folded for ASCII letters
// only, as names of sheets and columns are compared.

namespace oledb {

// Blanks, tabs, carriage returns and line feeds removed at both ends.
std::string_view trim(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view text, std::string_view prefix);
std::string ascii_lower(std::string_view text);
bool is_space(char c);

} // namespace oledb
