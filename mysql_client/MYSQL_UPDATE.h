#pragma once

#include "mysql_client/MYSQL_UPDATE_FIELDS.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mysql_client {

// Pending records of a result set, in the order they were added. A record for a
// row number other than 0 is kept under that row number, so a row has at most
// one; records for row 0 (new rows) have no key and are found by place only.
class MYSQL_UPDATE {
public:
    // The record of that row; a new, empty one unless the row already has one.
    std::shared_ptr<MYSQL_UPDATE_FIELDS> Add(std::int32_t lRow);
    // Removes the record of row lIndexKey (bIsRowNum true) or at the 1-based
    // place lIndexKey (false); nothing when there is none.
    void Remove(std::int32_t lIndexKey, bool bIsRowNum);
    // The record of row lIndexKey (bIsRowNum true) or at the 1-based place
    // lIndexKey (false), or none.
    std::shared_ptr<MYSQL_UPDATE_FIELDS> Item(std::int32_t lIndexKey, bool bIsRowNum) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(records_.size()); }

private:
    std::optional<std::size_t> find(std::int32_t lIndexKey, bool bIsRowNum) const;

    // The row number of a keyed record; nothing for a record of row 0.
    std::vector<std::pair<std::optional<std::int32_t>, std::shared_ptr<MYSQL_UPDATE_FIELDS>>>
        records_;
};

} // namespace mysql_client
