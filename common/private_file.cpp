/*
 * Replaces a file in one step with owner-only permissions. The contents go to a temporary file in
 * the same folder, which gets its final mode and is synced before rename swaps it in, so readers
 * see either the old file or the whole new one.
 */
#include "common/private_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string failure(const std::string& what, const std::string& path, int err) {
    return "cannot " + what + " '" + path + "': " + std::strerror(err);
}

// The file a path names: through a symbolic link, the file it points to (the link stays).
std::filesystem::path file_named_by(const std::string& path) {
    // weakly_canonical follows the whole chain of links. If that fails, the link path itself is
    // used, and rename then replaces the link.
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec))
        return path;
    const auto target = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec);
    return ec ? std::filesystem::path(path) : target;
}

// Writes all of contents to fd; false with errno set when a write fails.
bool write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write leaves the rest in contents for the next round.
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

bool write_private_file(const std::string& path, std::string_view contents, std::string& error) {
    const std::filesystem::path target = file_named_by(path);
    mode_t mode = 0600;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            error = failure("write", path, EISDIR);
            return false;
        }
        // Only the permission bits are kept, so an existing 0640 file stays 0640 rather than being
        // reset to 0600.
        mode = existing.st_mode & 07777;
    }
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // The temporary file sits in the same folder as the target, so rename stays within one file
    // system and replaces the file in one step.
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkostemp creates the temporary file readable and writable by its owner only.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = failure("write", path, errno);
        return false;
    }
    const bool written = write_all(fd, contents) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // errno is saved before close, which may overwrite it. When close alone fails, its own errno
    // is reported instead.
    const int write_error = errno;
    if (::close(fd) != 0 || !written) {
        error = failure("write", path, written ? errno : write_error);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        error = failure("write", path, errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}
