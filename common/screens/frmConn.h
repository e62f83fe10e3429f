#pragma once

#include "common/screens/program_screen.h"

#include <QImage>

// The notice the Excel-side connection screen shows when it cannot connect:
// a text (lblMessage, set by the caller) and OK, shown modally.
class frmConn : public program_screen {
public:
    frmConn();

    forms::Label* lblMessage = nullptr;
    forms::HostedSite* cmdok = nullptr;

    void cmdok_Click();

protected:
    void Design() override;
};

// The program's one notice.
frmConn& frmConn_instance();

// The notice's background, 461 x 106 pixels: a pale blue plate with a warning
// stripe along its left edge.
QImage frmConn_background();
