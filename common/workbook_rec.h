#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the Excel side knows about the source workbook, program-wide: the workbook record with
// its sheets and their columns, the target database and the sheet the PHP generator writes.
// Lists are indexed from 0; the entries from 0 to the matching count minus 1 are in use.

// One worksheet column.
struct column_rec {
    std::string name;         // from the first row of the sheet
    std::string mysql_type;   // "double", "datetime", "varchar(255)" or "mediumtext"
    std::int16_t ordinal = 0; // 0-based position in the sheet (set by the column-order routines)
    bool selected = false;
};

// One worksheet.
struct sheet_rec {
    std::string name;        // target table name: the table name without "'" and "$", trimmed
    std::string source_name; // the table name as the workbook lists it; empty from a task file
    bool converted = false;
    std::int16_t column_count = 0;
    bool selected = false;
    std::vector<column_rec> columns;
    std::int16_t order_index = 0; // position among the selected sheets
};

// One source workbook.
struct workbook_rec {
    std::string file_path;
    std::vector<sheet_rec> sheets; // catalog order
    std::int16_t sheet_count = 0;
    std::int16_t sel_sheet_count = 0;
};

// True when each selected sheet among the first sheet_count of book was converted whole (a
// conversion marks a sheet converted only then).
bool every_selected_sheet_converted(const workbook_rec& book);

extern workbook_rec source_book;
extern std::string target_db_name;
extern sheet_rec current_sheet;

// The workbook provider rule: a path holding "xlsx", "xlsb", "xlsm", "xltx" or "xltm" anywhere
// (case-sensitive) is opened with the ACE provider, any other with the Jet provider.
bool uses_ace_provider(std::string_view path);
std::string workbook_provider(std::string_view path);

// The places that open a workbook, each with its own connection settings.
enum class workbook_site {
    worksheet_catalog, // read_sheets, get_columns_array
    run_catalog,       // the unattended engine's column-type lookup
    screen_connection, // the conversion screen's workbook connection
    run_connection,    // the unattended engine's workbook connection
    php_connection,    // the PHP generator's workbook connection
    column_order,      // the column-order routines (opened with the path alone)
};

// What a site sets on its connection: the provider and the "Extended Properties" property
// (empty for catalog sites, whose text says everything), and the connection text it opens.
struct workbook_connection {
    std::string provider;
    std::string extended_properties;
    std::string connection_text;
};

workbook_connection workbook_connection_for(workbook_site site, std::string_view path);
