#pragma once

#include "common/frmMessage.h"
#include "common/program_screen.h"

#include <cstdint>
#include <string>

// What the screens of the MySQL-to-Excel wizard share: their caption and
// background, transparent captions over it, the message box asked so that the
// screen's activation handler does not run again when the box closes over it,
// Help at the screen's context number, and the question before the program
// ends.
class wizard_screen : public program_screen {
public:
    // step: the screen's place in the wizard (1 connection ... 5 finish),
    // title: its name in the banner.
    wizard_screen(std::string name, int step, std::string title);

    // The caption of every screen of the wizard.
    static constexpr const char* kCaption = "Tabulon ( MySQL->Excel)";

protected:
    // Caption, client size and background; each screen's Design calls it first.
    void design_frame();
    // show_message (common/frmMessage.h) while asking() is true.
    answer ask(const std::string& text, button_set buttons, icon picture);
    // True while the screen's own message box is open: the box closing
    // activates the screen again, which is not a new showing of it.
    bool asking() const { return asking_ > 0; }
    // Opens the help file at the context number.
    void show_help(std::int32_t context);
    // "Do you really want to exit!? "; true for Yes.
    bool exit_confirmed();

private:
    int step_;
    std::string title_;
    int asking_ = 0;
};
