#pragma once

#include "platform/workbook/readers/Readers.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

// What reading one sheet gives, written out so that readings in pieces can be compared with
// one scan: its rows cell by cell, its layout and the failure that ended it.

namespace sheet_reading {

struct Reading {
    std::vector<std::string> rows;
    std::string layout;
    std::string failure;
    bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& r);

inline constexpr std::size_t kAll = SIZE_MAX;

// Reads sheet number `sheet` of the workbook held in memory the way the options say, stopping
// after stop_after rows.
Reading read(std::span<const std::uint8_t> workbook, std::size_t sheet,
             const workbook::detail::SheetScanOptions& options, std::size_t stop_after = kAll);

// A workbook of one sheet, "Data", whose part is the text given, with a styles part that makes
// style 1 a date, zipped in memory by libzip.
std::string one_sheet_workbook(const std::string& sheet_xml);

} // namespace sheet_reading
