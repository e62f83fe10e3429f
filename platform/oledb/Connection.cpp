/*
 * Opens one workbook per connection and hands out the shared workbook object through book(). Every
 * other operation calls book() first, so a closed connection fails with 3704. Open merges the
 * provider and Extended Properties set beforehand with the keywords of the connection string and
 * checks them; only then does it acquire the workbook and, for mode 12, a lock on it. Close
 * releases the lock and saves. Execute accepts only CREATE TABLE, and OpenSchema builds a columns
 * rowset from every worksheet.
 */
#include "platform/oledb/Connection.h"

#include "platform/oledb/OledbError.h"
#include "platform/oledb/SharedBook.h"
#include "platform/oledb/SheetNames.h"
#include "platform/oledb/SqlText.h"
#include "platform/oledb/Text.h"
#include "platform/workbook/safe_save.h"

namespace oledb {

namespace {

constexpr int kColumnsSchema = 4;
constexpr int kShareExclusive = 12;
constexpr int kIntegerType = 3;

} // namespace

Connection::~Connection() {
    try {
        Close();
    } catch (const OledbError&) {
        // Released without an explicit Close: a failure to write is lost with the object.
    }
}

// The key is the trimmed, lower-cased name, so " Extended Properties" and "extended properties"
// are one entry; an unknown name creates an empty property.
Property& Connection::Properties(std::string_view name) {
    return properties_[ascii_lower(trim(name))];
}

void Connection::Open(std::string_view text, std::string_view, std::string_view, int) {
    if (book_)
        throw OledbError(kObjectOpen, "The connection is already open.");
    // A blank argument falls back to the ConnectionString set earlier; only a non-blank one
    // replaces it below.
    std::string_view source = trim(text).empty() ? std::string_view(connection_string_) : text;
    std::string data_source;
    std::string extended = Properties("Extended Properties").Value;
    std::string provider = provider_;
    if (is_connection_string(source)) {
        for (const ConnectionItem& item : parse_connection_string(source)) {
            if (iequals(item.key, "Provider"))
                provider = item.value;
            else if (iequals(item.key, "Data Source"))
                data_source = item.value;
            else if (iequals(item.key, "Extended Properties"))
                extended = item.value;
        }
    } else {
        data_source = trim(source);
    }
    // Both calls throw before any member changes, so a bad provider or Extended Properties leaves
    // the connection as it was; the parsed properties are only checked here.
    const ProviderKind kind = oledb::provider_kind(provider);
    parse_extended_properties(extended);
    if (data_source.empty())
        throw OledbError(kGenericFailure, "The connection names no workbook (Data Source).");

    // These are stored before the workbook is acquired, so they keep the new values even when
    // acquiring or locking below throws.
    provider_ = provider;
    Properties("Extended Properties").Value = extended;
    if (!trim(text).empty())
        connection_string_ = text;
    std::shared_ptr<SharedBook> book = SharedBook::acquire(data_source);
    // book_ is set last, so if taking the lock throws, the connection still reads as closed.
    if (mode_ == kShareExclusive)
        lock_ = book->lock();
    kind_ = kind;
    data_source_ = data_source;
    book_ = std::move(book);
}

void Connection::Close() {
    if (!book_)
        return;
    // book_ is emptied before the lock is released and the book saved, so the connection is closed
    // even when save throws.
    std::shared_ptr<SharedBook> book = std::move(book_);
    lock_.reset();
    book->save();
}

void Connection::Execute(std::string_view sql, int) {
    SharedBook& workbook = book();
    // book() runs first, so a closed connection reports 3704 rather than a syntax error.
    if (!is_create_table(sql))
        throw OledbError(kSyntaxError, "Invalid SQL statement; only CREATE TABLE is understood: " +
                                           std::string(sql));
    workbook.create_table(parse_create_table(sql), kind_);
}

SharedBook& Connection::book() const {
    if (!book_)
        throw OledbError(kObjectClosed, "Operation is not allowed when the connection is closed.");
    return *book_;
}

std::vector<workbook::WorkbookEditor::CutTexts> Connection::TakeCutTexts() {
    return book().take_cut_texts();
}

Recordset Connection::OpenSchema(int schema) {
    SharedBook& workbook = book();
    if (schema != kColumnsSchema)
        throw OledbError(kNotSupported,
                         "Schema " + std::to_string(schema) + " is not offered; only 4 (columns).");
    Recordset rs;
    rs.fields_ = {{"table_name", 202},
                  {"column_name", 202},
                  {"ordinal_position", kIntegerType},
                  {"data_type", kIntegerType}};
    rs.is_schema_ = true;
    rs.sheet_names_ = workbook.sheet_names();
    // Rows go sheet by sheet. Sheets A with two columns and B with one give rows A/1, A/2 and B/1,
    // and row_sheet_ {0, 0, 1}, which Filter uses to pick one table's rows.
    for (std::size_t s = 0; s < rs.sheet_names_.size(); ++s) {
        const std::string table = sheet_table_name(rs.sheet_names_[s]);
        const auto columns = workbook.columns(s);
        for (std::size_t k = 0; k < columns.size(); ++k) {
            rs.rows_.push_back({Variant::text(table), Variant::text(columns[k].name),
                                Variant::of(Variant::Kind::Number, static_cast<double>(k + 1),
                                            std::to_string(k + 1)),
                                Variant::of(Variant::Kind::Number, columns[k].type,
                                            std::to_string(columns[k].type))});
            rs.row_sheet_.push_back(s);
        }
    }
    // The recordset must read as open before Filter, which checks that; Filter(0) makes every row
    // visible and moves to the first.
    rs.open_ = true;
    rs.Filter(0);
    return rs;
}

} // namespace oledb
