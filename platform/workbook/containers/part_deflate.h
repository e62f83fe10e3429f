#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Compressing package parts as raw deflate streams, and replacing the start of a stream this
// process compressed without compressing the rest again.

namespace workbook {

// A place in a raw deflate stream where a block ends on a byte boundary and nothing after it
// refers to data before it: the stream may be cut there and given another start.
struct FlushPoint {
    std::uint64_t text_offset = 0; // uncompressed bytes before the point
    std::uint64_t data_offset = 0; // compressed bytes before the point
    std::uint32_t text_crc = 0;    // CRC-32 of the uncompressed bytes before the point
    std::uint32_t data_crc = 0;    // CRC-32 of the compressed bytes before the point
};

// What tells one compressed part from another: the CRC-32 of its text and both sizes.
struct DeflatedPart {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t comp_size = 0;
    bool operator==(const DeflatedPart&) const = default;
};

// The flush points of the parts this process compressed, so a later save in the same process
// can replace a part's start. Only the most recent parts are remembered.
void remember_flush_point(const DeflatedPart& part, const FlushPoint& point);
std::optional<FlushPoint> flush_point_of(const DeflatedPart& part);

// Raw deflate of `text` appended to `out`, ending at a flush point, or with the final block
// when `last`. Returns the CRC-32 of `text`.
std::uint32_t deflate_piece(std::string_view text, bool last, std::string& out);

std::uint32_t crc_of(std::string_view bytes);

// The CRC-32 of the text after a flush point, from the whole text's CRC and the point.
std::uint32_t crc_after(const DeflatedPart& part, const FlushPoint& point);
// The CRC-32 of a text made of a first piece and a second one of `second_size` bytes.
std::uint32_t crc_joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_size);

class WorkerPool;

// Compresses a text given piece by piece into one raw deflate stream. Every piece ends at a
// flush point (the first one's is kept, to replace the start later) and is compressed on its
// own on a worker thread; a piece may come as text, or as a task that writes its text on the
// worker. Only a few pieces are in flight at a time, so memory stays bounded whatever the
// length of the text.
class ParallelDeflate {
public:
    // Writes a piece's text, appending it to the string given.
    using Render = std::function<void(std::string& text)>;
    // Gives the next piece: appends its text to `text`, or sets `render` to have a worker
    // write it; false after the last piece.
    using Pieces = std::function<bool(std::string& text, Render& render)>;
    // The pieces of a text that `source` gives (0 bytes at its end): its first `first` bytes,
    // then pieces of a fixed size.
    using Source = std::function<std::size_t(char* out, std::size_t n)>;
    static Pieces from_source(Source source, std::size_t first);

    explicit ParallelDeflate(Pieces pieces);
    // Waits for the pieces in flight.
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // Copies up to `n` bytes of the compressed stream to `out`; 0 at its end. Rethrows a
    // failure of the pieces or of their rendering.
    std::size_t read(char* out, std::size_t n);

    bool finished() const { return finished_; }
    // Once finished: the part and the flush point after its first bytes.
    const DeflatedPart& part() const { return part_; }
    const FlushPoint& first_point() const { return first_point_; }

private:
    struct Piece {
        std::string text, data;
        Render render;
        std::uint32_t crc = 0;
        bool last = false, done = false;
        std::exception_ptr error;
    };
    bool next_piece();
    void submit(std::shared_ptr<Piece> piece);

    Pieces pieces_;
    bool pieces_done_ = false, finished_ = false;
    std::deque<std::shared_ptr<Piece>> in_flight_;
    std::vector<std::shared_ptr<Piece>> spare_;
    std::string out_;
    std::size_t out_pos_ = 0, pieces_out_ = 0;
    DeflatedPart part_;
    FlushPoint first_point_;

    WorkerPool* pool_; // none: compressed on the calling thread
    struct Sync {
        std::mutex mutex;
        std::condition_variable done;
    };
    std::shared_ptr<Sync> sync_;
};

} // namespace workbook
