/*
 * Parses an OLE2 compound file held in memory into a tree of CompoundEntry values. The Reader
 * constructor checks the header, builds the sector table from the header's list and the DIFAT
 * chain, then reads the directory, the small-sector table and the mini stream; root() then walks
 * the directory recursively from entry 0. Each chain walk remembers the sectors it has visited and
 * checks its indexes, so loops and links out of range end in WriteError Unreadable instead of
 * running forever. The file also provides from_utf16.
 */
#include "platform/workbook/Encoding.h"
#include "platform/workbook/WriteError.h"
#include "platform/workbook/compound_file.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <set>

// Reading a whole compound file as a tree, with every entry's class id, state bits and times,
// so that a file can be written again with its streams and storages unchanged.

namespace workbook {
namespace {

// kEnd ends a sector chain; kNoStream marks a missing sector or sibling link.
constexpr std::uint32_t kEnd = 0xFFFFFFFE, kNoStream = 0xFFFFFFFF;

[[noreturn]] void damaged(const std::string& what) {
    throw WriteError(WriteErrorKind::Unreadable, "The compound file is damaged: " + what + ".");
}

// Unlike get16, this read is bounds-checked, so a truncated table reports damage.
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at + 4 > b.size())
        damaged("a table runs past the end of the file");
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

class Reader {
public:
    explicit Reader(std::vector<std::uint8_t> bytes) : b_(std::move(bytes)) {
        static const std::uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (b_.size() < 512 || std::memcmp(b_.data(), signature, 8) != 0)
            throw WriteError(WriteErrorKind::Unreadable, "The file is no compound file.");
        // The header gives the sector size as a power of two: 9 gives 512 bytes and 12 gives 4096.
        const unsigned shift = get16(b_, 0x1E);
        if (shift != 9 && shift != 12)
            damaged("unknown sector size");
        sector_ = std::size_t{1} << shift;
        // Streams smaller than this many bytes live in 64-byte sectors of the mini stream.
        mini_cutoff_ = get32(b_, 0x38);

        // The sector table, from the header's list and the DIFAT chain.
        std::vector<std::uint32_t> fat_sectors;
        const std::uint32_t fat_count = get32(b_, 0x2C);
        // The header holds up to 109 sector-table sector numbers at 0x4C. Each DIFAT sector adds
        // sector_/4 - 1 more and names the next DIFAT sector in its last slot; with 512-byte
        // sectors that is 127 per sector.
        for (std::size_t k = 0; k < 109 && fat_sectors.size() < fat_count; ++k)
            fat_sectors.push_back(get32(b_, 0x4C + 4 * k));
        std::uint32_t difat = get32(b_, 0x44);
        std::set<std::uint32_t> seen;
        while (difat != kEnd && difat != kNoStream && fat_sectors.size() < fat_count) {
            if (!seen.insert(difat).second)
                damaged("a loop in the sector table list");
            const std::size_t at = offset(difat);
            for (std::size_t k = 0; k + 1 < sector_ / 4 && fat_sectors.size() < fat_count; ++k)
                fat_sectors.push_back(get32(b_, at + 4 * k));
            difat = get32(b_, at + sector_ - 4);
        }
        // fat_ concatenates the table sectors, so fat_[n] is the sector that follows sector n.
        for (const auto s : fat_sectors) {
            const std::size_t at = offset(s);
            for (std::size_t k = 0; k < sector_ / 4; ++k)
                fat_.push_back(get32(b_, at + 4 * k));
        }

        // The directory is read after fat_, which read_chain needs, and before the mini stream,
        // whose start and size are in the root entry. Each 128-byte slot is one entry, and dir_
        // holds the slot offsets into dir_bytes_.
        const auto dir = read_chain(get32(b_, 0x30), std::nullopt);
        for (std::size_t at = 0; at + 128 <= dir.size(); at += 128)
            dir_.push_back(at);
        dir_bytes_ = dir;
        if (dir_.empty() || dir_bytes_[0x42] != 5)
            damaged("no root entry");
        const auto minifat = read_chain(get32(b_, 0x3C), std::nullopt);
        for (std::size_t at = 0; at + 4 <= minifat.size(); at += 4)
            mini_fat_.push_back(get32(minifat, at));
        // The mini stream is the root entry's own chain, cut to the root entry's size.
        mini_stream_ = read_chain(get32(dir_bytes_, 0x74), dir_size(0));
    }

    CompoundEntry root() {
        CompoundEntry r = entry(0);
        r.storage = true;
        return r;
    }

private:
    std::size_t offset(std::uint32_t sector) const {
        // Sector n starts at (n + 1) * sector_ because the header fills the first sector-sized
        // slot; with 512-byte sectors, sector 0 is at 512.
        const std::size_t at = (static_cast<std::size_t>(sector) + 1) * sector_;
        if (at + sector_ > b_.size())
            damaged("a sector past the end of the file");
        return at;
    }

    std::uint64_t dir_size(std::size_t index) const {
        const std::size_t at = dir_[index];
        std::uint64_t size = get32(dir_bytes_, at + 0x78);
        // The high 32 bits of an entry's size count only with 4096-byte sectors.
        if (sector_ == 4096)
            size |= static_cast<std::uint64_t>(get32(dir_bytes_, at + 0x7C)) << 32;
        return size;
    }

    // Appends whole sectors along fat_. Given a size, it stops as soon as enough bytes are in,
    // trims to that size and throws if the chain ends short; without one it reads to the chain's
    // end. Example: a size of 1000 with 512-byte sectors reads two sectors and keeps 1000 bytes.
    std::vector<std::uint8_t> read_chain(std::uint32_t start, std::optional<std::uint64_t> size) {
        std::vector<std::uint8_t> out;
        std::set<std::uint32_t> seen;
        for (std::uint32_t s = start; s != kEnd && s != kNoStream;) {
            if (!seen.insert(s).second || s >= fat_.size())
                damaged("a broken sector chain");
            const std::size_t at = offset(s);
            out.insert(out.end(), b_.begin() + static_cast<std::ptrdiff_t>(at),
                       b_.begin() + static_cast<std::ptrdiff_t>(at + sector_));
            if (size && out.size() >= *size)
                break;
            s = fat_[s];
        }
        if (size) {
            if (out.size() < *size)
                damaged("a stream shorter than its size");
            out.resize(*size);
        }
        return out;
    }

    std::vector<std::uint8_t> read_mini(std::uint32_t start, std::uint64_t size) {
        std::vector<std::uint8_t> out;
        std::set<std::uint32_t> seen;
        for (std::uint32_t s = start; s != kEnd && out.size() < size;) {
            // Mini sectors are 64-byte slices of mini_stream_, linked through mini_fat_; the walk
            // stops once size bytes are in.
            if (!seen.insert(s).second || s >= mini_fat_.size() ||
                (static_cast<std::size_t>(s) + 1) * 64 > mini_stream_.size())
                damaged("a broken small-sector chain");
            out.insert(out.end(), mini_stream_.begin() + static_cast<std::ptrdiff_t>(s) * 64,
                       mini_stream_.begin() + static_cast<std::ptrdiff_t>(s + 1) * 64);
            s = mini_fat_[s];
        }
        if (out.size() < size)
            damaged("a stream shorter than its size");
        out.resize(size);
        return out;
    }

    std::string name_of(std::size_t at) const {
        // The stored name length counts bytes, including the terminating zero, and is capped at
        // the 64-byte field. Example: "Workbook" has length 18, and the loop takes eight units
        // before reaching the zero.
        const std::size_t len = std::min<std::size_t>(get16(dir_bytes_, at + 0x40), 64);
        std::u16string name;
        for (std::size_t k = 0; k + 1 < len; k += 2) {
            const char16_t c = get16(dir_bytes_, at + k);
            if (c == 0)
                break;
            name += c;
        }
        return from_utf16(name);
    }

    CompoundEntry entry(std::size_t index) {
        // Reaching a directory entry a second time means the links form a loop.
        if (!visited_.insert(index).second)
            damaged("a loop in the directory");
        const std::size_t at = dir_[index];
        CompoundEntry e;
        e.name = name_of(at);
        const std::uint8_t type = dir_bytes_[at + 0x42];
        // Type 2 is a stream; types 1 and 5 are storages, and their children come from the child
        // link at 0x4C.
        e.storage = type == 1 || type == 5;
        std::memcpy(e.clsid.data(), dir_bytes_.data() + at + 0x50, 16);
        e.state_bits = get32(dir_bytes_, at + 0x60);
        std::memcpy(e.times.data(), dir_bytes_.data() + at + 0x64, 16);
        if (type == 2) {
            const std::uint64_t size = dir_size(index);
            const std::uint32_t start = get32(dir_bytes_, at + 0x74);
            e.data = size < mini_cutoff_ ? read_mini(start, size) : read_chain(start, size);
        } else {
            collect(get32(dir_bytes_, at + 0x4C), e.children);
        }
        return e;
    }

    // Walks a sibling tree in order.
    void collect(std::uint32_t id, std::vector<CompoundEntry>& out) {
        if (id == kNoStream)
            return;
        if (id >= dir_.size())
            damaged("a directory link past its end");
        const std::size_t at = dir_[id];
        collect(get32(dir_bytes_, at + 0x44), out);
        const std::uint8_t type = dir_bytes_[at + 0x42];
        if (type == 1 || type == 2)
            out.push_back(entry(id));
        collect(get32(dir_bytes_, at + 0x48), out);
    }

    std::vector<std::uint8_t> b_;
    std::size_t sector_ = 512;
    std::uint32_t mini_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_, mini_fat_;
    std::vector<std::size_t> dir_;
    std::vector<std::uint8_t> dir_bytes_, mini_stream_;
    std::set<std::size_t> visited_;
};

} // namespace

std::string from_utf16(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one becomes one code point: D83D DE00 gives U+1F600.
        // Any other surrogate unit becomes U+FFFD.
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

CompoundEntry read_compound_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw WriteError(WriteErrorKind::Unreadable, "Cannot open " + file.string() + ".");
    // The whole file is read into memory before Reader parses it.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    return Reader(std::move(bytes)).root();
}

} // namespace workbook
