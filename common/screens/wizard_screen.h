#pragma once

#include "common/screens/frmMessage.h"
#include "common/screens/program_screen.h"

#include <cstdint>
#include <string>

// What the screens of both wizards share: their road's caption and the
// background with the screen's step and title, declared once in the
// constructor; transparent captions over it; the message box asked so that the
// screen's activation handler does not run again when the box closes over it;
// Help at the screen's context number; and the question before the program
// ends.
class wizard_screen : public program_screen {
public:
    // The two wizards, each with its caption.
    enum class road { mysql_to_excel, excel_to_mysql };

    // step: the screen's place in the wizard (1 ... 5), title: its name in
    // the banner, help_context: its page in the help file (0: none).
    wizard_screen(std::string name, road wizard, int step, std::string title,
                  std::int32_t help_context = 0);

protected:
    // Caption, client size, background and help context; each screen's Design
    // calls it first.
    void design_frame();
    // show_message (common/screens/frmMessage.h) while asking() is true.
    answer ask(const std::string& text, button_set buttons, icon picture);
    // True while the screen's own message box is open: the box closing
    // activates the screen again, which is not a new showing of it.
    bool asking() const { return asking_ > 0; }
    // Opens the help file at the screen's context number.
    void show_help();
    // "Do you really want to exit!? "; true for Yes.
    bool exit_confirmed();

private:
    road road_;
    int step_;
    std::string title_;
    std::int32_t help_context_;
    int asking_ = 0;
};
