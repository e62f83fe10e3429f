#pragma once

#include <string>
#include <utility>

// A field value: Null (an empty cell), a number, a date, a time (a time of day or a duration), a
// logical value or a text. Every value also carries its text by the workbook's value rules, as
// callers show or write it.

namespace oledb {

class Variant {
public:
    enum class Kind { Null, Number, Date, Time, Boolean, Text };

    Variant() = default;
    static Variant null() { return {}; }
    static Variant text(std::string value) { return Variant(Kind::Text, 0, std::move(value)); }
    static Variant of(Kind kind, double number, std::string text) {
        return Variant(kind, number, std::move(text));
    }

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    // Number; Date: the date value, days since 1899-12-30 whatever the workbook's date system
    // (below that day the whole days count back while the fraction still counts forward from
    // midnight: -1.25 is 1899-12-29 06:00); Time: the span in days, negative for a negative
    // duration; Boolean (0 or 1); 0 otherwise.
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
