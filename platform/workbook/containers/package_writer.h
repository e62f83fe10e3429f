#pragma once

#include "platform/workbook/containers/part_deflate.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <zip.h>

// Writing zip packages part by part: a part given as its text, one copied from another package
// as it is stored, one produced while it is compressed on worker threads, and a part of a
// package this process compressed with only its start replaced. The package goes straight into
// the file given, in large blocks.

namespace workbook {

// A part produced while it is compressed.
class PartStream {
public:
    virtual ~PartStream() = default;
    virtual void open() = 0;
    // The part's text in pieces; the first ends where a later edit replaces the start.
    virtual ParallelDeflate::Pieces pieces() = 0;
};

// A part produced as text piece by piece, so a large part never sits in memory.
class TextStream : public PartStream {
public:
    std::size_t read(char* out, std::size_t n) {
        std::size_t written = 0;
        while (written < n) {
            if (pos_ == buffer_.size()) {
                if (done_)
                    break;
                buffer_.clear();
                pos_ = 0;
                refill();
            }
            const std::size_t k = std::min(n - written, buffer_.size() - pos_);
            std::memcpy(out + written, buffer_.data() + pos_, k);
            pos_ += k;
            written += k;
        }
        return written;
    }

    // The text open() started with is the first piece.
    ParallelDeflate::Pieces pieces() override {
        return ParallelDeflate::from_source(
            [this](char* out, std::size_t n) { return read(out, n); }, opening_);
    }

protected:
    // Appends the next piece to buffer_; sets done_ after the last.
    virtual void refill() = 0;
    void restart(std::string first) {
        buffer_ = std::move(first);
        opening_ = buffer_.size();
        pos_ = 0;
        done_ = false;
    }

    std::string buffer_;
    bool done_ = false;

private:
    std::size_t pos_ = 0, opening_ = 0;
};

// The CRC-32 of the first `size` compressed bytes of an entry (nullopt when it has fewer).
std::optional<std::uint32_t> stored_start_crc(zip_t* za, zip_uint64_t index, std::uint64_t size);

// A kept part of a package this process compressed, with its start replaced: the new start is
// compressed up to a flush point, and the original's compressed data after its own flush point
// follows unchanged.
class SplicedPart {
public:
    SplicedPart(zip_t* za, zip_uint64_t index, const std::string& new_start,
                const DeflatedPart& old, const FlushPoint& point);
    ~SplicedPart();
    SplicedPart(const SplicedPart&) = delete;
    SplicedPart& operator=(const SplicedPart&) = delete;

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd);

private:
    zip_int64_t open();
    zip_int64_t read(char* out, zip_uint64_t n);
    void close();

    zip_t* za_;
    zip_uint64_t index_;
    std::uint64_t skip_;
    std::string start_;
    std::size_t pos_ = 0;
    zip_file_t* file_ = nullptr;
    DeflatedPart part_;
    FlushPoint point_;
};

class OutputFile;
class DeflatedStream;

// A new package written to `file`. Nothing is written before close(); throws WriteError Io, or
// what a part produced while it is compressed (add_stream) failed with.
class PackageWriter {
public:
    explicit PackageWriter(const std::filesystem::path& file);
    ~PackageWriter();

    void add_text(const std::string& name, std::string text);

    // Copies an entry of another archive as it is stored, compressed bytes and all.
    void add_raw(const std::string& name, zip_t* source, zip_uint64_t index);

    // A part compressed as libzip reads it.
    void add_stream(const std::string& name, PartStream& stream);

    void add_spliced(const std::string& name, SplicedPart& part);

    void close();

private:
    // `compress`: libzip compresses the data; else the source gives it compressed.
    void add(const std::string& name, zip_source_t* src, bool compress = true);

    std::unique_ptr<OutputFile> output_;
    zip_t* za_ = nullptr;
    // Buffers and sources stay put until zip_close has read them.
    std::list<std::string> texts_;
    std::list<DeflatedStream> streams_;
};

} // namespace workbook
