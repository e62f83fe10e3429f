#pragma once

#include "platform/forms/Form.h"

#include <QImage>
#include <cstdint>
#include <string>

// The program's own modal message box. show_message shows frmMessage with a
// text, a button set and a picture, waits for a button and returns its code.
class frmMessage : public forms::Form {
public:
    frmMessage();

    // The word of the pressed button: "yes", "no", "ok", "cancel", "skip",
    // "overwrite", "skipall", "overwriteall"; empty when none was pressed.
    std::string strResult;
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
    void answer(const char* word);
};

// The one message box of the program.
frmMessage& frmMessage_instance();

// The three pictures: question (39 x 37 pixels), exclamation (43 x 45) and
// information (41 x 40), on the box's back colour.
QImage question_picture();
QImage exclamation_picture();
QImage information_picture();

// Shows the message box modally and returns the pressed button's code.
// buttons: 1 OK; 2 OK, Cancel; 3 Yes, No; 4 Yes, No, Cancel; 5 Skip, Skip All,
// Overwrite, Overwrite All, Cancel; any other set shows no button.
// icon: 1 question, 2 exclamation, 3 information; any other the exclamation.
// Result: 1 Yes, 2 No, 3 Cancel, 4 OK, 5 Skip, 6 Overwrite, 7 Skip All,
// 8 Overwrite All, 0 when the box was closed by its frame.
std::int32_t show_message(const std::string& text, std::int32_t buttons, std::int32_t icon);
