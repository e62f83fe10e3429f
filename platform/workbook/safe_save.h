#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

// Saving a file without ever leaving a half-written one in its place, and keeping other programs
// (and other processes of this one) from editing a workbook this process has open.

namespace workbook {

// The file a path finally names: symbolic links are followed, so saving through a link
// replaces the file it points to and keeps the link.
std::filesystem::path resolve_target(const std::filesystem::path& path);

// Writes a new version of `target` (any file: a workbook, a script) beside it and puts it in
// place only when it is complete.
//
// - The new version is written by `write` into a temporary file in the target's folder, which
//   it is given: ".~tabulon-" + 8 hexadecimal digits + "." + the target's file name, so it keeps
//   the target's name and extension. The temporary file exists (empty) when `write` starts, and
//   `write` may replace it, also by atomic_replace of its own. It then gets the target's
//   permission bits (a new target 0666 less the umask), is synced and renamed over the target,
//   and the folder is synced.
// - While `write` runs, this process holds an exclusive advisory lock (flock) on the temporary
//   file, shared with every WorkbookLock of this process on it; each atomic_replace moves a lock
//   this process holds on the file it replaces to the new file, so the lock stays on the
//   temporary file when `write` replaces it.
// - When `write` throws, or syncing or renaming fails, the temporary file is removed, the target
//   is left byte for byte as it was and the error propagates (as WriteError Io for file-system
//   failures). A process killed meanwhile leaves its temporary file behind, unlocked.
// - Before it writes, atomic_replace removes such leftovers of the same target (and the
//   temporary files of their own saves) that no process holds locked: only names of the form
//   above, never a file another writer is still writing, never any other file.
void atomic_replace(const std::filesystem::path& target,
                    const std::function<void(const std::filesystem::path& temp)>& write);

// True for a file name that atomic_replace gives the temporary files of `target_name` (a file
// name without a folder), also those of its own nested saves.
bool is_temporary_name_of(std::string_view name, std::string_view target_name);

// True when another program shows that it has the workbook open: a "~$NAME" or ".~lock.NAME#"
// file beside it, or an advisory lock (flock or POSIX record lock) held by another process.
bool workbook_in_use(const std::filesystem::path& path);

namespace detail {
struct LockEntry;
}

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

    // After the file was replaced by a rename, moves the lock to the new file; nothing to do
    // when the lock is on it already (atomic_replace moves it itself).
    void relock();

private:
    std::filesystem::path path_;
    std::shared_ptr<detail::LockEntry> entry_;
};

} // namespace workbook
