#pragma once

#include "mysql_client/MYSQL_UPDATE_FIELD.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace mysql_client {

// The pending values of one row, in the order they were written, each kept under
// its column name (compared without regard to case).
class MYSQL_UPDATE_FIELDS {
public:
    // Adds {Name, Value, not yet written}. An entry of the same name is removed
    // first, so the latest value counts and its column moves to the end.
    std::shared_ptr<MYSQL_UPDATE_FIELD> Add(std::string_view Name, mysql_value Value);
    // The entry of that name, or none.
    std::shared_ptr<MYSQL_UPDATE_FIELD> Item(std::string_view name) const;
    // The entry at that 1-based place, or none.
    std::shared_ptr<MYSQL_UPDATE_FIELD> Item(std::int32_t place) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }

private:
    std::vector<std::shared_ptr<MYSQL_UPDATE_FIELD>> entries_;
};

} // namespace mysql_client
