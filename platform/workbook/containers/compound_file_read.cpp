/*
 * Opens an OLE2 compound file and builds its whole directory tree up front, keeping each entry's
 * class id, state bits and times so the tree can be written back unchanged. The constructor checks
 * the header, gathers the sector table from the header's 109 slots and the DIFAT chain, reads the
 * directory and the small-sector table, then walks the directory from the root entry. On the way
 * it stores the sector list of every regular stream and checks the chain of every small stream.
 * After that, read only copies bytes: small streams come from the mini stream held in memory,
 * regular ones from the file through pread.
 */
#include "platform/workbook/Encoding.h"
#include "platform/workbook/WriteError.h"
#include "platform/workbook/containers/compound_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Reading a compound file's directory with every entry's class id, state bits and times, so
// that a file can be written again with its streams and storages unchanged; stream bytes are
// read from the file when asked.

namespace workbook {
namespace {

// kEnd ends a chain. kNoStream marks a free sector and also an absent directory link, so chain
// walks stop on either value.
constexpr std::uint32_t kEnd = 0xFFFFFFFE, kNoStream = 0xFFFFFFFF;
// Size argument for chain and read_chain meaning "follow the chain to its end marker" rather than
// "stop once enough sectors cover a length".
constexpr std::uint64_t kWhole = UINT64_MAX;

// Every structural fault surfaces as WriteError Unreadable with this prefix.
[[noreturn]] void damaged(const std::string& what) {
    throw WriteError(WriteErrorKind::Unreadable, "The compound file is damaged: " + what + ".");
}

// Little-endian read that turns an offset past the buffer into a damage error, so offsets taken
// from the file cannot read beyond a table.
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at + 4 > b.size())
        damaged("a table runs past the end of the file");
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Little-endian read without a range check; its callers pass offsets inside the 512-byte header or
// inside a directory entry's 128 bytes.
std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

} // namespace

CompoundReader::CompoundReader(const std::filesystem::path& file) {
    // The descriptor stays open for the reader's whole life, so later reads reach this file even
    // if its path is replaced.
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // The descriptor is closed here before throwing, because a constructor that throws never runs
    // the destructor.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        throw WriteError(WriteErrorKind::Unreadable, "Cannot open " + file.string() + ".");
    }
    // file_size_ bounds every sector access: read_sectors, chain and the DIFAT loop guard all
    // check against it.
    file_size_ = static_cast<std::uint64_t>(st.st_size);
    // Any throw from here on closes fd_ in the catch below, for the same reason as above.
    try {
        std::vector<std::uint8_t> header(512);
        static const std::uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (file_size_ < 512 || ::pread(fd_, header.data(), 512, 0) != 512 ||
            std::memcmp(header.data(), signature, 8) != 0)
            throw WriteError(WriteErrorKind::Unreadable, "The file is no compound file.");
        // Sector shift: 9 gives 512-byte sectors and 12 gives 4096-byte sectors; any other value
        // is rejected.
        const unsigned shift = get16(header, 0x1E);
        if (shift != 9 && shift != 12)
            damaged("unknown sector size");
        sector_ = std::size_t{1} << shift;
        // Streams shorter than this cutoff live in the mini stream in 64-byte sectors; entry and
        // read choose their path by it.
        mini_cutoff_ = get32(header, 0x38);

        // The sector table, from the header's list and the DIFAT chain.
        std::vector<std::uint32_t> fat_sectors;
        // 0x2C holds the number of FAT sectors, and the header lists the first 109 of them from
        // 0x4C; fewer are taken when the count is smaller.
        const std::uint32_t fat_count = get32(header, 0x2C);
        for (std::size_t k = 0; k < 109 && fat_sectors.size() < fat_count; ++k)
            fat_sectors.push_back(get32(header, 0x4C + 4 * k));
        // Each DIFAT sector lists sector_/4 - 1 FAT sector numbers (127 for 512-byte sectors) and
        // ends with the number of the next DIFAT sector.
        std::uint32_t difat = get32(header, 0x44);
        std::vector<std::uint8_t> sector(sector_);
        std::size_t hops = 0;
        while (difat != kEnd && difat != kNoStream && fat_sectors.size() < fat_count) {
            // A chain cannot hold more sectors than the file has, so more hops than that means a
            // loop. For example, a 1 MiB file with 512-byte sectors allows 2048 hops.
            if (++hops > file_size_ / sector_)
                damaged("a loop in the sector table list");
            read_sectors(difat, 1, sector.data());
            for (std::size_t k = 0; k + 1 < sector_ / 4 && fat_sectors.size() < fat_count; ++k)
                fat_sectors.push_back(get32(sector, 4 * k));
            difat = get32(sector, sector_ - 4);
        }
        // Each FAT sector yields sector_/4 entries: 128 for 512-byte sectors, 1024 for 4096-byte
        // sectors.
        fat_.reserve(fat_sectors.size() * (sector_ / 4));
        for (const auto s : fat_sectors) {
            read_sectors(s, 1, sector.data());
            for (std::size_t k = 0; k < sector_ / 4; ++k)
                fat_.push_back(get32(sector, 4 * k));
        }

        // The directory is read to its chain's end, in 128-byte records. Record 0 must be the
        // root, whose type byte at 0x42 is 5.
        dir_ = read_chain(get32(header, 0x30), kWhole);
        if (dir_.size() < 128 || dir_[0x42] != 5)
            damaged("no root entry");
        // The mini FAT is read whole; a trailing partial entry is ignored.
        const auto minifat = read_chain(get32(header, 0x3C), kWhole);
        for (std::size_t at = 0; at + 4 <= minifat.size(); at += 4)
            mini_fat_.push_back(get32(minifat, at));
        // One flag per directory record, so that entry rejects a record reached twice. It is freed
        // once the walk is done.
        visited_.assign(dir_.size() / 128, false);
        root_ = entry(0);
        root_.storage = true;
        // The root's start sector and size locate the mini stream, which is read to exactly that
        // size. This must follow entry(0), which sets root_.size, and must precede the check
        // below, because mini_chain bounds itself by mini_stream_.
        mini_stream_ = read_chain(get32(dir_, 0x74), root_.size);
        // Small streams are checked now, so that reading them later cannot fail.
        std::vector<const CompoundEntry*> todo{&root_};
        // Depth-first walk with an explicit stack of pointers into root_'s children; nothing is
        // added to the tree meanwhile, so the pointers stay valid.
        while (!todo.empty()) {
            const CompoundEntry* e = todo.back();
            todo.pop_back();
            for (const auto& c : e->children) {
                if (c.storage)
                    todo.push_back(&c);
                else if (c.size < mini_cutoff_)
                    mini_chain(c.start, c.size);
            }
        }
        // Swapping with an empty vector releases the flags' memory, which only the construction
        // walk needs.
        std::vector<bool>().swap(visited_);
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

CompoundReader::~CompoundReader() {
    ::close(fd_);
}

// Sector n starts at (n + 1) * sector_, because the header fills the first sector slot. For
// example, sector 3 with 512-byte sectors begins at byte 2048. The loop retries on EINTR and
// continues after short reads; a zero return is reported as EIO.
void CompoundReader::read_sectors(std::uint32_t first, std::size_t count, std::uint8_t* out) const {
    const std::uint64_t at = (static_cast<std::uint64_t>(first) + 1) * sector_;
    std::size_t size = count * sector_;
    if (at + size > file_size_)
        damaged("a sector past the end of the file");
    for (std::uint64_t done = 0; size > 0;) {
        const ssize_t n = ::pread(fd_, out + done, size, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw WriteError(WriteErrorKind::Unreadable, std::string("Cannot read the workbook: ") +
                                                             std::strerror(n < 0 ? errno : EIO) +
                                                             ".");
        done += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

// Follows the FAT from start and rejects numbers outside the table, repeats, and sectors past the
// file's end. With a real size it stops once enough sectors are gathered, so a 1000-byte stream in
// 512-byte sectors takes 2 sectors even if the FAT goes on. Too few sectors for the size is
// damage.
std::vector<std::uint32_t> CompoundReader::chain(std::uint32_t start, std::uint64_t size) const {
    std::vector<std::uint32_t> out;
    std::vector<bool> seen(fat_.size());
    for (std::uint32_t s = start; s != kEnd && s != kNoStream;) {
        if (s >= fat_.size() || seen[s])
            damaged("a broken sector chain");
        seen[s] = true;
        // Sector s occupies bytes (s + 1) * sector_ up to (s + 2) * sector_, so that end must lie
        // within the file.
        if ((static_cast<std::uint64_t>(s) + 2) * sector_ > file_size_)
            damaged("a sector past the end of the file");
        out.push_back(s);
        if (size != kWhole && out.size() * sector_ >= size)
            break;
        s = fat_[s];
    }
    if (size != kWhole && out.size() * sector_ < size)
        damaged("a stream shorter than its size");
    return out;
}

// Works like chain, but over the mini FAT in 64-byte units, and each unit must lie inside the
// loaded mini stream. A 100-byte stream takes 2 units; a size of 0 gives an empty list.
std::vector<std::uint32_t> CompoundReader::mini_chain(std::uint32_t start,
                                                      std::uint64_t size) const {
    std::vector<std::uint32_t> out;
    std::vector<bool> seen(mini_fat_.size());
    for (std::uint32_t s = start; s != kEnd && out.size() * 64 < size;) {
        if (s >= mini_fat_.size() || seen[s] ||
            (static_cast<std::size_t>(s) + 1) * 64 > mini_stream_.size())
            damaged("a broken small-sector chain");
        seen[s] = true;
        out.push_back(s);
        s = mini_fat_[s];
    }
    if (out.size() * 64 < size)
        damaged("a stream shorter than its size");
    return out;
}

// Reads the chain sector by sector. The buffer is trimmed to the size unless kWhole is given, so
// the directory and the mini FAT keep whole sectors.
std::vector<std::uint8_t> CompoundReader::read_chain(std::uint32_t start,
                                                     std::uint64_t size) const {
    const std::vector<std::uint32_t> sectors = chain(start, size);
    std::vector<std::uint8_t> out(sectors.size() * sector_);
    for (std::size_t k = 0; k < sectors.size(); ++k)
        read_sectors(sectors[k], 1, out.data() + k * sector_);
    if (size != kWhole)
        out.resize(size);
    return out;
}

void CompoundReader::read(const CompoundEntry& stream, std::uint64_t offset, std::uint8_t* out,
                          std::size_t size) const {
    // The bounds check compares size with the remaining length rather than computing offset +
    // size, which cannot overflow.
    if (offset > stream.size || size > stream.size - offset)
        damaged("a read past the end of a stream");
    if (size == 0)
        return;
    // The mini chain is rebuilt on each call; the constructor already checked it. Example: offset
    // 100, size 50 copies 28 bytes from chain index 1 (starting at byte 36 within it), then 22
    // bytes from chain index 2.
    if (stream.size < mini_cutoff_) {
        const auto sectors = mini_chain(stream.start, stream.size);
        for (std::size_t done = 0; done < size;) {
            const std::uint64_t at = offset + done;
            const std::size_t within = at % 64;
            const std::size_t n = std::min<std::size_t>(64 - within, size - done);
            std::memcpy(out + done, mini_stream_.data() + sectors[at / 64] * 64 + within, n);
            done += n;
        }
        return;
    }
    // chains_ is keyed by start sector and filled by entry, so a CompoundEntry that does not come
    // from this reader's tree is reported as damage.
    const auto it = chains_.find(stream.start);
    if (it == chains_.end())
        damaged("a stream this file does not hold");
    const std::vector<std::uint32_t>& sectors = it->second;
    // Runs of consecutive sectors are read at once.
    for (std::size_t done = 0; done < size;) {
        const std::uint64_t at = offset + done;
        std::size_t k = at / sector_;
        const std::size_t within = at % sector_;
        std::size_t run = 1;
        while (k + run < sectors.size() && sectors[k + run] == sectors[k] + run &&
               run * sector_ - within < size - done)
            ++run;
        const std::size_t n = std::min(run * sector_ - within, size - done);
        const std::uint64_t file_at =
            (static_cast<std::uint64_t>(sectors[k]) + 1) * sector_ + within;
        for (std::size_t got = 0; got < n;) {
            const ssize_t r =
                ::pread(fd_, out + done + got, n - got, static_cast<off_t>(file_at + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                throw WriteError(WriteErrorKind::Unreadable,
                                 std::string("Cannot read the workbook: ") +
                                     std::strerror(r < 0 ? errno : EIO) + ".");
            got += static_cast<std::size_t>(r);
        }
        done += n;
    }
}

// The length at 0x40 counts bytes including the terminating zero and is capped at 64. "Root Entry"
// stores 22, giving 10 units before the zero stops the loop.
std::string CompoundReader::name_of(std::size_t at) const {
    const std::size_t len = std::min<std::size_t>(get16(dir_, at + 0x40), 64);
    std::u16string name;
    for (std::size_t k = 0; k + 1 < len; k += 2) {
        const char16_t c = get16(dir_, at + k);
        if (c == 0)
            break;
        name += c;
    }
    return from_utf16(name);
}

// Builds one entry from its 128-byte record. A record met twice is treated as a directory loop.
CompoundEntry CompoundReader::entry(std::size_t index) {
    if (visited_[index])
        damaged("a loop in the directory");
    visited_[index] = true;
    const std::size_t at = index * 128;
    CompoundEntry e;
    e.name = name_of(at);
    const std::uint8_t type = dir_[at + 0x42];
    e.storage = type == 1 || type == 5;
    std::memcpy(e.clsid.data(), dir_.data() + at + 0x50, 16);
    e.state_bits = get32(dir_, at + 0x60);
    std::memcpy(e.times.data(), dir_.data() + at + 0x64, 16);
    e.start = get32(dir_, at + 0x74);
    e.size = get32(dir_, at + 0x78);
    // Only files with 4096-byte sectors use the high 32 bits of the size; for 512-byte sectors
    // they are ignored.
    if (sector_ == 4096)
        e.size |= static_cast<std::uint64_t>(get32(dir_, at + 0x7C)) << 32;
    // Regular streams get their FAT chain resolved now and stored under their start sector. Any
    // other type descends into its child tree through 0x4C.
    if (type == 2) {
        if (e.size >= mini_cutoff_)
            chains_.emplace(e.start, chain(e.start, e.size));
    } else {
        collect(get32(dir_, at + 0x4C), e.children);
    }
    return e;
}

// Walks a sibling tree in order.
void CompoundReader::collect(std::uint32_t id, std::vector<CompoundEntry>& out) {
    if (id == kNoStream)
        return;
    // The id must name an existing record; visited_ holds one flag per record.
    if (id >= visited_.size())
        damaged("a directory link past its end");
    const std::size_t at = std::size_t{id} * 128;
    collect(get32(dir_, at + 0x44), out);
    const std::uint8_t type = dir_[at + 0x42];
    if (type == 1 || type == 2)
        out.push_back(entry(id));
    collect(get32(dir_, at + 0x48), out);
}

// A high surrogate followed by a low one combines into one code point, e.g. D83D DE00 gives
// 0x10000 + 0xF400 + 0x200 = 0x1F600. Any other surrogate becomes U+FFFD.
std::string from_utf16(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        detail::append_utf8(out, c);
    }
    return out;
}

} // namespace workbook
