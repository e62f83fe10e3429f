/*
 * Reads the BIFF records of a compound file's workbook stream, and the strings they carry.
 * workbook_stream chooses the stream. RecordCursor walks its records, either over bytes already in
 * memory or by pulling pieces of the stream from the compound file into its own buffer.
 * SegmentedReader reads values that may run from one record into the Continue records after it,
 * taking each next segment from its cursor only once the previous one is used up. The
 * shared-string, number-format and sheet-name readers at the end are built on SegmentedReader.
 */
#include "platform/workbook/readers/biff_records.h"

#include "platform/workbook/Encoding.h"
#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/readers/Readers.h"

#include <algorithm>
#include <cstring>

namespace workbook::detail {

const CompoundEntry& workbook_stream(const CompoundFile& file) {
    // An encrypted package is refused before any stream is looked for, and "Workbook" is chosen
    // over "Book" when both exist.
    if (file.find("EncryptedPackage"))
        throw WorkbookError(ErrorKind::Encrypted, "Could not decrypt file.");
    if (const CompoundEntry* stream = file.find("Workbook"))
        return *stream;
    if (const CompoundEntry* stream = file.find("Book"))
        return *stream;
    throw WorkbookError(ErrorKind::NotAWorkbook, "The file is not a workbook.");
}

RecordCursor::RecordCursor(std::span<const std::uint8_t> stream, std::uint64_t offset)
    : window_(stream), end_(stream.size()) {
    // An offset past the stream leaves the cursor at its end.
    pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, stream.size()));
}

RecordCursor::RecordCursor(const CompoundFile& file, const CompoundEntry& stream,
                           std::uint64_t begin, std::uint64_t end)
    : file_(&file), stream_(&stream), base_(std::min(begin, stream.size)),
      end_(std::min(end, stream.size)) {}

void RecordCursor::past_the_end() {
    throw_damaged("a record runs past the end of the workbook stream");
}

// A cursor over a span can only check what it already has. One over a compound file moves the
// unread tail to the front of buffer_, adds the consumed bytes to base_, and refills up to kPiece
// bytes without reading past end_. For example, with 3 bytes kept and base_ + 3 at end_, more is
// 0, so the call fails for any n above 3.
bool RecordCursor::have(std::size_t n) {
    if (window_.size() - pos_ >= n)
        return true;
    if (!file_)
        return false;
    const std::size_t kept = window_.size() - pos_;
    if (kept > 0)
        std::memmove(buffer_.data(), buffer_.data() + pos_, kept);
    base_ += pos_;
    pos_ = 0;
    if (buffer_.size() < kPiece)
        buffer_.resize(kPiece);
    const auto more = static_cast<std::size_t>(
        std::min<std::uint64_t>(kPiece - kept, end_ > base_ + kept ? end_ - base_ - kept : 0));
    file_->read(*stream_, base_ + kept, buffer_.data() + kept, more);
    window_ = std::span<const std::uint8_t>(buffer_.data(), kept + more);
    return window_.size() >= n;
}

// A missing header ends the records quietly, but a header whose body does not fit is damage.
// r.data points into window_, so a later refill of buffer_ can move the bytes it points to.
bool RecordCursor::next(Record& r) {
    if (!have(kRecordHeaderSize))
        return false;
    const std::size_t size = length_at(pos_);
    if (!have(kRecordHeaderSize + size))
        past_the_end();
    r.type = static_cast<std::uint16_t>(window_[pos_] | window_[pos_ + 1] << 8);
    r.size = static_cast<std::uint16_t>(size);
    r.data = window_.data() + pos_ + kRecordHeaderSize;
    r.offset = base_ + pos_;
    pos_ += kRecordHeaderSize + size;
    return true;
}

// Returns 0 when no further header is there.
std::uint16_t RecordCursor::peek() {
    if (!have(kRecordHeaderSize))
        return 0;
    return static_cast<std::uint16_t>(window_[pos_] | window_[pos_ + 1] << 8);
}

std::uint8_t SegmentedReader::byte() {
    settle();
    if (seg_ >= segments_.size())
        throw_damaged("a string runs past the end of its record");
    return segments_[seg_].data[off_++];
}

void SegmentedReader::skip(std::uint64_t n) {
    while (n > 0) {
        settle();
        if (seg_ >= segments_.size())
            throw_damaged("a string runs past the end of its record");
        const std::size_t take = std::min<std::uint64_t>(n, segments_[seg_].size - off_);
        off_ += take;
        n -= take;
    }
}

// Each segment after the first opens with a flags byte whose low bit gives the unit width, so a
// string may switch between 8-bit and 16-bit units partway through. A high surrogate waits for the
// unit after it. Any half left unpaired, including one at the end, becomes U+FFFD.
void SegmentedReader::characters(std::uint32_t count, bool wide, std::string& out) {
    std::uint32_t pending_high = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (off_ >= current_size()) {
            ++seg_;
            off_ = 0;
            continue_if_needed();
            if (seg_ >= segments_.size() || segments_[seg_].size == 0)
                throw_damaged("a string runs past the end of its record");
            wide = segments_[seg_].data[off_++] & 1;
        }
        std::uint32_t unit = byte();
        if (wide)
            unit |= static_cast<std::uint32_t>(byte()) << 8;
        if (unit >= 0xD800 && unit < 0xDC00) {
            pending_high = unit;
            continue;
        }
        if (unit >= 0xDC00 && unit < 0xE000 && pending_high) {
            append_utf8(out, 0x10000 + ((pending_high - 0xD800) << 10) + (unit - 0xDC00));
            pending_high = 0;
            continue;
        }
        if (pending_high)
            append_utf8(out, 0xFFFD);
        pending_high = 0;
        append_utf8(out, unit >= 0xDC00 && unit < 0xE000 ? 0xFFFD : unit);
    }
    if (pending_high)
        append_utf8(out, 0xFFFD);
}

// After the characters, the rich-text runs (4 bytes each, present when flag 8 is set) and the
// extended data (present when flag 4 is set) are skipped. For example, 2 runs and 6 extended bytes
// skip 14 bytes.
void SegmentedReader::unicode_string(bool short_count, std::string& out) {
    const std::uint32_t count = short_count ? byte() : word();
    const std::uint8_t flags = byte();
    std::uint32_t runs = 0, ext = 0;
    if (flags & 8)
        runs = word();
    if (flags & 4)
        ext = dword();
    characters(count, flags & 1, out);
    skip(static_cast<std::uint64_t>(runs) * 4 + ext);
}

// A Continue record is fetched only after every segment held so far is used, and only when the
// cursor's next record is one.
void SegmentedReader::continue_if_needed() {
    constexpr std::uint16_t kContinue = 0x003C;
    Record r;
    if (continues_ && seg_ >= segments_.size() && continues_->peek() == kContinue &&
        continues_->next(r))
        segments_.push_back({r.data, r.size});
}

void SegmentedReader::settle() {
    continue_if_needed();
    while (seg_ < segments_.size() && off_ >= segments_[seg_].size) {
        ++seg_;
        off_ = 0;
        continue_if_needed();
    }
}

// If the table ends early, fewer strings are reported, but the declared count is still returned.
std::uint32_t read_shared_strings(SegmentedReader& table,
                                  const std::function<void(const std::string&)>& on_string) {
    table.dword(); // the cells that use a string
    const std::uint32_t unique = table.dword();
    std::string text;
    for (std::uint32_t i = 0; i < unique && !table.at_end(); ++i) {
        text.clear();
        table.unicode_string(false, text);
        on_string(text);
    }
    return unique;
}

std::optional<NumberFormatRecord> biff8_number_format(const Record& r) {
    if (r.size < 3)
        return std::nullopt;
    NumberFormatRecord format{static_cast<unsigned>(r.data[0] | r.data[1] << 8), std::nullopt};
    // A damaged format code leaves code as nullopt while keeping the index, and any other kind of
    // error still propagates.
    try {
        SegmentedReader s;
        s.add(r.data + 2, r.size - 2u);
        std::string code;
        s.unicode_string(false, code);
        format.code = std::move(code);
    } catch (const WorkbookError& e) {
        if (e.kind() != ErrorKind::Damaged)
            throw;
    }
    return format;
}

std::string biff8_sheet_name(const Record& entry) {
    SegmentedReader name;
    name.add(entry.data + kSheetEntryName, entry.size - kSheetEntryName);
    std::string out;
    name.unicode_string(true, out);
    return out;
}

} // namespace workbook::detail
