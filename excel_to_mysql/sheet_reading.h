#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace oledb {
class Catalog;
}

// The worksheet screen's reading of the source workbook into source_book: the list of
// worksheets, one worksheet's columns with their MySQL types, the type map, and whether a
// worksheet is among the screen's selected ones.

// The worksheet screen's list of selected worksheets, as is_sheet_selected reads it. The
// screen implements it and registers itself with set_selected_sheet_list.
class selected_sheet_list {
public:
    virtual ~selected_sheet_list() = default;
    virtual int entry_count() const = 0;
    virtual std::string entry(int index) const = 0;
};

// Registers the list that is_sheet_selected reads (nullptr: none, nothing is selected).
void set_selected_sheet_list(const selected_sheet_list* list);

// Fills source_book.sheets and sheet_count with the worksheets of the workbook at
// source_book.file_path, in catalog order; other tables (named ranges) are skipped. Entries at
// the same positions keep their other fields. Throws oledb::OledbError when the workbook
// cannot be opened.
void read_sheets();

// What the wizard tells the user about a password-protected workbook.
inline constexpr const char* password_protected_message =
    " Tabulon Cannot Open Password-Protected Excel files, please Remove the file Password then "
    "try again ";

// read_sheets as the wizard's Next runs it: nullopt when the sheets were read;
// otherwise source_book lists no sheet and the result is what the user is
// told: password_protected_message for a password-protected workbook, else
// the reason, naming the file (missing, a folder, not a workbook, damaged).
std::optional<std::string> read_sheets_reported();

// What the user is told about a workbook the wizard cannot read, from the
// data-access layer's failure.
std::string unreadable_workbook_message(const std::string& path, const std::exception& failure);

// What the conversion screens say after a sheet whose rows were not all
// written whole: the sheet, how many rows were not written and how many the
// server stored changed (or that the rows could not all be read), and the
// first reason.
std::string rows_not_written_message(const std::string& sheet, int rows, bool unreadable,
                                     const std::string& reason, int rows_changed = 0);

// Keeps the workbook at source_book.file_path open while it lives: the
// readings made meanwhile (get_columns_array, the conversions' recordsets)
// share it instead of reading the file again. Throws oledb::OledbError, as
// read_sheets does, when the workbook cannot be read.
class workbook_hold {
public:
    workbook_hold();
    ~workbook_hold();
    workbook_hold(const workbook_hold&) = delete;
    workbook_hold& operator=(const workbook_hold&) = delete;

private:
    std::unique_ptr<oledb::Catalog> catalog_;
};

// Fills the columns and column_count of source_book.sheets[sheet_index] from the catalog table
// named sheet, every column selected. A name not found is tried once more in single quotes
// (when it holds none); a quoted name not found leaves the sheet as it was. Other failures of
// a step skip that step. The error of the retried lookup passes to the caller.
void get_columns_array(std::string sheet, short sheet_index);

// The MySQL column type of a catalog column type number given as decimal text: "5" and "6"
// double, "7" datetime, "134" (times of day and durations) time, "202" varchar(255), "203"
// mediumtext, anything else varchar(255).
std::string convert_datatype_to_mysql(std::string_view type_text);

// True when an entry of the worksheet screen's selected list equals name exactly.
bool is_sheet_selected(std::string_view name);
