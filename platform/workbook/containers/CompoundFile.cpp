/*
 * Opens an OLE2 compound file, held in memory or as a file descriptor, checks all of its structure
 * up front, and then serves stream bytes from it. open reads the header and gathers the sector
 * table from the header slots and the chained extension list. It then reads the directory, the
 * small-sector table and the root's small-sector container, and build_tree turns the directory
 * into CompoundEntry values. Every chain followed along the way is claimed in taken_ or
 * small_taken_, so a sector reached twice is damage. Each stream's sector list is kept in chains_
 * under the number stored in its entry, which read and read_stream later map to file offsets
 * through read_at.
 */
#include "platform/workbook/containers/CompoundFile.h"

#include "platform/workbook/Encoding.h"
#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/readers/Readers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace workbook::detail {

namespace {

// Sector numbers above kMaxRegular are markers, not sectors: chains end at kEndOfChain, and
// sibling or child links use kNoEntry for none.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;
constexpr std::uint32_t kSmallSector = 64;
// A directory entry takes 128 bytes, so a 512-byte sector holds four.
constexpr std::size_t kHeaderSize = 512, kEntrySize = 128;
constexpr std::uint8_t kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Directory entry types.
constexpr std::uint8_t kStorage = 1, kStream = 2, kRoot = 5;

// Little-endian reads of 2 and 4 bytes; the caller keeps p and the bytes after it inside its
// buffer.
std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A name with its ASCII letters in upper case: names of one storage differ in more than case.
std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

} // namespace

// fd_ stays -1, which read_at and read_stream test to choose memcpy and zero-copy views.
CompoundFile::CompoundFile(std::span<const std::uint8_t> bytes)
    : bytes_(bytes), file_size_(bytes.size()) {
    open();
}

// The size is taken once from fstat and every later bounds check uses it; a file that shrinks
// afterwards shows up as a short pread.
CompoundFile::CompoundFile(int fd) : fd_(fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw WorkbookError(ErrorKind::Unreadable,
                            std::string("Cannot read the workbook: ") + std::strerror(errno) + ".");
    file_size_ = static_cast<std::uint64_t>(st.st_size);
    open();
}

void CompoundFile::read_at(std::uint64_t at, std::uint8_t* out, std::size_t size) const {
    // Checked as at > size, then size > file_size_ - at, so at + size is never formed and cannot
    // wrap.
    if (at > file_size_ || size > file_size_ - at)
        throw_damaged("a compound file stream lies past its end");
    if (fd_ < 0) {
        std::memcpy(out, bytes_.data() + at, size);
        return;
    }
    // pread may return fewer bytes than asked, so it loops; EINTR is retried, and a zero return
    // means the file ended before the size fstat gave.
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw WorkbookError(ErrorKind::Unreadable,
                                std::string("Cannot read the workbook: ") +
                                    (n < 0 ? std::strerror(errno) : "it was cut short") + ".");
        done += static_cast<std::size_t>(n);
    }
}

// The header occupies the space of sector -1: with 512-byte sectors, sector 3 starts at 4 * 512 =
// 2048; with 4096-byte sectors, sector 0 starts at 4096.
std::uint64_t CompoundFile::sector_offset(std::uint32_t sector) const {
    return (static_cast<std::uint64_t>(sector) + 1) * sector_size_;
}

// Order matters: the sector table must be complete before any chain is taken, and both small
// tables must be ready before build_tree, which resolves small streams against them.
void CompoundFile::open() {
    std::uint8_t h[kHeaderSize];
    if (file_size_ < kHeaderSize)
        throw_damaged("the compound file is shorter than its header");
    read_at(0, h, kHeaderSize);
    if (std::memcmp(h, kSignature, sizeof kSignature) != 0)
        throw WorkbookError(ErrorKind::NotAWorkbook, "The file is not a workbook.");
    const std::uint16_t shift = u16(h + 0x1E);
    // A shift of 9 or 12 gives 512- or 4096-byte sectors, so per_sector below is 128 or 1024
    // entries.
    if (shift != 9 && shift != 12)
        throw_damaged("the compound file has a bad sector size");
    sector_size_ = 1u << shift;
    // The small-sector shift must be 6, matching kSmallSector's 64 bytes.
    if (u16(h + 0x20) != 6)
        throw_damaged("the compound file has a bad small sector size");
    // Streams shorter than this live in small sectors; the value is used as read, without a check.
    small_cutoff_ = u32(h + 0x38);
    // An upper bound of the sectors the file holds.
    const std::uint64_t sectors = file_size_ / sector_size_;

    // The sector table: its sectors are listed by the header and the chained extension.
    std::vector<std::uint32_t> fat_sectors, list_sectors;
    // The header holds up to 109 sector-table sector numbers; marker values are skipped rather
    // than ending the list.
    for (int i = 0; i < 109; ++i) {
        const std::uint32_t s = u32(h + 0x4C + 4 * i);
        if (s <= kMaxRegular)
            fat_sectors.push_back(s);
    }
    const std::uint32_t per_sector = sector_size_ / 4;
    std::vector<std::uint8_t> sector(sector_size_);
    // Each extension sector holds per_sector - 1 numbers and, in its last 4 bytes, the next
    // extension sector; counting list sectors against the file's sector count stops a list that
    // loops.
    for (std::uint32_t list = u32(h + 0x44); list <= kMaxRegular;) {
        if (list_sectors.size() > sectors || sector_offset(list) + sector_size_ > file_size_)
            throw_damaged("the compound file's sector table list is broken");
        list_sectors.push_back(list);
        read_at(sector_offset(list), sector.data(), sector_size_);
        for (std::uint32_t i = 0; i + 1 < per_sector; ++i) {
            const std::uint32_t s = u32(sector.data() + 4 * i);
            if (s <= kMaxRegular)
                fat_sectors.push_back(s);
        }
        list = u32(sector.data() + sector_size_ - 4);
    }
    // More table sectors than the file has sectors cannot all exist, and this bound keeps the
    // reserve below proportional to the file.
    if (fat_sectors.size() > sectors)
        throw_damaged("the compound file's sector table is too large");
    fat_.reserve(fat_sectors.size() * per_sector);
    for (std::uint32_t s : fat_sectors) {
        if (sector_offset(s) + sector_size_ > file_size_)
            throw_damaged("the compound file's sector table lies past its end");
        read_at(sector_offset(s), sector.data(), sector_size_);
        for (std::uint32_t i = 0; i < per_sector; ++i)
            fat_.push_back(u32(sector.data() + 4 * i));
    }
    // The tables' own sectors belong to no stream.
    taken_.assign(fat_.size(), false);
    // A sector listed twice among the tables is damage; numbers beyond the table's length stay
    // unmarked, since take_chain rejects them anyway.
    for (const auto& own : {fat_sectors, list_sectors})
        for (std::uint32_t s : own) {
            if (s < taken_.size() && taken_[s])
                throw_damaged("two of the compound file's chains share a sector");
            if (s < taken_.size())
                taken_[s] = true;
        }

    read_directory(u32(h + 0x30));
    if (raw_.empty() || raw_[0].type != kRoot)
        throw_damaged("the compound file has no root entry");

    // The small-sector table and the stream holding the small sectors.
    if (const std::uint32_t small_fat_start = u32(h + 0x3C); small_fat_start <= kMaxRegular) {
        // Four bytes per small sector; a trailing partial entry is dropped by the division.
        const std::vector<std::uint8_t> table =
            read_whole_chain(take_chain(small_fat_start, kWhole, "the small sector table"));
        small_fat_.resize(table.size() / 4);
        for (std::size_t i = 0; i < small_fat_.size(); ++i)
            small_fat_[i] = u32(table.data() + 4 * i);
        small_taken_.assign(small_fat_.size(), false);
    }
    const RawEntry& root = raw_[0];
    // The root entry's size is the length of the small-sector container, checked before its chain
    // is taken.
    if (root.size > file_size_)
        throw_damaged("the compound file's small sectors claim more than the file holds");
    // Without a small-sector table the container is not taken, so any nonempty small stream later
    // fails in take_small_chain.
    if (root.size > 0 && !small_fat_.empty()) {
        small_container_ = take_chain(root.start, root.size, "the small sectors");
        small_container_size_ = root.size;
    }
    build_tree();
}

// With a size, the chain stops after ceil(size / sector_size_) sectors and the rest of the table's
// chain is neither followed nor checked: 1300 bytes over 512-byte sectors take 3 sectors, the last
// holding 276 bytes. A size of 0 takes none.
std::vector<std::uint32_t> CompoundFile::take_chain(std::uint32_t start, std::uint64_t size,
                                                    const char* what) {
    std::vector<std::uint32_t> out;
    std::uint64_t left = size;
    for (std::uint32_t s = start; size == kWhole ? s != kEndOfChain : left > 0; s = fat_[s]) {
        // The range check comes first so fat_[s] and taken_[s] are only read for sectors the table
        // covers.
        if (s >= fat_.size() || sector_offset(s) >= file_size_)
            throw_damaged(std::string("a chain of ") + what + " is broken");
        if (taken_[s])
            throw_damaged(std::string("a chain of ") + what +
                          " loops or shares a sector with another");
        taken_[s] = true;
        out.push_back(s);
        if (size != kWhole) {
            const std::uint64_t used = std::min<std::uint64_t>(left, sector_size_);
            // Only the bytes actually used must lie in the file, so a last sector cut short by the
            // file's end is accepted when the stream ends inside it.
            if (sector_offset(s) + used > file_size_)
                throw_damaged(std::string("a chain of ") + what + " lies past the end of the file");
            left -= used;
        }
    }
    return out;
}

// Small sectors are numbered from the container's start, and each must end within
// small_container_size_: sector 5 needs (5 + 1) * 64 = 384 container bytes. A size of 0 gives an
// empty chain without touching small_fat_.
std::vector<std::uint32_t> CompoundFile::take_small_chain(std::uint32_t start, std::uint64_t size) {
    std::vector<std::uint32_t> out;
    for (std::uint64_t left = size; left > 0; start = small_fat_[start]) {
        if (start >= small_fat_.size() ||
            (static_cast<std::uint64_t>(start) + 1) * kSmallSector > small_container_size_)
            throw_damaged("a chain of small sectors is broken");
        if (small_taken_[start])
            throw_damaged("a chain of small sectors loops or shares a sector with another");
        small_taken_[start] = true;
        out.push_back(start);
        left -= std::min<std::uint64_t>(left, kSmallSector);
    }
    return out;
}

// The bytes of a chain followed to its end; a last sector cut short by the end of the file
// gives what it holds.
std::vector<std::uint8_t>
CompoundFile::read_whole_chain(const std::vector<std::uint32_t>& sectors) const {
    std::vector<std::uint8_t> out;
    out.reserve(sectors.size() * std::uint64_t{sector_size_});
    for (std::uint32_t s : sectors) {
        const std::uint64_t at = sector_offset(s);
        // take_chain with kWhole already rejects sectors starting at or past the file size, so
        // file_size_ - at does not wrap.
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(sector_size_, file_size_ - at));
        out.resize(out.size() + n);
        read_at(at, out.data() + out.size() - n, n);
    }
    return out;
}

// Entries are read in order, so an entry's index in raw_ is its directory id; a trailing partial
// entry is ignored.
void CompoundFile::read_directory(std::uint32_t first_sector) {
    const std::vector<std::uint8_t> dir =
        read_whole_chain(take_chain(first_sector, kWhole, "the directory"));
    raw_.reserve(dir.size() / kEntrySize);
    for (std::size_t off = 0; off + kEntrySize <= dir.size(); off += kEntrySize) {
        const std::uint8_t* e = dir.data() + off;
        RawEntry entry;
        // The length counts bytes including the terminator; it is clamped to the 64-byte name
        // field, and the name also stops at the first zero unit.
        const std::uint16_t name_bytes = std::min<std::uint16_t>(u16(e + 0x40), 64);
        std::u16string name;
        for (std::uint16_t i = 0; i + 1 < name_bytes; i += 2) {
            const char16_t ch = u16(e + i);
            if (ch == 0)
                break;
            name += ch;
        }
        entry.name = from_utf16(name);
        entry.type = e[0x42];
        entry.left = u32(e + 0x44);
        entry.right = u32(e + 0x48);
        entry.child = u32(e + 0x4C);
        std::memcpy(entry.clsid.data(), e + 0x50, 16);
        entry.state_bits = u32(e + 0x60);
        std::memcpy(entry.times.data(), e + 0x64, 16);
        entry.start = u32(e + 0x74);
        entry.size = u32(e + 0x78);
        // Only files with 4096-byte sectors use the size's high 32 bits.
        if (sector_size_ == 4096)
            entry.size |= static_cast<std::uint64_t>(u32(e + 0x7C)) << 32;
        raw_.push_back(std::move(entry));
    }
}

// The entries of the sibling tree under `first`, in order; walked without recursion, as a
// damaged tree may be as deep as the directory is long.
std::vector<std::uint32_t> CompoundFile::siblings(std::uint32_t first,
                                                  std::vector<bool>& visited) const {
    // An in-order walk with an explicit stack: entries are pushed while descending left, emitted
    // when popped, then the right link is followed. visited is shared across the whole tree, so an
    // entry linked from two places throws the second time.
    std::vector<std::uint32_t> out, pending;
    std::uint32_t at = first;
    while (at != kNoEntry || !pending.empty()) {
        while (at != kNoEntry) {
            if (at >= raw_.size())
                throw_damaged("a directory link points past the end of the directory");
            if (visited[at])
                throw_damaged("the directory's links loop or name an entry twice");
            visited[at] = true;
            pending.push_back(at);
            at = raw_[at].left;
        }
        const std::uint32_t id = pending.back();
        pending.pop_back();
        // Entries of other types still pass on their links but are not returned.
        if (raw_[id].type == kStorage || raw_[id].type == kStream)
            out.push_back(id);
        at = raw_[id].right;
    }
    return out;
}

// Streams are numbered by chains_' size in the order they are met, depth-first in sibling order;
// read and read_stream find their sectors by that number.
CompoundEntry CompoundFile::entry(std::uint32_t id, int depth, std::vector<bool>& visited) {
    const RawEntry& raw = raw_[id];
    CompoundEntry e;
    e.name = raw.name;
    e.storage = raw.type != kStream;
    e.clsid = raw.clsid;
    e.state_bits = raw.state_bits;
    e.times = raw.times;
    if (!e.storage) {
        if (raw.size > file_size_)
            throw_damaged("a compound file stream is larger than the file");
        e.size = raw.size;
        e.stream = static_cast<std::uint32_t>(chains_.size());
        Chain chain;
        // Chosen by size alone: with a cutoff of 4096, a 4095-byte stream uses small sectors and a
        // 4096-byte one uses regular sectors.
        chain.small = raw.size < small_cutoff_;
        if (chain.small)
            chain.sectors = take_small_chain(raw.start, raw.size);
        else
            chain.sectors = take_chain(raw.start, raw.size, "a stream");
        chains_.push_back(std::move(chain));
        return e;
    }
    // Recursion here is one level per storage, so this bound caps stack depth.
    if (depth > kMaxStorageDepth)
        throw_damaged("the compound file's storages nest too deep");
    std::unordered_set<std::string> names;
    for (std::uint32_t child : siblings(raw.child, visited)) {
        // Names are compared after ASCII case folding, so 'Book' and 'BOOK' in one storage clash.
        if (!names.insert(folded(raw_[child].name)).second)
            throw_damaged("a storage of the compound file holds two entries named '" +
                          raw_[child].name + "'");
        e.children.push_back(entry(child, depth + 1, visited));
    }
    return e;
}

void CompoundFile::build_tree() {
    std::vector<bool> visited(raw_.size(), false);
    // Marking the root first makes any link back to entry 0 a loop.
    visited[0] = true;
    root_ = entry(0, 0, visited);
    root_.storage = true;
}

// Only streams directly under the root match; a storage of that name is passed over.
const CompoundEntry* CompoundFile::find(std::string_view name) const {
    for (const CompoundEntry& e : root_.children)
        if (!e.storage && folded(e.name) == folded(name))
            return &e;
    return nullptr;
}

// A view needs the file in memory, regular sectors and consecutive numbers: sectors 5, 6, 7 at 512
// bytes give stream.size bytes from (5 + 1) * 512 = 3072, which take_chain has bounded to the
// file. Anything else is copied through read.
CompoundFile::Stream CompoundFile::read_stream(const CompoundEntry& stream) const {
    Stream out;
    const Chain& chain = chains_.at(stream.stream);
    if (fd_ < 0 && !chain.small && !chain.sectors.empty()) {
        bool one_run = true;
        for (std::size_t i = 1; i < chain.sectors.size() && one_run; ++i)
            one_run = chain.sectors[i] == chain.sectors[i - 1] + 1;
        if (one_run) {
            out.bytes = bytes_.subspan(sector_offset(chain.sectors[0]), stream.size);
            return out;
        }
    }
    out.owned.resize(stream.size);
    read(stream, 0, out.owned.data(), out.owned.size());
    out.bytes = out.owned;
    return out;
}

void CompoundFile::read(const CompoundEntry& stream, std::uint64_t offset, std::uint8_t* out,
                        std::size_t size) const {
    // Two comparisons, so offset + size is never computed and cannot wrap.
    if (offset > stream.size || size > stream.size - offset)
        throw_damaged("a read past the end of a compound file stream");
    const Chain& chain = chains_.at(stream.stream);
    const std::uint64_t unit = chain.small ? kSmallSector : sector_size_;
    for (std::size_t done = 0; done < size;) {
        const std::uint64_t at = offset + done;
        const std::size_t k = static_cast<std::size_t>(at / unit);
        const std::uint64_t within = at % unit;
        // Runs of consecutive sectors are read at once.
        std::size_t run = 1;
        // With 512-byte sectors, chain 3, 4, 5, 9, offset 700 and size 1000: k = 1 and within =
        // 188, run reaches 2, and 836 bytes are read from sector 4; the next pass reads the last
        // 164 from sector 9.
        while (k + run < chain.sectors.size() && chain.sectors[k + run] == chain.sectors[k] + run &&
               run * unit - within < size - done)
            ++run;
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(run * unit - within, size - done));
        if (!chain.small) {
            read_at(sector_offset(chain.sectors[k]) + within, out + done, n);
        } else {
            // Small sectors lie in the stream of the root entry, itself in regular sectors.
            for (std::size_t got = 0; got < n;) {
                // The small-sector offset is mapped again through small_container_, split at
                // regular sector boundaries since those sectors need not be adjacent: small sector
                // 9 with 512-byte sectors is container offset 576, sector 1 at 64.
                const std::uint64_t in_container =
                    static_cast<std::uint64_t>(chain.sectors[k]) * kSmallSector + within + got;
                const std::uint64_t in_sector = in_container % sector_size_;
                const auto piece = static_cast<std::size_t>(
                    std::min<std::uint64_t>(n - got, sector_size_ - in_sector));
                read_at(sector_offset(small_container_[in_container / sector_size_]) + in_sector,
                        out + done + got, piece);
                got += piece;
            }
        }
        done += n;
    }
}

} // namespace workbook::detail
