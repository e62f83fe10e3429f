/*
 * Builds a catalog of tables over a workbook opened by its own Connection. ActiveConnection lists
 * one CatalogTable per worksheet in sheet order, then one per defined name. Each table reads its
 * sheet's columns from the shared workbook only when Columns is first called, and caches them.
 * Lookups by number or by name throw item-not-found (3265) through not_found.
 */
#include "platform/oledb/Catalog.h"

#include "platform/oledb/OledbError.h"
#include "platform/oledb/SharedBook.h"
#include "platform/oledb/SheetNames.h"
#include "platform/oledb/Text.h"

namespace oledb {

namespace {

[[noreturn]] void not_found(const std::string& what) {
    throw OledbError(kItemNotFound, "Item cannot be found in the collection: " + what + ".");
}

} // namespace

const CatalogColumn& CatalogColumns::Item(int index) const {
    if (index < 0 || index >= Count())
        not_found("column number " + std::to_string(index));
    return columns_[static_cast<std::size_t>(index)];
}

const CatalogColumn& CatalogColumns::Item(std::string_view name) const {
    for (const CatalogColumn& column : columns_)
        if (iequals(column.Name(), name))
            return column;
    not_found("column " + std::string(name));
}

const CatalogColumns& CatalogTable::Columns() {
    // The columns are read once and cached; a defined-name table (sheet -1) caches an empty list,
    // so Columns never reads the book for it.
    if (!columns_) {
        CatalogColumns columns;
        if (sheet_ >= 0)
            for (const auto& column : book_->columns(static_cast<std::size_t>(sheet_)))
                columns.columns_.emplace_back(column.name, column.type);
        columns_ = std::move(columns);
    }
    return *columns_;
}

CatalogTable& CatalogTables::Item(int index) {
    if (index < 0 || index >= Count())
        not_found("table number " + std::to_string(index));
    return tables_[static_cast<std::size_t>(index)];
}

CatalogTable& CatalogTables::Item(std::string_view name) {
    // Worksheets come first in tables_, in sheet order, so a sheet index from find_sheet that is
    // below sheet_count_ is also the index of its table. Any other name falls through to the
    // case-insensitive search, which reaches the defined names.
    const int sheet = book_->find_sheet(name);
    if (sheet >= 0 && static_cast<std::size_t>(sheet) < sheet_count_)
        return tables_[static_cast<std::size_t>(sheet)];
    for (CatalogTable& table : tables_)
        if (iequals(table.Name(), name))
            return table;
    not_found("table " + std::string(name));
}

// Everything is built in locals and stored only at the end, so if Open or reading the sheet names
// throws, the previous connection and tables stay as they were.
void Catalog::ActiveConnection(std::string_view connection_string) {
    auto connection = std::make_unique<Connection>();
    connection->Open(connection_string);
    SharedBook& book = connection->book();
    CatalogTables tables;
    tables.book_ = &book;
    const std::vector<std::string>& names = book.sheet_names();
    for (std::size_t i = 0; i < names.size(); ++i)
        tables.tables_.emplace_back(book, static_cast<int>(i), sheet_table_name(names[i]));
    tables.sheet_count_ = names.size();
    for (const std::string& name : book.defined_names())
        tables.tables_.emplace_back(book, -1, name);
    // The tables keep a raw pointer to the book of this Connection, so the connection must stay
    // held in connection_ while the tables are used.
    connection_ = std::move(connection);
    tables_ = std::move(tables);
}

CatalogTables& Catalog::Tables() {
    if (!connection_)
        throw OledbError(kObjectClosed, "The catalog has no active connection.");
    return tables_;
}

} // namespace oledb
