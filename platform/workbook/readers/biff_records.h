#pragma once

#include "platform/workbook/containers/CompoundFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// The records of a binary workbook's stream as the reader of .xls files and the editor of
// existing ones both take them apart: one record after the other, the strings that run across
// CONTINUE records, the shared-string table and the sheets' entries. Damage throws
// WorkbookError Damaged.

namespace workbook::detail {

// The stream that holds a binary workbook's records: "Workbook", or "Book" as in the Excel
// 5.0/95 format (some programs write BIFF8 into a stream of that name too). Throws WorkbookError
// Encrypted for a password-protected package, NotAWorkbook when the file holds neither.
const CompoundEntry& workbook_stream(const CompoundFile& file);

struct Record {
    std::uint16_t type = 0;
    const std::uint8_t* data = nullptr;
    std::uint16_t size = 0;
    std::uint64_t offset = 0; // of the record's header in the stream
};

// Every record starts with its number and the length of its data, two bytes each.
inline constexpr std::size_t kRecordHeaderSize = 4;

// The records of a stream from a position on. Fewer than four bytes left end the records; a
// record whose data runs past the end is damage.
class RecordCursor {
public:
    // Over a stream held in memory, from `offset`: a record's data stays valid as long as the
    // stream's bytes.
    RecordCursor(std::span<const std::uint8_t> stream, std::uint64_t offset);
    // Over a stream of a compound file between `begin` and `end`, read from the file in large
    // pieces: a record's data stays valid until the next call.
    RecordCursor(const CompoundFile& file, const CompoundEntry& stream, std::uint64_t begin,
                 std::uint64_t end);

    // The next record; false at the end.
    bool next(Record& r);
    // The next record's type without moving, or 0 at the end.
    std::uint16_t peek();

    // Over a compound file only: hands every record left to `visit` (its type and its data,
    // which `visit` may change), then to `out` in pieces as large as one read from the file.
    template <class Visit, class Out> void pass(Visit&& visit, Out&& out) {
        if (!file_)
            throw std::logic_error("RecordCursor::pass reads from a compound file");
        for (;;) {
            const std::size_t from = pos_;
            while (window_.size() - pos_ >= kRecordHeaderSize &&
                   window_.size() - pos_ >= kRecordHeaderSize + length_at(pos_)) {
                const std::size_t size = length_at(pos_);
                visit(static_cast<std::uint16_t>(window_[pos_] | window_[pos_ + 1] << 8),
                      buffer_.data() + pos_ + kRecordHeaderSize, size);
                pos_ += kRecordHeaderSize + size;
            }
            if (pos_ > from)
                out(buffer_.data() + from, pos_ - from);
            if (!have(kRecordHeaderSize))
                return;
            if (!have(kRecordHeaderSize + length_at(pos_)))
                past_the_end();
        }
    }

private:
    // Whether `n` bytes from pos_ on are in the window, reading more from the file if need be.
    bool have(std::size_t n);
    std::size_t length_at(std::size_t at) const {
        return static_cast<std::size_t>(window_[at + 2] | window_[at + 3] << 8);
    }
    [[noreturn]] static void past_the_end();

    static constexpr std::size_t kPiece = 1 << 20;
    const CompoundFile* file_ = nullptr;
    const CompoundEntry* stream_ = nullptr;
    std::span<const std::uint8_t> window_; // the bytes at hand, from stream position base_ on
    std::vector<std::uint8_t> buffer_;     // the window's bytes when read from a file
    std::uint64_t base_ = 0, end_ = 0;
    std::size_t pos_ = 0; // of the next record in window_
};

// A record's data followed by its CONTINUE records: strings may run across the seams, and the
// character-width flag starts afresh at each seam inside a string's characters.
class SegmentedReader {
public:
    // Data added with add().
    SegmentedReader() = default;
    // The data of `first` and of the CONTINUE records after it, taken from `records` as the
    // reading reaches them.
    SegmentedReader(const Record& first, RecordCursor& records) : continues_(&records) {
        add(first.data, first.size);
    }

    void add(const std::uint8_t* data, std::size_t size) { segments_.push_back({data, size}); }
    bool at_end() {
        settle();
        return seg_ >= segments_.size();
    }

    std::uint8_t byte();
    std::uint16_t word() {
        const std::uint8_t a = byte();
        return static_cast<std::uint16_t>(a | byte() << 8);
    }
    std::uint32_t dword() {
        const std::uint32_t a = word();
        return a | static_cast<std::uint32_t>(word()) << 16;
    }
    void skip(std::uint64_t n);

    // `count` characters, 1 or 2 bytes each as the flag says; a seam brings a new flag byte.
    void characters(std::uint32_t count, bool wide, std::string& out);
    // A BIFF8 unicode string with a 16-bit (or 8-bit) character count.
    void unicode_string(bool short_count, std::string& out);

private:
    struct Segment {
        const std::uint8_t* data;
        std::size_t size;
    };
    std::size_t current_size() const { return seg_ < segments_.size() ? segments_[seg_].size : 0; }
    void settle();
    // Adds the next CONTINUE record's data once the reading has passed the last segment.
    void continue_if_needed();

    RecordCursor* continues_ = nullptr;
    std::vector<Segment> segments_;
    std::size_t seg_ = 0, off_ = 0;
};

// The strings of a BIFF8 shared-string table (its SST record's data and its CONTINUE records'
// in `table`), handed to `on_string` one by one: as many as the table counts, or fewer when its
// records end first. Returns how many the table counts.
std::uint32_t read_shared_strings(SegmentedReader& table,
                                  const std::function<void(const std::string&)>& on_string);

// A BIFF8 number format (FORMAT): its id, and its code when the record holds one that can be
// decoded (a format that cannot be is left out: its cells read with the general format).
struct NumberFormatRecord {
    unsigned id;
    std::optional<std::string> code;
};
// nullopt for a record too short to name an id.
std::optional<NumberFormatRecord> biff8_number_format(const Record& r);

// A sheet's entry (BOUNDSHEET) in the globals: the stream position of the sheet's BOF record,
// its visibility and kind, then its name.
inline constexpr std::size_t kSheetEntryPosition = 0, kSheetEntryState = 4, kSheetEntryKind = 5,
                             kSheetEntryName = 6, kSheetEntryMinSize = 7;
// The name of a BIFF8 sheet entry (at least kSheetEntryMinSize bytes).
std::string biff8_sheet_name(const Record& entry);

} // namespace workbook::detail
