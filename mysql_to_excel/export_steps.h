#pragma once

#include "mysql_to_excel/export_driver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace excel {
class Application;
class Workbook;
class Worksheet;
} // namespace excel
namespace oledb {
class Connection;
class Recordset;
} // namespace oledb

// The steps of an export of source_db's selected tables to a workbook, shared
// by the export screen and unattended runs; a driver (export_driver.h) decides
// their differences. Rows are read from MySQL on the program's connection
// mysql_conn and written through the workbook provider; blank sheets are
// removed and header rows formatted through automation.

// One export: its target and the objects it has open. The driver may look at
// them (the export screen closes them when the user cancels). Every object is
// opened by a step and released again before the step returns.
struct export_session {
    ~export_session();

    // The file the steps write: the target workbook when appending; while a
    // new workbook is being built, the temporary file beside the target
    // (export_tables sets it, and sets it back to the target when done).
    std::string workbook;
    // The target workbook, set by export_tables.
    std::string target;
    bool append = false;    // add sheets to the existing workbook
    bool format = false;    // format the header rows of the created sheets
    int sheets_created = 0; // sheets created so far, also those of tables without fields

    // The connection that creates the sheets, and the one and the recordset of
    // a sheet's row copy.
    std::unique_ptr<oledb::Connection> mycon;
    std::unique_ptr<oledb::Connection> mcon;
    std::unique_ptr<oledb::Recordset> sheet_rows;
    // The automation of a removal or of the formatting.
    std::unique_ptr<excel::Application> excel_app;
    excel::Workbook* excel_book = nullptr;
    // The sheets of the formatting, by 1-based position.
    std::vector<excel::Worksheet*> worksheet_list;
    // The blank sheets of the new workbook not removed yet.
    std::vector<std::string> blank_sheets;
};

// The whole export: a new workbook unless appending, then for each selected
// table its sheets (CREATE TABLE over mycon, then the rows), the blank sheets
// of a new workbook removed, and the formatting when asked for. Returns true
// when the export reached its end, false when it stopped (a failure the driver
// did not go on from, a lost MySQL connection, or Cancel).
//
// A new workbook is built beside the target (workbook::atomic_replace) and
// takes the target's place only when the export reached its end, also past
// failures the driver went on from; an export that stops, fails or is killed
// leaves the file at the target byte for byte as it was. A blank sheet of the
// new workbook whose name a sheet of the export needs (a table named "Sheet1")
// is removed when that sheet is created; the others after the table loop. A
// missing folder of the target is reported as such before anything is made.
bool export_tables(export_driver& driver, export_session& session);

// After Cancel, while a new workbook is being built: removes the unfinished
// file beside the target (the target itself is untouched). The session's
// objects must be closed first.
void discard_unfinished_workbook(export_session& session);

// Copies the rows of sheet k of the table at table_index (nsheets sheets in
// all) into that sheet, whose first fields_count selected fields it reads.
// Returns false when the export stops.
bool populate_table(export_driver& driver, export_session& session, std::string_view mytable_name,
                    std::int16_t fields_count, std::size_t table_index, std::int32_t nsheets,
                    std::int32_t sheet_index);

// How a removal ended.
enum class removal { deleted, kept, stopped };

// Removes the sheet named blanksheet from the target workbook (adding a blank
// sheet first when it is the only one). A name the workbook does not have is
// tried again with every blank, and then every "-", made "_".
removal remove_blanksheets(export_driver& driver, export_session& session,
                           const std::string& blanksheet);

// Formats the header rows of the created sheets: the last session.sheets_created
// sheets when appending, every sheet of a new workbook. Each header cell of a
// sheet's columns gets the header fill, a border, and a widened column after
// the row's columns were fitted to their texts. Returns false when the export
// stops.
bool format_myexcel_sheet(export_driver& driver, export_session& session);

// The header fill colour (red 255, green 200, blue 100) as automation takes it,
// and a fitted column width widened for the header: x 2.4 below 10, x 1.8 from
// 10 on.
long header_fill_colour();
double widened_width(double fitted);
