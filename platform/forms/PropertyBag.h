#pragma once

#include <QFont>
#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace forms {

// A font as screens and controls describe it. Size is in points; Qt fonts are
// made at the pixel size the points give at 15 twips a pixel (96 pixels an
// inch), so text measures the same on every display.
struct Font {
    std::string Name = "MS Sans Serif";
    float Size = 8.25f;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strikethrough = false;
    int Weight() const { return Bold ? 700 : 400; }

    QFont to_qfont() const;
    bool operator==(const Font&) const = default;
};

// A picture object: a bitmap, icon or cursor image.
struct Picture {
    enum class Kind { Bitmap, Icon, Cursor };
    QImage image;
    Kind kind = Kind::Bitmap;
};
using PicturePtr = std::shared_ptr<const Picture>;

// The data of a drag-and-drop operation (DataObject.h).
class DataObject;
using DataObjectPtr = std::shared_ptr<DataObject>;

// A typed value of the property store, of late-bound property access and of
// event arguments. monostate stands for "none" (an empty object reference).
using PropertyValue = std::variant<std::monostate, bool, std::int16_t, std::int32_t, double,
                                   std::string, Font, PicturePtr, DataObjectPtr>;

// Readers that accept any numeric alternative (bool as -1/0). A value of
// another kind gives the fallback.
std::int32_t to_int(const PropertyValue& value, std::int32_t fallback = 0);
double to_double(const PropertyValue& value, double fallback = 0.0);
bool to_bool(const PropertyValue& value, bool fallback = false);
std::string to_text(const PropertyValue& value);

// True when two values are equal; numbers compare by value whatever their
// width, pictures by identity.
bool same_value(const PropertyValue& a, const PropertyValue& b);

// The property store of a hosted control's stored definition: typed values
// under text keys compared without regard to case. A value equal to the
// default given when writing is not stored (and removes a stored one); a key
// that is not stored reads as the default given when reading.
class PropertyBag {
public:
    PropertyValue ReadProperty(std::string_view key, const PropertyValue& default_value) const;
    void WriteProperty(std::string_view key, const PropertyValue& value,
                       const PropertyValue& default_value);

    // Stores a value whatever its default (for building stored definitions).
    void Set(std::string_view key, PropertyValue value);
    bool Contains(std::string_view key) const;
    // Stored keys in the order they were first stored, spelled as stored.
    std::vector<std::string> Keys() const;
    bool empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<std::string, PropertyValue>> entries_;
    std::ptrdiff_t find(std::string_view key) const;
};

} // namespace forms
