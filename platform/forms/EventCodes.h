#pragma once

#include <Qt>

namespace forms {

// Mouse buttons as the screens' handlers receive them: left 1, right 2, middle 4.
inline int mouse_buttons(Qt::MouseButtons buttons) {
    int b = 0;
    if (buttons & Qt::LeftButton)
        b |= 1;
    if (buttons & Qt::RightButton)
        b |= 2;
    if (buttons & Qt::MiddleButton)
        b |= 4;
    return b;
}

// Modifier keys as the screens' handlers receive them: Shift 1, Ctrl 2, Alt 4.
inline int shift_state(Qt::KeyboardModifiers mods) {
    int s = 0;
    if (mods & Qt::ShiftModifier)
        s |= 1;
    if (mods & Qt::ControlModifier)
        s |= 2;
    if (mods & Qt::AltModifier)
        s |= 4;
    return s;
}

} // namespace forms
