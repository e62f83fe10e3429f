#include "platform/workbook/writers/biff8_writer.h"

#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/WriteError.h"
#include "platform/workbook/containers/CompoundFile.h"
#include "platform/workbook/containers/compound_writer.h"
#include "platform/workbook/readers/Readers.h"
#include "platform/workbook/readers/biff_records.h"
#include "platform/workbook/writers/biff8_kept_sheet.h"
#include "platform/workbook/writers/biff8_records.h"
#include "platform/workbook/writers/biff8_sheet.h"
#include "platform/workbook/writers/biff8_styles_strings.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>

namespace workbook {
namespace fs = std::filesystem;
using namespace biff8;
using detail::CompoundEntry;
using detail::Record;
using detail::RecordCursor;
using detail::throw_damaged;

namespace {

// The versions a BOF record names.
constexpr std::uint16_t kBiff8 = 0x0600, kBiff5 = 0x0500;

// A cell record starts with its row, its column and its cell format (an index into the XF
// records); LABELSST goes on with the index of its shared string. MULRK: the row and the first
// column, then six bytes for each cell, its XF index first, then the last column.
constexpr std::size_t kCellXf = 4, kCellMinSize = 6, kLabelSstIndex = 6, kLabelSstSize = 10;
constexpr std::size_t kMulRkEntries = 4, kMulRkEntrySize = 6, kMulRkFixedSize = 6;
// XF: the font, then the number format.
constexpr std::size_t kXfFormat = 2, kXfMinSize = 4;
// SST: the cells that use a string, then the number of strings.
constexpr std::size_t kSstTotal = 0, kSstUnique = 4, kSstCountsSize = 8;
// The number formats the workbook may name without defining them: the built-in ones.
constexpr std::uint16_t kLastBuiltinFormat = 163;

// The cell format of a cell without one of its own: the first after the 15 of the styles. New
// sheets get a general format of their own, since a workbook may give this one another number
// format.
constexpr std::uint16_t kDefaultCellXf = 15;
// A workbook holds at most this many cell formats, room for those the edit adds left.
constexpr std::uint32_t kMostCellFormats = 0xFF00;

// The kinds of sheet a sheet entry names.
constexpr std::uint8_t kWorksheet = 0;

// A record of the globals: held in globals_bytes from `pos` (header and data), or, for the
// records of the shared-string table, only its header and first bytes there and the rest read
// from the file (`at` is its place in the stream) when written.
struct Rec {
    std::uint16_t type;
    std::size_t pos, len;
    std::uint64_t at = 0;
    bool held = true;
};

} // namespace

struct Biff8Book::Impl {
    std::unique_ptr<detail::CompoundFile> file;
    const CompoundEntry* stream = nullptr;   // the Workbook stream in the file's directory
    std::vector<std::uint8_t> globals_bytes; // the stream's start, up to and including its EOF
    std::vector<Rec> globals;
    struct SheetPart {
        std::string name;
        std::size_t boundsheet;   // index into globals
        std::uint64_t begin, end; // the substream's place in the stream
    };
    std::vector<SheetPart> sheets;
    // What the sheets' cells may name: the cell formats (XF records) and the shared strings.
    std::uint32_t xf_count = 0, strings = 0;

    std::vector<std::uint8_t> read(std::uint64_t begin, std::uint64_t end) const {
        std::vector<std::uint8_t> bytes(end - begin);
        file->read(*stream, begin, bytes.data(), bytes.size());
        return bytes;
    }
    // A global record's data.
    std::vector<std::uint8_t> data(const Rec& r) const {
        if (!r.held)
            return read(r.at + 4, r.at + 4 + r.len);
        return {globals_bytes.begin() + static_cast<std::ptrdiff_t>(r.pos + 4),
                globals_bytes.begin() + static_cast<std::ptrdiff_t>(r.pos + 4 + r.len)};
    }
    // A held global record as the record cursor gives it.
    Record record(const Rec& r) const {
        return {r.type, globals_bytes.data() + r.pos + 4, static_cast<std::uint16_t>(r.len), r.at};
    }

    void read_globals();
    void check_formats() const;
    void check_strings();
    void find_sheets();
    // Refuses a cell of a worksheet that names a cell format past the workbook's or a shared
    // string past its table: those would name what the edit adds.
    void check_cell(const Record& r) const;

    struct Rewrite;
};

void Biff8Book::Impl::read_globals() {
    auto& b = globals_bytes;
    RecordCursor records(*file, *stream, 0, stream->size);
    bool in_strings = false;
    for (Record r;;) {
        if (!records.next(r)) {
            if (globals.empty())
                throw WorkbookError(ErrorKind::NotAWorkbook, "The file is not a workbook.");
            throw_damaged("the workbook's globals have no end record");
        }
        if (globals.empty()) {
            if (r.type != kBof || r.size < 4)
                throw WorkbookError(ErrorKind::NotAWorkbook, "The file is not a workbook.");
            const auto version = static_cast<std::uint16_t>(r.data[0] | r.data[1] << 8);
            if (version == kBiff5)
                throw WriteError(WriteErrorKind::ReadOnlyFormat,
                                 "Workbooks of the Excel 5.0/95 format are read, never written.");
            if (version != kBiff8)
                throw WorkbookError(ErrorKind::NotAWorkbook,
                                    "The file is a workbook of a version that cannot be read.");
        }
        if (r.type == kFilePass)
            throw WorkbookError(ErrorKind::Encrypted, "Could not decrypt file.");
        in_strings = r.type == kSst || (in_strings && r.type == kContinue);
        const Rec rec{r.type, b.size(), r.size, r.offset, !in_strings};
        const std::size_t kept = rec.held ? r.size : std::min<std::size_t>(r.size, kSstCountsSize);
        b.insert(b.end(), r.data - detail::kRecordHeaderSize, r.data + kept);
        globals.push_back(rec);
        if (r.type == kEof)
            break;
    }
}

// New number formats are numbered after the workbook's last: a cell format that names one past
// it would turn into the new one. New cells take number format 0, which a workbook may define
// anew: as a date it would make them dates.
void Biff8Book::Impl::check_formats() const {
    std::uint16_t last = kLastBuiltinFormat;
    std::unordered_map<unsigned, std::string> custom;
    for (const Rec& r : globals) {
        if (r.type == kFormat && r.len >= 2)
            last = std::max(last, get16(globals_bytes, r.pos + 4));
        if (r.type != kFormat)
            continue;
        if (auto format = detail::biff8_number_format(record(r)); format && format->code)
            custom[format->id] = *format->code;
    }
    WorkbookInfo info;
    detail::FormatTable table(info);
    if (is_date_kind(info.formats[table.for_id(0, custom)].kind))
        throw_damaged("it defines number format 0 as a date, which new cells would show");
    if (last > 0xFFFF - 3)
        throw_damaged("its number formats leave no room for more");
    for (const Rec& r : globals)
        if (r.type == kXf && r.len >= kXfMinSize) {
            const std::uint16_t format = get16(globals_bytes, r.pos + 4 + kXfFormat);
            if (format > last)
                throw_damaged("a cell format names number format " + std::to_string(format) +
                              ", which the workbook does not define");
        }
}

// New strings are numbered after the table's: it must hold exactly the strings it counts, as
// the reader finds them, and be the only one.
void Biff8Book::Impl::check_strings() {
    const Rec* table = nullptr;
    for (const Rec& r : globals) {
        if (r.type != kSst)
            continue;
        if (table)
            throw_damaged("the workbook holds two shared-string tables");
        table = &r;
    }
    if (!table)
        return;
    RecordCursor records(*file, *stream, table->at, stream->size);
    Record first;
    records.next(first);
    detail::SegmentedReader text(first, records);
    std::uint32_t read = 0;
    const std::uint32_t counted =
        detail::read_shared_strings(text, [&](const std::string&) { ++read; });
    if (read != counted)
        throw_damaged("the shared-string table holds fewer strings than it counts");
    if (!text.at_end())
        throw_damaged("the shared-string table holds more than the strings it counts");
    strings = counted;
}

void Biff8Book::Impl::check_cell(const Record& r) const {
    const auto u16_at = [&](std::size_t at) {
        return static_cast<std::uint16_t>(r.data[at] | r.data[at + 1] << 8);
    };
    const auto check_xf = [&](std::uint16_t xf) {
        if (xf >= xf_count)
            throw_damaged("a cell names cell format " + std::to_string(xf) +
                          ", past the workbook's " + std::to_string(xf_count));
    };
    switch (r.type) {
    case kNumber:
    case kRk:
    case kLabel:
    case kRString:
    case kBoolErr:
    case kFormula:
        if (r.size >= kCellMinSize)
            check_xf(u16_at(kCellXf));
        break;
    case kLabelSst:
        if (r.size < kLabelSstSize)
            break;
        check_xf(u16_at(kCellXf));
        if ((u16_at(kLabelSstIndex) | static_cast<std::uint32_t>(u16_at(kLabelSstIndex + 2))
                                          << 16) >= strings)
            throw_damaged("a cell names a shared string past the workbook's table");
        break;
    case kMulRk:
        if (r.size >= kMulRkFixedSize)
            for (std::size_t k = 0; k < (r.size - kMulRkFixedSize) / kMulRkEntrySize; ++k)
                check_xf(u16_at(kMulRkEntries + kMulRkEntrySize * k));
        break;
    default:
        break;
    }
}

void Biff8Book::Impl::find_sheets() {
    const auto& b = globals_bytes;
    for (const Rec& r : globals)
        xf_count += r.type == kXf;
    if (xf_count > kMostCellFormats)
        throw_damaged("it holds more cell formats than a workbook can");
    for (std::size_t i = 0; i < globals.size(); ++i) {
        const Rec& r = globals[i];
        if (r.type != kBoundSheet)
            continue;
        if (r.len < detail::kSheetEntryMinSize)
            throw_damaged("a sheet entry is too short");
        const Record entry = record(r);
        const std::uint64_t begin = get32(b, r.pos + 4 + detail::kSheetEntryPosition);
        const bool worksheet = entry.data[detail::kSheetEntryKind] == kWorksheet;
        RecordCursor sheet(*file, *stream, begin, stream->size);
        Record first;
        if (begin < b.size() || !sheet.next(first) || first.type != kBof)
            throw_damaged("a sheet does not start where the workbook says");
        // The end of the substream (just past its EOF), nested ones included.
        int depth = 1;
        std::uint64_t end = 0;
        for (Record rec; sheet.next(rec);) {
            if (rec.type == kBof)
                ++depth;
            else if (rec.type == kEof && --depth == 0) {
                end = rec.offset + detail::kRecordHeaderSize + rec.size;
                break;
            } else if (depth == 1 && worksheet)
                check_cell(rec);
        }
        if (end == 0)
            throw_damaged("a sheet without its end record");
        sheets.push_back({detail::biff8_sheet_name(entry), i, begin, end});
    }
    if (sheets.empty())
        throw_damaged("it lists no sheets");
}

Biff8Book::Biff8Book(int fd) : impl_(std::make_unique<Impl>()) {
    impl_->file = std::make_unique<detail::CompoundFile>(fd);
    impl_->stream = &detail::workbook_stream(*impl_->file);
    impl_->read_globals();
    impl_->check_formats();
    impl_->check_strings();
    impl_->find_sheets();
}

Biff8Book::~Biff8Book() = default;

std::size_t Biff8Book::sheet_count() const {
    return impl_->sheets.size();
}

std::size_t Biff8Book::active_sheet() const {
    const auto& b = impl_->globals_bytes;
    for (const Rec& r : impl_->globals)
        if (r.type == kWindow1 && r.len >= 12)
            return get16(b, r.pos + 4 + 10);
    return 0;
}

double Biff8Book::default_column_width(std::size_t index) const {
    const auto& part = impl_->sheets.at(index);
    double base = 8;
    int depth = 0;
    RecordCursor records(*impl_->file, *impl_->stream, part.begin, part.end);
    for (Record r; records.next(r);) {
        if (r.type == kBof)
            ++depth;
        else if (r.type == kEof)
            --depth;
        else if (depth == 1 && r.type == kStandardWidth && r.size >= 2)
            return (r.data[0] | r.data[1] << 8) / 256.0;
        else if (depth == 1 && r.type == kDefColWidth && r.size >= 2)
            base = r.data[0] | r.data[1] << 8;
    }
    return workbook::default_column_width(base);
}

const std::string& Biff8Book::sheet_name(std::size_t index) const {
    return impl_->sheets.at(index).name;
}

// One write of the edited workbook: the state its phases share, in the order they fill it.
struct Biff8Book::Impl::Rewrite {
    Rewrite(const Impl& book, const std::vector<SheetSlot>& slots, std::size_t active);

    // What the globals of a workbook hold already: cell formats, number formats, strings.
    struct Survey {
        std::uint16_t xf_count = 0, max_format = 163;
        std::size_t first_xf = 0, last_xf = 0; // indexes into the globals
        std::size_t sst = 0;                   // the SST record's index; the globals' size if none
        std::vector<const std::uint8_t*> xf_data; // the workbook's own XF records' bytes
    };

    // The sheets are measured first: the globals hold the strings and formats they add and
    // where each of them starts.
    void measure_sheets();
    // The globals go to the file as they are made; only where the sheets start is filled in
    // afterwards.
    void write_globals(CompoundWriter& out);
    // The sheets, new or kept (moved, shown or not, edited), each where the globals say.
    void write_sheets(CompoundWriter& out);
    // Every other stream is copied as it is, in pieces; then the directory.
    void copy_other_streams(CompoundWriter& out, std::uint32_t workbook_stream);

    Survey survey() const;
    std::vector<std::uint8_t> edited_head(std::size_t k);
    // Steps of write_globals, each for a record (or a run of records) of the globals.
    void copy(const Rec& r);
    void hand_over();
    void list_sheets();
    void add_formats(std::size_t i);
    std::size_t extend_strings(std::size_t i);
    void rewrite_string_index(const Rec& r);
    void renumber_own_references(const Rec& r, std::size_t out_at);
    void renumber_extern_sheets(const Rec& r, std::size_t out_at);
    void renumber_name(const Rec& r, std::size_t out_at);
    void show_active_tab(const Rec& r, std::size_t out_at);
    // A kept sheet's records from `from` to `to`, `depth` substreams deep, moved by `delta`.
    void copy_records(std::uint64_t from, std::uint64_t to, int depth, std::int64_t delta,
                      bool selected);

    const Impl& book;
    const std::vector<SheetSlot>& slots;
    std::size_t active;
    const std::vector<std::uint8_t>& b; // the globals' bytes
    const std::vector<Rec>& globals;
    std::size_t old_count;      // the workbook's sheets
    std::vector<int> new_index; // each of them: its place among slots, or -1
    Survey had;
    std::uint16_t date_format;
    XfIds ids;
    std::uint32_t old_unique, old_total;

    SharedStrings strings;
    Styles styles;
    std::vector<std::uint64_t> sizes;
    std::vector<SheetPlan> plans;
    std::vector<EditSplit> splits;

    CompoundWriter* out = nullptr;
    Stream g;                           // the globals being written
    std::vector<std::size_t> offset_at; // where each sheet's position goes in them
    bool sheets_listed = false;
    std::int64_t sst_shift = 0; // how far the shared-string table moved
    std::vector<std::pair<std::uint32_t, std::uint16_t>> new_buckets;
    std::uint16_t per_bucket = 8;
    int supbooks = 0, internal_supbook = -1;
};

Biff8Book::Impl::Rewrite::Rewrite(const Impl& book, const std::vector<SheetSlot>& slots,
                                  std::size_t active)
    : book(book), slots(slots), active(active), b(book.globals_bytes), globals(book.globals),
      old_count(book.sheets.size()), new_index(kept_sheet_places(slots, old_count)), had(survey()),
      date_format(static_cast<std::uint16_t>(had.max_format + 1)),
      ids{had.xf_count, static_cast<std::uint16_t>(had.xf_count + 1),
          static_cast<std::uint16_t>(had.xf_count + 2),
          static_cast<std::uint16_t>(had.xf_count + 3),
          static_cast<std::uint16_t>(had.xf_count + 4)},
      old_unique(had.sst < globals.size() ? get32(b, globals[had.sst].pos + 8) : 0),
      old_total(had.sst < globals.size() ? get32(b, globals[had.sst].pos + 4) : 0), styles(ids),
      sizes(slots.size()), plans(slots.size()), splits(slots.size()), offset_at(slots.size()) {
    strings.first = old_unique;
}

// What the globals hold already; a sheet with names of its own cannot be deleted.
Biff8Book::Impl::Rewrite::Survey Biff8Book::Impl::Rewrite::survey() const {
    Survey s;
    s.first_xf = s.last_xf = s.sst = globals.size();
    for (std::size_t i = 0; i < globals.size(); ++i) {
        const Rec& r = globals[i];
        if (r.type == kXf) {
            if (r.len >= 20)
                s.xf_data.push_back(&b[r.pos + 4]);
            if (s.first_xf == globals.size())
                s.first_xf = i;
            s.last_xf = i;
            ++s.xf_count;
        } else if (r.type == kFormat && r.len >= 2) {
            s.max_format = std::max(s.max_format, get16(b, r.pos + 4));
        } else if (r.type == kSst && r.len >= 8 && s.sst == globals.size()) {
            s.sst = i;
        } else if (r.type == kName && r.len >= 10) {
            const std::uint16_t itab = get16(b, r.pos + 4 + 8);
            if (itab != 0 && itab <= old_count && new_index[itab - 1] < 0)
                throw WriteError(WriteErrorKind::ReadOnlyFormat,
                                 "Sheet '" + book.sheets[itab - 1].name +
                                     "' has names of its own; it cannot be deleted from a "
                                     "workbook of the Excel 97-2003 format.");
        }
    }
    if (s.first_xf == globals.size())
        throw_damaged("no cell formats");
    return s;
}

// The start of kept sheet `k` with its edits applied.
std::vector<std::uint8_t> Biff8Book::Impl::Rewrite::edited_head(std::size_t k) {
    const auto& part = book.sheets[*slots[k].existing];
    return edit_sheet_substream(
        book.read(part.begin, splits[k].head_end), part.begin, splits[k].tail_dbcells,
        *slots[k].edits, kDefaultCellXf, [&](std::uint16_t own, const HeaderStyle& style) {
            return styles.styled(own < had.xf_data.size() ? own : -1, style);
        });
}

void Biff8Book::Impl::Rewrite::measure_sheets() {
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (!slots[k].existing) {
            new_sheet_substream(*slots[k].fresh, k == active, strings, styles, plans[k],
                                std::nullopt, {});
            sizes[k] = plans[k].size;
            continue;
        }
        const auto& part = book.sheets[*slots[k].existing];
        if (slots[k].edits && !slots[k].edits->empty()) {
            splits[k] = split_for_edit(*book.file, *book.stream, part.begin, part.end);
            sizes[k] = edited_head(k).size() + (part.end - splits[k].head_end);
        } else {
            sizes[k] = part.end - part.begin;
        }
    }
}

void Biff8Book::Impl::Rewrite::copy(const Rec& r) {
    if (r.held) {
        g.append(&b[r.pos], 4 + r.len);
        return;
    }
    g.append(&b[r.pos], 4);
    const auto data = book.data(r);
    g.append(data.data(), data.size());
}

void Biff8Book::Impl::Rewrite::hand_over() {
    if (g.bytes.size() >= kHandOver)
        g.hand_to(*out);
}

// The sheets' entries, in their new order, where the first of the workbook's stood.
void Biff8Book::Impl::Rewrite::list_sheets() {
    if (sheets_listed)
        return;
    sheets_listed = true;
    for (std::size_t k = 0; k < slots.size(); ++k) {
        offset_at[k] = g.size() + 4;
        if (slots[k].existing)
            copy(globals[book.sheets[*slots[k].existing].boundsheet]);
        else
            boundsheet(g, slots[k].fresh->name);
    }
}

// The date formats go before the first cell format; the date cell formats and the header
// formats after the last.
void Biff8Book::Impl::Rewrite::add_formats(std::size_t i) {
    if (i == had.first_xf) {
        write_format(g, date_format, "yyyy\\-mm\\-dd");
        write_format(g, static_cast<std::uint16_t>(date_format + 1), "yyyy\\-mm\\-dd\\ hh:mm:ss");
        write_format(g, static_cast<std::uint16_t>(date_format + 2), "[hh]:mm:ss");
    }
    copy(globals[i]);
    if (i == had.last_xf) {
        xf(g, 0, false, 0, false);
        xf(g, date_format, false, 0, false);
        xf(g, static_cast<std::uint16_t>(date_format + 1), false, 0, false);
        xf(g, static_cast<std::uint16_t>(date_format + 2), false, 0, false);
        styles.write_xfs(g, [&](std::size_t x) { return had.xf_data.at(x); });
    }
}

// New strings go on in the last record of the table and in new CONTINUE records after it; the
// bytes of the strings there already stay as they were. Returns the index of the table's last
// record.
std::size_t Biff8Book::Impl::Rewrite::extend_strings(std::size_t i) {
    const Rec& r = globals[i];
    const std::size_t out_at = g.size();
    std::size_t last = i;
    while (last + 1 < globals.size() && globals[last + 1].type == kContinue)
        ++last;
    if (last != i) {
        copy(r);
        g.patch32(out_at + 4, old_total + strings.total);
        g.patch32(out_at + 8, old_unique + static_cast<std::uint32_t>(strings.count()));
        for (std::size_t k = i + 1; k < last; ++k) {
            hand_over();
            copy(globals[k]);
        }
        hand_over();
    }
    const Rec& tail = globals[last];
    g.begin(tail.type);
    std::size_t record_start = g.size() - 4;
    const auto tail_data = book.data(tail);
    g.append(tail_data.data(), tail_data.size());
    if (last == i) {
        g.patch32(out_at + 4, old_total + strings.total);
        g.patch32(out_at + 8, old_unique + static_cast<std::uint32_t>(strings.count()));
    }
    sst_shift = static_cast<std::int64_t>(out_at) - static_cast<std::int64_t>(r.at);
    if (last + 1 < globals.size() && globals[last + 1].type == kExtSst &&
        globals[last + 1].len >= 2)
        per_bucket = std::max<std::uint16_t>(1, get16(b, globals[last + 1].pos + 4));
    strings.write_entries(g, record_start, per_bucket, new_buckets, [&] { hand_over(); });
    g.end_record();
    return last;
}

// The index of the shared strings: the workbook's buckets where the table moved them, then
// those of the new strings.
void Biff8Book::Impl::Rewrite::rewrite_string_index(const Rec& r) {
    g.begin(kExtSst);
    g.u16(per_bucket);
    std::size_t count = 0;
    for (std::size_t at = r.pos + 6; at + 8 <= r.pos + 4 + r.len && count < kMaxBuckets;
         at += 8, ++count) {
        g.u32(static_cast<std::uint32_t>(get32(b, at) + sst_shift));
        g.u16(get16(b, at + 4));
        g.u16(0);
    }
    for (const auto& [pos, offset] : new_buckets) {
        if (count++ >= kMaxBuckets)
            break;
        g.u32(pos);
        g.u16(offset);
        g.u16(0);
    }
    g.end_record();
}

// The workbook's reference to itself counts its sheets anew.
void Biff8Book::Impl::Rewrite::renumber_own_references(const Rec& r, std::size_t out_at) {
    copy(r);
    if (r.len >= 4 && get16(b, r.pos + 6) == 0x0401) {
        g.patch16(out_at + 4, static_cast<std::uint16_t>(slots.size()));
        internal_supbook = supbooks;
    }
    ++supbooks;
}

// References to the workbook's own sheets follow them; those to deleted sheets point nowhere.
void Biff8Book::Impl::Rewrite::renumber_extern_sheets(const Rec& r, std::size_t out_at) {
    copy(r);
    if (r.len < 2)
        return;
    const std::size_t count = get16(b, r.pos + 4);
    for (std::size_t k = 0; k < count && 6 + 6 * k + 6 <= r.len + 4; ++k) {
        const std::size_t at = out_at + 6 + 6 * k;
        if (static_cast<int>(g.get16(at)) != internal_supbook)
            continue;
        for (const std::size_t field : {at + 2, at + 4}) {
            const std::uint16_t tab = g.get16(field);
            if (tab < old_count)
                g.patch16(field, new_index[tab] < 0 ? std::uint16_t{0xFFFE}
                                                    : static_cast<std::uint16_t>(new_index[tab]));
        }
    }
}

// A name local to a sheet follows the sheet.
void Biff8Book::Impl::Rewrite::renumber_name(const Rec& r, std::size_t out_at) {
    copy(r);
    if (r.len < 10)
        return;
    const std::uint16_t itab = get16(b, r.pos + 4 + 8);
    if (itab != 0 && itab <= old_count)
        g.patch16(out_at + 4 + 8, static_cast<std::uint16_t>(new_index[itab - 1] + 1));
}

// The tab shown is `active`, the first tab the first, and one tab is selected.
void Biff8Book::Impl::Rewrite::show_active_tab(const Rec& r, std::size_t out_at) {
    copy(r);
    if (r.len < 14)
        return;
    g.patch16(out_at + 4 + 10, static_cast<std::uint16_t>(active));
    g.patch16(out_at + 4 + 12, 0);
    g.patch16(out_at + 4 + 14, 1);
}

void Biff8Book::Impl::Rewrite::write_globals(CompoundWriter& to) {
    out = &to;
    for (std::size_t i = 0; i < globals.size(); ++i) {
        const Rec& r = globals[i];
        const std::size_t out_at = g.size();
        switch (r.type) {
        case kBoundSheet:
            list_sheets();
            break;
        case kXf:
            add_formats(i);
            break;
        case kSst:
            if (i == had.sst)
                i = extend_strings(i);
            else
                copy(r);
            break;
        case kExtSst:
            rewrite_string_index(r);
            break;
        case kSupBook:
            renumber_own_references(r, out_at);
            break;
        case kExternSheet:
            renumber_extern_sheets(r, out_at);
            break;
        case kName:
            renumber_name(r, out_at);
            break;
        case kWindow1:
            show_active_tab(r, out_at);
            break;
        case kEof:
            if (had.sst == globals.size() && strings.count() != 0)
                strings.write(g, [&] { hand_over(); });
            copy(r);
            break;
        default:
            copy(r);
        }
    }
    g.hand_to(to);
}

void Biff8Book::Impl::Rewrite::copy_records(std::uint64_t from, std::uint64_t to, int depth,
                                            std::int64_t delta, bool selected) {
    RecordCursor records(*book.file, *book.stream, from, to);
    records.pass(
        [&](std::uint16_t type, std::uint8_t* data, std::size_t size) {
            if (type == kBof)
                ++depth;
            else if (type == kEof)
                --depth;
            else if (type == kIndex)
                shift_index(data, size, delta);
            else if (type == kWindow2 && depth == 1)
                select_window(data, size, selected);
        },
        [&](const std::uint8_t* bytes, std::size_t size) { out->write(bytes, size); });
}

void Biff8Book::Impl::Rewrite::write_sheets(CompoundWriter& to) {
    const std::vector<std::uint64_t> starts = place_sheets(to, offset_at, sizes);
    const std::uint64_t at = starts.back() + sizes.back();
    strings.frozen = true;
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (!slots[k].existing) {
            new_sheet_substream(
                *slots[k].fresh, k == active, strings, styles, plans[k], starts[k],
                [&](const Stream& part) { to.write(part.bytes.data(), part.size()); });
        } else {
            const auto& part = book.sheets[*slots[k].existing];
            const std::int64_t moved =
                static_cast<std::int64_t>(starts[k]) - static_cast<std::int64_t>(part.begin);
            if (slots[k].edits && !slots[k].edits->empty()) {
                std::vector<std::uint8_t> head = edited_head(k);
                const std::int64_t grown =
                    static_cast<std::int64_t>(head.size()) -
                    static_cast<std::int64_t>(splits[k].head_end - part.begin);
                place_sheet(head, moved, k == active);
                to.write(head.data(), head.size());
                copy_records(splits[k].head_end, part.end, 1, moved + grown, k == active);
            } else {
                copy_records(part.begin, part.end, 0, moved, k == active);
            }
        }
        check_position(to, k + 1 < slots.size() ? starts[k + 1] : at);
    }
}

void Biff8Book::Impl::Rewrite::copy_other_streams(CompoundWriter& to,
                                                  std::uint32_t workbook_stream) {
    const detail::CompoundFile& source = *book.file;
    std::vector<std::uint8_t> buffer;
    const std::function<void(const CompoundEntry&, CompoundEntry&)> copy_tree =
        [&](const CompoundEntry& from, CompoundEntry& into) {
            for (std::size_t i = 0; i < from.children.size(); ++i) {
                const CompoundEntry& child = from.children[i];
                if (child.storage) {
                    copy_tree(child, into.children[i]);
                    continue;
                }
                if (&child == book.stream) {
                    into.children[i].stream = workbook_stream;
                    continue;
                }
                buffer.resize(
                    static_cast<std::size_t>(std::min<std::uint64_t>(child.size, 1 << 20)));
                for (std::uint64_t done = 0; done < child.size;) {
                    const auto n = static_cast<std::size_t>(
                        std::min<std::uint64_t>(buffer.size(), child.size - done));
                    source.read(child, done, buffer.data(), n);
                    to.write(buffer.data(), n);
                    done += n;
                }
                into.children[i].stream = to.end_stream();
            }
        };
    CompoundEntry tree = source.root();
    copy_tree(source.root(), tree);
    to.finish(tree);
}

void Biff8Book::write(const fs::path& file, const std::vector<SheetSlot>& slots,
                      std::size_t active) const {
    Impl::Rewrite edit(*impl_, slots, active);
    edit.measure_sheets();
    CompoundWriter out(file);
    edit.write_globals(out);
    edit.write_sheets(out);
    edit.copy_other_streams(out, out.end_stream());
}

} // namespace workbook
