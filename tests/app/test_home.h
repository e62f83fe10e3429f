#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

// A fresh program folder for one test: TABULON_HOME points at a new mkdtemp
// folder while the object lives.
class TestHome {
public:
    TestHome() {
        const char* base = std::getenv("TABULON_TEST_TMP");
        std::string tmpl =
            (std::filesystem::path(base && *base ? base : "/tmp") / "tabulon-app-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
        ::setenv("TABULON_HOME", path_.c_str(), 1);
    }
    ~TestHome() {
        ::unsetenv("TABULON_HOME");
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
