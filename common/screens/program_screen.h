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

    // The wizard screens' text font: Arial 9.75 pt.
    static forms::Font text_font(bool bold = false);

protected:
    // A label in the text font, transparent over the screen's background.
    forms::Label* add_text(std::string name, const std::string& caption, float left, float top,
                           float width, float height = 285);
    // Adds a button with its caption at a position in twips (a Help button is
    // drawn in the Help look); its Click runs on_click.
    forms::HostedSite* add_button(std::string name, const std::string& caption, float left,
                                  float top, float width, float height,
                                  std::function<void()> on_click, bool help_button = false);
};

// The arrows of the two list-moving screens (worksheets, tables). One: the
// current entry of from goes to the end of to and is selected there; in from
// the entry now at its place is selected, or the one before it when it was
// the last; nothing without a current entry. All: every entry of from, in
// order, goes to the end of to, and the last one moved is selected.
void move_list_entry(forms::ListBox& from, forms::ListBox& to);
void move_list_entries(forms::ListBox& from, forms::ListBox& to);

// The stop question of the conversion screens' Cancel and close box: "Do you
// really want to stop conversion?, if you do you won't be able to undo
// changes made to the destination file." (Yes, No); true for Yes.
bool confirm_stop();

// The exit question of the wizard's Cancel buttons: "Do you really want to
// exit!? " (Yes, No); Yes ends the program. Returns whether it is ending.
bool confirm_exit();

// The wizard's background, width x height pixels: a light-blue gradient under
// a banner with the program's name. With a step from 1 to 5 the banner also
// shows five numbered step markers, that step highlighted, and title, the
// step's name.
QImage wizard_background(int width, int height, int step = 0, const std::string& title = {});

// Screens that a screen shows without including them (screens of one road
// never include another's, nor the start-up screen).
enum class shared_screen {
    start,         // frmMain, which Back on the first screen of each road shows again
    excel_columns, // the Excel side's myform3, which Back on the PHP screen shows
    excel_finish,  // the Excel side's myform5, which the PHP screen leads to
    php_script,    // the PHP road's frmphp4, which Next on myform3 leads to
};
// Registers the screen shown as which: the program's top registers every one
// in one place when the program starts (register_program_screens in
// app/screens/frmMain.cpp). A later registration replaces the earlier one.
void register_screen(shared_screen which, std::function<forms::Form&()> screen);
// The screen registered as which, made by its registration on first use.
// Throws std::logic_error naming it when none is registered: a program
// without one is built wrong, and a Back that shows nothing would hide it.
forms::Form& registered_screen(shared_screen which);
