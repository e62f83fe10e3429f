#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace workbook {
class WorkbookEditor;
} // namespace workbook

// Spreadsheet automation over workbook files: an application object that opens and creates
// workbooks, adds, finds, activates and deletes their sheets, formats header cells and column
// widths, and saves. Nothing ever waits for an answer: no call shows a prompt.
//
// Objects handed out by reference (workbooks, sheets) stay valid as long as the Application
// that made them lives, also after they were closed or deleted; calls on a closed workbook or
// a deleted sheet fail with error 1004. Range, Interior and Borders are small values that
// refer to their sheet and have the same lifetime rule.

namespace excel {

// "Subscript out of range": no sheet of that name or number.
inline constexpr long kSubscriptOutOfRange = 9;
// Anything the application refuses: deleting the last sheet, a missing, damaged, read-only or
// busy file, a format that cannot be written, ...
inline constexpr long kApplicationError = 1004;

// Line styles of Borders.Value.
inline constexpr long kContinuous = 1;
inline constexpr long kLineStyleNone = -4142;

// The colour value of red, green and blue (each 0 to 255): r + g * 256 + b * 65536.
constexpr long RGB(int red, int green, int blue) {
    return static_cast<long>(red) + static_cast<long>(green) * 256 +
           static_cast<long>(blue) * 65536;
}

// A failed automation call.
class AutomationError : public std::runtime_error {
public:
    AutomationError(long number, const std::string& description);
    long Number() const { return number_; }
    const std::string& Description() const { return description_; }

private:
    long number_;
    std::string description_;
};

class Application;
class Workbooks;
class Workbook;
class Sheets;
class Worksheet;
class Range;

// The fill of a header cell.
class Interior {
public:
    // The fill colour set through this application, as r + g * 256 + b * 65536; a cell not
    // filled here reads as white. A binary (.xls) workbook holds colours of its palette, so its
    // cells read as the palette colour nearest to the one set.
    long Color() const;
    // Fills the cell; the colour must be within 0 to 16777215.
    void SetColor(long color);

private:
    friend class Range;
    Interior(Worksheet* sheet, std::uint32_t column) : sheet_(sheet), column_(column) {}
    Worksheet* sheet_;
    std::uint32_t column_; // 0-based
};

// The four edges of a header cell.
class Borders {
public:
    // kContinuous when thin lines were put on the cell's four edges through this application,
    // else kLineStyleNone.
    long Value() const;
    // kContinuous: thin lines on all four edges in the automatic colour; kLineStyleNone: none.
    void SetValue(long line_style);

private:
    friend class Range;
    Borders(Worksheet* sheet, std::uint32_t column) : sheet_(sheet), column_(column) {}
    Worksheet* sheet_;
    std::uint32_t column_; // 0-based
};

// A row of a sheet (Rows(r)), its columns (Rows(r).Columns) or one of its cells
// (Rows(r).Columns(j)).
class Range {
public:
    // The same cells seen as columns.
    Range Columns() const;
    // The cell `column` columns into this range, 1-based (Columns(1) of a row is its first
    // cell); 1004 outside the sheet's columns.
    Range Columns(long column) const;

    // Seen as columns, sets each column's width so that the texts of this row fit, measured
    // with the workbook's default font; columns whose cell in this row is empty keep their
    // width. Seen as a row, nothing changes: rows take the height of their font by themselves.
    void AutoFit();

    // Formatting of a single cell of the first row.
    Interior GetInterior();
    Borders GetBorders();

    // The width of a single cell's column, in characters of the default font's digits.
    double ColumnWidth() const;
    // Sets it, to within 1/256 of a character; widths above 255 become 255, a negative one
    // fails with 1004.
    void SetColumnWidth(double characters);

private:
    friend class Worksheet;
    Range(Worksheet* sheet, std::uint32_t row, std::uint32_t column, bool as_columns)
        : sheet_(sheet), row_(row), column_(column), as_columns_(as_columns) {}
    std::uint32_t single_column(const char* what) const;

    Worksheet* sheet_;
    std::uint32_t row_;    // 1-based
    std::uint32_t column_; // 1-based; 0 for every column of the row
    bool as_columns_;
};

class Worksheet {
public:
    std::string Name() const;
    // Makes this the active sheet (the tab shown when the workbook is opened).
    void Activate();
    // Removes the sheet without asking; 1004 when it is the workbook's last sheet.
    void Delete();
    // Row `row` (1-based).
    Range Rows(long row);

    ~Worksheet();
    Worksheet(const Worksheet&) = delete;
    Worksheet& operator=(const Worksheet&) = delete;

    struct State;

private:
    friend class Sheets;
    friend class Range;
    friend class Interior;
    friend class Borders;
    explicit Worksheet(Workbook& book);
    // The editor of the workbook and this sheet's index in it; 1004 once the workbook was
    // closed or the sheet deleted.
    workbook::WorkbookEditor& editor() const;
    std::size_t index() const;

    Workbook& book_;
    std::unique_ptr<State> state_;
};

class Sheets {
public:
    long Count() const;
    // Inserts a blank sheet named "SheetN" (the smallest N no sheet uses) before the active
    // sheet and makes it the active sheet.
    Worksheet& Add();
    // By 1-based position; 9 when there is no such sheet.
    Worksheet& Item(long index);
    // By name, without regard to case; a name that is not there is also looked up as it would
    // be written as a sheet name ("a:b" finds "a_b"). 9 when neither is there.
    Worksheet& Item(const std::string& name);

    ~Sheets();
    Sheets(const Sheets&) = delete;
    Sheets& operator=(const Sheets&) = delete;

private:
    friend class Workbook;
    friend class Workbooks;
    friend class Worksheet;
    explicit Sheets(Workbook& book);
    // The sheets in tab order, parallel to the workbook's own, and those deleted earlier
    // (kept so that references to them stay valid).
    void reset();
    std::size_t position(const Worksheet& sheet) const;
    void erase(std::size_t position);

    Workbook& book_;
    std::vector<std::unique_ptr<Worksheet>> order_;
    std::vector<std::unique_ptr<Worksheet>> removed_;
};

class Workbook {
public:
    Sheets& GetSheets();
    Application& GetApplication() { return app_; }

    // The file the workbook was opened from or last saved to; empty for a new one never saved.
    std::string FullName() const;

    // Saves the workbook under `path`, which it then belongs to. The format follows the file
    // name: one holding "xlsx", "xlsm", "xltx" or "xltm" (compared with case) is written in the
    // open XML format, one holding "xlsb" is refused (1004), any other is written in the
    // binary (.xls) format. A workbook that came from a file keeps that file's format when
    // saved over it; it cannot be saved in the other format under another name (1004). An
    // existing file there is replaced without asking, unless it is read-only, in use, or the
    // file of another workbook open in this application (1004).
    void SaveAs(const std::string& path);
    // Saves back to the workbook's own file, in its own format (1004 for a new workbook never
    // saved, or a read-only file).
    void Save();
    // Closes the workbook, discarding changes not saved. Closing it again does nothing.
    void Close();

    // Whether the compatibility check would be shown before saving: kept as set (true at
    // first), never asked: no save waits for an answer.
    bool CheckCompatibility() const { return check_compatibility_; }
    void SetCheckCompatibility(bool check) { check_compatibility_ = check; }

    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

private:
    friend class Workbooks;
    friend class Sheets;
    friend class Worksheet;
    friend class Range;
    friend class Interior;
    friend class Borders;
    explicit Workbook(Application& app);
    // The editor of an open workbook; 1004 once closed.
    workbook::WorkbookEditor& editor();
    void discard();

    Application& app_;
    std::unique_ptr<workbook::WorkbookEditor> editor_;
    std::unique_ptr<Sheets> sheets_;
    std::string scratch_dir_; // an empty private folder a new workbook is named in until saved
    bool saved_to_file_ = false;
    bool check_compatibility_ = true;
};

class Workbooks {
public:
    // A new workbook with the blank sheets "Sheet1", "Sheet2" and "Sheet3".
    Workbook& Add();
    // The workbook of an existing file (the one already open when it is open in this
    // application). 1004 when the file is missing, damaged, in a format that cannot be
    // written, or in use by another program or process.
    Workbook& Open(const std::string& path);
    // Open workbooks.
    long Count() const;

    ~Workbooks();
    Workbooks(const Workbooks&) = delete;
    Workbooks& operator=(const Workbooks&) = delete;

private:
    friend class Application;
    friend class Workbook;
    explicit Workbooks(Application& app) : app_(app) {}
    void close_all();
    // The open workbook that belongs to the file at `path`, if any.
    Workbook* open_at(const std::string& path) const;

    Application& app_;
    std::vector<std::unique_ptr<Workbook>> books_; // also closed ones, which stay valid
};

// One application object per piece of work; destroying it closes every workbook still open
// without saving.
class Application {
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Workbooks& GetWorkbooks() { return *workbooks_; }
    // Kept as set (true at first); no call ever prompts, whatever its value.
    bool DisplayAlerts() const { return display_alerts_; }
    void SetDisplayAlerts(bool display) { display_alerts_ = display; }
    // Closes every workbook without saving.
    void Quit();

private:
    std::unique_ptr<Workbooks> workbooks_;
    bool display_alerts_ = true;
};

} // namespace excel
