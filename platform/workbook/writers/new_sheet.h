#pragma once

#include "platform/workbook/workbook_editor.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A sheet added while editing a workbook, held until the workbook is saved. The header row
// stays in memory (its cells get formats later); every further row is spilled to an anonymous
// temporary file, so the memory a sheet needs does not grow with its rows.

namespace workbook {

// Rows in a compact binary form in a temporary file.
class RowSpill {
public:
    RowSpill();
    ~RowSpill();
    RowSpill(const RowSpill&) = delete;
    RowSpill& operator=(const RowSpill&) = delete;

    void append(const std::vector<CellValue>& cells);
    std::uint32_t size() const { return count_; }

    // Reads the rows back in order, one at a time.
    class Reader {
    public:
        explicit Reader(const RowSpill& spill);
        bool next(std::vector<CellValue>& cells);

    private:
        std::FILE* file_;
        std::uint32_t left_;
        std::vector<char> buffer_;
        std::size_t pos_ = 0, end_ = 0;
        bool fill(std::size_t need);
    };

private:
    std::FILE* file_;
    std::uint32_t count_ = 0;
    mutable std::vector<char> pending_; // rows not yet written to the file
    void flush() const;
    friend class Reader;
};

struct NewSheet {
    std::string name;
    std::vector<std::string> header;
    std::vector<HeaderStyle> header_style;  // parallel to header
    std::map<std::uint32_t, double> widths; // 0-based column -> width in characters
    std::uint32_t column_count = 0;         // widest row
    RowSpill rows;                          // rows after the header
};

// Changes to a sheet that was in the file: header-cell formats and column widths.
struct SheetEdits {
    std::map<std::uint32_t, HeaderStyle> header_style; // 0-based column -> format of row 1
    std::map<std::uint32_t, double> widths;            // 0-based column -> width in characters
    bool empty() const { return header_style.empty() && widths.empty(); }
};

// The width in characters of a column without a width of its own, for a sheet whose base
// width is `base` characters of the default font (digits 7 pixels wide, 5 pixels of margin,
// the column rounded up to a multiple of 8 pixels): 8 gives 8.43.
double default_column_width(double base);

// A sheet of an edited workbook when it is written: one of the file's own (by its index
// there), copied unchanged apart from `edits`, or a new one.
struct SheetSlot {
    std::optional<std::size_t> existing;
    const NewSheet* fresh = nullptr;
    const SheetEdits* edits = nullptr;
};

// Where each of a workbook's `count` sheets goes when it is written as `slots`: its 0-based
// place among them, or -1 when it is left out (deleted).
std::vector<int> kept_sheet_places(const std::vector<SheetSlot>& slots, std::size_t count);

} // namespace workbook
