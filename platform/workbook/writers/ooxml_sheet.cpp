/*
 * Streams the XML of one new worksheet in pieces so it can be compressed in parallel. The
 * constructor builds the fixed start of the part (dimension, view, column widths) and works out
 * the column names and header formats. open starts the row reader and takes the date formats. next
 * gives the start and header row as its first piece, then hands out batches of rows. Texts get
 * their shared-string numbers on the calling thread, in row order, while each batch's markup is
 * written later by a render function. put_cell and append_row write into room reserved in advance
 * and then trim it.
 */
#include "platform/workbook/writers/ooxml_sheet.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>

namespace workbook::ooxml {
namespace {

// The most a cell's markup takes beside its column name and row number: a text is written
// as its shared-string number, so no cell is longer.
constexpr std::size_t kMaxCellMarkup = 96;

// There is no bounds check, so the caller must have reserved room for the text.
char* put(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// A 64-bit unsigned number has at most 20 decimal digits, so 20 bytes always suffice.
char* put_uint(char* p, std::uint64_t n) {
    return std::to_chars(p, p + 20, n).ptr;
}

// Writes a cell at `p` and returns the end. `ref` is its column name, `row` its row number as
// text; `header_xf` the format of a header cell (0: none).
char* put_cell(char* p, std::string_view ref, std::string_view row, const SheetCell& cell,
               int header_xf, const DateFormats& dates) {
    // An empty cell with no header format writes nothing. An empty header cell that has a format
    // is still written as <c .../> so its fill and border show.
    if (cell.kind == CellValue::Kind::Empty && header_xf == 0)
        return p;
    p = put(p, "<c r=\"");
    p = put(p, ref);
    p = put(p, row);
    *p++ = '"';
    int xf = header_xf;
    // A date-time with a whole serial number, such as 45000.0, gets the date format, while
    // 45000.25 gets date with time. Date and duration formats replace any header format.
    if (cell.kind == CellValue::Kind::DateTime)
        xf = cell.number == std::floor(cell.number) ? dates.date : dates.date_time;
    else if (cell.kind == CellValue::Kind::Duration)
        xf = dates.duration;
    if (xf != 0) {
        p = put(p, " s=\"");
        p = put_uint(p, static_cast<unsigned>(xf));
        *p++ = '"';
    }
    switch (cell.kind) {
    case CellValue::Kind::Empty:
        return put(p, "/>");
    case CellValue::Kind::Text:
        p = put(p, " t=\"s\"><v>");
        p = put_uint(p, cell.text);
        return put(p, "</v></c>");
    case CellValue::Kind::Boolean:
        return put(p, cell.number != 0 ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>");
    case CellValue::Kind::Number:
    case CellValue::Kind::DateTime:
    case CellValue::Kind::Duration:
        // NaN and the infinities have no numeric form in the XML, so they become #NUM! error
        // cells.
        if (!std::isfinite(cell.number))
            return put(p, " t=\"e\"><v>#NUM!</v></c>");
        p = put(p, "><v>");
        // to_chars gives the shortest text that reads back as the same double, which fits in 32
        // bytes.
        p = std::to_chars(p, p + 32, cell.number).ptr;
        return put(p, "</v></c>");
    }
    return p;
}

// Appends row `row` (0-based) of `cells` to `out`; `refs` holds the column names of at least
// as many columns, `xfs` the formats of header cells (or nothing).
void append_row(std::string& out, std::uint32_t row, std::span<const SheetCell> cells,
                const std::vector<std::string>& refs, const std::vector<int>& xfs,
                const DateFormats& dates) {
    char number[20];
    // The XML row number is 1-based. It is computed in 64 bits, so row index 4294967295 gives
    // 4294967296 without wrapping.
    const std::string_view row_text(number, put_uint(number, row + 1ull) - number);
    const std::size_t at = out.size();
    // The room reserved is 32 bytes for the row tags and number, then per cell kMaxCellMarkup plus
    // 16 for the column name and row number. Three cells need 32 + 3 × 112 = 368 bytes, and the
    // string is trimmed to what was actually written.
    out.resize(at + 32 + cells.size() * (kMaxCellMarkup + 16));
    char* p = out.data() + at;
    p = put(p, "<row r=\"");
    p = put(p, row_text);
    p = put(p, "\">");
    for (std::size_t j = 0; j < cells.size(); ++j)
        p = put_cell(p, refs[j], row_text, cells[j], j < xfs.size() ? xfs[j] : 0, dates);
    p = put(p, "</row>");
    out.resize(static_cast<std::size_t>(p - out.data()));
}

// A cell to be written, its text given its shared-string number.
SheetCell sheet_cell(const CellValue& cell, SharedStrings& sst) {
    // sst.add numbers the text on the spot, so the order of calls decides the numbers.
    if (cell.kind == CellValue::Kind::Text)
        return {cell.kind, sst.add(cell.text), 0};
    return {cell.kind, 0, cell.number};
}

} // namespace

SheetStream::SheetStream(const NewSheet& sheet, bool selected, Styles& styles, SharedStrings& sst,
                         const std::string& main_ns, const std::string& rel_ns)
    : sheet_(sheet), sst_(sst), styles_(styles) {
    head_ = kXmlHead;
    head_ += "<worksheet xmlns=\"";
    head_ += main_ns;
    head_ += "\" xmlns:r=\"";
    head_ += rel_ns;
    head_ += "\"><dimension ref=\"A1";
    // The range is A1 alone for a single cell at most. Otherwise it ends at the last column and at
    // row rows.size() + 1, since the header takes row 1: 3 columns and 10 rows give A1:C11.
    if (sheet.column_count > 0 && (sheet.column_count > 1 || sheet.rows.size() > 0)) {
        head_ += ':';
        append_column_name(head_, sheet.column_count - 1);
        head_ += std::to_string(sheet.rows.size() + 1);
    }
    head_ += selected ? "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
                      : "\"/><sheetViews><sheetView workbookViewId=\"0\"/>";
    head_ += "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    if (!sheet.widths.empty()) {
        head_ += "<cols>";
        for (const auto& [column, width] : sheet.widths) {
            head_ += "<col min=\"" + std::to_string(column + 1) + "\" max=\"" +
                     std::to_string(column + 1) + "\" width=\"";
            append_number(head_, width);
            head_ += "\" customWidth=\"1\"/>";
        }
        head_ += "</cols>";
    }
    head_ += "<sheetData>";
    // Column names cover whichever is wider, the column count or the header.
    refs_.resize(std::max<std::size_t>(sheet.column_count, sheet.header.size()));
    for (std::uint32_t j = 0; j < refs_.size(); ++j)
        append_column_name(refs_[j], j);
    // There is one header format per header column; columns past header_style get 0.
    for (std::uint32_t j = 0; j < sheet.header.size(); ++j)
        header_xfs_.push_back(
            j < sheet.header_style.size() ? styles.header_xf(sheet.header_style[j]) : 0);
}

void SheetStream::open() {
    // A second pass would number the texts again.
    if (reader_)
        throw WriteError(WriteErrorKind::Io, "A sheet part was read twice.");
    reader_.emplace(sheet_.rows);
    // These are copied into dates_, which each render function captures by value, so workers do
    // not read the styles.
    dates_ = {styles_.date_xf(), styles_.date_time_xf(), styles_.duration_xf()};
    row_ = 0;
}

bool SheetStream::next(std::string& text, ParallelDeflate::Render& render) {
    // row_ 0 marks the first piece. The header is row index 0 (XML row 1), and body rows follow
    // from index 1.
    if (row_ == 0) {
        // The first piece: the start of the part and the header row.
        text = head_;
        if (!sheet_.header.empty()) {
            std::vector<SheetCell> header;
            for (const std::string& t : sheet_.header)
                header.push_back(t.empty() ? SheetCell{} : sheet_cell(CellValue::of(t), sst_));
            append_row(text, 0, header, refs_, header_xfs_, dates_);
        }
        row_ = 1;
        return true;
    }
    // The closing tags were already written with the last batch, so nothing follows it.
    if (done_)
        return false;
    auto batch = std::make_shared<Batch>();
    batch->first_row = row_;
    batch->cells.reserve(kBatchCells + refs_.size());
    // A batch ends at 2048 cells or 2048 rows, whichever comes first. A row is never split, so the
    // cells can go past 2048: with 100-column rows, 20 rows make 2000 cells and a 21st is still
    // taken, giving 2100. This is why the reservation adds refs_.size().
    while (batch->cells.size() < kBatchCells && batch->ends.size() < kBatchCells) {
        if (!reader_->next(cells_)) {
            // last is set even if this batch has no rows, so the closing tags are still written,
            // including for a sheet with no rows.
            batch->last = done_ = true;
            break;
        }
        for (const CellValue& c : cells_)
            batch->cells.push_back(sheet_cell(c, sst_));
        batch->ends.push_back(static_cast<std::uint32_t>(batch->cells.size()));
        ++row_;
    }
    // The function holds the batch through a shared_ptr, but refs_ only by pointer, so this stream
    // must outlive every render.
    render = [batch, refs = &refs_, dates = dates_](std::string& out) {
        std::size_t from = 0;
        for (std::size_t r = 0; r < batch->ends.size(); ++r) {
            const std::span<const SheetCell> row(batch->cells.data() + from, batch->ends[r] - from);
            append_row(out, batch->first_row + static_cast<std::uint32_t>(r), row, *refs, {},
                       dates);
            from = batch->ends[r];
        }
        if (batch->last)
            out += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" "
                   "bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
    };
    return true;
}

} // namespace workbook::ooxml
