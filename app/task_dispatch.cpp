#include "app/task_dispatch.h"

#include "app/task_runners.h"
#include "platform/forms/Application.h"
#include "platform/forms/FileSystem.h"
#include "platform/forms/SystemLog.h"

#include <stdexcept>

task_runner_set default_task_runners() {
    return {cmd_mysql2excel, cmd_tabulon, cmd_excel2php};
}

namespace {

void fail(const std::string& reason) {
    forms::say_on_stderr(reason);
    forms::end_program(1);
}

} // namespace

void dispatch_task(const std::string& command_line,
                   const std::function<void(const std::string& text)>& notice,
                   const task_runner_set& runners) {
    if (command_line.empty())
        return;
    forms::DoEvents();

    std::filesystem::path path;
    try {
        // program_file may throw when the program folder cannot be used. ".mdc" is appended to the
        // command line as given, so "nightly" looks for "nightly.mdc".
        path = forms::program_file(command_line + ".mdc");
    } catch (const std::exception& e) {
        fail(std::string("cannot use the program folder: ") + e.what());
        return;
    }
    if (!forms::FileExists(path)) {
        notice("command line is not correct ");
        forms::say_on_stderr("there is no task file " + path.string());
        forms::end_program(1);
        return;
    }

    task_file_number = forms::FreeFile();
    std::string kind;
    try {
        forms::Open(task_file_number, path, forms::FileMode::Input);
        if (!forms::LineInput(task_file_number, kind)) {
            fail("the task file " + path.string() + " is empty");
            return;
        }
    } catch (const std::exception& e) {
        fail(std::string("cannot read the task file: ") + e.what());
        return;
    }

    // Status 1 is set before the runner runs, so a runner that throws or returns early leaves a
    // failure status. Only a run that reaches its end record sets 0.
    forms::set_exit_status(1);
    try {
        if (kind == "mysql")
            runners.mysql2excel();
        else if (kind == "php")
            runners.excel2php();
        else
            runners.tabulon();
    } catch (const std::exception& e) {
        fail(std::string("the task failed: ") + e.what());
        return;
    }
    forms::end_program();
}
