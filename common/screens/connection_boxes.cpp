/*
 * Connects the connection screens' boxes to the saved connections. refresh reloads the file into
 * the combo, and pick copies a chosen record into the host, port, user and password boxes. clear
 * deletes the file after asking, and offer_to_save hands the box texts to the save dialog.
 * port_of_box checks a typed port.
 */
#include "common/screens/connection_boxes.h"

#include "common/saved_connections.h"
#include "common/screens/frmMessage.h"
#include "common/screens/frmSaveConnection.h"
#include "common/task_file.h"

#include <filesystem>

namespace {

constexpr std::int32_t kHighestPort = 65535;

} // namespace

std::optional<std::int32_t> port_of_box(std::string_view text) {
    std::int32_t port = 0;
    // Beyond what parse_port rejects, the number must be 0 to 65535, so "70000" gives no value.
    if (!parse_port(text, port) || port < 0 || port > kHighestPort)
        return std::nullopt;
    return port;
}

void saved_connection_list::refresh(forms::ComboBox& combconnections) {
    std::string error;
    try {
        const std::string path = connections_file();
        // A missing file is no failure: the combo keeps its items, and any remembered failure is
        // forgotten.
        if (!check_file_exists(path)) {
            shown_failure_.clear();
            return;
        }
        if (load_connections(path, error)) {
            shown_failure_.clear();
            if (combconnections.ListCount() > 0)
                combconnections.Clear();
            for (std::size_t i = 0; i < saved_connection_count(); ++i)
                if (!saved_connections[i].name.empty())
                    combconnections.AddItem(saved_connections[i].name);
            return;
        }
    } catch (const std::filesystem::filesystem_error& e) {
        error = e.what();
    }
    // Each distinct failure is shown once. Repeated refreshes with the same reason stay silent
    // until the reason changes or a refresh succeeds.
    if (error == shown_failure_)
        return;
    shown_failure_ = error;
    show_message("The saved connections could not be read: " + error, button_set::ok,
                 icon::exclamation);
}

void saved_connection_list::pick(forms::ComboBox& combconnections,
                                 const connection_boxes& boxes) const {
    const int index = combconnections.ListIndex();
    if (index < 0)
        return;
    const std::string name = combconnections.List(index);
    // The record is looked up by name, since the combo skips empty-named records and its indices
    // need not match the list's.
    const std::int16_t found = find_connection(name);
    if (found < 0)
        return;
    const saved_connection& c = saved_connections[static_cast<std::size_t>(found)];
    boxes.host->SetText(c.host);
    boxes.port->SetText(c.port);
    boxes.password->SetText(c.password);
    boxes.user->SetText(c.user);
    combconnections.SetText(name);
}

void saved_connection_list::clear(forms::ComboBox& combconnections) {
    std::string path;
    try {
        path = connections_file();
    } catch (const std::filesystem::filesystem_error&) {
        return; // no program folder: no file to clear
    }
    if (!check_file_exists(path))
        return;
    // The question is asked only when there is a file to delete.
    if (show_message("Do you really want to clear saved connections!? ", button_set::yes_no,
                     icon::question) != answer::yes)
        return;
    std::string error;
    if (!delete_connections_file(path, error)) {
        show_message("The saved connections could not be cleared: " + error, button_set::ok,
                     icon::exclamation);
        return;
    }
    // The combo is emptied only after the file is gone.
    combconnections.Clear();
}

void offer_to_save(std::int16_t direction, const connection_boxes& boxes) {
    frmSaveConnection& dialog = frmSaveConnection_instance();
    // The dialog's fields are filled before Show, so it opens with the current box texts.
    dialog.direction = direction;
    dialog.saved_host = boxes.host->Text();
    dialog.saved_username = boxes.user->Text();
    dialog.saved_password = boxes.password->Text();
    dialog.saved_port = boxes.port->Text();
    dialog.Show(forms::ShowMode::Modal);
}
