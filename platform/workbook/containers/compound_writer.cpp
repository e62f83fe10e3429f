/*
 * Writes a compound file with 512-byte sectors in one forward pass. The header sector is reserved
 * first, and each stream's bytes go out as they arrive. finish then lays down the mini stream, the
 * small-sector table, the directory, the sector table and its DIFAT list, and finally goes back to
 * write the header. A stream is kept in memory until it reaches 4096 bytes: below that it ends up
 * in the mini stream, otherwise its sectors run on from where it began. Callers write each stream,
 * optionally patching it, and end it with end_stream; then they call finish once with a tree whose
 * streams carry the numbers end_stream returned.
 */
#include "platform/workbook/containers/compound_writer.h"

#include "platform/workbook/Encoding.h"
#include "platform/workbook/WriteError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace workbook {
namespace fs = std::filesystem;

namespace {

// kFree and kNoStream share one value. kFatSect and kDifSect mark, within the sector table, the
// sectors that hold the table itself and its list.
constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD,
                        kDifSect = 0xFFFFFFFC, kNoStream = 0xFFFFFFFF;
// kBuffer is the size of the out_ buffer at which it is flushed to the file.
constexpr std::size_t kSector = 512, kMiniSector = 64, kMiniCutoff = 4096, kBuffer = 1 << 20;

// One directory record before it is serialised. source points into the caller's tree, so that tree
// must outlive finish. left, right and child are indices into Layout::entries_.
struct DirEntry {
    const CompoundEntry* source = nullptr;
    std::u16string name;
    std::uint8_t type = 2; // 1 storage, 2 stream, 5 root
    std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    std::uint32_t start = kEnd;
    std::uint64_t size = 0;
};

// Upper-casing used to order siblings (simple case mapping of the Basic Latin and Latin-1
// letters, as compound-file readers compare).
char16_t upper(char16_t c) {
    // Shifts a to z and 0xE0 to 0xFE (except 0xF7) down by 32; for example 0xE9 becomes 0xC9.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<char16_t>(c - 32);
    return c;
}

// Shorter names sort first, so "Zeta" comes before "Alpha"; names of equal length compare unit by
// unit after upper-casing. Names that differ only in case compare equal.
bool name_less(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return upper(a[i]) < upper(b[i]);
    return false;
}

// Flattens the caller's tree into directory order. The root is record 0; each storage's children
// are appended together, and only then does the walk descend into the storages among them.
class Layout {
public:
    explicit Layout(const CompoundEntry& root) {
        entries_.push_back({&root, detail::to_utf16("Root Entry"), 5});
        add_children(0);
    }

    std::vector<DirEntry> entries_;

private:
    // Builds a balanced binary tree of the sorted siblings; returns its top entry.
    std::uint32_t tree(std::vector<std::uint32_t>& ids, std::size_t lo, std::size_t hi) {
        if (lo >= hi)
            return kNoStream;
        const std::size_t mid = (lo + hi) / 2;
        const std::uint32_t id = ids[mid];
        entries_[id].left = tree(ids, lo, mid);
        entries_[id].right = tree(ids, mid + 1, hi);
        return id;
    }

    void add_children(std::uint32_t parent) {
        const CompoundEntry& src = *entries_[parent].source;
        std::vector<std::uint32_t> ids;
        for (const auto& child : src.children) {
            DirEntry e{&child, detail::to_utf16(child.name),
                       static_cast<std::uint8_t>(child.storage ? 1 : 2)};
            // A record holds 32 UTF-16 units including the terminator, so names must be 1 to 31
            // units long.
            if (e.name.empty() || e.name.size() > 31)
                throw WriteError(WriteErrorKind::Io,
                                 "Invalid compound-file entry name '" + child.name + "'.");
            // The id is taken before the push, so it equals the entry's final index.
            ids.push_back(static_cast<std::uint32_t>(entries_.size()));
            entries_.push_back(std::move(e));
        }
        // Sorting ids rather than entries keeps each entry's index stable.
        std::sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) {
            return name_less(entries_[a].name, entries_[b].name);
        });
        entries_[parent].child = tree(ids, 0, ids.size());
        for (const auto id : ids)
            if (entries_[id].type == 1)
                add_children(id);
    }
};

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Little-endian store, the counterpart of put16 above.
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Rounds up: 1000 bytes in 512-byte units gives 2; 0 gives 0.
std::size_t sectors_for(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit;
}

} // namespace

// The file is truncated. out_ starts with 512 zero bytes as the header slot, and finish overwrites
// it with pwrite. emitted_ counts bytes after that slot, so emitted_ / 512 is the next sector
// number.
CompoundWriter::CompoundWriter(const fs::path& file) : file_(file) {
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        throw WriteError(WriteErrorKind::Io,
                         "Cannot write " + file.string() + ": " + std::strerror(errno));
    out_.reserve(kBuffer);
    out_.assign(kSector, 0); // the header, written last
}

CompoundWriter::~CompoundWriter() {
    // A writer destroyed before finish only closes the file, which keeps its zeroed header.
    if (fd_ >= 0)
        ::close(fd_);
}

// Retries on EINTR and continues after partial writes; a zero return is reported as ENOSPC.
void CompoundWriter::write_all(const std::uint8_t* p, std::size_t left) {
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw WriteError(WriteErrorKind::Io, "Cannot write " + file_.string() + ": " +
                                                     std::strerror(n < 0 ? errno : ENOSPC));
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void CompoundWriter::flush() {
    write_all(out_.data(), out_.size());
    out_.clear();
}

// emitted_ advances for every byte whether it is buffered or not. When the buffer would overflow
// it is flushed first, so a chunk of at least half the buffer written directly still lands in
// order.
void CompoundWriter::emit(const std::uint8_t* data, std::size_t size) {
    emitted_ += size;
    if (out_.size() + size > kBuffer) {
        flush();
        if (size >= kBuffer / 2) {
            write_all(data, size);
            return;
        }
    }
    out_.insert(out_.end(), data, data + size);
}

void CompoundWriter::pad_sector() {
    static const std::uint8_t zeros[kSector] = {};
    // Pads to the next sector boundary: at 1000 bytes emitted it adds 24 zeros; on a boundary it
    // adds none.
    emit(zeros, (kSector - emitted_ % kSector) % kSector);
}

// The caller must be on a sector boundary, because the first sector number comes from emitted_.
// The run is recorded for the sector table; empty data gives kEnd and no run.
std::uint32_t CompoundWriter::emit_sectors(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return kEnd;
    const auto first = static_cast<std::uint32_t>(emitted_ / kSector);
    emit(data, size);
    pad_sector();
    runs_.emplace_back(first, static_cast<std::uint32_t>(sectors_for(size, kSector)));
    return first;
}

void CompoundWriter::write(const std::uint8_t* data, std::size_t size) {
    size_ += size;
    if (big_) {
        emit(data, size);
        return;
    }
    pending_.insert(pending_.end(), data, data + size);
    // Every stream ends padded to a sector and the mini stream emits nothing here, so emitted_ is
    // on a boundary and start_ is exact. The big stream's sectors are contiguous from start_.
    if (pending_.size() >= kMiniCutoff) {
        // Too large for the mini stream: its sectors start here.
        big_ = true;
        start_ = static_cast<std::uint32_t>(emitted_ / kSector);
        emit(pending_.data(), pending_.size());
        pending_.clear();
    }
}

void CompoundWriter::patch(std::uint64_t at, const std::uint8_t* data, std::size_t size) {
    if (at > size_ || size > size_ - at)
        throw WriteError(WriteErrorKind::Io, "A patch past the end of a stream.");
    // A small stream still lies in pending_ and is patched in memory.
    if (!big_) {
        std::memcpy(pending_.data() + at, data, size);
        return;
    }
    // The buffered bytes reach the file first, so that the pwrite cannot be overtaken by them.
    // pwrite leaves the file offset alone, so later appends continue at the end.
    flush();
    const std::uint64_t file_at = (static_cast<std::uint64_t>(start_) + 1) * kSector + at;
    if (::pwrite(fd_, data, size, static_cast<off_t>(file_at)) != static_cast<ssize_t>(size))
        throw WriteError(WriteErrorKind::Io,
                         "Cannot write " + file_.string() + ": " + std::strerror(errno));
}

std::uint32_t CompoundWriter::end_stream() {
    // The size field of a 512-byte-sector file holds 32 bits, so larger streams are refused.
    if (size_ > 0xFFFFFFFFu)
        throw WriteError(WriteErrorKind::Io, "A stream of " + std::to_string(size_) +
                                                 " bytes is too large for a compound file.");
    if (big_) {
        pad_sector();
        // A big stream is a single run, e.g. 5000 bytes gives 10 sectors.
        runs_.emplace_back(start_, static_cast<std::uint32_t>(sectors_for(size_, kSector)));
        streams_.push_back({false, start_, size_});
    } else if (size_ == 0) {
        streams_.push_back({false, kEnd, 0});
    } else {
        // mini_ is always a multiple of 64 and has one mini FAT entry per unit, so first indexes
        // both. For 100 bytes at mini_ size 128: first is 2, count is 2, and entries 2 to 3 and 3
        // to kEnd are added.
        const auto first = static_cast<std::uint32_t>(mini_.size() / kMiniSector);
        const std::size_t count = sectors_for(size_, kMiniSector);
        mini_.insert(mini_.end(), pending_.begin(), pending_.end());
        mini_.resize((first + count) * kMiniSector, 0);
        for (std::size_t k = 0; k < count; ++k)
            mini_fat_.push_back(k + 1 < count ? static_cast<std::uint32_t>(first + k + 1) : kEnd);
        streams_.push_back({true, first, size_});
    }
    pending_.clear();
    big_ = false;
    size_ = 0;
    // Streams are numbered 0, 1, 2 in the order they were ended.
    return static_cast<std::uint32_t>(streams_.size() - 1);
}

void CompoundWriter::finish(const CompoundEntry& root) {
    Layout layout(root);
    auto& entries = layout.entries_;
    for (auto& e : entries) {
        if (e.type != 2)
            continue;
        if (e.source->stream >= streams_.size())
            throw WriteError(WriteErrorKind::Io,
                             "The stream '" + e.source->name + "' was never written.");
        const Written& w = streams_[e.source->stream];
        e.start = w.start;
        e.size = w.size;
    }

    // The root record's start and size describe the mini stream, stored in regular sectors; with
    // no small streams it gets kEnd and 0.
    entries[0].start = emit_sectors(mini_.data(), mini_.size());
    entries[0].size = mini_.size();

    std::vector<std::uint8_t> bytes(mini_fat_.size() * 4);
    for (std::size_t k = 0; k < mini_fat_.size(); ++k)
        put32(bytes.data() + 4 * k, mini_fat_[k]);
    const std::size_t minifat_sectors = sectors_for(bytes.size(), kSector);
    // The 0xFF padding reads as kFree entries.
    bytes.resize(minifat_sectors * kSector, 0xFF);
    const std::uint32_t first_minifat = emit_sectors(bytes.data(), bytes.size());

    // Four records fit in a sector. Unused records keep empty names and get kNoStream links.
    const std::size_t dir_sectors = sectors_for(entries.size() * 128, kSector);
    std::vector<std::uint8_t> dir(dir_sectors * kSector, 0);
    for (std::size_t k = 0; k < dir.size() / 128; ++k) {
        std::uint8_t* p = dir.data() + 128 * k;
        if (k >= entries.size()) {
            put32(p + 0x44, kNoStream);
            put32(p + 0x48, kNoStream);
            put32(p + 0x4C, kNoStream);
            continue;
        }
        const DirEntry& e = entries[k];
        for (std::size_t c = 0; c < e.name.size(); ++c)
            put16(p + 2 * c, static_cast<std::uint16_t>(e.name[c]));
        // Length in bytes including the terminator: "Root Entry" gives 22.
        put16(p + 0x40, static_cast<std::uint16_t>((e.name.size() + 1) * 2));
        p[0x42] = e.type;
        p[0x43] = 1; // black
        put32(p + 0x44, e.left);
        put32(p + 0x48, e.right);
        put32(p + 0x4C, e.child);
        std::memcpy(p + 0x50, e.source->clsid.data(), 16);
        put32(p + 0x60, e.source->state_bits);
        // Only storages and the root carry times; stream records keep zeros.
        if (e.type != 2)
            std::memcpy(p + 0x64, e.source->times.data(), 16);
        // Storages have no data, so their start and size are written as 0.
        put32(p + 0x74, e.type == 1 ? 0 : e.start);
        put32(p + 0x78, e.type == 1 ? 0 : static_cast<std::uint32_t>(e.size));
    }
    const std::uint32_t first_dir = emit_sectors(dir.data(), dir.size());

    // The sector table and its list close the file; they cover themselves too.
    const std::size_t data_sectors = emitted_ / kSector;
    std::size_t fat_sectors = 0, difat_sectors = 0;
    // The sector table must also cover its own sectors and the DIFAT's, so both counts are grown
    // until they stop changing. Each table sector maps 128 sectors; the header lists 109 table
    // sectors and each DIFAT sector 127 more. For example, 300 data sectors need 3 table sectors,
    // and 303 sectors still need 3.
    for (;;) {
        const std::size_t total = data_sectors + fat_sectors + difat_sectors;
        const std::size_t need_fat = sectors_for(total, kSector / 4);
        const std::size_t need_difat = need_fat > 109 ? sectors_for(need_fat - 109, 127) : 0;
        if (need_fat == fat_sectors && need_difat == difat_sectors)
            break;
        fat_sectors = need_fat;
        difat_sectors = need_difat;
    }
    // Entries beyond all runs and table sectors remain kFree.
    std::vector<std::uint32_t> fat(fat_sectors * (kSector / 4), kFree);
    for (const auto& [first, count] : runs_)
        for (std::uint32_t k = 0; k < count; ++k)
            fat[first + k] = k + 1 < count ? first + k + 1 : kEnd;
    // The table sectors follow the data directly, and the DIFAT sectors follow them.
    const auto first_fat = static_cast<std::uint32_t>(data_sectors);
    for (std::size_t k = 0; k < fat_sectors; ++k)
        fat[first_fat + k] = kFatSect;
    const std::uint32_t first_difat =
        difat_sectors ? first_fat + static_cast<std::uint32_t>(fat_sectors) : kEnd;
    for (std::size_t k = 0; k < difat_sectors; ++k)
        fat[first_fat + fat_sectors + k] = kDifSect;
    bytes.assign(fat.size() * 4, 0);
    for (std::size_t k = 0; k < fat.size(); ++k)
        put32(bytes.data() + 4 * k, fat[k]);
    // The table is a whole number of sectors, so the DIFAT that follows starts on a boundary, as
    // first_difat assumes.
    emit(bytes.data(), bytes.size());

    // DIFAT sectors: 127 FAT sector numbers each, then the next DIFAT sector.
    std::vector<std::uint8_t> sector(kSector);
    for (std::size_t d = 0; d < difat_sectors; ++d) {
        std::fill(sector.begin(), sector.end(), 0xFF);
        for (std::size_t k = 0; k < 127; ++k) {
            // DIFAT sector d lists table sectors 109 + 127 * d onward; unused slots stay 0xFF.
            const std::size_t fat_index = 109 + d * 127 + k;
            if (fat_index < fat_sectors)
                put32(sector.data() + 4 * k, first_fat + static_cast<std::uint32_t>(fat_index));
        }
        put32(sector.data() + 508,
              d + 1 < difat_sectors ? first_difat + static_cast<std::uint32_t>(d + 1) : kEnd);
        emit(sector.data(), kSector);
    }
    // Everything buffered reaches the file before the header goes to offset 0 and the descriptor
    // closes.
    flush();

    std::uint8_t header[kSector] = {};
    static const std::uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(header, signature, 8);
    // Minor version 0x3E, major version 3, byte-order mark 0xFFFE, sector shift 9 (512 bytes) and
    // mini sector shift 6 (64 bytes).
    put16(header + 0x18, 0x003E);
    put16(header + 0x1A, 0x0003);
    put16(header + 0x1C, 0xFFFE);
    put16(header + 0x1E, 9);
    put16(header + 0x20, 6);
    put32(header + 0x2C, static_cast<std::uint32_t>(fat_sectors));
    put32(header + 0x30, first_dir);
    put32(header + 0x38, kMiniCutoff);
    put32(header + 0x3C, first_minifat);
    put32(header + 0x40, static_cast<std::uint32_t>(minifat_sectors));
    put32(header + 0x44, first_difat);
    put32(header + 0x48, static_cast<std::uint32_t>(difat_sectors));
    // Header slots past the table's sector count are marked kFree.
    for (std::size_t k = 0; k < 109; ++k)
        put32(header + 0x4C + 4 * k,
              k < fat_sectors ? first_fat + static_cast<std::uint32_t>(k) : kFree);
    if (::pwrite(fd_, header, kSector, 0) != static_cast<ssize_t>(kSector))
        throw WriteError(WriteErrorKind::Io,
                         "Cannot write " + file_.string() + ": " + std::strerror(errno));
    // fd_ is cleared before close, so the destructor never closes it again, even when close fails.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0)
        throw WriteError(WriteErrorKind::Io,
                         "Cannot write " + file_.string() + ": " + std::strerror(errno));
}

} // namespace workbook
