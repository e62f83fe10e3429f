#pragma once

#include "common/screens/frmMessage.h"
#include "platform/forms/Form.h"

#include <QImage>
#include <functional>
#include <string>

// What the program's screens share: the button control in the program's own
// look, the message box asked without re-running the screen's activation, the
// exit question, Help, the wizard's background picture, and the screens they
// show without including them.

// Buttons one under the other, in twips: the first at left and top, each
// width x height, pitch from one top to the next.
struct button_column {
    float left;
    float top;
    float width;
    float height;
    float pitch;
};

// The four arrows of a list-moving screen (a base of the screen), between its
// available and its selected list.
struct list_arrows {
    forms::CommandButton* cmdRightOne = nullptr;
    forms::CommandButton* cmdRightAll = nullptr;
    forms::CommandButton* cmdLeftOne = nullptr;
    forms::CommandButton* cmdLeftAll = nullptr;
};

// Select All and Select None of a screen (a base of the screen) over its list
// of columns or fields.
struct select_buttons {
    forms::HostedSite* SelectAll = nullptr;
    forms::HostedSite* SelectNone = nullptr;
};

// A screen of the program. Buttons are the button control (type name
// "vexo.kxButtons_H") in the program's look.
class program_screen : public forms::Form {
public:
    using forms::Form::Form;

    // The wizard screens' text font: Arial 9.75 pt.
    static forms::Font text_font(bool bold = false);

protected:
    // show_message (common/frmMessage.h) while asking() is true.
    answer ask(const std::string& text, button_set buttons, icon picture);
    // True while the screen's own message box is open: the box closing
    // activates the screen again, which is not a new showing of it (a
    // Form_Activate that lists afresh returns early then).
    bool asking() const { return asking_ > 0; }
    // The exit question of Cancel and the close box: "Do you really want to
    // exit!? " (Yes, No), asked as ask() asks. Yes runs leaving() and ends the
    // program; returns whether it is ending.
    bool ask_to_exit();
    // What the screen does at the exit question's Yes before the program ends.
    virtual void leaving() {}
    // Help on the screen: the help file at the screen's help context number
    // (show_screen_help, as the help key does); a screen without one opens the
    // help file as the shell opens it.
    void show_help();

    // A label in the text font, transparent over the screen's background.
    forms::Label* add_text(std::string name, const std::string& caption, float left, float top,
                           float width, float height = 285);
    // Adds a button with its caption at a position in twips (a Help button is
    // drawn in the Help look); its Click runs on_click.
    forms::HostedSite* add_button(std::string name, const std::string& caption, float left,
                                  float top, float width, float height,
                                  std::function<void()> on_click, bool help_button = false);
    // The arrows ">", ">>", "<" and "<<" (cmdRightOne, cmdRightAll, cmdLeftOne,
    // cmdLeftAll) in a column, into arrows: ">" moves the current entry of
    // available to selected (move_list_entry), ">>" every entry
    // (move_list_entries), "<" and "<<" back; after each move, moved runs.
    void add_list_arrows(list_arrows& arrows, forms::ListBox& available, forms::ListBox& selected,
                         const button_column& at, std::function<void()> moved);
    // "Select All" and "Select None" (SelectAll, SelectNone) in a column, into
    // buttons: they select every entry of list, or none.
    void add_select_buttons(select_buttons& buttons, forms::ListBox& list, const button_column& at);

private:
    int asking_ = 0;
};

// The arrows of the two list-moving screens (worksheets, tables). One: the
// current entry of from goes to the end of to and is selected there; in from
// the entry now at its place is selected, or the one before it when it was
// the last; nothing without a current entry. All: every entry of from, in
// order, goes to the end of to, and the last one moved is selected.
void move_list_entry(forms::ListBox& from, forms::ListBox& to);
void move_list_entries(forms::ListBox& from, forms::ListBox& to);

// A click on label ticks box, or clears it when ticked, as a click on the box
// does.
void label_toggles(forms::Label& label, forms::CheckBox& box);

// A click on label picks option as a click on the option does: the option is
// chosen and its Click runs.
void label_picks(forms::Label& label, forms::OptionButton& option);

// The stop question of the conversion screens' Cancel and close box: "Do you
// really want to stop conversion?, if you do you won't be able to undo
// changes made to the destination file." (Yes, No); true for Yes.
bool confirm_stop();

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
