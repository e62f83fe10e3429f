/*
 * Implements the save-connection dialog. Form_Load copies the public saved_* values into the
 * captions, so they must be set before the dialog loads. Save checks the name and password,
 * reloads the connections file, appends the connection and rewrites the file; if the write fails,
 * it restores the in-memory list. It then tells the caller registered for direction and closes.
 * Callers live in a static map keyed by direction and filled through set_save_connection_caller.
 */
#include "common/screens/frmSaveConnection.h"

#include "common/saved_connections.h"
#include "common/scramble_text.h"
#include "common/screens/frmMessage.h"

#include <QPainter>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace {

// The map is a function-local static, so it exists on first use whatever the order of static
// initialisation.
std::map<std::int16_t, save_connection_caller*>& callers() {
    static std::map<std::int16_t, save_connection_caller*> registered;
    return registered;
}

void show_save_failure(const std::string& reason) {
    show_message("The connection could not be saved: " + reason, button_set::ok, icon::exclamation);
}

} // namespace

QImage save_connection_picture() {
    QImage image(48, 56, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A drum of three discs, as databases are drawn.
    const QColor rim(20, 50, 120);
    QLinearGradient side(0, 0, 40, 0);
    side.setColorAt(0, QColor(90, 140, 215));
    side.setColorAt(1, QColor(30, 80, 165));
    p.setPen(QPen(rim, 1.5));
    p.setBrush(side);
    p.drawRect(QRectF(4, 10, 36, 34));
    // The two lower ellipses draw the seams between discs; the top ellipse is drawn last with a
    // lighter brush, so it lies over the body as the lid.
    for (const qreal y : {36.0, 23.0})
        p.drawEllipse(QRectF(4, y, 36, 12));
    p.setBrush(QColor(170, 200, 240));
    p.drawEllipse(QRectF(4, 4, 36, 12));
    // A gold bookmark over its right edge.
    QPolygonF mark;
    mark << QPointF(32, 22) << QPointF(44, 22) << QPointF(44, 53) << QPointF(38, 47)
         << QPointF(32, 53);
    p.setPen(QPen(QColor(130, 90, 10), 1.2));
    p.setBrush(QColor(245, 190, 60));
    p.drawPolygon(mark);
    return image;
}

frmSaveConnection::frmSaveConnection() : program_screen("frmSaveConnection") {}

void frmSaveConnection::Design() {
    SetCaption("Tabulon");
    SetBorderStyle(forms::BorderStyle::FixedDialog);
    SetClientSize(4560, 2880);

    Image1 = add<forms::Image>("Image1", 240, 120, 720, 840);
    Image1->SetPicture(save_connection_picture());

    forms::Font bold;
    bold.Bold = true;
    lblTitle = add<forms::Label>("lblTitle", 1200, 120, 2475, 285);
    lblTitle->SetFont(bold);
    lblTitle->SetCaption("Save Connection As :");
    txtConnectionName = add<forms::TextBox>("txtConnectionName", 1200, 480, 3060, 360);

    // The captions end where the values begin.
    auto caption = [this](const char* name, const char* text, float left, float top) {
        // A width of 1335 - left puts every caption's right edge at 1335, just before the value
        // labels that start at 1485.
        auto* label = add<forms::Label>(name, left, top, 1335 - left, 285);
        label->SetAlignment(1);
        label->SetCaption(text);
        return label;
    };
    auto value = [this](const char* name, float top) {
        return add<forms::Label>(name, 1485, top, 2775, 285);
    };
    Label3 = caption("Label3", "User name :", 240, 960);
    lblUser = value("lblUser", 960);
    Label5 = caption("Label5", "Host :", 855, 1380);
    lblHost = value("lblHost", 1380);
    Label4 = caption("Label4", "Port number :", 75, 1800);
    lblPort = value("lblPort", 1800);

    cmdsave = add_button("cmdsave", "Save", 480, 2280, 1575, 405, [this] { cmdsave_Click(); });
    SetDefaultButton(cmdsave);
    cmdcancel =
        add_button("cmdcancel", "Cancel", 2520, 2280, 1575, 405, [this] { cmdcancel_Click(); });
}

void frmSaveConnection::Form_Load() {
    lblHost->SetCaption(saved_host);
    lblPort->SetCaption(saved_port);
    lblUser->SetCaption(saved_username);
}

void frmSaveConnection::Form_Activate() {
    txtConnectionName->SetFocus();
}

void frmSaveConnection::cmdcancel_Click() {
    Unload();
}

void frmSaveConnection::cmdsave_Click() {
    const std::string name = txtConnectionName->Text();
    // An empty name is refused with a notice and the dialog stays open; only exact emptiness is
    // checked, so a name made of spaces passes.
    if (name.empty()) {
        show_message("please enter a valid connection name", button_set::ok, icon::information);
        return;
    }
    std::string path;
    // Any exception from locating the file or checking the password is reported as a save failure,
    // and nothing is written.
    try {
        path = connections_file();
        if (!password_can_be_stored(saved_password)) {
            show_message(unstorable_password_message, button_set::ok, icon::exclamation);
            return;
        }
    } catch (const std::exception& e) {
        show_save_failure(e.what());
        return;
    }
    // The connections of the file as it is now: a file that cannot be read
    // is not written over, for its connections would be lost.
    std::string error;
    if (!load_connections(path, error)) {
        show_save_failure(error);
        return;
    }
    // The snapshot lets a failed write put saved_connections back, so memory matches what is on
    // disk.
    const std::vector<saved_connection> before = saved_connections;
    add_connection(name, saved_host, saved_username, saved_password, saved_port);
    if (!save_connections(path, error)) {
        saved_connections = before;
        show_save_failure(error);
        return;
    }
    // Only a registered, non-null caller is told; without one the connection is still saved and
    // the dialog still closes.
    if (auto it = callers().find(direction); it != callers().end() && it->second)
        it->second->connection_saved(name);
    Unload();
}

frmSaveConnection& frmSaveConnection_instance() {
    static frmSaveConnection* dialog = new frmSaveConnection;
    return *dialog;
}

// Passing nullptr keeps the key, but cmdsave_Click skips null entries, so it works as removal.
void set_save_connection_caller(std::int16_t direction, save_connection_caller* caller) {
    callers()[direction] = caller;
}
