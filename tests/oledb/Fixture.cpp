/*
 * Gives each TempDir a fresh folder of its own, which its destructor removes along with its
 * contents. fixture_dir fills one such folder by running a Python script on its first call, and
 * keeps it in a function-local static, so it is removed only at program exit.
 */
#include "tests/oledb/Fixture.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

TempDir::TempDir() {
    const char* base = std::getenv("TABULON_TEST_TMP");
    // mkdtemp replaces the trailing XXXXXX in place, so on success templ holds the created
    // folder's path; an unset or empty TABULON_TEST_TMP falls back to /tmp.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/oledb-XXXXXX";
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed for " + templ);
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

const std::string& fixture_dir() {
    static std::unique_ptr<TempDir> dir;
    if (!dir) {
        dir = std::make_unique<TempDir>();
        const std::string command = "/usr/bin/python3 " OLEDB_FIXTURE_SCRIPTS
                                    "/make_oledb_fixtures.py '" +
                                    dir->path() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("fixture script failed: " + command);
    }
    return dir->path();
}
