/*
 * Runs the wizard's first screen: connecting to a MySQL server, listing its databases, and handing
 * the chosen database's tables to Form2. Connect writes host, user and password into source_db,
 * opens the shared mysql_conn and asks export_engine (created in Form_Load) to check it. Next
 * writes the chosen database and port into source_db and has the engine read the tables, restoring
 * source_db if that query fails. Saved connections go through saved_ over the four text boxes. The
 * trigger flag makes Next, with Remember checked, offer a save first, until connection_saved
 * clears it.
 */
#include "mysql_to_excel/screens/form1.h"

#include "common/globals.h"
#include "common/screens/frmMessage.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_client/MYSQL_RS.h"
#include "mysql_to_excel/database_rec.h"
#include "mysql_to_excel/mysql2excel.h"
#include "mysql_to_excel/screens/Form2.h"
#include "platform/forms/Application.h"

namespace {

constexpr std::int32_t kHelpContext = 2;
// The save-connection dialog's direction for this screen.
constexpr std::int16_t kMySqlSide = 0;

// Host and user as a connection uses them: without blanks around them.
// Blanks are part of a password and stay.
std::string without_blanks_around(const std::string& text) {
    // Trims only spaces, not tabs: "  my host " becomes "my host", and a text made only of spaces
    // becomes "".
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

form1::form1() : wizard_screen("form1", road::mysql_to_excel, 1, "Connect to MySQL", kHelpContext) {
    // Registers this screen with the save-connection dialog for its side; the destructor
    // unregisters it so the dialog never reaches a destroyed screen.
    set_save_connection_caller(kMySqlSide, this);
}

form1::~form1() {
    set_save_connection_caller(kMySqlSide, nullptr);
}

void form1::Design() {
    design_frame();
    // Each label sits 45 units below its box's top (1635 against 1590) so the texts line up.
    constexpr float label_left = 480, label_width = 1860, box_left = 2400, box_width = 2760;
    lblconnection =
        add_text("lblconnection", "preset connections", label_left, 1635, label_width, 255);
    combconnections = add<forms::ComboBox>("combconnections", box_left, 1590, box_width, 315);
    combconnections->SetText("Default");
    combconnections->Click = [this] { combconnections_Click(); };
    Label1 = add_text("Label1", "Clear saved connections", 5520, 1635, 2700, 255);
    forms::Font link = Label1->Font();
    link.Underline = true;
    Label1->SetFont(link);
    Label1->SetForeColor(0xC00000);
    Label1->Click = [this] { Label1_Click(); };

    lblHost = add_text("lblHost", "Host", label_left, 2055, label_width, 255);
    txtHost = add<forms::TextBox>("txtHost", box_left, 2010, box_width, 315);
    txtHost->SetText("localhost");
    lblUser = add_text("lblUser", "User Name", label_left, 2475, label_width, 255);
    txtUser = add<forms::TextBox>("txtUser", box_left, 2430, box_width, 315);
    txtUser->SetText("root");
    lblPassword = add_text("lblPassword", "Password", label_left, 2895, label_width, 255);
    txtPW = add<forms::TextBox>("txtPW", box_left, 2850, box_width, 315);
    txtPW->SetPasswordChar("*");
    lblPort = add_text("lblPort", "Port Number", label_left, 3315, label_width, 255);
    txtPort = add<forms::TextBox>("txtPort", box_left, 3270, 1200, 315);
    txtPort->SetText("3306");
    chkremember = add<forms::CheckBox>("chkremember", box_left, 3735, 210, 210);
    Label3 = add_text("Label3", "Remember this  connection", box_left + 270, 3720, 2600, 255);
    label_toggles(*Label3, *chkremember);

    lblDatabase = add_text("lblDatabase", "MySQL Database", label_left, 4275, label_width, 255);
    listDb = add<forms::ComboBox>("listDb", box_left, 4230, box_width, 315);
    // listDb starts disabled and showing kNoDatabase; cmdnext_Click rejects both states.
    listDb->SetText(kNoDatabase);
    listDb->SetEnabled(false);

    cmdconnect =
        add_button("cmdconnect", "Connect", 5520, 2010, 1575, 405, [this] { cmdconnect_Click(); });
    cmddisconnect = add_button("cmddisconnect", "Disconnect", 5520, 2520, 1575, 405,
                               [this] { cmddisconnect_Click(); });
    cmddisconnect->SetEnabled(false);

    add_step_buttons([this] { cmdback_Click(); }, [this] { cmdnext_Click(); });
    // Next stays disabled until a connection succeeds.
    cmdnext->SetEnabled(false);
}

void form1::Form_Load() {
    // Each load makes a new engine; the engine's notices appear in an OK message box with an
    // exclamation icon.
    export_engine = std::make_unique<mysql2excel>();
    export_engine->desktop_notice = [](const std::string& text) {
        show_message(text, button_set::ok, icon::exclamation);
    };
}

void form1::Form_Activate() {
    // Refreshed on every activation so the preset list reflects the current saved connections.
    saved_.refresh(*combconnections);
}

connection_boxes form1::boxes() const {
    return {txtHost, txtUser, txtPW, txtPort};
}

void form1::combconnections_Click() {
    saved_.pick(*combconnections, boxes());
}

void form1::Label1_Click() {
    saved_.clear(*combconnections);
}

std::optional<std::int32_t> form1::read_port() {
    // port_of_box yields nothing for a text that is not a valid port; the message and refocus
    // happen here, and callers just stop.
    const std::optional<std::int32_t> port = port_of_box(txtPort->Text());
    if (!port) {
        ask(invalid_port_message, button_set::ok, icon::information);
        txtPort->SetFocus();
    }
    return port;
}

void form1::cmdconnect_Click() {
    // A host of only spaces trims to "" and is rejected.
    const std::string host = without_blanks_around(txtHost->Text());
    if (host.empty()) {
        ask("please enter a valid host", button_set::ok, icon::information);
        return;
    }
    const std::optional<std::int32_t> port = read_port();
    if (!port)
        return;
    // source_db takes these values before the attempt and keeps them even if it fails, unlike in
    // cmdnext_Click.
    source_db.host = host;
    source_db.user = without_blanks_around(txtUser->Text());
    source_db.password = txtPW->Text();
    const auto& conn = mysql_conn();
    // Opened without a database; the database is chosen later from listDb.
    conn->OpenConnection(source_db.host, source_db.user, source_db.password, "", *port, 0);
    if (!export_engine->check_mysql_connection()) {
        // A driver error number gets the driver's own text; otherwise a generic message is shown.
        if (conn->Error().Number() != 0)
            ask(conn->Error().Description(), button_set::ok, icon::exclamation);
        else
            ask("Unable to connect to MySQL Server.", button_set::ok, icon::information);
        return;
    }
    // The screen switches to its connected state before listing databases, so a failing "show
    // databases" leaves it connected with an empty list.
    cmdnext->SetEnabled(true);
    listDb->SetEnabled(true);
    listDb->SetFocus();
    cmdconnect->SetEnabled(false);
    cmddisconnect->SetEnabled(true);
    trigger = true;
    const auto rs = conn->Execute("show databases");
    if (conn->Error().Number() != 0) {
        ask(conn->Error().Description(), button_set::ok, icon::exclamation);
        return;
    }
    // Reads the first field of each row, stepping with MoveNext for RecordCount rows.
    for (std::int32_t i = 0; i < rs->RecordCount(); ++i) {
        listDb->AddItem(rs->Fields(0).Value().to_text());
        rs->MoveNext();
    }
}

void form1::cmdnext_Click() {
    forms::DoEvents();
    // listDb is enabled only while connected, so this check stands for "connected".
    if (!listDb->Enabled()) {
        ask("Please Connect to MySQL Server first", button_set::ok, icon::information);
        cmdconnect->SetFocus();
        return;
    }
    const std::string db = listDb->Text();
    // A typed name is accepted; only an empty box or the placeholder is refused.
    if (db.empty() || db == kNoDatabase) {
        ask("Please select Mysql database or type its name", button_set::ok, icon::information);
        listDb->SetFocus();
        return;
    }
    const std::optional<std::int32_t> port = read_port();
    if (!port)
        return;
    // With Remember checked, the first Next offers to save and returns; a save then clears
    // trigger, so the next Next goes on.
    if (chkremember->Value() == 1 && trigger) {
        offer_to_save(kMySqlSide, boxes());
        return;
    }

    // A snapshot so a failed table query leaves source_db as it was.
    const database_rec before = source_db;
    source_db.db_name = db;
    source_db.host = without_blanks_around(txtHost->Text());
    source_db.user = without_blanks_around(txtUser->Text());
    source_db.password = txtPW->Text();
    source_db.port = *port;
    // The typed port text is kept as well; the finish screen puts it into a scheduled task.
    source_db.port_as_typed = txtPort->Text();
    // The outcome is read from the shared connection's error, not from a return value.
    export_engine->Show_tables(source_db.db_name);
    if (mysql_conn()->Error().Number() != 0) {
        source_db = before;
        ask(mysql_conn()->Error().Description(), button_set::ok, icon::exclamation);
        return;
    }
    Form2& tables = Form2_instance();
    tables.Load();
    // Both lists are cleared so a later pass through this screen starts from the new database's
    // tables with nothing selected.
    tables.lstselected->Clear();
    tables.lstAll->Clear();
    for (std::int16_t i = 0; i < source_db.table_count; ++i)
        tables.lstAll->AddItem(source_db.all_tables[static_cast<std::size_t>(i)].name);
    tables.Show();
    Hide();
}

void form1::cmddisconnect_Click() {
    // The recordset is closed before its connection.
    export_engine->CloseRs();
    export_engine->CloseCn();
    cmddisconnect->SetEnabled(false);
    cmdconnect->SetEnabled(true);
    // Cleared: no database listed, none named.
    listDb->Clear();
    listDb->SetText("");
    listDb->SetEnabled(false);
    cmdnext->SetEnabled(false);
    // Set so the next connection can again be offered for saving.
    trigger = true;
}

void form1::cmdback_Click() {
    registered_screen(shared_screen::start).Show();
    Hide();
}

void form1::leaving() {
    // Leaving the screen disconnects, closing the recordset and connection and resetting the
    // controls.
    cmddisconnect_Click();
}

void form1::connection_saved(const std::string& name) {
    // Cleared so the next Next proceeds instead of offering to save again; the new name joins the
    // preset list.
    trigger = false;
    combconnections->AddItem(name);
}

form1& form1_instance() {
    // Created on first call and never deleted.
    static form1* screen = new form1;
    return *screen;
}
