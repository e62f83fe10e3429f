#pragma once

#include "platform/forms/Form.h"

#include <QImage>
#include <cstdint>
#include <string>

// The message box's button sets, pictures and answers, with the numbers they
// have always had. (The set is not named `buttons`: that is the button
// control's namespace.)
enum class button_set : std::int32_t {
    ok = 1,
    ok_cancel = 2,
    yes_no = 3,
    yes_no_cancel = 4,
    skip_overwrite = 5, // Skip, Skip All, Overwrite, Overwrite All, Cancel
};
enum class icon : std::int32_t { question = 1, exclamation = 2, information = 3 };
enum class answer : std::int32_t {
    none = 0, // the box was closed by its frame
    yes = 1,
    no = 2,
    cancel = 3,
    ok = 4,
    skip = 5,
    overwrite = 6,
    skip_all = 7,
    overwrite_all = 8,
};

// The program's own modal message box. show_message shows frmMessage with a
// text, a button set and a picture, waits for a button and returns its answer.
// The first button of the set (OK, Yes or Skip) is the default button and has
// the focus: Return presses it, or the button the focus was moved to.
class frmMessage : public forms::Form {
public:
    frmMessage();

    // The pressed button's answer; none until one is pressed.
    answer strResult = answer::none;
    std::string strMessage;

    forms::Image* img = nullptr;
    forms::Image* imgQuestion = nullptr;
    forms::Image* imgExclamation = nullptr;
    forms::Image* imgInformation = nullptr;
    forms::Label* lblMessage = nullptr;
    forms::Label* lblTemp = nullptr;
    forms::HostedSite* cmdok = nullptr;
    forms::HostedSite* cmdcancel = nullptr;
    forms::HostedSite* cmdyes = nullptr;
    forms::HostedSite* cmdno = nullptr;
    forms::HostedSite* cmdSkip = nullptr;
    forms::HostedSite* cmdskipall = nullptr;
    forms::HostedSite* cmdOverwrite = nullptr;
    forms::HostedSite* CmdOverWriteAll = nullptr;

    void cmdok_Click();
    void cmdcancel_Click();
    void cmdyes_Click();
    void cmdno_Click();
    void cmdSkip_Click();
    void cmdskipall_Click();
    void cmdOverwrite_Click();
    void CmdOverWriteAll_Click();

protected:
    void Design() override;

private:
    void give(answer pressed);
};

// The one message box of the program.
frmMessage& frmMessage_instance();

// The three pictures: question (39 x 37 pixels), exclamation (43 x 45) and
// information (41 x 40), on the box's back colour.
QImage question_picture();
QImage exclamation_picture();
QImage information_picture();

// Shows the message box modally and returns the pressed button's answer. A
// set outside button_set shows no button; a picture outside icon shows the
// exclamation.
answer show_message(const std::string& text, button_set buttons, icon picture);
// The same with the codes as numbers, those of the enums above (the tests of
// the box walk every number, also those outside the enums).
std::int32_t show_message(const std::string& text, std::int32_t buttons, std::int32_t picture);
