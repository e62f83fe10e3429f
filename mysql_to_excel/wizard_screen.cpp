#include "mysql_to_excel/wizard_screen.h"

#include "common/HTMLHelpViewer.h"
#include "common/frmMessage.h"
#include "platform/forms/Application.h"

namespace {

// The screens' client area in twips, and their background in pixels.
constexpr float kClientWidth = 8730;
constexpr float kClientHeight = 5595;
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

std::int32_t wizard_screen::ask(const std::string& text, std::int32_t buttons, std::int32_t icon) {
    ++asking_;
    const std::int32_t answer = show_message(text, buttons, icon);
    --asking_;
    return answer;
}

void wizard_screen::show_help(std::int32_t context) {
    help_viewer().HelpFile(forms::help_file());
    help_viewer().ShowContext(context);
}

bool wizard_screen::exit_confirmed() {
    return ask("Do you really want to exit!? ", 3, 1) == 1;
}
