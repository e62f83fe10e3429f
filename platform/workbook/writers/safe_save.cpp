#include "platform/workbook/safe_save.h"

#include "platform/workbook/WriteError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace workbook {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail_io(const std::string& what, const fs::path& path, int err) {
    throw WriteError(WriteErrorKind::Io, what + " " + path.string() + ": " + std::strerror(err));
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

fs::path resolve_target(const fs::path& path) {
    fs::path p = fs::absolute(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(p, ec))
            return p;
        const fs::path link = fs::read_symlink(p, ec);
        if (ec)
            return p;
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    throw WriteError(WriteErrorKind::Io, "Too many levels of symbolic links: " + path.string());
}

void atomic_replace(const fs::path& target_path,
                    const std::function<void(const fs::path& temp)>& write) {
    const fs::path target = resolve_target(target_path);
    const fs::path folder = target.parent_path();
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        fail_io("Cannot create a temporary file in", folder, errno);
    const fs::path temp = pattern;

    struct stat st {};
    mode_t mode;
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::close(fd);

    try {
        write(temp);
        const int wfd = ::open(temp.c_str(), O_RDWR);
        if (wfd < 0)
            fail_io("Cannot reopen", temp, errno);
        const bool ok = ::fchmod(wfd, mode) == 0 && ::fsync(wfd) == 0;
        const int err = errno;
        ::close(wfd);
        if (!ok)
            fail_io("Cannot sync", temp, err);
        if (::rename(temp.c_str(), target.c_str()) != 0)
            fail_io("Cannot replace", target, errno);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    sync_folder(folder);
}

namespace {

fs::path lock_key(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
    return ec ? fs::absolute(path) : p;
}

std::mutex registry_mutex;
std::map<fs::path, std::weak_ptr<void>>& registry() {
    static std::map<fs::path, std::weak_ptr<void>> map;
    return map;
}

bool lock_file_beside(const fs::path& path) {
    const fs::path folder = path.parent_path();
    const std::string name = path.filename().string();
    std::error_code ec;
    return fs::exists(folder / (".~lock." + name + "#"), ec) ||
           fs::exists(folder / ("~$" + name), ec);
}

bool record_lock_elsewhere(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

} // namespace

struct WorkbookLock::Entry {
    int fd = -1;
    ~Entry() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool workbook_in_use(const fs::path& path) {
    const fs::path key = lock_key(path);
    if (lock_file_beside(key))
        return true;
    {
        std::lock_guard guard(registry_mutex);
        const auto it = registry().find(key);
        if (it != registry().end() && !it->second.expired())
            return false; // the lock is this process's own
    }
    const int fd = ::open(key.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool busy = record_lock_elsewhere(fd);
    if (!busy) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            busy = errno == EWOULDBLOCK;
        else
            ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return busy;
}

namespace {

// Opens the file and takes the exclusive lock; -1 when the file does not exist.
int take_lock(const fs::path& key) {
    const int fd = ::open(key.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return -1;
        fail_io("Cannot open", key, errno);
    }
    if (record_lock_elsewhere(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw WriteError(WriteErrorKind::InUse, "The file " + key.string() + " is in use.");
    }
    return fd;
}

} // namespace

WorkbookLock::WorkbookLock(const fs::path& path) : path_(lock_key(path)) {
    std::lock_guard guard(registry_mutex);
    auto& slot = registry()[path_];
    if (auto shared = slot.lock()) {
        entry_ = std::static_pointer_cast<Entry>(shared);
        return;
    }
    if (lock_file_beside(path_))
        throw WriteError(WriteErrorKind::InUse, "The file " + path_.string() + " is in use.");
    auto entry = std::make_shared<Entry>();
    entry->fd = take_lock(path_);
    entry_ = entry;
    slot = entry_;
}

WorkbookLock::~WorkbookLock() {
    std::lock_guard guard(registry_mutex);
    entry_.reset();
    const auto it = registry().find(path_);
    if (it != registry().end() && it->second.expired())
        registry().erase(it);
}

void WorkbookLock::relock() {
    std::lock_guard guard(registry_mutex);
    const int old = entry_->fd;
    entry_->fd = take_lock(path_);
    if (old >= 0)
        ::close(old);
}

} // namespace workbook
