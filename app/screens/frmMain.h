#pragma once

#include "common/screens/program_screen.h"

// The start-up screen. Its Form_Load runs the scheduled task that the command
// line names (and the program ends there); without a command line the screen
// offers the three conversions and Next opens the chosen road.
class frmMain : public program_screen {
public:
    frmMain();

    forms::OptionButton* optLumo = nullptr;
    forms::Label* Label1 = nullptr;
    forms::Label* Label3 = nullptr;
    forms::OptionButton* optPHP = nullptr;
    forms::Label* lblphp = nullptr;
    forms::Label* Label2 = nullptr;
    forms::Label* Label5 = nullptr;
    forms::Label* Label7 = nullptr;
    forms::OptionButton* optZeph = nullptr;
    forms::Label* Label4 = nullptr;
    forms::Label* Label6 = nullptr;
    forms::HostedSite* cmdcancel = nullptr;
    forms::HostedSite* cmdnext = nullptr;
    forms::HostedSite* cmdhelp = nullptr;

    void cmdnext_Click();
    void cmdhelp_Click();
    void cmdcancel_Click();

protected:
    void Design() override;
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& cancel, forms::UnloadMode mode) override;
};

// The program's start-up screen.
frmMain& frmMain_instance();

// Fills the registry of common/screens/program_screen.h: the one place that says
// which screen each shared_screen is. Runs when the program starts.
void register_program_screens();
