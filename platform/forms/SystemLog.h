#pragma once

#include <string_view>

// Notices of a run that no one may be watching. A scheduled task runs without
// a display, started by cron, which often has no way to deliver what the
// program prints on standard error: such a run also sends every notice to the
// system log, where `journalctl -t tabulon` (or /var/log/syslog) shows it.
namespace forms {

// The setting that names a datagram socket to send system-log notices to,
// instead of the system's own (/dev/log, through syslog(3)).
inline constexpr const char* system_log_socket_variable = "TABULON_SYSLOG_SOCKET";

// Sends one notice to the system log: identity "tabulon", facility user,
// priority err. With TABULON_SYSLOG_SOCKET set, the notice goes to that
// socket as one datagram in the system log's own form
// ("<11>Mmm dd hh:mm:ss tabulon[pid]: text"). A log that cannot take it is
// not an error of the run: the notice is dropped.
void system_log(std::string_view text);

// Writes a notice on standard error as one line: the program's name, ": " and
// the text, or the text alone when `named` is false. Without a window system
// (has_window_system) the text also goes to the system log.
void say_on_stderr(std::string_view text, bool named = true);

} // namespace forms
