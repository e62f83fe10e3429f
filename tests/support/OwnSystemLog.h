#pragma once

#include <array>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// A system log of a test's own: a datagram socket that the program is pointed
// at through TABULON_SYSLOG_SOCKET (platform/forms/SystemLog.h).
class OwnSystemLog {
public:
    explicit OwnSystemLog(const std::filesystem::path& path) : path_(path.string()) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ = fd_ >= 0 && path_.size() < sizeof address.sun_path &&
                 ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~OwnSystemLog() {
        if (fd_ >= 0)
            ::close(fd_);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    OwnSystemLog(const OwnSystemLog&) = delete;
    OwnSystemLog& operator=(const OwnSystemLog&) = delete;

    bool bound() const { return bound_; }
    std::string setting() const { return "TABULON_SYSLOG_SOCKET=" + path_; }

    // The messages received so far (and not read before), one per datagram.
    std::vector<std::string> messages() const {
        std::vector<std::string> received;
        std::array<char, 65536> buffer{};
        for (ssize_t n; (n = ::recv(fd_, buffer.data(), buffer.size(), 0)) >= 0;)
            received.emplace_back(buffer.data(), static_cast<std::size_t>(n));
        return received;
    }

    // The text of a message sent as syslog(3) sends it from the identity
    // "tabulon" with facility user and priority err; "" when it is not.
    static std::string logged_text(const std::string& message) {
        static const std::regex form(
            R"(<11>[A-Z][a-z]{2} [ \d]\d \d{2}:\d{2}:\d{2} tabulon\[\d+\]: ([^]*))");
        std::smatch match;
        return std::regex_match(message, match, form) ? match[1].str() : std::string();
    }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};
