/*
 * Sends notices to the system log, either as one datagram to the socket named by the environment
 * setting or through syslog(3). say_on_stderr always writes to standard error and also logs when
 * there is no window system, so a run nobody is watching still leaves a trace.
 */
#include "platform/forms/SystemLog.h"

#include "platform/forms/Application.h"

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace forms {
namespace {

constexpr const char* identity = "tabulon";

// One datagram in the form syslog(3) sends: priority, time stamp, identity
// with the process number, the text.
std::string datagram(std::string_view text) {
    // If localtime_r fails, the stamp stays empty and the datagram is still sent without a time.
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) != nullptr)
        std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    return "<" + std::to_string(LOG_USER | LOG_ERR) + ">" + stamp + " " + identity + "[" +
           std::to_string(::getpid()) + "]: " + std::string(text);
}

void send_to_socket(const std::string& path, std::string_view text) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero, which the zero-initialised address supplies,
    // so a path that fills it is dropped.
    if (path.size() >= sizeof address.sun_path)
        return;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const std::string message = datagram(text);
    (void)!::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
}

} // namespace

void system_log(std::string_view text) {
    // A setting that is present but empty counts as unset.
    if (const char* socket = std::getenv(system_log_socket_variable); socket && *socket) {
        send_to_socket(socket, text);
        return;
    }
    ::openlog(identity, LOG_PID, LOG_USER);
    ::syslog(LOG_ERR, "%.*s", static_cast<int>(text.size()), text.data());
    ::closelog();
}

void say_on_stderr(std::string_view text, bool named) {
    if (named)
        std::cerr << exe_name() << ": ";
    std::cerr << text << std::endl;
    if (!has_window_system())
        system_log(text);
}

} // namespace forms
