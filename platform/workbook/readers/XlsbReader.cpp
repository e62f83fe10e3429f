#include "platform/workbook/Encoding.h"
#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/readers/Readers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace workbook::detail {

namespace {

// Record numbers of the binary OOXML workbook.
enum : std::uint32_t {
    kRowHeader = 0,
    kCellBlank = 1,
    kCellRk = 2,
    kCellError = 3,
    kCellBool = 4,
    kCellReal = 5,
    kCellSt = 6,
    kCellIsst = 7,
    kFmlaString = 8,
    kFmlaNum = 9,
    kFmlaBool = 10,
    kFmlaError = 11,
    // The short forms of the cell records name no column: theirs follows the row's previous
    // cell.
    kShortBlank = 12,
    kShortRk = 13,
    kShortError = 14,
    kShortBool = 15,
    kShortReal = 16,
    kShortSt = 17,
    kShortIsst = 18,
    kSstItem = 19,
    kFutureBegin = 35,
    kFutureEnd = 36,
    kAlternateBegin = 37,
    kAlternateEnd = 38,
    kCellMeta = 49,
    kValueMeta = 50,
    kFmt = 44,
    kXf = 47,
    kColInfo = 60,
    kCellRString = 62,
    kName = 39,
    kWbProp = 153,
    kBeginSheetData = 145,
    kEndSheetData = 146,
    kBundleSheet = 156,
    kMergeCell = 176,
    kArrayFormula = 426,
    kTableFormula = 427,
    kSharedFormula = 428,
    kBeginCellXfs = 617,
    kEndCellXfs = 618,
    kRowDescent = 1024,
};

// The value a cell record holds.
enum class CellValue : std::uint8_t { Blank, Rk, Error, Bool, Real, Text, SharedText, RichText };

struct CellRecord {
    CellValue value;
    bool short_form; // names no column
};

// The cell records of every kind the format defines (a formula's with its cached value);
// nullopt for any other record.
std::optional<CellRecord> cell_record(std::uint32_t type) {
    switch (type) {
    case kCellBlank:
        return CellRecord{CellValue::Blank, false};
    case kCellRk:
        return CellRecord{CellValue::Rk, false};
    case kCellError:
    case kFmlaError:
        return CellRecord{CellValue::Error, false};
    case kCellBool:
    case kFmlaBool:
        return CellRecord{CellValue::Bool, false};
    case kCellReal:
    case kFmlaNum:
        return CellRecord{CellValue::Real, false};
    case kCellSt:
    case kFmlaString:
        return CellRecord{CellValue::Text, false};
    case kCellIsst:
        return CellRecord{CellValue::SharedText, false};
    case kCellRString:
        return CellRecord{CellValue::RichText, false};
    case kShortBlank:
        return CellRecord{CellValue::Blank, true};
    case kShortRk:
        return CellRecord{CellValue::Rk, true};
    case kShortError:
        return CellRecord{CellValue::Error, true};
    case kShortBool:
        return CellRecord{CellValue::Bool, true};
    case kShortReal:
        return CellRecord{CellValue::Real, true};
    case kShortSt:
        return CellRecord{CellValue::Text, true};
    case kShortIsst:
        return CellRecord{CellValue::SharedText, true};
    default:
        return std::nullopt;
    }
}

// A cell record: its column (left out by the short forms), its style (three bytes of an index
// into the cell formats, then a byte of flags), then its value.
constexpr std::size_t kCellColumnSize = 4, kCellStyleSize = 4;
constexpr std::uint32_t kCellStyleIndex = 0xFFFFFF;
// The length of a null text (a cell's text or a relationship id that is not there).
constexpr std::uint32_t kNullText = 0xFFFFFFFF;

// A row header starts with its row.
constexpr std::size_t kRowHeaderRow = 0, kRowHeaderMinSize = 4;
// A merged range: first and last row, first and last column, four bytes each.
constexpr std::size_t kMergeFirstRow = 0, kMergeLastRow = 4, kMergeFirstColumn = 8,
                      kMergeLastColumn = 12, kMergeCellSize = 16;
// A column's width: first and last column, then the width in 1/256 of a character.
constexpr std::size_t kColInfoFirst = 0, kColInfoLast = 4, kColInfoWidth = 8, kColInfoMinSize = 12;
constexpr double kWidthUnitsPerCharacter = 256.0;

// Follows the records of future versions and their alternate content, which hold no cells of
// this version.
class FutureNesting {
public:
    // Takes the next record; true when it is of this version, outside every future record.
    bool of_this_version(std::uint32_t type) {
        if (type == kFutureBegin || type == kAlternateBegin)
            ++depth_;
        else if (type == kFutureEnd || type == kAlternateEnd)
            depth_ = std::max(0, depth_ - 1);
        else
            return depth_ == 0;
        return false;
    }

private:
    int depth_ = 0;
};

// Records of a sheet's cell table that carry no cell: a formula shared by a range, an array
// or table formula, a cell's metadata, a row's descent.
bool is_cell_table_companion(std::uint32_t type) {
    return type == kArrayFormula || type == kTableFormula || type == kSharedFormula ||
           type == kCellMeta || type == kValueMeta || type == kRowDescent;
}

std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A length-prefixed UTF-16 string at data[*pos]; false when it does not fit (or is null).
bool wide_string(const std::uint8_t* data, std::size_t size, std::size_t* pos, std::string& out) {
    if (*pos + 4 > size)
        return false;
    const std::uint32_t count = u32(data + *pos);
    if (count == kNullText || count > (size - *pos - 4) / 2)
        return false;
    // Every UTF-16 unit gives at least one byte of UTF-8: a string of more units than a cell's
    // text may hold bytes is refused unread, a shorter one once its UTF-8 is known.
    if (count > kMaxCellText)
        throw_cell_text_too_long();
    const std::uint8_t* p = data + *pos + 4;
    *pos += 4 + static_cast<std::size_t>(count) * 2;
    std::string text;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t unit = u16(p + 2 * i);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) {
            const std::uint32_t low = u16(p + 2 * (i + 1));
            if (low >= 0xDC00 && low < 0xE000) {
                append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(text, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    append_cell_text(out, text.data(), text.size());
    return true;
}

// A sheet's entry in the workbook part: the sheet and the relationship that names its part.
struct SheetEntry {
    SheetInfo sheet;
    std::string rel_id;
};

// The fields of a sheet's entry after its first `skip` bytes: the tab id, the relationship id
// (null for none) and the name; nullopt unless they fill the entry to its end.
std::optional<SheetEntry> sheet_fields(const std::uint8_t* d, std::size_t n, std::size_t skip) {
    if (n < skip + 4)
        return std::nullopt;
    SheetEntry entry;
    std::size_t pos = skip + 4;
    if (!wide_string(d, n, &pos, entry.rel_id)) {
        if (pos + 4 > n || u32(d + pos) != kNullText)
            return std::nullopt;
        pos += 4;
    }
    if (!wide_string(d, n, &pos, entry.sheet.name) || pos != n || entry.sheet.name.empty())
        return std::nullopt;
    const std::uint32_t state = u32(d);
    entry.sheet.visibility = state == 1   ? Visibility::Hidden
                             : state == 2 ? Visibility::VeryHidden
                                          : Visibility::Visible;
    return entry;
}

// A sheet's entry: its state, tab id, relationship id and name; or, as workbooks saved by early
// builds of the program that made the format have it, eight bytes before the tab id instead of
// four. An entry that is neither names no sheet that could be read: the workbook is damaged.
SheetEntry sheet_entry(const std::uint8_t* d, std::size_t n) {
    if (auto entry = sheet_fields(d, n, 4))
        return *entry;
    if (auto entry = sheet_fields(d, n, 8))
        return *entry;
    throw_damaged("a sheet's entry in the workbook part cannot be read");
}

// Splits a part's bytes, arriving in chunks, into records.
class RecordStream {
public:
    template <typename OnRecord>
    void feed(const char* data, std::size_t size, OnRecord&& on_record) {
        buffer_.insert(buffer_.end(), data, data + size);
        std::size_t pos = 0;
        for (;;) {
            std::size_t p = pos;
            std::uint32_t type = 0, length = 0;
            if (!varint(p, 2, type) || !varint(p, 4, length))
                break;
            if (buffer_.size() - p < length)
                break;
            on_record(type, buffer_.data() + p, static_cast<std::size_t>(length));
            pos = p + length;
        }
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos));
    }

private:
    bool varint(std::size_t& p, int max_bytes, std::uint32_t& value) {
        value = 0;
        for (int i = 0; i < max_bytes; ++i) {
            if (p >= buffer_.size())
                return false;
            const std::uint8_t b = buffer_[p++];
            value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80))
                return true;
        }
        return true;
    }
    std::vector<std::uint8_t> buffer_;
};

class XlsbReader final : public StoredReader {
public:
    XlsbReader(std::unique_ptr<ZipPackage> package, const std::string& workbook_part)
        : package_(std::move(package)) {
        info_.format = FileFormat::Xlsb;
        read_workbook(workbook_part);
    }

    void read_sheet(std::size_t sheet, const RowCallback& on_row, SheetLayout* layout) override;

private:
    template <typename OnRecord>
    void read_records(const std::string& part, std::size_t cap, OnRecord&& on_record) {
        RecordStream records;
        package_->read(part, cap, [&](const char* data, std::size_t size) {
            records.feed(data, size, on_record);
            return true;
        });
    }
    void read_workbook(const std::string& part);
    void read_styles(const std::string& part);
    void read_shared_strings(const std::string& part);
    // Reads a cell record of the given kind: its column (next_column for a short form), its
    // format and its value; an inline text goes to text. False for a cell without a value.
    // Throws WorkbookError when the record is too short for its kind.
    bool read_cell(const CellRecord& kind, const std::uint8_t* d, std::size_t n,
                   std::uint32_t next_column, RowCell& cell, std::string& text) const;

    // One read_sheet call's place in its sheet: the row being gathered, the column a short cell
    // record stands in, whether the records are among the cells. Each call has its own, so a
    // call may begin while another waits in its callback.
    struct SheetScan {
        SheetScan(const std::string& name, SheetLayout* layout, const RowCallback& on_row)
            : name(name), layout(layout), rows(on_row) {}
        const std::string& name;
        SheetLayout* layout;
        RowGatherer rows;
        FutureNesting nesting;
        std::uint32_t next_column = 0;
        bool in_sheet_data = false;
    };
    // One record of the sheet part, outside the records of future versions.
    void read_sheet_record(std::uint32_t type, const std::uint8_t* d, std::size_t n,
                           SheetScan& scan) const;
    // A cell record, checked against the sheet's limits, added to the row unless it holds no
    // value.
    void add_cell(const CellRecord& kind, const std::uint8_t* d, std::size_t n,
                  SheetScan& scan) const;

    std::unique_ptr<ZipPackage> package_;
    std::vector<std::string> sheet_parts_;
    std::vector<std::uint16_t> xf_formats_;
    std::string sst_text_;
    std::vector<std::uint32_t> sst_offsets_{0};
};

void XlsbReader::read_workbook(const std::string& part) {
    std::vector<std::string> ids;
    read_records(part, kMaxSmallPart,
                 [&](std::uint32_t type, const std::uint8_t* d, std::size_t n) {
                     if (type == kWbProp && n >= 4) {
                         if (u32(d) & 1)
                             info_.date_system = DateSystem::Date1904;
                     } else if (type == kBundleSheet) {
                         const SheetEntry entry = sheet_entry(d, n);
                         ids.push_back(entry.rel_id);
                         info_.sheets.push_back(entry.sheet);
                     } else if (type == kName && n >= 13) {
                         DefinedNameInfo name;
                         const std::uint32_t tab = u32(d + 5);
                         name.sheet = tab == 0xFFFFFFFFu ? -1 : static_cast<int>(tab);
                         std::size_t pos = 9;
                         if (wide_string(d, n, &pos, name.name))
                             info_.defined_names.push_back(std::move(name));
                     }
                 });
    const auto rels = read_relationships(*package_, part);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        std::string target;
        for (const auto& r : rels)
            if (r.id == ids[i]) {
                target = r.target;
                if (r.type == "chartsheet")
                    info_.sheets[i].kind = SheetKind::Chart;
                else if (r.type == "dialogsheet")
                    info_.sheets[i].kind = SheetKind::Dialog;
                else if (r.type == "xlMacrosheet" || r.type == "xlIntlMacrosheet")
                    info_.sheets[i].kind = SheetKind::Macro;
            }
        sheet_parts_.push_back(target);
    }
    for (const auto& r : rels) {
        if (r.type == "styles" && package_->has(r.target))
            read_styles(r.target);
        else if (r.type == "sharedStrings" && package_->has(r.target))
            read_shared_strings(r.target);
    }
}

void XlsbReader::read_styles(const std::string& part) {
    std::unordered_map<unsigned, std::string> custom;
    std::vector<unsigned> xf_ids;
    bool in_cell_xfs = false;
    read_records(part, kMaxSmallPart,
                 [&](std::uint32_t type, const std::uint8_t* d, std::size_t n) {
                     if (type == kFmt && n >= 2) {
                         std::size_t pos = 2;
                         std::string code;
                         wide_string(d, n, &pos, code);
                         custom[u16(d)] = code;
                     } else if (type == kBeginCellXfs)
                         in_cell_xfs = true;
                     else if (type == kEndCellXfs)
                         in_cell_xfs = false;
                     else if (type == kXf && in_cell_xfs && n >= 4)
                         xf_ids.push_back(u16(d + 2));
                 });
    FormatTable table(info_);
    for (unsigned id : xf_ids)
        xf_formats_.push_back(table.for_id(id, custom));
}

void XlsbReader::read_shared_strings(const std::string& part) {
    std::string text;
    read_records(part, kMaxLargePart,
                 [&](std::uint32_t type, const std::uint8_t* d, std::size_t n) {
                     if (type != kSstItem)
                         return;
                     text.clear();
                     std::size_t pos = 1;
                     if (n >= 1)
                         wide_string(d, n, &pos, text);
                     sst_text_ += text;
                     if (sst_text_.size() > UINT32_MAX)
                         throw_damaged("the shared strings are too large");
                     sst_offsets_.push_back(static_cast<std::uint32_t>(sst_text_.size()));
                 });
}

bool XlsbReader::read_cell(const CellRecord& kind, const std::uint8_t* d, std::size_t n,
                           std::uint32_t next_column, RowCell& cell, std::string& text) const {
    // The column (but in a short form) and the style come first, then the value.
    const std::size_t head = (kind.short_form ? 0 : kCellColumnSize) + kCellStyleSize;
    std::size_t value_size = 0;
    switch (kind.value) {
    case CellValue::Blank:
        break;
    case CellValue::Error:
    case CellValue::Bool:
        value_size = 1;
        break;
    case CellValue::Real:
        value_size = 8;
        break;
    case CellValue::Rk:
    case CellValue::Text:
    case CellValue::SharedText:
        value_size = 4;
        break;
    case CellValue::RichText:
        value_size = 5; // a flags byte, then the text
        break;
    }
    if (n < head + value_size)
        throw_damaged("a cell record is too short");
    cell.column = kind.short_form ? next_column : u32(d);
    const std::uint32_t style = u32(d + head - kCellStyleSize) & kCellStyleIndex;
    cell.format = style < xf_formats_.size() ? xf_formats_[style] : 0;
    const CellType number =
        is_date_kind(info_.formats[cell.format].kind) ? CellType::DateTime : CellType::Number;
    const std::uint8_t* v = d + head;
    switch (kind.value) {
    case CellValue::Blank:
        return false;
    case CellValue::Rk:
        cell.number = rk_value(u32(v));
        cell.type = number;
        return true;
    case CellValue::Real:
        std::memcpy(&cell.number, v, 8);
        cell.type = number;
        return true;
    case CellValue::Error:
        cell.type = CellType::Error;
        cell.error = v[0];
        return true;
    case CellValue::Bool:
        cell.type = CellType::Boolean;
        cell.number = v[0] ? 1 : 0;
        return true;
    case CellValue::SharedText: {
        const std::uint32_t i = u32(v);
        if (static_cast<std::size_t>(i) + 1 >= sst_offsets_.size())
            return false;
        cell.type = CellType::Text;
        cell.text = std::string_view(sst_text_).substr(sst_offsets_[i],
                                                       sst_offsets_[i + 1] - sst_offsets_[i]);
        return true;
    }
    case CellValue::Text:
    case CellValue::RichText: {
        std::size_t pos = head + (kind.value == CellValue::RichText ? 1 : 0);
        if (u32(d + pos) == kNullText)
            return false;
        if (!wide_string(d, n, &pos, text))
            throw_damaged("a cell's text runs past the end of its record");
        cell.type = CellType::Text;
        return true;
    }
    }
    return false;
}

void XlsbReader::read_sheet(std::size_t sheet, const RowCallback& on_row, SheetLayout* layout) {
    if (sheet >= info_.sheets.size())
        throw WorkbookError(ErrorKind::NoSuchSheet,
                            "The workbook has no sheet number " + std::to_string(sheet + 1) + ".");
    if (info_.sheets[sheet].kind != SheetKind::Worksheet || sheet_parts_[sheet].empty() ||
        !package_->has(sheet_parts_[sheet]))
        return;
    SheetScan scan(info_.sheets[sheet].name, layout, on_row);
    read_records(sheet_parts_[sheet], kMaxLargePart,
                 [&](std::uint32_t type, const std::uint8_t* d, std::size_t n) {
                     if (!scan.rows.stopped() && scan.nesting.of_this_version(type))
                         read_sheet_record(type, d, n, scan);
                 });
    scan.rows.flush();
}

void XlsbReader::read_sheet_record(std::uint32_t type, const std::uint8_t* d, std::size_t n,
                                   SheetScan& scan) const {
    if (const auto kind = cell_record(type)) {
        add_cell(*kind, d, n, scan);
        return;
    }
    switch (type) {
    case kRowHeader:
        scan.rows.start_row(n >= kRowHeaderMinSize ? u32(d + kRowHeaderRow) : scan.rows.row());
        check_sheet_limits(kOoxmlLimits, scan.name, scan.rows.row(), 0);
        scan.next_column = 0;
        return;
    case kBeginSheetData:
    case kEndSheetData:
        scan.in_sheet_data = type == kBeginSheetData;
        return;
    case kMergeCell:
        if (scan.layout && n >= kMergeCellSize)
            scan.layout->merged.push_back({u32(d + kMergeFirstRow), u32(d + kMergeFirstColumn),
                                           u32(d + kMergeLastRow), u32(d + kMergeLastColumn)});
        return;
    case kColInfo:
        if (scan.layout && n >= kColInfoMinSize)
            scan.layout->column_widths.push_back(
                {u32(d + kColInfoFirst), u32(d + kColInfoLast),
                 u32(d + kColInfoWidth) / kWidthUnitsPerCharacter});
        return;
    default:
        // A record among the cells that is none this reader knows may hold a cell: the
        // sheet is not read without it.
        if (scan.in_sheet_data && !is_cell_table_companion(type))
            throw_damaged("the sheet '" + scan.name + "' holds a record of type " +
                          std::to_string(type) + " among its cells, which cannot be read");
    }
}

void XlsbReader::add_cell(const CellRecord& kind, const std::uint8_t* d, std::size_t n,
                          SheetScan& scan) const {
    RowCell cell;
    std::string text;
    const bool has_value = read_cell(kind, d, n, scan.next_column, cell, text);
    check_sheet_limits(kOoxmlLimits, scan.name, scan.rows.row(), cell.column);
    scan.next_column = cell.column + 1;
    if (!has_value)
        return;
    check_room_in_row(kOoxmlLimits, scan.name, scan.rows.cell_count());
    if (kind.value == CellValue::Text || kind.value == CellValue::RichText)
        scan.rows.add_text(cell, text);
    else
        scan.rows.add(cell);
}

} // namespace

std::unique_ptr<StoredReader> open_xlsb(std::unique_ptr<ZipPackage> package,
                                        const std::string& workbook_part) {
    return std::make_unique<XlsbReader>(std::move(package), workbook_part);
}

} // namespace workbook::detail
