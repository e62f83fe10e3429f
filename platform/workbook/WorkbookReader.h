#pragma once

#include "platform/workbook/Workbook.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Streaming access to a workbook file. Opening reads the workbook-wide parts (sheet list,
// date system, number formats, shared strings); the cells of a sheet are then streamed row by
// row, so memory holds one row plus the shared strings, never the whole sheet. The format is
// judged by the file's content, never by its name.
//
// Threads. A reader is used by one thread at a time, but not always the same one: a caller may
// hand it to another thread, as long as the two take turns (one waits while the other uses it,
// the handing over ordered by a mutex or the like). In particular the data-access layer's row
// stream (platform/oledb/RowStream.h) calls read_sheet on a thread of its own and suspends the
// call inside the row callback while its caller uses the same reader; so:
// - read_sheet may be called again, for any sheet and from any thread, while an earlier call is
//   suspended in its callback: each call keeps its place in the sheet to itself, and the
//   suspended one goes on where it stood once its callback returns;
// - info() and everything it holds never change after the reader is open, so any thread may
//   read them without taking turns, for the reader's life (a reading served from rows a table
//   view keeps does so while another thread uses the reader);
// - the row callback runs on the thread that called read_sheet (a reader scanning a sheet on
//   worker threads hands every row back to that thread);
// - the reader must outlive every call, suspended ones included.

namespace workbook {

class TableView;
namespace detail {
struct KeptRows;
}

// One cell of a streamed row. text is valid only during the row callback.
struct RowCell {
    std::uint32_t column = 0;
    CellType type = CellType::Empty;
    std::uint8_t error = 0;   // ErrorCode of an Error cell
    std::uint16_t format = 0; // index into WorkbookInfo::formats
    double number = 0;        // Number, DateTime serial, Boolean 0/1
    std::string_view text;    // Text
};

// Called once per stored row, in the order the file stores them (ascending in the files that
// spreadsheet programs write), with its cells in ascending column order (empty cells left out).
// Returning false stops the reading.
using RowCallback = std::function<bool(std::uint32_t row, std::span<const RowCell> cells)>;

struct SheetInfo {
    std::string name;
    Visibility visibility = Visibility::Visible;
    SheetKind kind = SheetKind::Worksheet;
};

// A defined name: workbook-wide (sheet -1) or belonging to sheet number `sheet`. Built-in
// names carry their "_xlnm." form ("_xlnm.Print_Area") in every format.
struct DefinedNameInfo {
    std::string name;
    int sheet = -1;
};

struct WorkbookInfo {
    FileFormat format = FileFormat::Ooxml;
    DateSystem date_system = DateSystem::Date1900;
    std::vector<NumberFormat> formats{NumberFormat{"General", FormatKind::General}};
    std::vector<SheetInfo> sheets;              // tab order
    std::vector<DefinedNameInfo> defined_names; // file order
};

// Per-sheet layout read along with the cells.
struct SheetLayout {
    std::vector<MergedRange> merged;
    std::vector<ColumnWidth> column_widths;
};

class WorkbookReader {
public:
    virtual ~WorkbookReader() = default;

    const WorkbookInfo& info() const { return info_; }

    // Streams the rows of sheet number `sheet` (0-based, tab order); fills *layout when given.
    // Sheets that are not worksheets stream no rows. Throws WorkbookError.
    virtual void read_sheet(std::size_t sheet, const RowCallback& on_row,
                            SheetLayout* layout = nullptr) = 0;

protected:
    WorkbookInfo info_;

private:
    friend class TableView;
    // The rows the latest table view over this reader kept from its scan; one view's at a time.
    std::shared_ptr<const detail::KeptRows> kept_rows_;
};

// The longest text a cell may hold, in bytes: far above the 32,767 characters a spreadsheet
// program writes into a cell. A workbook with a longer cell text, or a longer shared string, is
// refused as damaged as soon as the reading passes the limit, so memory stays bounded whatever
// the file inflates to.
inline constexpr std::size_t kMaxCellText = 1u << 20;

// Opens the workbook at path. Throws WorkbookError (missing, unreadable, encrypted, not a
// workbook, damaged).
std::unique_ptr<WorkbookReader> open_workbook_reader(const std::string& path);
// The same over a file already open as `fd` (the caller keeps and closes it), named `name` in
// the messages.
std::unique_ptr<WorkbookReader> open_workbook_reader(int fd, const std::string& name);
// The same over bytes held in memory (the bytes must outlive the reader).
std::unique_ptr<WorkbookReader> open_workbook_reader(std::span<const std::uint8_t> bytes);

// A reader over a workbook held in memory, so the table view serves it like a file.
std::unique_ptr<WorkbookReader> model_reader(const Workbook& book);

// Reads the whole workbook into the model.
Workbook load_workbook(const std::string& path);
Workbook load_workbook(WorkbookReader& reader);

} // namespace workbook
