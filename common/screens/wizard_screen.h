#pragma once

#include "common/screens/program_screen.h"

#include <cstdint>
#include <functional>
#include <string>

// What the screens of both wizards share: their road's caption and the
// background with the screen's step and title, declared once in the
// constructor; the buttons at the foot of a step in the road's order; Cancel's
// exit question and the close box asking it.
class wizard_screen : public program_screen {
public:
    // The two wizards, each with its caption and its order of the step
    // buttons.
    enum class road { mysql_to_excel, excel_to_mysql };

    // step: the screen's place in the wizard (1 ... 5), title: its name in
    // the banner, help_context: its page in the help file (0: none).
    wizard_screen(std::string name, road wizard, int step, std::string title,
                  std::int32_t help_context = 0);

    // The step buttons (add_step_buttons); a finish screen sets the ones it
    // has.
    forms::HostedSite* cmdback = nullptr;
    forms::HostedSite* cmdnext = nullptr;
    forms::HostedSite* cmdcancel = nullptr;
    forms::HostedSite* cmdhelp = nullptr;

    // Cancel: the exit question (ask_to_exit). The conversion screens ask
    // whether to stop the conversion instead.
    virtual void cmdcancel_Click();

protected:
    // Caption, client size, background and help context; each screen's Design
    // calls it first.
    void design_frame();
    // Back, Next (its caption next_caption), Cancel and Help along the foot of
    // the screen, in the road's order: Back, Next, Cancel, Help on the Excel
    // side; Cancel, Back, Next, Help on the MySQL side. Back and Next run
    // on_back and on_next, Cancel cmdcancel_Click, Help show_help.
    void add_step_buttons(std::function<void()> on_back, std::function<void()> on_next,
                          const std::string& next_caption = "Next");
    // The close box: the screen stays and Cancel runs, unless the wizard is
    // finishing (wizard_finishing), when it closes without a question.
    void Form_Unload(int& cancel) override;

private:
    road road_;
    int step_;
    std::string title_;
    std::int32_t help_context_;
};
