#pragma once

#include "platform/workbook/WriteError.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Writing workbooks: creating a new one, or editing an existing one by adding sheets (with a
// header row and rows of cells) and deleting sheets, then saving. Everything in an existing
// file that the edit does not concern is kept as it was. Nothing reaches the disk before
// save(), which replaces the file atomically; destroying an editor discards unsaved changes.
// While an editor lives, this process holds an advisory lock on the file.

namespace workbook {

// A value written into a cell.
struct CellValue {
    // DateTime is shown as a date (whole days) or a date and time; Duration as elapsed hours,
    // minutes and seconds ("[hh]:mm:ss": 1.5 shows as 36:00:00).
    enum class Kind : std::uint8_t { Empty, Number, Text, Boolean, DateTime, Duration };
    Kind kind = Kind::Empty;
    double number = 0; // Number; DateTime as a serial day number of the 1900 system; Duration
                       // in days; Boolean 0/1
    std::string text;  // Text, UTF-8

    static CellValue empty() { return {}; }
    static CellValue of(double v) { return {Kind::Number, v, {}}; }
    static CellValue of(std::string_view t) { return {Kind::Text, 0, std::string(t)}; }
    static CellValue boolean(bool b) { return {Kind::Boolean, b ? 1.0 : 0.0, {}}; }
    static CellValue date_time(double serial) { return {Kind::DateTime, serial, {}}; }
    static CellValue duration(double days) { return {Kind::Duration, days, {}}; }
};

// Formatting of one header cell.
struct HeaderStyle {
    std::int32_t fill_rgb = -1; // 0xRRGGBB, or -1 for none
    bool thin_border = false;   // thin lines on all four edges in the automatic colour
};

enum class WriteFormat : std::uint8_t { Biff8, Ooxml };

// The format a file name asks for, by its extension compared with case: "xlsx", "xlsm",
// "xltx" and "xltm" are OOXML; anything else is BIFF8. "xlsb" is std::nullopt: such
// workbooks are read, never written.
std::optional<WriteFormat> format_for_name(const std::filesystem::path& path);

inline constexpr std::uint32_t kBiff8MaxRows = 65536, kBiff8MaxColumns = 256;
inline constexpr std::uint32_t kOoxmlMaxRows = 1048576, kOoxmlMaxColumns = 16384;
inline constexpr std::size_t kMaxTextLength = 32767; // UTF-16 units in one cell

// A binary workbook shows a fill in the nearest colour of its palette: the colour, as
// 0xRRGGBB, that a header fill of 0xRRGGBB reads back as from a .xls file.
std::int32_t nearest_palette_colour(std::int32_t rgb);

class WorkbookEditor {
public:
    // A new workbook with no sheets yet, written to `path` (replacing any file there) on save.
    static std::unique_ptr<WorkbookEditor> create(const std::filesystem::path& path,
                                                  WriteFormat format);
    // An existing workbook. Throws WriteError: InUse, ReadOnlyFormat (BIFF5, .xlsb),
    // Unreadable (missing, damaged, encrypted, no workbook). The file is read through the
    // readers' own parsers, and what an edit could not keep so that the readers read it as
    // before is damage, refused here, before anything is written: "The workbook is damaged:
    // <what> (<path>)." Failures to read it later (column_width, row_texts, save) are
    // Unreadable too, and name `path` in the same way.
    static std::unique_ptr<WorkbookEditor> open(const std::filesystem::path& path);

    ~WorkbookEditor();
    WorkbookEditor(const WorkbookEditor&) = delete;
    WorkbookEditor& operator=(const WorkbookEditor&) = delete;

    const std::filesystem::path& path() const;
    WriteFormat format() const;

    std::size_t sheet_count() const;
    const std::string& sheet_name(std::size_t index) const;
    // Index of the sheet of that name, compared without regard to case; -1 when none.
    int find_sheet(std::string_view name) const;

    // Adds a worksheet after the last one, named written_sheet_name(name), whose first row
    // holds `header`. Throws WriteError SheetExists when a sheet of that written name is
    // there already (NameCollision when it came from a different name), TooManyColumns.
    // Returns the new sheet's index.
    std::size_t add_sheet(std::string_view name, std::span<const std::string> header);
    // Appends a row below the last row of a sheet added by add_sheet (not yet saved). Bytes of
    // a text that are not valid UTF-8 become U+FFFD; texts longer than the cell limit are cut
    // to it and counted (take_cut_texts). Throws TooManyRows, TooManyColumns, NoSuchSheet.
    void append_row(std::size_t sheet, std::span<const CellValue> cells);
    // Removes a sheet. Throws NoSuchSheet, LastSheet.
    void delete_sheet(std::size_t sheet);

    // An empty worksheet inserted before sheet `before` (sheet_count() appends), named
    // written_sheet_name(name). Throws WriteError SheetExists when a sheet of that name is
    // there already, NoSuchSheet when `before` is past the end. Returns its index; the sheet
    // that was active stays active.
    std::size_t add_blank_sheet(std::size_t before, std::string_view name);

    // The active (selected) sheet: as the file stores it, then as set. Saving makes it the
    // only selected tab. set_active_sheet throws NoSuchSheet.
    std::size_t active_sheet() const;
    void set_active_sheet(std::size_t sheet);

    // Formatting of a header cell (row 1, column 0-based) and the width of a column in
    // characters (clamped to 0..255), for any sheet; applied when saving. A style without
    // fill and border leaves a cell as it is.
    void set_header_style(std::size_t sheet, std::uint32_t column, const HeaderStyle& style);
    void set_column_width(std::size_t sheet, std::uint32_t column, double characters);
    // Width of a column in characters: the one set or stored, else the sheet's default width.
    double column_width(std::size_t sheet, std::uint32_t column) const;
    // The texts of the cells of row `row` (0-based) of a sheet, by column from A to the last
    // cell with a text, as the value rules show them (empty text for an empty cell).
    std::vector<std::string> row_texts(std::size_t sheet, std::uint32_t row) const;

    // Writes the workbook to its own path in its own format.
    void save();
    // Writes the workbook to another path in the given format; the editor then works on that
    // file. Throws ReadOnlyFormat when the target format cannot carry the workbook's kept
    // parts (an existing workbook saved in the other format).
    void save_as(const std::filesystem::path& path, WriteFormat format);

    // The texts cut to the cell limit since the last call, one entry per sheet and column in
    // the order they were first cut, for the caller's log.
    struct CutTexts {
        std::string sheet;        // the sheet's written name
        std::uint32_t column = 0; // 0-based
        std::size_t count = 0;    // cells whose text was cut
    };
    std::vector<CutTexts> take_cut_texts();

    struct Impl;

private:
    explicit WorkbookEditor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace workbook
