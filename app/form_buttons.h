#pragma once

#include "platform/forms/PropertyBag.h"

#include <string>

// The stored definition every button of the program's screens carries: the
// button control's type name and the look its instances share.

inline constexpr const char* kButtonType = "vexo.kxButtons_H";

// The property store of a button of the screens: gradient face (style 7,
// gradient 1) in blue with a light hover face, dark grey caption turning
// yellow under the mouse, no focus rectangle, bold "Times New Roman" at
// `font_size` points. Help buttons let the hover back colour follow the face
// (hover lock 2); the others keep both hover colours (lock 3).
forms::PropertyBag button_definition(const std::string& caption, bool enabled = true,
                                     bool help_button = false, float font_size = 9.0f);
