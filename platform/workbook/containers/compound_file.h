#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// OLE2 compound files, as the binary workbook format keeps its streams: a tree of storages
// holding streams. Reading keeps only the tables and the directory in memory and reads stream
// bytes from the file when asked; writing streams the sectors to the file as they come.

namespace workbook {

struct CompoundEntry {
    std::string name; // UTF-8; at most 31 UTF-16 units
    bool storage = false;
    std::array<std::uint8_t, 16> clsid{};
    std::uint32_t state_bits = 0;
    std::array<std::uint8_t, 16> times{}; // creation and modification FILETIMEs, as stored
    std::uint64_t size = 0;               // a stream's length
    // A stream's place: its first sector when read; when written, the number
    // CompoundWriter::end_stream gave it.
    std::uint32_t start = 0;
    std::vector<CompoundEntry> children; // a storage's entries
};

// A compound file opened for reading. The file stays open while the reader lives, so it can
// be read even after another file was renamed over its path.
class CompoundReader {
public:
    // Throws WriteError Unreadable when it is no compound file or is damaged.
    explicit CompoundReader(const std::filesystem::path& file);
    ~CompoundReader();
    CompoundReader(const CompoundReader&) = delete;
    CompoundReader& operator=(const CompoundReader&) = delete;

    // The root storage, with every storage and stream below it.
    const CompoundEntry& root() const { return root_; }

    // Copies `size` bytes of a stream from `offset` into `out`. Throws WriteError Unreadable
    // when that runs past the stream's end.
    void read(const CompoundEntry& stream, std::uint64_t offset, std::uint8_t* out,
              std::size_t size) const;

private:
    void read_sectors(std::uint32_t first, std::size_t count, std::uint8_t* out) const;
    std::vector<std::uint32_t> chain(std::uint32_t start, std::uint64_t size) const;
    std::vector<std::uint32_t> mini_chain(std::uint32_t start, std::uint64_t size) const;
    std::vector<std::uint8_t> read_chain(std::uint32_t start, std::uint64_t size) const;
    std::string name_of(std::size_t at) const;
    CompoundEntry entry(std::size_t index);
    void collect(std::uint32_t id, std::vector<CompoundEntry>& out);

    int fd_ = -1;
    std::uint64_t file_size_ = 0;
    std::size_t sector_ = 512;
    std::uint32_t mini_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_, mini_fat_;
    std::vector<std::uint8_t> dir_, mini_stream_;
    std::vector<bool> visited_;
    std::map<std::uint32_t, std::vector<std::uint32_t>> chains_; // sectors of regular streams
    CompoundEntry root_;
};

// Writes a compound file (version 3, 512-byte sectors) front to back: the streams one after
// the other, then the directory and the sector tables, then the header.
class CompoundWriter {
public:
    explicit CompoundWriter(const std::filesystem::path& file);
    ~CompoundWriter();
    CompoundWriter(const CompoundWriter&) = delete;
    CompoundWriter& operator=(const CompoundWriter&) = delete;

    // Appends bytes to the stream being written.
    void write(const std::uint8_t* data, std::size_t size);
    // The bytes written to the stream so far.
    std::uint64_t stream_size() const { return size_; }
    // Replaces bytes written to the stream being written, from its position `at`.
    void patch(std::uint64_t at, const std::uint8_t* data, std::size_t size);
    // Ends the stream being written; returns the number the directory names it by.
    std::uint32_t end_stream();
    // Writes the directory of `root` (the root storage), whose streams carry the numbers
    // end_stream gave, then the tables and the header, and closes the file.
    void finish(const CompoundEntry& root);

private:
    struct Written {
        bool mini;
        std::uint32_t start;
        std::uint64_t size;
    };
    void emit(const std::uint8_t* data, std::size_t size);
    std::uint32_t emit_sectors(const std::uint8_t* data, std::size_t size);
    void pad_sector();
    void write_all(const std::uint8_t* data, std::size_t size);
    void flush();

    int fd_ = -1;
    std::filesystem::path file_;
    std::vector<std::uint8_t> out_;     // bytes not yet written to the file
    std::uint64_t emitted_ = 0;         // bytes after the header handed to emit
    std::vector<std::uint8_t> pending_; // the start of a stream that may go to the mini stream
    std::uint64_t size_ = 0;
    bool big_ = false; // the stream being written is in sectors of its own, from start_
    std::uint32_t start_ = 0;
    std::vector<Written> streams_;
    std::vector<std::uint8_t> mini_;
    std::vector<std::uint32_t> mini_fat_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs_; // chained sectors: first, count
};

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string from_utf16(std::u16string_view text);

// UTF-8 to UTF-16 code units; an invalid byte becomes U+FFFD.
std::u16string to_utf16(std::string_view text);

} // namespace workbook
