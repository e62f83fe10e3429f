#pragma once

#include <string>
#include <string_view>

namespace workbook {

// The name a sheet is written under. Blanks and "-" are kept; the characters
// ": \ / ? * [ ]" and a leading or trailing "'" become "_"; a name longer than 31 characters
// becomes its first 25 characters, "~" and its last 5, so names differing only in a long
// suffix stay distinct. Characters are counted as the workbook formats count them (UTF-16
// units; a surrogate pair is never split). An empty name stays empty; callers reject it.
std::string written_sheet_name(std::string_view name);

// Sheet names compare without regard to case: ASCII, Latin-1, Greek and Cyrillic letters fold
// to their lower case.
bool same_sheet_name(std::string_view a, std::string_view b);

} // namespace workbook
