#include "platform/workbook/TableView.h"

#include "platform/workbook/ValueRules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace workbook {

namespace {

// Cells past the widest sheet any spreadsheet program writes are ignored.
constexpr std::uint32_t kMaxColumns = 16384;
constexpr std::size_t kMaxNameLength = 64;
constexpr std::size_t kMaxShortText = 255;

bool holds_value(const RowCell& c) {
    switch (c.type) {
    case CellType::Number:
    case CellType::DateTime:
    case CellType::Boolean:
        return true;
    case CellType::Text:
        return !c.text.empty();
    case CellType::Empty:
    case CellType::Error:
        break;
    }
    return false;
}

std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The first `count` characters of a UTF-8 text.
std::string utf8_prefix(const std::string& s, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == count)
            return s.substr(0, i);
    return s;
}

std::string folded(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

struct ColumnStats {
    std::size_t values = 0, numbers = 0, currency = 0, dates = 0, booleans = 0;
    std::size_t moments = 0, durations = 0; // of the dates
    bool long_text = false;

    void add(const RowCell& c, const WorkbookInfo& info) {
        ++values;
        // A number no double column holds (infinite, not a number: written by a program as
        // it read a number past the range of a double) counts as a text.
        if (c.type == CellType::Number && std::isfinite(c.number)) {
            ++numbers;
            currency += info.formats[c.format].kind == FormatKind::Currency;
        } else if (c.type == CellType::DateTime) {
            ++dates;
            switch (date_content(c.number, info.formats[c.format].kind, info.date_system)) {
            case DateContent::Moment:
                ++moments;
                break;
            case DateContent::Duration:
                ++durations;
                break;
            case DateContent::TimeOfDay:
                break;
            }
        } else if (c.type == CellType::Boolean)
            ++booleans;
        else if (!long_text && c.text.size() > kMaxShortText)
            long_text = utf8_length(c.text) > kMaxShortText;
    }

    int type() const {
        if (values == 0)
            return kTypeText;
        if (numbers == values)
            return currency == numbers ? kTypeCurrency : kTypeDouble;
        if (dates == values)
            return moments == 0 ? kTypeTime : durations == 0 ? kTypeDate : kTypeText;
        if (booleans == values)
            return kTypeBoolean;
        return long_text ? kTypeLongText : kTypeText;
    }
};

} // namespace

// Rows of a scan that hold values, one after the other in blocks. A row is its number (as the
// difference from the row before) and cell count; a cell is its column (as the gap from the
// cell before), a tag (cell type and how the value is stored), its format and its value: a
// whole number as a variable-length integer, another number as its 8 bytes, a text as its
// length and bytes.
struct detail::KeptRows {
    static constexpr std::size_t kBlock = 1u << 20;
    std::vector<std::vector<char>> blocks;
    std::size_t bytes = 0;
    std::uint32_t last_row = 0;

    // Keeps the valued cells of a row; false once the kept rows pass the limit.
    bool keep(std::uint32_t row, std::span<const RowCell> cells, std::size_t limit);
    // Hands the kept rows to on_row until it answers false.
    void replay(const RowCallback& on_row) const;
};

namespace {

// Tag bit of a number stored as a whole number.
constexpr std::uint8_t kWhole = 0x10;

// Longest form of one cell besides its text: gap, tag, format, and an 8-byte number or a text
// length, each variable-length integer taking at most 10 bytes.
constexpr std::size_t kCellRoom = 10 + 1 + 3 + 10;

char* put_varint(char* out, std::uint64_t v) {
    while (v >= 0x80) {
        *out++ = static_cast<char>(v | 0x80);
        v >>= 7;
    }
    *out++ = static_cast<char>(v);
    return out;
}

std::uint64_t take_varint(const char*& in) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<std::uint8_t>(*in++);
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (b < 0x80)
            return v;
    }
}

std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

std::int64_t unzigzag(std::uint64_t v) {
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// Whether a number is a whole number that a 64-bit integer holds exactly (not -0).
bool is_whole(double d, std::int64_t& whole) {
    if (!(d > -9e15 && d < 9e15))
        return false;
    whole = static_cast<std::int64_t>(d);
    return static_cast<double>(whole) == d && !(whole == 0 && std::signbit(d));
}

} // namespace

bool detail::KeptRows::keep(std::uint32_t row, std::span<const RowCell> cells, std::size_t limit) {
    std::size_t room = 2 * 10;
    std::uint32_t count = 0;
    for (const RowCell& c : cells)
        if (c.column < kMaxColumns && holds_value(c)) {
            ++count;
            room += kCellRoom + (c.type == CellType::Text ? c.text.size() : 0);
        }
    if (count == 0)
        return true;
    if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < room) {
        blocks.emplace_back();
        blocks.back().reserve(std::max(kBlock, room));
    }
    std::vector<char>& block = blocks.back();
    const std::size_t at = block.size();
    block.resize(at + room);
    char* const start = block.data() + at;
    char* out = start;
    out = put_varint(out, zigzag(static_cast<std::int64_t>(row) - last_row));
    out = put_varint(out, count);
    std::uint32_t next_column = 0;
    for (const RowCell& c : cells) {
        if (c.column >= kMaxColumns || !holds_value(c))
            continue;
        out = put_varint(out, c.column - next_column);
        next_column = c.column + 1;
        std::int64_t whole = 0;
        const bool text = c.type == CellType::Text;
        const bool small = !text && is_whole(c.number, whole);
        *out++ = static_cast<char>(static_cast<std::uint8_t>(c.type) | (small ? kWhole : 0));
        out = put_varint(out, c.format);
        if (text) {
            out = put_varint(out, c.text.size());
            std::memcpy(out, c.text.data(), c.text.size());
            out += c.text.size();
        } else if (small)
            out = put_varint(out, zigzag(whole));
        else {
            std::memcpy(out, &c.number, sizeof c.number);
            out += sizeof c.number;
        }
    }
    block.resize(at + static_cast<std::size_t>(out - start));
    last_row = row;
    bytes += static_cast<std::size_t>(out - start);
    return bytes <= limit;
}

void detail::KeptRows::replay(const RowCallback& on_row) const {
    std::vector<RowCell> cells;
    std::uint32_t row = 0;
    for (const std::vector<char>& block : blocks)
        for (const char* in = block.data(); in < block.data() + block.size();) {
            row = static_cast<std::uint32_t>(row + unzigzag(take_varint(in)));
            cells.resize(take_varint(in));
            std::uint32_t next_column = 0;
            for (RowCell& c : cells) {
                c.column = next_column + static_cast<std::uint32_t>(take_varint(in));
                next_column = c.column + 1;
                const auto tag = static_cast<std::uint8_t>(*in++);
                c.type = static_cast<CellType>(tag & 0x0F);
                c.format = static_cast<std::uint16_t>(take_varint(in));
                if (c.type == CellType::Text) {
                    const auto size = take_varint(in);
                    c.text = std::string_view(in, size);
                    in += size;
                } else if (tag & kWhole)
                    c.number = static_cast<double>(unzigzag(take_varint(in)));
                else {
                    std::memcpy(&c.number, in, sizeof c.number);
                    in += sizeof c.number;
                }
            }
            if (!on_row(row, cells))
                return;
        }
}

namespace {

// A cell kept from the header candidate row.
struct HeldCell {
    RowCell cell;
    std::string text;
};

} // namespace

std::vector<std::string> unique_column_names(const std::vector<std::string>& raw) {
    std::vector<std::string> names;
    names.reserve(raw.size());
    std::unordered_set<std::string> reserved;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        std::string name = raw[i];
        std::replace(name.begin(), name.end(), '\r', ' ');
        std::replace(name.begin(), name.end(), '\n', ' ');
        if (name.empty())
            name = "F" + std::to_string(i + 1);
        name = utf8_prefix(name, kMaxNameLength);
        reserved.insert(folded(name));
        names.push_back(std::move(name));
    }
    std::unordered_set<std::string> used;
    for (auto& name : names) {
        if (used.insert(folded(name)).second)
            continue;
        for (std::size_t k = 1;; ++k) {
            const std::string suffix = std::to_string(k);
            std::string candidate =
                utf8_prefix(name, kMaxNameLength - std::min(kMaxNameLength, suffix.size())) +
                suffix;
            const std::string key = folded(candidate);
            if (reserved.count(key) || used.count(key))
                continue;
            used.insert(key);
            reserved.insert(key);
            name = std::move(candidate);
            break;
        }
    }
    return names;
}

TableView::TableView(WorkbookReader& reader, std::size_t sheet, std::size_t kept_rows_limit)
    : reader_(reader), sheet_(sheet) {
    const WorkbookInfo& info = reader.info();
    reader.kept_rows_.reset();
    // Reading a packaged sheet again means inflating and parsing it again, which costs more
    // than keeping its rows; the binary .xls records are read again faster than kept rows.
    std::shared_ptr<detail::KeptRows> kept;
    if (kept_rows_limit > 0 &&
        (info.format == FileFormat::Ooxml || info.format == FileFormat::Xlsb))
        kept = std::make_shared<detail::KeptRows>();
    std::vector<ColumnStats> stats;
    std::vector<HeldCell> header;
    bool found = false;
    std::size_t valued_rows = 0;
    std::uint32_t first_col = UINT32_MAX, last_col = 0, first_row = 0, last_row = 0;

    reader.read_sheet(sheet, [&](std::uint32_t row, std::span<const RowCell> cells) {
        if (kept && !kept->keep(row, cells, kept_rows_limit))
            kept.reset();
        bool any = false;
        for (const RowCell& c : cells) {
            if (c.column >= kMaxColumns || !holds_value(c))
                continue;
            any = true;
            first_col = std::min(first_col, c.column);
            last_col = std::max(last_col, c.column);
        }
        if (!any)
            return true;
        ++valued_rows;
        const bool becomes_header = !found || row < first_row;
        if (!found || row > last_row)
            last_row = row;
        if (becomes_header) {
            // The previous header candidate is a data row after all.
            for (const HeldCell& h : header) {
                RowCell c = h.cell;
                c.text = h.text;
                stats[c.column].add(c, info);
            }
            header.clear();
            first_row = row;
            found = true;
        }
        for (const RowCell& c : cells) {
            if (c.column >= kMaxColumns || !holds_value(c))
                continue;
            if (becomes_header) {
                header.push_back({c, std::string(c.text)});
                continue;
            }
            if (stats.size() <= c.column)
                stats.resize(c.column + 1);
            stats[c.column].add(c, info);
        }
        if (becomes_header)
            for (const HeldCell& h : header)
                if (stats.size() <= h.cell.column)
                    stats.resize(h.cell.column + 1);
        return true;
    });
    if (!found)
        return;
    if (kept) {
        reader.kept_rows_ = kept;
        kept_rows_ = kept;
    }
    range_ = {first_row, first_col, last_row, last_col};
    row_count_ = valued_rows - 1;

    std::vector<std::string> raw(last_col - first_col + 1);
    for (const HeldCell& h : header) {
        const RowCell& c = h.cell;
        raw[c.column - first_col] =
            value_text(c.type, c.number, h.text, info.formats[c.format].kind, info.date_system);
    }
    auto names = unique_column_names(raw);
    columns_.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::uint32_t col = first_col + static_cast<std::uint32_t>(i);
        columns_.push_back(
            {std::move(names[i]), col < stats.size() ? stats[col].type() : kTypeText, col});
    }
}

void TableView::read_rows(const std::function<bool(std::span<const TableValue> row)>& on_row,
                          bool* from_memory) const {
    if (row_count_ == 0)
        return;
    const WorkbookInfo& info = reader_.info();
    std::vector<TableValue> values(columns_.size());
    // The scan counted the data rows: reading ends with the last of them, so rows that only
    // carry formatting below the table are not read again.
    std::size_t delivered = 0;
    const RowCallback on_cells = [&](std::uint32_t row, std::span<const RowCell> cells) {
        if (row <= range_.first_row)
            return true;
        for (TableValue& v : values) {
            v.kind = TableValue::Kind::Empty;
            v.number = 0;
            v.text.clear();
        }
        bool any = false;
        for (const RowCell& c : cells) {
            if (c.column < range_.first_column || c.column > range_.last_column || !holds_value(c))
                continue;
            const std::size_t k = c.column - range_.first_column;
            TableValue& v = values[k];
            const int type = columns_[k].type;
            const FormatKind kind = info.formats[c.format].kind;
            if (type == kTypeDouble || type == kTypeCurrency) {
                if (c.type != CellType::Number)
                    continue;
                v.kind = TableValue::Kind::Number;
            } else if (type == kTypeDate || type == kTypeTime) {
                if (c.type != CellType::DateTime)
                    continue;
                v.kind = type == kTypeDate ? TableValue::Kind::Date : TableValue::Kind::Time;
            } else if (type == kTypeBoolean) {
                if (c.type != CellType::Boolean)
                    continue;
                v.kind = TableValue::Kind::Boolean;
            } else
                v.kind = TableValue::Kind::Text;
            v.number = c.type == CellType::Text ? 0
                       : type == kTypeDate      ? days_since_1899(c.number, info.date_system)
                                                : c.number;
            if (c.type == CellType::Text)
                v.text.assign(c.text);
            else
                v.text = value_text(c.type, c.number, {}, kind, info.date_system);
            any = true;
        }
        return !any || (on_row(values) && ++delivered < row_count_);
    };
    const auto kept = kept_rows_.lock();
    if (from_memory)
        *from_memory = kept != nullptr;
    if (kept)
        kept->replay(on_cells);
    else
        reader_.read_sheet(sheet_, on_cells);
}

} // namespace workbook
