#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Writing OLE2 compound files (version 3, 512-byte sectors): a tree of storages holding
// streams, as the binary workbook format keeps its streams.

namespace workbook {

struct CompoundEntry {
    std::string name; // UTF-8; at most 31 UTF-16 units
    bool storage = false;
    std::array<std::uint8_t, 16> clsid{};
    std::uint32_t state_bits = 0;
    std::array<std::uint8_t, 16> times{}; // creation and modification FILETIMEs, as stored
    std::vector<std::uint8_t> data;       // a stream's bytes
    std::vector<CompoundEntry> children;  // a storage's entries
};

// Writes `root` (the root storage) and everything below it to `file`.
void write_compound_file(const std::filesystem::path& file, const CompoundEntry& root);

// Reads a whole compound file: every storage and stream with its class id, state bits and
// times. Throws WriteError Unreadable when it is no compound file or is damaged.
CompoundEntry read_compound_file(const std::filesystem::path& file);

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string from_utf16(std::u16string_view text);

// UTF-8 to UTF-16 code units; an invalid byte becomes U+FFFD.
std::u16string to_utf16(std::string_view text);

} // namespace workbook
