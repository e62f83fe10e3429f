/*
 * Holds the width formula for columns without their own width, the temporary-file store for a new
 * sheet's rows, and the map from a workbook's sheets to their written places. `append` encodes
 * each row into `pending_` as a cell count, then per cell a kind byte followed by a
 * length-prefixed text or a double. The buffer goes to the file in batches. A Reader flushes what
 * is pending, rewinds the shared file and decodes the same layout, so it yields only the rows
 * appended before it was made.
 */
#include "platform/workbook/writers/new_sheet.h"

#include "platform/workbook/WriteError.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace workbook {

double default_column_width(double base) {
    // For base 8: floor(61)=61, ceil(61/8)·8=64 pixels, (64−5)/7=8.428…, rounded to hundredths
    // 8.43.
    const double pixels = std::ceil((std::floor(base * 7 + 5)) / 8) * 8;
    return std::round((pixels - 5) / 7 * 100) / 100;
}

RowSpill::RowSpill() : file_(std::tmpfile()) {
    if (!file_)
        throw WriteError(WriteErrorKind::Io,
                         std::string("Cannot create a temporary file: ") + std::strerror(errno));
}

RowSpill::~RowSpill() {
    std::fclose(file_);
}

namespace {

template <class T> void put(std::vector<char>& out, T v) {
    const auto* p = reinterpret_cast<const char*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

} // namespace

void RowSpill::append(const std::vector<CellValue>& cells) {
    put<std::uint32_t>(pending_, static_cast<std::uint32_t>(cells.size()));
    for (const auto& c : cells) {
        pending_.push_back(static_cast<char>(c.kind));
        if (c.kind == CellValue::Kind::Text) {
            put<std::uint32_t>(pending_, static_cast<std::uint32_t>(c.text.size()));
            pending_.insert(pending_.end(), c.text.begin(), c.text.end());
        } else if (c.kind != CellValue::Kind::Empty) {
            put<double>(pending_, c.number);
        }
    }
    ++count_;
    // Writing once 65,536 bytes are pending bounds memory to about one batch plus one row.
    if (pending_.size() >= (1u << 16))
        flush();
}

void RowSpill::flush() const {
    if (pending_.empty())
        return;
    // A Reader shares this FILE and may have moved its position, so appends first seek to the end.
    std::fseek(file_, 0, SEEK_END);
    if (std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size())
        throw WriteError(WriteErrorKind::Io,
                         std::string("Cannot write a temporary file: ") + std::strerror(errno));
    pending_.clear();
}

RowSpill::Reader::Reader(const RowSpill& spill)
    : file_(spill.file_), left_(spill.count_), buffer_(1u << 16) {
    spill.flush();
    std::fflush(file_);
    std::rewind(file_);
}

bool RowSpill::Reader::fill(std::size_t need) {
    if (end_ - pos_ >= need)
        return true;
    // Unread bytes move to the front before refilling; the buffer grows when one text is longer
    // than it.
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    if (buffer_.size() < need)
        buffer_.resize(need);
    end_ += std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
    return end_ - pos_ >= need;
}

bool RowSpill::Reader::next(std::vector<CellValue>& cells) {
    if (left_ == 0)
        return false;
    auto get = [&]<class T>(T& v) {
        if (!fill(sizeof v))
            throw WriteError(WriteErrorKind::Io, "A temporary file was cut short.");
        std::memcpy(&v, buffer_.data() + pos_, sizeof v);
        pos_ += sizeof v;
    };
    std::uint32_t n = 0;
    get(n);
    cells.resize(n);
    for (auto& c : cells) {
        std::uint8_t kind = 0;
        get(kind);
        c.kind = static_cast<CellValue::Kind>(kind);
        if (c.kind == CellValue::Kind::Text) {
            std::uint32_t len = 0;
            get(len);
            if (!fill(len))
                throw WriteError(WriteErrorKind::Io, "A temporary file was cut short.");
            c.text.assign(buffer_.data() + pos_, len);
            pos_ += len;
        } else if (c.kind != CellValue::Kind::Empty) {
            get(c.number);
        }
    }
    --left_;
    return true;
}

std::vector<int> kept_sheet_places(const std::vector<SheetSlot>& slots, std::size_t count) {
    std::vector<int> places(count, -1);
    for (std::size_t k = 0; k < slots.size(); ++k)
        if (slots[k].existing)
            places[*slots[k].existing] = static_cast<int>(k);
    return places;
}

} // namespace workbook
