#pragma once

#include "platform/workbook/workbook_editor.h"

#include <string_view>

namespace excel {

// The column width, in characters (widths of the digit "0"), that a text needs to show whole
// in the default font of a workbook of that format: Calibri 11 points for the open XML format,
// Arial 10 points for the binary one, both as drawn on a 96 dpi screen. Each line of a text of
// several lines is measured; the widest counts. The width is rounded up to 1/256 of a character.
double fitted_width(std::string_view text, workbook::WriteFormat format);

} // namespace excel
