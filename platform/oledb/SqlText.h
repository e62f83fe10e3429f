#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The statements this layer understands: a recordset source (a SELECT of bracketed columns
// from a bracketed sheet, or a bracketed sheet alone), a filter on "table_name", and the Jet
// CREATE TABLE that adds a sheet. Keywords are compared without regard to case and whitespace
// between tokens is optional.

namespace oledb {

// A resolved recordset source: the sheet and the columns to read, by index into the sheet's
// columns, in the order the source lists them.
struct SelectSource {
    std::size_t sheet = 0;
    std::vector<std::size_t> columns;
};

// Parses "select [a] ,[b] from [S$]", "select [a],[b]from [S$]", "select * from [S$]" or
// "[S$]". The FROM name runs up to the last "]"; find_sheet(reference) gives its sheet or -1.
// Bracketed column names are matched against the sheet's names, longest first, so a name
// holding "]" or "," still works. column_names(sheet) gives the names of a sheet's columns.
// Throws OledbError: 0x80040E14 for a malformed source, 0x80040E37 for an unknown sheet,
// 0x80040E10 for an unknown column.
SelectSource
parse_select(std::string_view source, const std::function<int(std::string_view)>& find_sheet,
             const std::function<std::vector<std::string>(std::size_t sheet)>& column_names);

// The literal of a filter criterion "table_name = 'literal'" (blanks around "=" free, ''
// inside the literal stands for one quote). Throws OledbError 3001 for anything else.
std::string parse_table_name_filter(std::string_view criterion);

// Column types of a Jet CREATE TABLE.
enum class JetType { Integer, Long, Double, Number, Identity, Char, VarChar, Memo, Time, Date };

// Numeric types store numbers, Time a time of day or duration, Date a calendar date, the rest
// text.
bool is_numeric(JetType type);

struct JetColumn {
    std::string name;
    JetType type = JetType::VarChar;
};

struct CreateTable {
    std::string name;
    std::vector<JetColumn> columns;
};

// True when the statement begins with CREATE TABLE.
bool is_create_table(std::string_view sql);

// Parses "create table [orders]([id] integer,[code] varchar(10));". Type words: integer,
// long, double, number, identity, char, varchar, memo, time, date, each followed by any number of
// "(n)" groups. A name is bracketed, "]]" in it standing for one "]"; its first single "]"
// closes it and must be followed by the type (the table name by the column list). Throws
// OledbError 0x80040E14 for a syntax error (a column without a type, an unclosed bracket, a
// name holding a single "]"), an unknown type word, an empty name or two columns of one name;
// nothing is created then.
CreateTable parse_create_table(std::string_view sql);

} // namespace oledb
