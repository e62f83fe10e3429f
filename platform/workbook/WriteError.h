#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Failures of the workbook writers and of editing an existing workbook. Callers map the kind
// to the number they raise (through OLE DB or automation).

namespace workbook {

enum class WriteErrorKind : std::uint8_t {
    InUse,          // another program or process has the file open
    SheetExists,    // a sheet of that name (without regard to case) is already there
    NameCollision,  // two different names map to the same written sheet name
    ReadOnlyFormat, // BIFF5 or .xlsb: read, never written
    TooManyColumns, // more columns than the format holds
    TooManyRows,    // more rows than the format holds
    NoSuchSheet,    // a sheet index that the workbook does not have
    LastSheet,      // deleting the only sheet of a workbook
    Unreadable,     // the existing workbook cannot be opened or parsed
    Io,             // writing or renaming the file failed
};

class WriteError : public std::runtime_error {
public:
    WriteError(WriteErrorKind kind, const std::string& description)
        : std::runtime_error(description), kind_(kind) {}

    WriteErrorKind kind() const { return kind_; }

private:
    WriteErrorKind kind_;
};

} // namespace workbook
