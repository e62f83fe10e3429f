#pragma once

#include "platform/oledb/Variant.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A recordset over one worksheet (or the columns rowset of a connection). Opening reads the
// columns the source names and stands on the first row; RecordCount is exact from the start.
// A worksheet's rows are streamed (RowStream.h): the recordset holds the current row only,
// whatever the size of the sheet, and each MoveNext reads the next one. Moving past the last
// row sets EOF; reading a field at EOF fails with 3021. On a sheet added by CREATE TABLE rows
// are added with AddNew, values set on the fields, and Update (or the next AddNew, or Close)
// writes the row.

namespace oledb {

class Connection;
class Recordset;
class RowStream;
class SharedBook;

// A field of the current row. A handle: read its value at once.
class Field {
public:
    const std::string& Name() const;
    // The column type: 5 double, 6 currency, 7 date, 11 logical, 202 text of at most 255
    // characters, 203 longer text; 3 (integer) for the numbers of the columns rowset.
    int Type() const;
    // The value in the current row (or of the new row after AddNew); Null for an empty cell.
    // Throws OledbError 3021 at BOF or EOF.
    const Variant& Value() const;
    // Sets the field of the new row after AddNew: a text (numbers, times and texts are stored
    // by the column's declared type) or Null. Throws OledbError 3251 when no new row is
    // pending.
    void Value(const Variant& value);

private:
    friend class Recordset;
    Field(Recordset& owner, std::size_t index) : owner_(&owner), index_(index) {}
    Recordset* owner_;
    std::size_t index_;
};

class Recordset {
public:
    Recordset();
    ~Recordset();
    Recordset(Recordset&&) noexcept;
    Recordset& operator=(Recordset&&) noexcept;

    // Opens source over the connection: "select [a] ,[b] from [S$]" and its variants, or a
    // bracketed sheet name alone. Cursor and lock types are accepted whatever their value.
    // Throws OledbError: 0x80040E14 malformed source, 0x80040E37 unknown sheet, 0x80040E10
    // unknown column, 3704 closed connection, 3705 already open, 0x80004005 unreadable file.
    void Open(std::string_view source, Connection& connection, int cursor_type = 0,
              int lock_type = 1, int options = -1);
    // 1 open, 0 closed.
    int State() const { return open_ ? 1 : 0; }
    // Called on the caller's thread after every 64 rows read from a sheet (its
    // rows are then read 64 at a time, as MoveNext reaches them), so that a
    // caller with a window can let it catch up during a long read. None by
    // default; the call must not use this recordset. Set before Open.
    void SetReadingPass(std::function<void()> pass) { reading_pass_ = std::move(pass); }
    // Writes a pending new row first; the recordset is closed even when that fails.
    void Close();

    bool Eof() const;
    bool Bof() const;
    // Back to the first row (a worksheet's rows are read again from the start).
    void MoveFirst();
    // Throws OledbError 3021 at EOF, and 0x80004005 when the workbook can no longer be read.
    void MoveNext();
    // The number of rows (those passing the filter).
    std::int32_t RecordCount() const;

    std::size_t FieldCount() const;
    // A field by 0-based number or by name (without regard to case). Throws OledbError 3265
    // when there is none.
    Field Fields(std::size_t index);
    Field Fields(std::string_view name);

    // The columns rowset's filter: "table_name = 'name'" keeps the rows of the sheet that name
    // references (resolved as sheet references are everywhere); "" removes the filter. Moves
    // to the first row that passes. Throws OledbError 3001 for a malformed criterion, 3251 for
    // a criterion on a recordset of a sheet ("" moves it to its first row).
    void Filter(std::string_view criterion);
    // Filter(0): no filter.
    void Filter(int none);

    // Starts a new row (writing the one pending before). Throws OledbError 0x80040E09 on a
    // sheet that was not added by CREATE TABLE, 3251 on the columns rowset.
    void AddNew();
    // Writes the pending new row; nothing when there is none.
    void Update();

private:
    friend class Field;
    friend class Connection;

    struct FieldInfo {
        std::string name;
        int type = 0;
        std::size_t column = 0; // the sheet column it reads
    };

    void require_open() const;
    void commit();
    // A sheet's rows from the first one: a new stream, standing on its first row.
    void restart_rows();

    bool open_ = false;
    std::function<void()> reading_pass_;
    std::vector<FieldInfo> fields_;
    // The columns rowset: its rows, those passing the filter, the position among them.
    std::vector<std::vector<Variant>> rows_;
    std::vector<std::size_t> visible_;
    std::size_t position_ = 0;
    // A sheet: its stream, the current row (when at_row_), its row count.
    std::unique_ptr<RowStream> stream_;
    std::vector<Variant> current_;
    bool at_row_ = false;
    std::size_t row_count_ = 0;
    // Sheet recordsets: the workbook and sheet, for new rows.
    std::shared_ptr<SharedBook> book_;
    std::size_t sheet_ = 0;
    std::size_t sheet_columns_ = 0;
    bool adding_ = false;
    std::vector<Variant> new_row_; // by field
    // Columns rowset only: the sheet of each row and the sheet names, for the filter.
    bool is_schema_ = false;
    std::vector<std::size_t> row_sheet_;
    std::vector<std::string> sheet_names_;
};

} // namespace oledb
