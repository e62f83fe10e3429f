#pragma once

// The system colours by number, as &HBBGGRR (blue in the high byte), in the classic
// desktop scheme. Header-only, so that the forms layer and the control libraries it
// hosts (which link nothing of the program) draw a system colour the same.

#include <array>
#include <cstdint>

namespace hosting {

// System colour nn (5 window white, 15 button face, 18 button text black ...); an
// unknown number gives 0.
inline std::uint32_t SystemColor(int index) {
    // Values as &HBBGGRR, indexed by the system colour number.
    static constexpr std::array<std::uint32_t, 31> table = {
        0xC8D0D4, // 0 scroll bar
        0xA56E3A, // 1 desktop
        0x6A240A, // 2 active caption
        0x808080, // 3 inactive caption
        0xF0F0F0, // 4 menu
        0xFFFFFF, // 5 window
        0x000000, // 6 window frame
        0x000000, // 7 menu text
        0x000000, // 8 window text
        0xFFFFFF, // 9 caption text
        0xD4D0C8, // 10 active border
        0xD4D0C8, // 11 inactive border
        0x808080, // 12 application workspace
        0x6A240A, // 13 highlight
        0xFFFFFF, // 14 highlight text
        0xF0F0F0, // 15 button face
        0xA0A0A0, // 16 button shadow
        0x808080, // 17 grey text
        0x000000, // 18 button text
        0xD4D0C8, // 19 inactive caption text
        0xFFFFFF, // 20 button highlight
        0x404040, // 21 3D dark shadow
        0xE3E3E3, // 22 3D light
        0x000000, // 23 tooltip text
        0xE1FFFF, // 24 tooltip background
        0xB5B5B5, // 25 (unused)
        0xCC6600, // 26 hot-track
        0xEAD1B9, // 27 gradient active caption
        0xF2E4D7, // 28 gradient inactive caption
        0xFF9933, // 29 menu highlight
        0xF0F0F0, // 30 menu bar
    };
    if (index < 0 || index >= static_cast<int>(table.size()))
        return 0;
    return table[static_cast<std::size_t>(index)];
}

} // namespace hosting
