#include "platform/workbook/Encoding.h"
#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/containers/CompoundFile.h"
#include "platform/workbook/readers/Readers.h"
#include "platform/workbook/readers/biff_records.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <optional>
#include <unordered_map>

namespace workbook::detail {

namespace {

// Record numbers of the binary workbook format.
enum : std::uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kName = 0x0018,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kCodePage = 0x0042,
    kColInfo = 0x007D,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kXf = 0x00E0,
    kMergedCells = 0x00E5,
    kRString = 0x00D6,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kFormat = 0x041E,
    kBof = 0x0809,
};

// The versions a BOF record names.
constexpr std::uint16_t kBiff8 = 0x0600, kBiff5 = 0x0500;

// The "_xlnm." name of a built-in name's one-character code.
std::string builtin_name(unsigned code) {
    static const char* const names[] = {
        "Consolidate_Area", "Auto_Open",       "Auto_Close",   "Extract",        "Database",
        "Criteria",         "Print_Area",      "Print_Titles", "Recorder",       "Data_Form",
        "Auto_Activate",    "Auto_Deactivate", "Sheet_Title",  "_FilterDatabase"};
    if (code < std::size(names))
        return std::string("_xlnm.") + names[code];
    return "_xlnm.Builtin_" + std::to_string(code);
}

std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
double f64(const std::uint8_t* p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// A cell record starts with its row, its column and its cell format (an index into the XF
// records), two bytes each; its value follows.
constexpr std::size_t kCellRow = 0, kCellColumn = 2, kCellXf = 4, kCellValue = 6;
struct CellHeader {
    std::uint16_t row, column, xf;
};

// The shortest record of each kind of cell: NUMBER holds a double, RK an RK number,
// LABELSST a shared string's index, BOOLERR a value and a flag telling an error from a
// boolean; LABEL and RSTRING hold at least their text's length.
constexpr std::size_t kNumberSize = kCellValue + 8, kRkSize = kCellValue + 4,
                      kLabelSstSize = kCellValue + 4, kBoolErrSize = kCellValue + 2,
                      kLabelMinSize = kCellValue + 2;
constexpr std::size_t kBoolErrValue = kCellValue, kBoolErrIsError = kCellValue + 1;

// MULRK: the row and the first column, then six bytes for each cell (its XF index and RK
// number), then the last column.
constexpr std::size_t kMulRkEntries = 4, kMulRkEntrySize = 6, kMulRkFixedSize = 6;
constexpr std::size_t kMulRkEntryXf = 0, kMulRkEntryRk = 2;

// FORMULA: the cached result (8 bytes), option flags (2) and a reserved field (4) follow the
// cell's header, then the formula. A result is a double unless its last two bytes are
// 0xFFFF: then its first byte names its kind and its third byte holds a boolean's or an
// error's value.
constexpr std::size_t kFormulaMinSize = kCellValue + 8 + 2 + 4;
constexpr std::size_t kResultKind = 0, kResultValue = 2, kResultMarker = 6;
constexpr std::uint16_t kResultNotANumber = 0xFFFF;
// The kinds of a result that is not a number; any other is an empty text.
enum : std::uint8_t { kResultText = 0, kResultBoolean = 1, kResultError = 2 };

// MERGEDCELLS: a count, then ranges of eight bytes (first and last row, first and last
// column).
constexpr std::size_t kMergedCountSize = 2, kMergedRangeSize = 8;
constexpr std::size_t kRangeFirstRow = 0, kRangeLastRow = 2, kRangeFirstColumn = 4,
                      kRangeLastColumn = 6;

// COLINFO: the first and last column and their width in 1/256 of a character.
constexpr std::size_t kColInfoFirst = 0, kColInfoLast = 2, kColInfoWidth = 4, kColInfoMinSize = 6;
constexpr double kWidthUnitsPerCharacter = 256.0;

// Runs `decode` on a record that no cell needs; a record it finds damaged is skipped, so one
// broken record does not cost the workbook.
template <typename Decode> void skipping_damage(Decode&& decode) {
    try {
        decode();
    } catch (const WorkbookError& e) {
        if (e.kind() != ErrorKind::Damaged)
            throw;
    }
}

// Follows the BOF and EOF records of a sheet's substream and of those nested in it (the cached
// values of an embedded chart), which hold no cells of the sheet.
class SubstreamNesting {
public:
    // Takes the next record; true when it belongs to the sheet's own substream.
    bool sheets_own(std::uint16_t type) {
        if (type == kBof)
            ++depth_;
        else if (type == kEof)
            --depth_;
        else
            return depth_ == 1;
        return false;
    }
    // The sheet's own EOF record was met.
    bool ended() const { return depth_ == 0; }

private:
    int depth_ = 1; // the sheet's BOF record is read
};

class BiffReader final : public StoredReader {
public:
    explicit BiffReader(CompoundFile::Stream stream) : storage_(std::move(stream.owned)) {
        // A moved vector keeps its buffer, so a view of owned bytes stays valid.
        stream_ = stream.bytes;
        read_globals();
    }

    void read_sheet(std::size_t sheet, const RowCallback& on_row, SheetLayout* layout) override;

private:
    // One read_sheet call's place in its sheet: the row being gathered and a formula cell
    // whose text is in the STRING record to come. Each call has its own, so a call may begin
    // while another waits in its callback.
    struct SheetScan {
        SheetScan(const SheetLimits& limits, const std::string& name, SheetLayout* layout,
                  const RowCallback& on_row)
            : limits(limits), name(name), layout(layout), rows(on_row) {}
        const SheetLimits& limits;
        const std::string& name;
        SheetLayout* layout;
        RowGatherer rows;
        std::optional<RowCell> formula_awaiting_text;
    };
    // Reads one record of the sheet's own substream into the scan.
    void read_sheet_record(Record& r, RecordCursor& cursor, SheetScan& scan);
    // A cell's place and format, checked against the sheet's limits; a cell of another row
    // first hands the row gathered so far over. The second form first checks that the record
    // holds min_size bytes.
    RowCell begin_cell(const CellHeader& at, SheetScan& scan) const;
    RowCell begin_cell(const Record& r, std::size_t min_size, SheetScan& scan) const;
    // Adds a number cell, a date where its format says so.
    void add_number(RowCell cell, double value, SheetScan& scan) const;
    void read_mulrk(const Record& r, SheetScan& scan) const;
    void read_shared_string_cell(const Record& r, SheetScan& scan) const;
    void read_bool_err(const Record& r, SheetScan& scan) const;
    // A formula's cached result; a text result waits for the STRING record that follows.
    void read_formula(const Record& r, SheetScan& scan) const;
    // The STRING record (and its CONTINUE records) after a formula with a text result.
    void read_formula_text(Record& r, RecordCursor& cursor, SheetScan& scan);
    static void read_merged_cells(const Record& r, SheetLayout& layout);
    static void read_column_info(const Record& r, SheetLayout& layout);

    void read_globals();
    std::string codepage_text(const std::uint8_t* data, std::size_t size);
    // A cell string of a LABEL, RSTRING or STRING record starting at data.
    std::string cell_string(const std::uint8_t* data, std::size_t size);

    std::vector<std::uint8_t> storage_;
    std::span<const std::uint8_t> stream_;
    bool biff8_ = true;
    std::uint16_t codepage_ = 1252;
    // The code-page converter, closed with the reader (also when its constructor throws).
    struct Converter {
        iconv_t cd = reinterpret_cast<iconv_t>(-1);
        Converter() = default;
        Converter(const Converter&) = delete;
        Converter& operator=(const Converter&) = delete;
        ~Converter() {
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
        }
    } converter_;
    std::vector<std::uint16_t> xf_formats_;
    std::vector<std::uint32_t> sheet_offsets_;
    std::string sst_text_;
    std::vector<std::uint32_t> sst_offsets_{0};
};

std::string BiffReader::codepage_text(const std::uint8_t* data, std::size_t size) {
    std::string out;
    if (converter_.cd == reinterpret_cast<iconv_t>(-1)) {
        std::string name;
        switch (codepage_) {
        case 367:
            name = "ASCII";
            break;
        case 10000:
        case 32768:
            name = "MACINTOSH";
            break;
        case 32769:
        case 1200:
            name = "CP1252";
            break;
        default:
            name = "CP" + std::to_string(codepage_);
        }
        converter_.cd = iconv_open("UTF-8", name.c_str());
        if (converter_.cd == reinterpret_cast<iconv_t>(-1))
            converter_.cd = iconv_open("UTF-8", "CP1252");
    }
    if (converter_.cd == reinterpret_cast<iconv_t>(-1)) {
        for (std::size_t i = 0; i < size; ++i)
            append_utf8(out, data[i]);
        return out;
    }
    iconv(converter_.cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(data));
    std::size_t in_left = size;
    char buf[1024];
    // Converters of some code pages (1255, 1258) hold a letter back until they know whether a
    // combining mark follows: what they hold is written out at the end of the text, and
    // before the mark of a byte the code page does not map.
    const auto flush = [&] {
        char* o = buf;
        std::size_t out_left = sizeof buf;
        iconv(converter_.cd, nullptr, nullptr, &o, &out_left);
        out.append(buf, static_cast<std::size_t>(o - buf));
    };
    while (in_left > 0) {
        char* o = buf;
        std::size_t out_left = sizeof buf;
        const std::size_t r = iconv(converter_.cd, &in, &in_left, &o, &out_left);
        out.append(buf, static_cast<std::size_t>(o - buf));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A byte the code page does not map.
            flush();
            out += "\xEF\xBF\xBD";
            ++in;
            --in_left;
        }
    }
    flush();
    return out;
}

std::string BiffReader::cell_string(const std::uint8_t* data, std::size_t size) {
    std::string out;
    if (biff8_) {
        SegmentedReader r;
        r.add(data, size);
        r.unicode_string(false, out);
        return out;
    }
    if (size < 2)
        throw_damaged("a text record is too short");
    const std::size_t n = std::min<std::size_t>(u16(data), size - 2);
    return codepage_text(data + 2, n);
}

void BiffReader::read_globals() {
    RecordCursor cursor(stream_, 0);
    Record r;
    if (!cursor.next(r) || r.type != kBof || r.size < 4)
        throw WorkbookError(ErrorKind::NotAWorkbook, "The file is not a workbook.");
    // The workbook's version is its globals' BOF record's, whatever the stream is called: some
    // programs write BIFF8 into a stream named "Book".
    const std::uint16_t version = u16(r.data);
    biff8_ = version == kBiff8;
    if (version != kBiff8 && version != kBiff5)
        throw WorkbookError(ErrorKind::NotAWorkbook,
                            "The file is a workbook of a version that cannot be read.");
    info_.format = biff8_ ? FileFormat::Biff8 : FileFormat::Biff5;
    std::unordered_map<unsigned, std::string> custom;
    std::vector<unsigned> xf_ids;
    while (cursor.next(r)) {
        switch (r.type) {
        case kFilePass:
            throw WorkbookError(ErrorKind::Encrypted, "Could not decrypt file.");
        case kCodePage:
            if (r.size >= 2)
                codepage_ = u16(r.data);
            break;
        case kDateMode:
            if (r.size >= 2 && u16(r.data) == 1)
                info_.date_system = DateSystem::Date1904;
            break;
        case kFormat:
            // A format that cannot be decoded is left out: its cells read with the general
            // format.
            if (biff8_) {
                if (auto format = biff8_number_format(r); format && format->code)
                    custom[format->id] = *format->code;
            } else if (r.size >= 3) {
                custom[u16(r.data)] =
                    codepage_text(r.data + 3, std::min<std::size_t>(r.data[2], r.size - 3u));
            }
            break;
        case kXf:
            // A cell format too short to name its number format keeps its place in the list,
            // with the general format.
            xf_ids.push_back(r.size >= 4 ? u16(r.data + 2) : 0);
            break;
        case kBoundSheet: {
            if (r.size < kSheetEntryMinSize)
                throw_damaged("a sheet entry is too short");
            SheetInfo s;
            const std::uint8_t state = r.data[kSheetEntryState] & 3;
            s.visibility = state == 1   ? Visibility::Hidden
                           : state == 2 ? Visibility::VeryHidden
                                        : Visibility::Visible;
            const std::uint8_t type = r.data[kSheetEntryKind];
            s.kind = type == 2   ? SheetKind::Chart
                     : type == 1 ? SheetKind::Macro
                     : type == 0 ? SheetKind::Worksheet
                                 : SheetKind::Dialog;
            if (biff8_)
                s.name = biff8_sheet_name(r);
            else
                s.name = codepage_text(
                    r.data + kSheetEntryName + 1,
                    std::min<std::size_t>(r.data[kSheetEntryName], r.size - kSheetEntryName - 1u));
            sheet_offsets_.push_back(u32(r.data + kSheetEntryPosition));
            info_.sheets.push_back(std::move(s));
            break;
        }
        case kName:
            // A name that cannot be decoded is left out; no cell needs it.
            if (r.size >= 15)
                skipping_damage([&] {
                    DefinedNameInfo d;
                    const std::uint8_t length = r.data[3];
                    const std::uint16_t tab = u16(r.data + 8);
                    d.sheet = tab == 0 ? -1 : tab - 1;
                    if (biff8_) {
                        SegmentedReader n;
                        n.add(r.data + 14, r.size - 14u);
                        const std::uint8_t flags = n.byte();
                        n.characters(length, flags & 1, d.name);
                    } else
                        d.name =
                            codepage_text(r.data + 14, std::min<std::size_t>(length, r.size - 14u));
                    if ((u16(r.data) & 0x20) && !d.name.empty())
                        d.name = builtin_name(static_cast<unsigned char>(d.name[0]));
                    info_.defined_names.push_back(std::move(d));
                });
            break;
        case kSst: {
            SegmentedReader s(r, cursor);
            read_shared_strings(s, [&](const std::string& text) {
                sst_text_ += text;
                if (sst_text_.size() > UINT32_MAX)
                    throw_damaged("the shared strings are too large");
                sst_offsets_.push_back(static_cast<std::uint32_t>(sst_text_.size()));
            });
            break;
        }
        default:
            break;
        }
        if (r.type == kEof)
            break;
    }
    FormatTable table(info_);
    xf_formats_.reserve(xf_ids.size());
    for (unsigned id : xf_ids)
        xf_formats_.push_back(table.for_id(id, custom));
}

void BiffReader::read_sheet(std::size_t sheet, const RowCallback& on_row, SheetLayout* layout) {
    if (sheet >= info_.sheets.size())
        throw WorkbookError(ErrorKind::NoSuchSheet,
                            "The workbook has no sheet number " + std::to_string(sheet + 1) + ".");
    if (info_.sheets[sheet].kind != SheetKind::Worksheet)
        return;
    RecordCursor cursor(stream_, sheet_offsets_[sheet]);
    Record r;
    if (!cursor.next(r) || r.type != kBof)
        throw_damaged("a sheet does not start where the workbook says");
    // The sheet is of the workbook's version, whatever its own BOF record names: Excel 95
    // writes 0x0600 there in front of BIFF5 records.
    SheetScan scan(biff8_ ? kBiff8Limits : kBiff5Limits, info_.sheets[sheet].name, layout, on_row);
    SubstreamNesting nesting;
    while (!scan.rows.stopped() && !nesting.ended() && cursor.next(r))
        if (nesting.sheets_own(r.type))
            read_sheet_record(r, cursor, scan);
    scan.rows.flush();
}

void BiffReader::read_sheet_record(Record& r, RecordCursor& cursor, SheetScan& scan) {
    switch (r.type) {
    case kNumber: {
        const RowCell cell = begin_cell(r, kNumberSize, scan);
        add_number(cell, f64(r.data + kCellValue), scan);
        break;
    }
    case kRk: {
        const RowCell cell = begin_cell(r, kRkSize, scan);
        add_number(cell, rk_value(u32(r.data + kCellValue)), scan);
        break;
    }
    case kMulRk:
        read_mulrk(r, scan);
        break;
    case kLabel:
    case kRString: {
        const RowCell cell = begin_cell(r, kLabelMinSize, scan);
        scan.rows.add_text(cell, cell_string(r.data + kCellValue, r.size - kCellValue));
        break;
    }
    case kLabelSst:
        read_shared_string_cell(r, scan);
        break;
    case kBoolErr:
        read_bool_err(r, scan);
        break;
    case kFormula:
        read_formula(r, scan);
        break;
    case kString:
        read_formula_text(r, cursor, scan);
        break;
    case kMergedCells:
        if (scan.layout)
            read_merged_cells(r, *scan.layout);
        break;
    case kColInfo:
        if (scan.layout)
            read_column_info(r, *scan.layout);
        break;
    default:
        break;
    }
}

RowCell BiffReader::begin_cell(const CellHeader& at, SheetScan& scan) const {
    check_sheet_limits(scan.limits, scan.name, at.row, at.column);
    if (at.row != scan.rows.row() || scan.rows.cell_count() == 0)
        scan.rows.start_row(at.row);
    check_room_in_row(scan.limits, scan.name, scan.rows.cell_count());
    RowCell cell;
    cell.column = at.column;
    cell.format = at.xf < xf_formats_.size() ? xf_formats_[at.xf] : 0;
    return cell;
}

RowCell BiffReader::begin_cell(const Record& r, std::size_t min_size, SheetScan& scan) const {
    if (r.size < min_size)
        throw_damaged("a cell record is too short");
    return begin_cell(
        CellHeader{u16(r.data + kCellRow), u16(r.data + kCellColumn), u16(r.data + kCellXf)}, scan);
}

void BiffReader::add_number(RowCell cell, double value, SheetScan& scan) const {
    cell.number = value;
    cell.type =
        is_date_kind(info_.formats[cell.format].kind) ? CellType::DateTime : CellType::Number;
    scan.rows.add(cell);
}

void BiffReader::read_mulrk(const Record& r, SheetScan& scan) const {
    if (r.size < kMulRkFixedSize)
        throw_damaged("a cell record is too short");
    const std::uint16_t row = u16(r.data + kCellRow);
    const std::uint16_t first = u16(r.data + kCellColumn);
    const std::size_t count = (r.size - kMulRkFixedSize) / kMulRkEntrySize;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = r.data + kMulRkEntries + kMulRkEntrySize * i;
        const RowCell cell = begin_cell(
            CellHeader{row, static_cast<std::uint16_t>(first + i), u16(entry + kMulRkEntryXf)},
            scan);
        add_number(cell, rk_value(u32(entry + kMulRkEntryRk)), scan);
    }
}

void BiffReader::read_shared_string_cell(const Record& r, SheetScan& scan) const {
    RowCell cell = begin_cell(r, kLabelSstSize, scan);
    const std::uint32_t i = u32(r.data + kCellValue);
    if (static_cast<std::size_t>(i) + 1 < sst_offsets_.size()) {
        cell.type = CellType::Text;
        cell.text = std::string_view(sst_text_).substr(sst_offsets_[i],
                                                       sst_offsets_[i + 1] - sst_offsets_[i]);
        scan.rows.add(cell);
    }
}

void BiffReader::read_bool_err(const Record& r, SheetScan& scan) const {
    RowCell cell = begin_cell(r, kBoolErrSize, scan);
    const std::uint8_t value = r.data[kBoolErrValue];
    if (r.data[kBoolErrIsError]) {
        cell.type = CellType::Error;
        cell.error = value;
    } else {
        cell.type = CellType::Boolean;
        cell.number = value ? 1 : 0;
    }
    scan.rows.add(cell);
}

void BiffReader::read_formula(const Record& r, SheetScan& scan) const {
    RowCell cell = begin_cell(r, kFormulaMinSize, scan);
    const std::uint8_t* result = r.data + kCellValue;
    if (u16(result + kResultMarker) != kResultNotANumber) {
        add_number(cell, f64(result), scan);
        return;
    }
    switch (result[kResultKind]) {
    case kResultText:
        scan.formula_awaiting_text = cell;
        break;
    case kResultBoolean:
        cell.type = CellType::Boolean;
        cell.number = result[kResultValue] ? 1 : 0;
        scan.rows.add(cell);
        break;
    case kResultError:
        cell.type = CellType::Error;
        cell.error = result[kResultValue];
        scan.rows.add(cell);
        break;
    default: // an empty text
        break;
    }
}

void BiffReader::read_formula_text(Record& r, RecordCursor& cursor, SheetScan& scan) {
    if (!scan.formula_awaiting_text)
        return;
    const RowCell cell = *scan.formula_awaiting_text;
    scan.formula_awaiting_text.reset();
    std::string text;
    if (biff8_) {
        SegmentedReader s(r, cursor);
        s.unicode_string(false, text);
    } else
        text = cell_string(r.data, r.size);
    scan.rows.add_text(cell, text);
}

void BiffReader::read_merged_cells(const Record& r, SheetLayout& layout) {
    if (r.size < kMergedCountSize)
        return;
    const std::size_t count =
        std::min<std::size_t>(u16(r.data), (r.size - kMergedCountSize) / kMergedRangeSize);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* range = r.data + kMergedCountSize + kMergedRangeSize * i;
        layout.merged.push_back({u16(range + kRangeFirstRow), u16(range + kRangeFirstColumn),
                                 u16(range + kRangeLastRow), u16(range + kRangeLastColumn)});
    }
}

void BiffReader::read_column_info(const Record& r, SheetLayout& layout) {
    if (r.size >= kColInfoMinSize)
        layout.column_widths.push_back({u16(r.data + kColInfoFirst), u16(r.data + kColInfoLast),
                                        u16(r.data + kColInfoWidth) / kWidthUnitsPerCharacter});
}

} // namespace

std::unique_ptr<StoredReader> open_compound(std::span<const std::uint8_t> bytes) {
    CompoundFile file(bytes);
    return std::make_unique<BiffReader>(file.read_stream(workbook_stream(file)));
}

bool is_biff2_to_4(std::span<const std::uint8_t> bytes) {
    // A worksheet or workbook of these versions is a bare stream of records (no compound
    // file) that starts with the BOF record of its version: 0x0009, 0x0209 or 0x0409.
    if (bytes.size() < 8)
        return false;
    const std::uint16_t type = u16(bytes.data()), size = u16(bytes.data() + 2);
    return (type == 0x0009 || type == 0x0209 || type == 0x0409) && size >= 4 && size <= 16;
}

} // namespace workbook::detail
