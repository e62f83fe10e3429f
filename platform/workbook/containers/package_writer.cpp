/*
 * Builds a new zip package through libzip from four kinds of entry: text buffers that libzip
 * compresses, entries copied still compressed from another archive, parts compressed piece by
 * piece by ParallelDeflate through DeflatedStream, and SplicedPart entries, where a newly
 * compressed start is followed by an old entry's compressed tail. Entries handed over already
 * compressed report their CRC and sizes through deflated_stat. OutputFile is the archive's write
 * source: it creates the target file and batches libzip's writes into 256 KiB blocks written with
 * pwrite. Sources are read only when close() calls zip_close, and a DeflatedStream's own exception
 * is rethrown ahead of libzip's message.
 */
#include "platform/workbook/containers/package_writer.h"

#include "platform/workbook/WriteError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace workbook {
namespace fs = std::filesystem;

namespace {

// The stat of a part handed to libzip already compressed: libzip copies such data as it is.
zip_int64_t deflated_stat(void* data, const DeflatedPart* part) {
    auto* st = static_cast<zip_stat_t*>(data);
    zip_stat_init(st);
    st->mtime = std::time(nullptr);
    st->comp_method = ZIP_CM_DEFLATE;
    st->valid |= ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD;
    // A null part means the data is not yet fully compressed, so only the time and the method are
    // marked valid; once it is, the CRC and both sizes are filled in too.
    if (part) {
        st->crc = part->crc;
        st->size = part->size;
        st->comp_size = part->comp_size;
        st->valid |= ZIP_STAT_CRC | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
    }
    // libzip expects a stat reply to return the size of the structure it filled.
    return sizeof(zip_stat_t);
}

// Answers the commands a libzip source gets besides opening, reading and its stat.
zip_int64_t other_command(void* data, zip_source_cmd_t cmd) {
    switch (cmd) {
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_ERROR: {
        // For an error query, libzip's buffer holds two ints, the zip error code and the system
        // errno; a generic read error with no errno is reported.
        auto* err = static_cast<int*>(data);
        err[0] = ZIP_ER_READ;
        err[1] = 0;
        return 2 * sizeof(int);
    }
    case ZIP_SOURCE_SUPPORTS:
        // Only reading commands are listed, so these sources are read and never written.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        return -1;
    }
}

[[noreturn]] void fail_zip(zip_t* za, const std::string& what) {
    // The message is followed by the archive's current libzip error text.
    throw WriteError(WriteErrorKind::Io, what + ": " + zip_strerror(za));
}

} // namespace

// A part produced while libzip reads it and compressed on the way; once written, the flush
// point after its opening is remembered for later edits in this process.
class DeflatedStream {
public:
    explicit DeflatedStream(PartStream& stream) : stream_(stream) {}

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<DeflatedStream*>(state);
        try {
            switch (cmd) {
            case ZIP_SOURCE_OPEN:
                // A reopen starts over: the stream is reopened and emplace replaces any earlier
                // ParallelDeflate with a fresh one over the new pieces.
                self->stream_.open();
                self->deflate_.emplace(self->stream_.pieces());
                return 0;
            case ZIP_SOURCE_READ:
                return static_cast<zip_int64_t>(
                    self->deflate_->read(static_cast<char*>(data), len));
            case ZIP_SOURCE_CLOSE:
                // The flush point is remembered only when every piece was compressed; a part
                // closed early records nothing.
                if (self->deflate_ && self->deflate_->finished())
                    remember_flush_point(self->deflate_->part(), self->deflate_->first_point());
                return 0;
            case ZIP_SOURCE_STAT:
                // Asked before compression finished, the stat carries no sizes or CRC.
                return deflated_stat(data, self->deflate_ && self->deflate_->finished()
                                               ? &self->deflate_->part()
                                               : nullptr);
            default:
                return other_command(data, cmd);
            }
        } catch (const std::exception&) {
            // Exceptions must not cross libzip's C callback; the stored one is rethrown by
            // PackageWriter::close.
            self->error_ = std::current_exception();
            return -1;
        }
    }

    // What made the part fail, when it did.
    std::exception_ptr error() const { return error_; }

private:
    PartStream& stream_;
    std::optional<ParallelDeflate> deflate_;
    std::exception_ptr error_;
};

// The CRC-32 of the first `size` compressed bytes of an entry (nullopt when it has fewer).
std::optional<std::uint32_t> stored_start_crc(zip_t* za, zip_uint64_t index, std::uint64_t size) {
    zip_file_t* file = zip_fopen_index(za, index, ZIP_FL_COMPRESSED);
    if (!file)
        return std::nullopt;
    std::string start(size, '\0');
    const zip_int64_t n = zip_fread(file, start.data(), size);
    zip_fclose(file);
    // A short read or a read error both give nullopt.
    if (n < 0 || static_cast<std::uint64_t>(n) != size)
        return std::nullopt;
    return crc_of(start);
}

SplicedPart::SplicedPart(zip_t* za, zip_uint64_t index, const std::string& new_start,
                         const DeflatedPart& old, const FlushPoint& point)
    : za_(za), index_(index), skip_(point.data_offset) {
    // last is false, so the new start ends on a byte boundary with a sync flush and the old
    // compressed tail can follow directly.
    const std::uint32_t start_crc = deflate_piece(new_start, false, start_);
    // Example: old size 1000 with text_offset 200 leaves rest 800; a 100-byte new start gives size
    // 900. With comp_size 300, data_offset 60 and a 40-byte start_, comp_size is 40 + 240 = 280.
    const std::uint64_t rest = old.size - point.text_offset;
    part_.crc = crc_joined(start_crc, crc_after(old, point), rest);
    part_.size = new_start.size() + rest;
    part_.comp_size = start_.size() + (old.comp_size - point.data_offset);
    // The new flush point lies at the end of the new start, so this output can be spliced again in
    // turn.
    point_ = {new_start.size(), start_.size(), start_crc, crc_of(start_)};
}

SplicedPart::~SplicedPart() {
    close();
}

zip_int64_t SplicedPart::callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* self = static_cast<SplicedPart*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        return self->open();
    case ZIP_SOURCE_READ:
        return self->read(static_cast<char*>(data), len);
    case ZIP_SOURCE_CLOSE:
        self->close();
        // Recording the new part's flush point lets a later edit in this process splice it.
        remember_flush_point(self->part_, self->point_);
        return 0;
    case ZIP_SOURCE_STAT:
        return deflated_stat(data, &self->part_);
    default:
        return other_command(data, cmd);
    }
}

zip_int64_t SplicedPart::open() {
    // Any earlier handle is closed first, so a reopen restarts from the entry's beginning.
    close();
    file_ = zip_fopen_index(za_, index_, ZIP_FL_COMPRESSED);
    if (!file_)
        return -1;
    char buffer[1 << 12];
    // The entry is read compressed and cannot seek, so its first skip_ bytes (the old start) are
    // read and dropped in 4 KiB chunks; an early end fails the open.
    for (std::uint64_t left = skip_; left > 0;) {
        const zip_int64_t n =
            zip_fread(file_, buffer, std::min<std::uint64_t>(left, sizeof buffer));
        if (n <= 0)
            return -1;
        left -= static_cast<std::uint64_t>(n);
    }
    pos_ = 0;
    return 0;
}

zip_int64_t SplicedPart::read(char* out, zip_uint64_t n) {
    std::size_t written = 0;
    // Example: n is 4096 with 40 bytes of start_ left; those 40 are copied and up to 4056 more
    // come from the old entry.
    if (pos_ < start_.size()) {
        written = static_cast<std::size_t>(std::min<std::uint64_t>(n, start_.size() - pos_));
        std::memcpy(out, start_.data() + pos_, written);
        pos_ += written;
    }
    if (written == n)
        return static_cast<zip_int64_t>(written);
    const zip_int64_t got = zip_fread(file_, out + written, n - written);
    return got < 0 ? -1 : static_cast<zip_int64_t>(written) + got;
}

void SplicedPart::close() {
    if (file_)
        zip_fclose(file_);
    file_ = nullptr;
}

// The file a package is written to, as libzip sees it: a new file, written in large blocks
// straight into `path` (the caller's temporary file, so libzip makes none of its own).
class OutputFile {
public:
    explicit OutputFile(fs::path path) : path_(std::move(path)) { zip_error_init(&error_); }
    ~OutputFile() {
        if (fd_ >= 0)
            ::close(fd_);
        zip_error_fini(&error_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<OutputFile*>(state);
        switch (cmd) {
        case ZIP_SOURCE_STAT:
            // Not there yet: libzip starts a new archive.
            zip_error_set(&self->error_, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
            // O_TRUNC drops whatever the file held before.
            self->fd_ = ::open(self->path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            self->buffer_.reserve(kBlock);
            return self->fd_ < 0 ? self->fail(ZIP_ER_OPEN) : 0;
        case ZIP_SOURCE_WRITE:
            // Pending bytes go out before the buffer would pass kBlock; a single write larger than
            // kBlock is still buffered whole after that flush.
            if (self->buffer_.size() + len > kBlock && !self->flush())
                return -1;
            self->buffer_.append(static_cast<const char*>(data), len);
            return static_cast<zip_int64_t>(len);
        case ZIP_SOURCE_SEEK_WRITE: {
            const auto* args =
                ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &self->error_);
            // Buffered bytes are flushed first so they land at the old offset before it moves.
            if (!args || !self->flush())
                return -1;
            const zip_int64_t to = zip_source_seek_compute_offset(self->offset_, self->size_, data,
                                                                  len, &self->error_);
            if (to < 0)
                return -1;
            self->offset_ = static_cast<zip_uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            // Bytes still in the buffer count toward the position libzip sees.
            return static_cast<zip_int64_t>(self->offset_ + self->buffer_.size());
        case ZIP_SOURCE_COMMIT_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE: {
            // A rollback does not flush; a failing close counts as an error only for a commit
            // whose flush succeeded.
            const bool ok = cmd == ZIP_SOURCE_ROLLBACK_WRITE || self->flush();
            if (::close(self->fd_) != 0 && ok && cmd == ZIP_SOURCE_COMMIT_WRITE) {
                self->fd_ = -1;
                return self->fail(ZIP_ER_WRITE);
            }
            self->fd_ = -1;
            return ok ? 0 : -1;
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error_, data, len);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
                ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE,
                -1);
        default:
            // A new archive is never read back nor removed.
            zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    static constexpr std::size_t kBlock = 256 * 1024;

    // errno must still hold the value from the failing call when this runs.
    zip_int64_t fail(int code) {
        zip_error_set(&error_, code, errno);
        return -1;
    }

    // Writes the pending bytes at their place in the file.
    bool flush() {
        // pwrite may write less than asked, so the loop continues from where it stopped; EINTR is
        // retried and a zero-byte write counts as failure, which ends the loop.
        for (std::size_t done = 0; done < buffer_.size();) {
            const ssize_t n = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done,
                                       static_cast<off_t>(offset_ + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fail(ZIP_ER_WRITE);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        offset_ += buffer_.size();
        // size_ keeps the furthest end written, so a seek relative to the end stays right after
        // seeking back.
        size_ = std::max(size_, offset_);
        buffer_.clear();
        return true;
    }

    fs::path path_;
    int fd_ = -1;
    std::string buffer_;      // bytes to go to the file at offset_
    zip_uint64_t offset_ = 0; // where the next write goes, before buffer_
    zip_uint64_t size_ = 0;   // the length written so far
    zip_error_t error_;
};

PackageWriter::PackageWriter(const fs::path& file) : output_(std::make_unique<OutputFile>(file)) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(OutputFile::callback, output_.get(), &error);
    // ZIP_TRUNCATE together with the failing stat makes the archive start empty.
    za_ = src ? zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
    if (!za_) {
        // The source is freed here when the archive could not be opened on it.
        if (src)
            zip_source_free(src);
        const std::string msg = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw WriteError(WriteErrorKind::Io, "Cannot write " + file.string() + ": " + msg);
    }
    zip_error_fini(&error);
}

PackageWriter::~PackageWriter() {
    // za_ is null after a successful close, so only an unfinished package is discarded.
    if (za_)
        zip_discard(za_);
}

void PackageWriter::add_text(const std::string& name, std::string text) {
    // The text lives in a list so its buffer keeps its address until zip_close reads it; the 0
    // tells libzip not to free it.
    texts_.push_back(std::move(text));
    zip_source_t* src = zip_source_buffer(za_, texts_.back().data(), texts_.back().size(), 0);
    add(name, src);
}

void PackageWriter::add_raw(const std::string& name, zip_t* source, zip_uint64_t index) {
    // Start 0 and length -1 take the whole entry, read in its stored compressed form.
    zip_source_t* src = zip_source_zip(za_, source, index, ZIP_FL_COMPRESSED, 0, -1);
    if (!src)
        fail_zip(za_, "Cannot copy " + name);
    if (zip_file_add(za_, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
        // After a failed add the source is still owned here and must be freed.
        zip_source_free(src);
        fail_zip(za_, "Cannot copy " + name);
    }
}

void PackageWriter::add_stream(const std::string& name, PartStream& stream) {
    // The list keeps each DeflatedStream at a fixed address for the callback; false because the
    // callback already gives deflated data.
    streams_.emplace_back(stream);
    add(name, zip_source_function(za_, DeflatedStream::callback, &streams_.back()), false);
}

void PackageWriter::add_spliced(const std::string& name, SplicedPart& part) {
    // The SplicedPart must stay alive until close() has read it.
    add(name, zip_source_function(za_, SplicedPart::callback, &part), false);
}

void PackageWriter::close() {
    if (zip_close(za_) != 0) {
        // A part that could not be produced (its source cannot be read) fails as it failed.
        for (const DeflatedStream& stream : streams_)
            if (stream.error())
                std::rethrow_exception(stream.error());
        fail_zip(za_, "Cannot write the workbook");
    }
    // Clearing za_ keeps the destructor from discarding an archive zip_close already freed.
    za_ = nullptr;
}

void PackageWriter::add(const std::string& name, zip_source_t* src, bool compress) {
    if (!src)
        fail_zip(za_, "Cannot add " + name);
    const zip_int64_t idx = zip_file_add(za_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
        zip_source_free(src);
        fail_zip(za_, "Cannot add " + name);
    }
    if (compress)
        zip_set_file_compression(za_, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
}

} // namespace workbook
