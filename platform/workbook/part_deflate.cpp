/*
 * Compresses a part's text into one raw deflate stream built from pieces that can be compressed in
 * parallel, and keeps a small cache of the point where each part's first piece ends. Each piece
 * starts from a freshly reset state and ends with a sync flush, or Z_FINISH for the last one, so
 * the compressed pieces can simply be joined. ParallelDeflate pulls text from its source, hands
 * pieces to up to four worker threads (or compresses them inline), and read() returns the
 * compressed bytes in text order. While reading, it adds up the part's CRC and sizes and records
 * the first piece's end as a flush point.
 */
#include "platform/workbook/part_deflate.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <new>
#include <zlib.h>

namespace workbook {

namespace {

// Fast compression: the parts are mostly markup that compresses well at any level.
constexpr int kLevel = 1;
// Every piece after the first takes this much text; the first piece's size comes from the
// constructor.
constexpr std::size_t kPieceSize = 128 * 1024;
constexpr std::size_t kMaxWorkers = 4;
constexpr std::size_t kRemembered = 256;

struct Remembered {
    DeflatedPart part;
    FlushPoint point;
};

std::mutex remembered_mutex;
std::list<Remembered> remembered; // most recent first

// One deflate state per thread, reset for each piece.
class Deflater {
public:
    Deflater() {
        // A window of -15 gives raw deflate with no header or trailer; any failure is reported as
        // bad_alloc.
        if (deflateInit2(&z_, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void run(std::string_view text, bool last, std::string& out) {
        deflateReset(&z_);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z_.avail_in = static_cast<uInt>(text.size());
        const std::size_t had = out.size();
        // deflateBound plus 16 spare bytes must hold the whole piece and its flush marker, because
        // a single deflate call has to consume all the input.
        out.resize(had + deflateBound(&z_, static_cast<uLong>(text.size())) + 16);
        z_.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        z_.avail_out = static_cast<uInt>(out.size() - had);
        // A sync flush ends the piece on a byte boundary; a fresh state for every piece keeps
        // later pieces from referring to it.
        const int rc = deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
        // Running out of output room or leaving input unread is treated as a failure.
        if (rc != (last ? Z_STREAM_END : Z_OK) || z_.avail_in != 0)
            throw std::bad_alloc();
        out.resize(out.size() - z_.avail_out);
    }

private:
    z_stream z_{};
};

Deflater& thread_deflater() {
    // Each worker, and the thread that compresses inline, builds its own state on first use, so no
    // lock is needed.
    thread_local Deflater deflater;
    return deflater;
}

} // namespace

void remember_flush_point(const DeflatedPart& part, const FlushPoint& point) {
    std::lock_guard lock(remembered_mutex);
    // Storing a part again replaces its old entry and moves it to the front; lookups do not
    // reorder, so the entry stored least recently is dropped first.
    remembered.remove_if([&](const Remembered& r) { return r.part == part; });
    remembered.push_front({part, point});
    if (remembered.size() > kRemembered)
        remembered.pop_back();
}

std::optional<FlushPoint> flush_point_of(const DeflatedPart& part) {
    std::lock_guard lock(remembered_mutex);
    for (const Remembered& r : remembered)
        if (r.part == part)
            return r.point;
    return std::nullopt;
}

std::uint32_t deflate_piece(std::string_view text, bool last, std::string& out) {
    thread_deflater().run(text, last, out);
    // The CRC of each piece starts from 0, so crc_joined can append it to the CRC of the text
    // before it.
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
}

std::uint32_t crc_joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
    return static_cast<std::uint32_t>(
        crc32_combine64(first, second, static_cast<z_off64_t>(second_size)));
}

std::uint32_t crc_after(const DeflatedPart& part, const FlushPoint& point) {
    // The combination is linear: crc(whole) = shift(crc(before)) ^ crc(after).
    return part.crc ^ crc_joined(point.text_crc, 0, part.size - point.text_offset);
}

ParallelDeflate::ParallelDeflate(Source source, std::size_t first)
    : source_(std::move(source)), first_(first),
      max_workers_(std::min<std::size_t>(kMaxWorkers, std::thread::hardware_concurrency())) {}

ParallelDeflate::~ParallelDeflate() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Workers leave at their next wait and do not take any pieces still queued.
    work_ready_.notify_all();
    for (auto& t : workers_)
        t.join();
}

void ParallelDeflate::work() {
    for (;;) {
        std::shared_ptr<Piece> piece;
        {
            std::unique_lock lock(mutex_);
            work_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            piece = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            piece->crc = deflate_piece(piece->text, piece->last, piece->data);
        } catch (...) {
            piece->error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            // Setting done under the mutex keeps read's wait from missing this notification.
            piece->done = true;
        }
        piece_done_.notify_all();
    }
}

void ParallelDeflate::submit(std::shared_ptr<Piece> piece) {
    // read takes pieces from the front of in_flight_, so the output keeps the text order whichever
    // worker finishes first.
    in_flight_.push_back(piece);
    if (max_workers_ < 2) {
        piece->crc = deflate_piece(piece->text, piece->last, piece->data);
        piece->done = true;
        return;
    }
    // Workers are started lazily, at most one for each submitted piece, until there are
    // max_workers_ of them.
    if (workers_.size() < max_workers_)
        workers_.emplace_back([this] { work(); });
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(piece));
    }
    work_ready_.notify_one();
}

// Reads the next piece of text and hands it to a worker; false once the source is done.
bool ParallelDeflate::next_piece() {
    if (source_done_)
        return false;
    auto piece = std::make_shared<Piece>();
    const std::size_t want = first_taken_ ? kPieceSize : first_;
    piece->text.resize(want);
    std::size_t got = 0;
    while (got < want) {
        const std::size_t n = source_(piece->text.data() + got, want - got);
        if (n == 0)
            break;
        got += n;
    }
    piece->text.resize(got);
    // The first piece always ends at a flush point, even when it is all the text.
    source_done_ = first_taken_ && got < want;
    piece->last = source_done_;
    first_taken_ = true;
    submit(std::move(piece));
    return true;
}

std::size_t ParallelDeflate::read(char* out, std::size_t n) {
    std::size_t written = 0;
    while (written < n) {
        if (out_pos_ == out_.size()) {
            if (finished_)
                break;
            // Up to twice as many pieces as workers are kept in flight, and at least two on the
            // inline path.
            while (in_flight_.size() < 2 * std::max<std::size_t>(max_workers_, 1) && next_piece())
                ;
            std::shared_ptr<Piece> piece = std::move(in_flight_.front());
            in_flight_.pop_front();
            {
                std::unique_lock lock(mutex_);
                piece_done_.wait(lock, [&] { return piece->done; });
            }
            if (piece->error)
                std::rethrow_exception(piece->error);
            part_.crc = crc_joined(part_.crc, piece->crc, piece->text.size());
            part_.size += piece->text.size();
            part_.comp_size += piece->data.size();
            if (pieces_out_++ == 0)
                first_point_ = {part_.size, part_.comp_size, part_.crc};
            finished_ = piece->last;
            out_ = std::move(piece->data);
            out_pos_ = 0;
            continue;
        }
        const std::size_t k = std::min(n - written, out_.size() - out_pos_);
        std::memcpy(out + written, out_.data() + out_pos_, k);
        out_pos_ += k;
        written += k;
    }
    return written;
}

} // namespace workbook
