#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Records of the MySQL side of the export: the source database, its tables and
// their columns, and the choice the user (or a task file) made on them.
//
// Arrays hold one slot more than they use: an array of n entries has the
// indices 0 to n, the entries are 0 to n - 1 and the count field says n.
// Whoever fills an array sizes it first.

// One MySQL column as the column listing reports it. The export reads only
// name, data_type and size.
struct field_rec {
    std::string name;
    // The worksheet column type: "identity" for an auto-increment column,
    // otherwise mysql2excel::field_data_type of the MySQL type.
    std::string data_type;
    std::string default_value; // "" when the column has none
    // "(" + declared length + ")" for a character column, "" otherwise.
    std::string size;
    // The character code of "1" (49) or "0" (48).
    std::int16_t not_null = '0';
    std::int16_t is_unique = '0';
    std::int16_t is_unsigned = '0';
    std::int16_t zerofill = '0';
};

// One MySQL table.
struct table_rec {
    std::string name;
    std::int16_t field_count = 0;      // entries used in all_fields
    std::int16_t sel_field_count = 0;  // entries used in sel_fields
    std::vector<field_rec> sel_fields; // the columns to export, in table order
    std::vector<field_rec> all_fields; // every column, in table order
    // Worksheets the table's rows go to; set by the export.
    std::int32_t nsheets = 0;
    // Skipped at the desktop because its worksheet already existed.
    bool skipped = false;
};

// The source database and the choice made on it.
struct database_rec {
    std::string host;
    std::string user;
    std::string password; // clear text, in memory only
    std::string db_name;
    // Every valid TCP port fits, also those above 32767.
    std::int32_t port = 0;
    // The port as typed on the connection screen, which a scheduled export
    // keeps as it stands.
    std::string port_as_typed;
    std::int16_t table_count = 0;      // entries used in all_tables
    std::int16_t sel_table_count = 0;  // entries used in sel_tables
    std::vector<table_rec> all_tables; // every table, listing order; name only
    std::vector<table_rec> sel_tables; // the tables to export, in the user's order
    // Copies of the selected tables the desktop export did not skip.
    std::vector<table_rec> unskipped_tables;
};

// The one source database of the run.
extern database_rec source_db;

// Scratch list that mysql2excel::get_filds_array fills; the caller sizes it to
// at least the table's column count first and copies from it.
extern std::vector<field_rec> table_fields;

// The desktop export's target workbook, as the export screen fixed it at
// Convert, and when the export began and reached its end (date values of
// common/date_text.h; 0 until set). The finish screen and the schedule dialog
// read them.
extern std::string target_excel_file;
extern double export_start;
extern double export_end;
