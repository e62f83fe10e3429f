#pragma once

#include "platform/workbook/WorkbookError.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// Failures of the data-access layer. Every failure is raised as an OledbError carrying the
// error number that callers compare (as error traps do) and a description for the user.

namespace oledb {

constexpr std::int32_t error_number(std::uint32_t code) {
    return static_cast<std::int32_t>(code);
}

// The error numbers this layer raises.
inline constexpr std::int32_t kBadArguments = 3001;     // malformed filter criterion
inline constexpr std::int32_t kNoCurrentRecord = 3021;  // at BOF or EOF
inline constexpr std::int32_t kNotSupported = 3251;     // operation the layer does not offer
inline constexpr std::int32_t kItemNotFound = 3265;     // name or index not in a collection
inline constexpr std::int32_t kObjectClosed = 3704;     // object is not open
inline constexpr std::int32_t kObjectOpen = 3705;       // object is already open
inline constexpr std::int32_t kProviderNotFound = 3706; // unknown provider name
inline constexpr std::int32_t kGenericFailure = error_number(0x80004005u);
inline constexpr std::int32_t kReadOnly = error_number(0x80040E09u);      // cannot write there
inline constexpr std::int32_t kUnknownColumn = error_number(0x80040E10u); // column not found
inline constexpr std::int32_t kSyntaxError = error_number(0x80040E14u);   // statement refused
inline constexpr std::int32_t kNoSuchTable = error_number(0x80040E37u);   // sheet not found

class OledbError : public std::runtime_error {
public:
    OledbError(std::int32_t number, const std::string& description,
               std::optional<workbook::ErrorKind> cause = std::nullopt)
        : std::runtime_error(description), number_(number), cause_(cause) {}

    // CREATE TABLE refused (0x80040E14) because a sheet of that name is there already, as
    // against a statement refused for its text.
    static OledbError table_exists(const std::string& description) {
        OledbError e(kSyntaxError, description);
        e.table_exists_ = true;
        return e;
    }

    std::int32_t number() const { return number_; }
    std::string description() const { return what(); }
    bool is_table_exists() const { return table_exists_; }
    // What the workbook layer found wrong with the file, when the failure is
    // one of its own (a password-protected workbook, a damaged one, ...).
    std::optional<workbook::ErrorKind> cause() const { return cause_; }

private:
    std::int32_t number_;
    std::optional<workbook::ErrorKind> cause_;
    bool table_exists_ = false;
};

} // namespace oledb
