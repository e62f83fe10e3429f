#pragma once

#include "platform/help/HelpWindow.h"

#include <QPointer>
#include <cstdint>
#include <string>

namespace forms {
class Form;
}

// The program's help viewer: it opens the help file (the contents page of the
// program's HTML help) in the help window, at its contents, index or search or
// at the topic of a context number. Help buttons and the help key reach it
// through show_screen_help (program_screen::show_help).
//
// There is one help window at a time: each Show opens it, or reuses the one
// still open for the same help file, and brings it to the front. The window
// belongs to no screen: it stays open when screens hide or unload, and it
// takes input while a screen is shown modally. A help file that does not exist
// or cannot be read opens no window; the message box says so.
class HTMLHelpViewer {
public:
    HTMLHelpViewer() = default;
    // Class_Terminate: closes the window.
    ~HTMLHelpViewer();
    HTMLHelpViewer(const HTMLHelpViewer&) = delete;
    HTMLHelpViewer& operator=(const HTMLHelpViewer&) = delete;

    const std::string& HelpFile() const { return help_file_; }
    void HelpFile(const std::string& strFileName) { help_file_ = strFileName; }

    // The Contents tab.
    void ShowContents();
    // The contents page.
    void Show();
    // The Index tab.
    void ShowIndex();
    // The Search tab.
    void ShowSearch();
    // The page mapped to the context number; the contents page when no page
    // claims the number.
    void ShowContext(std::int32_t lngContextID);
    // Closes the window when it is still open; else does nothing.
    void Unload();
    void Class_Terminate();

    // The context number of the last ShowContext, 0 before the first.
    std::int32_t LastContext() const { return last_context_; }
    // The window last opened, while it is open; nullptr otherwise.
    help::HelpWindow* window() const { return window_; }

private:
    // Opens the window, or reuses the one open for the help file; nullptr
    // (after the message) when the help file cannot be opened.
    help::HelpWindow* open_window();

    std::string help_file_;
    QPointer<help::HelpWindow> window_;
    std::int32_t last_context_ = 0;
};

// The program's one help viewer, created on first use and kept until the
// program ends (which discards it without Class_Terminate).
HTMLHelpViewer& help_viewer();

// What the help key does on a screen, as its Help button does: the
// application's help file at the screen's help context number. The program
// gives it to forms::set_help_key_handler at start.
void show_screen_help(forms::Form& screen);

// The application's help file at its contents page, as the shell's "open" of
// the help file shows it. The program gives it to forms::set_help_file_viewer
// at start.
void show_help_file();
