/*
 * Lays out and drives the workbook-and-connection screen. Design places the path, preset,
 * connection and remember controls. The handlers check the port, open or close the program's MySQL
 * connection, fill the boxes from a saved connection, and hand over to the worksheet screen. While
 * the screen exists it is registered as the Excel side's save-connection caller, so
 * connection_saved clears trigger and lists the new name. Next checks in order: a connection on
 * the direct road, a workbook path, and the save offer. Only then does it store settings and have
 * the worksheet screen read the workbook.
 */
#include "excel_to_mysql/screens/myform1.h"

#include "common/excel_side.h"
#include "common/globals.h"
#include "common/screens/frmConn.h"
#include "common/screens/frmMessage.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/conversion_sql.h"
#include "excel_to_mysql/screens/myform2.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "platform/forms/Application.h"

namespace {

// The same side value registers this screen in the constructor, unregisters it in the destructor
// and goes to offer_to_save, so all three must agree.
constexpr std::int16_t kExcelSide = 1;

} // namespace

myform1::myform1()
    : wizard_screen("myform1", road::excel_to_mysql, 1, "Excel file and MySQL server", 7) {
    set_save_connection_caller(kExcelSide, this);
}

myform1::~myform1() {
    // Clears the registration so no pointer to a destroyed screen is left behind.
    set_save_connection_caller(kExcelSide, nullptr);
}

void myform1::Design() {
    design_frame();

    auto label = [this](const char* name, const std::string& text, float left, float top,
                        float width) { return add_text(name, text, left, top, width); };
    // Every text box shares the left edge 2280 and height 330; only its top and width vary.
    auto box = [this](const char* name, const std::string& text, float top, float width) {
        auto* b = add<forms::TextBox>(name, 2280, top, width, 330);
        b->SetText(text);
        return b;
    };

    Label1 = label("Label1", "Select  Excel File To Convert", 375, 1545, 6000);
    Label1->SetFont(text_font(true));
    label2[0] = label("label2(0)", "MS Excel File", 375, 1965, 1850);
    txtPath = box("txtPath", "", 1920, 4740);
    cmdbrowse =
        add_button("cmdbrowse", "Browse ...", 7140, 1890, 1215, 390, [this] { cmdbrowse_Click(); });

    lblconnection = label("lblconnection", "preset connections", 375, 2535, 1850);
    combconnections = add<forms::ComboBox>("combconnections", 2280, 2490, 2760, 330);
    combconnections->SetText("Default");
    combconnections->Click = [this] { combconnections_Click(); };
    Label4 = label("Label4", "Clear saved connections", 5250, 2535, 2400);
    forms::Font link = text_font();
    link.Underline = true;
    Label4->SetFont(link);
    Label4->SetForeColor(0xC00000);
    Label4->Click = [this] { Label4_Click(); };

    label2[1] = label("label2(1)", "User Name", 375, 2955, 1850);
    txtuser_name = box("txtuser_name", "root", 2910, 2760);
    label2[2] = label("label2(2)", "Host", 375, 3375, 1850);
    txtHost = box("txtHost", "localhost", 3330, 2760);
    label2[3] = label("label2(3)", "Password", 375, 3795, 1850);
    txtpassword = box("txtpassword", "", 3750, 2760);
    txtpassword->SetPasswordChar("*");
    lblPortNumber = label("lblPortNumber", "Port Number", 375, 4215, 1850);
    txtPort = box("txtPort", "3306", 4170, 1200);

    connect = add_button("connect", "Connect", 5250, 2910, 1575, 405, [this] { connect_Click(); });
    cmddisconnect = add_button("cmddisconnect", "Disconnect", 5250, 3420, 1575, 405,
                               [this] { cmddisconnect_Click(); });
    // Connect and Disconnect swap their enabled states in their handlers, so only one of them is
    // usable at a time.
    cmddisconnect->SetEnabled(false);
    chkremember = add<forms::CheckBox>("chkremember", 5250, 4215, 210, 210);
    Label3 = label("Label3", "Remember this  connection", 5520, 4185, 2880);
    label_toggles(*Label3, *chkremember);

    add_step_buttons([this] { cmdback_Click(); }, [this] { cmdnext_Click(); });
}

connection_boxes myform1::boxes() const {
    return {txtHost, txtuser_name, txtpassword, txtPort};
}

void myform1::Form_Load() {
    // Each load re-arms the save offer, even if the worksheet screen's Back had cleared it.
    trigger = true;
}

void myform1::Form_Activate() {
    // The PHP road opens no connection here, so both buttons are hidden there and Next skips the
    // connection check.
    connect->SetVisible(is_direct_mode);
    cmddisconnect->SetVisible(is_direct_mode);
    remeber_saved_connections();
}

void myform1::remeber_saved_connections() {
    saved_.refresh(*combconnections);
}

void myform1::cmdbrowse_Click() {
    forms::DoEvents();
    com.Filter = "Excel files|*.xls;*.xlsx;*.xlsb;*.xlsm;*.xltx;*.xlt;*.xltm";
    // The dialog proposes the path in the box; cancelling it keeps that path.
    com.FileName = txtPath->Text();
    com.ShowSave();
    txtPath->SetText(com.FileName);
    // The path is stored at once, also when the dialog is cancelled; Next stores it again from the
    // box, so typed edits win.
    source_book.file_path = com.FileName;
}

void myform1::connect_Click() {
    // The port is checked first. An unreadable one leaves every stored connection value untouched.
    const std::optional<std::int32_t> port = port_of_box(txtPort->Text());
    if (!port) {
        show_message(invalid_port_message, button_set::ok, icon::information);
        txtPort->SetFocus();
        return;
    }
    // Host, user and port are trimmed; the password is kept exactly as typed.
    mysql_host = trim_blanks(txtHost->Text());
    mysql_user = trim_blanks(txtuser_name->Text());
    mysql_password = txtpassword->Text();
    // The trimmed text is kept, while the parsed number is what OpenConnection gets.
    mysql_port = trim_blanks(txtPort->Text());
    mysql_conn()->OpenConnection(mysql_host, mysql_user, mysql_password, "", *port, 0);
    // The code treats state 0 as a successful connection.
    if (mysql_conn()->state() == 0) {
        show_message("Connected successfully to Mysql server", button_set::ok, icon::information);
        connected = true;
        connect->SetEnabled(false);
        cmddisconnect->SetEnabled(true);
        return;
    }
    // The server's reason tells a refused login from a server not reached.
    std::string text =
        "Unable to connect your MySQL server, please revise your connection parameters. If you "
        "are not allowed to connect your MySQL server remotely then please click the back button "
        "and select indirect conversion.";
    // The reason is appended only when the server gave one, after a carriage return.
    if (const std::string& reason = mysql_conn()->Error().Description(); !reason.empty())
        text += "\rReason: " + reason;
    frmConn_instance().show_notice(text);
}

void myform1::cmddisconnect_Click() {
    cmddisconnect->SetEnabled(false);
    connect->SetEnabled(true);
    // The connection is closed before it is released, and connected is cleared so a direct-road
    // Next is refused until Connect succeeds again.
    mysql_conn()->CloseConnection();
    release_mysql_conn();
    connected = false;
}

void myform1::combconnections_Click() {
    saved_.pick(*combconnections, boxes());
}

void myform1::Label4_Click() {
    saved_.clear(*combconnections);
}

void myform1::cmdnext_Click() {
    forms::DoEvents();
    if (is_direct_mode && !connected) {
        show_message("please connect to MySQL server first", button_set::ok, icon::information);
        return;
    }
    myform2& next = myform2_instance();
    // Reset before the checks so an earlier unreadable workbook does not block this attempt;
    // load_tables_list sets it again on failure.
    next.is_protected = false;
    if (txtPath->Text().empty()) {
        show_message("please select your source Excel file", button_set::ok, icon::information);
        return;
    }
    // With remember ticked, Next stops at the save offer until connection_saved clears trigger; if
    // the user does not save, the next Next offers again.
    if (chkremember->Value() == 1 && trigger) {
        offer_to_save(kExcelSide, boxes());
        return;
    }
    // Only the PHP road keeps host, user, password and path here; the port is not part of these
    // settings.
    if (!is_direct_mode) {
        php_settings.host_name = trim_blanks(txtHost->Text());
        php_settings.user_name = trim_blanks(txtuser_name->Text());
        php_settings.Password = txtpassword->Text();
        php_settings.excel_file_path = txtPath->Text();
    }
    source_book.file_path = txtPath->Text();
    SetMousePointer(forms::kHourglass);
    next.load_tables_list();
    SetMousePointer(forms::kDefaultPointer);
    // load_tables_list has already reported the unreadable workbook, so the user stays on this
    // screen.
    if (next.is_protected)
        return;
    next.Show();
    Hide();
}

void myform1::cmdback_Click() {
    registered_screen(shared_screen::start).Show();
    Hide();
}

void myform1::connection_saved(const std::string& name) {
    trigger = false;
    combconnections->AddItem(name);
}

myform1& myform1_instance() {
    // Built on first use and never deleted, so the screen and its registration last for the whole
    // run.
    static myform1* screen = new myform1;
    return *screen;
}
