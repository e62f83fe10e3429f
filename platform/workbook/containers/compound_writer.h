#pragma once

#include "platform/workbook/containers/CompoundFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Writing OLE2 compound files, as the binary workbook format keeps its streams: a tree of
// storages holding streams (CompoundFile.h reads them).

namespace workbook {

using detail::CompoundEntry;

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

} // namespace workbook
