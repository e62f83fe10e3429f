#pragma once

#include "platform/workbook/containers/package_writer.h"
#include "platform/workbook/writers/new_sheet.h"
#include "platform/workbook/writers/ooxml_dom.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <zip.h>

// A sheet kept from an existing package whose start changes: the selection of its view, its
// column widths and the formats of its first row. Only the start up to the end of the first
// row is rewritten; the rest of the part is copied from the package. The part is taken apart by
// the readers' XML scanner (expat for another encoding than UTF-8), once, and only as far as the
// change needs. A part that cannot be taken apart that far stays as it is, or is damage
// (WorkbookError Damaged) when its widths or header formats are to change.

namespace workbook::ooxml {

// A sheet that was in the package, rewritten: its start up to the end of the first row
// changed (`prefix`), the rest copied from `skip` bytes into the original part on.
struct KeptSheetEdit {
    std::string prefix;
    std::size_t skip = 0;
};

// The change a kept sheet needs: the selection of its view, its column widths, and the
// formats of its first row's cells (`restyle` gives the format for a cell's own format and a
// header style). nullopt when the part stays as it is.
std::optional<KeptSheetEdit>
edit_kept_sheet(zip_t* za, const std::string& part, const SheetEdits* edits, bool selected,
                const std::function<int(int, const HeaderStyle&)>& restyle);

// The width in characters of a kept sheet's columns that have none of their own: its default
// width, else the one its base width gives, else that of a base width of 8.
double kept_default_column_width(zip_t* za, const std::string& part);

// A kept sheet part with its start replaced.
class KeptSheetStream : public TextStream {
public:
    KeptSheetStream(zip_t* za, std::string part, KeptSheetEdit edit)
        : za_(za), part_(std::move(part)), edit_(std::move(edit)) {}

    void open() override {
        reader_.emplace(za_, part_);
        std::string skipped;
        while (skipped.size() < edit_.skip)
            if (!reader_->read(skipped, edit_.skip - skipped.size()))
                damaged("the part " + part_ + " changed while it was written");
        restart(edit_.prefix);
    }

private:
    void refill() override {
        if (!reader_->read(buffer_))
            done_ = true;
    }

    zip_t* za_;
    std::string part_;
    KeptSheetEdit edit_;
    std::optional<EntryReader> reader_;
};

} // namespace workbook::ooxml
