#pragma once

#include "common/screens/connection_boxes.h"
#include "common/screens/frmSaveConnection.h"
#include "common/screens/wizard_screen.h"
#include "platform/forms/CommonDialog.h"

#include <array>

// The first screen of the Excel-side wizard, on both Excel roads: the source
// workbook and the MySQL connection. On the direct road Connect opens the
// program's connection and Next demands it; on the PHP road nothing is
// opened and Next keeps host, user, password and workbook in the PHP road's
// script settings (common/excel_side.h: php_settings). Next reads the
// workbook's worksheets and goes on to the worksheet screen.
class myform1 : public wizard_screen, public save_connection_caller {
public:
    myform1();
    ~myform1() override;

    // A freshly entered connection may still be offered for saving: true when
    // the screen loads, cleared by the save dialog's Save and by the
    // worksheet screen's Back.
    bool trigger = true;

    forms::Label* Label1 = nullptr;
    forms::TextBox* txtPath = nullptr;
    forms::HostedSite* cmdbrowse = nullptr;
    forms::Label* lblconnection = nullptr;
    forms::ComboBox* combconnections = nullptr;
    forms::TextBox* txtHost = nullptr;
    forms::TextBox* txtuser_name = nullptr;
    forms::TextBox* txtpassword = nullptr;
    forms::TextBox* txtPort = nullptr;
    forms::Label* lblPortNumber = nullptr;
    forms::CheckBox* chkremember = nullptr;
    forms::Label* Label3 = nullptr;
    forms::Label* Label4 = nullptr;
    forms::HostedSite* connect = nullptr;
    forms::HostedSite* cmddisconnect = nullptr;
    // Captions of the workbook, user, host and password boxes.
    std::array<forms::Label*, 4> label2{};
    forms::CommonDialog com;

    void remeber_saved_connections();
    void cmdbrowse_Click();
    void connect_Click();
    void cmddisconnect_Click();
    void combconnections_Click();
    void Label4_Click();
    void cmdnext_Click();
    void cmdback_Click();

    // save_connection_caller: the save dialog saved the connection.
    void connection_saved(const std::string& name) override;

protected:
    void Design() override;
    void Form_Load() override;
    void Form_Activate() override;

private:
    connection_boxes boxes() const;

    bool connected = false;
    saved_connection_list saved_;
};

// The program's one workbook-and-connection screen.
myform1& myform1_instance();
