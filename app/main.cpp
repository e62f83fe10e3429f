/*
 * Starts the program either as an unattended task runner or as the wizard. Without a window
 * system, a task name on the command line is dispatched under a console Qt application and the
 * exit status it set is returned. With no task name there, it says why and returns 2. With a
 * display, the GUI application registers the hosted controls and help handlers and shows the start
 * screen, whose load runs any named task.
 */
#include "app/screens/frmMain.h"
#include "app/task_dispatch.h"
#include "common/screens/HTMLHelpViewer.h"
#include "controls/buttons/kxButtons_H.h"
#include "platform/forms/Application.h"
#include "platform/forms/Form.h"
#include "platform/forms/Runtime.h"
#include "platform/forms/SystemLog.h"
#include "platform/forms/hosting/ComponentControls.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char** argv) {
    forms::set_arguments(argc, argv);
    // Qt sees the program name only: a task name that looks like a Qt option
    // is still a task name.
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};

    if (!forms::has_window_system()) {
        if (forms::command_line().empty()) {
            forms::say_on_stderr("no display (DISPLAY or WAYLAND_DISPLAY): the wizard needs one; "
                                 "give a task name to run a scheduled task");
            return 2;
        }
        QCoreApplication app(qt_argc, qt_argv);
        dispatch_task(forms::command_line(),
                      [](const std::string& text) { forms::say_on_stderr(text, false); });
        return forms::exit_status();
    }

    QApplication app(qt_argc, qt_argv);
    // Screens hide and show one another, so closing the last visible window must not end the
    // program; it ends through the program's own end calls.
    QApplication::setQuitOnLastWindowClosed(false);
    hosting::install_component_controls();
    buttons::RegisterControl();
    forms::set_help_key_handler(show_screen_help);
    forms::set_help_file_viewer(show_help_file);
    frmMain_instance().Show();
    return QApplication::exec();
}
