#pragma once

#include <QColor>
#include <cstdint>

// Colours in the OLE form the screens and controls use: &HBBGGRR for a plain
// colour (blue in the high byte), &H800000nn for system colour nn.
namespace forms {

// The RGB value (&HBBGGRR) of system colour nn, as the classic desktop scheme
// gives it (15 button face &HF0F0F0, 18 button text black, 5 window white ...).
// An unknown index gives 0.
std::uint32_t GetSysColor(int index);

// An OLE colour as &HBBGGRR: system colours are looked up, plain colours keep
// their low three bytes.
std::uint32_t ole_to_rgb(std::uint32_t ole);

// An OLE colour as a QColor.
QColor ole_to_qcolor(std::uint32_t ole);

// A QColor as a plain OLE colour (&HBBGGRR).
std::uint32_t qcolor_to_ole(const QColor& color);

} // namespace forms
