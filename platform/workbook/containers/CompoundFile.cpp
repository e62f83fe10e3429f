#include "platform/workbook/containers/CompoundFile.h"

#include "platform/workbook/readers/Readers.h"

#include <cstring>

namespace workbook::detail {

namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;

std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20))
            return false;
    return true;
}

} // namespace

CompoundFile::CompoundFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
    if (bytes.size() < 512)
        throw_damaged("the compound file is shorter than its header");
    const std::uint8_t* h = bytes.data();
    const std::uint16_t shift = u16(h + 0x1E);
    if (shift != 9 && shift != 12)
        throw_damaged("the compound file has a bad sector size");
    sector_size_ = 1u << shift;
    if (u16(h + 0x20) != 6)
        throw_damaged("the compound file has a bad small sector size");
    small_cutoff_ = u32(h + 0x38);
    const std::uint64_t sectors = bytes.size() / sector_size_; // an upper bound of sector numbers

    // The sector table: its sectors are listed by the header and the chained extension.
    std::vector<std::uint32_t> fat_sectors;
    for (int i = 0; i < 109; ++i) {
        const std::uint32_t s = u32(h + 0x4C + 4 * i);
        if (s <= kMaxRegular)
            fat_sectors.push_back(s);
    }
    std::uint32_t difat = u32(h + 0x44);
    const std::uint32_t per_sector = sector_size_ / 4;
    for (std::uint64_t guard = 0; difat <= kMaxRegular; ++guard) {
        if (guard > sectors ||
            (static_cast<std::uint64_t>(difat) + 2) * sector_size_ > bytes.size())
            throw_damaged("the compound file's sector table list is broken");
        const std::uint8_t* p =
            bytes.data() + (static_cast<std::uint64_t>(difat) + 1) * sector_size_;
        for (std::uint32_t i = 0; i + 1 < per_sector; ++i) {
            const std::uint32_t s = u32(p + 4 * i);
            if (s <= kMaxRegular)
                fat_sectors.push_back(s);
        }
        difat = u32(p + sector_size_ - 4);
    }
    if (fat_sectors.size() > sectors)
        throw_damaged("the compound file's sector table is too large");
    fat_.reserve(fat_sectors.size() * per_sector);
    for (std::uint32_t s : fat_sectors) {
        const std::uint64_t offset = (static_cast<std::uint64_t>(s) + 1) * sector_size_;
        if (offset + sector_size_ > bytes.size())
            throw_damaged("the compound file's sector table lies past its end");
        for (std::uint32_t i = 0; i < per_sector; ++i)
            fat_.push_back(u32(bytes.data() + offset + 4 * i));
    }

    // The directory.
    const std::vector<std::uint8_t> dir = read_chain(u32(h + 0x30), UINT64_MAX);
    for (std::size_t off = 0; off + 128 <= dir.size(); off += 128) {
        const std::uint8_t* e = dir.data() + off;
        Entry entry;
        entry.type = e[0x42];
        const std::uint16_t name_bytes = std::min<std::uint16_t>(u16(e + 0x40), 64);
        for (std::uint16_t i = 0; i + 1 < name_bytes; i += 2) {
            const std::uint16_t ch = u16(e + i);
            if (ch == 0)
                break;
            entry.name += ch < 0x80 ? static_cast<char>(ch) : '?';
        }
        entry.start = u32(e + 0x74);
        entry.size = u32(e + 0x78);
        if (sector_size_ == 4096)
            entry.size |= static_cast<std::uint64_t>(u32(e + 0x7C)) << 32;
        entries_.push_back(std::move(entry));
    }
    if (entries_.empty() || entries_[0].type != 5)
        throw_damaged("the compound file has no root entry");

    // The small-sector table and the stream holding the small sectors.
    std::uint32_t small_fat_start = u32(h + 0x3C);
    if (small_fat_start <= kMaxRegular) {
        const std::vector<std::uint8_t> table = read_chain(small_fat_start, UINT64_MAX);
        small_fat_.resize(table.size() / 4);
        for (std::size_t i = 0; i < small_fat_.size(); ++i)
            small_fat_[i] = u32(table.data() + 4 * i);
        small_stream_ = read_chain(entries_[0].start, entries_[0].size);
    }
}

std::vector<std::uint32_t> CompoundFile::chain(const std::vector<std::uint32_t>& table,
                                               std::uint32_t start) const {
    std::vector<std::uint32_t> out;
    for (std::uint32_t s = start; s != kEndOfChain;) {
        if (s >= table.size() || out.size() > table.size())
            throw_damaged("a compound file chain is broken");
        out.push_back(s);
        s = table[s];
    }
    return out;
}

std::vector<std::uint8_t> CompoundFile::read_chain(std::uint32_t start, std::uint64_t size) const {
    std::vector<std::uint8_t> out;
    if (start == kEndOfChain || size == 0)
        return out;
    const std::vector<std::uint32_t> sectors = chain(fat_, start);
    out.reserve(std::min<std::uint64_t>(size, sectors.size() * std::uint64_t{sector_size_}));
    for (std::uint32_t s : sectors) {
        const std::uint64_t offset = (static_cast<std::uint64_t>(s) + 1) * sector_size_;
        if (offset >= bytes_.size())
            throw_damaged("a compound file stream lies past its end");
        const std::uint64_t n = std::min<std::uint64_t>(sector_size_, bytes_.size() - offset);
        out.insert(out.end(), bytes_.data() + offset, bytes_.data() + offset + n);
        if (out.size() >= size)
            break;
    }
    if (size != UINT64_MAX) {
        if (out.size() < size)
            throw_damaged("a compound file stream is shorter than its size");
        out.resize(size);
    }
    return out;
}

std::vector<std::uint8_t> CompoundFile::read_small(std::uint32_t start, std::uint64_t size) const {
    std::vector<std::uint8_t> out;
    for (std::uint32_t s : chain(small_fat_, start)) {
        const std::uint64_t offset = static_cast<std::uint64_t>(s) * 64;
        if (offset + 64 > small_stream_.size())
            throw_damaged("a small stream lies past the end of its container");
        out.insert(out.end(), small_stream_.data() + offset, small_stream_.data() + offset + 64);
        if (out.size() >= size)
            break;
    }
    if (out.size() < size)
        throw_damaged("a compound file stream is shorter than its size");
    out.resize(size);
    return out;
}

const CompoundFile::Entry* CompoundFile::find(std::string_view name) const {
    for (const Entry& e : entries_)
        if (e.type == 2 && same_name(e.name, name))
            return &e;
    return nullptr;
}

bool CompoundFile::has_stream(std::string_view name) const {
    return find(name) != nullptr;
}

std::optional<CompoundFile::Stream> CompoundFile::read_stream(std::string_view name) const {
    const Entry* e = find(name);
    if (!e)
        return std::nullopt;
    if (e->size > bytes_.size())
        throw_damaged("a compound file stream is larger than the file");
    Stream stream;
    if (e->size < small_cutoff_) {
        stream.owned = read_small(e->start, e->size);
        stream.bytes = stream.owned;
        return stream;
    }
    const std::vector<std::uint32_t> sectors = chain(fat_, e->start);
    bool one_run = !sectors.empty();
    for (std::size_t i = 1; i < sectors.size() && one_run; ++i)
        one_run = sectors[i] == sectors[i - 1] + 1;
    const std::uint64_t offset = (static_cast<std::uint64_t>(e->start) + 1) * sector_size_;
    if (one_run && offset + e->size <= bytes_.size() &&
        sectors.size() * std::uint64_t{sector_size_} >= e->size) {
        stream.bytes = bytes_.subspan(offset, e->size);
        return stream;
    }
    stream.owned = read_chain(e->start, e->size);
    stream.bytes = stream.owned;
    return stream;
}

} // namespace workbook::detail
