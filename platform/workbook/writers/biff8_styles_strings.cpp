/*
 * Writes the shared-string table and the XF records of header formats into a `Stream`.
 * `SharedStrings::write` opens an SST with the total and distinct counts, lets `write_entries`
 * pack the texts (spilling into CONTINUE records), then writes an EXTSST from the bucket positions
 * noted along the way. `Styles::write_xfs` emits one XF per added format, in id order, either
 * built fresh by `xf` or as a patched copy of an existing 20-byte XF. `between` runs after each
 * record is closed, so a caller can hand bytes on mid-table.
 */
#include "platform/workbook/writers/biff8_styles_strings.h"

#include <cstring>

namespace workbook::biff8 {
namespace {

bool is_high_surrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

} // namespace

void SharedStrings::write_entries(Stream& s, std::size_t& record_start, std::size_t per_bucket,
                                  std::vector<std::pair<std::uint32_t, std::uint16_t>>& buckets,
                                  const std::function<void()>& between) const {
    // Data bytes left in the current record; `record_start` is its header, hence the 4. Just after
    // the SST counts, room is 8224 - 8 = 8216.
    auto room = [&] { return kMaxRecord - (s.size() - record_start - 4); };
    auto next_record = [&] {
        s.end_record();
        between();
        s.begin(kContinue);
        record_start = s.size() - 4;
    };
    for (std::size_t i = 0; i < count(); ++i) {
        const std::u16string t = detail::to_utf16(text(i));
        // An entry's length and flags (3 bytes) must not split, so a nearly full record is closed
        // first.
        if (room() < 4)
            next_record();
        // Bucket numbering counts from `first`, so appended strings continue the existing table's
        // buckets; with 8 per bucket and `first` 5, the entry at i = 3 starts a bucket.
        if ((first + i) % per_bucket == 0 && buckets.size() < kMaxBuckets)
            buckets.emplace_back(static_cast<std::uint32_t>(s.size()),
                                 static_cast<std::uint16_t>(s.size() - record_start));
        const bool compressed = Stream::compressible(t);
        const std::size_t unit = compressed ? 1 : 2;
        s.u16(static_cast<std::uint16_t>(t.size()));
        s.u8(compressed ? 0 : 1);
        std::size_t done = 0;
        while (done < t.size()) {
            // With 5 bytes of room and two-byte characters, 2 characters fit.
            std::size_t n = std::min(room() / unit, t.size() - done);
            // A pair of surrogates stays in one record: readers decode each record's part on
            // its own.
            if (n > 0 && done + n < t.size() && is_high_surrogate(t[done + n - 1]))
                --n;
            // The CONTINUE part repeats the flags byte before its characters.
            if (n == 0) {
                next_record();
                s.u8(compressed ? 0 : 1);
                continue;
            }
            s.chars(t.substr(done, n), compressed);
            done += n;
        }
    }
}

void SharedStrings::write(Stream& s, const std::function<void()>& between) const {
    // At least 8 strings per bucket, else enough for 128 buckets: 2000 strings give 2127 / 128 =
    // 16.
    const std::size_t per_bucket = std::max<std::size_t>(8, (count() + 127) / 128);
    std::vector<std::pair<std::uint32_t, std::uint16_t>> buckets;
    s.begin(kSst);
    std::size_t record_start = s.size() - 4;
    s.u32(total);
    s.u32(static_cast<std::uint32_t>(count()));
    write_entries(s, record_start, per_bucket, buckets, between);
    s.end_record();

    s.begin(kExtSst);
    s.u16(static_cast<std::uint16_t>(per_bucket));
    for (const auto& [pos, offset] : buckets) {
        s.u32(pos);
        s.u16(offset);
        s.u16(0);
    }
    s.end_record();
}

void Styles::write_xfs(Stream& s,
                       const std::function<const std::uint8_t*(std::size_t)>& old_xf) const {
    for (const Added& a : added) {
        if (a.copy_of < 0) {
            xf(s, 0, false, a.fill, a.border);
            continue;
        }
        // The cell's own format with the fill and border replaced: font, number format,
        // alignment and protection stay.
        std::uint8_t d[20];
        // A copied format needs `old_xf`; the default empty function cannot supply one.
        std::memcpy(d, old_xf(static_cast<std::size_t>(a.copy_of)), 20);
        auto get32 = [&](int at) {
            return static_cast<std::uint32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16 |
                                              static_cast<std::uint32_t>(d[at + 3]) << 24);
        };
        auto put32 = [&](int at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        // Bytes 10 and 14 hold the line styles and the line and pattern colours.
        std::uint32_t lines = get32(10), colours = get32(14);
        if (a.border) {
            // The same thin lines and colours `xf` writes for a new bordered format; the top two
            // bits are kept.
            lines = (lines & 0xC0000000u) | 0x1111u | 0x40u << 16 | 0x40u << 23;
            colours = (colours & ~0x3FFFu) | 0x40u | 0x40u << 7;
            d[9] |= 0x20;
        }
        if (a.fill != 0) {
            colours = (colours & 0x03FFFFFFu) | 1u << 26;
            // Fill index as foreground, 0x41 as background, as in `xf`.
            const auto icv = static_cast<std::uint16_t>(a.fill | 0x41 << 7);
            d[18] = static_cast<std::uint8_t>(icv);
            d[19] = static_cast<std::uint8_t>(icv >> 8);
            d[9] |= 0x40;
        }
        put32(10, lines);
        put32(14, colours);
        s.begin(kXf);
        s.append(d, 20);
        s.end_record();
    }
}

} // namespace workbook::biff8
