#pragma once

#include "tests/support/TempDir.h"

#include <fstream>
#include <iterator>
#include <string>

// Whole files as bytes, for tests that write task files and read logs back.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}
