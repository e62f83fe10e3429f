#include "common/screens/wizard_screen.h"

#include "common/screens/HTMLHelpViewer.h"
#include "platform/forms/Application.h"

namespace {

// The screens' client area in twips, and their background in pixels.
constexpr float kClientWidth = 8730;
constexpr float kClientHeight = 5595;
constexpr int kBackgroundWidth = 582;
constexpr int kBackgroundHeight = 373;

const char* caption_of(wizard_screen::road wizard) {
    return wizard == wizard_screen::road::mysql_to_excel ? "Tabulon ( MySQL->Excel)"
                                                         : "Tabulon (Excel ->MySQL)";
}

} // namespace

wizard_screen::wizard_screen(std::string name, road wizard, int step, std::string title,
                             std::int32_t help_context)
    : program_screen(std::move(name)), road_(wizard), step_(step), title_(std::move(title)),
      help_context_(help_context) {}

void wizard_screen::design_frame() {
    SetCaption(caption_of(road_));
    SetClientSize(kClientWidth, kClientHeight);
    SetPicture(wizard_background(kBackgroundWidth, kBackgroundHeight, step_, title_));
    if (help_context_ != 0)
        SetHelpContextID(help_context_);
}

answer wizard_screen::ask(const std::string& text, button_set buttons, icon picture) {
    ++asking_;
    const answer given = show_message(text, buttons, picture);
    --asking_;
    return given;
}

void wizard_screen::show_help() {
    help_viewer().HelpFile(forms::help_file());
    help_viewer().ShowContext(help_context_);
}

bool wizard_screen::exit_confirmed() {
    return ask("Do you really want to exit!? ", button_set::yes_no, icon::question) == answer::yes;
}
