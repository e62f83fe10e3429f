#pragma once

#include "platform/forms/Form.h"

#include <QImage>
#include <functional>
#include <string>

// What the program's screens share: the button control in the program's own
// look, the wizard's background picture, and the screens they show without
// including them.

// A screen of the program. Buttons are the button control (type name
// "vexo.kxButtons_H") in the program's look.
class program_screen : public forms::Form {
public:
    using forms::Form::Form;

protected:
    // Adds a button with its caption at a position in twips (a Help button is
    // drawn in the Help look); its Click runs on_click.
    forms::HostedSite* add_button(std::string name, const std::string& caption, float left,
                                  float top, float width, float height,
                                  std::function<void()> on_click, bool help_button = false);
};

// The exit question of the wizard's Cancel buttons: "Do you really want to
// exit!? " (Yes, No); Yes ends the program. Returns whether it is ending.
bool confirm_exit();

// The wizard's background, width x height pixels: a light-blue gradient under
// a banner with the program's name. With a step from 1 to 5 the banner also
// shows five numbered step markers, that step highlighted, and title, the
// step's name.
QImage wizard_background(int width, int height, int step = 0, const std::string& title = {});

// Screens that a screen shows without including them (screens of one road
// never include another's, nor the start-up screen): the program's top
// registers each under its name ("frmMain", the start-up screen, which Back
// on the first screen of each road shows again; the Excel side's "myform3"
// and "myform5" and the PHP road's "frmphp4", which lead into each other).
// A later registration of a name replaces the earlier one.
void register_screen(const std::string& name, std::function<forms::Form&()> screen);
// The screen registered under name, created by its registration on first
// use; nullptr when none is registered.
forms::Form* registered_screen(const std::string& name);
