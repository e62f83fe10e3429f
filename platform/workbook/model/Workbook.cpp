/*
 * Small lookups over the workbook model: error codes to and from their texts, cells by row and
 * column, shared texts by id, number formats by code and sheets by name. The lookups are
 * independent of each other; Sheet::find relies on rows and cells being kept sorted.
 */
#include "platform/workbook/Workbook.h"

#include "platform/workbook/ValueRules.h"

#include <algorithm>
#include <cctype>

namespace workbook {

// Elapsed counts as a date kind along with dates and times.
bool is_date_kind(FormatKind kind) {
    return kind == FormatKind::Date || kind == FormatKind::Time || kind == FormatKind::DateTime ||
           kind == FormatKind::Elapsed;
}

namespace {

struct ErrorName {
    std::uint8_t code;
    std::string_view text;
};

constexpr ErrorName kErrorNames[] = {
    {0x00, "#NULL!"}, {0x07, "#DIV/0!"}, {0x0F, "#VALUE!"}, {0x17, "#REF!"},
    {0x1D, "#NAME?"}, {0x24, "#NUM!"},   {0x2A, "#N/A"},    {0x2B, "#GETTING_DATA"},
};

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Compares byte by byte through std::tolower in the current C locale; the cast to
               // unsigned char keeps bytes above 0x7F valid arguments.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

// An unknown code reads as #N/A, and an unknown text maps to ErrorCode::NA, so neither direction
// fails.
std::string_view error_text(std::uint8_t code) {
    for (const auto& e : kErrorNames)
        if (e.code == code)
            return e.text;
    return "#N/A";
}

std::uint8_t error_code(std::string_view text) {
    for (const auto& e : kErrorNames)
        if (e.text == text)
            return e.code;
    return static_cast<std::uint8_t>(ErrorCode::NA);
}

// Binary search, so rows must be sorted by index and each row's cells by column. Returns a pointer
// into the sheet's vectors, or null when the row or the cell is absent.
const Cell* Sheet::find(std::uint32_t row, std::uint32_t column) const {
    auto r = std::lower_bound(rows.begin(), rows.end(), row,
                              [](const Row& x, std::uint32_t i) { return x.index < i; });
    if (r == rows.end() || r->index != row)
        return nullptr;
    auto c = std::lower_bound(r->cells.begin(), r->cells.end(), column,
                              [](const Cell& x, std::uint32_t i) { return x.column < i; });
    return c == r->cells.end() || c->column != column ? nullptr : &*c;
}

// Ids are positions in texts_ in order of first arrival; a text seen before returns its first id.
std::uint32_t StringPool::add(std::string_view text) {
    if (auto it = ids_.find(text); it != ids_.end())
        return it->second;
    const auto id = static_cast<std::uint32_t>(texts_.size());
    texts_.emplace_back(text);
    ids_.emplace(texts_.back(), id);
    return id;
}

// Linear scan by exact code. A new code is classified once, appended, and its index returned.
std::uint16_t Workbook::format_index(std::string_view code) {
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (formats[i].code == code)
            return static_cast<std::uint16_t>(i);
    formats.push_back(NumberFormat{std::string(code), classify_format_code(code)});
    return static_cast<std::uint16_t>(formats.size() - 1);
}

// Returns -1 when no name matches.
int Workbook::sheet_index(std::string_view name) const {
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (same_ignoring_case(sheets[i].name, name))
            return static_cast<int>(i);
    return -1;
}

} // namespace workbook
