#include "platform/workbook/safe_save.h"

#include "platform/workbook/WriteError.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace workbook {
namespace fs = std::filesystem;

struct detail::LockEntry {
    int fd = -1;
    ~LockEntry() {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

using detail::LockEntry;

constexpr std::string_view kTempPrefix = ".~tabulon-";
constexpr std::size_t kTempDigits = 8;
// Tries at a temporary name that another writer or a cleanup got first.
constexpr int kTempTries = 16;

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

fs::path lock_key(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
    return ec ? fs::absolute(path) : p;
}

std::mutex registry_mutex;
std::map<fs::path, std::weak_ptr<LockEntry>>& registry() {
    static std::map<fs::path, std::weak_ptr<LockEntry>> map;
    return map;
}

// The lock this process holds on the file of key, if any; registry_mutex held.
std::shared_ptr<LockEntry> held_entry(const fs::path& key) {
    const auto it = registry().find(key);
    return it == registry().end() ? nullptr : it->second.lock();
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

// True when fd is open on the file that path names now.
bool same_file(int fd, const fs::path& path) {
    struct stat open_file {};
    struct stat named {};
    return fd >= 0 && ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Moves the lock of entry to the file key names now, unless it is there already; registry_mutex
// held.
void move_lock(LockEntry& entry, const fs::path& key) {
    if (same_file(entry.fd, key))
        return;
    const int old = entry.fd;
    entry.fd = take_lock(key);
    if (old >= 0)
        ::close(old);
}

// After path was replaced by a rename: a lock this process holds on it goes to the new file.
void follow_replacement(const fs::path& path) {
    const fs::path key = lock_key(path);
    std::lock_guard guard(registry_mutex);
    if (const auto entry = held_entry(key))
        move_lock(*entry, key);
}

// True when this process's lock on path is on the file path names now.
bool holds_lock_on(const fs::path& path) {
    const fs::path key = lock_key(path);
    std::lock_guard guard(registry_mutex);
    const auto entry = held_entry(key);
    return entry && same_file(entry->fd, key);
}

std::string random_digits() {
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    std::lock_guard guard(mutex);
    char digits[kTempDigits + 1];
    std::snprintf(digits, sizeof digits, "%08llx",
                  static_cast<unsigned long long>(engine() & 0xFFFFFFFFull));
    return digits;
}

// Removes the temporary files of target's name in its folder that no process holds locked.
// Each is locked before it is removed, so a writer that locks its new temporary file a moment
// after creating it either keeps it or sees it gone and takes another.
void remove_leftovers(const fs::path& target) {
    const fs::path folder = target.parent_path();
    const std::string target_name = target.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_temporary_name_of(name, target_name))
            continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            !record_lock_elsewhere(fd) && same_file(fd, it->path()))
            ::unlink(it->path().c_str());
        ::close(fd);
    }
}

// A new, empty temporary file beside target under this process's lock.
std::pair<fs::path, std::unique_ptr<WorkbookLock>> locked_temp_beside(const fs::path& target) {
    const fs::path folder = target.parent_path();
    int err = 0;
    for (int attempt = 0; attempt < kTempTries; ++attempt) {
        const fs::path temp = folder / (std::string(kTempPrefix) + random_digits() + "." +
                                        target.filename().string());
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            err = errno;
            if (err == EEXIST)
                continue;
            break;
        }
        ::close(fd);
        try {
            auto lock = std::make_unique<WorkbookLock>(temp);
            if (holds_lock_on(temp))
                return {temp, std::move(lock)};
        } catch (const WriteError& e) {
            if (e.kind() != WriteErrorKind::InUse)
                throw;
        }
        // A cleanup took the file between its creation and the lock.
        err = EEXIST;
    }
    fail_io("Cannot create a temporary file in", folder, err);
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

bool is_temporary_name_of(std::string_view name, std::string_view target_name) {
    while (name.size() > kTempPrefix.size() + kTempDigits + 1 && name.starts_with(kTempPrefix)) {
        const std::string_view digits = name.substr(kTempPrefix.size(), kTempDigits);
        const bool hexadecimal = digits.find_first_not_of("0123456789abcdef") == std::string::npos;
        if (!hexadecimal || name[kTempPrefix.size() + kTempDigits] != '.')
            return false;
        name.remove_prefix(kTempPrefix.size() + kTempDigits + 1);
        if (name == target_name)
            return true;
    }
    return false;
}

void atomic_replace(const fs::path& target_path,
                    const std::function<void(const fs::path& temp)>& write) {
    const fs::path target = resolve_target(target_path);
    const fs::path folder = target.parent_path();
    remove_leftovers(target);
    auto [temp, lock] = locked_temp_beside(target);

    struct stat st {};
    mode_t mode;
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    try {
        write(temp);
        const int wfd = ::open(temp.c_str(), O_RDWR | O_CLOEXEC);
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
    // The temporary file's lock goes before the target's own lock moves to the new file, which
    // it now is.
    lock.reset();
    sync_folder(folder);
    follow_replacement(target);
}

bool workbook_in_use(const fs::path& path) {
    const fs::path key = lock_key(path);
    if (lock_file_beside(key))
        return true;
    {
        std::lock_guard guard(registry_mutex);
        if (held_entry(key))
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

WorkbookLock::WorkbookLock(const fs::path& path) : path_(lock_key(path)) {
    std::lock_guard guard(registry_mutex);
    auto& slot = registry()[path_];
    if (auto shared = slot.lock()) {
        entry_ = std::move(shared);
        return;
    }
    if (lock_file_beside(path_))
        throw WriteError(WriteErrorKind::InUse, "The file " + path_.string() + " is in use.");
    auto entry = std::make_shared<LockEntry>();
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
    move_lock(*entry_, path_);
}

} // namespace workbook
