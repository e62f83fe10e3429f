/*
 * Turns Font descriptions into QFonts and implements the PropertyValue readers and PropertyBag.
 * bool, int16, int32 and double all pass through numeric(), so they read and compare as doubles.
 * PropertyBag keeps its entries in a vector in the order first stored, found by a linear scan that
 * ignores case. WriteProperty stores only values that differ from the given default.
 */
#include "platform/forms/PropertyBag.h"

#include <cmath>
#include <strings.h>

namespace forms {

namespace {

// The desktop font names the screens use, mapped to installed fonts of the
// same metrics or look.
void substitute_fonts() {
    // The static is initialised once, so the substitutions are inserted on the first to_qfont call
    // only.
    static const bool done = [] {
        QFont::insertSubstitution("Arial", "Liberation Sans");
        QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
        QFont::insertSubstitution("Times New Roman", "Liberation Serif");
        QFont::insertSubstitution("Lucida Sans Unicode", "DejaVu Sans");
        return true;
    }();
    (void)done;
}

} // namespace

QFont Font::to_qfont() const {
    substitute_fonts();
    QFont f(QString::fromStdString(Name));
    // Points become pixels at 96 an inch: 8.25 points gives 11 pixels. The result never goes below
    // 1, so 0.3 points gives 1 pixel, not 0.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(Size * 96.0f / 72.0f))));
    f.setBold(Bold);
    f.setItalic(Italic);
    f.setUnderline(Underline);
    f.setStrikeOut(Strikethrough);
    return f;
}

namespace {

bool numeric(const PropertyValue& v, double& out) {
    if (auto b = std::get_if<bool>(&v)) {
        out = *b ? -1.0 : 0.0;
        return true;
    }
    if (auto i = std::get_if<std::int16_t>(&v)) {
        out = *i;
        return true;
    }
    if (auto i = std::get_if<std::int32_t>(&v)) {
        out = *i;
        return true;
    }
    if (auto d = std::get_if<double>(&v)) {
        out = *d;
        return true;
    }
    return false;
}

bool equal_keys(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

std::int32_t to_int(const PropertyValue& value, std::int32_t fallback) {
    double d;
    // llround rounds halves away from zero: 2.5 gives 3, -2.5 gives -3.
    return numeric(value, d) ? static_cast<std::int32_t>(std::llround(d)) : fallback;
}

double to_double(const PropertyValue& value, double fallback) {
    double d;
    return numeric(value, d) ? d : fallback;
}

bool to_bool(const PropertyValue& value, bool fallback) {
    double d;
    // Any non-zero number is true: 0.5 gives true.
    return numeric(value, d) ? d != 0.0 : fallback;
}

std::string to_text(const PropertyValue& value) {
    if (auto s = std::get_if<std::string>(&value))
        return *s;
    double d;
    if (numeric(value, d)) {
        if (std::holds_alternative<double>(value)) {
            // to_string writes six decimals, and trailing zeros and a bare point are then dropped:
            // 2.5 gives "2.5" and 3.0 gives "3".
            std::string text = std::to_string(d);
            text.erase(text.find_last_not_of('0') + 1);
            if (!text.empty() && text.back() == '.')
                text.pop_back();
            return text;
        }
        // Integers and bool print whole; true prints "-1".
        return std::to_string(static_cast<long long>(d));
    }
    // None, fonts, pictures and data objects give empty text.
    return {};
}

bool same_value(const PropertyValue& a, const PropertyValue& b) {
    double da, db;
    // int16 5 equals double 5.0, and true equals int32 -1. Other values must hold the same
    // alternative; shared pointers compare by address.
    if (numeric(a, da) && numeric(b, db))
        return da == db;
    return a == b;
}

std::ptrdiff_t PropertyBag::find(std::string_view key) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (equal_keys(entries_[i].first, key))
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

PropertyValue PropertyBag::ReadProperty(std::string_view key,
                                        const PropertyValue& default_value) const {
    auto i = find(key);
    return i < 0 ? default_value : entries_[static_cast<std::size_t>(i)].second;
}

void PropertyBag::WriteProperty(std::string_view key, const PropertyValue& value,
                                const PropertyValue& default_value) {
    auto i = find(key);
    // A default value removes any stored entry, so the bag holds only differences: int16 0 written
    // against a default of false removes the key.
    if (same_value(value, default_value)) {
        if (i >= 0)
            entries_.erase(entries_.begin() + i);
        return;
    }
    if (i >= 0)
        entries_[static_cast<std::size_t>(i)].second = value;
    else
        entries_.emplace_back(std::string(key), value);
}

// Stores even a default value.
void PropertyBag::Set(std::string_view key, PropertyValue value) {
    auto i = find(key);
    if (i >= 0)
        entries_[static_cast<std::size_t>(i)].second = std::move(value);
    else
        entries_.emplace_back(std::string(key), std::move(value));
}

bool PropertyBag::Contains(std::string_view key) const {
    return find(key) >= 0;
}

std::vector<std::string> PropertyBag::Keys() const {
    std::vector<std::string> keys;
    for (const auto& e : entries_)
        keys.push_back(e.first);
    return keys;
}

} // namespace forms
