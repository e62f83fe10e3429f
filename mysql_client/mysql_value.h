#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

// Values and texts that cross the MySQL client classes.
//
// The classes of this folder live in namespace mysql_client because the C client
// library's own header takes the name MYSQL_FIELD at global scope.
namespace mysql_client {

// SQL NULL.
struct mysql_null_t {
    bool operator==(const mysql_null_t&) const = default;
};
inline constexpr mysql_null_t mysql_null{};

// A date and time of day. A time alone has the date 1899-12-30 (the zero date),
// a date alone the time 00:00:00.
struct mysql_datetime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const mysql_datetime&) const = default;
};

// A value read from a column or written to one:
//   no value        (default) what an unbound field view reads
//   null            SQL NULL
//   text            UTF-8 bytes; every value read from the server is text or null
//   whole number    std::int64_t, written by a caller
//   number          double, written by a caller
//   date and time   mysql_datetime, written by a caller
// Numbers and dates exist only as values that callers write; the server's values
// are always read as text.
class mysql_value {
public:
    using storage = std::variant<std::monostate, mysql_null_t, std::string, std::int64_t, double,
                                 mysql_datetime>;

    mysql_value() = default;
    mysql_value(mysql_null_t) : v_(mysql_null) {}
    mysql_value(std::string text) : v_(std::move(text)) {}
    mysql_value(std::string_view text) : v_(std::string(text)) {}
    mysql_value(const char* text) : v_(std::string(text)) {}
    mysql_value(int number) : v_(std::int64_t{number}) {}
    mysql_value(std::int64_t number) : v_(number) {}
    mysql_value(double number) : v_(number) {}
    mysql_value(mysql_datetime date) : v_(date) {}

    bool is_empty() const { return std::holds_alternative<std::monostate>(v_); }
    bool is_null() const { return std::holds_alternative<mysql_null_t>(v_); }
    bool is_text() const { return std::holds_alternative<std::string>(v_); }
    bool is_number() const {
        return std::holds_alternative<std::int64_t>(v_) || std::holds_alternative<double>(v_);
    }
    bool is_date() const { return std::holds_alternative<mysql_datetime>(v_); }

    // The text of a text value; the empty text for any other kind.
    const std::string& text() const;
    // The value's text form: text as it is, numbers with "." as the decimal
    // separator, dates as general date text (date alone at midnight, time alone
    // on the zero date), the empty text for null and no value.
    std::string to_text() const;
    // The number of a number value, or of a text that reads as a number.
    std::optional<double> to_number() const;
    // The date of a date value, or of a text that reads as a date or a time.
    std::optional<mysql_datetime> to_date() const;

    const storage& get() const { return v_; }
    bool operator==(const mysql_value&) const = default;

private:
    storage v_;
};

std::ostream& operator<<(std::ostream& out, const mysql_value& value);

// Text helpers shared by the classes of this folder.

// The text without leading and trailing blanks (space characters only).
std::string_view trim_spaces(std::string_view text);
// The text upper-cased character by character (UTF-8), for comparisons of names
// without regard to case.
std::string fold_case(std::string_view text);
// The number a text reads as: optional blanks, sign, digits with an optional
// decimal point, optional exponent. Nothing for any other text.
std::optional<double> number_from_text(std::string_view text);
// The date or time a text reads as: "YYYY-MM-DD" or "YYYY/MM/DD", optionally
// followed by a blank or "T" and "HH:MM" or "HH:MM:SS"; or "HH:MM" or "HH:MM:SS"
// alone. Nothing for any other text or for a day, month or time out of range.
std::optional<mysql_datetime> date_from_text(std::string_view text);

} // namespace mysql_client
