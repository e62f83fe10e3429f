/*
 * Builds the automation objects on one WorkbookEditor per open workbook. Workbooks::Add and Open
 * make a Workbook that owns the editor and a Sheets list whose Worksheet objects stand, in order,
 * for the editor's sheets. Worksheet, Range, Interior and Borders reach the editor through that
 * Workbook and turn 1-based rows and columns into its 0-based indexes. Header fill and border
 * choices are also kept per sheet in Worksheet::State, so they can be read back and written again
 * as one style. Failures from below leave through guarded as error 1004.
 */
#include "platform/excel/Automation.h"

#include "platform/excel/TextWidth.h"
#include "platform/workbook/sheet_name.h"
#include "platform/workbook/workbook_editor.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace excel {
namespace fs = std::filesystem;
using workbook::WorkbookEditor;
using workbook::WriteFormat;

AutomationError::AutomationError(long number, const std::string& description)
    : std::runtime_error(description), number_(number), description_(description) {}

namespace {

// Marked noreturn, so callers such as Sheets::position need no return statement after it.
[[noreturn]] void refuse(const std::string& description) {
    throw AutomationError(kApplicationError, description);
}

[[noreturn]] void out_of_range() {
    throw AutomationError(kSubscriptOutOfRange, "Subscript out of range");
}

// Runs f, turning any failure below this layer (of the workbook files, the file system, ...)
// into error 1004 with its description.
template <typename F> decltype(auto) guarded(F&& f) {
    // The AutomationError catch must come before std::exception, from which it derives; otherwise
    // an error such as 9 would be wrapped again as 1004.
    try {
        return f();
    } catch (const AutomationError&) {
        throw;
    } catch (const std::exception& e) {
        refuse(e.what());
    }
}

// Swaps the low and high bytes between the automation colour (red in the low byte) and 0xRRGGBB:
// red, RGB(255, 0, 0) = 0x0000FF, becomes 0xFF0000. color_of_rgb does the reverse.
std::int32_t rgb_of_color(long color) {
    return static_cast<std::int32_t>(((color & 0xFF) << 16) | (color & 0xFF00) |
                                     ((color >> 16) & 0xFF));
}

long color_of_rgb(std::int32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Resolves ".." and symbolic links where the path exists; when that fails the plain absolute path
// is used. Paths are compared with each other only in this form.
fs::path normal_path(const fs::path& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
    return ec ? fs::absolute(path) : p;
}

// A file nobody may write: no write permission bit at all (also for a privileged user, who
// could write it anyway), or none for this process.
bool read_only_file(const fs::path& path) {
    struct stat st {};
    // A file that does not exist is not read-only, so saving to a new path goes on.
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

std::uint32_t max_rows(WriteFormat format) {
    return format == WriteFormat::Biff8 ? workbook::kBiff8MaxRows : workbook::kOoxmlMaxRows;
}

std::uint32_t max_columns(WriteFormat format) {
    return format == WriteFormat::Biff8 ? workbook::kBiff8MaxColumns : workbook::kOoxmlMaxColumns;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Worksheet

struct Worksheet::State {
    // The header cells formatted through this application, by 0-based column.
    std::map<std::uint32_t, workbook::HeaderStyle> styles;
    // Set once Delete succeeded; editor() then refuses every call on this sheet.
    bool deleted = false;
};

Worksheet::Worksheet(Workbook& book) : book_(book), state_(std::make_unique<State>()) {}
Worksheet::~Worksheet() = default;

WorkbookEditor& Worksheet::editor() const {
    // The workbook's own check runs first, so a sheet of a closed workbook reports the closed
    // workbook.
    auto& editor = book_.editor();
    if (state_->deleted)
        refuse("The sheet has been deleted.");
    return editor;
}

std::size_t Worksheet::index() const {
    // Called only for its checks; order_ is parallel to the editor's sheets, so the position found
    // is the editor's index.
    editor();
    return book_.sheets_->position(*this);
}

std::string Worksheet::Name() const {
    return editor().sheet_name(index());
}

void Worksheet::Activate() {
    const std::size_t at = index();
    guarded([&] { editor().set_active_sheet(at); });
}

// The last-sheet refusal comes before anything changes; the sheet is marked deleted and moved to
// the removed list only after the editor's delete succeeded, so a failed delete leaves it usable.
void Worksheet::Delete() {
    const std::size_t at = index();
    if (editor().sheet_count() == 1)
        refuse("The last sheet of a workbook cannot be deleted: a workbook holds at least one "
               "sheet.");
    guarded([&] { editor().delete_sheet(at); });
    state_->deleted = true;
    book_.sheets_->erase(at);
}

Range Worksheet::Rows(long row) {
    // Column 0 with as_columns false is the whole row; row 0 and rows past the format's limit are
    // refused.
    if (row < 1 || row > static_cast<long>(max_rows(editor().format())))
        refuse("There is no row " + std::to_string(row) + " in a sheet of this workbook.");
    return Range(this, static_cast<std::uint32_t>(row), 0, false);
}

// ---------------------------------------------------------------------------------------------
// Range, Interior, Borders

Range Range::Columns() const {
    return Range(sheet_, row_, column_, true);
}

Range Range::Columns(long column) const {
    // A whole row counts from column 1: Rows(1).Columns(3) gives column 1 + 3 - 1 = 3, and
    // Columns(2) of that cell gives column 4.
    const long first = column_ == 0 ? 1 : static_cast<long>(column_);
    const long at = first + column - 1;
    if (column < 1 || at > static_cast<long>(max_columns(sheet_->editor().format())))
        refuse("There is no column " + std::to_string(column) + " in this range.");
    return Range(sheet_, row_, static_cast<std::uint32_t>(at), true);
}

std::uint32_t Range::single_column(const char* what) const {
    if (column_ == 0)
        refuse(std::string(what) + " is available for a single cell only.");
    return column_ - 1;
}

void Range::AutoFit() {
    // Fetched first, so a closed workbook or a deleted sheet fails even when nothing is to be
    // fitted.
    WorkbookEditor& editor = sheet_->editor();
    if (!as_columns_)
        return;
    const std::size_t sheet = sheet_->index();
    const std::vector<std::string> texts =
        guarded([&] { return editor.row_texts(sheet, row_ - 1); });
    std::uint32_t first = 0, last = static_cast<std::uint32_t>(texts.size());
    // A single cell limits the loop to its own column: column_ 3 over five texts gives first 2 and
    // last 3; over two texts last becomes 2 and nothing is fitted.
    if (column_ != 0) {
        first = column_ - 1;
        last = std::min(last, column_);
    }
    for (std::uint32_t c = first; c < last; ++c)
        if (!texts[c].empty())
            guarded([&] {
                editor.set_column_width(sheet, c,
                                        std::min(255.0, fitted_width(texts[c], editor.format())));
            });
}

Interior Range::GetInterior() {
    const std::uint32_t column = single_column("Interior");
    if (row_ != 1)
        refuse("Only cells of the first row can be filled.");
    // Called only for its check: Interior and Borders just hold the sheet and column and check
    // nothing when made.
    sheet_->editor();
    return Interior(sheet_, column);
}

Borders Range::GetBorders() {
    const std::uint32_t column = single_column("Borders");
    if (row_ != 1)
        refuse("Only cells of the first row can have borders.");
    sheet_->editor();
    return Borders(sheet_, column);
}

double Range::ColumnWidth() const {
    const std::uint32_t column = single_column("ColumnWidth");
    const std::size_t sheet = sheet_->index();
    return guarded([&] { return sheet_->editor().column_width(sheet, column); });
}

void Range::SetColumnWidth(double characters) {
    const std::uint32_t column = single_column("ColumnWidth");
    const std::size_t sheet = sheet_->index();
    // Written negated so that NaN, which fails every comparison, is refused too.
    if (!(characters >= 0))
        refuse("Unable to set the column width to " + std::to_string(characters) +
               ": a width is 0 to 255 characters.");
    guarded([&] { sheet_->editor().set_column_width(sheet, column, std::min(characters, 255.0)); });
}

long Interior::Color() const {
    const WriteFormat format = sheet_->editor().format();
    const auto& styles = sheet_->state_->styles;
    const auto it = styles.find(column_);
    // Only fills set through SetColor are known here; a column without a style, or one whose
    // fill_rgb is negative, reads as white.
    if (it == styles.end() || it->second.fill_rgb < 0)
        return RGB(255, 255, 255);
    std::int32_t rgb = it->second.fill_rgb;
    if (format == WriteFormat::Biff8)
        rgb = workbook::nearest_palette_colour(rgb);
    return color_of_rgb(rgb);
}

void Interior::SetColor(long color) {
    if (color < 0 || color > 0xFFFFFF)
        refuse("Unable to set the fill colour to " + std::to_string(color) +
               ": a colour is 0 to 16777215.");
    const std::size_t sheet = sheet_->index();
    // operator[] makes an empty style for a new column; the whole style is written again, so a
    // border set earlier goes out along with the new fill.
    workbook::HeaderStyle& style = sheet_->state_->styles[column_];
    style.fill_rgb = rgb_of_color(color);
    guarded([&] { sheet_->editor().set_header_style(sheet, column_, style); });
}

long Borders::Value() const {
    sheet_->editor();
    const auto& styles = sheet_->state_->styles;
    const auto it = styles.find(column_);
    return it != styles.end() && it->second.thin_border ? kContinuous : kLineStyleNone;
}

void Borders::SetValue(long line_style) {
    if (line_style != kContinuous && line_style != kLineStyleNone)
        refuse("Unable to set the borders to " + std::to_string(line_style) +
               ": the line styles are 1 (continuous) and -4142 (none).");
    const std::size_t sheet = sheet_->index();
    workbook::HeaderStyle& style = sheet_->state_->styles[column_];
    style.thin_border = line_style == kContinuous;
    guarded([&] { sheet_->editor().set_header_style(sheet, column_, style); });
}

// ---------------------------------------------------------------------------------------------
// Sheets

Sheets::Sheets(Workbook& book) : book_(book) {}
Sheets::~Sheets() = default;

void Sheets::reset() {
    // Sheet objects handed out before are moved to removed_ rather than destroyed, so references
    // to them stay valid; then one new object is made per editor sheet.
    for (auto& sheet : order_)
        removed_.push_back(std::move(sheet));
    order_.clear();
    const std::size_t count = book_.editor().sheet_count();
    for (std::size_t i = 0; i < count; ++i)
        order_.push_back(std::unique_ptr<Worksheet>(new Worksheet(book_)));
}

std::size_t Sheets::position(const Worksheet& sheet) const {
    for (std::size_t i = 0; i < order_.size(); ++i)
        if (order_[i].get() == &sheet)
            return i;
    refuse("The sheet has been deleted.");
}

void Sheets::erase(std::size_t position) {
    removed_.push_back(std::move(order_[position]));
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(position));
}

long Sheets::Count() const {
    return static_cast<long>(book_.editor().sheet_count());
}

Worksheet& Sheets::Add() {
    WorkbookEditor& editor = book_.editor();
    std::string name;
    // Finds the smallest free number: with Sheet1 and Sheet3 present, Sheet1 is taken and Sheet2
    // is free, so the new name is Sheet2.
    for (long n = 1; name.empty(); ++n)
        if (editor.find_sheet("Sheet" + std::to_string(n)) < 0)
            name = "Sheet" + std::to_string(n);
    const std::size_t at =
        guarded([&] { return editor.add_blank_sheet(editor.active_sheet(), name); });
    guarded([&] { editor.set_active_sheet(at); });
    // Inserted at the editor's position for the new sheet, which keeps order_ parallel to the
    // editor's sheets.
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(at),
                  std::unique_ptr<Worksheet>(new Worksheet(book_)));
    return *order_[at];
}

Worksheet& Sheets::Item(long index) {
    book_.editor();
    if (index < 1 || index > static_cast<long>(order_.size()))
        out_of_range();
    return *order_[static_cast<std::size_t>(index - 1)];
}

Worksheet& Sheets::Item(const std::string& name) {
    const WorkbookEditor& editor = book_.editor();
    // An empty name skips both lookups and fails with 9; the second lookup runs only when writing
    // the name as a sheet name changes it.
    int at = name.empty() ? -1 : editor.find_sheet(name);
    if (at < 0 && !name.empty()) {
        const std::string written = workbook::written_sheet_name(name);
        if (written != name)
            at = editor.find_sheet(written);
    }
    if (at < 0)
        out_of_range();
    return *order_[static_cast<std::size_t>(at)];
}

// ---------------------------------------------------------------------------------------------
// Workbook

Workbook::Workbook(Application& app) : app_(app), sheets_(new Sheets(*this)) {}

Workbook::~Workbook() {
    discard();
}

WorkbookEditor& Workbook::editor() {
    if (!editor_)
        refuse("The workbook has been closed.");
    return *editor_;
}

Sheets& Workbook::GetSheets() {
    editor();
    return *sheets_;
}

std::string Workbook::FullName() const {
    // A new workbook's editor path lies in its scratch folder, so a path is reported only after a
    // save.
    return editor_ && saved_to_file_ ? editor_->path().string() : std::string();
}

void Workbook::discard() {
    editor_.reset();
    if (!scratch_dir_.empty()) {
        // Errors removing the folder are ignored; the workbook counts as closed either way.
        std::error_code ignored;
        fs::remove_all(scratch_dir_, ignored);
        scratch_dir_.clear();
    }
}

void Workbook::SaveAs(const std::string& path) {
    WorkbookEditor& ed = editor();
    const std::string name = fs::path(path).filename().string();
    if (name.empty())
        refuse("A workbook is saved under a file name; '" + path + "' holds none.");
    WriteFormat format = WriteFormat::Biff8;
    // Matched anywhere in the name and with case: "data.xlsx.bak" is written as open XML,
    // "DATA.XLSX" in the binary format.
    if (contains(name, "xlsx") || contains(name, "xlsm") || contains(name, "xltx") ||
        contains(name, "xltm"))
        format = WriteFormat::Ooxml;
    else if (contains(name, "xlsb"))
        refuse("Binary workbooks (.xlsb) can be read but not written: cannot save '" + path + "'.");
    // Saving over its own file keeps the editor's format, whatever the name; a path that belongs
    // to another open workbook is refused.
    if (saved_to_file_ && normal_path(path) == normal_path(ed.path()))
        format = ed.format();
    else if (app_.GetWorkbooks().open_at(path))
        refuse("Cannot save '" + path + "': another open workbook belongs to that file.");
    if (read_only_file(path))
        refuse("Cannot save '" + path + "': the file is read-only.");
    guarded([&] { ed.save_as(path, format); });
    saved_to_file_ = true;
    // The workbook now lives at path, so the scratch folder of a new one is no longer needed.
    if (!scratch_dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(scratch_dir_, ignored);
        scratch_dir_.clear();
    }
}

void Workbook::Save() {
    WorkbookEditor& ed = editor();
    // A new workbook's path is in its scratch folder, so Save is refused until SaveAs has given it
    // a file.
    if (!saved_to_file_)
        refuse("The new workbook has no file yet: save it with SaveAs first.");
    if (read_only_file(ed.path()))
        refuse("Cannot save '" + ed.path().string() + "': the file is read-only.");
    guarded([&] { ed.save(); });
}

void Workbook::Close() {
    discard();
}

// ---------------------------------------------------------------------------------------------
// Workbooks, Application

Workbooks::~Workbooks() = default;

Workbook& Workbooks::Add() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the XXXXXX with unique characters and creates the folder, which names the
    // workbook until it is saved.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tabulon-book-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        refuse("Cannot make a new workbook: no temporary folder could be created.");
    std::unique_ptr<Workbook> book(new Workbook(app_));
    // Set before the editor is made, so if a later step throws, destroying book removes the folder
    // again.
    book->scratch_dir_ = pattern;
    book->editor_ = guarded(
        [&] { return WorkbookEditor::create(fs::path(pattern) / "Book1", WriteFormat::Biff8); });
    // Each sheet is appended at the end, giving Sheet1, Sheet2 and Sheet3 in that order; reset
    // then makes one Worksheet for each.
    for (const char* name : {"Sheet1", "Sheet2", "Sheet3"})
        guarded([&] { book->editor_->add_blank_sheet(book->editor_->sheet_count(), name); });
    book->sheets_->reset();
    books_.push_back(std::move(book));
    return *books_.back();
}

Workbook& Workbooks::Open(const std::string& path) {
    if (path.empty())
        refuse("Open needs the path of a workbook file.");
    if (Workbook* book = open_at(path))
        return *book;
    std::error_code ec;
    // The error code is not checked: a path that cannot be examined counts as missing.
    if (!fs::is_regular_file(normal_path(path), ec))
        refuse("'" + path + "' could not be found, or is no file.");
    std::unique_ptr<Workbook> book(new Workbook(app_));
    book->editor_ = guarded([&] { return WorkbookEditor::open(path); });
    // Marked saved, so FullName and Save use the file the workbook came from.
    book->saved_to_file_ = true;
    book->sheets_->reset();
    books_.push_back(std::move(book));
    return *books_.back();
}

// Closed workbooks, and new ones never saved, belong to no file and are never returned.
Workbook* Workbooks::open_at(const std::string& path) const {
    const fs::path wanted = normal_path(path);
    for (const auto& book : books_)
        if (book->editor_ && book->saved_to_file_ && normal_path(book->editor_->path()) == wanted)
            return book.get();
    return nullptr;
}

long Workbooks::Count() const {
    // books_ also keeps closed workbooks; only those that still have an editor are counted.
    return static_cast<long>(std::count_if(books_.begin(), books_.end(),
                                           [](const auto& b) { return b->editor_ != nullptr; }));
}

void Workbooks::close_all() {
    for (auto& book : books_)
        book->Close();
}

Application::Application() : workbooks_(new Workbooks(*this)) {}

Application::~Application() {
    Quit();
}

void Application::Quit() {
    workbooks_->close_all();
}

} // namespace excel
