/*
 * Builds a table view of one worksheet in two passes over the reader. The constructor streams the
 * sheet once. It finds the bounding box of the cells that hold a value and keeps the topmost
 * valued row aside as the header. It gathers per-column statistics from every other valued row,
 * then derives names through unique_column_names and a type for each column. read_rows streams the
 * sheet again using the stored range_, columns_ and row_count_. It turns each data row into one
 * TableValue per column and stops once row_count_ rows have been delivered.
 */
#include "platform/workbook/TableView.h"

#include "platform/workbook/ValueRules.h"

#include <algorithm>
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

// Counts characters by counting every byte that is not a UTF-8 continuation byte (10xxxxxx).
std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The first `count` characters of a UTF-8 text.
std::string utf8_prefix(const std::string& s, std::size_t count) {
    // chars++ == count compares before incrementing, so the cut falls at the lead byte of
    // character count+1: "héllo" with count 2 cuts before byte 3 and gives "hé". A text of count
    // characters or fewer comes back whole.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == count)
            return s.substr(0, i);
    return s;
}

// Only ASCII letters are folded, so names differing only in the case of other letters stay
// distinct.
std::string folded(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

struct ColumnStats {
    std::size_t values = 0, numbers = 0, currency = 0, dates = 0, booleans = 0;
    bool long_text = false;

    // The byte size is checked first because a text cannot have more characters than bytes.
    // Characters are counted only when it exceeds 255 bytes, and once one long text is found no
    // later text is counted.
    void add(const RowCell& c, const WorkbookInfo& info) {
        ++values;
        if (c.type == CellType::Number) {
            ++numbers;
            currency += info.formats[c.format].kind == FormatKind::Currency;
        } else if (c.type == CellType::DateTime)
            ++dates;
        else if (c.type == CellType::Boolean)
            ++booleans;
        else if (!long_text && c.text.size() > kMaxShortText)
            long_text = utf8_length(c.text) > kMaxShortText;
    }

    // A column with no data values is text. Numbers are currency only when every one has a
    // Currency format. Any mix of value types falls back to text or long text.
    int type() const {
        if (values == 0)
            return kTypeText;
        if (numbers == values)
            return currency == numbers ? kTypeCurrency : kTypeDouble;
        if (dates == values)
            return kTypeDate;
        if (booleans == values)
            return kTypeBoolean;
        return long_text ? kTypeLongText : kTypeText;
    }
};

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
    // Every original name is reserved before any suffix is chosen, so a generated name never takes
    // one that appears later: ["A","a","A1"] gives "A", "a2", "A1", because "a1" is taken by the
    // third name.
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
            // The name is shortened by the suffix's length, so the result stays within 64
            // characters.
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

TableView::TableView(WorkbookReader& reader, std::size_t sheet) : reader_(reader), sheet_(sheet) {
    const WorkbookInfo& info = reader.info();
    std::vector<ColumnStats> stats;
    std::vector<HeldCell> header;
    bool found = false;
    std::size_t valued_rows = 0;
    std::uint32_t first_col = UINT32_MAX, last_col = 0, first_row = 0, last_row = 0;

    reader.read_sheet(sheet, [&](std::uint32_t row, std::span<const RowCell> cells) {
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
        // Rows may arrive in any order. A valued row above the current header candidate replaces
        // it, and the old candidate is counted as data: rows 5 then 3 make row 5 data and row 3
        // the header.
        const bool becomes_header = !found || row < first_row;
        if (!found || row > last_row)
            last_row = row;
        if (becomes_header) {
            // The previous header candidate is a data row after all.
            for (const HeldCell& h : header) {
                // The cell's text is pointed at the copy taken when the cell was held.
                RowCell c = h.cell;
                c.text = h.text;
                // In range, because stats was resized to cover the held header columns when they
                // were kept.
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
    range_ = {first_row, first_col, last_row, last_col};
    // The header row is one of the valued rows and is not data.
    row_count_ = valued_rows - 1;

    // The names span the whole range. A column without a header cell keeps an empty name, which
    // becomes "F" plus its 1-based position within the range, not its sheet column.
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

void TableView::read_rows(
    const std::function<bool(std::span<const TableValue> row)>& on_row) const {
    if (row_count_ == 0)
        return;
    const WorkbookInfo& info = reader_.info();
    std::vector<TableValue> values(columns_.size());
    // The scan counted the data rows: reading ends with the last of them, so rows that only
    // carry formatting below the table are not read again.
    std::size_t delivered = 0;
    reader_.read_sheet(sheet_, [&](std::uint32_t row, std::span<const RowCell> cells) {
        // Skips the header and anything above it; no valued row lies above first_row.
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
            // A cell whose type differs from its column's type is left Empty in that row.
            if (type == kTypeDouble || type == kTypeCurrency) {
                if (c.type != CellType::Number)
                    continue;
                v.kind = TableValue::Kind::Number;
            } else if (type == kTypeDate) {
                if (c.type != CellType::DateTime)
                    continue;
                v.kind = TableValue::Kind::Date;
            } else if (type == kTypeBoolean) {
                if (c.type != CellType::Boolean)
                    continue;
                v.kind = TableValue::Kind::Boolean;
            } else
                v.kind = TableValue::Kind::Text;
            v.number = c.number;
            // Text cells are copied as they are; other cells get their text from the value rules.
            if (c.type == CellType::Text)
                v.text.assign(c.text);
            else
                v.text = value_text(c.type, c.number, {}, kind, info.date_system);
            any = true;
        }
        // A row with no values in range is skipped and reading continues. Otherwise reading stops
        // when on_row returns false or when delivered reaches row_count_. The short-circuit counts
        // a row only after on_row accepts it.
        return !any || (on_row(values) && ++delivered < row_count_);
    });
}

} // namespace workbook
