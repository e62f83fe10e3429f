#include "platform/workbook/containers/part_deflate.h"

#include "platform/workbook/WriteError.h"
#include "platform/workbook/threads/processors.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace workbook {

namespace {

// Fast compression: the parts are mostly markup that compresses well at any level.
constexpr int kLevel = 1;
constexpr std::size_t kPieceSize = 64 * 1024;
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
        if (deflateInit2(&z_, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw WriteError(WriteErrorKind::Io, "There is no memory to compress a part.");
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void run(std::string_view text, bool last, std::string& out) {
        deflateReset(&z_);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z_.avail_in = static_cast<uInt>(text.size());
        std::size_t used = out.size();
        out.resize(used + deflateBound(&z_, static_cast<uLong>(text.size())) + 16);
        // A sync flush ends the piece on a byte boundary; a fresh state for every piece keeps
        // later pieces from referring to it.
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            z_.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            z_.avail_out = static_cast<uInt>(out.size() - used);
            const int rc = deflate(&z_, flush);
            used = out.size() - z_.avail_out;
            if (rc == Z_STREAM_ERROR)
                throw WriteError(WriteErrorKind::Io, "A part cannot be compressed.");
            if (last ? rc == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0)
                break;
            out.resize(out.size() + out.size() / 2 + 64);
        }
        out.resize(used);
    }

private:
    z_stream z_{};
};

Deflater& thread_deflater() {
    thread_local Deflater deflater;
    return deflater;
}

} // namespace

void remember_flush_point(const DeflatedPart& part, const FlushPoint& point) {
    std::lock_guard lock(remembered_mutex);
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

std::uint32_t crc_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::uint32_t deflate_piece(std::string_view text, bool last, std::string& out) {
    thread_deflater().run(text, last, out);
    return crc_of(text);
}

std::uint32_t crc_joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
    return static_cast<std::uint32_t>(
        crc32_combine64(first, second, static_cast<z_off64_t>(second_size)));
}

std::uint32_t crc_after(const DeflatedPart& part, const FlushPoint& point) {
    // The combination is linear: crc(whole) = shift(crc(before)) ^ crc(after).
    return part.crc ^ crc_joined(point.text_crc, 0, part.size - point.text_offset);
}

// Worker threads shared by every compression of the process, started on first use and kept
// for the process's life, so their deflate states and memory are set up once. A child made by
// fork() has none of its parent's threads and starts its own.
class WorkerPool {
public:
    static WorkerPool* get() {
        static std::mutex mutex;
        static WorkerPool* pool = nullptr;
        static pid_t owner = 0;
        std::lock_guard lock(mutex);
        if (!pool || owner != ::getpid()) {
            const std::size_t n = std::min<std::size_t>(kMaxWorkers, detail::usable_processors());
            pool = n < 2 ? nullptr : new WorkerPool(n);
            owner = ::getpid();
        }
        return pool;
    }

    std::size_t size() const { return size_; }

    void run(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

private:
    explicit WorkerPool(std::size_t n) : size_(n) {
        for (std::size_t i = 0; i < n; ++i)
            std::thread([this] { work(); }).detach();
    }

    [[noreturn]] void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::size_t size_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
};

ParallelDeflate::Pieces ParallelDeflate::from_source(Source source, std::size_t first) {
    return [source = std::move(source), want = first, done = false](std::string& text,
                                                                    Render&) mutable {
        if (done)
            return false;
        text.resize(want);
        std::size_t got = 0;
        while (got < want) {
            const std::size_t n = source(text.data() + got, want - got);
            if (n == 0)
                break;
            got += n;
        }
        text.resize(got);
        done = got < want;
        want = kPieceSize;
        return true;
    };
}

ParallelDeflate::ParallelDeflate(Pieces pieces)
    : pieces_(std::move(pieces)), pool_(WorkerPool::get()), sync_(std::make_shared<Sync>()) {
    // Swapped with the pieces' buffers, so it must hold a whole piece too.
    out_.reserve(2 * kPieceSize);
}

ParallelDeflate::~ParallelDeflate() {
    std::unique_lock lock(sync_->mutex);
    for (const auto& piece : in_flight_)
        sync_->done.wait(lock, [&] { return piece->done; });
}

namespace {

void make_piece(std::string& text, const ParallelDeflate::Render& render, bool last,
                std::string& data, std::uint32_t& crc) {
    if (render)
        render(text);
    crc = deflate_piece(text, last, data);
}

} // namespace

void ParallelDeflate::submit(std::shared_ptr<Piece> piece) {
    in_flight_.push_back(piece);
    if (!pool_) {
        make_piece(piece->text, piece->render, piece->last, piece->data, piece->crc);
        piece->done = true;
        return;
    }
    pool_->run([piece, sync = sync_] {
        try {
            make_piece(piece->text, piece->render, piece->last, piece->data, piece->crc);
        } catch (...) {
            piece->error = std::current_exception();
        }
        {
            std::lock_guard lock(sync->mutex);
            piece->done = true;
        }
        sync->done.notify_all();
    });
}

// Takes the next piece and hands it to a worker; after the last one, an empty piece with the
// final block. False once that was given.
bool ParallelDeflate::next_piece() {
    if (pieces_done_)
        return false;
    // Pieces and their buffers are reused, so the memory they take stays that of the pieces
    // in flight.
    std::shared_ptr<Piece> piece;
    if (spare_.empty()) {
        // Room for a whole piece, allocated here rather than on a worker, so a worker does not
        // keep memory of its own for the buffers it fills.
        piece = std::make_shared<Piece>();
        piece->text.reserve(2 * kPieceSize);
        piece->data.reserve(2 * kPieceSize);
    } else {
        piece = std::move(spare_.back());
        spare_.pop_back();
        piece->text.clear();
        piece->data.clear();
        piece->render = nullptr;
        piece->done = false;
    }
    pieces_done_ = !pieces_(piece->text, piece->render);
    piece->last = pieces_done_;
    submit(std::move(piece));
    return true;
}

std::size_t ParallelDeflate::read(char* out, std::size_t n) {
    std::size_t written = 0;
    while (written < n) {
        if (out_pos_ == out_.size()) {
            if (finished_)
                break;
            const std::size_t most = pool_ ? 2 * pool_->size() : 1;
            while (in_flight_.size() < most && next_piece())
                ;
            std::shared_ptr<Piece> piece = std::move(in_flight_.front());
            in_flight_.pop_front();
            {
                std::unique_lock lock(sync_->mutex);
                sync_->done.wait(lock, [&] { return piece->done; });
            }
            if (piece->error)
                std::rethrow_exception(piece->error);
            part_.crc = crc_joined(part_.crc, piece->crc, piece->text.size());
            part_.size += piece->text.size();
            part_.comp_size += piece->data.size();
            if (pieces_out_++ == 0)
                first_point_ = {part_.size, part_.comp_size, part_.crc, crc_of(piece->data)};
            finished_ = piece->last;
            out_.swap(piece->data);
            out_pos_ = 0;
            spare_.push_back(std::move(piece));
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
