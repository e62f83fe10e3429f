/*
 * Helpers that run shell commands, Python fixture scripts and the dump tool for the workbook
 * tests. Each returns the child's exit status, or -1 when the child cannot be started or did not
 * exit normally.
 */
#include "tests/platform/workbook/Fixtures.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>

int run_command(const std::string& command, std::string* output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buf;
    std::string text;
    while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe))
        text.append(buf.data(), n);
    const int status = pclose(pipe);
    if (output)
        *output = text;
    // A child ended by a signal gives -1, the same value as a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_script(const std::string& script_and_args, std::string* output) {
    return run_command("/usr/bin/python3 " WORKBOOK_FIXTURE_SCRIPTS "/" + script_and_args, output);
}

int dump_workbook(const std::string& workbook, const std::string& dump_path) {
    // The dump reaches dump_path by shell redirection, so a nonzero status can also come from the
    // shell failing to write it.
    return run_command(WBDUMP_PATH " '" + workbook + "' > '" + dump_path + "'");
}
