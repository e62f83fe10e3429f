#include "common/private_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string failure(const std::string& what, const std::string& path, int err) {
    return "cannot " + what + " '" + path + "': " + std::strerror(err);
}

} // namespace

bool write_private_file(const std::string& path, std::string_view contents, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = failure("open", path, errno);
        return false;
    }
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = failure("write", path, errno);
            ::close(fd);
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0) {
        error = failure("write", path, errno);
        return false;
    }
    return true;
}
