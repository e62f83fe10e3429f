/*
 * Edits a workbook file: open keeps each sheet of an existing file by its index there and records
 * edits against it, while create starts an empty workbook of a chosen format. WorkbookEditor
 * forwards every call to Impl, which holds the lock on the path, the descriptor of the file
 * opened, the parsed book of its format, the ordered sheet entries and the active index. Values of
 * kept sheets are read back from original_fd through a reader, and read failures are raised as
 * WriteError Unreadable by reading. A save hands every entry to the opened book's writer, or to a
 * writer for new files, through atomic_replace, then moves the lock onto the replaced file.
 */
#include "platform/workbook/workbook_editor.h"

#include "platform/workbook/Encoding.h"
#include "platform/workbook/ValueRules.h"
#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/WorkbookReader.h"
#include "platform/workbook/safe_save.h"
#include "platform/workbook/sheet_name.h"
#include "platform/workbook/writers/biff8_writer.h"
#include "platform/workbook/writers/ooxml_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace workbook {
namespace fs = std::filesystem;

namespace {

// Runs `f`, which reads the workbook opened from `file`: a failure to read it is raised as
// WriteError Unreadable, with its description naming the file.
template <typename F> decltype(auto) reading(const fs::path& file, F&& f) {
    try {
        return f();
    } catch (const WorkbookError& e) {
        std::string what = e.what();
        // The trailing period is dropped so the added suffix ends the message with one, e.g. "Bad
        // record." becomes "Bad record (/a/b.xls).".
        if (!what.empty() && what.back() == '.')
            what.pop_back();
        throw WriteError(WriteErrorKind::Unreadable, what + " (" + file.string() + ").");
    }
}

} // namespace

// Goes by the extension alone, compared exactly: the four OOXML extensions give Ooxml, ".xlsb"
// gives no format, and every other name, including one with no extension or ".XLSX", falls to
// Biff8.
std::optional<WriteFormat> format_for_name(const fs::path& path) {
    const std::string ext = path.extension().string();
    if (ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm")
        return WriteFormat::Ooxml;
    if (ext == ".xlsb")
        return std::nullopt;
    return WriteFormat::Biff8;
}

struct WorkbookEditor::Impl {
    // A sheet of the workbook: one kept from the file opened (by its index there) or one
    // added by this editor.
    struct Entry {
        std::string name;
        // Set, with fresh null, for a sheet kept from the file opened; unset, with fresh set, for
        // a sheet added by add_sheet or add_blank_sheet.
        std::optional<std::size_t> existing;
        std::unique_ptr<NewSheet> fresh;
        SheetEdits edits; // of a kept sheet
    };

    // The file opened stays open for the editor's life, so every save starts from the
    // content it had when opened, even after a save replaced the file at its path.
    int original_fd = -1;
    fs::path opened; // the path it was opened by, which messages name

    ~Impl() {
        if (original_fd >= 0)
            ::close(original_fd);
    }

    fs::path path;
    WriteFormat format = WriteFormat::Ooxml;
    // Taken by create and open before anything else; save_as replaces it with the lock on the new
    // path.
    std::unique_ptr<WorkbookLock> lock;
    std::unique_ptr<Biff8Book> biff8; // the binary workbook opened, if any
    std::unique_ptr<OoxmlBook> ooxml; // the package opened, if any
    std::vector<Entry> sheets;
    // Index into sheets; open, add_blank_sheet and delete_sheet keep it in range, and write still
    // clamps it.
    std::size_t active = 0;
    // One record per pair of sheet name and column, counting the texts fit_text cut there; drained
    // by take_cut_texts.
    std::vector<WorkbookEditor::CutTexts> cut_texts;

    // The message numbers sheets from one, so index 2 reports "sheet number 3".
    Entry& entry(std::size_t index) {
        if (index >= sheets.size())
            throw WriteError(WriteErrorKind::NoSuchSheet,
                             "There is no sheet number " + std::to_string(index + 1) + ".");
        return sheets[index];
    }

    NewSheet& added(std::size_t index) {
        Entry& e = entry(index);
        if (!e.fresh)
            throw WriteError(WriteErrorKind::ReadOnlyFormat,
                             "Rows can be added only to sheets added to this workbook.");
        return *e.fresh;
    }

    // Forwards to the non-const overload, which only reads, so nothing is changed through a const
    // editor.
    const Entry& entry(std::size_t index) const { return const_cast<Impl*>(this)->entry(index); }

    // The file opened, through the reading side.
    std::unique_ptr<WorkbookReader> reader() const {
        // Each call yields its own reader over original_fd, with the opened path passed as its
        // name.
        return open_workbook_reader(original_fd, opened.string());
    }

    // The limits follow the current format: the file's own after open, the one given to create,
    // and the one of the last save_as.
    std::uint32_t max_rows() const {
        return format == WriteFormat::Biff8 ? kBiff8MaxRows : kOoxmlMaxRows;
    }
    std::uint32_t max_columns() const {
        return format == WriteFormat::Biff8 ? kBiff8MaxColumns : kOoxmlMaxColumns;
    }

    // count is a number of columns, so callers checking a column index pass the index plus one.
    void check_columns(std::size_t count) const {
        if (count > max_columns())
            throw WriteError(WriteErrorKind::TooManyColumns,
                             "A sheet of this workbook format holds at most " +
                                 std::to_string(max_columns()) + " columns; " +
                                 std::to_string(count) + " were given.");
    }

    // Makes a text of column `column` of a sheet fit a cell: each byte that is not valid UTF-8
    // becomes U+FFFD, then a text over the cell limit is cut to it (in UTF-16 units, never
    // inside a character, so never between the two halves of a pair) and counted.
    void fit_text(std::string& text, const std::string& sheet, std::uint32_t column) {
        // Replacing invalid bytes can change the byte length, so the length check comes after it.
        if (!detail::is_valid_utf8(text))
            text = detail::valid_utf8(text);
        // Each UTF-16 unit needs at least one UTF-8 byte, so a text no longer in bytes than the
        // limit cannot be over it in units.
        if (text.size() <= kMaxTextLength)
            return;
        std::size_t units = 0, i = 0;
        while (i < text.size()) {
            const std::size_t len = detail::next_utf8(text, i).length;
            // A 4-byte sequence is a character outside the basic plane and takes a surrogate pair,
            // two units; every shorter sequence takes one.
            const std::size_t u = len == 4 ? 2 : 1;
            if (units + u > kMaxTextLength)
                break;
            units += u;
            i += len;
        }
        // Reaching the end means the text was longer in bytes but not in units, e.g. only 3-byte
        // characters no more in number than the limit; it is neither cut nor counted.
        if (i == text.size())
            return;
        const auto same = [&](const WorkbookEditor::CutTexts& c) {
            return c.sheet == sheet && c.column == column;
        };
        if (const auto it = std::find_if(cut_texts.begin(), cut_texts.end(), same);
            it != cut_texts.end())
            ++it->count;
        else
            cut_texts.push_back({sheet, column, 1});
        // i stops on a character boundary, so the cut text stays valid UTF-8.
        text.resize(i);
    }

    void write(const fs::path& target, WriteFormat fmt) {
        if (sheets.empty())
            throw WriteError(WriteErrorKind::LastSheet, "A workbook must hold at least one sheet.");
        // A workbook opened is written back only in its own format; only a created one may be
        // saved in either.
        if ((biff8 && fmt != WriteFormat::Biff8) || (ooxml && fmt != WriteFormat::Ooxml))
            throw WriteError(WriteErrorKind::ReadOnlyFormat,
                             "An existing workbook is saved in its own format.");
        // list carries only added sheets, in order, for the writers of new files; slots carries
        // every entry in order, with edits only for kept sheets.
        std::vector<const NewSheet*> list;
        std::vector<SheetSlot> slots;
        for (const auto& s : sheets) {
            if (s.fresh)
                list.push_back(s.fresh.get());
            slots.push_back({s.existing, s.fresh.get(), s.existing ? &s.edits : nullptr});
        }
        // Rows were checked against the format current when they were added, so a save in BIFF8 of
        // sheets built under OOXML limits checks again; the header takes one row, hence the plus
        // one.
        if (fmt == WriteFormat::Biff8) {
            for (const auto* s : list) {
                if (s->column_count > kBiff8MaxColumns)
                    throw WriteError(WriteErrorKind::TooManyColumns,
                                     "Sheet '" + s->name + "' has more than 256 columns.");
                if (s->rows.size() + 1 > kBiff8MaxRows)
                    throw WriteError(WriteErrorKind::TooManyRows,
                                     "Sheet '" + s->name + "' has more than 65536 rows.");
            }
        }
        // A book opened is rewritten by its own writer; otherwise the new-file writer is picked by
        // fmt.
        atomic_replace(target, [&](const fs::path& temp) {
            if (biff8)
                biff8->write(temp, slots, std::min(active, sheets.size() - 1));
            else if (ooxml)
                ooxml->write(temp, slots, std::min(active, sheets.size() - 1));
            else if (fmt == WriteFormat::Ooxml)
                write_new_ooxml(temp, target, list, std::min(active, sheets.size() - 1));
            else
                write_new_biff8(temp, list, std::min(active, sheets.size() - 1));
        });
    }
};

WorkbookEditor::WorkbookEditor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WorkbookEditor::~WorkbookEditor() = default;

// No file is read or checked here; with no sheets, saving fails with LastSheet until one is added.
std::unique_ptr<WorkbookEditor> WorkbookEditor::create(const fs::path& path, WriteFormat format) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->format = format;
    impl->lock = std::make_unique<WorkbookLock>(path);
    return std::unique_ptr<WorkbookEditor>(new WorkbookEditor(std::move(impl)));
}

const fs::path& WorkbookEditor::path() const {
    return impl_->path;
}
WriteFormat WorkbookEditor::format() const {
    return impl_->format;
}
std::size_t WorkbookEditor::sheet_count() const {
    return impl_->sheets.size();
}

std::unique_ptr<WorkbookEditor> WorkbookEditor::open(const fs::path& path) {
    auto impl = std::make_unique<Impl>();
    impl->path = impl->opened = path;
    // The lock comes before the read, so a file another process holds fails with InUse before its
    // content is opened.
    impl->lock = std::make_unique<WorkbookLock>(path);
    impl->original_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (impl->original_fd < 0)
        throw WriteError(WriteErrorKind::Unreadable, "Cannot read the workbook " + path.string() +
                                                         ": " + std::strerror(errno) + ".");
    // The first two bytes choose the format: "PK", the zip signature, means OOXML and anything
    // else is read as BIFF8; a file under two bytes is Unreadable.
    char magic[2] = {};
    if (::pread(impl->original_fd, magic, sizeof magic, 0) != sizeof magic)
        throw WriteError(WriteErrorKind::Unreadable,
                         "Cannot read the workbook " + path.string() + ".");
    reading(path, [&] {
        if (magic[0] == 'P' && magic[1] == 'K') {
            impl->format = WriteFormat::Ooxml;
            impl->ooxml = std::make_unique<OoxmlBook>(impl->original_fd);
            for (std::size_t i = 0; i < impl->ooxml->sheet_count(); ++i)
                impl->sheets.push_back({impl->ooxml->sheet_name(i), i, nullptr, {}});
            impl->active = impl->ooxml->active_sheet();
        } else {
            impl->format = WriteFormat::Biff8;
            impl->biff8 = std::make_unique<Biff8Book>(impl->original_fd);
            for (std::size_t i = 0; i < impl->biff8->sheet_count(); ++i)
                impl->sheets.push_back({impl->biff8->sheet_name(i), i, nullptr, {}});
            impl->active = impl->biff8->active_sheet();
        }
    });
    // An active index in the file beyond its sheets falls back to the first sheet.
    if (impl->active >= impl->sheets.size())
        impl->active = 0;
    return std::unique_ptr<WorkbookEditor>(new WorkbookEditor(std::move(impl)));
}

const std::string& WorkbookEditor::sheet_name(std::size_t index) const {
    return impl_->entry(index).name;
}

// Names are matched by same_sheet_name, not by exact equality; the first match wins, and -1 means
// none.
int WorkbookEditor::find_sheet(std::string_view name) const {
    for (std::size_t i = 0; i < impl_->sheets.size(); ++i)
        if (same_sheet_name(impl_->sheets[i].name, name))
            return static_cast<int>(i);
    return -1;
}

std::size_t WorkbookEditor::add_sheet(std::string_view name, std::span<const std::string> header) {
    // The lookup uses the name as it will be written, since two different names can be written the
    // same.
    const std::string written = written_sheet_name(name);
    if (written.empty())
        throw WriteError(WriteErrorKind::NameCollision, "A sheet name cannot be empty.");
    const int existing = find_sheet(written);
    if (existing >= 0) {
        const std::string& other = impl_->sheets[static_cast<std::size_t>(existing)].name;
        // SheetExists when the given name itself matches the other sheet; NameCollision when only
        // the written forms meet.
        const bool same_name = same_sheet_name(name, other);
        throw WriteError(same_name ? WriteErrorKind::SheetExists : WriteErrorKind::NameCollision,
                         same_name
                             ? "Table '" + std::string(name) + "' already exists."
                             : "The sheet name '" + std::string(name) + "' would be written as '" +
                                   written + "', which sheet '" + other + "' already uses.");
    }
    // Checked before any change, so a refused header leaves the workbook as it was.
    impl_->check_columns(header.size());
    auto sheet = std::make_unique<NewSheet>();
    sheet->name = written;
    sheet->header.assign(header.begin(), header.end());
    for (std::size_t k = 0; k < sheet->header.size(); ++k)
        impl_->fit_text(sheet->header[k], written, static_cast<std::uint32_t>(k));
    // One default style per header column, so header_style and header stay the same length.
    sheet->header_style.resize(header.size());
    sheet->column_count = static_cast<std::uint32_t>(header.size());
    // Appended last; the active index is unchanged.
    impl_->sheets.push_back({written, std::nullopt, std::move(sheet), {}});
    return impl_->sheets.size() - 1;
}

std::size_t WorkbookEditor::add_blank_sheet(std::size_t before, std::string_view name) {
    // before equal to the sheet count appends the sheet at the end.
    if (before > impl_->sheets.size())
        throw WriteError(WriteErrorKind::NoSuchSheet,
                         "There is no sheet number " + std::to_string(before + 1) + ".");
    const std::string written = written_sheet_name(name);
    if (written.empty())
        throw WriteError(WriteErrorKind::NameCollision, "A sheet name cannot be empty.");
    // Unlike add_sheet, any match of the written name is reported as SheetExists.
    if (find_sheet(written) >= 0)
        throw WriteError(WriteErrorKind::SheetExists,
                         "A sheet named '" + written + "' already exists.");
    auto sheet = std::make_unique<NewSheet>();
    sheet->name = written;
    impl_->sheets.insert(impl_->sheets.begin() + static_cast<std::ptrdiff_t>(before),
                         {written, std::nullopt, std::move(sheet), {}});
    // The same sheet stays active: with active 2, inserting before 1 makes it 3; inserting the
    // first sheet of an empty list leaves 0.
    if (impl_->sheets.size() > 1 && impl_->active >= before)
        ++impl_->active;
    return before;
}

std::size_t WorkbookEditor::active_sheet() const {
    return impl_->active;
}

void WorkbookEditor::set_active_sheet(std::size_t sheet) {
    // Called only to validate the index before it is stored.
    impl_->entry(sheet);
    impl_->active = sheet;
}

void WorkbookEditor::append_row(std::size_t index, std::span<const CellValue> cells) {
    NewSheet& sheet = impl_->added(index);
    impl_->check_columns(cells.size());
    // The header is a row, so rows plus header never pass max_rows: with max_rows - 1 rows stored,
    // rows + 1 equals max_rows and the row is refused.
    if (sheet.rows.size() + 1 >= impl_->max_rows())
        throw WriteError(WriteErrorKind::TooManyRows,
                         "Sheet '" + sheet.name +
                             "' is full: a sheet of this workbook format "
                             "holds at most " +
                             std::to_string(impl_->max_rows()) + " rows.");
    // A copy, so texts are fitted without changing the caller's cells.
    std::vector<CellValue> row(cells.begin(), cells.end());
    for (std::size_t k = 0; k < row.size(); ++k)
        if (row[k].kind == CellValue::Kind::Text)
            impl_->fit_text(row[k].text, sheet.name, static_cast<std::uint32_t>(k));
    sheet.rows.append(row);
    // column_count follows the widest row given so far; shorter rows do not lower it.
    sheet.column_count = std::max(sheet.column_count, static_cast<std::uint32_t>(row.size()));
}

void WorkbookEditor::delete_sheet(std::size_t index) {
    impl_->entry(index);
    if (impl_->sheets.size() == 1)
        throw WriteError(WriteErrorKind::LastSheet, "A workbook must hold at least one sheet.");
    impl_->sheets.erase(impl_->sheets.begin() + static_cast<std::ptrdiff_t>(index));
    // Deleting before the active sheet shifts it down to stay on it; deleting the active sheet
    // leaves the index on the next one, or on the one before when it was last, e.g. three sheets,
    // active 2, deleting 2 gives 1.
    if (impl_->active > index || impl_->active >= impl_->sheets.size())
        impl_->active = impl_->active > 0 ? impl_->active - 1 : 0;
}

void WorkbookEditor::set_header_style(std::size_t index, std::uint32_t column,
                                      const HeaderStyle& style) {
    Impl::Entry& e = impl_->entry(index);
    impl_->check_columns(column + 1);
    // A kept sheet records the style by column in its edits; its header texts stay as in the file.
    if (!e.fresh) {
        e.edits.header_style[column] = style;
        return;
    }
    NewSheet& sheet = *e.fresh;
    // An added sheet grows its header with empty texts, its styles and its column count to reach
    // column.
    if (column >= sheet.header.size()) {
        sheet.header.resize(column + 1);
        sheet.header_style.resize(column + 1);
        sheet.column_count = std::max(sheet.column_count, column + 1);
    }
    sheet.header_style[column] = style;
}

void WorkbookEditor::set_column_width(std::size_t index, std::uint32_t column, double characters) {
    Impl::Entry& e = impl_->entry(index);
    impl_->check_columns(column + 1);
    // Widths are kept in characters between 0 and 255; NaN or an infinity becomes 0.
    const double width = std::isfinite(characters) ? std::clamp(characters, 0.0, 255.0) : 0.0;
    (e.fresh ? e.fresh->widths : e.edits.widths)[column] = width;
}

double WorkbookEditor::column_width(std::size_t index, std::uint32_t column) const {
    const Impl::Entry& e = impl_->entry(index);
    // A width set in this editor wins, then for an added sheet the default for 8 characters, then
    // the file's layout.
    const auto& set = e.fresh ? e.fresh->widths : e.edits.widths;
    if (const auto it = set.find(column); it != set.end())
        return it->second;
    if (e.fresh)
        return default_column_width(8);
    return reading(impl_->opened, [&] {
        SheetLayout layout;
        // The row callback returns false at once, so the reading stops at the first row; only the
        // layout it fills is used.
        impl_->reader()->read_sheet(
            *e.existing, [](std::uint32_t, std::span<const RowCell>) { return false; }, &layout);
        for (const auto& w : layout.column_widths)
            if (column >= w.first && column <= w.last)
                return w.width;
        // A column in no range of the layout gets the sheet's default width from the book opened.
        return impl_->biff8 ? impl_->biff8->default_column_width(*e.existing)
                            : impl_->ooxml->default_column_width(*e.existing);
    });
}

std::vector<std::string> WorkbookEditor::row_texts(std::size_t index, std::uint32_t row) const {
    const Impl::Entry& e = impl_->entry(index);
    std::vector<std::string> out;
    auto put = [&](std::uint32_t column, std::string text) {
        if (out.size() <= column)
            out.resize(column + 1);
        out[column] = std::move(text);
    };
    if (e.fresh) {
        const NewSheet& sheet = *e.fresh;
        // Row 0 of an added sheet is its header; data rows start at 1, and a row past the last
        // gives an empty result.
        if (row == 0) {
            out = sheet.header;
        } else if (row <= sheet.rows.size()) {
            RowSpill::Reader reader(sheet.rows);
            std::vector<CellValue> cells;
            // The spill is read from its start up to the row wanted, so the cost grows with the
            // row number.
            for (std::uint32_t r = 1; r <= row; ++r)
                reader.next(cells);
            for (std::uint32_t j = 0; j < cells.size(); ++j) {
                const CellValue& c = cells[j];
                switch (c.kind) {
                case CellValue::Kind::Empty:
                    put(j, {});
                    break;
                case CellValue::Kind::Text:
                    put(j, c.text);
                    break;
                case CellValue::Kind::Number:
                    put(j, std::isfinite(c.number) ? number_text(c.number) : std::string());
                    break;
                case CellValue::Kind::Boolean:
                    put(j, std::string(boolean_text(c.number != 0)));
                    break;
                case CellValue::Kind::DateTime:
                    // A whole-number serial is shown as a date alone; one with a fraction also
                    // shows its time.
                    put(j, date_text(c.number,
                                     c.number == std::floor(c.number) ? FormatKind::Date
                                                                      : FormatKind::DateTime,
                                     DateSystem::Date1900));
                    break;
                case CellValue::Kind::Duration:
                    put(j, date_text(c.number, FormatKind::Elapsed, DateSystem::Date1900));
                    break;
                }
            }
        }
    } else {
        reading(impl_->opened, [&] {
            const auto reader = impl_->reader();
            const WorkbookInfo& info = reader->info();
            // Reading goes on while r is below row and stops at row or past it, so an absent row
            // yields an empty result.
            reader->read_sheet(*e.existing, [&](std::uint32_t r, std::span<const RowCell> cells) {
                if (r != row)
                    return r < row;
                for (const RowCell& c : cells) {
                    // A format index outside the workbook's table is treated as General.
                    const FormatKind kind = c.format < info.formats.size()
                                                ? info.formats[c.format].kind
                                                : FormatKind::General;
                    put(c.column, value_text(c.type, c.number, c.text, kind, info.date_system));
                }
                return false;
            });
        });
    }
    // Trailing empty cells are dropped, so a row of only empty cells gives an empty vector.
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

void WorkbookEditor::save() {
    save_as(impl_->path, impl_->format);
}

void WorkbookEditor::save_as(const fs::path& path, WriteFormat format) {
    // Paths are compared as given; another spelling of the same file takes a second WorkbookLock,
    // which shares this process's lock.
    const bool same_file = path == impl_->path;
    std::unique_ptr<WorkbookLock> other;
    // The new path is locked before anything is written, so a path in use fails with InUse and
    // leaves the editor as it was.
    if (!same_file)
        other = std::make_unique<WorkbookLock>(path);
    reading(impl_->opened, [&] { impl_->write(path, format); });
    // Only after a successful write does the editor take the new lock; the old one is released by
    // the assignment.
    if (other)
        impl_->lock = std::move(other);
    // The rename put a new file at the path; relock moves the lock onto it, or does nothing when
    // it is there already.
    impl_->lock->relock();
    // Later calls to save go to this path and format; a book opened still refuses a format not its
    // own.
    impl_->path = path;
    impl_->format = format;
}

std::vector<WorkbookEditor::CutTexts> WorkbookEditor::take_cut_texts() {
    // Returns the records and leaves the list empty, so each cut text is reported once.
    return std::exchange(impl_->cut_texts, {});
}

} // namespace workbook
