#pragma once

#include "common/screens/wizard_screen.h"

#include <QImage>
#include <string>

// The finish screen of the MySQL-to-Excel wizard: the summary of the export
// (database, workbook, elapsed time, converted and skipped tables), the offer
// to open the new workbook when the program ends, and the schedule dialog,
// handed a task built from the wizard's state (source_db, the target workbook
// and the export screen's is_append). Finish, or closing the window, ends the
// program.
class Form4 : public wizard_screen {
public:
    Form4();

    // How long the export took, "hh:mm:ss"; the schedule dialog reads it.
    std::string strElapsedTime;

    forms::Image* Image1 = nullptr;
    forms::Label* lblFinish = nullptr;
    forms::Label* lblConverted = nullptr;
    forms::ListBox* lstconverted = nullptr;
    forms::Label* lblSkipped = nullptr;
    forms::ListBox* lstSkipped = nullptr;
    forms::CheckBox* Check1 = nullptr;
    forms::Label* Label3 = nullptr;
    forms::HostedSite* cmdtaskschduled = nullptr;
    forms::HostedSite* cmdfinish = nullptr;

    void cmdfinish_Click();
    void cmdtaskschduled_Click();

protected:
    void Design() override;
    void Form_Load() override;
    void Form_Unload(int& cancel) override;
};

// The wizard's finish screen.
Form4& Form4_instance();

// The finish screen's picture: a database, an arrow and a worksheet, 64 x 56
// pixels.
QImage finish_picture();
