#pragma once

#include "platform/forms/hosting/ControlHosting.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace hosting {

// The property bag a container keeps for each control instance in its stored definition:
// typed values under names compared without regard to case. Writing a value equal to
// its default removes the name, so a stored definition holds only what differs from the
// defaults; reading a missing name gives the reader's default. Names keep the spelling
// they were first written with, and their order.
class PropertyStore : public PropertyBag {
public:
    QVariant ReadProperty(const QString& name, const QVariant& default_value) const override;
    void WriteProperty(const QString& name, const QVariant& value,
                       const QVariant& default_value) override;

    // Direct access for the container's own keys (such as the extent).
    bool Contains(const QString& name) const;
    QVariant Value(const QString& name) const;
    void Set(const QString& name, const QVariant& value);
    bool Remove(const QString& name);
    QStringList Names() const;
    bool IsEmpty() const { return entries_.empty(); }

    bool operator==(const PropertyStore& other) const;

private:
    struct Entry {
        QString name;
        QVariant value;
    };
    std::vector<Entry>::const_iterator Find(const QString& name) const;

    std::vector<Entry> entries_;
};

} // namespace hosting
