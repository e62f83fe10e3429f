#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Reading side of the OLE2 compound file (the container of .xls files): the sector tables,
// the directory and the streams, regular and small. Broken chains, loops and offsets past the
// end of the file throw WorkbookError (Damaged).

namespace workbook::detail {

class CompoundFile {
public:
    explicit CompoundFile(std::span<const std::uint8_t> bytes);

    // A stream's bytes: a view into the file when its sectors lie in one run (no copy), else
    // gathered into `owned`.
    struct Stream {
        std::vector<std::uint8_t> owned;
        std::span<const std::uint8_t> bytes;
    };

    // The stream of that name (ASCII, compared without regard to case) anywhere in the
    // directory, or nullopt.
    std::optional<Stream> read_stream(std::string_view name) const;
    bool has_stream(std::string_view name) const;

private:
    struct Entry {
        std::string name; // ASCII-folded; other characters become '?'
        std::uint8_t type = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

    std::vector<std::uint32_t> chain(const std::vector<std::uint32_t>& table,
                                     std::uint32_t start) const;
    std::vector<std::uint8_t> read_chain(std::uint32_t start, std::uint64_t size) const;
    std::vector<std::uint8_t> read_small(std::uint32_t start, std::uint64_t size) const;
    const Entry* find(std::string_view name) const;

    std::span<const std::uint8_t> bytes_;
    std::uint32_t sector_size_ = 512;
    std::uint32_t small_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> small_fat_;
    std::vector<std::uint8_t> small_stream_;
    std::vector<Entry> entries_;
};

} // namespace workbook::detail
