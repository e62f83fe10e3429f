#pragma once

#include "mysql_client/mysql_value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

struct st_mysql_res;
struct st_mysql_field;

namespace mysql_client {

class MYSQL_RS;

// The character-set number of "binary": a column's values are bytes, not text.
inline constexpr std::int32_t kBinaryCharset = 63;

// A result set's view on one column of its current row. Each result set owns one
// view and re-points it at every Fields call: read what you need at once
// (rs->Fields(i).Value()) and keep no view across calls.
//
// An unbound view (no current row, or no such column) has an empty Name and
// Table, MySqlType 254, the other descriptor values 0 and Value no value.
class MYSQL_FIELD {
public:
    explicit MYSQL_FIELD(MYSQL_RS& parent) : parent_(parent) {}
    MYSQL_FIELD(const MYSQL_FIELD&) = delete;
    MYSQL_FIELD& operator=(const MYSQL_FIELD&) = delete;

    std::string Name() const;
    std::string Table() const;
    std::int32_t MySqlType() const;
    std::int32_t Length() const;
    std::int32_t MaxLength() const;
    std::int32_t Flags() const;
    std::int32_t Decimals() const;
    // The number of the column's character set: kBinaryCharset for columns of bytes (the BLOB
    // family, BINARY, VARBINARY, BIT, GEOMETRY) and for numbers and dates.
    std::int32_t CharsetNr() const;
    // Text or null from the current row; a value that Update has written to the
    // server for this row and column takes precedence over the stored result.
    mysql_value Value() const;
    // Records a pending edit of this column (see MYSQL_RS::Update). Nothing
    // happens without a current row, for a column without a table, or on a row
    // that Delete removed.
    void SetValue(const mysql_value& vData);

    // For the result set: binds the view to a column, by number or by a key that
    // is a number, a text that reads as a number, or a column name.
    void Bind(std::int32_t column, std::int32_t field_count, st_mysql_res* result, char** row,
              unsigned long* lengths);
    void Bind(const mysql_value& key, std::int32_t field_count, st_mysql_res* result, char** row,
              unsigned long* lengths);

private:
    void BuildNameIndex();
    std::int32_t IndexOfName(std::string_view name);
    const st_mysql_field* GetFieldPtr(std::int32_t index) const;

    MYSQL_RS& parent_;
    st_mysql_res* result_ = nullptr;
    char** row_ = nullptr;
    unsigned long* lengths_ = nullptr;
    std::int32_t field_count_ = 0;
    std::int32_t column_ = -1;
    // Upper-cased column name to 1-based column number; the first of equal names.
    std::unordered_map<std::string, std::int32_t> name_index_;
};

} // namespace mysql_client
