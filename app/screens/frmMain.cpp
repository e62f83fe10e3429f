/*
 * The wizard's start-up screen. Design lays out three option buttons with their labels and the
 * Cancel, Next and Help buttons. Form_Load hands the command line to dispatch_task, which runs a
 * named task and ends the program, or returns at once so the wizard can be used. Next sets the
 * global conversion_direction and is_direct_mode from the chosen option and replaces this screen
 * with the first screen of that road. A static initializer registers which screen serves each
 * shared_screen before main runs.
 */
#include "app/screens/frmMain.h"

#include "app/task_dispatch.h"
#include "common/globals.h"
#include "common/screens/frmMessage.h"
#include "common/screens/program_screen.h"
#include "controls/buttons/kxButtons_H.h"
#include "excel_to_mysql/screens/myform1.h"
#include "excel_to_mysql/screens/myform3.h"
#include "excel_to_mysql/screens/myform5.h"
#include "excel_to_php/screens/frmphp4.h"
#include "mysql_to_excel/screens/form1.h"
#include "platform/forms/Application.h"

namespace {

// Type name of the button control.
constexpr const char* kButtonType = "vexo.kxButtons_H";

forms::Font heading_font() {
    forms::Font f;
    f.Name = "Lucida Sans Unicode";
    f.Size = 14.25f;
    f.Bold = true;
    return f;
}

forms::Font description_font() {
    forms::Font f;
    f.Name = "Arial";
    f.Size = 9.75f;
    return f;
}

forms::Font note_font() {
    forms::Font f;
    f.Name = "MS Sans Serif";
    f.Size = 9.75f;
    return f;
}

} // namespace

frmMain::frmMain() : program_screen("frmMain") {}

void frmMain::Design() {
    SetCaption("Tabulon");
    SetClientSize(8730, 5595);
    SetPicture(wizard_background(582, 373));

    // Builds one label at the given left, top, width and height, with back style 0 and the given
    // font. It returns the label so Design can keep it in the matching field.
    auto label = [this](const char* name, const char* caption, float l, float t, float w, float h,
                        const forms::Font& font) {
        auto* lbl = add<forms::Label>(name, l, t, w, h);
        lbl->SetBackStyle(0);
        lbl->SetFont(font);
        lbl->SetCaption(caption);
        return lbl;
    };

    optLumo = add<forms::OptionButton>("optLumo", 375, 1815, 210, 210);
    Label1 =
        label("Label1", "Convert Excel To MySQL directly", 660, 1740, 6165, 390, heading_font());
    Label3 = label("Label3",
                   "You have an Excel WorkBook  and you want to export its data to a new MySQL "
                   "Database or to an already existing one\xE2\x80\xA6..",
                   675, 2130, 7560, 555, description_font());
    optPHP = add<forms::OptionButton>("optPHP", 375, 2880, 210, 210);
    lblphp =
        label("lblphp", "Convert Excel To MySQL indirectly", 660, 2790, 6165, 345, heading_font());
    Label2 = label("Label2",
                   "Dump the Excel File in a PHP script, and by running this script once in your "
                   "server the Excel file will be imported to MySQL ",
                   675, 3165, 7560, 675, description_font());
    Label5 = label("Label5", "(perfect solution if remote connection to your MySQL", 3855, 3420,
                   4740, 270, note_font());
    Label7 = label("Label7", "Server is not Allowed)", 675, 3645, 4740, 225, note_font());
    optZeph = add<forms::OptionButton>("optZeph", 375, 4185, 255, 210);
    Label4 = label("Label4", "Convert MySQL To Excel", 660, 4065, 6165, 345, heading_font());
    Label6 = label("Label6",
                   "I have a MySQL database and I want to export its data to a New Excel file or "
                   "to an already existing one",
                   675, 4410, 7560, 675, description_font());
    // optLumo starts selected, so pressing Next without another choice takes the else branch of
    // cmdnext_Click: direct Excel to MySQL.
    optLumo->SetValue(true);

    // Ties each heading and description label to the option button of its conversion through
    // label_picks.
    label_picks(*Label1, *optLumo);
    label_picks(*Label3, *optLumo);
    label_picks(*lblphp, *optPHP);
    label_picks(*Label2, *optPHP);
    label_picks(*Label4, *optZeph);
    label_picks(*Label6, *optZeph);

    auto cancel = buttons::ProgramLookProperties("Cancel");
    // Each button is created by the control type name with the property bag built just above; its
    // Click handler is wired after creation.
    cmdcancel = add_hosted(kButtonType, "cmdcancel", 480, 5040, 1575, 405, &cancel);
    cmdcancel->Click = [this] { cmdcancel_Click(); };
    auto next = buttons::ProgramLookProperties("Next");
    cmdnext = add_hosted(kButtonType, "cmdnext", 2280, 5040, 1575, 405, &next);
    cmdnext->Click = [this] { cmdnext_Click(); };
    auto help = buttons::ProgramLookProperties("Help", true);
    cmdhelp = add_hosted(kButtonType, "cmdhelp", 4890, 5040, 1575, 405, &help);
    cmdhelp->Click = [this] { cmdhelp_Click(); };
}

void frmMain::Form_Load() {
    // With a task on the command line, this runs it and ends the program before the wizard is
    // used. Notices appear in a message box, such as the one for a missing task file. With an
    // empty command line it returns at once.
    dispatch_task(forms::command_line(), [](const std::string& text) {
        show_message(text, button_set::ok, icon::information);
    });
}

void frmMain::Form_Activate() {
    // The help file and context id are set on every activation rather than once, so Help and the
    // help key always point at this screen's page when it is shown.
    forms::set_help_file(forms::shipped_file("help/index.html").string());
    SetHelpContextID(1);
}

void frmMain::cmdnext_Click() {
    // Options are tested in the order optZeph, optPHP, then optLumo as the fallback. The PHP road
    // only clears is_direct_mode and leaves conversion_direction as it was.
    if (optZeph->Value()) {
        conversion_direction = 0;
        is_direct_mode = true;
        form1_instance().Show();
        Hide();
    } else if (optPHP->Value()) {
        is_direct_mode = false;
        myform1_instance().Show();
        Hide();
    } else {
        conversion_direction = 1;
        is_direct_mode = true;
        myform1_instance().Show();
        Hide();
    }
}

void frmMain::cmdhelp_Click() {
    show_help();
}

void frmMain::cmdcancel_Click() {
    ask_to_exit();
}

// Closing the screen by its frame asks as Cancel does; unloading it otherwise
// (the finish screens' Finish unloads every screen) asks nothing.
void frmMain::Form_QueryUnload(int& cancel, forms::UnloadMode mode) {
    // Only the frame's close box is intercepted: cancel is set so the screen stays, and the Cancel
    // path asks about exiting.
    if (mode != forms::UnloadMode::FormControlMenu)
        return;
    cancel = 1;
    cmdcancel_Click();
}

frmMain& frmMain_instance() {
    // Created on first use and never deleted, so the same screen persists between Hide and Show
    // for every caller.
    static frmMain* screen = new frmMain;
    return *screen;
}

// The lambdas defer each instance call until the registry asks for that screen.
void register_program_screens() {
    register_screen(shared_screen::start, []() -> forms::Form& { return frmMain_instance(); });
    // The Excel side's column and finish screens and the PHP road's screen
    // lead into each other.
    register_screen(shared_screen::excel_columns,
                    []() -> forms::Form& { return myform3_instance(); });
    register_screen(shared_screen::excel_finish,
                    []() -> forms::Form& { return myform5_instance(); });
    register_screen(shared_screen::php_script, []() -> forms::Form& { return frmphp4_instance(); });
}

namespace {

// Every program holding the start-up screen has the shared screens registered
// before main, and so before any screen can ask for one.
[[maybe_unused]] const bool program_screens_registered = (register_program_screens(), true);

} // namespace
