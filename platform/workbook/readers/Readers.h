#pragma once

#include "platform/workbook/WorkbookReader.h"
#include "platform/workbook/containers/Package.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The format readers behind open_workbook_reader.

namespace workbook::detail {

// How the readers of the .xlsx family read a large worksheet part (readers/sheet_pieces.h).
struct SheetScanOptions {
    // Bytes of the part's XML in one piece, about.
    std::size_t piece_bytes = 1u << 20;
    // Worker threads; 0 scans the part on the caller's thread alone.
    unsigned workers = default_sheet_workers();

    // One thread for each processor the process may run on but the caller's, at most seven;
    // none where it may run on one or two.
    static unsigned default_sheet_workers();
};

// A reader that keeps the file's bytes alive (a mapping or a caller's buffer).
class StoredReader : public WorkbookReader {
public:
    std::shared_ptr<const void> storage;
    SheetScanOptions sheet_scan;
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

// The bare record stream of an Excel 2.x, 3.0 or 4.0 worksheet or workbook, which no reader
// here reads.
bool is_biff2_to_4(std::span<const std::uint8_t> bytes);

// A1-style reference "BC12" -> 0-based column and row; false when malformed. A column or row
// too large for any sheet reads as UINT32_MAX.
bool parse_cell_reference(std::string_view ref, std::uint32_t& column, std::uint32_t& row);

[[noreturn]] void throw_damaged(const std::string& what);

// A worksheet row's number from its r attribute, 0-based: row 1 when it is no number,
// UINT32_MAX (past every sheet's limit) when it is 0 or too large for one.
std::uint32_t row_index(const char* v);

// The rows and columns a sheet of a format holds. A cell or row past them is damage, not data:
// the readers refuse the workbook as soon as one is met, written or implied, so that a part
// inflating to endless rows ends in seconds.
struct SheetLimits {
    std::uint32_t rows, columns;
};
inline constexpr SheetLimits kOoxmlLimits{1u << 20, 1u << 14}; // .xlsx family and .xlsb
inline constexpr SheetLimits kBiff8Limits{1u << 16, 1u << 8};
inline constexpr SheetLimits kBiff5Limits{1u << 14, 1u << 8};

// Refuses the workbook as damaged, naming the sheet and the limit that a row or a column
// (`row` true or false) of the sheet passes.
[[noreturn]] void throw_past_sheet_limit(const std::string& sheet, bool row,
                                         const SheetLimits& limits);

// Refuses the workbook as damaged when the 0-based row or column lies past the limits.
inline void check_sheet_limits(const SheetLimits& limits, const std::string& sheet,
                               std::uint32_t row, std::uint32_t column) {
    if (row >= limits.rows || column >= limits.columns)
        throw_past_sheet_limit(sheet, row >= limits.rows, limits);
}

// Refuses the workbook as damaged when a row of the sheet already holds `cells` cells, as many
// as the sheet has columns: one more must repeat a column, and a part inflating to one endless
// row would otherwise fill memory.
inline void check_room_in_row(const SheetLimits& limits, const std::string& sheet,
                              std::size_t cells) {
    if (cells >= limits.columns)
        throw_damaged("the sheet '" + sheet + "' holds a row of more cells than the " +
                      std::to_string(limits.columns) + " columns a sheet of its format has");
}

// Appends a piece of a cell's text (or of a shared string) to text; refuses the workbook as
// damaged once the text passes kMaxCellText bytes.
void append_cell_text(std::string& text, const char* data, std::size_t size);
// Refuses the workbook as damaged: a cell's text passes kMaxCellText bytes.
[[noreturn]] void throw_cell_text_too_long();

// Where a text cell's text stands in its row's text buffer: the readers gather
// a row's inline texts in one buffer and point the cells at it once the row is
// complete, since the buffer may move while it grows.
struct TextSpan {
    std::size_t cell, offset, size;
};

// Points the row's text cells at their texts, puts the cells in column order
// and hands the row to on_row; returns on_row's answer (false: stop reading).
bool deliver_row(std::uint32_t row, std::vector<RowCell>& cells, std::string_view texts,
                 std::span<const TextSpan> spans, const RowCallback& on_row);

// The row a record reader is gathering, cell by cell, with its cells' inline texts; handed to
// the callback (deliver_row) when the next row begins or the sheet ends. One read_sheet call
// owns one, so the reader itself keeps no place in a sheet.
class RowGatherer {
public:
    explicit RowGatherer(const RowCallback& on_row) : on_row_(on_row) {}

    std::uint32_t row() const { return row_; }
    std::size_t cell_count() const { return cells_.size(); }
    // The callback asked to stop: no row is handed over any more.
    bool stopped() const { return stopped_; }

    void add(const RowCell& cell) { cells_.push_back(cell); }
    // Adds the cell as a text cell; its text is copied into the row's text buffer.
    void add_text(RowCell cell, std::string_view text);
    // Hands the row gathered so far over (unless it is empty or the reading stopped) and
    // starts it again empty.
    void flush();
    // Flushes the row gathered so far and gathers row `row` from here.
    void start_row(std::uint32_t row) {
        flush();
        row_ = row;
    }

private:
    const RowCallback& on_row_;
    std::vector<RowCell> cells_;
    std::string texts_;
    std::vector<TextSpan> spans_;
    std::uint32_t row_ = 0;
    bool stopped_ = false;
};

} // namespace workbook::detail
