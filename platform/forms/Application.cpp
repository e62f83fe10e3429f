/*
 * Keeps what the program knows about itself in one lazily created AppState: the joined command
 * line, the executable's file name, the help-file path, the exit status and two test hooks.
 * set_arguments fills the command line and name from main's arguments, and the folder functions
 * derive paths from environment variables and /proc/self/exe. end_program closes the numbered
 * files and then either exits at once or, under a test hook, marks the program as ending and
 * returns. DoEvents and PacedEvents give the pending-events hook its turn before any Qt event
 * pass.
 */
#include "platform/forms/Application.h"

#include "platform/forms/FileSystem.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

namespace forms {
namespace {

struct AppState {
    std::string command;
    // Starts as "tabulon" so exe_name() has a value before set_arguments runs, or when argv[0] is
    // null.
    std::string exe_name = "tabulon";
    std::string help_file;
    int exit_status = 0;
    std::function<void(int)> end_hook;
    bool ending = false;
    std::function<void()> events_hook;
};

AppState& state() {
    // A function-local static is built on first use, so any file may call these functions during
    // its own static initialisation.
    static AppState s;
    return s;
}

// Calls the test's hook, if any, where the program offers to process pending
// messages; a copy, so the hook may remove itself.
void offer_pending_events() {
    if (state().events_hook) {
        const std::function<void()> hook = state().events_hook;
        hook();
    }
}

std::filesystem::path default_home() {
    // Tried in order, and an empty variable counts as unset. With none of the three set, the
    // folder is /tmp/.local/share/tabulon.
    if (const char* home = std::getenv("TABULON_HOME"); home && *home)
        return home;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::filesystem::path(data) / "tabulon";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share" / "tabulon";
}

} // namespace

void set_arguments(int argc, const char* const* argv) {
    auto& s = state();
    s.command.clear();
    // Each argument is appended as it stands: argv {"tabulon", "-a", "b c"} gives "-a b c", so the
    // boundary inside "b c" is lost.
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            s.command += ' ';
        s.command += argv[i];
    }
    if (argc > 0 && argv[0])
        s.exe_name = std::filesystem::path(argv[0]).filename().string();
}

const std::string& command_line() {
    return state().command;
}

std::string exe_name() {
    return state().exe_name;
}

std::filesystem::path exe_path() {
    std::error_code ec;
    // Reads the link the Linux kernel keeps for the running process. When it cannot be read, the
    // fallback is the current folder joined with the file name, which need not exist.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path() / state().exe_name;
    return exe;
}

std::filesystem::path exe_folder() {
    return exe_path().parent_path();
}

std::filesystem::path program_folder() {
    auto folder = default_home();
    // Only a missing folder is created and given mode 0700; an existing folder keeps whatever mode
    // it has. create_directories throws on failure.
    if (!std::filesystem::is_directory(folder)) {
        std::filesystem::create_directories(folder);
        if (::chmod(folder.c_str(), 0700) != 0)
            throw std::filesystem::filesystem_error(
                "cannot set the mode of the program folder", folder,
                std::error_code(errno, std::generic_category()));
    }
    return folder;
}

std::filesystem::path program_file(const std::string& name) {
    return program_folder() / name;
}

std::filesystem::path shipped_file(const std::string& name) {
    // program_file goes through program_folder, so merely looking for a shipped file may create
    // the program folder, or throw.
    auto own = program_file(name);
    if (std::filesystem::exists(own))
        return own;
    return exe_folder() / name;
}

const std::string& help_file() {
    return state().help_file;
}

void set_help_file(const std::string& path) {
    state().help_file = path;
}

int exit_status() {
    return state().exit_status;
}

void set_exit_status(int status) {
    state().exit_status = status;
}

void end_program() {
    end_program(state().exit_status);
}

void end_program(int status) {
    // Files are closed before the hook check, so tests see them closed as well.
    CloseAll();
    if (state().end_hook) {
        // Set before the hook runs, so the hook already sees program_ending() true.
        state().ending = true;
        state().end_hook(status);
        return;
    }
    // _Exit runs no atexit handlers and no destructors and flushes nothing, so every C stream is
    // flushed here first.
    std::fflush(nullptr);
    std::_Exit(status);
}

void set_end_hook(std::function<void(int status)> hook) {
    state().end_hook = std::move(hook);
    state().ending = false;
}

void DoEvents() {
    offer_pending_events();
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

PacedEvents::PacedEvents(std::chrono::milliseconds interval) : interval_(interval) {}

void PacedEvents::operator()() {
    const auto now = std::chrono::steady_clock::now();
    // The first call always passes because started_ is false. Calls that are skipped still offer
    // the hook its turn.
    if (started_ && now - last_ < interval_) {
        offer_pending_events();
        return;
    }
    started_ = true;
    last_ = now;
    DoEvents();
}

bool has_window_system() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* v = std::getenv(name); v && *v)
            return true;
    return false;
}

void set_pending_events_hook(std::function<void()> hook) {
    state().events_hook = std::move(hook);
}

bool program_ending() {
    return state().ending;
}

} // namespace forms
