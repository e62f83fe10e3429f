#pragma once

#include <string>
#include <utility>

// A field value: Null (an empty cell), a number, a date (a serial), a logical value or a text.
// Every value also carries its text by the workbook's value rules, as callers show or write it.

namespace oledb {

class Variant {
public:
    enum class Kind { Null, Number, Date, Boolean, Text };

    Variant() = default;
    static Variant null() { return {}; }
    static Variant text(std::string value) { return Variant(Kind::Text, 0, std::move(value)); }
    static Variant of(Kind kind, double number, std::string text) {
        return Variant(kind, number, std::move(text));
    }

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    // Number, Date (the serial), Boolean (0 or 1); 0 otherwise.
    double number() const { return number_; }
    // The value as text; empty for Null.
    const std::string& as_text() const { return text_; }

private:
    Variant(Kind kind, double number, std::string text)
        : kind_(kind), number_(number), text_(std::move(text)) {}

    Kind kind_ = Kind::Null;
    double number_ = 0;
    std::string text_;
};

} // namespace oledb
