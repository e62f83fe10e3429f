#pragma once

#include "platform/oledb/Variant.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A recordset over one worksheet (or the columns rowset of a connection). Opening reads the
// rows of the columns the source names; RecordCount is exact from the start. Moving past the
// last row sets EOF; reading a field at EOF fails with 3021.

namespace oledb {

class Connection;
class Recordset;

// A field of the current row. A handle: read its value at once.
class Field {
public:
    const std::string& Name() const;
    // The column type: 5 double, 6 currency, 7 date, 11 logical, 202 text of at most 255
    // characters, 203 longer text; 3 (integer) for the ordinal_position of the columns rowset.
    int Type() const;
    // The value in the current row; Null for an empty cell. Throws OledbError 3021 at BOF or
    // EOF.
    const Variant& Value() const;

private:
    friend class Recordset;
    Field(const Recordset& owner, std::size_t index) : owner_(&owner), index_(index) {}
    const Recordset* owner_;
    std::size_t index_;
};

class Recordset {
public:
    Recordset() = default;

    // Opens source over the connection: "select [a] ,[b] from [S$]" and its variants, or a
    // bracketed sheet name alone. Cursor and lock types are accepted whatever their value.
    // Throws OledbError: 0x80040E14 malformed source, 0x80040E37 unknown sheet, 0x80040E10
    // unknown column, 3704 closed connection, 3705 already open, 0x80004005 unreadable file.
    void Open(std::string_view source, Connection& connection, int cursor_type = 0,
              int lock_type = 1, int options = -1);
    // 1 open, 0 closed.
    int State() const { return open_ ? 1 : 0; }
    void Close();

    bool Eof() const;
    bool Bof() const;
    void MoveFirst();
    // Throws OledbError 3021 at EOF.
    void MoveNext();
    // The number of rows (those passing the filter).
    std::int32_t RecordCount() const;

    std::size_t FieldCount() const;
    // A field by 0-based number or by name (without regard to case). Throws OledbError 3265
    // when there is none.
    Field Fields(std::size_t index) const;
    Field Fields(std::string_view name) const;

    // The columns rowset's filter: "table_name = 'name'" keeps the rows of the sheet that name
    // references (resolved as sheet references are everywhere); "" removes the filter. Moves
    // to the first row that passes. Throws OledbError 3001 for a malformed criterion, 3251 on a
    // recordset of a sheet.
    void Filter(std::string_view criterion);
    // Filter(0): no filter.
    void Filter(int none);

private:
    friend class Field;
    friend class Connection;

    struct FieldInfo {
        std::string name;
        int type = 0;
    };

    void require_open() const;
    void reset_position();

    bool open_ = false;
    std::vector<FieldInfo> fields_;
    std::vector<std::vector<Variant>> rows_;
    std::vector<std::size_t> visible_; // rows passing the filter, in order
    std::size_t position_ = 0;         // index into visible_
    // Columns rowset only: the sheet of each row and the sheet names, for the filter.
    bool is_schema_ = false;
    std::vector<std::size_t> row_sheet_;
    std::vector<std::string> sheet_names_;
};

} // namespace oledb
