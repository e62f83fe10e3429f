#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The workbook model: a workbook holds its sheets in tab order, each sheet its rows of cells.
// Cells are compact (16 bytes); their texts live once in the workbook's string pool and their
// number formats once in the workbook's format table. Readers fill the model
// (load_workbook in WorkbookReader.h); writers produce files from it.

namespace workbook {

enum class CellType : std::uint8_t { Empty, Number, Text, Boolean, Error, DateTime };

// What a number format shows; every date or time kind makes a numeric cell a DateTime.
enum class FormatKind : std::uint8_t {
    General,
    Number,
    Currency,
    Percent,
    Text,
    Date,     // date parts only
    Time,     // time-of-day parts only
    DateTime, // date and time parts
    Elapsed,  // [h], [m] or [s]: a duration
};

bool is_date_kind(FormatKind kind);

struct NumberFormat {
    std::string code; // format code as stored in the file; "General" for the default
    FormatKind kind = FormatKind::General;
};

enum class DateSystem : std::uint8_t { Date1900, Date1904 };
enum class SheetKind : std::uint8_t { Worksheet, Chart, Macro, Dialog };
enum class Visibility : std::uint8_t { Visible, Hidden, VeryHidden };
enum class FileFormat : std::uint8_t { Biff5, Biff8, Ooxml, Xlsb };

// Error codes of error cells, as stored in the binary formats.
enum class ErrorCode : std::uint8_t {
    Null = 0x00,
    Div0 = 0x07,
    Value = 0x0F,
    Ref = 0x17,
    Name = 0x1D,
    Num = 0x24,
    NA = 0x2A,
    GettingData = 0x2B,
};
// "#N/A", "#DIV/0!", ...; "#N/A" for an unknown code.
std::string_view error_text(std::uint8_t code);
// The code of an error text such as "#REF!"; #N/A for an unknown text.
std::uint8_t error_code(std::string_view text);

struct Cell {
    std::uint32_t column = 0; // 0-based
    std::uint16_t format = 0; // index into Workbook::formats; 0 is General
    CellType type = CellType::Empty;
    std::uint8_t error = 0; // ErrorCode of an Error cell
    union {
        double number = 0;     // Number, DateTime (the serial), Boolean (0 or 1)
        std::uint32_t text_id; // Text: index into Workbook::strings
    };
};

struct Row {
    std::uint32_t index = 0; // 0-based row number
    std::vector<Cell> cells; // ascending column, one cell per column at most
};

struct MergedRange {
    std::uint32_t first_row = 0, first_column = 0, last_row = 0, last_column = 0; // inclusive
};

struct ColumnWidth {
    std::uint32_t first = 0, last = 0; // 0-based columns, inclusive
    double width = 0;                  // in characters of the default font
};

struct Sheet {
    std::string name;
    Visibility visibility = Visibility::Visible;
    SheetKind kind = SheetKind::Worksheet; // only worksheets are tables
    std::vector<Row> rows;                 // ascending row index, no row twice
    std::vector<MergedRange> merged;
    std::vector<ColumnWidth> column_widths;

    // The cell at (row, column), or nullptr when there is none.
    const Cell* find(std::uint32_t row, std::uint32_t column) const;
};

// Texts stored once each; ids are dense from 0 and never change.
class StringPool {
public:
    std::uint32_t add(std::string_view text);
    std::string_view get(std::uint32_t id) const { return texts_[id]; }
    std::size_t size() const { return texts_.size(); }

private:
    std::deque<std::string> texts_; // a deque keeps every text in place as it grows
    std::unordered_map<std::string_view, std::uint32_t> ids_;
};

struct Workbook {
    FileFormat source_format = FileFormat::Ooxml;
    DateSystem date_system = DateSystem::Date1900;
    std::vector<NumberFormat> formats{NumberFormat{"General", FormatKind::General}};
    StringPool strings;
    std::vector<Sheet> sheets; // tab order

    // Index of a format code in formats, added when new.
    std::uint16_t format_index(std::string_view code);
    // Index of the sheet of that name (compared without regard to ASCII case), or -1.
    int sheet_index(std::string_view name) const;
};

} // namespace workbook
