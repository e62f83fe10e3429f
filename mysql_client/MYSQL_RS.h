#pragma once

#include "mysql_client/MYSQL_FIELD.h"
#include "mysql_client/MYSQL_UPDATE.h"
#include "mysql_client/mysql_value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct st_mysql;
struct st_mysql_res;
struct st_mysql_rows;

namespace mysql_client {

class MYSQL_CONNECTION;

// The whole result of one statement, held in memory, with a current row.
// Result sets come only from MYSQL_CONNECTION::Execute. They are shared objects;
// one that a caller keeps stays readable after its connection closes.
//
// Positions count rows from 1; 0 is before the first row (BOF), RecordCount + 1
// after the last (EOF). Moves do nothing on a closed result set.
//
// Row editing: values written through Fields(...).SetValue become pending edits
// of the current row, AddNew starts a pending new row, Update sends them as one
// UPDATE (keyed by the primary-key columns) or INSERT, Delete deletes the current
// row by its primary key. The stored result never changes: written values are
// shown from the pending records, deleted rows stay (EditMode 3), inserted rows
// appear after Requery. Leaving a row writes (connection's AutoUpdate) or
// discards its pending edit.
class MYSQL_RS {
public:
    ~MYSQL_RS();
    MYSQL_RS(const MYSQL_RS&) = delete;
    MYSQL_RS& operator=(const MYSQL_RS&) = delete;

    // 0 open (holds a result, also one without rows), 1 closed.
    std::int32_t state() const { return state_; }
    std::int32_t AffectedRecords() const { return affected_records_; }
    // The trimmed statement that produced the result.
    const std::string& QueryString() const { return query_string_; }
    std::int32_t RecordCount() const { return record_count_; }
    std::int32_t FieldCount() const { return field_count_; }
    // The field view bound to a column of the current row: by 0-based number, or
    // by a key that is a number, a text that reads as a number ("2") or a column
    // name (without regard to case; of equal names the first).
    MYSQL_FIELD& Fields(std::int32_t vIndexKey);
    MYSQL_FIELD& Fields(const mysql_value& vIndexKey);
    bool BOF() const;
    // End of rows (EOF itself is a macro of the C library).
    bool EOF_() const;
    // The position; -1 closed or without rows, -3 at BOF, -2 at EOF.
    std::int32_t AbsolutePosition() const;
    void SetAbsolutePosition(std::int32_t lPosition);
    // The distinct tables of the columns; none at BOF or EOF. Table joins them
    // with ",".
    std::int32_t TableCount() const;
    std::string Table() const;
    // 0 no pending edit, 1 editing the current row, 2 adding a row, 3 the current
    // row was deleted.
    std::int32_t EditMode() const;
    void MoveFirst();
    void MoveLast();
    void MovePrevious();
    void MoveNext();
    void CloseRecordset();
    // Search column vField (number or name) for a value equal to vData; the result
    // is the row number, or -1. A null matches nothing; a number vData matches a
    // value that reads as that number, a date vData one that reads as that date.
    // FindMethod 1 keeps the position, any other leaves the found row current;
    // 2 settles pending edits first.
    std::int32_t FindFirst(const mysql_value& vField, const mysql_value& vData,
                           std::int32_t FindMethod);
    std::int32_t FindLast(const mysql_value& vField, const mysql_value& vData,
                          std::int32_t FindMethod);
    std::int32_t FindNext(const mysql_value& vField, const mysql_value& vData,
                          std::int32_t FindMethod);
    std::int32_t FindPrevious(const mysql_value& vField, const mysql_value& vData,
                              std::int32_t FindMethod);
    // Every row as an HTML table row, values unescaped, null or blank as "&nbsp;".
    std::string RsToHtmlTable();
    // 0 started, -1 refused (closed, no current row, an edit pending, or not
    // exactly one table).
    std::int32_t AddNew();
    // The server's count of affected rows, or -1 refused.
    std::int32_t Update();
    std::int32_t Delete();
    void CancelUpdate();
    // Runs the result's own statement again into this result set.
    void Requery();

    // For the classes of this folder.
    std::shared_ptr<MYSQL_CONNECTION> GetConnection() const { return connection_.lock(); }
    void OpenQuery(std::string statement, st_mysql* handle);
    // The literal of a value in a statement for a column of type code lType:
    // NULL, a date or time by pattern for types 10, 11 and 12, otherwise the
    // quoted text with backslash escapes.
    static std::string SqlLiteral(const mysql_value& value, std::int32_t lType);
    // A table or column name as a quoted identifier.
    static std::string Identifier(std::string_view name);

private:
    friend class MYSQL_CONNECTION;
    friend class MYSQL_FIELD;
    enum class find_kind { first, last, next, previous };

    MYSQL_RS();
    void ResetRecordset();
    void FlushEdits();
    void FetchRow(bool keep_edits);
    void SeekRow(std::int32_t row);
    std::vector<std::string> TableNames(bool at_row) const;
    void SetEditMode(std::int32_t mode);
    std::int32_t Find(find_kind kind, const mysql_value& vField, const mysql_value& vData,
                      std::int32_t FindMethod);
    std::int32_t FindColumn(const mysql_value& vField) const;
    std::int32_t ColumnType(std::string_view name) const;
    std::string EditTable() const;

    std::int32_t WritePending();
    void DiscardPending();
    std::int32_t RunStatement(const std::string& statement);
    std::int32_t InsertPending();
    std::int32_t UpdatePending();
    std::int32_t DeleteCurrent();
    void BuildInsertLists(std::string& columns, std::string& literals) const;
    std::string BuildSetList() const;
    std::string BuildWhereClause(std::int32_t row);
    void MarkFieldsWritten();

    std::weak_ptr<MYSQL_CONNECTION> connection_;
    std::unique_ptr<MYSQL_FIELD> field_;
    std::int32_t position_ = 0;
    std::int32_t record_count_ = 0;
    std::int32_t field_count_ = 0;
    std::int32_t affected_records_ = 0;
    std::string query_string_;
    std::int32_t state_ = 1;
    st_mysql_res* result_ = nullptr;
    char** row_ = nullptr;
    unsigned long* lengths_ = nullptr;
    // Where each stored row starts, filled on the first move that is not to the
    // next row; the row the library's cursor returns next.
    std::vector<st_mysql_rows*> row_offsets_;
    std::int32_t cursor_row_ = 0;

    std::shared_ptr<MYSQL_UPDATE> add_buffer_;
    std::shared_ptr<MYSQL_UPDATE> edit_buffer_;
    std::shared_ptr<MYSQL_UPDATE> deleted_rows_;
    std::int32_t edit_row_ = 0;
    std::int32_t edit_mode_ = 0;
};

} // namespace mysql_client
