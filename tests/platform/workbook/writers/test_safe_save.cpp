#include "platform/workbook/WriteError.h"
#include "platform/workbook/safe_save.h"
#include "tests/platform/workbook/writers/reader_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace workbook;
namespace fs = std::filesystem;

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
        const fs::path ready = dir / ("ready-" + kind);
        const fs::path release = dir / ("release-" + kind);
        std::thread holder([&] {
            wbtest::run_python(R"(
import fcntl, os, sys, time
path, kind, ready, release = sys.argv[1].split('|')
f = open(path, 'r+b')
if kind == 'flock':
    fcntl.flock(f, fcntl.LOCK_EX)
else:
    fcntl.lockf(f, fcntl.LOCK_EX)
open(ready, 'w').close()
for _ in range(600):
    if os.path.exists(release):
        break
    time.sleep(0.05)
)",
                               file.string() + "|" + kind + "|" + ready.string() + "|" +
                                   release.string());
        });
        for (int i = 0; i < 600 && !fs::exists(ready); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(workbook_in_use(file)) << kind;
        EXPECT_THROW(WorkbookLock{file}, WriteError) << kind;
        std::ofstream(release) << "";
        holder.join();
        EXPECT_FALSE(workbook_in_use(file)) << kind;
    }
}
