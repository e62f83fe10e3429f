#pragma once

#include "common/screens/program_screen.h"

#include <QImage>

// The notice the Excel-side connection screen shows when it cannot connect:
// a text (lblMessage) and OK, the default button (Return presses it), shown
// modally.
class frmConn : public program_screen {
public:
    frmConn();

    forms::Label* lblMessage = nullptr;
    forms::HostedSite* cmdok = nullptr;

    void cmdok_Click();
    // Loads the notice with text in lblMessage, grown downward (and the notice
    // and OK with it) when the text needs more lines than the label holds, and
    // shows it modally.
    void show_notice(const std::string& text);

protected:
    void Design() override;
};

// The program's one notice.
frmConn& frmConn_instance();

// The notice's background, 461 x 106 pixels unless given: a pale blue plate
// with a warning stripe along its left edge.
QImage frmConn_background(int width = 461, int height = 106);
