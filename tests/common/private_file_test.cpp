#include "common/private_file.h"

#include "test_files.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

// A private file is replaced whole or not at all: the new contents go to a file beside it that
// is renamed over it, so a write that fails halfway leaves the earlier file as it was.

namespace {

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// While it lives, files this process writes cannot grow past `bytes` (the write fails with
// EFBIG instead of raising SIGXFSZ).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(PrivateFile, AFailedWriteLeavesTheEarlierFileWholeAndNoOtherFile) {
    const TempDir dir;
    const std::string path = dir.file("conn.txt");
    write_file(path, "earlier contents\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    std::string error;
    {
        FileSizeLimit limit(4096);
        EXPECT_FALSE(write_private_file(path, std::string(100000, 'x'), error));
    }
    EXPECT_EQ(error, "cannot write '" + path + "': File too large");
    EXPECT_EQ(read_file(path), "earlier contents\r\n");
    EXPECT_EQ(mode_of(path), 0640u);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u);

    // The same write within the limit replaces the file and keeps its mode.
    ASSERT_TRUE(write_private_file(path, "new\r\n", error)) << error;
    EXPECT_EQ(read_file(path), "new\r\n");
    EXPECT_EQ(mode_of(path), 0640u);
}

TEST(PrivateFile, NewFilesAreOwnerOnlyAndALinkKeepsPointingAtTheFile) {
    const TempDir dir;
    const mode_t mask = ::umask(0);
    std::string error;
    ASSERT_TRUE(write_private_file(dir.file("new.mdc"), "a", error)) << error;
    ::umask(mask);
    EXPECT_EQ(mode_of(dir.file("new.mdc")), 0600u);

    std::filesystem::create_directory(dir.file("real"));
    write_file(dir.file("real/task.mdc"), "old");
    std::filesystem::create_symlink("real/task.mdc", dir.file("link.mdc"));
    ASSERT_TRUE(write_private_file(dir.file("link.mdc"), "through the link", error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.mdc")));
    EXPECT_EQ(read_file(dir.file("real/task.mdc")), "through the link");

    // A folder in the way, or a folder that does not exist: refused with the reason.
    std::filesystem::create_directory(dir.file("folder.mdc"));
    EXPECT_FALSE(write_private_file(dir.file("folder.mdc"), "x", error));
    EXPECT_EQ(error, "cannot write '" + dir.file("folder.mdc") + "': Is a directory");
    EXPECT_FALSE(write_private_file(dir.file("missing/t.mdc"), "x", error));
    EXPECT_EQ(error, "cannot write '" + dir.file("missing/t.mdc") + "': No such file or directory");
}

} // namespace
