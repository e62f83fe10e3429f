/*
 * Reads OOXML workbooks from a zip package. Constructing OoxmlReader parses the workbook part for
 * sheet names, visibility, defined names and the 1904 date flag, then follows its relationships to
 * each sheet's part and kind, the styles part and the shared strings. Styles become a table from a
 * cell's style index to a format number, and shared strings are joined into one buffer with an
 * offsets vector marking where each begins and ends. read_sheet then streams one sheet's XML
 * through a SheetHandler, which turns c elements into typed RowCell values, gathers them per row
 * and hands each finished row to a RowSink, stopping once the sink refuses; merged ranges and
 * column widths go to an optional layout.
 */
#include "platform/workbook/ValueRules.h"
#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/readers/Readers.h"
#include "platform/workbook/readers/sheet_pieces.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace workbook::detail {

namespace {

// Only "1", "true" and "on" count as true; a missing attribute (null) counts as false.
bool is_true(const char* v) {
    return v &&
           (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0 || std::strcmp(v, "on") == 0);
}

// Null or text not starting with a digit gives fallback, as does a value beyond unsigned range;
// from_chars stops at the first non-digit, so "12abc" gives 12 and "-1" gives fallback.
unsigned to_unsigned(const char* v, unsigned fallback = 0) {
    if (!v)
        return fallback;
    unsigned out = fallback;
    auto [p, ec] = std::from_chars(v, v + std::strlen(v), out);
    return ec == std::errc{} ? out : fallback;
}

// Leading spaces and plus signs are dropped because from_chars accepts neither; ok holds only when
// the rest parsed entirely, so "1.5x" fails. past_range flags a complete number outside double
// range, such as "1E+400", for which 0 is returned.
double to_double(std::string_view v, bool& ok, bool* past_range = nullptr) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '+'))
        v.remove_prefix(1);
    double out = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    const bool whole = p == v.data() + v.size();
    ok = ec == std::errc{} && whole;
    if (past_range)
        *past_range = ec == std::errc::result_out_of_range && whole;
    return out;
}

// ISO 8601 date and time of t="d" cells: "2024-03-01", "2024-03-01T10:20:30.5", and a time of
// day alone, "13:45:00" or "T13:45:00", which has no date (year 0).
bool parse_iso_datetime(std::string_view v, DateTimeParts& parts) {
    // seconds_at stays -1 unless %n is reached, which happens only after the second colon matches;
    // "13:45" fills h and mi but leaves seconds_at at -1, so seconds are 0.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, seconds_at = -1;
    double s = 0;
    std::string text(v);
    // A time alone starts with 'T' or has a colon and no hyphen: "13:45:00" qualifies,
    // "2024-03-01T10:20" does not.
    const bool time_alone =
        !text.empty() && (text[0] == 'T' || (text.find(':') != std::string::npos &&
                                             text.find('-') == std::string::npos));
    if (time_alone) {
        if (text[0] == 'T')
            text.erase(0, 1);
        if (std::sscanf(text.c_str(), "%d:%d:%n", &h, &mi, &seconds_at) < 2)
            return false;
    } else {
        // A date alone scans three fields and leaves the time at midnight; "2024-03-01" gives n =
        // 3, h = mi = 0.
        const int n =
            std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%n", &y, &mo, &d, &h, &mi, &seconds_at);
        if (n < 3 || mo < 1 || mo > 12 || d < 1 || d > 31 || y < 1 || y > 9999)
            return false;
    }
    // Seconds with a fraction are read without regard to the locale's decimal separator.
    if (seconds_at >= 0)
        std::from_chars(text.data() + seconds_at, text.data() + text.size(), s);
    // Seconds up to just under 61 are let through to allow a leap second.
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s >= 61)
        return false;
    // Seconds round to the nearest whole: 30.5 becomes 31.
    parts = {y, mo, d, h, mi, static_cast<int>(s + 0.5)};
    return true;
}

// Keeps the package open for its whole life because read_sheet reads sheet parts long after
// construction; all workbook metadata, styles and shared strings are read in the constructor, so
// errors there surface from open_ooxml.
class OoxmlReader final : public StoredReader {
public:
    OoxmlReader(std::unique_ptr<ZipPackage> package, const std::string& workbook_part)
        : package_(std::move(package)) {
        info_.format = FileFormat::Ooxml;
        read_workbook(workbook_part);
    }

    void read_sheet(std::size_t sheet, const RowCallback& on_row, SheetLayout* layout) override;

private:
    void read_workbook(const std::string& part);
    void read_styles(const std::string& part);
    void read_shared_strings(const std::string& part);

    std::unique_ptr<ZipPackage> package_;
    // One part path per sheet, in the same order as info_.sheets; empty when no relationship
    // matched the sheet's id.
    std::vector<std::string> sheet_parts_;
    // Indexed by a cell's s attribute, giving a format number in info_.formats; stays empty
    // without a styles part, so every cell then uses format 0.
    std::vector<std::uint16_t> xf_formats_;
    std::string sst_text_;
    // Starts with 0 and gains one end offset per string, so string i spans sst_offsets_[i] to
    // sst_offsets_[i + 1] and the size is the string count plus one.
    std::vector<std::uint32_t> sst_offsets_{0};
};

void OoxmlReader::read_workbook(const std::string& part) {
    struct Handler : XmlHandler {
        WorkbookInfo* info;
        // Relationship ids in sheet order, parallel to info->sheets, so each id's position is its
        // sheet's index.
        std::vector<std::string> ids;
        void start(std::string_view name, const char** atts) override {
            if (name == "workbookPr") {
                if (is_true(attribute(atts, "date1904")))
                    info->date_system = DateSystem::Date1904;
            } else if (name == "sheet") {
                SheetInfo s;
                const char* n = attribute(atts, "name");
                s.name = n ? n : "";
                const char* state = attribute(atts, "state");
                if (state && std::strcmp(state, "hidden") == 0)
                    s.visibility = Visibility::Hidden;
                else if (state && std::strcmp(state, "veryHidden") == 0)
                    s.visibility = Visibility::VeryHidden;
                const char* id = attribute(atts, "id");
                ids.emplace_back(id ? id : "");
                info->sheets.push_back(std::move(s));
            } else if (name == "definedName") {
                DefinedNameInfo d;
                const char* n = attribute(atts, "name");
                d.name = n ? n : "";
                const char* local = attribute(atts, "localSheetId");
                // atoi gives 0 for text that is not a number.
                if (local)
                    d.sheet = std::atoi(local);
                info->defined_names.push_back(std::move(d));
            }
        }
        void end(std::string_view) override {}
        void text(const char*, std::size_t) override {}
    } handler;
    handler.info = &info_;
    parse_xml(*package_, part, kMaxSmallPart, handler);

    const auto rels = read_relationships(*package_, part);
    for (const auto& id : handler.ids) {
        std::string target;
        SheetKind kind = SheetKind::Worksheet;
        // If several relationships carry the same id, the last one's target and type win.
        for (const auto& r : rels)
            if (r.id == id) {
                target = r.target;
                if (r.type == "chartsheet")
                    kind = SheetKind::Chart;
                else if (r.type == "dialogsheet")
                    kind = SheetKind::Dialog;
                else if (r.type == "xlMacrosheet" || r.type == "xlIntlMacrosheet")
                    kind = SheetKind::Macro;
            }
        // sheet_parts_ gains one entry per id, so its size is the index of the sheet this id
        // belongs to.
        info_.sheets[sheet_parts_.size()].kind = kind;
        sheet_parts_.push_back(target);
    }
    // Styles and shared strings are read only when the target exists in the package; otherwise
    // cells fall back to format 0 and shared string cells are dropped.
    for (const auto& r : rels) {
        if (r.type == "styles" && package_->has(r.target))
            read_styles(r.target);
        else if (r.type == "sharedStrings" && package_->has(r.target))
            read_shared_strings(r.target);
    }
}

void OoxmlReader::read_styles(const std::string& part) {
    struct Handler : XmlHandler {
        std::unordered_map<unsigned, std::string> custom;
        // Only xf elements inside cellXfs are kept, since cellStyleXfs holds xf elements too;
        // their order is the style index cells refer to.
        std::vector<unsigned> xf_ids;
        bool in_cell_xfs = false;
        void start(std::string_view name, const char** atts) override {
            if (name == "numFmt") {
                const char* code = attribute(atts, "formatCode");
                // A numFmt without numFmtId maps to id 0; a repeated id keeps its last code.
                custom[to_unsigned(attribute(atts, "numFmtId"))] = code ? code : "";
            } else if (name == "cellXfs")
                in_cell_xfs = true;
            else if (name == "xf" && in_cell_xfs)
                xf_ids.push_back(to_unsigned(attribute(atts, "numFmtId")));
        }
        void end(std::string_view name) override {
            if (name == "cellXfs")
                in_cell_xfs = false;
        }
        void text(const char*, std::size_t) override {}
    } handler;
    parse_xml(*package_, part, kMaxSmallPart, handler);
    // for_id resolves each style's numFmtId, using the custom codes, to a format number, kept per
    // style in order.
    FormatTable table(info_);
    xf_formats_.reserve(handler.xf_ids.size());
    for (unsigned id : handler.xf_ids)
        xf_formats_.push_back(table.for_id(id, handler.custom));
}

// Each si yields exactly one entry, even when empty, so positions stay aligned with the indices in
// s cells; text of every t in an si, rich runs included, is joined, while t inside rPh phonetic
// runs is skipped.
void OoxmlReader::read_shared_strings(const std::string& part) {
    struct Handler : XmlHandler {
        OoxmlReader* self;
        std::string current;
        int depth_phonetic = 0;
        bool in_si = false, in_t = false;
        void start(std::string_view name, const char**) override {
            if (name == "si") {
                in_si = true;
                current.clear();
            } else if (name == "rPh")
                ++depth_phonetic;
            else if (name == "t" && in_si && depth_phonetic == 0)
                in_t = true;
        }
        void end(std::string_view name) override {
            if (name == "t")
                in_t = false;
            else if (name == "rPh")
                --depth_phonetic;
            else if (name == "si") {
                in_si = false;
                decode_x_escapes(current);
                self->sst_text_ += current;
                // Offsets are 32-bit, so the joined text may not pass UINT32_MAX bytes.
                if (self->sst_text_.size() > UINT32_MAX)
                    throw_damaged("the shared strings are too large");
                self->sst_offsets_.push_back(static_cast<std::uint32_t>(self->sst_text_.size()));
            }
        }
        void text(const char* data, std::size_t size) override {
            if (in_t)
                append_cell_text(current, data, size);
        }
    } handler;
    handler.self = this;
    scan_xml(*package_, part, kMaxLargePart, handler);
}

// Streams sheetData; merged ranges and column widths go to the layout.
class SheetHandler final : public SheetXmlHandler {
public:
    SheetHandler(const WorkbookInfo& info, const std::string& sheet,
                 const std::vector<std::uint16_t>& xf_formats, const std::string& sst_text,
                 const std::vector<std::uint32_t>& sst_offsets, RowSink& rows, SheetLayout* layout,
                 bool piece)
        : info_(info), sheet_(sheet), xf_formats_(xf_formats), sst_text_(sst_text),
          sst_offsets_(sst_offsets), rows_(rows), layout_(layout), piece_(piece) {}

    // Names are sorted by length first so most elements cost one size compare; t captures only
    // inside an inline string, and is clears the value so only its own text gathers.
    void start(std::string_view name, const char** atts) override {
        switch (name.size()) {
        case 1:
            if (name[0] == 'c')
                start_cell(atts);
            else if (name[0] == 'v')
                capture_ = true, value_.clear();
            else if (name[0] == 't' && in_inline_)
                capture_ = true;
            return;
        case 2:
            if (name == "is")
                in_inline_ = true, value_.clear();
            return;
        case 3:
            if (name == "row")
                start_row(atts);
            else if (name == "col" && layout_)
                add_column(atts);
            else if (name == "rPh")
                ++phonetic_;
            return;
        default:
            if (name == "mergeCell" && layout_)
                add_merge(atts);
        }
    }

    // Closing sheetData flushes the last row, which has no later row start to flush it.
    void end(std::string_view name) override {
        if (name.size() == 1) {
            if (name[0] == 'c')
                end_cell();
            else if (name[0] == 'v' || name[0] == 't')
                capture_ = false;
        } else if (name == "row")
            flush_row();
        else if (name == "is")
            in_inline_ = false;
        else if (name == "rPh")
            --phonetic_;
        else if (name == "sheetData")
            flush_row();
    }

    // Text inside rPh phonetic runs is ignored.
    void text(const char* data, std::size_t size) override {
        if (capture_ && phonetic_ == 0)
            append_cell_text(value_, data, size);
    }

    void end_piece() override { flush_row(); }

private:
    // A new row first sends the previous one. A row without r follows the previous row, or is row
    // 0 if first; in a piece with no row seen yet its number would depend on earlier rows, so
    // UnnumberedPieceStart is thrown.
    void start_row(const char** atts) {
        flush_row();
        const char* r = attribute(atts, "r");
        if (piece_ && !have_row_ && !r)
            throw UnnumberedPieceStart{};
        // Example: r="5" then an unnumbered row give indices 4 and 5.
        row_ = r ? row_index(r) : (have_row_ ? row_ + 1 : 0);
        check_sheet_limits(kOoxmlLimits, sheet_, row_, 0);
        have_row_ = true;
        next_column_ = 0;
    }

    // Attribute names may carry a namespace prefix, so only the part after the last colon is
    // compared. An r on another row than the current one flushes the current row, so cells follow
    // their own reference.
    void start_cell(const char** atts) {
        column_ = next_column_;
        style_ = 0;
        type_ = 'n';
        for (const char** a = atts; *a; a += 2) {
            const char* n = a[0];
            if (const char* colon = std::strrchr(n, ':'))
                n = colon + 1;
            if (n[0] == 'r' && n[1] == 0) {
                std::uint32_t col, row;
                if (parse_cell_reference(a[1], col, row)) {
                    column_ = col;
                    if (have_row_ && row != row_)
                        flush_row();
                    row_ = row;
                    have_row_ = true;
                }
            } else if (n[0] == 's' && n[1] == 0)
                style_ = to_unsigned(a[1]);
            else if (n[0] == 't' && n[1] == 0)
                type_ = std::strcmp(a[1], "inlineStr") == 0 ? 'i'
                        : std::strcmp(a[1], "str") == 0     ? 'f'
                                                            : a[1][0];
        }
        check_sheet_limits(kOoxmlLimits, sheet_, row_, column_);
        // A following cell without r takes the next column: after B3, index 2 (column C).
        next_column_ = column_ + 1;
        value_.clear();
        in_cell_ = true;
    }

    // Cells with an empty or unreadable value are dropped rather than stored.
    void end_cell() {
        if (!in_cell_)
            return;
        in_cell_ = false;
        RowCell cell;
        cell.column = column_;
        // A style index outside the table falls back to format 0.
        cell.format = style_ < xf_formats_.size() ? xf_formats_[style_] : 0;
        const FormatKind kind = info_.formats[cell.format].kind;
        bool ok = false;
        switch (type_) {
        case 'n': {
            if (value_.empty())
                return;
            bool past_range = false;
            cell.number = to_double(value_, ok, &past_range);
            if (past_range) {
                // A number no double holds (1.797693134862316E+308 rounded up, 1E+400) keeps
                // its text rather than its cell being lost.
                cell.type = CellType::Text;
                add_text();
                break;
            }
            if (!ok)
                return;
            // Numbers in a date format become DateTime, keeping the serial value.
            cell.type = is_date_kind(kind) ? CellType::DateTime : CellType::Number;
            break;
        }
        case 's': {
            const double index = to_double(value_, ok);
            // The index is parsed as a double, so "3.0" works and 1.7 truncates to 1; it must be
            // below the string count: with two strings the offsets hold three values, so 1 passes
            // (1 + 1 < 3) and 2 is dropped.
            if (!ok || index < 0 || index + 1 >= static_cast<double>(sst_offsets_.size()))
                return;
            const auto i = static_cast<std::size_t>(index);
            cell.type = CellType::Text;
            // The view points into sst_text_, which the reader keeps for its life.
            cell.text = std::string_view(sst_text_).substr(sst_offsets_[i],
                                                           sst_offsets_[i + 1] - sst_offsets_[i]);
            break;
        }
        // Inline and formula texts are stored through add_text because value_ is reused by the
        // next cell; an empty value still gives an empty text cell.
        case 'i':
        case 'f':
            decode_x_escapes(value_);
            cell.type = CellType::Text;
            add_text();
            break;
        case 'b':
            if (value_.empty())
                return;
            cell.type = CellType::Boolean;
            // Any value but "1" or "true" reads as false.
            cell.number = value_ == "1" || value_ == "true" ? 1 : 0;
            break;
        case 'e':
            if (value_.empty())
                return;
            cell.type = CellType::Error;
            cell.error = error_code(value_);
            break;
        case 'd': {
            DateTimeParts parts;
            if (!parse_iso_datetime(value_, parts))
                return;
            cell.type = CellType::DateTime;
            // The ISO date becomes a serial in the workbook's date system, so 1904 workbooks count
            // from their own epoch.
            cell.number = datetime_to_serial(parts, info_.date_system);
            break;
        }
        default:
            return;
        }
        // The row's cell count is checked against the format's limits before each push.
        check_room_in_row(kOoxmlLimits, sheet_, cells_.size());
        cells_.push_back(cell);
    }

    // Inline texts gather in one buffer; the cells' views are set when the row is complete.
    void add_text() {
        // add_text runs before end_cell pushes the cell, so cells_.size() is that cell's index;
        // the span records it with the offset and length in texts_.
        text_spans_.push_back({cells_.size(), texts_.size(), value_.size()});
        texts_ += value_;
    }

    void flush_row() {
        // Rows without cells are not sent, and after the sink once returns false every later row
        // is discarded; the buffers are cleared either way.
        if (!have_row_ || cells_.empty() || stopped_) {
            clear_row();
            return;
        }
        if (!rows_.put(row_, cells_, texts_, text_spans_)) {
            stopped_ = true;
            // stop is set as well so the scan itself can end early.
            stop = true;
        }
        clear_row();
    }

    void clear_row() {
        cells_.clear();
        texts_.clear();
        text_spans_.clear();
    }

    void add_column(const char** atts) {
        // min and max are one-based and inclusive and are stored zero-based: min=2 max=4 width=10
        // gives {1, 3, 10}; missing min means 1, missing max means min, and a column without a
        // readable width is skipped.
        const unsigned first = to_unsigned(attribute(atts, "min"), 1);
        const unsigned last = to_unsigned(attribute(atts, "max"), first);
        const char* width = attribute(atts, "width");
        bool ok = false;
        const double w = width ? to_double(width, ok) : 0;
        if (first >= 1 && last >= first && ok)
            layout_->column_widths.push_back({first - 1, last - 1, w});
    }

    void add_merge(const char** atts) {
        const char* ref = attribute(atts, "ref");
        if (!ref)
            return;
        std::string_view r(ref);
        const auto colon = r.find(':');
        MergedRange m;
        // Only a two-ended ref such as "A1:C3" is kept; a single cell ref without a colon is
        // skipped.
        if (colon == std::string_view::npos ||
            !parse_cell_reference(r.substr(0, colon), m.first_column, m.first_row) ||
            !parse_cell_reference(r.substr(colon + 1), m.last_column, m.last_row))
            return;
        layout_->merged.push_back(m);
    }

    // These refer to the reader's tables and the caller's sink, so a handler must not outlive
    // either.
    const WorkbookInfo& info_;
    const std::string& sheet_;
    const std::vector<std::uint16_t>& xf_formats_;
    const std::string& sst_text_;
    const std::vector<std::uint32_t>& sst_offsets_;
    RowSink& rows_;
    SheetLayout* layout_;
    const bool piece_;

    // The current row's cells, their joined inline texts and the spans linking the two, cleared
    // after each flush.
    std::vector<RowCell> cells_;
    std::string texts_;
    std::vector<TextSpan> text_spans_;
    std::string value_;
    std::uint32_t row_ = 0, column_ = 0, next_column_ = 0;
    unsigned style_ = 0;
    char type_ = 'n';
    int phonetic_ = 0;
    bool have_row_ = false, in_cell_ = false, in_inline_ = false;
    bool capture_ = false, stopped_ = false;
};

void OoxmlReader::read_sheet(std::size_t sheet, const RowCallback& on_row, SheetLayout* layout) {
    // The message numbers sheets from 1, while sheet is zero-based.
    if (sheet >= info_.sheets.size())
        throw WorkbookError(ErrorKind::NoSuchSheet,
                            "The workbook has no sheet number " + std::to_string(sheet + 1) + ".");
    // Chart, dialog and macro sheets, and sheets whose part is unknown or absent, yield no rows
    // and no error.
    if (info_.sheets[sheet].kind != SheetKind::Worksheet || sheet_parts_[sheet].empty() ||
        !package_->has(sheet_parts_[sheet]))
        return;
    const std::string& name = info_.sheets[sheet].name;
    // Every handler built shares the reader's style and string tables by reference; piece tells it
    // whether it reads a piece, which changes how an unnumbered first row is treated.
    const MakeSheetHandler make = [this, &name](RowSink& rows, SheetLayout* piece_layout,
                                                bool piece) {
        return std::make_unique<SheetHandler>(info_, name, xf_formats_, sst_text_, sst_offsets_,
                                              rows, piece_layout, piece);
    };
    scan_sheet_xml(*package_, sheet_parts_[sheet], kMaxLargePart, make, on_row, layout, sheet_scan);
}

} // namespace

// Turns a one-based row number into a zero-based index: "5" gives 4. "0" and numbers past 32 bits
// give UINT32_MAX, and text not starting with a digit gives 0.
std::uint32_t row_index(const char* v) {
    std::uint64_t number = 1;
    const auto [p, ec] = std::from_chars(v, v + std::strlen(v), number);
    if (ec == std::errc::result_out_of_range || (ec == std::errc{} && number == 0) ||
        number > UINT32_MAX)
        return UINT32_MAX;
    return ec == std::errc{} ? static_cast<std::uint32_t>(number - 1) : 0;
}

// The whole workbook part, styles and shared strings are read before this returns, so their errors
// propagate from here.
std::unique_ptr<StoredReader> open_ooxml(std::unique_ptr<ZipPackage> package,
                                         const std::string& workbook_part) {
    return std::make_unique<OoxmlReader>(std::move(package), workbook_part);
}

} // namespace workbook::detail
