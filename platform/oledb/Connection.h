#pragma once

#include "platform/oledb/ConnectionString.h"
#include "platform/oledb/Recordset.h"
#include "platform/workbook/workbook_editor.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

// A connection to one workbook. The provider and the "Extended Properties" property may be
// set before opening; Open takes a whole connection string, a bare workbook path, or nothing
// (then the ConnectionString set before is used). Keywords in the string override properties
// set before. Any provider reads a workbook in the format its content has.

namespace oledb {

class SharedBook;
} // namespace oledb

namespace workbook {
class WorkbookLock;
} // namespace workbook

namespace oledb {

struct Property {
    std::string Value;
};

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& Provider() const { return provider_; }
    void Provider(std::string_view name) { provider_ = name; }

    // A property by name, compared without regard to case; "Extended Properties" is the one
    // this layer reads.
    Property& Properties(std::string_view name);

    const std::string& ConnectionString() const { return connection_string_; }
    void ConnectionString(std::string_view text) { connection_string_ = text; }

    // Mode 12 asks that no other process hold the file while this connection is open: opening
    // fails with 0x80004005 when another process or program has it.
    int Mode() const { return mode_; }
    void Mode(int mode) { mode_ = mode; }

    // Opens the workbook. Throws OledbError: 3706 for an unknown provider, 3705 when already
    // open, 0x80004005 for a malformed connection string or Extended Properties or no data
    // source. A missing file opens; reading from it fails.
    void Open(std::string_view text = "", std::string_view user = "",
              std::string_view password = "", int options = -1);
    // 1 open, 0 closed.
    int State() const { return book_ ? 1 : 0; }
    // Writes the workbook's changes (also those made through other connections to it) and
    // closes. Throws OledbError 0x80040E09 or 0x80004005 when the file cannot be written; the
    // connection is closed all the same and the changes stay for the others to write.
    void Close();

    // Runs a Jet CREATE TABLE (see parse_create_table): adds a worksheet with the column names
    // in row 1, creating a missing workbook. Throws OledbError: 0x80040E14 for another
    // statement, a syntax error or a sheet of that name; 0x80040E09 when the workbook cannot be
    // written; 0x80004005 when it is in use; 3704 when closed.
    void Execute(std::string_view sql, int options = -1);

    // The columns rowset (schema 4): one row per column of every worksheet, with the fields
    // "table_name", "column_name", "ordinal_position" (1-based, sheet order) and "data_type".
    // Throws OledbError 3251 for any other schema.
    Recordset OpenSchema(int schema);

    // The texts that rows added through any connection to this workbook had cut to the limit of
    // a cell (32,767 characters) since the last call, by sheet and column. Throws OledbError
    // 3704 when closed.
    std::vector<workbook::WorkbookEditor::CutTexts> TakeCutTexts();

    // The workbook of an open connection. Throws OledbError 3704 when closed.
    SharedBook& book() const;
    const std::shared_ptr<SharedBook>& shared_book() const { return book_; }
    ProviderKind provider_kind() const { return kind_; }
    const std::string& data_source() const { return data_source_; }

private:
    std::string provider_;
    std::map<std::string, Property> properties_; // by lower-case name
    std::string connection_string_;
    int mode_ = 0;
    ProviderKind kind_ = ProviderKind::Jet;
    std::string data_source_;
    std::shared_ptr<SharedBook> book_;
    std::shared_ptr<workbook::WorkbookLock> lock_; // held while open with Mode 12
};

} // namespace oledb
