#pragma once

#include "platform/workbook/WorkbookReader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// A worksheet seen as a table. The table range is the bounding box of the cells that hold a
// value (formatting-only cells, error cells and empty texts do not count); its first row names
// the columns; rows empty in every column are skipped; a wholly empty sheet has no columns.
// Building the view scans the sheet once (range, names, types, row count). The scan of a
// packaged sheet (.xlsx family, .xlsb) keeps the rows that hold values, compactly, up to a
// limit; read_rows serves the data rows from them while they are kept, else streams the sheet
// again, one row in memory at a time, stopping after the last data row. A reader keeps the
// rows of one view at a time: building another view over it lets the earlier one's go, so
// memory stays bounded by the limit however many sheets are viewed.

namespace workbook {

// Column type numbers, as the database layer reports them.
enum ColumnType : int {
    kTypeDouble = 5,
    kTypeCurrency = 6,
    kTypeDate = 7, // moments, and times of day among them (on day zero)
    kTypeBoolean = 11,
    kTypeTime = 134,     // times of day and durations only
    kTypeText = 202,     // text of at most 255 characters
    kTypeLongText = 203, // some value longer than 255 characters
};

struct TableColumn {
    std::string name;               // unique without regard to case, at most 64 characters
    int type = kTypeText;           // a ColumnType
    std::uint32_t sheet_column = 0; // 0-based column of the sheet
};

// One value of a data row. A column typed 5 or 6 holds only Number or Empty values, 7 only
// Date or Empty, 134 only Time or Empty, 11 only Boolean or Empty; 202 and 203 hold Text or
// Empty. text is the value's text by the value rules whatever the kind (empty for Empty).
//
// A column's type comes from all its values (DateContent of the value rules for date cells):
// date cells that are all moments or times of day make a date column, and its times of day
// keep day zero; all times of day or durations make a time column; moments and durations
// together, which no one type holds, make a text column of their texts. A number that is not
// finite counts as a text.
struct TableValue {
    enum class Kind : std::uint8_t { Empty, Number, Date, Time, Boolean, Text };
    Kind kind = Kind::Empty;
    // Number: the number; Date: days since 1899-12-30 whatever the date system
    // (days_since_1899); Time: the span in days (negative for a negative duration); Boolean 0/1.
    double number = 0;
    std::string text;
};

struct TableRange {
    std::uint32_t first_row = 0, first_column = 0, last_row = 0, last_column = 0; // inclusive
};

class TableView {
public:
    // Bytes of kept rows, at most, for one sheet.
    static constexpr std::size_t kKeptRowsLimit = 32u << 20;

    // Scans sheet number `sheet` of the reader. The reader must outlive the view.
    TableView(WorkbookReader& reader, std::size_t sheet,
              std::size_t kept_rows_limit = kKeptRowsLimit);

    const std::vector<TableColumn>& columns() const { return columns_; }
    bool empty() const { return columns_.empty(); }
    // Bounding box of the table (header row included); meaningless when empty().
    const TableRange& range() const { return range_; }
    // Number of data rows (non-empty rows below the header row).
    std::size_t row_count() const { return row_count_; }

    // Streams the data rows in sheet order: one value per column. Returning false stops.
    // from_memory, when given, is set before the first row: true when the rows come from the
    // kept rows, which this reading then holds on to, so that it no longer uses the reader and
    // may run on a thread of its own while the reader serves others.
    void read_rows(const std::function<bool(std::span<const TableValue> row)>& on_row,
                   bool* from_memory = nullptr) const;

private:
    WorkbookReader& reader_;
    std::size_t sheet_;
    std::vector<TableColumn> columns_;
    TableRange range_;
    std::size_t row_count_ = 0;
    std::weak_ptr<const detail::KeptRows> kept_rows_;
};

// The header renaming: CR and LF become blanks; an empty name becomes "F" + its 1-based
// position; names are cut to 64 characters; duplicates (without regard to case) get the
// smallest unused suffix 1, 2, ... with the original names reserved first.
std::vector<std::string> unique_column_names(const std::vector<std::string>& raw);

} // namespace workbook
