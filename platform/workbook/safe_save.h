#pragma once

#include <filesystem>
#include <functional>
#include <memory>

// Saving a workbook without ever leaving a half-written file, and keeping other programs
// (and other processes of this one) from editing a workbook this process has open.

namespace workbook {

// The file a path finally names: symbolic links are followed, so saving through a link
// replaces the file it points to and keeps the link.
std::filesystem::path resolve_target(const std::filesystem::path& path);

// Writes a new version of `target`: `write` fills a temporary file in the same folder (it is
// given that file's path), which is then synced and renamed over the target. When `write`
// throws, or syncing or renaming fails, the temporary file is removed, the target is left as
// it was and the error propagates (as WriteError Io for file-system failures). An existing
// target keeps its permission bits; a new file gets 0666 less the umask.
void atomic_replace(const std::filesystem::path& target,
                    const std::function<void(const std::filesystem::path& temp)>& write);

// True when another program shows that it has the workbook open: a "~$NAME" or ".~lock.NAME#"
// file beside it, or an advisory lock (flock or POSIX record lock) held by another process.
bool workbook_in_use(const std::filesystem::path& path);

// While a WorkbookLock lives, this process holds an exclusive advisory lock on the file, so
// other processes see it "in use". Locks of one process on one file are shared: opening the
// same workbook twice in this process is allowed, and the lock goes with the last holder.
class WorkbookLock {
public:
    // Throws WriteError InUse when another process or program has the file.
    explicit WorkbookLock(const std::filesystem::path& path);
    ~WorkbookLock();
    WorkbookLock(const WorkbookLock&) = delete;
    WorkbookLock& operator=(const WorkbookLock&) = delete;

    // After the file was replaced by a rename (atomic_replace), moves the lock to the new file.
    void relock();

private:
    std::filesystem::path path_;
    struct Entry;
    std::shared_ptr<Entry> entry_;
};

} // namespace workbook
