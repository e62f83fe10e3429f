/*
 * Lays out a wizard step screen. design_frame sets the road's caption, the client size, and the
 * background drawn for the step and title, plus a help context when one is given. add_step_buttons
 * places Back, Next, Cancel and Help in the road's order. The close box is turned into Cancel's
 * exit question unless the wizard is finishing.
 */
#include "common/screens/wizard_screen.h"

#include "common/excel_side.h"

namespace {

// The screens' client area in twips, and their background in pixels.
constexpr float kClientWidth = 8730;
constexpr float kClientHeight = 5595;
// The background matches the client area at 15 twips a pixel: 8730 / 15 = 582 and 5595 / 15 = 373.
constexpr int kBackgroundWidth = 582;
constexpr int kBackgroundHeight = 373;

// The step buttons in twips: the row's top, the buttons' size, and the left
// of the four places along the row.
constexpr float kButtonTop = 5040;
constexpr float kButtonWidth = 1575;
constexpr float kButtonHeight = 405;
constexpr float kFirstLeft = 480;
constexpr float kSecondLeft = 2280;
constexpr float kThirdLeft = 4080;
constexpr float kExcelHelpLeft = 6675;
constexpr float kMySqlHelpLeft = 6690;

// Any road other than mysql_to_excel gets the Excel caption.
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
    // A context of 0 leaves the form's help context as it was.
    if (help_context_ != 0)
        SetHelpContextID(help_context_);
}

void wizard_screen::add_step_buttons(std::function<void()> on_back, std::function<void()> on_next,
                                     const std::string& next_caption) {
    const auto button = [this](const char* name, const std::string& caption, float left,
                               std::function<void()> on_click) {
        return add_button(name, caption, left, kButtonTop, kButtonWidth, kButtonHeight,
                          std::move(on_click));
    };
    // The lambda calls the virtual cmdcancel_Click, so a conversion screen's override runs instead
    // of the exit question.
    const auto cancel = [this] { cmdcancel_Click(); };
    if (road_ == road::excel_to_mysql) {
        cmdback = button("cmdback", "Back", kFirstLeft, std::move(on_back));
        cmdnext = button("cmdnext", next_caption, kSecondLeft, std::move(on_next));
        cmdcancel = button("cmdcancel", "Cancel", kThirdLeft, cancel);
    } else {
        cmdcancel = button("cmdcancel", "Cancel", kFirstLeft, cancel);
        cmdback = button("cmdback", "Back", kSecondLeft, std::move(on_back));
        cmdnext = button("cmdnext", next_caption, kThirdLeft, std::move(on_next));
    }
    // The Help button sits 15 twips further right on the MySQL side.
    const float help_left = road_ == road::excel_to_mysql ? kExcelHelpLeft : kMySqlHelpLeft;
    cmdhelp = add_button(
        "cmdhelp", "Help", help_left, kButtonTop, kButtonWidth, kButtonHeight,
        [this] { show_help(); }, true);
}

void wizard_screen::cmdcancel_Click() {
    ask_to_exit();
}

// When wizard_finishing is set, the unload goes ahead. Otherwise cancel = 1 keeps the screen open
// and the exit question decides whether the program ends.
void wizard_screen::Form_Unload(int& cancel) {
    if (wizard_finishing)
        return;
    cancel = 1;
    cmdcancel_Click();
}
