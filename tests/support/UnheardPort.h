#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// A loopback port on which nothing listens while this lives: bound, never
// listening, so a connection to it is refused at once (and no other program
// can take the port meanwhile).
class UnheardPort {
public:
    UnheardPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~UnheardPort() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UnheardPort(const UnheardPort&) = delete;
    UnheardPort& operator=(const UnheardPort&) = delete;

    // The port, 0 when none could be bound.
    int port() const { return port_; }
    std::string text() const { return std::to_string(port_); }

private:
    int fd_;
    int port_ = 0;
};
