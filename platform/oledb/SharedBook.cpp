/*
 * Keeps one live workbook per normalized path in a registry of weak pointers, so connections to
 * the same file share reads and unsaved additions. load() lists the worksheets and defined names
 * once, on first need, and each sheet's table view is built on first use and cached. create_table
 * opens or creates an editor whose sheets join the list after those read; append_row fills them,
 * and save() writes only when something changed. Workbook and write failures leave as OledbError.
 */
#include "platform/oledb/SharedBook.h"

#include "platform/oledb/SheetNames.h"
#include "platform/oledb/WriteValue.h"
#include "platform/workbook/WriteError.h"
#include "platform/workbook/safe_save.h"
#include "platform/workbook/sheet_name.h"
#include "platform/workbook/workbook_editor.h"

#include <filesystem>
#include <unistd.h>

namespace oledb {

namespace {

std::map<std::string, std::weak_ptr<SharedBook>>& registry() {
    static std::map<std::string, std::weak_ptr<SharedBook>> books;
    return books;
}

std::string normal_path(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    // When resolving links fails, the key is still made absolute with dot segments removed.
    if (ec)
        p = std::filesystem::absolute(path, ec).lexically_normal();
    return p.string();
}

// The number a write failure is raised with.
OledbError translate(const workbook::WriteError& e) {
    using K = workbook::WriteErrorKind;
    // Sheet and name clashes read as an existing table, read-only formats and I/O as a read-only
    // file, all else as a generic failure.
    switch (e.kind()) {
    case K::SheetExists:
    case K::NameCollision:
        return OledbError::table_exists(e.what());
    case K::ReadOnlyFormat:
    case K::Io:
        return OledbError(kReadOnly, e.what());
    default:
        return OledbError(kGenericFailure, e.what());
    }
}

template <typename F> decltype(auto) translate_write_errors(F&& f) {
    try {
        return f();
    } catch (const workbook::WriteError& e) {
        throw translate(e);
    }
}

int column_type(JetType type) {
    if (is_numeric(type))
        return workbook::kTypeDouble;
    if (type == JetType::Time || type == JetType::Date)
        return workbook::kTypeDate;
    if (type == JetType::Memo)
        return workbook::kTypeLongText;
    return workbook::kTypeText;
}

// Null gives an empty cell; a number bound for a numeric column skips the text round trip.
workbook::CellValue cell_of(JetType type, const Variant& value) {
    if (value.is_null())
        return workbook::CellValue::empty();
    if (value.kind() == Variant::Kind::Number && is_numeric(type))
        return workbook::CellValue::of(value.number());
    // Anything else goes through its text, converted by the column's declared type; a Time result
    // becomes a duration cell and a Date a date-time cell.
    const CellValue cell = convert_for_write(type, value.as_text());
    switch (cell.kind) {
    case CellValue::Kind::Empty:
        return workbook::CellValue::empty();
    case CellValue::Kind::Number:
        return workbook::CellValue::of(cell.number);
    case CellValue::Kind::Time:
        return workbook::CellValue::duration(cell.number);
    case CellValue::Kind::Date:
        return workbook::CellValue::date_time(cell.number);
    case CellValue::Kind::Text:
        break;
    }
    return workbook::CellValue::of(std::string_view(cell.text));
}

} // namespace

SharedBook::SharedBook(std::string path) : path_(std::move(path)) {}

SharedBook::~SharedBook() {
    // Rows added through a recordset that outlived every connection are still written.
    try {
        save();
    } catch (const OledbError&) {
        // Nobody is left to report to; the file keeps its last saved state.
    }
}

std::shared_ptr<SharedBook> SharedBook::acquire(const std::string& path) {
    const std::string key = normal_path(path);
    auto& books = registry();
    // Dead entries are purged first, so a found entry locks to a live book and the map keeps no
    // stale paths.
    std::erase_if(books, [](const auto& entry) { return entry.second.expired(); });
    if (auto it = books.find(key); it != books.end())
        return it->second.lock();
    auto book = std::make_shared<SharedBook>(key);
    books[key] = book;
    return book;
}

bool SharedBook::file_exists() const {
    std::error_code ec;
    return std::filesystem::exists(path_, ec);
}

void SharedBook::load() {
    if (loaded_)
        return;
    // A throw here leaves loaded_ false, so the next call tries to read again.
    translate_workbook_errors([&] {
        reader_ = workbook::open_workbook_reader(path_);
        const auto& sheets = reader_->info().sheets;
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            // Non-worksheet sheets are skipped; reader_sheet_ keeps the reader's index for each
            // sheet number.
            if (sheets[i].kind != workbook::SheetKind::Worksheet)
                continue;
            names_.push_back(sheets[i].name);
            reader_sheet_.push_back(i);
        }
        for (const workbook::DefinedNameInfo& d : reader_->info().defined_names) {
            std::string name = d.name;
            // Example: the built-in "_xlnm.Print_Area" scoped to Sheet1 becomes
            // "Sheet1$Print_Area"; scoped to "My Sheet" it becomes "'My Sheet$Print_Area'".
            // d.sheet counts every sheet of the reader, not only worksheets.
            if (name.rfind("_xlnm.", 0) == 0)
                name.erase(0, 6);
            if (d.sheet >= 0 && static_cast<std::size_t>(d.sheet) < sheets.size())
                name = sheets[static_cast<std::size_t>(d.sheet)].name + "$" + name;
            // Trailing dollars are cut so no name can pass for a worksheet reference.
            while (!name.empty() && name.back() == '$')
                name.pop_back();
            if (name.find(' ') != std::string::npos)
                name = "'" + name + "'";
            if (!name.empty())
                defined_names_.push_back(std::move(name));
        }
    });
    loaded_ = true;
}

const std::vector<std::string>& SharedBook::sheet_names() {
    load();
    return names_;
}

const std::vector<std::string>& SharedBook::defined_names() {
    load();
    return defined_names_;
}

int SharedBook::find_sheet(std::string_view reference) {
    const std::vector<std::string>& names = sheet_names();
    const int sheet = resolve_sheet(reference, names);
    if (sheet >= 0)
        return sheet;
    // Failing that, the reference is tried as written_sheet_name turns it, so a name given to
    // CREATE TABLE can find the sheet stored under its written form.
    return resolve_sheet(workbook::written_sheet_name(reference), names);
}

std::vector<SharedBook::Column> SharedBook::columns(std::size_t sheet) {
    load();
    std::vector<Column> out;
    // A sheet added here answers from its declared columns without reading the file.
    if (auto it = created_.find(sheet); it != created_.end()) {
        for (const JetColumn& c : it->second.columns)
            out.push_back({c.name, column_type(c.type)});
        return out;
    }
    // The view is built once per sheet and kept; a failed build leaves a null entry that the next
    // call retries.
    auto& view = views_[sheet];
    if (!view)
        view = translate_workbook_errors([&] {
            return std::make_unique<workbook::TableView>(*reader_, reader_sheet_.at(sheet));
        });
    for (const workbook::TableColumn& c : view->columns())
        out.push_back({c.name, c.type});
    return out;
}

std::size_t SharedBook::row_count(std::size_t sheet) {
    // Called for its side effects: the workbook is loaded and the sheet's view built.
    columns(sheet);
    // Rows appended to an added sheet are not read back, so it counts none.
    return created_.count(sheet) ? 0 : views_.at(sheet)->row_count();
}

void SharedBook::read_rows(std::size_t sheet,
                           const std::function<bool(std::span<const workbook::TableValue>)>& on_row,
                           bool* from_memory) {
    columns(sheet);
    if (created_.count(sheet))
        return;
    translate_workbook_errors([&] { views_.at(sheet)->read_rows(on_row, from_memory); });
}

void SharedBook::create_table(const CreateTable& table, ProviderKind provider) {
    namespace fs = std::filesystem;
    // With an editor open the workbook exists even before it reaches the disk; only then can the
    // name clash.
    const bool exists = editor_ || file_exists();
    if (exists && find_sheet(table.name) >= 0)
        throw OledbError::table_exists("Table '" + table.name + "' already exists.");

    const fs::path file(path_);
    const fs::path folder = file.parent_path();
    std::error_code ec;
    // All checks come before the editor is opened or a sheet added, so a refused statement changes
    // nothing.
    if (!fs::is_directory(folder, ec))
        throw OledbError(kGenericFailure, "'" + folder.string() +
                                              "' is not a valid path: the folder does not exist.");
    // access checks with the real user and group IDs; a missing file needs only a writable folder.
    if (::access(folder.c_str(), W_OK) != 0 || (file_exists() && ::access(file.c_str(), W_OK) != 0))
        throw OledbError(kReadOnly,
                         "Cannot update '" + path_ + "': the workbook or its folder is read-only.");
    if (!editor_) {
        if (workbook::workbook_in_use(file))
            throw OledbError(kGenericFailure, "The workbook '" + path_ +
                                                  "' is in use by another program or process.");
        editor_ = translate_write_errors([&] {
            if (exists)
                return workbook::WorkbookEditor::open(file);
            return workbook::WorkbookEditor::create(file, provider == ProviderKind::Ace
                                                              ? workbook::WriteFormat::Ooxml
                                                              : workbook::WriteFormat::Biff8);
        });
        // Marks the book read so load() never reads a workbook just created; an existing one was
        // loaded by find_sheet above.
        loaded_ = true;
    }
    std::vector<std::string> header;
    for (const JetColumn& c : table.columns)
        header.push_back(c.name);
    const std::size_t index =
        translate_write_errors([&] { return editor_->add_sheet(table.name, header); });
    names_.push_back(editor_->sheet_name(index));
    // The sheet number is the new sheet's place in names_; the editor's own index is kept apart.
    created_[names_.size() - 1] = {index, table.columns};
    changed_ = true;
}

bool SharedBook::is_created(std::size_t sheet) const {
    return created_.count(sheet) != 0;
}

void SharedBook::append_row(std::size_t sheet, const std::vector<Variant>& values) {
    const auto it = created_.find(sheet);
    if (it == created_.end())
        throw OledbError(kReadOnly, "Cannot update: rows can be added only to sheets created "
                                    "through CREATE TABLE on this workbook.");
    const std::vector<JetColumn>& columns = it->second.columns;
    std::vector<workbook::CellValue> cells;
    cells.reserve(columns.size());
    // Missing values give empty cells, and values past the last column are dropped.
    for (std::size_t k = 0; k < columns.size(); ++k)
        cells.push_back(k < values.size() ? cell_of(columns[k].type, values[k])
                                          : workbook::CellValue::empty());
    translate_write_errors([&] { editor_->append_row(it->second.editor_sheet, cells); });
    changed_ = true;
}

std::vector<workbook::WorkbookEditor::CutTexts> SharedBook::take_cut_texts() {
    return editor_ ? editor_->take_cut_texts() : std::vector<workbook::WorkbookEditor::CutTexts>{};
}

void SharedBook::save() {
    // changed_ is cleared only after a successful write, so a failed save is tried again later,
    // last in the destructor.
    if (!changed_)
        return;
    translate_write_errors([&] { editor_->save(); });
    changed_ = false;
}

std::shared_ptr<workbook::WorkbookLock> SharedBook::lock() {
    // One lock is shared by every holder while any of them lives.
    if (auto held = lock_.lock())
        return held;
    if (!file_exists())
        return nullptr;
    auto held = translate_write_errors(
        [&] { return std::make_shared<workbook::WorkbookLock>(std::filesystem::path(path_)); });
    lock_ = held;
    return held;
}

} // namespace oledb
