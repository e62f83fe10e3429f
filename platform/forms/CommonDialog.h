#pragma once

#include <functional>
#include <optional>
#include <string>

// The common file dialog the screens use: a filter, a file name, shown in its
// Save or Open form. The filter is "description|patterns|description|patterns"
// with patterns separated by ";" ("Excel files|*.xls;*.xlsx"); the dialog
// shows each description as it stands. Cancelling leaves FileName as it was,
// the proposed name included. The Save form does not question a file that
// exists. The dialog writes no settings (history, last folder) to disk.
namespace forms {

class CommonDialog {
public:
    std::string Filter;
    std::string FileName;
    std::string DialogTitle;
    std::string InitDir;

    // Shows the dialog modally; returns true when the user chose a file (which
    // is then in FileName).
    bool ShowSave();
    bool ShowOpen();
};

// Test support: answers every file dialog instead of showing it. The hook gets
// the dialog and whether it is the Save form, and returns the chosen file name
// or std::nullopt for a cancelled dialog. nullptr removes the hook.
void set_file_dialog_hook(
    std::function<std::optional<std::string>(const CommonDialog& dialog, bool save)> hook);

// The Qt name filter for a filter text: "Excel files (*.xls *.xlsx);;...".
std::string qt_name_filter(const std::string& filter);

} // namespace forms
