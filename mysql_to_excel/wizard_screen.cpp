/*
 * Gives every wizard screen the same caption, client size and banner background, and wraps message
 * boxes in a counter that asking() reads.
 */
#include "mysql_to_excel/wizard_screen.h"

#include "common/HTMLHelpViewer.h"
#include "platform/forms/Application.h"

namespace {

// The screens' client area in twips, and their background in pixels.
constexpr float kClientWidth = 8730;
constexpr float kClientHeight = 5595;
// The pixel sizes are the twip sizes divided by 15: 8730 / 15 = 582 and 5595 / 15 = 373.
constexpr int kBackgroundWidth = 582;
constexpr int kBackgroundHeight = 373;

} // namespace

wizard_screen::wizard_screen(std::string name, int step, std::string title)
    : program_screen(std::move(name)), step_(step), title_(std::move(title)) {}

void wizard_screen::design_frame() {
    SetCaption(kCaption);
    SetClientSize(kClientWidth, kClientHeight);
    SetPicture(wizard_background(kBackgroundWidth, kBackgroundHeight, step_, title_));
}

answer wizard_screen::ask(const std::string& text, button_set buttons, icon picture) {
    // A counter rather than a flag, so a box asked while another is open keeps asking() true until
    // both have closed.
    ++asking_;
    const answer given = show_message(text, buttons, picture);
    --asking_;
    return given;
}

void wizard_screen::show_help(std::int32_t context) {
    help_viewer().HelpFile(forms::help_file());
    help_viewer().ShowContext(context);
}

bool wizard_screen::exit_confirmed() {
    return ask("Do you really want to exit!? ", button_set::yes_no, icon::question) == answer::yes;
}
