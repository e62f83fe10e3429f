#pragma once

#include "platform/forms/Application.h"

#include <QImage>
#include <filesystem>
#include <functional>
#include <string_view>

class QWidget;

// Run-time services around the screens: the keystroke sender and the support that
// tests use to drive screens without a person (answering modal screens through
// a hook, clicking, closing by the frame, saving a screen as a PNG).
namespace forms {

class Form;
class Control;

// Sends keystrokes to the active window: "{Tab}" moves the focus to the next
// control, "+{Tab}" to the previous one; other characters are typed into the
// control that has the focus. `wait` processes them before returning.
void SendKeys(std::string_view keys, bool wait = false);

// Opens a file in the program the desktop associates with its type (the
// shell's "open"), without waiting for it. Returns false when no program
// could be started for it. The application's help file (help_file()) is the
// program's own: ShellOpen shows it with the help-file viewer, when one is
// set, as the shell starts the help viewer for a help file.
bool ShellOpen(const std::filesystem::path& path);

// The viewer ShellOpen shows the application's help file with (the program
// sets its help window at start); nullptr removes it.
void set_help_file_viewer(std::function<void()> viewer);

// Test support: receives the paths ShellOpen would open instead of opening
// them. nullptr removes the hook.
void set_shell_open_hook(std::function<bool(const std::filesystem::path& path)> hook);

// Test support: called each time a screen is shown modally, from inside its
// modal wait (after it is visible). The hook answers it, e.g. by clicking a
// button or closing it by its frame. nullptr removes the hook. Without a hook
// the modal wait lasts until the screen is hidden or unloaded.
void set_modal_hook(std::function<void(Form& form)> hook);

// Test support: a left click on a control as the mouse would give it (press
// and release in the middle of its window); on a hosted control the click
// reaches the control's own window.
void click(Control& control);
void click(QWidget* widget);

// Test support: closes a screen by its frame (the window's close box).
void close_by_frame(Form& form);

// The client area of a loaded screen as an image, and saved as a PNG file.
QImage render(Form& form);
void save_png(Form& form, const std::filesystem::path& path);

} // namespace forms
