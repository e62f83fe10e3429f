/*
 * Drives the help viewer's single help window. Every Show call goes through open_window, which
 * checks the file, reuses or replaces the window, and returns null after a message when it cannot.
 * The caller then picks a page or tab and brings the window forward. The free functions point the
 * one viewer at the application's help file before each use.
 */
#include "common/screens/HTMLHelpViewer.h"

#include "common/screens/frmMessage.h"
#include "platform/forms/Application.h"
#include "platform/forms/FileSystem.h"
#include "platform/forms/Form.h"
#include "platform/help/HelpWindow.h"

#include <QLineEdit>
#include <filesystem>

namespace {

const char* const kCaption = "Tabulon Help";

// A new window opened on one of its tabs shows the contents page beside it.
void show_home_if_new(help::HelpWindow& window) {
    // An empty current page means the window was just opened and shows nothing yet.
    if (window.current_page().empty())
        window.show_home();
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

} // namespace

HTMLHelpViewer::~HTMLHelpViewer() {
    Class_Terminate();
}

void HTMLHelpViewer::ShowContents() {
    if (help::HelpWindow* window = open_window()) {
        show_home_if_new(*window);
        window->show_tab(help::HelpWindow::Tab::Contents);
        window->bring_to_front();
    }
}

void HTMLHelpViewer::Show() {
    if (help::HelpWindow* window = open_window()) {
        window->show_home();
        window->bring_to_front();
    }
}

void HTMLHelpViewer::ShowIndex() {
    if (help::HelpWindow* window = open_window()) {
        show_home_if_new(*window);
        window->show_tab(help::HelpWindow::Tab::Index);
        window->bring_to_front();
        // Focus moves to the tab's input box only after the tab is shown and the window raised, so
        // typing starts there.
        window->index_box()->setFocus();
    }
}

void HTMLHelpViewer::ShowSearch() {
    if (help::HelpWindow* window = open_window()) {
        show_home_if_new(*window);
        window->show_tab(help::HelpWindow::Tab::Search);
        window->bring_to_front();
        window->search_box()->setFocus();
    }
}

void HTMLHelpViewer::ShowContext(std::int32_t lngContextID) {
    // The number is recorded before opening, so LastContext changes even when no window can be
    // opened.
    last_context_ = lngContextID;
    if (help::HelpWindow* window = open_window()) {
        window->show_context(lngContextID);
        window->bring_to_front();
    }
}

void HTMLHelpViewer::Unload() {
    if (!window_)
        return;
    window_->close();
    window_ = nullptr;
}

void HTMLHelpViewer::Class_Terminate() {
    Unload();
}

help::HelpWindow* HTMLHelpViewer::open_window() {
    if (!forms::FileExists(help_file_)) {
        show_message("The help file '" + help_file_ + "' was not found.", button_set::ok,
                     icon::exclamation);
        return nullptr;
    }
    // equivalent compares the files themselves, so two spellings of one path reuse the window; an
    // error counts as different.
    if (window_ && same_file(window_->book().contents_page(), help_file_))
        return window_;
    // The old window is closed before a new one is made, which keeps one window at a time.
    Unload();
    try {
        window_ = new help::HelpWindow(help::HelpBook::open(help_file_), kCaption);
    } catch (const help::HelpError& e) {
        show_message(e.what(), button_set::ok, icon::exclamation);
        return nullptr;
    }
    forms::take_input_while_modal(window_);
    return window_;
}

HTMLHelpViewer& help_viewer() {
    static HTMLHelpViewer* viewer = new HTMLHelpViewer;
    return *viewer;
}

void show_help_file() {
    // The file is set on each call, so the viewer uses the application's help file even after
    // other code pointed it elsewhere.
    help_viewer().HelpFile(forms::help_file());
    help_viewer().Show();
}

void show_screen_help(forms::Form& screen) {
    help_viewer().HelpFile(forms::help_file());
    help_viewer().ShowContext(screen.HelpContextID());
}
