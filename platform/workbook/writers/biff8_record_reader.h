#pragma once

#include "platform/workbook/containers/compound_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Reading the records of an existing binary workbook: from its globals held in memory, or from
// its Workbook stream in large pieces. Records that run past their end throw WriteError
// Unreadable ("The workbook is damaged: ...").

namespace workbook::biff8 {

struct Rec {
    std::uint16_t type;
    std::size_t pos, len; // pos of the header; len of the data
    // Where the record is in the stream, and whether its data is held whole (the records of
    // the shared-string table are read from the file when written; only the table's counts
    // are held).
    std::uint64_t at = 0;
    bool held = true;
};

// A damaged workbook: "The workbook is damaged: <what>."
[[noreturn]] void damaged(const std::string& what);

// The record at `at` of the bytes `b`.
Rec record_at(const std::vector<std::uint8_t>& b, std::size_t at);

// A cell record (MULRK and MULBLANK included).
bool is_cell(std::uint16_t type);

// The number and the data length of a record from its header.
inline std::uint16_t type_of(const std::uint8_t* record) {
    return static_cast<std::uint16_t>(record[0] | record[1] << 8);
}
inline std::size_t length_of(const std::uint8_t* record) {
    return static_cast<std::size_t>(record[2] | record[3] << 8);
}

// The records of a part of a stream, read from the file in large pieces.
class RecordReader {
public:
    RecordReader(const CompoundReader& file, const CompoundEntry& stream, std::uint64_t begin,
                 std::uint64_t end)
        : file_(file), stream_(stream), base_(begin), end_(std::min(end, stream.size)) {}

    // The next record (its header and data, writable), or nullptr at the end; valid until the
    // next call.
    std::uint8_t* next() {
        if (base_ + pos_ >= end_)
            return nullptr;
        if (!have(4))
            damaged("a record past the end of the Workbook stream");
        const std::size_t len = buffer_[pos_ + 2] | buffer_[pos_ + 3] << 8;
        if (!have(4 + len))
            damaged("a record past the end of the Workbook stream");
        std::uint8_t* record = buffer_.data() + pos_;
        last_ = base_ + pos_;
        pos_ += 4 + len;
        return record;
    }
    // The stream position of the record next() gave last.
    std::uint64_t position() const { return last_; }

    // Hands every record left to `visit` (which may change its data), then to `out` in pieces
    // as large as the buffer holds.
    template <class Visit, class Out> void pass(Visit&& visit, Out&& out) {
        for (;;) {
            const std::size_t from = pos_;
            while (filled_ - pos_ >= 4) {
                const std::size_t size = 4 + (buffer_[pos_ + 2] | buffer_[pos_ + 3] << 8);
                if (filled_ - pos_ < size)
                    break;
                visit(buffer_.data() + pos_);
                pos_ += size;
            }
            if (pos_ > from)
                out(buffer_.data() + from, pos_ - from);
            if (base_ + pos_ >= end_)
                return;
            if (!have(4) || !have(4 + (buffer_[pos_ + 2] | buffer_[pos_ + 3] << 8)))
                damaged("a record past the end of the Workbook stream");
        }
    }

private:
    bool have(std::size_t need) {
        if (filled_ - pos_ >= need)
            return true;
        std::memmove(buffer_.data(), buffer_.data() + pos_, filled_ - pos_);
        base_ += pos_;
        filled_ -= pos_;
        pos_ = 0;
        if (buffer_.size() < kChunk)
            buffer_.resize(kChunk);
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(kChunk - filled_, end_ - base_ - filled_));
        file_.read(stream_, base_ + filled_, buffer_.data() + filled_, n);
        filled_ += n;
        return filled_ >= need;
    }

    static constexpr std::size_t kChunk = 1 << 20;
    const CompoundReader& file_;
    const CompoundEntry& stream_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t base_; // stream position of buffer_[0]
    std::uint64_t end_;
    std::size_t pos_ = 0, filled_ = 0;
    std::uint64_t last_ = 0;
};

} // namespace workbook::biff8
