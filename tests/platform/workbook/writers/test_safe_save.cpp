#include "platform/workbook/WriteError.h"
#include "platform/workbook/safe_save.h"
#include "tests/platform/workbook/writers/reader_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace workbook;
namespace fs = std::filesystem;

namespace {

// Another process that holds an advisory lock on a file, of the kind named
// ("flock" or a POSIX record lock, "lockf"), from construction until release.
// The constructor waits until the lock is taken (held()), a few minutes at
// most however loaded the machine is.
class lock_holder {
public:
    lock_holder(const fs::path& file, const std::string& kind)
        : ready_(signals_ / "ready"), release_(signals_ / "release") {
        thread_ = std::thread([this, file, kind] {
            wbtest::run_python(R"(
import fcntl, os, sys, time
path, kind, ready, release = sys.argv[1].split('|')
f = open(path, 'r+b')
if kind == 'flock':
    fcntl.flock(f, fcntl.LOCK_EX)
else:
    fcntl.lockf(f, fcntl.LOCK_EX)
open(ready, 'w').close()
give_up = time.monotonic() + 600
while not os.path.exists(release) and time.monotonic() < give_up:
    time.sleep(0.05)
)",
                               file.string() + "|" + kind + "|" + ready_.string() + "|" +
                                   release_.string());
        });
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!fs::exists(ready_) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~lock_holder() { release(); }
    lock_holder(const lock_holder&) = delete;
    lock_holder& operator=(const lock_holder&) = delete;

    bool held() const { return fs::exists(ready_); }

    void release() {
        if (!thread_.joinable())
            return;
        std::ofstream(release_) << "";
        thread_.join();
    }

private:
    TempDir signals_;
    fs::path ready_, release_;
    std::thread thread_;
};

} // namespace

TEST(AtomicReplace, FailureMidSaveLeavesTheOriginal) {
    TempDir dir;
    const fs::path file = dir / "book.xls";
    std::ofstream(file) << "original";
    EXPECT_THROW(atomic_replace(file,
                                [](const fs::path& temp) {
                                    std::ofstream(temp) << "half of the new";
                                    throw WriteError(WriteErrorKind::Io, "disk full");
                                }),
                 WriteError);
    EXPECT_EQ(wbtest::read_file(file), "original");
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

// What another process sees of a file: "locked" while someone holds an
// advisory lock on it, "free" otherwise.
std::string seen_from_another_process(const fs::path& file) {
    return wbtest::run_python(R"(
import fcntl, sys
f = open(sys.argv[1], 'rb')
try:
    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
    print('free')
except OSError:
    print('locked')
)",
                              file.string());
}

// The new version is written beside the target under the target's name and
// extension, locked for other processes the whole time, also after `write`
// replaced it by a save of its own. Before it starts, the leftovers of writers
// of the same target that were killed are removed: only files of our own
// temporary name that nobody holds, never another writer's live file, a
// user's file or the leftover of another target.
TEST(AtomicReplace, WritesBesideLockedAndRemovesOnlyDeadLeftovers) {
    TempDir dir;
    const fs::path file = dir / "book.xls";
    std::ofstream(file) << "old";
    const std::vector<std::string> dead{".~tabulon-0123abcd.book.xls",
                                        ".~tabulon-00000001..~tabulon-0123abcd.book.xls"};
    const std::vector<std::string> kept{".~tabulon-89abcdef.book.xls", // held by a live writer
                                        ".~tabulon-0123ABCD.book.xls",
                                        ".~tabulon-0123abc.book.xls",
                                        ".~tabulon-0123abcd.book.xlsx",
                                        ".~tabulon-0123abcd.other.xls",
                                        ".book.xls.Ab12Cd",
                                        "~$book.xls.tmp",
                                        "book.xls.bak"};
    for (const auto& names : {dead, kept})
        for (const std::string& name : names)
            std::ofstream(dir / name) << "someone's";
    lock_holder holder(dir / kept.front(), "flock");
    ASSERT_TRUE(holder.held());

    std::vector<std::string> seen;
    atomic_replace(file, [&](const fs::path& temp) {
        EXPECT_EQ(temp.parent_path(), file.parent_path());
        EXPECT_TRUE(is_temporary_name_of(temp.filename().string(), "book.xls")) << temp;
        EXPECT_TRUE(fs::exists(temp));
        seen.push_back(seen_from_another_process(temp));
        atomic_replace(temp, [](const fs::path& inner) { std::ofstream(inner) << "new"; });
        seen.push_back(seen_from_another_process(temp));
        for (const std::string& name : dead)
            EXPECT_FALSE(fs::exists(dir / name)) << name;
    });
    holder.release();

    EXPECT_EQ(seen, (std::vector<std::string>{"locked\n", "locked\n"}));
    EXPECT_EQ(wbtest::read_file(file), "new");
    EXPECT_EQ(seen_from_another_process(file), "free\n");
    for (const std::string& name : kept)
        EXPECT_EQ(wbtest::read_file(dir / name), "someone's") << name;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1 + kept.size()); // the book and the others'
}

TEST(AtomicReplace, KeepsModeAndFollowsSymlinks) {
    TempDir dir;
    const fs::path real = dir / "real.xlsx";
    const fs::path link = dir / "link.xlsx";
    std::ofstream(real) << "old";
    ::chmod(real.c_str(), 0640);
    fs::create_symlink("real.xlsx", link);
    atomic_replace(link, [](const fs::path& temp) { std::ofstream(temp) << "new"; });
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(wbtest::read_file(real), "new");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(WorkbookLock, LockFilesOfOtherProgramsMeanInUse) {
    TempDir dir;
    for (const std::string lock : {".~lock.book.xlsx#", "~$book.xlsx"}) {
        const fs::path file = dir / "book.xlsx";
        std::ofstream(file) << "x";
        std::ofstream(dir / lock) << "someone";
        EXPECT_TRUE(workbook_in_use(file)) << lock;
        try {
            WorkbookLock held(file);
            ADD_FAILURE() << "no error for " << lock;
        } catch (const WriteError& e) {
            EXPECT_EQ(e.kind(), WriteErrorKind::InUse);
        }
        fs::remove(dir / lock);
        EXPECT_FALSE(workbook_in_use(file));
    }
}

TEST(WorkbookLock, AnotherProcessSeesTheLockAndViceVersa) {
    TempDir dir;
    const fs::path file = dir / "book.xls";
    std::ofstream(file) << "x";
    {
        WorkbookLock held(file);
        WorkbookLock again(file); // the same process may open it twice
        EXPECT_FALSE(workbook_in_use(file));
        const std::string out = wbtest::run_python(R"(
import fcntl, sys
f = open(sys.argv[1], 'rb')
try:
    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
    print('free')
except OSError:
    print('locked')
)",
                                                   file.string());
        EXPECT_EQ(out, "locked\n");
    }
    // Another process holding a lock (flock or a POSIX record lock) makes it "in use".
    for (const std::string kind : {"flock", "lockf"}) {
        lock_holder holder(file, kind);
        EXPECT_TRUE(holder.held()) << kind;
        EXPECT_TRUE(workbook_in_use(file)) << kind;
        EXPECT_THROW(WorkbookLock{file}, WriteError) << kind;
        holder.release();
        EXPECT_FALSE(workbook_in_use(file)) << kind;
    }
}
