#pragma once

#include "platform/workbook/new_sheet.h"

#include <filesystem>
#include <vector>

// Writing SpreadsheetML packages (.xlsx, .xlsm, .xltx, .xltm).

namespace workbook {

// Writes a new package at `file` holding the given sheets in order (at least one). The main
// part's content type follows the extension of `name_for_type` (macro-enabled, template).
void write_new_ooxml(const std::filesystem::path& file, const std::filesystem::path& name_for_type,
                     const std::vector<const NewSheet*>& sheets);

} // namespace workbook
