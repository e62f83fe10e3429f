/*
 * Opens a workbook from a path, a file descriptor or a byte span by checking the leading bytes for
 * a zip package or a compound file and handing them to the matching format reader; a mapped file
 * stays alive through the reader's storage. It also holds helpers the format readers share: the
 * damage errors, the cell text limit, the format table, row delivery and row gathering, and A1
 * reference parsing. ModelReader plays an in-memory Workbook back through the reader interface,
 * and load_workbook does the reverse, reading every sheet through a reader into a Workbook whose
 * rows are sorted and free of duplicates.
 */
#include "platform/workbook/WorkbookReader.h"

#include "platform/workbook/ValueRules.h"
#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/readers/Readers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace workbook {

namespace detail {

// Every damage message passes through here, so all of them share the kind Damaged and the same
// opening words.
void throw_damaged(const std::string& what) {
    throw WorkbookError(ErrorKind::Damaged, "The workbook is damaged: " + what + ".");
}

// For example, with row true and kOoxmlLimits the message reads "the sheet 'S' goes past row
// 1048576, the last row a sheet of its format holds".
void throw_past_sheet_limit(const std::string& sheet, bool row, const SheetLimits& limits) {
    throw_damaged(
        "the sheet '" + sheet + "' goes past " +
        (row ? "row " + std::to_string(limits.rows) : "column " + std::to_string(limits.columns)) +
        ", the last " + (row ? "row" : "column") + " a sheet of its format holds");
}

void throw_cell_text_too_long() {
    throw_damaged("a cell holds more than " + std::to_string(kMaxCellText) +
                  " bytes of text, more than a cell can hold");
}

void append_cell_text(std::string& text, const char* data, std::size_t size) {
    // The check compares size with the room left rather than adding it to text.size(), so the sum
    // cannot overflow; the min keeps the subtraction from wrapping when text is already at or past
    // the limit.
    if (size > kMaxCellText - std::min(text.size(), kMaxCellText))
        throw_cell_text_too_long();
    text.append(data, size);
}

// Linear search: an entry matching both code and kind is reused, so repeated styles share one
// index.
std::uint16_t FormatTable::add(const std::string& code, FormatKind kind) {
    for (std::size_t i = 0; i < info_.formats.size(); ++i)
        if (info_.formats[i].code == code && info_.formats[i].kind == kind)
            return static_cast<std::uint16_t>(i);
    // With the list full, the format falls back to index 0 rather than growing past what a 16-bit
    // index can name.
    if (info_.formats.size() >= UINT16_MAX)
        return 0;
    info_.formats.push_back({code, kind});
    return static_cast<std::uint16_t>(info_.formats.size() - 1);
}

std::uint16_t FormatTable::for_id(unsigned id,
                                  const std::unordered_map<unsigned, std::string>& custom) {
    // A custom code defined for an id wins over the built-in code of that id, and its kind is
    // classified from the code itself.
    if (auto it = custom.find(id); it != custom.end())
        return add(it->second, classify_format_code(it->second));
    const std::string code = builtin_format_code(id);
    // Id 0, and any id with no built-in code, map to index 0 without adding an entry.
    if (code.empty() || id == 0)
        return 0;
    return add(code, builtin_format_kind(id));
}

bool deliver_row(std::uint32_t row, std::vector<RowCell>& cells, std::string_view texts,
                 std::span<const TextSpan> spans, const RowCallback& on_row) {
    // The cells' text views point into texts, so texts must stay alive and unchanged until on_row
    // returns.
    for (const auto& s : spans)
        cells[s.cell].text = texts.substr(s.offset, s.size);
    const auto by_column = [](const RowCell& a, const RowCell& b) { return a.column < b.column; };
    // The is_sorted check skips the sort for rows that arrive in order; stable_sort keeps cells of
    // one column in the order they were met.
    if (!std::is_sorted(cells.begin(), cells.end(), by_column))
        std::stable_sort(cells.begin(), cells.end(), by_column);
    return on_row(row, cells);
}

void RowGatherer::add_text(RowCell cell, std::string_view text) {
    cell.type = CellType::Text;
    // An offset is recorded rather than a pointer, because texts_ may reallocate as later texts
    // are appended.
    spans_.push_back({cells_.size(), texts_.size(), text.size()});
    texts_ += text;
    cells_.push_back(cell);
}

void RowGatherer::flush() {
    // Once on_row has answered false, later rows are dropped, but the buffers are still cleared so
    // they do not grow.
    if (!cells_.empty() && !stopped_)
        stopped_ = !deliver_row(row_, cells_, texts_, spans_, on_row_);
    cells_.clear();
    texts_.clear();
    spans_.clear();
}

// Accepts an optional '$' before the letters and before the digits. For example, "$bc$12" gives
// letters B=2 and C=3, so col = 2*26+3 = 55, column 54 and row 11.
bool parse_cell_reference(std::string_view ref, std::uint32_t& column, std::uint32_t& row) {
    // Past this, a column or row is past every sheet's limit: counting stops there.
    constexpr std::uint64_t kBeyond = UINT32_MAX;
    std::size_t i = 0;
    std::uint64_t col = 0, r = 0;
    while (i < ref.size() && ref[i] == '$')
        ++i;
    const std::size_t letters = i;
    for (; i < ref.size(); ++i) {
        // Clearing bit 0x20 lets lowercase letters read as uppercase.
        const char c = static_cast<char>(ref[i] & ~0x20);
        if (c < 'A' || c > 'Z')
            break;
        // Clamping at kBeyond keeps col small enough that col * 26 always fits in 64 bits.
        col = std::min(kBeyond, col * 26 + static_cast<std::uint64_t>(c - 'A' + 1));
    }
    if (i == letters)
        return false;
    if (i < ref.size() && ref[i] == '$')
        ++i;
    const std::size_t digits = i;
    for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9'; ++i)
        r = std::min(kBeyond, r * 10 + static_cast<std::uint64_t>(ref[i] - '0'));
    // Refuses a reference with no digits, with characters after the digits, or with row 0.
    if (i == digits || i != ref.size() || r == 0)
        return false;
    // col is at least 1 here, because at least one letter was read.
    column = col == kBeyond ? UINT32_MAX : static_cast<std::uint32_t>(col - 1);
    row = r == kBeyond ? UINT32_MAX : static_cast<std::uint32_t>(r - 1);
    return true;
}

namespace {

// Unmaps in its destructor; the reader holds it through a shared_ptr, so the mapped bytes outlive
// the open call.
struct MappedFile {
    void* data = nullptr;
    std::size_t size = 0;
    ~MappedFile() {
        if (data)
            munmap(data, size);
    }
};

constexpr std::uint8_t kZipMagic[] = {'P', 'K', 3, 4};
constexpr std::uint8_t kCompoundMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// "The file '<path>'" of the messages, or "The file" without a path.
std::string the_file(const std::string* path) {
    return path ? "The file '" + *path + "'" : "The file";
}

// Opens the reader of the format the bytes hold; `path`, when given, names the file in the
// messages of files that are no workbook this layer reads.
std::unique_ptr<StoredReader> open_bytes(std::span<const std::uint8_t> bytes,
                                         const std::string* path) {
    const auto not_a_workbook = [&] {
        return WorkbookError(ErrorKind::NotAWorkbook, the_file(path) + " is not a workbook.");
    };
    // The root relationships name the workbook part; if more than one has type officeDocument, the
    // last one wins.
    if (bytes.size() >= sizeof kZipMagic && std::equal(kZipMagic, kZipMagic + 4, bytes.data())) {
        auto package = std::make_unique<ZipPackage>(bytes);
        std::string workbook_part;
        for (const auto& r : read_relationships(*package, ""))
            if (r.type == "officeDocument")
                workbook_part = r.target;
        if (workbook_part.empty() || !package->has(workbook_part))
            throw not_a_workbook();
        // A part name ending in ".bin" picks the binary reader; any other name picks the XML
        // reader.
        const bool binary = workbook_part.size() > 4 &&
                            workbook_part.compare(workbook_part.size() - 4, 4, ".bin") == 0;
        return binary ? open_xlsb(std::move(package), workbook_part)
                      : open_ooxml(std::move(package), workbook_part);
    }
    if (bytes.size() >= sizeof kCompoundMagic &&
        std::equal(kCompoundMagic, kCompoundMagic + 8, bytes.data())) {
        try {
            return open_compound(bytes);
        } catch (const WorkbookError& e) {
            // When a path is given, a compound file that holds no workbook gets the message naming
            // the file; otherwise the error is rethrown unchanged.
            if (e.kind() == ErrorKind::NotAWorkbook && path)
                throw not_a_workbook();
            throw;
        }
    }
    // These bytes are neither a zip package nor a compound file.
    if (is_biff2_to_4(bytes))
        throw WorkbookError(ErrorKind::NotAWorkbook,
                            the_file(path) +
                                " is an Excel 2\u20134 worksheet, which this program cannot read.");
    throw not_a_workbook();
}

} // namespace

} // namespace detail

std::unique_ptr<WorkbookReader> open_workbook_reader(const std::string& path) {
    struct stat st {};
    // A missing file or a missing directory on the path counts as Missing; any other stat failure
    // counts as Unreadable.
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw WorkbookError(ErrorKind::Missing, "Could not find file '" + path + "'.");
        throw WorkbookError(ErrorKind::Unreadable,
                            "Cannot open file '" + path + "': " + std::strerror(errno) + ".");
    }
    // Directories, devices and pipes are refused before anything is opened or mapped.
    if (!S_ISREG(st.st_mode))
        throw WorkbookError(ErrorKind::Unreadable,
                            "Cannot open file '" + path + "': it is not a regular file.");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw WorkbookError(ErrorKind::Unreadable,
                            "Cannot open file '" + path + "': " + std::strerror(errno) + ".");
    // The descriptor is closed on success and on failure alike; closing it does not undo the
    // mapping that was made from it.
    try {
        auto reader = open_workbook_reader(fd, path);
        ::close(fd);
        return reader;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

std::unique_ptr<WorkbookReader> open_workbook_reader(int fd, const std::string& name) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw WorkbookError(ErrorKind::Unreadable,
                            "Cannot read file '" + name + "': " + std::strerror(errno) + ".");
    auto mapped = std::make_shared<detail::MappedFile>();
    // An empty file is not mapped: open_bytes sees zero bytes and reports that the file is not a
    // workbook.
    if (st.st_size > 0) {
        mapped->size = static_cast<std::size_t>(st.st_size);
        void* data = ::mmap(nullptr, mapped->size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED)
            throw WorkbookError(ErrorKind::Unreadable,
                                "Cannot read file '" + name + "': " + std::strerror(errno) + ".");
        mapped->data = data;
    }
    auto reader =
        detail::open_bytes({static_cast<const std::uint8_t*>(mapped->data), mapped->size}, &name);
    // The reader shares ownership of the mapping, so the mapping lives exactly as long as the
    // reader.
    reader->storage = mapped;
    return reader;
}

// storage is left empty here, so nothing in this function keeps the caller's bytes alive.
std::unique_ptr<WorkbookReader> open_workbook_reader(std::span<const std::uint8_t> bytes) {
    return detail::open_bytes(bytes, nullptr);
}

namespace {

// Holds a reference to the book, so the book must outlive the reader.
class ModelReader final : public WorkbookReader {
public:
    explicit ModelReader(const Workbook& book) : book_(book) {
        info_.format = book.source_format;
        info_.date_system = book.date_system;
        info_.formats = book.formats;
        for (const auto& s : book.sheets)
            info_.sheets.push_back({s.name, s.visibility, s.kind});
    }

    // The layout is filled for every kind of sheet, but rows are delivered only for worksheets.
    void read_sheet(std::size_t sheet, const RowCallback& on_row, SheetLayout* layout) override {
        if (sheet >= book_.sheets.size())
            throw WorkbookError(ErrorKind::NoSuchSheet, "The workbook has no sheet number " +
                                                            std::to_string(sheet + 1) + ".");
        const Sheet& s = book_.sheets[sheet];
        if (layout) {
            layout->merged = s.merged;
            layout->column_widths = s.column_widths;
        }
        if (s.kind != SheetKind::Worksheet)
            return;
        std::vector<RowCell> cells;
        for (const Row& row : s.rows) {
            cells.clear();
            for (const Cell& c : row.cells) {
                RowCell rc;
                rc.column = c.column;
                rc.type = c.type;
                rc.error = c.error;
                rc.format = c.format;
                // Text comes from the book's string table; Empty and Error cells keep the number
                // RowCell starts with.
                if (c.type == CellType::Text)
                    rc.text = book_.strings.get(c.text_id);
                else if (c.type != CellType::Empty && c.type != CellType::Error)
                    rc.number = c.number;
                cells.push_back(rc);
            }
            // Stops as soon as the callback answers false.
            if (!on_row(row.index, cells))
                return;
        }
    }

private:
    const Workbook& book_;
};

} // namespace

std::unique_ptr<WorkbookReader> model_reader(const Workbook& book) {
    return std::make_unique<ModelReader>(book);
}

Workbook load_workbook(WorkbookReader& reader) {
    Workbook book;
    const WorkbookInfo& info = reader.info();
    book.source_format = info.format;
    book.date_system = info.date_system;
    book.formats = info.formats;
    for (std::size_t i = 0; i < info.sheets.size(); ++i) {
        Sheet sheet;
        sheet.name = info.sheets[i].name;
        sheet.visibility = info.sheets[i].visibility;
        sheet.kind = info.sheets[i].kind;
        SheetLayout layout;
        reader.read_sheet(
            i,
            [&](std::uint32_t index, std::span<const RowCell> cells) {
                Row row;
                row.index = index;
                row.cells.reserve(cells.size());
                for (const RowCell& rc : cells) {
                    Cell c;
                    c.column = rc.column;
                    c.type = rc.type;
                    c.error = rc.error;
                    c.format = rc.format;
                    if (rc.type == CellType::Text)
                        c.text_id = book.strings.add(rc.text);
                    else
                        c.number = rc.number;
                    // When a cell repeats the column of the cell just before it, the later cell
                    // replaces the earlier one.
                    if (!row.cells.empty() && row.cells.back().column == c.column)
                        row.cells.back() = c;
                    else
                        row.cells.push_back(c);
                }
                sheet.rows.push_back(std::move(row));
                return true;
            },
            &layout);
        // Rows stored out of order (or twice) are put in order, the later one winning.
        std::stable_sort(sheet.rows.begin(), sheet.rows.end(),
                         [](const Row& a, const Row& b) { return a.index < b.index; });
        // After the stable sort, rows with the same index sit side by side in arrival order.
        // Clearing every copy but the last, then erasing empty rows, keeps the latest copy. For
        // example, rows 3, 1, 3 sort to 1, 3, 3, and the first 3 is emptied and removed.
        for (std::size_t k = 1; k < sheet.rows.size(); ++k)
            if (sheet.rows[k].index == sheet.rows[k - 1].index)
                sheet.rows[k - 1].cells.clear();
        // This also drops rows that arrived with no cells.
        std::erase_if(sheet.rows, [](const Row& r) { return r.cells.empty(); });
        sheet.merged = std::move(layout.merged);
        sheet.column_widths = std::move(layout.column_widths);
        book.sheets.push_back(std::move(sheet));
    }
    return book;
}

Workbook load_workbook(const std::string& path) {
    // The reader is destroyed on return; the book keeps its texts in its own string table, copied
    // in through strings.add.
    auto reader = open_workbook_reader(path);
    return load_workbook(*reader);
}

} // namespace workbook
