#pragma once

#include "platform/forms/Controls.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the two connection screens (the Excel side's and the MySQL-to-Excel
// one) do alike with their connection boxes and saved connections.

// A screen's host, user, password and port boxes.
struct connection_boxes {
    forms::TextBox* host = nullptr;
    forms::TextBox* user = nullptr;
    forms::TextBox* password = nullptr;
    forms::TextBox* port = nullptr;
};

// The port a connection screen connects to: a whole number from 0 to 65535,
// blanks around it allowed; nullopt for any other text.
std::optional<std::int32_t> port_of_box(std::string_view text);

// What a connection screen says about any other port text.
inline constexpr const char* invalid_port_message = "please enter a valid port number";

// The saved connections as a connection screen lists, picks and clears them.
class saved_connection_list {
public:
    // When "conn.txt" is there, loads it and fills combconnections with the
    // names in list order; when it is missing nothing changes. A file that
    // cannot be read leaves the list and the box as they were and shows its
    // reason once: again only after it was read once more or failed
    // otherwise (each message box that closes activates the screen again).
    void refresh(forms::ComboBox& combconnections);

    // The entry at combconnections' list index: its host, port, password and
    // user go into the boxes and the box shows its name. A name that is not
    // among the saved connections changes nothing.
    void pick(forms::ComboBox& combconnections, const connection_boxes& boxes) const;

    // When "conn.txt" is there, asks "Do you really want to clear saved
    // connections!? " and on Yes deletes it and empties combconnections; the
    // list in memory stays. A file that cannot be deleted is reported and the
    // box kept.
    void clear(forms::ComboBox& combconnections);

private:
    std::string shown_failure_;
};

// Shows the save-connection dialog modally for the screen that direction
// names (0 MySQL-to-Excel, 1 Excel side), with the four boxes' texts as typed.
void offer_to_save(std::int16_t direction, const connection_boxes& boxes);
