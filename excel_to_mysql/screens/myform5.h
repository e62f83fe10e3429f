#pragma once

#include "common/screens/wizard_screen.h"

// The finish screen of the Excel-side wizard, after the conversion screen or
// the PHP screen: the summary (whose heading tells success only when every
// selected sheet was converted whole, "Conversion finished with errors!"
// otherwise), the selected and the converted sheets, the
// schedule dialog, handed a task built from the wizard's state (the workbook
// record, the direct road's server or the PHP road's script settings of
// common/excel_side.h); Finish (or closing the window) unloads every screen and
// ends the program.
class myform5 : public wizard_screen {
public:
    myform5();

    forms::Label* lblFinish = nullptr;
    forms::Label* lblConverted = nullptr;
    forms::ListBox* lstselected = nullptr;
    forms::Label* lblSkipped = nullptr;
    forms::ListBox* lstconverted = nullptr;
    forms::Image* Image1 = nullptr;
    forms::HostedSite* cmdtaskschduled = nullptr;
    forms::HostedSite* cmdfinish = nullptr;

    void cmdfinish_Click();
    void cmdtaskschduled_Click();

protected:
    void Design() override;
    void Form_Load() override;
    void Form_Unload(int& cancel) override;
};

// The program's one Excel-side finish screen.
myform5& myform5_instance();

// Two crossed chequered flags, 64 x 56 pixels.
QImage finish_flags_picture();
