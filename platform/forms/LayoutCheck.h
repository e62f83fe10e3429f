#pragma once

#include <string>
#include <vector>

// Test support: what a person would find wrong with a screen as it is drawn.
namespace forms {

class Form;

// The faults of a loaded screen's visible controls, one line each naming the
// control; empty when there are none:
// - a control that does not lie wholly inside the screen's client area;
// - a text that does not fit inside its box in the font it is drawn with: a
//   label's caption laid out as the label lays it out (wrapped at word
//   boundaries when it wraps), the caption of a check box, option button or
//   command button beside its mark or inside its frame, and the caption of a
//   hosted control that has Caption and Font properties (the button control:
//   "||" breaks its lines) inside the control less a 2-pixel border.
// Text is measured with Qt's own layout of the widget's font, the layout
// that draws it.
std::vector<std::string> layout_faults(Form& form);

} // namespace forms
