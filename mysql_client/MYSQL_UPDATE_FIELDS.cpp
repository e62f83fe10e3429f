/*
 * Keeps a row's pending values as shared entries; names are compared through fold_case, so lookup
 * and replacement ignore case, while places are 1-based.
 */
#include "mysql_client/MYSQL_UPDATE_FIELDS.h"

#include <algorithm>

namespace mysql_client {

std::shared_ptr<MYSQL_UPDATE_FIELD> MYSQL_UPDATE_FIELDS::Add(std::string_view Name,
                                                             mysql_value Value) {
    const std::string key = fold_case(Name);
    // Removing the old entry first keeps one entry per name: writing "id" then "ID" leaves a
    // single entry named "ID" at the end.
    std::erase_if(entries_, [&](const auto& entry) { return fold_case(entry->Name()) == key; });
    auto entry = std::make_shared<MYSQL_UPDATE_FIELD>();
    entry->SetName(std::string(Name));
    entry->SetValue(std::move(Value));
    entries_.push_back(entry);
    return entry;
}

std::shared_ptr<MYSQL_UPDATE_FIELD> MYSQL_UPDATE_FIELDS::Item(std::string_view name) const {
    const std::string key = fold_case(name);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& entry) { return fold_case(entry->Name()) == key; });
    return it == entries_.end() ? nullptr : *it;
}

// Place 1 is the first entry; 0, negatives and anything past Count() give none.
std::shared_ptr<MYSQL_UPDATE_FIELD> MYSQL_UPDATE_FIELDS::Item(std::int32_t place) const {
    if (place < 1 || place > Count())
        return nullptr;
    return entries_[static_cast<std::size_t>(place - 1)];
}

} // namespace mysql_client
