#pragma once

#include "common/screens/program_screen.h"

#include <QImage>
#include <cstdint>
#include <string>

// The dialog in which the user names a connection to keep it among the saved
// connections (common/saved_connections.h). A connection screen sets the
// public values and shows it modally when its "Remember this  connection" box
// is ticked on Next; Save adds the connection, rewrites "conn.txt" and tells
// the screen that opened it, which direction picks (0 the MySQL-to-Excel
// connection screen, 1 the Excel-side one), through the screen's
// save_connection_caller. Save is the default button: Return in the name box
// presses it.
class frmSaveConnection : public program_screen {
public:
    frmSaveConnection();

    std::string saved_host;
    std::string saved_port;
    std::string saved_username;
    std::string saved_password;
    std::int16_t direction = 0;

    forms::Label* lblTitle = nullptr;
    forms::TextBox* txtConnectionName = nullptr;
    forms::Label* Label3 = nullptr;
    forms::Label* lblUser = nullptr;
    forms::Label* Label5 = nullptr;
    forms::Label* lblHost = nullptr;
    forms::Label* Label4 = nullptr;
    forms::Label* lblPort = nullptr;
    forms::HostedSite* cmdsave = nullptr;
    forms::HostedSite* cmdcancel = nullptr;
    forms::Image* Image1 = nullptr;

    void cmdcancel_Click();
    void cmdsave_Click();

protected:
    void Design() override;
    void Form_Load() override;
    void Form_Activate() override;
};

// The program's one save-connection dialog.
frmSaveConnection& frmSaveConnection_instance();

// What Save reaches on the connection screen that opened the dialog.
class save_connection_caller {
public:
    virtual ~save_connection_caller() = default;
    // The connection was saved under name: the screen clears its trigger (so
    // its next Next goes on without asking again) and adds the name to its
    // combconnections.
    virtual void connection_saved(const std::string& name) = 0;
};

// Registers the screen that direction names (0 or 1); nullptr removes it.
void set_save_connection_caller(std::int16_t direction, save_connection_caller* caller);

// The dialog's picture: a database drum with a bookmark, 48 x 56 pixels.
QImage save_connection_picture();
