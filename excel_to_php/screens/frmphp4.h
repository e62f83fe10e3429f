#pragma once

#include "common/screens/progress_meter.h"
#include "common/screens/wizard_screen.h"
#include "platform/forms/CommonDialog.h"

#include <array>
#include <string>

// The conversion screen of the Excel-to-PHP road, after the Excel side's
// column screen: the target database name, the script file and whether the
// script keeps an existing database and existing tables. Convert stores them
// in the wizard's script settings (common/excel_side.h: php_settings), hands
// those to the program's generator (php_engine) and writes the script
// (php_script.h) in its handler, moving two progress bars, then shows the
// Excel side's finish screen. Cancel, Help and the close box stay usable
// meanwhile.
class frmphp4 : public wizard_screen {
public:
    frmphp4();

    // "MySQL Database Name", the explanation, "Destination PHP Script".
    std::array<forms::Label*, 3> Label2{};
    forms::TextBox* txtMySQL = nullptr;
    forms::TextBox* txtPHP = nullptr;
    forms::HostedSite* cmdbrowse = nullptr;
    forms::CheckBox* chkAppendDb = nullptr;
    forms::Label* lblDb = nullptr;
    forms::CheckBox* ChkAppendTbl = nullptr;
    forms::Label* lblTb = nullptr;
    forms::Label* lblStatus = nullptr;
    forms::Label* lbloverall = nullptr;
    forms::HostedSite* pstructure = nullptr;
    forms::Label* lblLoading = nullptr;
    forms::HostedSite* pdata = nullptr;
    forms::CommonDialog com;

    void cmdbrowse_Click();
    void cmdnext_Click();
    // Writes the script by php_settings. Returns false, having said why, when the script file
    // cannot be opened (nothing else is done then) or the writing fails later
    // (the conversion ends there, Convert and Back usable again).
    bool convert();
    void cmdback_Click();
    // Cancel: asks whether to stop (confirm_stop); Yes stops the writing and
    // shows the finish screen.
    void cmdcancel_Click() override;

protected:
    void Design() override;

private:
    class screen_driver;

    meter_value structure_value;
    meter_value data_value;
};

// The program's one PHP screen.
frmphp4& frmphp4_instance();

// What the PHP screen says when the script at path cannot be written: the
// reason, and what is left at path (php_script.h: script_left_text).
std::string script_failure_message(const std::string& reason, const std::string& path);
