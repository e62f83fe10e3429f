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
// and texts through biff8_styles_strings.h; an edit reads the file's records through
// biff8_record_reader.h and moves and formats a kept sheet through biff8_kept_sheet.h.

namespace workbook {

// Writes a new workbook at `file` holding the given sheets in order (at least one, each
// within 65,536 rows and 256 columns).
// `active` is the tab shown.
void write_new_biff8(const std::filesystem::path& file, const std::vector<const NewSheet*>& sheets,
                     std::size_t active);

// An existing binary workbook opened for editing. Writing it keeps every other stream and
// storage of its compound file, every global record it does not concern and every sheet it
// keeps byte for byte, apart from the positions that moved. Only the directory and the global
// records are held in memory; the file stays open while the book lives and its sheets and
// other streams are read from it when the book is written, also after a save replaced the
// file at its path.
class Biff8Book {
public:
    // Throws WriteError: ReadOnlyFormat for the Excel 5.0/95 format, Unreadable for a damaged
    // or encrypted file or one that holds no workbook.
    explicit Biff8Book(const std::filesystem::path& file);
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
