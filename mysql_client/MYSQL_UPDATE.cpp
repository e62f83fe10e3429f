/*
 * Holds pending row records as (optional row number, record) pairs in adding order; find maps a
 * 1-based place or a row number to a vector index, and Add, Remove and Item all go through it.
 */
#include "mysql_client/MYSQL_UPDATE.h"

#include <algorithm>

namespace mysql_client {

// A keyless record of row 0 never equals a row number, so row lookups skip it, and asking for row
// 0 finds nothing.
std::optional<std::size_t> MYSQL_UPDATE::find(std::int32_t lIndexKey, bool bIsRowNum) const {
    if (!bIsRowNum) {
        if (lIndexKey < 1 || lIndexKey > Count())
            return std::nullopt;
        return static_cast<std::size_t>(lIndexKey - 1);
    }
    auto it = std::find_if(records_.begin(), records_.end(),
                           [&](const auto& record) { return record.first == lIndexKey; });
    if (it == records_.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - records_.begin());
}

std::shared_ptr<MYSQL_UPDATE_FIELDS> MYSQL_UPDATE::Add(std::int32_t lRow) {
    if (lRow != 0) {
        if (auto existing = Item(lRow, true))
            return existing;
    }
    auto record = std::make_shared<MYSQL_UPDATE_FIELDS>();
    // Row 0 gets no key, so every Add(0) appends a fresh record.
    records_.emplace_back(lRow == 0 ? std::nullopt : std::optional<std::int32_t>(lRow), record);
    return record;
}

void MYSQL_UPDATE::Remove(std::int32_t lIndexKey, bool bIsRowNum) {
    if (auto place = find(lIndexKey, bIsRowNum))
        records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(*place));
}

std::shared_ptr<MYSQL_UPDATE_FIELDS> MYSQL_UPDATE::Item(std::int32_t lIndexKey,
                                                        bool bIsRowNum) const {
    auto place = find(lIndexKey, bIsRowNum);
    return place ? records_[*place].second : nullptr;
}

} // namespace mysql_client
