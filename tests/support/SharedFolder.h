#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

// A folder that another, unprivileged user reaches, for the tests that drop to
// such a user (nobody, when they run as root). The checkout, the build and
// $TABULON_TEST_TMP may lie in a private folder (mode 0700, as under /root or
// in a folder made by mktemp -d) that this user cannot enter: what the user
// must run or read is copied here. The folder lies directly in /tmp with mode
// 0755; the destructor removes it with its contents.
class SharedFolder {
public:
    SharedFolder() {
        std::string pattern = "/tmp/tabulon-shared-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
        ::chmod(path_.c_str(), 0755);
    }
    ~SharedFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Makes the subfolder `name` (mode `mode`) and returns its path.
    std::string folder(const std::string& name, mode_t mode = 0755) const {
        const std::string made = file(name);
        std::filesystem::create_directories(made);
        ::chmod(made.c_str(), mode);
        return made;
    }

    // Copies a file into the subfolder `into` (made when missing), readable
    // and runnable by everyone; returns the copy's path.
    std::string copy(const std::filesystem::path& original, const std::string& into) const {
        const std::string copied = folder(into) + "/" + original.filename().string();
        std::filesystem::copy_file(original, copied,
                                   std::filesystem::copy_options::overwrite_existing);
        ::chmod(copied.c_str(), 0755);
        return copied;
    }

private:
    std::string path_;
};

// The path of a file the build made, unless the environment variable names a
// copy of it: a test program that starts itself again as another user hands it
// the copies in a SharedFolder this way.
inline std::string built_file(const char* variable, const char* built) {
    const char* copy = std::getenv(variable);
    return copy && *copy ? copy : built;
}
