#pragma once

#include "platform/workbook/Package.h"
#include "platform/workbook/WorkbookReader.h"

#include <memory>
#include <span>
#include <string>

// The format readers behind open_workbook_reader.

namespace workbook::detail {

// A reader that keeps the file's bytes alive (a mapping or a caller's buffer).
class StoredReader : public WorkbookReader {
public:
    std::shared_ptr<const void> storage;
};

// Formats of the cell styles: style index -> index into WorkbookInfo::formats.
class FormatTable {
public:
    explicit FormatTable(WorkbookInfo& info) : info_(info) {}
    // Index of a format in the info's list, added when new.
    std::uint16_t add(const std::string& code, FormatKind kind);
    // Index of a built-in format id or of a custom code defined for it.
    std::uint16_t for_id(unsigned id, const std::unordered_map<unsigned, std::string>& custom);

private:
    WorkbookInfo& info_;
};

std::unique_ptr<StoredReader> open_ooxml(std::unique_ptr<ZipPackage> package,
                                         const std::string& workbook_part);
std::unique_ptr<StoredReader> open_xlsb(std::unique_ptr<ZipPackage> package,
                                        const std::string& workbook_part);
std::unique_ptr<StoredReader> open_compound(std::span<const std::uint8_t> bytes);

// A1-style reference "BC12" -> 0-based column and row; false when malformed.
bool parse_cell_reference(std::string_view ref, std::uint32_t& column, std::uint32_t& row);

[[noreturn]] void throw_damaged(const std::string& what);

} // namespace workbook::detail
