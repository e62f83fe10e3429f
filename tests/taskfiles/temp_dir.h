/*
 * Gives one test a private folder, made by mkdtemp and removed with all its contents when the
 * temp_dir is destroyed, plus helpers that read a whole file into a string and overwrite a file
 * with a string, both in binary mode.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

// A fresh folder for one test's files, removed with its contents at the end.
class temp_dir {
public:
    temp_dir() {
        const char* base = std::getenv("TABULON_TEST_TMP");
        // The variable is used only when set and non-empty, so an empty TABULON_TEST_TMP also
        // falls back to /tmp.
        std::string pattern =
            std::string(base != nullptr && *base ? base : "/tmp") + "/taskfiles.XXXXXX";
        // mkdtemp replaces the six X's inside pattern's own buffer, so pattern holds the created
        // folder's name afterwards.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~temp_dir() {
        // Errors are swallowed so the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Copying is deleted so two objects never remove the same folder.
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}
