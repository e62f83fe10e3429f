#pragma once

#include "platform/oledb/Connection.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The catalog of a workbook: its tables (one per worksheet, named as sheet_table_name gives,
// then the defined names) and each worksheet's columns in sheet order with their types. Releasing
// the catalog closes its connection.

namespace oledb {

class SharedBook;

class CatalogColumn {
public:
    CatalogColumn(std::string name, int type) : name_(std::move(name)), type_(type) {}
    const std::string& Name() const { return name_; }
    // 5 double, 6 currency, 7 date, 11 logical, 202 text, 203 long text.
    int Type() const { return type_; }

private:
    std::string name_;
    int type_;
};

class CatalogColumns {
public:
    int Count() const { return static_cast<int>(columns_.size()); }
    // By 0-based number or by name (without regard to case). Throws OledbError 3265.
    const CatalogColumn& Item(int index) const;
    const CatalogColumn& Item(std::string_view name) const;
    auto begin() const { return columns_.begin(); }
    auto end() const { return columns_.end(); }

private:
    friend class CatalogTable;
    std::vector<CatalogColumn> columns_;
};

// A table: a worksheet, or a defined name (sheet -1), which is listed but not read as a table
// and so has no columns.
class CatalogTable {
public:
    CatalogTable(SharedBook& book, int sheet, std::string name)
        : book_(&book), sheet_(sheet), name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    // The sheet's columns, read when first asked for. Throws OledbError 0x80004005 when the
    // sheet cannot be read.
    const CatalogColumns& Columns();

private:
    SharedBook* book_;
    int sheet_;
    std::string name_;
    std::optional<CatalogColumns> columns_;
};

class CatalogTables {
public:
    int Count() const { return static_cast<int>(tables_.size()); }
    // By 0-based number, or by a sheet reference (resolved as everywhere) or a defined name's
    // table name. Throws OledbError 3265 when there is none.
    CatalogTable& Item(int index);
    CatalogTable& Item(std::string_view name);

private:
    friend class Catalog;
    SharedBook* book_ = nullptr;
    std::vector<CatalogTable> tables_; // the worksheets, then the defined names
    std::size_t sheet_count_ = 0;
};

class Catalog {
public:
    // Opens the workbook a whole connection string names and lists its tables. Throws
    // OledbError as Connection::Open does, and 0x80004005 when the workbook cannot be read.
    void ActiveConnection(std::string_view connection_string);
    // Throws OledbError 3704 before a connection is set.
    CatalogTables& Tables();

private:
    std::unique_ptr<Connection> connection_;
    CatalogTables tables_;
};

} // namespace oledb
