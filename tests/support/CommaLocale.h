#pragma once

#include "tests/support/TempDir.h"

#include <clocale>
#include <cstdlib>
#include <stdexcept>
#include <string>

// Switches the process's numbers to a locale whose decimal separator is a comma (German,
// built into a temporary folder with localedef) for the life of the object, then back.
class CommaLocale {
public:
    CommaLocale() : before_(std::setlocale(LC_NUMERIC, nullptr)) {
        const std::string built = folder_.file("de_DE.UTF-8");
        if (std::system(("localedef -i de_DE -f UTF-8 '" + built + "' 2>/dev/null").c_str()) != 0)
            throw std::runtime_error("localedef could not build de_DE.UTF-8");
        ::setenv("LOCPATH", folder_.path().c_str(), 1);
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            throw std::runtime_error("de_DE.UTF-8 could not be selected");
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, before_.c_str());
        ::unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

private:
    TempDir folder_;
    std::string before_;
};
