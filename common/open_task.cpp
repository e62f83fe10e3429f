/*
 * Finds the task file in the program folder under the command line plus ".mdc" and hands its open
 * numbered stream to read_task_rest.
 */
#include "common/open_task.h"

#include "common/task_file.h"
#include "platform/forms/Application.h"
#include "platform/forms/FileSystem.h"

#include <exception>

int task_file_number = 0;

bool read_open_task(std::string_view kind, task_file& task, std::string& error) {
    bool read = false;
    try {
        const std::string path = forms::program_file(forms::command_line() + ".mdc").string();
        read = read_task_rest(kind, forms::InputStream(task_file_number), path, task, error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // This runs after success, failure and an exception alike, so the numbered file never stays
    // open.
    forms::Close(task_file_number);
    return read;
}
