/*
 * Keeps the entries in a vector in first-written order and finds a name by a linear
 * case-insensitive scan. The PropertyBag methods add the default rule on top of Set and Remove,
 * which store and delete unconditionally.
 */
#include "platform/forms/hosting/PropertyStore.h"

#include <algorithm>

namespace hosting {

std::vector<PropertyStore::Entry>::const_iterator PropertyStore::Find(const QString& name) const {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QVariant PropertyStore::ReadProperty(const QString& name, const QVariant& default_value) const {
    const auto it = Find(name);
    return it == entries_.end() ? default_value : it->value;
}

void PropertyStore::WriteProperty(const QString& name, const QVariant& value,
                                  const QVariant& default_value) {
    // An invalid default turns the rule off, and the value is always stored; otherwise, e.g., 0
    // written against a default of 0 removes the name.
    if (default_value.isValid() &&
        QVariant::compare(value, default_value) == QPartialOrdering::Equivalent)
        Remove(name);
    else
        Set(name, value);
}

bool PropertyStore::Contains(const QString& name) const {
    return Find(name) != entries_.end();
}

QVariant PropertyStore::Value(const QString& name) const {
    const auto it = Find(name);
    return it == entries_.end() ? QVariant() : it->value;
}

// A known name keeps its first spelling and its place; only the value changes.
void PropertyStore::Set(const QString& name, const QVariant& value) {
    const auto it = Find(name);
    if (it == entries_.end())
        entries_.push_back({name, value});
    else
        entries_[static_cast<std::size_t>(it - entries_.begin())].value = value;
}

bool PropertyStore::Remove(const QString& name) {
    const auto it = Find(name);
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

QStringList PropertyStore::Names() const {
    QStringList names;
    for (const Entry& e : entries_)
        names << e.name;
    return names;
}

// Ignores order and spelling. Since names are unique within a store, equal sizes plus every name
// found with an equal value mean both sets match.
bool PropertyStore::operator==(const PropertyStore& other) const {
    if (entries_.size() != other.entries_.size())
        return false;
    return std::all_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        const auto it = other.Find(e.name);
        return it != other.entries_.end() && it->value == e.value;
    });
}

} // namespace hosting
