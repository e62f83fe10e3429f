/*
 * Gives row-by-row access to one sheet's selected columns, or to the columns rowset that
 * Connection::OpenSchema fills in. A sheet recordset reads through a RowStream and holds only the
 * current row in current_, with at_row_ telling whether there is one. A schema recordset keeps all
 * its rows in rows_ and walks the indices in visible_ that Filter chose. Field objects read and
 * write through their owning recordset. AddNew collects values in new_row_, and commit appends
 * them to the sheet on the next AddNew, Update or Close.
 */
#include "platform/oledb/Recordset.h"

#include "platform/oledb/Connection.h"
#include "platform/oledb/OledbError.h"
#include "platform/oledb/RowStream.h"
#include "platform/oledb/SharedBook.h"
#include "platform/oledb/SheetNames.h"
#include "platform/oledb/SqlText.h"
#include "platform/oledb/Text.h"

namespace oledb {

namespace {

// Rows read between two reading passes.
constexpr std::size_t rows_per_pass = 64;

[[noreturn]] void no_current_record() {
    throw OledbError(kNoCurrentRecord, "Either BOF or EOF is True, or the current record has "
                                       "been deleted; the operation needs a current record.");
}

} // namespace

const std::string& Field::Name() const {
    return owner_->fields_[index_].name;
}

int Field::Type() const {
    return owner_->fields_[index_].type;
}

// While adding, fields read the pending new row rather than the current one, even at EOF.
const Variant& Field::Value() const {
    if (owner_->adding_)
        return owner_->new_row_[index_];
    if (owner_->Eof() || owner_->Bof())
        no_current_record();
    if (!owner_->is_schema_)
        return owner_->current_[index_];
    // Schema rows are reached through visible_, so the position counts filtered rows only.
    return owner_->rows_[owner_->visible_[owner_->position_]][index_];
}

void Field::Value(const Variant& value) {
    if (!owner_->adding_)
        throw OledbError(
            kNotSupported,
            "Only a new row (after AddNew) can be written; existing rows are read-only.");
    owner_->new_row_[index_] = value;
}

Recordset::Recordset() = default;
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;

// Only an open recordset is closed here, since Close on a closed one throws 3704.
Recordset::~Recordset() {
    if (!open_)
        return;
    try {
        Close();
    } catch (const OledbError&) {
        // A row that cannot be written when the recordset is released is lost with it; Close
        // reports that failure to callers who close explicitly.
    }
}

void Recordset::require_open() const {
    if (!open_)
        throw OledbError(kObjectClosed, "Operation is not allowed when the recordset is closed.");
}

void Recordset::Open(std::string_view source, Connection& connection, int, int, int) {
    if (open_)
        throw OledbError(kObjectOpen, "The recordset is already open.");
    SharedBook& book = connection.book();
    // The select text is parsed against this book's sheets: the first callback maps a table
    // reference to a sheet index, and the second lists a sheet's column names.
    const SelectSource select = parse_select(
        source, [&](std::string_view ref) { return book.find_sheet(ref); },
        [&](std::size_t sheet) {
            std::vector<std::string> names;
            for (const auto& column : book.columns(sheet))
                names.push_back(column.name);
            return names;
        });
    const std::vector<SharedBook::Column> columns = book.columns(select.sheet);
    std::vector<FieldInfo> fields;
    // Each field records the sheet column it came from, which commit uses to place a new value in
    // the full-width row.
    for (std::size_t k : select.columns)
        fields.push_back({columns[k].name, columns[k].type, k});
    row_count_ = book.row_count(select.sheet);
    fields_ = std::move(fields);
    rows_.clear();
    visible_.clear();
    position_ = 0;
    book_ = connection.shared_book();
    sheet_ = select.sheet;
    sheet_columns_ = columns.size();
    adding_ = false;
    is_schema_ = false;
    row_sheet_.clear();
    sheet_names_.clear();
    // open_ is set before restart_rows because a failure there goes through Close, which requires
    // an open recordset.
    open_ = true;
    try {
        restart_rows();
    } catch (const OledbError&) {
        Close();
        throw;
    }
}

void Recordset::restart_rows() {
    stream_.reset();
    position_ = 0;
    at_row_ = false;
    // With no data rows, no stream is made and at_row_ stays false, so EOF is true at once.
    if (row_count_ == 0)
        return;
    std::vector<std::size_t> columns;
    for (const FieldInfo& field : fields_)
        columns.push_back(field.column);
    // With a reading pass the rows come in batches of rows_per_pass, and the
    // pass follows each batch read.
    stream_ = std::make_unique<RowStream>(book_, sheet_, std::move(columns),
                                          reading_pass_ ? rows_per_pass : RowStream::kBatchRows);
    // Reads the first row up front, so at_row_ tells whether a current row exists.
    at_row_ = stream_->next(current_);
}

void Recordset::Close() {
    require_open();
    // The destructor of Reset runs even if commit throws, so the recordset ends closed either way
    // and the pending row is dropped.
    struct Reset {
        Recordset& rs;
        ~Reset() {
            rs.open_ = false;
            rs.adding_ = false;
            rs.fields_.clear();
            rs.stream_.reset();
            rs.current_.clear();
            rs.at_row_ = false;
            rs.row_count_ = 0;
            rs.rows_.clear();
            rs.visible_.clear();
            rs.row_sheet_.clear();
            rs.sheet_names_.clear();
            rs.new_row_.clear();
            rs.book_.reset();
            rs.position_ = 0;
        }
    } reset{*this};
    commit();
}

bool Recordset::Eof() const {
    require_open();
    // For a sheet, EOF means the stream had no further row to give.
    return is_schema_ ? position_ >= visible_.size() : !at_row_;
}

bool Recordset::Bof() const {
    require_open();
    // For a sheet, BOF is true only when it has no rows, since the stream never moves back.
    return is_schema_ ? visible_.empty() : row_count_ == 0;
}

void Recordset::MoveFirst() {
    require_open();
    // Restarting the stream is the only way back to the first sheet row.
    if (is_schema_)
        position_ = 0;
    else
        restart_rows();
}

void Recordset::MoveNext() {
    if (Eof())
        throw OledbError(kNoCurrentRecord, "Either BOF or EOF is True: there is no next record.");
    ++position_;
    if (!is_schema_) {
        // Cleared first, so that if next throws, the recordset reads as at EOF.
        at_row_ = false;
        at_row_ = stream_->next(current_);
        // The reading pass runs after every 64th move, for example at positions 64 and 128, and
        // only while a row remains.
        if (at_row_ && reading_pass_ && position_ % rows_per_pass == 0)
            reading_pass_();
    }
}

std::int32_t Recordset::RecordCount() const {
    require_open();
    return static_cast<std::int32_t>(is_schema_ ? visible_.size() : row_count_);
}

std::size_t Recordset::FieldCount() const {
    require_open();
    return fields_.size();
}

Field Recordset::Fields(std::size_t index) {
    require_open();
    if (index >= fields_.size())
        throw OledbError(kItemNotFound, "Item cannot be found in the collection: field number " +
                                            std::to_string(index) + ".");
    return Field(*this, index);
}

Field Recordset::Fields(std::string_view name) {
    require_open();
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (iequals(fields_[i].name, name))
            return Field(*this, i);
    throw OledbError(kItemNotFound,
                     "Item cannot be found in the collection: field " + std::string(name) + ".");
}

void Recordset::Filter(std::string_view criterion) {
    require_open();
    if (!is_schema_) {
        if (!trim(criterion).empty())
            throw OledbError(kNotSupported, "Only the columns rowset can be filtered.");
        restart_rows();
        return;
    }
    visible_.clear();
    if (trim(criterion).empty()) {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            visible_.push_back(i);
    } else {
        // A criterion that names no known sheet resolves below zero and leaves no row visible.
        const int sheet = resolve_sheet(parse_table_name_filter(criterion), sheet_names_);
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (sheet >= 0 && row_sheet_[i] == static_cast<std::size_t>(sheet))
                visible_.push_back(i);
    }
    position_ = 0;
}

void Recordset::Filter(int none) {
    if (none != 0)
        throw OledbError(kBadArguments, "A numeric filter must be 0 (no filter).");
    Filter(std::string_view());
}

void Recordset::AddNew() {
    require_open();
    // A schema recordset has no book, so the second test refuses it as well.
    if (is_schema_ || !book_)
        throw OledbError(kNotSupported, "Rows cannot be added to the columns rowset.");
    if (!book_->is_created(sheet_))
        throw OledbError(kReadOnly, "Cannot update: rows can be added only to sheets created "
                                    "through CREATE TABLE on this workbook.");
    // A row already being added is appended before the new one starts.
    commit();
    new_row_.assign(fields_.size(), Variant::null());
    adding_ = true;
}

void Recordset::Update() {
    require_open();
    commit();
}

void Recordset::commit() {
    if (!adding_)
        return;
    // Cleared before appending, so a failed append is not retried by a later Update or Close.
    adding_ = false;
    // The row is as wide as the sheet. With three sheet columns and fields taken from columns 2
    // and 0, the first field's value goes to row[2], the second's to row[0], and row[1] stays a
    // default Variant.
    std::vector<Variant> row(sheet_columns_);
    for (std::size_t i = 0; i < fields_.size(); ++i)
        row[fields_[i].column] = std::move(new_row_[i]);
    new_row_.clear();
    book_->append_row(sheet_, row);
}

} // namespace oledb
