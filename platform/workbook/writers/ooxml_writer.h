#pragma once

#include "platform/workbook/writers/new_sheet.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Writing SpreadsheetML packages (.xlsx, .xlsm, .xltx, .xltm). A new package is written by
// ooxml_new.cpp, an existing one edited by ooxml_edit.cpp; both write new sheets through
// ooxml_sheet.h and their formats and texts through ooxml_styles_strings.h, and an edit
// rewrites the start of a kept sheet through ooxml_kept_sheet.h.

namespace workbook {

// Writes a new package at `file` holding the given sheets in order (at least one). The main
// part's content type follows the extension of `name_for_type` (macro-enabled, template);
// `active` is the tab shown.
void write_new_ooxml(const std::filesystem::path& file, const std::filesystem::path& name_for_type,
                     const std::vector<const NewSheet*>& sheets, std::size_t active);

// An existing package opened for editing. Writing it copies every entry it does not concern
// as stored (compressed bytes unchanged); it rewrites only the workbook part and its
// relationships, the content types, the shared strings (new texts appended, existing numbers
// kept) and the styles (new formats appended), adds the new sheet parts and leaves out the
// parts of deleted sheets (with the parts only they referred to) and the calculation chain.
//
// Opening checks every entry's sizes against the file before anything is held (its stored bytes
// lie within the file, it inflates to no more than they can make), and every part the edit
// reads is read to its end, its CRC checked. It refuses what an edit could not keep as the
// readers read it: a workbook part without its list of sheets or with sheets outside it, one
// that declares the prefix r for another namespace than relationships', two parts of formats
// or of shared strings.
class OoxmlBook {
public:
    // The package open as `fd`, which the caller keeps open while the book lives. Throws
    // WriteError ReadOnlyFormat for a binary (.xlsb) package, WorkbookError Damaged when it is
    // no readable package or the edit could not keep it.
    explicit OoxmlBook(int fd);
    ~OoxmlBook();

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

} // namespace workbook
