#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Failures of the workbook layer. Every failure to open or read a workbook carries the
// number 0x80004005 (the generic failure the callers trap) and a description of its own.

namespace workbook {

inline constexpr std::int32_t kGenericFailure = static_cast<std::int32_t>(0x80004005u);

enum class ErrorKind : std::uint8_t {
    Missing,      // the file does not exist
    Unreadable,   // the file exists but cannot be read (permissions, a folder, I/O error)
    Encrypted,    // password-protected workbook: "Could not decrypt file."
    NotAWorkbook, // the content is no workbook format this layer reads
    Damaged,      // a workbook whose structure is broken (truncated, bad offsets)
    NoSuchSheet,  // a sheet index or name that the workbook does not have
};

class WorkbookError : public std::runtime_error {
public:
    WorkbookError(ErrorKind kind, const std::string& description)
        : std::runtime_error(description), kind_(kind) {}

    ErrorKind kind() const { return kind_; }
    std::int32_t number() const { return kGenericFailure; }

private:
    ErrorKind kind_;
};

} // namespace workbook
