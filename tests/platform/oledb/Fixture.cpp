/*
 * Creates the workbooks on the first call by running the fixture script with the system Python
 * into a new temporary folder; later calls return that folder, and a failed script throws.
 */
#include "tests/platform/oledb/Fixture.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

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
