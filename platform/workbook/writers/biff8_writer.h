#pragma once

#include "platform/workbook/writers/new_sheet.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Writing binary workbooks (BIFF8 records in the "Workbook" stream of a compound file). A new
// workbook is written by biff8_new.cpp, an existing one edited by biff8_edit.cpp; both make
// their records through biff8_records.h, new sheets through biff8_sheet.h and their formats
// and texts through biff8_styles_strings.h; an edit reads the file through the readers' compound
// file and record cursor (containers/CompoundFile.h, readers/biff_records.h) and moves and
// formats a kept sheet through biff8_kept_sheet.h.

namespace workbook {

// Writes a new workbook at `file` holding the given sheets in order (at least one, each
// within 65,536 rows and 256 columns).
// `active` is the tab shown.
void write_new_biff8(const std::filesystem::path& file, const std::vector<const NewSheet*>& sheets,
                     std::size_t active);

// An existing binary workbook opened for editing. Writing it keeps every other stream and
// storage of its compound file, every global record it does not concern and every sheet it
// keeps byte for byte, apart from the positions that moved. Only the directory and the global
// records are held in memory; its sheets and other streams are read from the file when the book
// is written.
//
// Opening reads every record once and refuses what an edit could not keep as it reads: cells
// that name a cell format or a shared string past the workbook's (the new ones would take
// their numbers), a cell format naming a number format the workbook does not define, a
// shared-string table that does not hold exactly the strings it counts (or two tables), a
// workbook without sheet entries, sheets that do not start or end where the globals say.
class Biff8Book {
public:
    // The workbook open as `fd`, which the caller keeps open while the book lives (so it can
    // be read after a save replaced the file at its path). Throws WriteError ReadOnlyFormat for
    // the Excel 5.0/95 format; WorkbookError for a file that is damaged (Damaged), encrypted,
    // no workbook or cannot be read.
    explicit Biff8Book(int fd);
    ~Biff8Book();

    std::size_t sheet_count() const;
    const std::string& sheet_name(std::size_t index) const;
    // The tab shown when the file was saved.
    std::size_t active_sheet() const;
    // Width in characters of the columns of a sheet that have no width of their own.
    double default_column_width(std::size_t index) const;

    // Writes the workbook with the sheets of `slots` in that order; `active` is the tab shown
    // and the only one selected.
    void write(const std::filesystem::path& file, const std::vector<SheetSlot>& slots,
               std::size_t active) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The index (8 to 63) of the default palette colour nearest to 0xRRGGBB.
std::uint16_t nearest_palette_index(std::int32_t rgb);

} // namespace workbook
