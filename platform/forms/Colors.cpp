/*
 * Converts between OLE colour values, plain RGB and QColor. A set high bit marks a system colour
 * whose index is the low byte, looked up in the hosting table; otherwise the low three bytes are
 * &HBBGGRR.
 */
#include "platform/forms/Colors.h"

#include "platform/forms/hosting/SystemColors.h"

namespace forms {

std::uint32_t GetSysColor(int index) {
    return hosting::SystemColor(index);
}

std::uint32_t ole_to_rgb(std::uint32_t ole) {
    // 0x80000011 looks up index 0x11, system colour 17.
    if (ole & 0x80000000u)
        return GetSysColor(static_cast<int>(ole & 0xFFu));
    return ole & 0xFFFFFFu;
}

QColor ole_to_qcolor(std::uint32_t ole) {
    std::uint32_t rgb = ole_to_rgb(ole);
    // Red is the low byte: &H0000FF gives QColor(255, 0, 0).
    return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>((rgb >> 16) & 0xFF));
}

std::uint32_t qcolor_to_ole(const QColor& color) {
    return static_cast<std::uint32_t>(color.red()) |
           (static_cast<std::uint32_t>(color.green()) << 8) |
           (static_cast<std::uint32_t>(color.blue()) << 16);
}

} // namespace forms
