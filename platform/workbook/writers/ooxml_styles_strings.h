#pragma once

#include "platform/workbook/WriteError.h"
#include "platform/workbook/containers/package_writer.h"
#include "platform/workbook/workbook_editor.h"
#include "platform/workbook/writers/xml_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// The parts of a SpreadsheetML package that every sheet draws on: the cell formats new cells
// use (styles) and the shared strings.

namespace workbook::ooxml {

// Cell formats that new cells use: `base` is the date format, then date and time, then the
// header formats in the order they were asked for. A new package has the default format 0 and
// base 1; an edited one gets its new formats after its own.
struct Styles {
    int base = 1;
    // A header format: a copy of the workbook's format `copy_of` (-1: the default look) with
    // the header fill and border.
    struct Added {
        int copy_of;
        std::int32_t fill_rgb;
        bool border;
    };
    std::vector<Added> added;
    std::map<std::tuple<int, std::int32_t, bool>, int> ids;
    std::vector<std::int32_t> fills; // fill rgb of each new fill

    int date_xf() const { return base; }
    int date_time_xf() const { return base + 1; }
    int duration_xf() const { return base + 2; }

    int header_xf(const HeaderStyle& s) {
        return s.fill_rgb < 0 && !s.thin_border ? 0 : styled(-1, s);
    }

    // The format of a header cell whose own format is `copy_of`, with the header fill and
    // border added.
    int styled(int copy_of, const HeaderStyle& s) {
        const auto key = std::make_tuple(copy_of, s.fill_rgb, s.thin_border);
        const auto it = ids.find(key);
        if (it != ids.end())
            return it->second;
        const int xf = base + 3 + static_cast<int>(added.size());
        ids.emplace(key, xf);
        added.push_back({copy_of, s.fill_rgb, s.thin_border});
        if (s.fill_rgb >= 0 && std::find(fills.begin(), fills.end(), s.fill_rgb) == fills.end())
            fills.push_back(s.fill_rgb);
        return xf;
    }

    unsigned fill_index(std::int32_t rgb, unsigned first) const {
        return first +
               static_cast<unsigned>(std::find(fills.begin(), fills.end(), rgb) - fills.begin());
    }

    // The styles part of a new package.
    std::string xml() const;
    // The styles part of an existing package, `doc`, with the new formats added after its own
    // (and the number formats, fills and border they use): the text of the part.
    std::string added_to(pugi::xml_document& doc) const;
};

// Short texts with their shared-string numbers: the texts side by side in one block, found
// through an open table of their hashes. It holds at most kMaxTexts texts and is emptied when
// full, so its memory is bounded.
class TextCache {
public:
    static constexpr std::size_t kMaxLength = 64, kMaxTexts = 1u << 16;

    std::optional<std::uint32_t> find(std::string_view text, std::uint32_t hash) const {
        if (slots_.empty())
            return std::nullopt;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.length == 0)
                return std::nullopt;
            if (s.hash == hash && s.length - 1u == text.size() &&
                std::memcmp(bytes_.data() + s.offset, text.data(), text.size()) == 0)
                return s.id;
        }
    }

    // `text` is at most kMaxLength bytes long and not in the cache.
    void add(std::string_view text, std::uint32_t hash, std::uint32_t id) {
        if (count_ == kMaxTexts) {
            std::fill(slots_.begin(), slots_.end(), Slot{});
            bytes_.clear();
            count_ = 0;
        }
        if (2 * (count_ + 1) > slots_.size()) {
            std::vector<Slot> old(std::max<std::size_t>(1024, 2 * slots_.size()));
            old.swap(slots_);
            for (const Slot& s : old)
                if (s.length != 0)
                    place(s);
        }
        place({hash, static_cast<std::uint32_t>(bytes_.size()), id,
               static_cast<std::uint16_t>(text.size() + 1)});
        bytes_.append(text);
        ++count_;
    }

private:
    struct Slot {
        std::uint32_t hash = 0, offset = 0, id = 0;
        std::uint16_t length = 0; // the text's length + 1; 0 for an empty slot
    };

    void place(const Slot& slot) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = slot.hash & mask;
        while (slots_[i].length != 0)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }

    std::vector<Slot> slots_;
    std::string bytes_;
    std::size_t count_ = 0;
};

// The shared-string part, spilled to a temporary file as texts arrive. Recent short texts
// are looked up so repeated values share one entry; the lookup is bounded, so memory does not
// grow with the number of distinct texts.
class SharedStrings {
public:
    SharedStrings() : file_(std::tmpfile()) {
        if (!file_)
            throw WriteError(WriteErrorKind::Io, std::string("Cannot create a temporary file: ") +
                                                     std::strerror(errno));
    }
    ~SharedStrings() { std::fclose(file_); }
    SharedStrings(const SharedStrings&) = delete;
    SharedStrings& operator=(const SharedStrings&) = delete;

    std::uint32_t add(const std::string& text) {
        ++total_;
        const bool cacheable = text.size() <= TextCache::kMaxLength;
        const auto hash =
            cacheable ? static_cast<std::uint32_t>(std::hash<std::string_view>()(text)) : 0;
        if (cacheable)
            if (const auto id = cache_.find(text, hash))
                return *id;
        const std::uint32_t id = first_ + unique_++;
        if (cacheable)
            cache_.add(text, hash, id);
        pending_ += "<si><t xml:space=\"preserve\">";
        append_xml_text(pending_, text);
        pending_ += "</t></si>";
        if (pending_.size() >= (1u << 16))
            flush();
        return id;
    }

    void flush() {
        if (!pending_.empty() &&
            std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size())
            throw WriteError(WriteErrorKind::Io,
                             std::string("Cannot write a temporary file: ") + std::strerror(errno));
        pending_.clear();
    }

    // Numbers new texts from `first` on, after the texts a package has already.
    void start_at(std::uint32_t first) { first_ = first; }
    std::FILE* file() const { return file_; }
    std::uint64_t total() const { return total_; }
    std::uint32_t unique() const { return unique_; }

private:
    std::FILE* file_;
    std::string pending_;
    std::uint64_t total_ = 0;
    std::uint32_t unique_ = 0, first_ = 0;
    TextCache cache_;
};

// The shared-string part: its head with the counts, then the spilled entries.
class SharedStringStream : public TextStream {
public:
    // `make_head` gives the text before the new entries once the counts are known; `tail` is
    // the text after them.
    SharedStringStream(SharedStrings& sst, std::function<std::string()> make_head, std::string tail)
        : sst_(sst), make_head_(std::move(make_head)), tail_(std::move(tail)) {}

    void open() override {
        sst_.flush();
        std::fflush(sst_.file());
        std::rewind(sst_.file());
        restart(make_head_());
    }

private:
    void refill() override {
        buffer_.resize(1u << 16);
        const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), sst_.file());
        buffer_.resize(n);
        if (n == 0) {
            buffer_ = tail_;
            done_ = true;
        }
    }

    SharedStrings& sst_;
    std::function<std::string()> make_head_;
    std::string tail_;
};

} // namespace workbook::ooxml
