#pragma once

#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>

// A fresh program folder for one test: TABULON_HOME points at a new temporary
// folder while the object lives.
class TestHome {
public:
    TestHome() { ::setenv("TABULON_HOME", dir_.path().c_str(), 1); }
    ~TestHome() { ::unsetenv("TABULON_HOME"); }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;
    std::filesystem::path path() const { return dir_.path(); }

private:
    TempDir dir_;
};
