#pragma once

#include "common/screens/connection_boxes.h"
#include "common/screens/frmSaveConnection.h"
#include "common/screens/wizard_screen.h"

// The first screen of the MySQL-to-Excel wizard: connects to a MySQL server,
// lists its databases and takes the source database. Next fills source_db's
// server fields (the port also as typed), database and list of tables and
// shows the table screen (Form2).
// The save-connection dialog reaches it as the screen of direction 0.
class form1 : public wizard_screen, public save_connection_caller {
public:
    form1();
    ~form1() override;

    // A fresh connection may still be offered for saving: set by Connect and
    // Disconnect, cleared by the save-connection dialog's Save and by Back on
    // the table screen while "remember" is ticked.
    bool trigger = false;

    forms::Label* lblHost = nullptr;
    forms::TextBox* txtHost = nullptr;
    forms::Label* lblUser = nullptr;
    forms::TextBox* txtUser = nullptr;
    forms::Label* lblPassword = nullptr;
    forms::TextBox* txtPW = nullptr;
    forms::Label* lblPort = nullptr;
    forms::TextBox* txtPort = nullptr;
    forms::Label* lblDatabase = nullptr;
    forms::ComboBox* listDb = nullptr;
    forms::Label* lblconnection = nullptr;
    forms::ComboBox* combconnections = nullptr;
    forms::CheckBox* chkremember = nullptr;
    forms::Label* Label3 = nullptr;
    forms::Label* Label1 = nullptr;
    forms::HostedSite* cmdconnect = nullptr;
    forms::HostedSite* cmddisconnect = nullptr;

    void combconnections_Click();
    void Label1_Click();
    void cmdconnect_Click();
    void cmdnext_Click();
    void cmddisconnect_Click();
    void cmdback_Click();

    // The save-connection dialog saved the connection under name.
    void connection_saved(const std::string& name) override;

    // The text listDb shows until a database is picked or typed.
    static constexpr const char* kNoDatabase = "<select db name or type it>";

protected:
    void Design() override;
    void Form_Load() override;
    void Form_Activate() override;
    // The exit question's Yes disconnects first.
    void leaving() override;

private:
    // The port in txtPort, or a message, the focus on txtPort and nothing.
    std::optional<std::int32_t> read_port();
    connection_boxes boxes() const;

    saved_connection_list saved_;
};

// The wizard's connection screen.
form1& form1_instance();
