#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Reading the OLE2 compound file, the container of .xls files: its sector tables, its directory
// as a tree of storages and streams (with every entry's class id, state bits and times, so that
// an edit can write the tree again as it was) and the bytes of its streams. The readers and the
// editor of workbooks both read through it: the readers over the file's bytes in memory, the
// editor over the open file, a piece at a time, so that an edit holds only the tables and the
// directory.
//
// Everything is checked when the file is opened, and each fault is damage (WorkbookError
// Damaged): a chain of sectors that loops, breaks off or runs past the end of the file, a
// sector that two chains share (two streams starting at one sector among them), a directory
// whose links loop, name an entry twice or point past its end, two entries of one name in one
// storage, storages nested deeper than kMaxStorageDepth, a stream larger than the file or than
// its sectors. Once open, reading a stream fails only when the file cannot be read
// (WorkbookError Unreadable).

namespace workbook::detail {

// An entry of the directory: a storage with its entries, or a stream.
struct CompoundEntry {
    std::string name; // UTF-8; at most 31 UTF-16 units
    bool storage = false;
    std::array<std::uint8_t, 16> clsid{};
    std::uint32_t state_bits = 0;
    std::array<std::uint8_t, 16> times{}; // creation and modification FILETIMEs, as stored
    std::uint64_t size = 0;               // a stream's length
    // A stream's number: the one the compound file read gave it, or the one
    // CompoundWriter::end_stream gave it when the stream was written.
    std::uint32_t stream = 0;
    std::vector<CompoundEntry> children; // a storage's entries
};

// Storages nest at most this deep below the root.
inline constexpr int kMaxStorageDepth = 32;

class CompoundFile {
public:
    // The compound file in `bytes`, which must outlive the reader.
    explicit CompoundFile(std::span<const std::uint8_t> bytes);
    // The compound file open as `fd`; the caller keeps it open while the reader lives and
    // closes it.
    explicit CompoundFile(int fd);

    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    // The root storage, with every storage and stream below it.
    const CompoundEntry& root() const { return root_; }
    // The stream of that name among the root's entries (compared without regard to ASCII
    // case), or nullptr.
    const CompoundEntry* find(std::string_view name) const;

    // A stream's bytes: a view into the bytes in memory when its sectors lie in one run (no
    // copy), else gathered into `owned`.
    struct Stream {
        std::vector<std::uint8_t> owned;
        std::span<const std::uint8_t> bytes;
    };
    Stream read_stream(const CompoundEntry& stream) const;

    // Copies `size` bytes of a stream from `offset` into `out`; throws Damaged when that runs
    // past the stream's end.
    void read(const CompoundEntry& stream, std::uint64_t offset, std::uint8_t* out,
              std::size_t size) const;

private:
    // The sectors of a stream, of the regular or of the small size.
    struct Chain {
        bool small = false;
        std::vector<std::uint32_t> sectors;
    };

    void open();
    void read_at(std::uint64_t at, std::uint8_t* out, std::size_t size) const;
    std::uint64_t sector_offset(std::uint32_t sector) const;
    // Follows a chain of the sector table, marking each sector taken: `size` bytes' worth of
    // sectors, or to its end when `size` is kWhole.
    std::vector<std::uint32_t> take_chain(std::uint32_t start, std::uint64_t size,
                                          const char* what);
    std::vector<std::uint32_t> take_small_chain(std::uint32_t start, std::uint64_t size);
    std::vector<std::uint8_t> read_whole_chain(const std::vector<std::uint32_t>& sectors) const;
    void read_directory(std::uint32_t first_sector);
    void build_tree();
    CompoundEntry entry(std::uint32_t id, int depth, std::vector<bool>& visited);
    std::vector<std::uint32_t> siblings(std::uint32_t first, std::vector<bool>& visited) const;

    static constexpr std::uint64_t kWhole = UINT64_MAX;

    std::span<const std::uint8_t> bytes_; // the file in memory, or empty
    int fd_ = -1;                         // the file open, when not in memory
    std::uint64_t file_size_ = 0;
    std::uint32_t sector_size_ = 512;
    std::uint32_t small_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> small_fat_;
    std::vector<bool> taken_, small_taken_;      // sectors already in a chain
    std::vector<std::uint32_t> small_container_; // the sectors of the small sectors' stream
    std::uint64_t small_container_size_ = 0;

    struct RawEntry {
        std::string name;
        std::uint8_t type = 0;
        std::uint32_t left = 0, right = 0, child = 0, start = 0;
        std::array<std::uint8_t, 16> clsid{};
        std::uint32_t state_bits = 0;
        std::array<std::uint8_t, 16> times{};
        std::uint64_t size = 0;
    };
    std::vector<RawEntry> raw_;
    std::vector<Chain> chains_; // by stream number
    CompoundEntry root_;
};

} // namespace workbook::detail
