#pragma once

#include "platform/workbook/WorkbookReader.h"
#include "platform/workbook/containers/Package.h"
#include "platform/workbook/readers/Readers.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Reading a large worksheet part on several threads. The caller's thread inflates the part and
// cuts it into pieces of about piece_bytes, each ending just before a row's start tag that
// names its row number; worker threads scan the pieces, each with a handler of its own that
// keeps the piece's rows; the caller's thread hands the rows on in the file's order. A piece's
// rows are handed on only once every piece before it and the piece itself were found to stand
// between rows directly inside sheetData at their ends, so the rows and the layout are exactly
// those of one scan from the start. Anything else (a cut that fell into a comment, a row
// without its number, malformed XML, a part in another encoding) ends the pieces: the part is
// scanned again from its start on the caller's thread, the rows already handed on skipped, so
// that the rest and any failure are those of that one scan.

namespace workbook::detail {

// Where a sheet handler puts each complete row.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Takes a row as deliver_row does; false stops the reading.
    virtual bool put(std::uint32_t row, std::vector<RowCell>& cells, std::string_view texts,
                     std::span<const TextSpan> spans) = 0;
};

// A sheet part's handler that can scan a stretch of the part alone.
class SheetXmlHandler : public XmlHandler {
public:
    // Puts the row gathered so far, if any, as the start of a next row would.
    virtual void end_piece() = 0;
};

// Thrown by the handler of a piece whose first row does not name its number, which only the
// rows before it could tell.
struct UnnumberedPieceStart {};

// Makes a handler that puts its rows into `rows` and its layout into `layout` (may be null).
// A handler for a piece (`piece` true) throws UnnumberedPieceStart at a first row without its
// number.
using MakeSheetHandler =
    std::function<std::unique_ptr<SheetXmlHandler>(RowSink& rows, SheetLayout* layout, bool piece)>;

// Scans the worksheet part through handlers made by make, handing its rows to on_row in the
// file's order and its layout to layout (may be null), as scan_xml through one handler would.
void scan_sheet_xml(const ZipPackage& package, const std::string& part, std::size_t cap,
                    const MakeSheetHandler& make, const RowCallback& on_row, SheetLayout* layout,
                    const SheetScanOptions& options);

} // namespace workbook::detail
