#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

// The application object of the form and control run time: what the program
// knows about itself (program folder, file name, command line, help-file
// setting) and ending the program. Needs no window system, so unattended runs
// use it without a display.
namespace forms {

// Takes the program's arguments as main() received them. The command line is
// argv[1] onward joined by single blanks, exactly (no trimming, no unquoting);
// argv[0] gives the program's file name.
void set_arguments(int argc, const char* const* argv);

// The command line: argv[1..] joined by single blanks; empty when the program
// was started without arguments.
const std::string& command_line();

// The program's file name without folder ("tabulon").
std::string exe_name();

// The folder that holds the running executable.
std::filesystem::path exe_folder();

// The running executable's full path (what a scheduled task starts).
std::filesystem::path exe_path();

// The program folder, where the program keeps its files (task files, saved
// connections): $TABULON_HOME when set, else $XDG_DATA_HOME/tabulon, else
// ~/.local/share/tabulon. Created (with its parents) on first use, the last
// level with mode 0700. Throws std::filesystem::filesystem_error when it
// cannot be created.
std::filesystem::path program_folder();

// The program folder joined with a file name: program_folder() / name.
std::filesystem::path program_file(const std::string& name);

// A file that ships with the program (template workbook, help pages): found in
// the program folder first, then beside the executable. Returns the path
// beside the executable when it is in neither place.
std::filesystem::path shipped_file(const std::string& name);

// The application's help-file setting (a path; empty until set).
const std::string& help_file();
void set_help_file(const std::string& path);

// Exit status that end_program() uses when none is given. 0 at start.
int exit_status();
void set_exit_status(int status);

// Ends the program at once: every numbered file (FileSystem.h) is closed,
// standard streams are flushed and the process exits with the status,
// without unload handlers or destructors of screens and objects.
//
// When a test has installed an end hook, end_program calls the hook with the
// status instead of exiting and then returns: callers therefore write
// `end_program(); return;`.
void end_program();
void end_program(int status);

// Processes the pending window messages (events) once and returns; does
// nothing before the program has created its Qt application object.
void DoEvents();

// Processes pending window messages at most once per interval: the first call
// does, later calls only when the interval has passed since the last pass.
// Loops that give way to the user interface for every row stay responsive
// without paying for an event-loop pass on each one.
class PacedEvents {
public:
    explicit PacedEvents(std::chrono::milliseconds interval = std::chrono::milliseconds(10));
    void operator()();

private:
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_{};
    bool started_ = false;
};

// True when the program can open windows: DISPLAY or WAYLAND_DISPLAY is set,
// or QT_QPA_PLATFORM names a platform (tests use "offscreen").
bool has_window_system();

// Test support: replace the process exit by a hook (nullptr restores it).
// Installing or removing the hook clears program_ending().
void set_end_hook(std::function<void(int status)> hook);

// Test support: a hook called each time the program offers to process pending
// messages, before the pass: every DoEvents() and every call of a PacedEvents,
// whether or not its interval lets a pass through. A test acts there as a user
// would between two passes, at a point the program's work reaches rather than
// at a moment of the clock (nullptr removes it).
void set_pending_events_hook(std::function<void()> hook);

// True once end_program() has run under a test's end hook: screens then no
// longer show.
bool program_ending();

} // namespace forms
