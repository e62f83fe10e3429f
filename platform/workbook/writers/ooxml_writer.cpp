/*
 * Writes spreadsheet packages in the Office Open XML format through libzip: either a new workbook
 * made from in-memory sheets, or an edited copy of an existing package. Sheet and shared-string
 * parts are produced as text piece by piece and compressed while libzip reads them, so a large
 * sheet never sits whole in memory. Other parts are built as strings, copied still compressed, or
 * spliced onto their old compressed data at a remembered flush point. Sheets must be read before
 * the shared-string part, because writing their cells assigns the text numbers. Every header
 * format must be looked up before the styles text is made. An edited package keeps its own parts,
 * formats and texts, appends new ones after them, and drops deleted sheets with the parts only
 * they use.
 */
#include "platform/workbook/writers/ooxml_writer.h"

#include "platform/workbook/WriteError.h"
#include "platform/workbook/containers/part_deflate.h"
#include "platform/workbook/writers/xml_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <span>
#include <sstream>
#include <unistd.h>
#include <zip.h>

namespace workbook {
namespace fs = std::filesystem;

namespace {

constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Every relationship type is this base followed by its kind, such as "worksheet", "styles" or
// "sharedStrings".
constexpr const char* kRelTypeBase =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Cell formats that new cells use: `base` is the date format, then date and time, then the
// header formats in the order they were asked for. A new package has the default format 0 and
// base 1; an edited one gets its new formats after its own.
struct Styles {
    // The number of cell formats that come before the new ones: 1 in a new package, and the count
    // of the existing cellXfs when a package is edited.
    int base = 1;
    // A header format: a copy of the workbook's format `copy_of` (-1: the default look) with
    // the header fill and border.
    struct Added {
        int copy_of;
        std::int32_t fill_rgb;
        bool border;
    };
    std::vector<Added> added;
    // Maps (copy_of, fill, border) to a format number, so header cells that ask for the same look
    // share one format.
    std::map<std::tuple<int, std::int32_t, bool>, int> ids;
    std::vector<std::int32_t> fills; // fill rgb of each new fill

    // The new formats follow `base` in a fixed order: the date format at base, date and time at
    // base + 1, then each entry of `added` from base + 2 on. Both xml() and the edited styles part
    // append them in that order.
    int date_xf() const { return base; }
    int date_time_xf() const { return base + 1; }

    // A header with neither a fill nor a border keeps the default format 0 and adds no entry. Any
    // other header gets a format that starts from the default look (-1).
    int header_xf(const HeaderStyle& s) {
        return s.fill_rgb < 0 && !s.thin_border ? 0 : styled(-1, s);
    }

    // The format of a header cell whose own format is `copy_of`, with the header fill and
    // border added.
    int styled(int copy_of, const HeaderStyle& s) {
        const auto key = std::make_tuple(copy_of, s.fill_rgb, s.thin_border);
        const auto it = ids.find(key);
        if (it != ids.end())
            return it->second;
        // New numbers run on after the two date formats. With base 1, the first added format is 3
        // and the next is 4.
        const int xf = base + 2 + static_cast<int>(added.size());
        ids.emplace(key, xf);
        added.push_back({copy_of, s.fill_rgb, s.thin_border});
        // Each fill colour is kept only once, and a negative rgb means no fill, so it adds none.
        if (s.fill_rgb >= 0 && std::find(fills.begin(), fills.end(), s.fill_rgb) == fills.end())
            fills.push_back(s.fill_rgb);
        return xf;
    }

    // The fill number of `rgb`, counting from `first`, the number of fills that come before the
    // new ones. That is 2 in a new package, or the existing count when editing. Example: with
    // fills {0xFF0000, 0x00FF00} and first 2, 0x00FF00 is fill 3.
    unsigned fill_index(std::int32_t rgb, unsigned first) const {
        return first +
               static_cast<unsigned>(std::find(fills.begin(), fills.end(), rgb) - fills.begin());
    }

    // The whole styles part of a new package: number formats 164 and 165 for dates, one font, the
    // fills none and gray125 followed by the new solid fills, no border plus one thin border
    // (border 1), and the cell formats numbered as date_xf, date_time_xf and styled() give them.
    std::string xml() const {
        std::string out = kXmlHead;
        out += "<styleSheet xmlns=\"";
        out += kMainNs;
        out += "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/>"
               "<numFmt numFmtId=\"165\" formatCode=\"yyyy\\-mm\\-dd\\ hh:mm:ss\"/></numFmts>"
               "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family "
               "val=\"2\"/></font></fonts>";
        out += "<fills count=\"" + std::to_string(2 + fills.size()) +
               "\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
               "patternType=\"gray125\"/></fill>";
        for (const auto rgb : fills) {
            char argb[9];
            // The colour is written as ARGB hex with full alpha: rgb 0x1F4E79 gives "FF1F4E79".
            std::snprintf(argb, sizeof argb, "FF%06X", static_cast<unsigned>(rgb));
            out += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"";
            out += argb;
            out += "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
        }
        out += "</fills><borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/>"
               "</border><border><left style=\"thin\"><color auto=\"1\"/></left><right "
               "style=\"thin\"><color auto=\"1\"/></right><top style=\"thin\"><color "
               "auto=\"1\"/></top><bottom style=\"thin\"><color auto=\"1\"/></bottom><diagonal/>"
               "</border></borders>"
               "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
               "borderId=\"0\"/></cellStyleXfs>";
        // Three fixed formats come first (default 0, date 1, date and time 2), matching base 1,
        // and then one format per added entry.
        out += "<cellXfs count=\"" + std::to_string(3 + added.size()) +
               "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
               "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
               "applyNumberFormat=\"1\"/><xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" "
               "borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
        for (const Added& a : added) {
            // A format without a fill uses fill 0. Any other finds its fill after the two fixed
            // fills.
            const unsigned fill = a.fill_rgb < 0 ? 0 : fill_index(a.fill_rgb, 2);
            out += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"" + std::to_string(fill) +
                   "\" borderId=\"" + (a.border ? "1" : "0") + "\" xfId=\"0\"";
            if (a.fill_rgb >= 0)
                out += " applyFill=\"1\"";
            if (a.border)
                out += " applyBorder=\"1\"";
            out += "/>";
        }
        out += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
               "builtinId=\"0\"/></cellStyles></styleSheet>";
        return out;
    }
};

// Short texts with their shared-string numbers: the texts side by side in one block, found
// through an open table of their hashes. It holds at most kMaxTexts texts and is emptied when
// full, so its memory is bounded.
class TextCache {
public:
    // Longer texts are never cached, and at most 65536 texts are held before the cache is emptied.
    static constexpr std::size_t kMaxLength = 64, kMaxTexts = 1u << 16;

    // Linear probing that starts at the hash's low bits; an empty slot ends the search. A slot
    // matches on hash, length and bytes. The stored length is one more than the text's, so an
    // empty text (stored length 1) is told apart from a free slot (0).
    std::optional<std::uint32_t> find(std::string_view text, std::uint32_t hash) const {
        if (slots_.empty())
            return std::nullopt;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.length == 0)
                return std::nullopt;
            if (s.hash == hash && s.length - 1u == text.size() &&
                std::memcmp(bytes_.data() + s.offset, text.data(), text.size()) == 0)
                return s.id;
        }
    }

    // `text` is at most kMaxLength bytes long and not in the cache.
    void add(std::string_view text, std::uint32_t hash, std::uint32_t id) {
        // When full, every slot and byte is dropped at once. After that, repeats of the older
        // texts get new entries.
        if (count_ == kMaxTexts) {
            std::fill(slots_.begin(), slots_.end(), Slot{});
            bytes_.clear();
            count_ = 0;
        }
        // The table is kept at most half full. Growing doubles it (to at least 1024 slots, always
        // a power of two, so `mask` works) and places the old entries again. Example: with 512
        // texts in 1024 slots, adding the 513th grows the table to 2048.
        if (2 * (count_ + 1) > slots_.size()) {
            std::vector<Slot> old(std::max<std::size_t>(1024, 2 * slots_.size()));
            old.swap(slots_);
            for (const Slot& s : old)
                if (s.length != 0)
                    place(s);
        }
        // The text's bytes go to the end of `bytes_`, and the slot keeps their offset.
        place({hash, static_cast<std::uint32_t>(bytes_.size()), id,
               static_cast<std::uint16_t>(text.size() + 1)});
        bytes_.append(text);
        ++count_;
    }

private:
    struct Slot {
        std::uint32_t hash = 0, offset = 0, id = 0;
        std::uint16_t length = 0; // the text's length + 1; 0 for an empty slot
    };

    // Puts a slot in the first free place from its hash on. The table is never full, so the loop
    // ends.
    void place(const Slot& slot) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = slot.hash & mask;
        while (slots_[i].length != 0)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }

    std::vector<Slot> slots_;
    std::string bytes_;
    std::size_t count_ = 0;
};

// The shared-string part, spilled to a temporary file as texts arrive. Recent short texts
// are looked up so repeated values share one entry; the lookup is bounded, so memory does not
// grow with the number of distinct texts.
class SharedStrings {
public:
    // The entries are spilled to an anonymous file from std::tmpfile, which is removed once it is
    // closed.
    SharedStrings() : file_(std::tmpfile()) {
        if (!file_)
            throw WriteError(WriteErrorKind::Io, std::string("Cannot create a temporary file: ") +
                                                     std::strerror(errno));
    }
    ~SharedStrings() { std::fclose(file_); }
    SharedStrings(const SharedStrings&) = delete;
    SharedStrings& operator=(const SharedStrings&) = delete;

    // Returns the text's shared-string number. Every call counts toward total(), the part's count.
    // A short text already in the cache returns its old number. Any other text gets the next
    // number and its own <si> entry, so two equal texts longer than kMaxLength get two entries.
    std::uint32_t add(const std::string& text) {
        ++total_;
        const bool cacheable = text.size() <= TextCache::kMaxLength;
        const auto hash =
            cacheable ? static_cast<std::uint32_t>(std::hash<std::string_view>()(text)) : 0;
        if (cacheable)
            if (const auto id = cache_.find(text, hash))
                return *id;
        // Numbers follow the package's own entries: after start_at(40), the first new text is 40.
        const std::uint32_t id = first_ + unique_++;
        if (cacheable)
            cache_.add(text, hash, id);
        pending_ += "<si><t xml:space=\"preserve\">";
        append_xml_text(pending_, text);
        pending_ += "</t></si>";
        // Entries gather in memory and go to the file once 64 KiB are pending.
        if (pending_.size() >= (1u << 16))
            flush();
        return id;
    }

    // Writes the pending entries to the file. It must run before the file is read back, which
    // SharedStringStream::open does.
    void flush() {
        if (!pending_.empty() &&
            std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size())
            throw WriteError(WriteErrorKind::Io,
                             std::string("Cannot write a temporary file: ") + std::strerror(errno));
        pending_.clear();
    }

    // Numbers new texts from `first` on, after the texts a package has already.
    void start_at(std::uint32_t first) { first_ = first; }
    std::FILE* file() const { return file_; }
    std::uint64_t total() const { return total_; }
    std::uint32_t unique() const { return unique_; }

private:
    std::FILE* file_;
    std::string pending_;
    std::uint64_t total_ = 0;
    std::uint32_t unique_ = 0, first_ = 0;
    TextCache cache_;
};

// The most a cell's markup takes beside its column name and row number: a text is written
// as its shared-string number, so no cell is longer.
constexpr std::size_t kMaxCellMarkup = 96;

// Copies `text` to `p` without a terminator and returns the end; the caller has already made room.
char* put(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// Writes the decimal digits of `n`; 20 characters hold any 64-bit value.
char* put_uint(char* p, std::uint64_t n) {
    return std::to_chars(p, p + 20, n).ptr;
}

// A cell as it is written: a text by its shared-string number.
struct SheetCell {
    CellValue::Kind kind = CellValue::Kind::Empty;
    // The shared-string number, used only by Text cells.
    std::uint32_t text = 0;
    // The value of a number or date; for a boolean, any non-zero value is true.
    double number = 0;
};

// The formats of date cells: whole days, and days with a time.
struct DateFormats {
    int date, date_time;
};

// Writes a cell at `p` and returns the end. `ref` is its column name, `row` its row number as
// text; `header_xf` the format of a header cell (0: none).
char* put_cell(char* p, std::string_view ref, std::string_view row, const SheetCell& cell,
               int header_xf, const DateFormats& dates) {
    // An empty cell without a header format is left out entirely. An empty header cell with a
    // format is written as a cell with only its reference and format.
    if (cell.kind == CellValue::Kind::Empty && header_xf == 0)
        return p;
    p = put(p, "<c r=\"");
    p = put(p, ref);
    p = put(p, row);
    *p++ = '"';
    // A date's format wins over a header format. A whole number of days uses the date format and a
    // fraction uses the date-and-time one: 45000 gives the date format, 45000.5 the date-and-time
    // format.
    int xf = header_xf;
    if (cell.kind == CellValue::Kind::DateTime)
        xf = cell.number == std::floor(cell.number) ? dates.date : dates.date_time;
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
        // Infinities and NaN have no number form in the part, so they are written as the #NUM!
        // error.
        if (!std::isfinite(cell.number))
            return put(p, " t=\"e\"><v>#NUM!</v></c>");
        p = put(p, "><v>");
        // std::to_chars gives the shortest text that reads back as the same double.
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
    // Rows are 1-based in the part, so row 0 is written as "1".
    const std::string_view row_text(number, put_uint(number, row + 1ull) - number);
    const std::size_t at = out.size();
    // Room is made for the most the row can take: 32 bytes for the row tags, plus kMaxCellMarkup
    // and 16 for each cell's reference. The string is then trimmed to what was written, so
    // put_cell writes straight into it.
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
    // Adding the text to `sst` gives it its number, so cells must be converted in the order they
    // are written.
    if (cell.kind == CellValue::Kind::Text)
        return {cell.kind, sst.add(cell.text), 0};
    return {cell.kind, 0, cell.number};
}

// A part produced while it is compressed.
class PartStream {
public:
    virtual ~PartStream() = default;
    // Called when libzip opens the part, before pieces(); it sets up a fresh pass.
    virtual void open() = 0;
    // The part's text in pieces; the first ends where a later edit replaces the start.
    virtual ParallelDeflate::Pieces pieces() = 0;
};

// A part produced as text piece by piece, so a large part never sits in memory.
class TextStream : public PartStream {
public:
    // Copies up to `n` bytes, calling refill() each time the buffer is used up; it returns fewer
    // than `n` only at the end. The buffer is emptied before each refill, so refill() only
    // appends.
    std::size_t read(char* out, std::size_t n) {
        std::size_t written = 0;
        while (written < n) {
            if (pos_ == buffer_.size()) {
                if (done_)
                    break;
                buffer_.clear();
                pos_ = 0;
                refill();
            }
            const std::size_t k = std::min(n - written, buffer_.size() - pos_);
            std::memcpy(out + written, buffer_.data() + pos_, k);
            pos_ += k;
            written += k;
        }
        return written;
    }

    // The text open() started with is the first piece.
    ParallelDeflate::Pieces pieces() override {
        // The opening's length tells ParallelDeflate where the first piece ends.
        return ParallelDeflate::from_source(
            [this](char* out, std::size_t n) { return read(out, n); }, opening_);
    }

protected:
    // Appends the next piece to buffer_; sets done_ after the last.
    virtual void refill() = 0;
    // Starts a pass with `first` as the opening text; refill() supplies the rest.
    void restart(std::string first) {
        buffer_ = std::move(first);
        opening_ = buffer_.size();
        pos_ = 0;
        done_ = false;
    }

    // The current piece of text; what has not been read yet starts at pos_.
    std::string buffer_;
    bool done_ = false;

private:
    // opening_ is the length of the text the pass started with.
    std::size_t pos_ = 0, opening_ = 0;
};

// The shared-string part: its head with the counts, then the spilled entries.
class SharedStringStream : public TextStream {
public:
    // `make_head` gives the text before the new entries once the counts are known; `tail` is
    // the text after them.
    SharedStringStream(SharedStrings& sst, std::function<std::string()> make_head, std::string tail)
        : sst_(sst), make_head_(std::move(make_head)), tail_(std::move(tail)) {}

    // The spilled entries are flushed and the file is rewound before the head is made. By then
    // every sheet has added its texts, so the counts in the head are final.
    void open() override {
        sst_.flush();
        std::fflush(sst_.file());
        std::rewind(sst_.file());
        restart(make_head_());
    }

private:
    // Reads the next 64 KiB of entries. At the end of the file, the tail becomes the last piece.
    void refill() override {
        buffer_.resize(1u << 16);
        const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), sst_.file());
        buffer_.resize(n);
        if (n == 0) {
            buffer_ = tail_;
            done_ = true;
        }
    }

    SharedStrings& sst_;
    std::function<std::string()> make_head_;
    std::string tail_;
};

// The XML of one new sheet.
class SheetStream : public PartStream {
public:
    // Builds the start of the part now. `styles` is asked for the header formats here, so the
    // styles are complete once every sheet stream is constructed. The namespaces are those of the
    // workbook, strict or transitional.
    SheetStream(const NewSheet& sheet, bool selected, Styles& styles, SharedStrings& sst,
                const std::string& main_ns = kMainNs, const std::string& rel_ns = kRelNs)
        : sheet_(sheet), sst_(sst), styles_(styles) {
        head_ = kXmlHead;
        head_ += "<worksheet xmlns=\"";
        head_ += main_ns;
        head_ += "\" xmlns:r=\"";
        head_ += rel_ns;
        head_ += "\"><dimension ref=\"A1";
        // The used range. It is "A1" alone for no columns, or for one column and no rows.
        // Otherwise it runs from A1 to the last column and row, counting the header row: 3 columns
        // and 10 rows give A1:C11.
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
                // Each width is a range of one column; `column` is 0-based and the part's numbers
                // are 1-based.
                head_ += "<col min=\"" + std::to_string(column + 1) + "\" max=\"" +
                         std::to_string(column + 1) + "\" width=\"";
                append_number(head_, width);
                head_ += "\" customWidth=\"1\"/>";
            }
            head_ += "</cols>";
        }
        head_ += "<sheetData>";
        // Column names for every column a header or data row can use.
        refs_.resize(std::max<std::size_t>(sheet.column_count, sheet.header.size()));
        for (std::uint32_t j = 0; j < refs_.size(); ++j)
            append_column_name(refs_[j], j);
        // Header columns without a style get 0, the default format.
        for (std::uint32_t j = 0; j < sheet.header.size(); ++j)
            header_xfs_.push_back(
                j < sheet.header_style.size() ? styles.header_xf(sheet.header_style[j]) : 0);
    }

    // Texts get their shared-string numbers as the sheet is compressed, in order, here; the
    // shared-string part is read after every sheet. Workers write the rows' markup.
    void open() override {
        // A second pass would number the texts again.
        if (reader_)
            throw WriteError(WriteErrorKind::Io, "A sheet part was read twice.");
        // Each pass starts at the first spilled row, with row_ at 0 so that the next piece is the
        // opening.
        reader_.emplace(sheet_.rows);
        dates_ = {styles_.date_xf(), styles_.date_time_xf()};
        row_ = 0;
    }

    // Each piece comes from next() on the calling thread; the `render` it leaves is run later by a
    // worker.
    ParallelDeflate::Pieces pieces() override {
        return [this](std::string& text, ParallelDeflate::Render& render) {
            return next(text, render);
        };
    }

private:
    // Rows given to a worker to write.
    struct Batch {
        std::uint32_t first_row = 0;
        std::vector<std::uint32_t> ends; // where each row's cells end in `cells`
        std::vector<SheetCell> cells;
        bool last = false; // the end of the part follows
    };
    // A batch ends at 2048 cells or 2048 rows, whichever comes first, after the row that reaches
    // the limit.
    static constexpr std::size_t kBatchCells = 2048;

    // The first call returns the opening and the header row as text. Each later call reads a batch
    // of rows, converts their cells here in order (which numbers their texts), and leaves `render`
    // to write the markup. It returns false once the last batch has been given. Example: with 10
    // cells a row, a batch holds 205 rows; after 204 rows it has 2040 cells, and the 205th row
    // brings it to 2050.
    bool next(std::string& text, ParallelDeflate::Render& render) {
        if (row_ == 0) {
            // The first piece: the start of the part and the header row.
            text = head_;
            if (!sheet_.header.empty()) {
                std::vector<SheetCell> header;
                for (const std::string& t : sheet_.header)
                    header.push_back(t.empty() ? SheetCell{} : sheet_cell(CellValue::of(t), sst_));
                // The header is row 1, and data rows are numbered from 2 on.
                append_row(text, 0, header, refs_, header_xfs_, dates_);
            }
            row_ = 1;
            return true;
        }
        if (done_)
            return false;
        auto batch = std::make_shared<Batch>();
        batch->first_row = row_;
        // Room for the limit plus the cells of one more row.
        batch->cells.reserve(kBatchCells + refs_.size());
        while (batch->cells.size() < kBatchCells && batch->ends.size() < kBatchCells) {
            // Reading past the last row marks this batch as the last, even when it holds no rows,
            // so the closing tags are written exactly once.
            if (!reader_->next(cells_)) {
                batch->last = done_ = true;
                break;
            }
            for (const CellValue& c : cells_)
                batch->cells.push_back(sheet_cell(c, sst_));
            batch->ends.push_back(static_cast<std::uint32_t>(batch->cells.size()));
            ++row_;
        }
        // The render keeps the batch alive through the shared pointer, but it refers to refs_
        // inside this stream, so the stream must outlive the compression.
        render = [batch, refs = &refs_, dates = dates_](std::string& out) {
            std::size_t from = 0;
            for (std::size_t r = 0; r < batch->ends.size(); ++r) {
                const std::span<const SheetCell> row(batch->cells.data() + from,
                                                     batch->ends[r] - from);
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

    const NewSheet& sheet_;
    SharedStrings& sst_;
    const Styles& styles_;
    std::string head_;
    std::vector<int> header_xfs_;
    std::vector<std::string> refs_; // column names
    DateFormats dates_{};
    std::uint32_t row_ = 0; // the next row to give; 0 before the first piece
    bool done_ = false;
    // Reads the sheet's spilled rows; it is made once, at open.
    std::optional<RowSpill::Reader> reader_;
    // The cells of the row read last, reused from row to row.
    std::vector<CellValue> cells_;
};

// The stat of a part handed to libzip already compressed: libzip copies such data as it is.
zip_int64_t deflated_stat(void* data, const DeflatedPart* part) {
    // Before the part is finished (`part` is null), libzip learns only the time and that the data
    // is deflated. The CRC and sizes become valid once every byte has been read.
    auto* st = static_cast<zip_stat_t*>(data);
    zip_stat_init(st);
    st->mtime = std::time(nullptr);
    st->comp_method = ZIP_CM_DEFLATE;
    st->valid |= ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD;
    if (part) {
        st->crc = part->crc;
        st->size = part->size;
        st->comp_size = part->comp_size;
        st->valid |= ZIP_STAT_CRC | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
    }
    return sizeof(zip_stat_t);
}

// Answers the commands a libzip source gets besides opening, reading and its stat.
zip_int64_t other_command(void* data, zip_source_cmd_t cmd) {
    switch (cmd) {
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    // A read error is reported as a pair of ints: libzip's error code and a system error code.
    case ZIP_SOURCE_ERROR: {
        auto* err = static_cast<int*>(data);
        err[0] = ZIP_ER_READ;
        err[1] = 0;
        return 2 * sizeof(int);
    }
    // These are the only commands the read sources answer.
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        return -1;
    }
}

// A part produced while libzip reads it and compressed on the way; once written, the flush
// point after its opening is remembered for later edits in this process.
class DeflatedStream {
public:
    explicit DeflatedStream(PartStream& stream) : stream_(stream) {}

    // Opening starts a fresh pass of the part through ParallelDeflate, and reads return compressed
    // bytes. At close, a finished part's CRC, sizes and first flush point are remembered, so a
    // later edit can splice it. Exceptions are caught and turned into -1, the failure value libzip
    // expects.
    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<DeflatedStream*>(state);
        try {
            switch (cmd) {
            case ZIP_SOURCE_OPEN:
                self->stream_.open();
                self->deflate_.emplace(self->stream_.pieces());
                return 0;
            case ZIP_SOURCE_READ:
                return static_cast<zip_int64_t>(
                    self->deflate_->read(static_cast<char*>(data), len));
            case ZIP_SOURCE_CLOSE:
                if (self->deflate_ && self->deflate_->finished())
                    remember_flush_point(self->deflate_->part(), self->deflate_->first_point());
                return 0;
            case ZIP_SOURCE_STAT:
                return deflated_stat(data, self->deflate_ && self->deflate_->finished()
                                               ? &self->deflate_->part()
                                               : nullptr);
            default:
                return other_command(data, cmd);
            }
        } catch (const std::exception&) {
            return -1;
        }
    }

private:
    PartStream& stream_;
    // Made at each open; finished() is true once every byte has been compressed.
    std::optional<ParallelDeflate> deflate_;
};

// The CRC-32 of the first `size` compressed bytes of an entry (nullopt when it has fewer).
std::optional<std::uint32_t> stored_start_crc(zip_t* za, zip_uint64_t index, std::uint64_t size) {
    // The entry is opened raw (ZIP_FL_COMPRESSED), so the bytes read are the stored deflate data,
    // not the text.
    zip_file_t* file = zip_fopen_index(za, index, ZIP_FL_COMPRESSED);
    if (!file)
        return std::nullopt;
    std::string start(size, '\0');
    const zip_int64_t n = zip_fread(file, start.data(), size);
    zip_fclose(file);
    if (n < 0 || static_cast<std::uint64_t>(n) != size)
        return std::nullopt;
    return crc_of(start);
}

// A kept part of a package this process compressed, with its start replaced: the new start is
// compressed up to a flush point, and the original's compressed data after its own flush point
// follows unchanged.
class SplicedPart {
public:
    // `point` is the flush point remembered for `old`: the text before text_offset compressed to
    // data_offset bytes. The new start is compressed into start_, and the old text from
    // text_offset on is reused as stored. Example: old size 1000, comp_size 400, point at text 300
    // and data 120, and a new start of 350 bytes that compresses to 140. Then size is 350 + 700 =
    // 1050 and comp_size is 140 + 280 = 420.
    SplicedPart(zip_t* za, zip_uint64_t index, const std::string& new_start,
                const DeflatedPart& old, const FlushPoint& point)
        : za_(za), index_(index), skip_(point.data_offset) {
        const std::uint32_t start_crc = deflate_piece(new_start, false, start_);
        const std::uint64_t rest = old.size - point.text_offset;
        // The CRC of the whole part joins the new start's CRC with the CRC of the old text after
        // the point, over `rest` bytes, without reading that text.
        part_.crc = crc_joined(start_crc, crc_after(old, point), rest);
        part_.size = new_start.size() + rest;
        part_.comp_size = start_.size() + (old.comp_size - point.data_offset);
        // The new flush point, so that this part can be spliced again later in this process.
        point_ = {new_start.size(), start_.size(), start_crc, crc_of(start_)};
    }
    ~SplicedPart() { close(); }
    SplicedPart(const SplicedPart&) = delete;
    SplicedPart& operator=(const SplicedPart&) = delete;

    // Reads serve start_ first and then the old compressed bytes after skip_. The stat reports the
    // sizes known since construction, so libzip stores the data unchanged.
    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<SplicedPart*>(state);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            return self->open();
        case ZIP_SOURCE_READ:
            return self->read(static_cast<char*>(data), len);
        case ZIP_SOURCE_CLOSE:
            self->close();
            remember_flush_point(self->part_, self->point_);
            return 0;
        case ZIP_SOURCE_STAT:
            return deflated_stat(data, &self->part_);
        default:
            return other_command(data, cmd);
        }
    }

private:
    // Skips the old compressed bytes before the flush point by reading them; a short read fails
    // the open.
    zip_int64_t open() {
        close();
        file_ = zip_fopen_index(za_, index_, ZIP_FL_COMPRESSED);
        if (!file_)
            return -1;
        char buffer[1 << 12];
        for (std::uint64_t left = skip_; left > 0;) {
            const zip_int64_t n =
                zip_fread(file_, buffer, std::min<std::uint64_t>(left, sizeof buffer));
            if (n <= 0)
                return -1;
            left -= static_cast<std::uint64_t>(n);
        }
        pos_ = 0;
        return 0;
    }

    // Gives what remains of start_ first. Once it is used up, reading continues in the old entry,
    // where open() left off.
    zip_int64_t read(char* out, zip_uint64_t n) {
        std::size_t written = 0;
        if (pos_ < start_.size()) {
            written = static_cast<std::size_t>(std::min<std::uint64_t>(n, start_.size() - pos_));
            std::memcpy(out, start_.data() + pos_, written);
            pos_ += written;
        }
        if (written == n)
            return static_cast<zip_int64_t>(written);
        const zip_int64_t got = zip_fread(file_, out + written, n - written);
        return got < 0 ? -1 : static_cast<zip_int64_t>(written) + got;
    }

    void close() {
        if (file_)
            zip_fclose(file_);
        file_ = nullptr;
    }

    zip_t* za_;
    zip_uint64_t index_;
    // The number of compressed bytes of the old entry that come before its flush point; they are
    // skipped on open.
    std::uint64_t skip_;
    std::string start_;
    std::size_t pos_ = 0;
    zip_file_t* file_ = nullptr;
    DeflatedPart part_;
    FlushPoint point_;
};

// Throws with libzip's message for the last error on `za`.
[[noreturn]] void fail_zip(zip_t* za, const std::string& what) {
    throw WriteError(WriteErrorKind::Io, what + ": " + zip_strerror(za));
}

// The file a package is written to, as libzip sees it: a new file, written in large blocks
// straight into `path` (the caller's temporary file, so libzip makes none of its own).
class OutputFile {
public:
    explicit OutputFile(fs::path path) : path_(std::move(path)) { zip_error_init(&error_); }
    ~OutputFile() {
        if (fd_ >= 0)
            ::close(fd_);
        zip_error_fini(&error_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // libzip writes the archive through these commands: begin, then writes and seeks, then commit
    // or rollback.
    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<OutputFile*>(state);
        switch (cmd) {
        case ZIP_SOURCE_STAT:
            // Not there yet: libzip starts a new archive.
            zip_error_set(&self->error_, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
            // The file is created or truncated here and written directly; no other file is made.
            self->fd_ = ::open(self->path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            self->buffer_.reserve(kBlock);
            return self->fd_ < 0 ? self->fail(ZIP_ER_OPEN) : 0;
        case ZIP_SOURCE_WRITE:
            // Writes gather up to kBlock bytes. Data that would overflow the block flushes it
            // first, and a single write larger than a block is kept whole until the next flush.
            if (self->buffer_.size() + len > kBlock && !self->flush())
                return -1;
            self->buffer_.append(static_cast<const char*>(data), len);
            return static_cast<zip_int64_t>(len);
        case ZIP_SOURCE_SEEK_WRITE: {
            // A seek flushes first, because the buffered bytes belong at offset_. The new offset
            // is then computed from offset_ and the length written so far.
            const auto* args =
                ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &self->error_);
            if (!args || !self->flush())
                return -1;
            const zip_int64_t to = zip_source_seek_compute_offset(self->offset_, self->size_, data,
                                                                  len, &self->error_);
            if (to < 0)
                return -1;
            self->offset_ = static_cast<zip_uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            // The position includes the bytes still in the buffer.
            return static_cast<zip_int64_t>(self->offset_ + self->buffer_.size());
        case ZIP_SOURCE_COMMIT_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE: {
            // Commit flushes the rest, while rollback drops it. A failed close after a good commit
            // is reported as a write error.
            const bool ok = cmd == ZIP_SOURCE_ROLLBACK_WRITE || self->flush();
            if (::close(self->fd_) != 0 && ok && cmd == ZIP_SOURCE_COMMIT_WRITE) {
                self->fd_ = -1;
                return self->fail(ZIP_ER_WRITE);
            }
            self->fd_ = -1;
            return ok ? 0 : -1;
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error_, data, len);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
                ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE,
                -1);
        default:
            // A new archive is never read back nor removed.
            zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    static constexpr std::size_t kBlock = 256 * 1024;

    // Records `code` with errno for ZIP_SOURCE_ERROR and returns libzip's failure value.
    zip_int64_t fail(int code) {
        zip_error_set(&error_, code, errno);
        return -1;
    }

    // Writes the pending bytes at their place in the file.
    bool flush() {
        // pwrite writes at a given offset and leaves the descriptor's position alone. An
        // interrupted call is retried, and a write of 0 bytes counts as a failure, so the loop
        // always ends.
        for (std::size_t done = 0; done < buffer_.size();) {
            const ssize_t n = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done,
                                       static_cast<off_t>(offset_ + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fail(ZIP_ER_WRITE);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        offset_ += buffer_.size();
        // size_ is the furthest byte written; a seek may move offset_ back from it.
        size_ = std::max(size_, offset_);
        buffer_.clear();
        return true;
    }

    fs::path path_;
    int fd_ = -1;
    std::string buffer_;      // bytes to go to the file at offset_
    zip_uint64_t offset_ = 0; // where the next write goes, before buffer_
    zip_uint64_t size_ = 0;   // the length written so far
    zip_error_t error_;
};

// Builds a package in a file through OutputFile. Parts are registered with the add_* calls, and
// libzip reads them only in close(), entry by entry in the order they were added.
class PackageWriter {
public:
    explicit PackageWriter(const fs::path& file) : output_(file) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* src = zip_source_function_create(OutputFile::callback, &output_, &error);
        // With ZIP_CREATE and a failing stat, libzip starts an empty archive. On failure the
        // source is freed here, since libzip leaves that to the caller.
        za_ = src ? zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
        if (!za_) {
            if (src)
                zip_source_free(src);
            const std::string msg = zip_error_strerror(&error);
            zip_error_fini(&error);
            throw WriteError(WriteErrorKind::Io, "Cannot write " + file.string() + ": " + msg);
        }
        zip_error_fini(&error);
    }
    ~PackageWriter() {
        // Without a successful close(), the archive is discarded.
        if (za_)
            zip_discard(za_);
    }

    void add_text(const std::string& name, std::string text) {
        // The text is kept in texts_, a list so its address never moves, because the buffer source
        // refers to it until zip_close reads it.
        texts_.push_back(std::move(text));
        zip_source_t* src = zip_source_buffer(za_, texts_.back().data(), texts_.back().size(), 0);
        add(name, src);
    }

    // Copies an entry of another archive as it is stored, compressed bytes and all.
    void add_raw(const std::string& name, zip_t* source, zip_uint64_t index) {
        // Copies the stored compressed bytes, so the entry is not compressed again.
        zip_source_t* src = zip_source_zip(za_, source, index, ZIP_FL_COMPRESSED, 0, -1);
        if (!src)
            fail_zip(za_, "Cannot copy " + name);
        if (zip_file_add(za_, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            fail_zip(za_, "Cannot copy " + name);
        }
    }

    // A part compressed as libzip reads it.
    void add_stream(const std::string& name, PartStream& stream) {
        // The DeflatedStream lives in streams_ for the same reason; `stream` itself must outlive
        // close().
        streams_.emplace_back(stream);
        add(name, zip_source_function(za_, DeflatedStream::callback, &streams_.back()), false);
    }

    void add_spliced(const std::string& name, SplicedPart& part) {
        // `part` must outlive close().
        add(name, zip_source_function(za_, SplicedPart::callback, &part), false);
    }

    void close() {
        if (zip_close(za_) != 0)
            fail_zip(za_, "Cannot write the workbook");
        // Once the archive is closed, the destructor no longer discards it.
        za_ = nullptr;
    }

private:
    // `compress`: libzip compresses the data; else the source gives it compressed.
    void add(const std::string& name, zip_source_t* src, bool compress = true) {
        if (!src)
            fail_zip(za_, "Cannot add " + name);
        const zip_int64_t idx = zip_file_add(za_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            zip_source_free(src);
            fail_zip(za_, "Cannot add " + name);
        }
        if (compress)
            zip_set_file_compression(za_, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
    }

    OutputFile output_;
    zip_t* za_ = nullptr;
    // Buffers and sources stay put until zip_close has read them.
    std::list<std::string> texts_;
    std::list<DeflatedStream> streams_;
};

// The workbook part's content type follows the target's extension: macro-enabled, template, or a
// plain workbook for any other extension.
std::string main_content_type(const fs::path& name) {
    const std::string ext = name.extension().string();
    if (ext == ".xlsm")
        return "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
    if (ext == ".xltx")
        return "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
    if (ext == ".xltm")
        return "application/vnd.ms-excel.template.macroEnabled.main+xml";
    return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
}

} // namespace

// Writes a new package with the sheets in `sheets` order. Sheet i is part sheet{i+1}.xml with
// relationship rId{i+1}, and the styles and shared strings take the next two ids. `active` is both
// the selected tab and the workbook view's active tab.
void write_new_ooxml(const fs::path& file, const fs::path& name_for_type,
                     const std::vector<const NewSheet*>& sheets, std::size_t active) {
    Styles styles;
    SharedStrings sst;
    std::list<SheetStream> streams;
    // The sheet streams are built first, so the styles hold every header format before
    // styles.xml() runs.
    for (std::size_t i = 0; i < sheets.size(); ++i)
        streams.emplace_back(*sheets[i], i == active, styles, sst);
    // The head is made only when the part is opened, after every sheet was read, so its counts
    // include all texts.
    SharedStringStream sst_stream(
        sst,
        [&] {
            return std::string(kXmlHead) + "<sst xmlns=\"" + kMainNs + "\" count=\"" +
                   std::to_string(sst.total()) + "\" uniqueCount=\"" +
                   std::to_string(sst.unique()) + "\">";
        },
        "</sst>");

    PackageWriter pkg(file);
    std::string types = kXmlHead;
    types += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" "
             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"";
    types += main_content_type(name_for_type);
    types +=
        "\"/><Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
        "<Override PartName=\"/docProps/app.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
    for (std::size_t i = 1; i <= sheets.size(); ++i)
        types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
                 ".xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    types += "</Types>";
    pkg.add_text("[Content_Types].xml", std::move(types));

    pkg.add_text("_rels/.rels",
                 std::string(kXmlHead) + "<Relationships xmlns=\"" + kPkgRelNs +
                     "\"><Relationship Id=\"rId1\" Type=\"" + kRelTypeBase +
                     "officeDocument\" Target=\"xl/workbook.xml\"/><Relationship Id=\"rId2\" "
                     "Type=\"" +
                     kRelTypeBase +
                     "extended-properties\" "
                     "Target=\"docProps/app.xml\"/></Relationships>");

    // The extended properties list the sheet names as worksheet titles, with their count in the
    // heading pair.
    std::string app = kXmlHead;
    app += "<Properties "
           "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
           "<Application>Tabulon</Application><HeadingPairs><vt:vector size=\"2\" "
           "baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant>"
           "<vt:variant><vt:i4>" +
           std::to_string(sheets.size()) +
           "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"" +
           std::to_string(sheets.size()) + "\" baseType=\"lpstr\">";
    for (const NewSheet* s : sheets) {
        app += "<vt:lpstr>";
        append_xml_text(app, s->name);
        app += "</vt:lpstr>";
    }
    app += "</vt:vector></TitlesOfParts></Properties>";
    pkg.add_text("docProps/app.xml", std::move(app));

    std::string book = kXmlHead;
    book += "<workbook xmlns=\"";
    book += kMainNs;
    book += "\" xmlns:r=\"";
    book += kRelNs;
    // activeTab is 0-based, as `active` is.
    book += "\"><bookViews><workbookView activeTab=\"" + std::to_string(active) +
            "\"/></bookViews><sheets>";
    std::string rels = std::string(kXmlHead) + "<Relationships xmlns=\"" + kPkgRelNs + "\">";
    for (std::size_t i = 1; i <= sheets.size(); ++i) {
        book += "<sheet name=\"";
        append_xml_text(book, sheets[i - 1]->name);
        book += "\" sheetId=\"" + std::to_string(i) + "\" r:id=\"rId" + std::to_string(i) + "\"/>";
        rels += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"" + kRelTypeBase +
                "worksheet\" Target=\"worksheets/sheet" + std::to_string(i) + ".xml\"/>";
    }
    book += "</sheets></workbook>";
    // The styles and shared strings take the two ids after the sheets'.
    rels += "<Relationship Id=\"rId" + std::to_string(sheets.size() + 1) + "\" Type=\"" +
            kRelTypeBase + "styles\" Target=\"styles.xml\"/><Relationship Id=\"rId" +
            std::to_string(sheets.size() + 2) + "\" Type=\"" + kRelTypeBase +
            "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    pkg.add_text("xl/workbook.xml", std::move(book));
    pkg.add_text("xl/_rels/workbook.xml.rels", std::move(rels));

    std::size_t i = 1;
    for (auto& stream : streams)
        pkg.add_stream("xl/worksheets/sheet" + std::to_string(i++) + ".xml", stream);
    // Read after the sheets, which fill it.
    pkg.add_stream("xl/sharedStrings.xml", sst_stream);
    // The styles are complete once every sheet's header formats were looked up.
    pkg.add_text("xl/styles.xml", styles.xml());
    pkg.close();
}

namespace {

// The namespaces of a strict workbook, used for its new parts in place of the transitional ones.
constexpr const char* kStrictMainNs = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr const char* kStrictRelNs = "http://purl.oclc.org/ooxml/officeDocument/relationships";

[[noreturn]] void unreadable(const std::string& what) {
    throw WriteError(WriteErrorKind::Unreadable, "The workbook cannot be edited: " + what + ".");
}

// The name without its prefix: "x:sheet" gives "sheet".
std::string_view local_name(const pugi::xml_node& n) {
    std::string_view name = n.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The prefix with its colon ("x:"), or "" when there is none. New elements are named with it so
// they match their siblings.
std::string prefix_of(const pugi::xml_node& n) {
    std::string_view name = n.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

// The first child with that local name, or a null node. A null parent gives a null node too, so
// lookups can be chained.
pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view local) {
    for (auto c : parent.children())
        if (local_name(c) == local)
            return c;
    return {};
}

// The attribute of `n` whose local name is `local` in the namespace `ns` (by its prefix).
pugi::xml_attribute attribute_ns(const pugi::xml_node& n, const std::string& prefix,
                                 std::string_view local) {
    // Prefix "r:" and local "id" look up "r:id". The prefix is the one the root declares; it is
    // not resolved again for each element.
    return n.attribute((prefix + std::string(local)).c_str());
}

// The prefix (with ":") that `root` declares for a namespace, or "" when it is the default.
std::optional<std::string> declared_prefix(const pugi::xml_node& root, std::string_view ns) {
    // Only the attributes of `root` itself are checked, and the first declaration of that
    // namespace wins.
    for (auto a : root.attributes()) {
        std::string_view name = a.name();
        if (a.value() != ns)
            continue;
        if (name == "xmlns")
            return std::string();
        if (name.substr(0, 6) == "xmlns:")
            return std::string(name.substr(6)) + ":";
    }
    return std::nullopt;
}

// Saved without indentation. The parsed declaration is kept, and pugixml adds one when the
// document has none.
std::string serialize(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

// A part name from a relationship target, relative to the folder of the part that has the
// relationship ("xl/") or absolute ("/xl/...").
std::string resolve_part(const std::string& folder, const std::string& target) {
    // An absolute target drops its leading slash; a relative one is joined to the folder. Example:
    // folder "xl/drawings/" and target "../media/a.png" give "xl/media/a.png"; target
    // "/xl/styles.xml" gives "xl/styles.xml".
    std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
    std::vector<std::string> parts;
    std::size_t at = 0;
    // `at <= size` lets the segment after the last slash be read too. Empty and "." segments are
    // dropped, and ".." drops the segment before it but never climbs above the root.
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string seg = path.substr(at, slash - at);
        if (seg == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        at = slash + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// The folder with its slash: "xl/workbook.xml" gives "xl/". A name without a slash gives "".
std::string folder_of(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// The relationship part of `part`: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
std::string rels_of(const std::string& part) {
    return folder_of(part) + "_rels/" + part.substr(folder_of(part).size()) + ".rels";
}

} // namespace

// Brings the document's list of parts (the extended properties' heading pairs and titles)
// in line with the sheets: the worksheet titles become those of `sheets` that were listed or
// are `added`, in that order, and the named ranges of the sheets in `gone` are left out.
// False when the part has no such lists.
bool update_app_properties(pugi::xml_document& app, const std::vector<std::string>& sheets,
                           const std::set<std::string>& added,
                           const std::vector<std::string>& gone) {
    const auto root = app.document_element();
    auto pairs = child_named(child_named(root, "HeadingPairs"), "vector");
    auto titles = child_named(child_named(root, "TitlesOfParts"), "vector");
    if (!pairs || !titles)
        return false;
    // New titles use the prefix of the titles' vector.
    const std::string vt = prefix_of(titles);
    std::vector<pugi::xml_node> variants, parts;
    for (auto v : pairs.children())
        variants.push_back(v);
    for (auto t : titles.children())
        parts.push_back(t);
    // Heading pairs alternate a heading and its count, and the titles come in groups of those
    // counts in the same order, so `offset` walks the groups. A count larger than the titles that
    // remain is cut down to them.
    std::size_t offset = 0;
    for (std::size_t k = 0; k + 1 < variants.size(); k += 2) {
        const std::string heading = variants[k].first_child().text().get();
        auto count = variants[k + 1].first_child().text();
        const std::size_t n = std::min<std::size_t>(count.as_uint(), parts.size() - offset);
        const auto first = parts.begin() + static_cast<std::ptrdiff_t>(offset);
        const auto last = first + static_cast<std::ptrdiff_t>(n);
        offset += n;
        std::size_t kept = n;
        if (heading == "Worksheets") {
            // New titles go before the first title of the next group, or at the end when there is
            // none.
            const pugi::xml_node before = last == parts.end() ? pugi::xml_node() : *last;
            std::set<std::string> listed;
            for (auto it = first; it != last; ++it) {
                listed.insert(it->text().get());
                titles.remove_child(*it);
            }
            kept = 0;
            // Titles follow the sheets' new order. A sheet is listed if it was listed before or is
            // new, so a kept sheet that was not listed stays unlisted.
            for (const std::string& name : sheets) {
                if (!listed.count(name) && !added.count(name))
                    continue;
                ++kept;
                auto t = before ? titles.insert_child_before((vt + "lpstr").c_str(), before)
                                : titles.append_child((vt + "lpstr").c_str());
                t.text() = name.c_str();
            }
        } else if (heading == "Named Ranges") {
            for (auto it = first; it != last; ++it) {
                const std::string title = it->text().get();
                // A named range belongs to a deleted sheet when its title starts with "Name!" or
                // "'Name'!".
                for (const std::string& sheet : gone)
                    if (title.rfind(sheet + "!", 0) == 0 ||
                        title.rfind("'" + sheet + "'!", 0) == 0) {
                        titles.remove_child(*it);
                        --kept;
                        break;
                    }
            }
        }
        // The group's count is set to the titles left in it.
        count.set(static_cast<unsigned>(kept));
    }
    const auto size =
        static_cast<unsigned>(std::distance(titles.children().begin(), titles.children().end()));
    // The vector's size is the number of titles across all groups.
    titles.attribute("size").set_value(size);
    return true;
}

// What the constructor learns of a package: the workbook part and its relationships, the extended
// properties, the active tab, and each sheet's name, relationship id, part and sheet id, in the
// workbook's order.
struct OoxmlBook::Impl {
    fs::path file;
    std::string workbook_part, workbook_rels;
    std::string app_part; // the extended properties, when the package has them
    struct SheetPart {
        std::string name, rel_id, part;
        std::uint32_t sheet_id = 0;
    };
    std::vector<SheetPart> sheets;
    // The 0-based index of the active tab.
    std::size_t active = 0;

    // Reads a whole part by name; a missing or short part makes the workbook unreadable.
    std::string read(zip_t* za, const std::string& name) const {
        zip_stat_t st;
        if (zip_stat(za, name.c_str(), 0, &st) != 0)
            unreadable("the part " + name + " is missing");
        zip_file_t* f = zip_fopen(za, name.c_str(), 0);
        if (!f)
            unreadable("the part " + name + " cannot be read");
        std::string out(st.size, '\0');
        const zip_int64_t n = zip_fread(f, out.data(), st.size);
        zip_fclose(f);
        if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
            unreadable("the part " + name + " cannot be read");
        return out;
    }

    static bool exists(zip_t* za, const std::string& name) {
        return zip_name_locate(za, name.c_str(), 0) >= 0;
    }

    // The declaration is kept so serialize() writes it back. parse_ws_pcdata_single keeps a text
    // made only of whitespace when it is an element's only child, such as a shared string of
    // spaces.
    static pugi::xml_document parse(const std::string& text, const std::string& name) {
        pugi::xml_document doc;
        if (!doc.load_buffer(text.data(), text.size(),
                             pugi::parse_default | pugi::parse_declaration |
                                 pugi::parse_ws_pcdata_single))
            unreadable("the part " + name + " is no well-formed XML");
        return doc;
    }
};

// The start of a sheet part up to its cells (or the whole part when it has none).
std::string sheet_head(zip_t* za, const std::string& name) {
    zip_file_t* f = zip_fopen(za, name.c_str(), 0);
    if (!f)
        unreadable("the part " + name + " cannot be read");
    std::string out;
    char buffer[1 << 14];
    for (;;) {
        const zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
        if (n < 0) {
            zip_fclose(f);
            unreadable("the part " + name + " cannot be read");
        }
        if (n == 0)
            break;
        // Reads 16 KiB at a time until "sheetData" appears. The search starts 16 bytes before the
        // old end, so a name split between two reads is still found.
        const std::size_t from = out.size() > 16 ? out.size() - 16 : 0;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.find("sheetData", from) != std::string::npos)
            break;
    }
    zip_fclose(f);
    return out;
}

// Where the start tag of the first element of local name `local` begins and ends (past its
// ">") in `xml`, whatever its prefix.
std::optional<std::pair<std::size_t, std::size_t>> find_element(const std::string& xml,
                                                                std::string_view local) {
    // End tags never match, because their name starts with "/" and that ends the name at once. A
    // matched tag whose ">" is not yet in `xml` gives nullopt, so callers read more and search
    // again.
    for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        std::size_t name = at + 1;
        std::size_t end = name;
        while (end < xml.size() && !std::strchr(" \t\r\n/>", xml[end]))
            ++end;
        const std::string_view tag(xml.data() + name, end - name);
        const auto colon = tag.find(':');
        if ((colon == std::string_view::npos ? tag : tag.substr(colon + 1)) != local)
            continue;
        const std::size_t close = xml.find('>', end);
        if (close == std::string::npos)
            return std::nullopt;
        return std::make_pair(at, close + 1);
    }
    return std::nullopt;
}

// Reads a part a piece at a time.
class EntryReader {
public:
    // Reads the decompressed text of a part; a part that cannot be opened is unreadable.
    EntryReader(zip_t* za, const std::string& name)
        : name_(name), file_(zip_fopen(za, name.c_str(), 0)) {
        if (!file_)
            unreadable("the part " + name + " cannot be read");
    }
    ~EntryReader() { zip_fclose(file_); }
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // Appends up to `n` more bytes to `out`; false at the end of the part.
    bool read(std::string& out, std::size_t n = 1 << 16) {
        const std::size_t had = out.size();
        out.resize(had + n);
        const zip_int64_t got = zip_fread(file_, out.data() + had, n);
        if (got < 0)
            unreadable("the part " + name_ + " cannot be read");
        out.resize(had + static_cast<std::size_t>(got));
        return got > 0;
    }

private:
    std::string name_;
    zip_file_t* file_;
};

// A start tag on its own as an element, to read and change its attributes.
pugi::xml_node parse_tag(pugi::xml_document& doc, std::string tag) {
    // A start tag such as <x a="1"> becomes <x a="1"/>, so it parses on its own. pugixml does not
    // check namespaces, so an undeclared prefix still parses.
    if (tag.size() >= 2 && tag[tag.size() - 2] != '/')
        tag.insert(tag.size() - 1, "/");
    if (!doc.load_buffer(tag.data(), tag.size()))
        unreadable("a sheet holds a tag that is no well-formed XML");
    return doc.document_element();
}

std::string node_text(const pugi::xml_node& n) {
    std::ostringstream out;
    n.print(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

// The start tag of element `n`, closed as an empty element or not.
std::string tag_text(const pugi::xml_node& n, bool empty) {
    // `n` has no children here, so its printed text is the start tag alone. Its closing "/>", ">"
    // or spaces are trimmed, and it is then closed as asked.
    std::string text = node_text(n);
    while (!text.empty() && (text.back() == '>' || text.back() == '/' || text.back() == ' '))
        text.pop_back();
    return text + (empty ? "/>" : ">");
}

// The 0-based column of a cell reference ("C7" -> 2), or nullopt without one.
std::optional<std::uint32_t> column_of(std::string_view ref) {
    std::uint32_t column = 0;
    std::size_t i = 0;
    // Letters are read in base 26 with A as 1: "AA" gives 26 × 1 + 1 = 27, which is column 26.
    for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i)
        column = column * 26 + static_cast<std::uint32_t>(std::toupper(ref[i]) - 'A' + 1);
    // A reference with no letters in front gives nullopt.
    if (i == 0 || column == 0)
        return std::nullopt;
    return column - 1;
}

// The reference of a column's cell in the first row.
std::string cell_ref(std::uint32_t column) {
    std::string out;
    append_column_name(out, column);
    return out + "1";
}

// A sheet that was in the package, rewritten: its start up to the end of the first row
// changed (`prefix`), the rest copied from `skip` bytes into the original part on.
struct KeptSheetEdit {
    std::string prefix;
    // How many bytes of the original part's text `prefix` replaces.
    std::size_t skip = 0;
};

// The change a kept sheet needs: the selection of its view, its column widths, and the
// formats of its first row's cells (`restyle` gives the format for a cell's own format and a
// header style). nullopt when the part stays as it is.
std::optional<KeptSheetEdit>
edit_kept_sheet(zip_t* za, const std::string& part, const SheetEdits* edits, bool selected,
                const std::function<int(int, const HeaderStyle&)>& restyle) {
    // The part's text is read from the start only as far as needed, until the sheetData start tag
    // is whole.
    EntryReader reader(za, part);
    std::string text;
    std::optional<std::pair<std::size_t, std::size_t>> data;
    while (!(data = find_element(text, "sheetData")))
        if (!reader.read(text))
            return std::nullopt; // no cells: nothing to format
    // `head` is everything before the cells; every edit except the first row's is made to it.
    std::string head = text.substr(0, data->first);
    bool changed = false;

    if (const auto view = find_element(head, "sheetView")) {
        pugi::xml_document doc;
        const std::string tag = head.substr(view->first, view->second - view->first);
        auto node = parse_tag(doc, tag);
        // Only the first sheetView is compared. When its selection differs, tabSelected is removed
        // and, for a selected sheet, put back first as "1". The tag keeps its own form, empty or
        // not.
        if (node.attribute("tabSelected").as_bool() != selected) {
            node.remove_attribute("tabSelected");
            if (selected)
                node.prepend_attribute("tabSelected") = "1";
            head.replace(view->first, tag.size(), tag_text(node, tag[tag.size() - 2] == '/'));
            changed = true;
        }
    }

    const std::string data_tag = text.substr(data->first, data->second - data->first);
    const std::string prefix = [&] {
        // The prefix of the sheetData tag, such as "x:" for <x:sheetData>. It names every new
        // element so the new elements match the old ones.
        std::string name = data_tag.substr(1, data_tag.find_first_of(" \t\r\n/>") - 1);
        const auto colon = name.find(':');
        return colon == std::string::npos ? std::string() : name.substr(0, colon + 1);
    }();

    // Column widths: a range that holds an edited column is split around it.
    pugi::xml_document cols_doc;
    pugi::xml_node cols;
    std::optional<std::pair<std::size_t, std::size_t>> cols_at;
    if (const auto start = find_element(head, "cols")) {
        const std::string close = "</" + prefix + "cols>";
        // An empty <cols/> has no end tag. Otherwise the list runs to its end tag, which must lie
        // within `head`.
        const bool empty = head[start->second - 2] == '/';
        const std::size_t end = empty ? start->second : head.find(close, start->second);
        if (end == std::string::npos)
            unreadable("the part " + part + " has an unclosed column list");
        cols_at.emplace(start->first, empty ? end : end + close.size());
        const std::string fragment = head.substr(cols_at->first, cols_at->second - cols_at->first);
        if (!cols_doc.load_buffer(fragment.data(), fragment.size()))
            unreadable("the part " + part + " has a column list that is no well-formed XML");
        cols = cols_doc.document_element();
    }
    if (edits && !edits->widths.empty()) {
        if (!cols)
            cols = cols_doc.append_child((prefix + "cols").c_str());
        // Each edited column k (1-based) becomes a range of its own. A range holding k is split
        // around it and keeps its other attributes: min 2, max 6 and k 4 leave copies for 2–3 and
        // 5–6, with the original as 4–4. A column in no range gets a new <col> before the first
        // range that starts after it, so the list stays in order.
        for (const auto& [column, width] : edits->widths) {
            const unsigned k = column + 1;
            pugi::xml_node col;
            pugi::xml_node after;
            // When ranges overlap, the last range holding k is the one edited.
            for (auto c : cols.children()) {
                if (c.attribute("min").as_uint() <= k && k <= c.attribute("max").as_uint())
                    col = c;
                if (!after && c.attribute("min").as_uint() > k)
                    after = c;
            }
            if (col) {
                const unsigned lo = col.attribute("min").as_uint(),
                               hi = col.attribute("max").as_uint();
                if (lo < k)
                    cols.insert_copy_before(col, col).attribute("max") = k - 1;
                if (hi > k)
                    cols.insert_copy_after(col, col).attribute("min") = k + 1;
            } else {
                col = after ? cols.insert_child_before((prefix + "col").c_str(), after)
                            : cols.append_child((prefix + "col").c_str());
                col.append_attribute("min");
                col.append_attribute("max");
                col.append_attribute("width");
            }
            col.attribute("min") = k;
            col.attribute("max") = k;
            std::string w;
            append_number(w, width);
            if (!col.attribute("width"))
                col.append_attribute("width");
            col.attribute("width") = w.c_str();
            // customWidth marks the width as set explicitly.
            if (!col.attribute("customWidth"))
                col.append_attribute("customWidth");
            col.attribute("customWidth") = 1;
        }
        // The list replaces the old one in place. When the sheet had none, it goes at the end of
        // the head, right before the cells.
        const std::string list = node_text(cols);
        if (cols_at)
            head.replace(cols_at->first, cols_at->second - cols_at->first, list);
        else
            head += list;
        changed = true;
    }

    // The formats of the first row's cells, for the columns given a fill or a border.
    std::map<std::uint32_t, HeaderStyle> styled;
    // Only columns given a fill or a border are restyled. The map keeps them in column order for
    // the walk through the row below.
    if (edits)
        for (const auto& [column, style] : edits->header_style)
            if (style.fill_rgb >= 0 || style.thin_border)
                styled.emplace(column, style);
    // A new cell starts from its column's format, taken from the column list as edited above, or 0
    // when no range holds the column.
    auto column_style = [&](std::uint32_t column) {
        for (auto c : cols.children())
            if (c.attribute("min").as_uint() <= column + 1 &&
                column + 1 <= c.attribute("max").as_uint())
                return c.attribute("style").as_int(0);
        return 0;
    };
    // Inserts a cell for `column` before `before` (or at the end), with the header format made
    // from its `own` format. `column` must be a key of `styled`.
    auto new_cell = [&](pugi::xml_node row, pugi::xml_node before, std::uint32_t column, int own) {
        auto c = before ? row.insert_child_before((prefix + "c").c_str(), before)
                        : row.append_child((prefix + "c").c_str());
        c.append_attribute("r") = cell_ref(column).c_str();
        c.append_attribute("s") = restyle(own, styled.at(column));
    };

    // The used range grows to hold the formatted cells of row 1.
    if (const auto dim = find_element(head, "dimension"); dim && !styled.empty()) {
        // The used range is widened to take in the first and last styled columns and to start at
        // row 1. "B2:D10" with styled columns A and F gives "A1:F10"; a single "C3" with column E
        // gives "C1:E3". A range that cannot be read stays as it is.
        pugi::xml_document doc;
        const std::string tag = head.substr(dim->first, dim->second - dim->first);
        auto node = parse_tag(doc, tag);
        const std::string ref = node.attribute("ref").value();
        const auto colon = ref.find(':');
        const std::string from = ref.substr(0, colon),
                          to = colon == std::string::npos ? from : ref.substr(colon + 1);
        const auto c0 = column_of(from), c1 = column_of(to);
        const std::size_t digits = to.find_first_of("0123456789");
        if (c0 && c1 && digits != std::string::npos) {
            const std::uint32_t first = std::min(*c0, styled.begin()->first);
            const std::uint32_t last = std::max(*c1, styled.rbegin()->first);
            const unsigned long rows = std::strtoul(to.c_str() + digits, nullptr, 10);
            std::string grown;
            append_column_name(grown, first);
            grown += "1:";
            append_column_name(grown, last);
            grown += std::to_string(std::max(rows, 1ul));
            node.attribute("ref") = grown.c_str();
            head.replace(dim->first, tag.size(), tag_text(node, tag[tag.size() - 2] == '/'));
        }
    }

    KeptSheetEdit edit;
    std::size_t at = data->second; // the original goes on from here
    std::size_t row_at = at;       // where the first row (changed or new) goes
    std::string row_text;
    if (!styled.empty()) {
        // An empty <sheetData/> holds no rows. Otherwise the element after its start tag is read,
        // loading more text until that element is whole.
        const bool data_empty = data_tag[data_tag.size() - 2] == '/';
        std::optional<std::pair<std::size_t, std::size_t>> first_row;
        if (!data_empty) {
            // The element after the start tag of the cells: the first row or their end.
            for (;;) {
                const std::size_t lt = text.find('<', at);
                if (lt != std::string::npos) {
                    const std::size_t gt = text.find('>', lt);
                    if (gt != std::string::npos) {
                        // That element is a row start tag only when the row's name is followed by
                        // a space or ">". Anything else, such as the end of the cells, means there
                        // is no row to edit.
                        if (text.compare(lt, 1 + prefix.size() + 4, "<" + prefix + "row ") == 0 ||
                            text.compare(lt, 1 + prefix.size() + 4, "<" + prefix + "row>") == 0)
                            first_row.emplace(lt, gt + 1);
                        break;
                    }
                }
                if (!reader.read(text))
                    unreadable("the part " + part + " ends inside its cells");
            }
        }
        pugi::xml_document row_doc;
        pugi::xml_node row;
        if (first_row) {
            pugi::xml_document tag_doc;
            const auto tag = parse_tag(
                tag_doc, text.substr(first_row->first, first_row->second - first_row->first));
            // A missing r counts as row 1. Row 1 is read whole and edited; any other first row
            // stays, and a new row 1 goes before it.
            if (tag.attribute("r").as_uint(1) == 1) {
                std::size_t end = first_row->second;
                if (text[end - 2] != '/') {
                    const std::string close = "</" + prefix + "row>";
                    while ((end = text.find(close, first_row->second)) == std::string::npos)
                        if (!reader.read(text))
                            unreadable("the part " + part + " ends inside its first row");
                    end += close.size();
                }
                const std::string fragment = text.substr(first_row->first, end - first_row->first);
                // parse_ws_pcdata keeps whitespace text, so the text of the row's cells reads back
                // unchanged.
                if (!row_doc.load_buffer(fragment.data(), fragment.size(),
                                         pugi::parse_default | pugi::parse_ws_pcdata))
                    unreadable("the part " + part + " has a first row that is no well-formed XML");
                row = row_doc.document_element();
                row_at = first_row->first;
                at = end;
            } else {
                at = row_at = first_row->first;
            }
        } else if (!data_empty) {
            // When there are no rows at all, the new row goes just before the end of the cells.
            at = row_at = text.find('<', data->second);
        }
        const bool had_row = static_cast<bool>(row);
        int row_style = 0;
        // Without a row 1, a new one is made. A row with customFormat gives its own format to the
        // cells it gains.
        if (!row) {
            row = row_doc.append_child((prefix + "row").c_str());
            row.append_attribute("r") = 1;
        } else if (row.attribute("customFormat").as_bool()) {
            row_style = row.attribute("s").as_int(0);
        }
        std::uint32_t next = 0;
        bool added = false;
        auto pending = styled.begin();
        for (auto c = row.first_child(); c; c = c.next_sibling()) {
            if (local_name(c) != "c")
                continue;
            // A cell without a reference follows the one before it; the first such cell is column
            // 0.
            const std::uint32_t column = column_of(c.attribute("r").value()).value_or(next);
            next = column + 1;
            // Styled columns that come before this cell and have no cell of their own get new
            // cells in front of it, which keeps the cells in column order.
            for (; pending != styled.end() && pending->first < column; ++pending, added = true)
                new_cell(row, c, pending->first,
                         row_style ? row_style : column_style(pending->first));
            // An existing cell of a styled column gets the header format made from its own format.
            if (pending != styled.end() && pending->first == column) {
                auto s = c.attribute("s");
                const int own = s.as_int(0);
                if (!s)
                    s = c.append_attribute("s");
                s = restyle(own, pending->second);
                ++pending;
            }
        }
        // Styled columns past the last cell get new cells at the end.
        for (; pending != styled.end(); ++pending, added = true)
            new_cell(row, {}, pending->first, row_style ? row_style : column_style(pending->first));
        // spans may no longer cover the row's cells, so it is dropped when cells were added.
        if (added)
            row.remove_attribute("spans");
        row_text = node_text(row);
        // An empty <sheetData/> is written open, with the row inside and its end tag. The original
        // tag is then left out of the prefix below.
        if (data_empty) {
            row_text = tag_text(parse_tag(row_doc, data_tag), false) + row_text + "</" + prefix +
                       "sheetData>";
        } else if (!had_row && at == std::string::npos) {
            unreadable("the part " + part + " ends inside its cells");
        }
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    // The prefix is the edited head, the sheetData start tag, the original text up to the first
    // row, and then the row. The copy of the original resumes at `at`, either past the replaced
    // row or right where the new row went.
    edit.prefix = head +
                  (row_text.empty() || data_tag[data_tag.size() - 2] != '/' ? data_tag : "") +
                  text.substr(data->second, row_at - data->second) + row_text;
    edit.skip = at;
    return edit;
}

// A kept sheet part with its start replaced.
class KeptSheetStream : public TextStream {
public:
    KeptSheetStream(zip_t* za, std::string part, KeptSheetEdit edit)
        : za_(za), part_(std::move(part)), edit_(std::move(edit)) {}

    // Each pass reads the part afresh, drops the first `skip` bytes of its text, and starts with
    // the new prefix. refill() then copies the rest of the original 64 KiB at a time.
    void open() override {
        reader_.emplace(za_, part_);
        std::string skipped;
        while (skipped.size() < edit_.skip)
            if (!reader_->read(skipped, edit_.skip - skipped.size()))
                unreadable("the part " + part_ + " changed while it was written");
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

class ZipReader {
public:
    // Opens a package read-only for the life of the object; any failure to open means it is not a
    // readable package.
    explicit ZipReader(const fs::path& file) {
        int err = 0;
        za_ = zip_open(file.c_str(), ZIP_RDONLY, &err);
        if (!za_)
            throw WriteError(WriteErrorKind::Unreadable,
                             "The workbook " + file.string() + " is no readable package.");
    }
    ~ZipReader() { zip_discard(za_); }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    zip_t* get() const { return za_; }

private:
    zip_t* za_;
};

OoxmlBook::OoxmlBook(const fs::path& file) : impl_(std::make_unique<Impl>()) {
    impl_->file = file;
    ZipReader zip(file);
    // The root relationships name the workbook part and, when the package has them, the extended
    // properties.
    const auto root_rels = Impl::parse(impl_->read(zip.get(), "_rels/.rels"), "_rels/.rels");
    for (auto rel : root_rels.document_element().children()) {
        const std::string type = rel.attribute("Type").value();
        // Types are matched by their last segment, so transitional and strict type names both
        // work.
        if (type.size() >= 15 && type.substr(type.size() - 15) == "/officeDocument")
            impl_->workbook_part = resolve_part("", rel.attribute("Target").value());
        else if (type.size() >= 20 && type.substr(type.size() - 20) == "/extended-properties")
            impl_->app_part = resolve_part("", rel.attribute("Target").value());
    }
    if (impl_->workbook_part.empty())
        unreadable("it names no workbook part");
    // A workbook part ending in .bin is the binary format, which this writer does not produce.
    if (impl_->workbook_part.size() > 5 &&
        impl_->workbook_part.substr(impl_->workbook_part.size() - 4) == ".bin")
        throw WriteError(WriteErrorKind::ReadOnlyFormat,
                         "Binary .xlsb workbooks are read, never written.");
    impl_->workbook_rels = rels_of(impl_->workbook_part);
    const auto rels =
        Impl::parse(impl_->read(zip.get(), impl_->workbook_rels), impl_->workbook_rels);
    // Maps relationship ids to part names, resolved from the workbook's folder.
    std::map<std::string, std::string> targets;
    for (auto rel : rels.document_element().children())
        targets[rel.attribute("Id").value()] =
            resolve_part(folder_of(impl_->workbook_part), rel.attribute("Target").value());
    const auto book =
        Impl::parse(impl_->read(zip.get(), impl_->workbook_part), impl_->workbook_part);
    const auto root = book.document_element();
    // The prefix the workbook uses for relationship ids: that of the transitional namespace, else
    // the strict one, else "r:".
    std::string rel_prefix =
        declared_prefix(root, kRelNs).value_or(declared_prefix(root, kStrictRelNs).value_or("r:"));
    for (auto sheet : child_named(root, "sheets").children()) {
        if (local_name(sheet) != "sheet")
            continue;
        Impl::SheetPart part;
        part.name = sheet.attribute("name").value();
        part.sheet_id = sheet.attribute("sheetId").as_uint();
        // A sheet whose id has no relationship gets an empty part name.
        part.rel_id = attribute_ns(sheet, rel_prefix, "id").value();
        part.part = targets[part.rel_id];
        impl_->sheets.push_back(part);
    }
    // activeTab is 0 unless the first workbook view says otherwise.
    if (auto view = child_named(child_named(root, "bookViews"), "workbookView"))
        impl_->active = view.attribute("activeTab").as_uint(0);
}

OoxmlBook::~OoxmlBook() = default;

std::size_t OoxmlBook::active_sheet() const {
    return impl_->active;
}

double OoxmlBook::default_column_width(std::size_t index) const {
    // Opens the package again and reads only the start of the sheet, up to its cells.
    ZipReader zip(impl_->file);
    const std::string head = sheet_head(zip.get(), impl_->sheets.at(index).part);
    if (const auto element = find_element(head, "sheetFormatPr")) {
        pugi::xml_document doc;
        std::string text = head.substr(element->first, element->second - element->first);
        // The start tag is closed as an empty element so it parses on its own.
        if (text.size() >= 2 && text[text.size() - 2] != '/')
            text.insert(text.size() - 1, "/");
        if (doc.load_buffer(text.data(), text.size())) {
            const auto pr = doc.document_element();
            // An explicit default width wins. Otherwise the width is derived from baseColWidth, or
            // from 8 when that is missing or the sheet has no readable sheetFormatPr.
            if (const auto width = pr.attribute("defaultColWidth"))
                return width.as_double();
            return workbook::default_column_width(pr.attribute("baseColWidth").as_double(8));
        }
    }
    return workbook::default_column_width(8);
}

std::size_t OoxmlBook::sheet_count() const {
    return impl_->sheets.size();
}

const std::string& OoxmlBook::sheet_name(std::size_t index) const {
    return impl_->sheets.at(index).name;
}

// Writes the package to `file` with the sheets in `slots` order. A slot with `existing` keeps that
// sheet, changed by its `edits`, and any other slot adds a new sheet. Sheets in no slot are
// deleted together with the parts only they use. `active` is the slot index of the selected sheet.
// The source package is read throughout the write, so it must not change until the write ends.
void OoxmlBook::write(const fs::path& file, const std::vector<SheetSlot>& slots,
                      std::size_t active) const {
    ZipReader source(impl_->file);
    zip_t* src = source.get();
    const auto& sheets = impl_->sheets;
    // Maps each old sheet to its slot, or -1 for a sheet being deleted.
    std::vector<int> new_index(sheets.size(), -1);
    for (std::size_t k = 0; k < slots.size(); ++k)
        if (slots[k].existing)
            new_index[*slots[k].existing] = static_cast<int>(k);

    // Every relationship part, to tell which parts a deleted sheet alone refers to.
    std::map<std::string, pugi::xml_document> all_rels;
    // Every .rels part is parsed up front, to tell which parts other relationships still reach.
    const zip_int64_t entries = zip_get_num_entries(src, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const std::string name = zip_get_name(src, static_cast<zip_uint64_t>(i), 0);
        if (name.size() > 5 && name.substr(name.size() - 5) == ".rels")
            all_rels[name] = Impl::parse(impl_->read(src, name), name);
    }
    auto targets_of = [&](const std::string& rels_name) {
        std::vector<std::string> out;
        const auto it = all_rels.find(rels_name);
        if (it == all_rels.end())
            return out;
        // The owner of "xl/worksheets/_rels/sheet1.xml.rels" lives in "xl/worksheets/": the
        // trailing "_rels/" (6 characters) is cut off.
        std::string owner_folder = folder_of(rels_name); // ".../_rels/"
        owner_folder.resize(owner_folder.size() >= 6 ? owner_folder.size() - 6 : 0);
        for (auto rel : it->second.document_element().children())
            if (std::string_view(rel.attribute("TargetMode").value()) != "External")
                out.push_back(resolve_part(owner_folder, rel.attribute("Target").value()));
        return out;
    };

    std::set<std::string> removed;
    std::set<std::string> removed_ids;
    // A deleted sheet takes its part and its relationship part. It also takes each target that no
    // remaining relationship part refers to, with that target's own relationship part. Targets
    // reached only through those are not followed further.
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (new_index[i] >= 0)
            continue;
        const std::string part = sheets[i].part;
        const std::string rels = rels_of(part);
        removed.insert(part);
        removed_ids.insert(sheets[i].rel_id);
        if (!all_rels.count(rels))
            continue;
        removed.insert(rels);
        for (const auto& target : targets_of(rels)) {
            bool shared = false;
            for (const auto& [name, doc] : all_rels) {
                if (name == rels || removed.count(name))
                    continue;
                for (const auto& t : targets_of(name))
                    shared = shared || t == target;
            }
            // Only targets that exist in the package are removed.
            if (!shared && Impl::exists(src, target)) {
                removed.insert(target);
                if (all_rels.count(rels_of(target)))
                    removed.insert(rels_of(target));
            }
        }
    }
    // True when any sheet is deleted.
    const bool deleting = !removed.empty();

    // The workbook's relationships: sheets, styles, shared strings, calculation chain.
    pugi::xml_document rels =
        Impl::parse(impl_->read(src, impl_->workbook_rels), impl_->workbook_rels);
    auto rels_root = rels.document_element();
    std::string styles_part, sst_part, sheet_rel_type, rel_base = kRelTypeBase;
    std::set<std::string> ids;
    // Walks the workbook relationships, noting the styles and shared-string parts and the base of
    // the worksheet type, so new relationships use the same transitional or strict names.
    for (auto rel = rels_root.first_child(); rel;) {
        auto next = rel.next_sibling();
        const std::string type = rel.attribute("Type").value();
        const std::string id = rel.attribute("Id").value();
        const std::string target =
            resolve_part(folder_of(impl_->workbook_part), rel.attribute("Target").value());
        const auto slash = type.rfind('/');
        const std::string kind = slash == std::string::npos ? type : type.substr(slash + 1);
        if (kind == "worksheet")
            rel_base = type.substr(0, slash + 1);
        if (kind == "styles")
            styles_part = target;
        else if (kind == "sharedStrings")
            sst_part = target;
        // Deleted sheets' relationships are removed, and when anything is deleted, the calculation
        // chain's relationship and part go too.
        if (removed_ids.count(id) || (deleting && kind == "calcChain")) {
            if (kind == "calcChain")
                removed.insert(target);
            rels_root.remove_child(rel);
        } else {
            ids.insert(id);
        }
        rel = next;
    }
    // The first "rId{n}" not taken, starting from the count of ids plus one: with rId1, rId2 and
    // rId5 taken, it gives rId4. Each id given counts as taken from then on.
    auto fresh_id = [&] {
        for (std::size_t n = ids.size() + 1;; ++n) {
            const std::string id = "rId" + std::to_string(n);
            if (ids.insert(id).second)
                return id;
        }
    };
    // The first "{stem}{n}.xml" that is not in the source, not being removed and not given before:
    // with sheet1 to sheet3 present, "xl/worksheets/sheet" gives sheet4.xml. Names given are kept
    // in `ids` under "part:", so they never clash with an rId.
    auto fresh_part = [&](const std::string& stem) {
        for (std::size_t n = 1;; ++n) {
            const std::string name = stem + std::to_string(n) + ".xml";
            if (!Impl::exists(src, name) && !removed.count(name) &&
                ids.insert("part:" + name).second)
                return name;
        }
    };

    // Styles: the new formats go after the workbook's own.
    Styles styles;
    pugi::xml_document styles_doc;
    if (!styles_part.empty()) {
        styles_doc = Impl::parse(impl_->read(src, styles_part), styles_part);
        const auto xfs = child_named(styles_doc.document_element(), "cellXfs");
        // The new formats are numbered after the existing cellXfs. With 12 formats, the date
        // format is 12, date and time is 13, and header formats start at 14.
        styles.base = static_cast<int>(std::distance(xfs.children().begin(), xfs.children().end()));
        if (styles.base == 0)
            unreadable("its styles have no cell formats");
    }

    // Shared strings: new texts are numbered after the workbook's own.
    SharedStrings sst;
    pugi::xml_document sst_doc;
    std::uint64_t old_total = 0;
    std::uint32_t old_unique = 0;
    if (!sst_part.empty()) {
        sst_doc = Impl::parse(impl_->read(src, sst_part), sst_part);
        const auto root = sst_doc.document_element();
        // Existing entries are counted by their <si> elements, and new texts are numbered after
        // them.
        for (auto si : root.children())
            old_unique += local_name(si) == "si" ? 1 : 0;
        // count is kept from the part, or taken as the number of entries when the part has none.
        old_total = root.attribute("count").as_ullong(old_unique);
        sst.start_at(old_unique);
    }

    pugi::xml_document book =
        Impl::parse(impl_->read(src, impl_->workbook_part), impl_->workbook_part);
    auto book_root = book.document_element();
    // A workbook that declares the strict main namespace gets its new sheets in the strict
    // namespaces.
    const bool strict = declared_prefix(book_root, kStrictMainNs).has_value();
    const std::string main_ns = strict ? kStrictMainNs : kMainNs;
    const std::string rel_ns = strict ? kStrictRelNs : kRelNs;
    const std::string rel_prefix = declared_prefix(book_root, rel_ns).value_or("r:");
    // New sheet elements need a relationship prefix, so xmlns:r is declared when the workbook has
    // none.
    if (!declared_prefix(book_root, rel_ns))
        book_root.append_attribute("xmlns:r") = rel_ns.c_str();
    const std::string p = prefix_of(book_root);

    std::list<SheetStream> streams;
    std::vector<std::pair<std::string, SheetStream*>> new_parts;
    auto sheets_node = child_named(book_root, "sheets");
    std::vector<pugi::xml_node> old_nodes;
    for (auto n : sheets_node.children())
        if (local_name(n) == "sheet")
            old_nodes.push_back(n);
    std::uint32_t max_id = 0;
    for (const auto& s : sheets)
        max_id = std::max(max_id, s.sheet_id);
    // The old sheet elements are copied aside before the list is emptied, then put back in slot
    // order. held[i] is old sheet i, because the constructor read them with the same filter and
    // order.
    pugi::xml_document holder;
    for (auto n : old_nodes)
        holder.append_copy(n);
    while (sheets_node.first_child())
        sheets_node.remove_child(sheets_node.first_child());
    std::vector<pugi::xml_node> held(holder.children().begin(), holder.children().end());
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const SheetSlot& slot = slots[k];
        if (slot.existing) {
            sheets_node.append_copy(held.at(*slot.existing));
            continue;
        }
        // A new sheet gets a free part name and relationship id, a sheetId above every existing
        // one, and a relationship whose target is relative to the workbook's folder.
        const std::string part = fresh_part(folder_of(impl_->workbook_part) + "worksheets/sheet");
        const std::string id = fresh_id();
        auto node = sheets_node.append_child((p + "sheet").c_str());
        node.append_attribute("name") = slot.fresh->name.c_str();
        node.append_attribute("sheetId") = ++max_id;
        node.append_attribute((rel_prefix + "id").c_str()) = id.c_str();
        auto rel = rels_root.append_child(
            prefix_of(rels_root.first_child() ? rels_root.first_child() : rels_root)
                .append("Relationship")
                .c_str());
        rel.append_attribute("Id") = id.c_str();
        rel.append_attribute("Type") = (rel_base + "worksheet").c_str();
        rel.append_attribute("Target") =
            part.substr(folder_of(impl_->workbook_part).size()).c_str();
        // Its stream is built now, which looks up its header formats before the styles text is
        // made.
        streams.emplace_back(*slot.fresh, k == active, styles, sst, main_ns, rel_ns);
        new_parts.emplace_back(part, &streams.back());
    }
    // Kept sheets whose selection, column widths or header formats change are rewritten.
    std::list<KeptSheetStream> kept_streams;
    std::map<std::string, KeptSheetStream*> kept_parts;
    std::list<SplicedPart> spliced;
    std::map<std::string, SplicedPart*> spliced_parts;
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (!slots[k].existing)
            continue;
        const std::string& part = sheets[*slots[k].existing].part;
        auto edit = edit_kept_sheet(
            src, part, slots[k].edits, k == active, [&](int own, const HeaderStyle& style) {
                const bool known = !styles_part.empty() && own >= 0 && own < styles.base;
                return styles.styled(known ? own : -1, style);
            });
        if (!edit)
            continue;
        // A part this process compressed gets only its start compressed again: one whose CRC,
        // sizes and compressed start are those of a part compressed here.
        zip_stat_t st;
        const zip_int64_t index = zip_name_locate(src, part.c_str(), 0);
        // Splicing needs four things: a deflated entry whose CRC and sizes match a part compressed
        // earlier in this process, an edit that ends by that part's flush point, a point inside
        // the part, and compressed bytes before the point that are still the ones compressed then.
        if (index >= 0 && zip_stat_index(src, static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
            st.comp_method == ZIP_CM_DEFLATE) {
            const DeflatedPart old{st.crc, st.size, st.comp_size};
            const auto point = flush_point_of(old);
            if (point && edit->skip <= point->text_offset && point->text_offset <= old.size &&
                stored_start_crc(src, static_cast<zip_uint64_t>(index), point->data_offset) ==
                    point->data_crc) {
                // The new start is the edited prefix plus the original text from `skip` up to the
                // flush point. The part after the point is taken as stored.
                EntryReader reader(src, part);
                std::string original;
                while (original.size() < point->text_offset)
                    if (!reader.read(original, point->text_offset - original.size()))
                        unreadable("the part " + part + " changed while it was written");
                spliced.emplace_back(src, static_cast<zip_uint64_t>(index),
                                     edit->prefix + original.substr(edit->skip), old, *point);
                spliced_parts[part] = &spliced.back();
                continue;
            }
        }
        // Otherwise the whole part is decompressed and compressed again with its new start.
        kept_streams.emplace_back(src, part, std::move(*edit));
        kept_parts[part] = &kept_streams.back();
    }
    // The loop runs at most once, on the first definedNames element. A name scoped to a sheet
    // (localSheetId, an old sheet index) follows that sheet to its new index or is removed with
    // it. An emptied definedNames is removed.
    for (auto names = child_named(book_root, "definedNames"); names;) {
        for (auto n = names.first_child(); n;) {
            auto next = n.next_sibling();
            auto scope = n.attribute("localSheetId");
            if (scope && scope.as_uint() < sheets.size()) {
                const int to = new_index[scope.as_uint()];
                if (to < 0)
                    names.remove_child(n);
                else
                    scope = to;
            }
            n = next;
        }
        if (!names.first_child())
            book_root.remove_child(names);
        break;
    }
    // The view opens on the active slot, and firstSheet, when present, is reset to 0.
    if (auto view = child_named(child_named(book_root, "bookViews"), "workbookView")) {
        if (auto a = view.attribute("activeTab"))
            a = active;
        else
            view.append_attribute("activeTab") = active;
        if (auto a = view.attribute("firstSheet"))
            a = 0;
    }
    // When sheets are deleted, calcId is dropped from the calculation properties.
    if (auto pr = child_named(book_root, "calcPr"); pr && deleting)
        pr.remove_attribute("calcId");

    // A workbook without shared strings gets a part for the new texts.
    const bool new_sst = sst_part.empty() && !new_parts.empty();
    if (new_sst) {
        sst_part = fresh_part(folder_of(impl_->workbook_part) + "sharedStrings");
        auto rel = rels_root.append_child("Relationship");
        rel.append_attribute("Id") = fresh_id().c_str();
        rel.append_attribute("Type") = (rel_base + "sharedStrings").c_str();
        rel.append_attribute("Target") =
            sst_part.substr(folder_of(impl_->workbook_part).size()).c_str();
    }

    std::string styles_text;
    if (!styles_part.empty()) {
        auto root = styles_doc.document_element();
        const std::string sp = prefix_of(root);
        // Finds a child, or inserts it before `before` (or at the end), so the style lists stay in
        // their order.
        auto ensure = [&](const char* local, pugi::xml_node before) {
            auto n = child_named(root, local);
            if (!n)
                n = before ? root.insert_child_before((sp + local).c_str(), before)
                           : root.append_child((sp + local).c_str());
            return n;
        };
        auto count_children = [](pugi::xml_node n) {
            return static_cast<unsigned>(std::distance(n.children().begin(), n.children().end()));
        };
        auto num_fmts = ensure("numFmts", root.first_child());
        // Custom number formats start at 164, so the new ids go above 163 and above every existing
        // id. With 164 and 170 present, the date format is 171 and date and time is 172.
        unsigned max_fmt = 163;
        for (auto f : num_fmts.children())
            max_fmt = std::max(max_fmt, f.attribute("numFmtId").as_uint());
        for (const char* code : {"yyyy\\-mm\\-dd", "yyyy\\-mm\\-dd\\ hh:mm:ss"}) {
            auto f = num_fmts.append_child((sp + "numFmt").c_str());
            f.append_attribute("numFmtId") = ++max_fmt;
            f.append_attribute("formatCode") = code;
        }
        num_fmts.remove_attribute("count");
        num_fmts.append_attribute("count") = count_children(num_fmts);
        auto fills = ensure("fills", child_named(root, "borders"));
        // New fills are numbered after the existing ones, and fill_index counts from here.
        const unsigned first_fill = count_children(fills);
        for (const auto rgb : styles.fills) {
            char argb[9];
            std::snprintf(argb, sizeof argb, "FF%06X", static_cast<unsigned>(rgb));
            auto pattern = fills.append_child((sp + "fill").c_str())
                               .append_child((sp + "patternFill").c_str());
            pattern.append_attribute("patternType") = "solid";
            pattern.append_child((sp + "fgColor").c_str()).append_attribute("rgb") = argb;
            pattern.append_child((sp + "bgColor").c_str()).append_attribute("indexed") = 64;
        }
        fills.remove_attribute("count");
        fills.append_attribute("count") = count_children(fills);
        auto borders = ensure("borders", child_named(root, "cellStyleXfs"));
        // A thin border is added after the existing ones, with the number `thin`.
        const unsigned thin = count_children(borders);
        auto border = borders.append_child((sp + "border").c_str());
        for (const char* edge : {"left", "right", "top", "bottom"}) {
            auto e = border.append_child((sp + edge).c_str());
            e.append_attribute("style") = "thin";
            e.append_child((sp + "color").c_str()).append_attribute("auto") = 1;
        }
        border.append_child((sp + "diagonal").c_str());
        borders.remove_attribute("count");
        borders.append_attribute("count") = count_children(borders);
        auto xfs = child_named(root, "cellXfs");
        auto add_xf = [&](unsigned fmt, unsigned fill, unsigned border_id) {
            auto x = xfs.append_child((sp + "xf").c_str());
            x.append_attribute("numFmtId") = fmt;
            x.append_attribute("fontId") = 0;
            x.append_attribute("fillId") = fill;
            x.append_attribute("borderId") = border_id;
            x.append_attribute("xfId") = 0;
            if (fmt != 0)
                x.append_attribute("applyNumberFormat") = 1;
            if (fill != 0)
                x.append_attribute("applyFill") = 1;
            if (border_id != 0)
                x.append_attribute("applyBorder") = 1;
        };
        // The two date formats come first, at base and base + 1, as Styles numbers them; the added
        // formats follow in their order.
        add_xf(max_fmt - 1, 0, 0);
        add_xf(max_fmt, 0, 0);
        // This snapshot lets copy_of, which is below base, index the original formats while copies
        // are appended.
        std::vector<pugi::xml_node> old_xfs;
        for (auto x : xfs.children())
            old_xfs.push_back(x);
        for (const Styles::Added& a : styles.added) {
            const unsigned fill = a.fill_rgb < 0 ? 0 : styles.fill_index(a.fill_rgb, first_fill);
            if (a.copy_of < 0) {
                add_xf(0, fill, a.border ? thin : 0);
                continue;
            }
            // The cell's own format with the fill and border replaced: font, number format,
            // alignment and protection stay.
            auto x = xfs.append_copy(old_xfs.at(static_cast<std::size_t>(a.copy_of)));
            // Each attribute is removed and added again, and its apply flag is set with it.
            auto set = [&](const char* name, unsigned value, const char* apply) {
                x.remove_attribute(name);
                x.append_attribute(name) = value;
                x.remove_attribute(apply);
                x.append_attribute(apply) = 1;
            };
            if (a.fill_rgb >= 0)
                set("fillId", fill, "applyFill");
            if (a.border)
                set("borderId", thin, "applyBorder");
        }
        xfs.remove_attribute("count");
        // Each list's count is recounted after the appends.
        xfs.append_attribute("count") = count_children(xfs);
        styles_text = serialize(styles_doc);
    } else if (!new_parts.empty() || !styles.added.empty()) {
        // A workbook without styles gets a new styles part only when new sheets or header formats
        // need one; Styles::xml makes it with base 1.
        styles_part = fresh_part(folder_of(impl_->workbook_part) + "styles");
        styles_text = styles.xml();
        auto rel = rels_root.append_child("Relationship");
        rel.append_attribute("Id") = fresh_id().c_str();
        rel.append_attribute("Type") = (rel_base + "styles").c_str();
        rel.append_attribute("Target") =
            styles_part.substr(folder_of(impl_->workbook_part).size()).c_str();
    }

    pugi::xml_document types =
        Impl::parse(impl_->read(src, "[Content_Types].xml"), "[Content_Types].xml");
    auto types_root = types.document_element();
    std::set<std::string> overridden;
    // Overrides of removed parts are dropped, and the ones left are noted, so override_type never
    // adds a second override for a part.
    for (auto o = types_root.first_child(); o;) {
        auto next = o.next_sibling();
        const std::string part = resolve_part("", o.attribute("PartName").value());
        if (local_name(o) == "Override") {
            if (removed.count(part))
                types_root.remove_child(o);
            else
                overridden.insert(part);
        }
        o = next;
    }
    auto override_type = [&](const std::string& part, const char* type) {
        if (overridden.count(part))
            return;
        auto o = types_root.append_child((prefix_of(types_root) + "Override").c_str());
        o.append_attribute("PartName") = ("/" + part).c_str();
        o.append_attribute("ContentType") = type;
    };
    for (const auto& [part, stream] : new_parts)
        override_type(part,
                      "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
    if (new_sst)
        override_type(
            sst_part,
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
    if (!styles_part.empty())
        override_type(styles_part,
                      "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");

    // Parts whose text is replaced, by part name; the styles and extended properties join the map
    // when they change.
    std::map<std::string, std::string> replaced{
        {impl_->workbook_part, serialize(book)},
        {impl_->workbook_rels, serialize(rels)},
        {"[Content_Types].xml", serialize(types)},
    };
    if (!styles_text.empty())
        replaced[styles_part] = styles_text;
    // The extended properties are updated only when the package has them, with the titles in the
    // slots' order.
    if (!impl_->app_part.empty() && Impl::exists(src, impl_->app_part)) {
        pugi::xml_document app = Impl::parse(impl_->read(src, impl_->app_part), impl_->app_part);
        std::vector<std::string> names, gone;
        std::set<std::string> added;
        for (const auto& slot : slots) {
            names.push_back(slot.existing ? sheets[*slot.existing].name : slot.fresh->name);
            if (!slot.existing)
                added.insert(slot.fresh->name);
        }
        for (std::size_t i = 0; i < sheets.size(); ++i)
            if (new_index[i] < 0)
                gone.push_back(sheets[i].name);
        if (update_app_properties(app, names, added, gone))
            replaced[impl_->app_part] = serialize(app);
    }

    // The shared strings: the workbook's own entries, then the new ones, split where a
    // marker stands for them.
    std::string sst_text;
    if (!new_sst && !sst_part.empty()) {
        auto root = sst_doc.document_element();
        // New entries are written without a prefix, so a root that uses one also gets the main
        // namespace as its default.
        if (!prefix_of(root).empty() && !root.attribute("xmlns"))
            root.append_attribute("xmlns") = main_ns.c_str();
        // A processing instruction marks where the new entries go, and the serialized text is
        // split there into head and tail.
        root.append_child(pugi::node_pi).set_name("tabulon-new-strings");
        sst_text = serialize(sst_doc);
    }
    const std::string marker = "<?tabulon-new-strings?>";
    const auto cut = sst_text.find(marker);
    SharedStringStream sst_stream(
        sst,
        [&] {
            // The head is made when the part is opened, after every new sheet was read. The counts
            // add the new texts to the old ones, and the text before the marker is the root's
            // start tag and the old entries.
            if (sst_text.empty())
                return std::string(kXmlHead) + "<sst xmlns=\"" + main_ns + "\" count=\"" +
                       std::to_string(sst.total()) + "\" uniqueCount=\"" +
                       std::to_string(sst.unique()) + "\">";
            auto root = sst_doc.document_element();
            root.remove_attribute("count");
            root.remove_attribute("uniqueCount");
            root.append_attribute("count") = old_total + sst.total();
            root.append_attribute("uniqueCount") = old_unique + sst.unique();
            const std::string text = serialize(sst_doc);
            return text.substr(0, text.find(marker));
        },
        sst_text.empty() ? std::string("</sst>") : sst_text.substr(cut + marker.size()));

    PackageWriter pkg(file);
    // Source entries keep their order. Removed parts are skipped, and the shared strings are left
    // for the end.
    for (zip_int64_t i = 0; i < entries; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const std::string name = zip_get_name(src, index, 0);
        if (removed.count(name) || name == sst_part)
            continue;
        const auto it = replaced.find(name);
        // A rewritten kept sheet streams its new start and the rest of its text, a spliced one
        // gives compressed bytes, a replaced part gets its new text, and any other part is copied
        // as stored.
        if (const auto kept = kept_parts.find(name); kept != kept_parts.end()) {
            pkg.add_stream(name, *kept->second);
        } else if (const auto splice = spliced_parts.find(name); splice != spliced_parts.end()) {
            pkg.add_spliced(name, *splice->second);
        } else if (it != replaced.end()) {
            pkg.add_text(name, it->second);
            replaced.erase(it);
        } else {
            pkg.add_raw(name, src, index);
        }
    }
    // Replaced parts the source did not have, such as a new styles part.
    for (auto& [name, text] : replaced)
        pkg.add_text(name, text);
    // New sheets go after the source's parts and before the shared strings, which are read last so
    // that every new text has its number.
    for (auto& [part, stream] : new_parts)
        pkg.add_stream(part, *stream);
    if (!sst_part.empty())
        pkg.add_stream(sst_part, sst_stream);
    pkg.close();
}

} // namespace workbook
