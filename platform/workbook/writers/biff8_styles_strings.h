#pragma once

#include "platform/workbook/WriteError.h"
#include "platform/workbook/workbook_editor.h"
#include "platform/workbook/writers/biff8_records.h"
#include "platform/workbook/writers/biff8_writer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

// What every sheet of a binary workbook draws on in its globals: the cell formats new cells use
// and the shared-string table.

namespace workbook::biff8 {

// Cell formats that new cells use: the default one, dates, dates with times, durations, and
// then one per distinct header style. A new workbook has the style formats 0-14, the default
// cell format 15, then 16 and 17 for dates and 18 for durations; an edited one gets its new
// formats after its own.
struct XfIds {
    std::uint16_t default_xf, date_xf, date_time_xf, duration_xf, first_header_xf;
};
constexpr XfIds kNewBookXfs{15, 16, 17, 18, 19};

// The texts new cells add to the shared-string table, numbered from `first` in the order they
// first appear. Each text is kept once, the texts one after another, and found through an
// open-addressing table: a sheet of distinct texts needs little more memory than its texts.
struct SharedStrings {
    std::string arena;                // the texts, UTF-8
    std::vector<std::size_t> ends;    // where each text ends in the arena
    std::vector<std::uint32_t> slots; // a text's number + 1, or 0
    std::uint32_t first = 0;
    std::uint32_t total = 0;
    // Once the table is written, the sheets are written again with the numbers their texts
    // got: add() then only looks a text up.
    bool frozen = false;

    std::size_t count() const { return ends.size(); }
    std::string_view text(std::size_t i) const {
        const std::size_t from = i == 0 ? 0 : ends[i - 1];
        return {arena.data() + from, ends[i] - from};
    }

    std::uint32_t add(std::string_view t) {
        if (!frozen) {
            ++total;
            if (slots.size() < 2 * (ends.size() + 1))
                grow();
        }
        const std::size_t mask = slots.size() - 1;
        for (std::size_t at = std::hash<std::string_view>{}(t)&mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = slots.empty() ? 0 : slots[at];
            if (slot != 0 && text(slot - 1) == t)
                return first + slot - 1;
            if (slot != 0)
                continue;
            if (frozen)
                throw WriteError(WriteErrorKind::Io, "A sheet changed while being saved.");
            arena += t;
            ends.push_back(arena.size());
            slots[at] = static_cast<std::uint32_t>(ends.size());
            return first + static_cast<std::uint32_t>(ends.size() - 1);
        }
    }

    void grow() {
        slots.assign(std::max<std::size_t>(1024, slots.size() * 2), 0);
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            std::size_t at = std::hash<std::string_view>{}(text(i)) & mask;
            while (slots[at] != 0)
                at = (at + 1) & mask;
            slots[at] = static_cast<std::uint32_t>(i + 1);
        }
    }

    // Writes the texts into the record begun at `record_start`, going on in CONTINUE records
    // where it overflows, and notes where every bucket of `per_bucket` strings starts (stream
    // position, offset in its record). A string's length and flags never split; its
    // characters may (never between the two halves of a surrogate pair), and the part in a
    // CONTINUE starts with its own flags byte.
    // `between` is called between records.
    void write_entries(Stream& s, std::size_t& record_start, std::size_t per_bucket,
                       std::vector<std::pair<std::uint32_t, std::uint16_t>>& buckets,
                       const std::function<void()>& between) const;

    // A complete SST (with its CONTINUE records) and the EXTSST that locates its buckets.
    void write(Stream& s, const std::function<void()>& between) const;
};

struct Styles {
    XfIds ids;
    // A header format: a copy of the workbook's XF `copy_of` (-1: a plain new one) with the
    // header fill (palette index, 0 for none) and border.
    struct Added {
        int copy_of;
        std::uint16_t fill;
        bool border;
    };
    std::vector<Added> added;
    std::map<std::tuple<int, std::uint16_t, bool>, std::uint16_t> by_key;

    explicit Styles(XfIds i) : ids(i) {}

    std::uint16_t header_xf(const HeaderStyle& st) {
        if (st.fill_rgb < 0 && !st.thin_border)
            return ids.default_xf;
        return styled(-1, st);
    }

    std::uint16_t styled(int copy_of, const HeaderStyle& st) {
        const std::uint16_t fill = st.fill_rgb < 0 ? 0 : nearest_palette_index(st.fill_rgb);
        const auto key = std::make_tuple(copy_of, fill, st.thin_border);
        const auto it = by_key.find(key);
        if (it != by_key.end())
            return it->second;
        const auto id = static_cast<std::uint16_t>(ids.first_header_xf + added.size());
        by_key.emplace(key, id);
        added.push_back({copy_of, fill, st.thin_border});
        return id;
    }

    // The XF records of the header styles, in the order of their ids; `old_xf` gives the
    // 20 bytes of a workbook's own XF record.
    void write_xfs(Stream& s,
                   const std::function<const std::uint8_t*(std::size_t)>& old_xf = {}) const;
};

} // namespace workbook::biff8
