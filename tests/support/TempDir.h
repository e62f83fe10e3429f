/*
 * Gives a test a folder no other holder shares: mkdtemp swaps the six X's for a unique suffix and
 * creates the folder, and file() and operator/ build paths inside it. Copying is deleted, so only
 * one object ever removes the tree.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

// A fresh temporary folder (under $TABULON_TEST_TMP when set), removed with its
// contents by the destructor.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TABULON_TEST_TMP");
        // An empty TABULON_TEST_TMP counts as unset, so the pattern falls back to
        // /tmp/tabulon-XXXXXX.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tabulon-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::filesystem::path operator/(const std::string& name) const {
        return std::filesystem::path(path_) / name;
    }

private:
    std::string path_;
};
