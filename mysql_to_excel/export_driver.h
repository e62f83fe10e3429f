#pragma once

#include "mysql_to_excel/database_rec.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace excel {
class Workbook;
}
namespace oledb {
class Connection;
}

// A failed step of the export: the error number and description of the
// component that raised it (the workbook provider, the automation, or the
// MySQL server for a row count or SELECT).
struct export_failure {
    std::int32_t number = 0;
    std::string description;
    // CREATE TABLE was refused because a sheet of that name is there already
    // (as against a statement the provider refuses for its text, with the
    // same number).
    bool sheet_exists = false;
    // The MySQL connection is gone (mysql_client::connection_lost): no later
    // statement can succeed, so the export stops after reporting it, whatever
    // the driver answers.
    bool connection_lost = false;
};

// What drives an export of MySQL tables to a workbook. The export's steps
// (export_steps.h) are written once; the unattended engine and the export
// screen each give them a driver that says how the new workbook is made, which
// provider reaches it, where notices and failures go, what happens to a sheet
// that exists already, and how progress and Cancel are seen.
//
//  point                  export screen                      unattended run
//  new workbook           copy of the template workbook      automation: add, save as
//  provider               Jet, "Excel 8.0", always           by the path (ACE for xlsx ...)
//  split, cut-texts notice message box                        task log record
//  existing sheet         Skip / Overwrite (All) / Cancel    overwritten
//  CREATE TABLE refused   as any other failure               as an existing sheet
//  for its text, appending
//  other failures         message box; next table or stop    record; the run ends
//  failed count, SELECT   "error:", the sheet keeps no rows  record; the run ends
//  failed row copy        the sheet is left as it is         record; the run ends
//  failed removal         message box; table skipped         record; the run ends
//  failed formatting      the step is skipped                record; the run ends
//  formatted sheets       of the tables not skipped          of every selected table
//  saves                  compatibility check off; the       plain save
//                         formatted book saved under its
//                         path with alerts off
//  progress, Cancel       bars, status label, Cancel         none
//
// Every hook that reports a failure returns whether the export goes on past
// it; when it does not, the steps close what they opened and return false.
// A new workbook is built beside the target (export_steps.h): the hooks that
// make, reach and save it are given the path of the file being built.
class export_driver {
public:
    virtual ~export_driver() = default;

    // Lets the user interface catch up; called at the points where the export
    // may pause: before each step, each sheet, each row and each header cell.
    virtual void process_pending_messages() = 0;
    // True once the user has canceled; tested after each of those points.
    virtual bool canceled() = 0;

    // Makes the new, empty workbook at path with the blank sheets "Sheet1",
    // "Sheet2" and "Sheet3" (only when not appending). Throws on failure.
    virtual void make_new_workbook(const std::string& path) = 0;
    // Sets the provider and its "Extended Properties" of a connection to the
    // target workbook before it is opened.
    virtual void choose_provider(oledb::Connection& connection, const std::string& path) const = 0;
    // Saves a workbook that automation changed: after a sheet was removed
    // (formatted false) or after the formatting (formatted true).
    virtual void save_workbook(excel::Workbook& book, const std::string& path, bool formatted) = 0;

    // A notice for the user: a table has more rows than one sheet takes (the
    // split notice), or texts of a sheet's column were longer than a cell
    // holds and were cut (the cut-texts notice, one per sheet and column).
    virtual void notice(std::string_view text) = 0;

    // What to do when appending finds a sheet of that name (CREATE TABLE
    // refused with 0x80040E14): sheet k of the table at table_index.
    enum class existing_sheet { overwrite, skip_table, stop };
    virtual existing_sheet sheet_exists(std::size_t table_index, std::int32_t k,
                                        std::string_view sheet) = 0;
    // Whether, when appending, a CREATE TABLE the provider refuses for its text
    // (the same number, 0x80040E14: a column without a type text) is taken for
    // an existing sheet (sheet_exists) rather than for any other failure
    // (export_failed).
    virtual bool refused_text_is_existing_sheet() const = 0;
    // Any other failure of the export's own steps (the new workbook, the
    // connection that creates the sheets, the row count, CREATE TABLE). Inside
    // the table loop going on means going on with the next table; before or
    // after it the export stops whatever the answer.
    virtual bool export_failed(const export_failure& failure, bool in_table_loop) = 0;
    // The SELECT of a sheet failed: going on copies no rows to the sheet.
    virtual bool query_failed(const export_failure& failure) = 0;
    // Any other failure of a sheet's row copy: going on leaves the sheet with
    // the rows written so far.
    virtual bool copy_failed(const export_failure& failure) = 0;
    // Why a sheet could not be removed: the workbook has no sheet of that name
    // (nor of its mended names), or the removal itself failed.
    enum class removal_failure { no_such_sheet, failed };
    // A sheet could not be removed: text is the invalid-name text
    // (export_plan.h) for no_such_sheet, the failure's description for
    // failed. Going on leaves the sheet in place.
    virtual bool removal_failed(removal_failure kind, std::string_view text) = 0;
    // A formatting step failed: going on skips that step.
    virtual bool format_failed(const export_failure& failure) = 0;

    // The tables whose sheets the formatting finds, in order, each owning its
    // nsheets consecutive sheets among the created ones.
    virtual std::span<const table_rec> formatted_tables() const = 0;

    // Progress. The export has begun; the table at table_index is next (the
    // failures reported until the next table are that table's); the sheet of a
    // table was created and its rows are next; sheet k of nsheets of the table
    // at table_index is done.
    virtual void export_started() {}
    virtual void table_started(std::size_t /*table_index*/) {}
    virtual void sheet_started(std::string_view /*table*/) {}
    virtual void sheet_done(std::size_t /*table_index*/, std::int32_t /*k*/,
                            std::int32_t /*nsheets*/) {}
    // The row copy of a sheet begins; written rows of record_count are done.
    virtual void rows_started() {}
    virtual void row_done(std::int64_t /*written*/, std::int32_t /*record_count*/) {}
    // The table loop is over and its connection closed.
    virtual void tables_done() {}
    // A sheet is about to be removed.
    virtual void removing_sheet() {}
    // The formatting begins; sheet s (1-based position) was formatted.
    virtual void formatting_started() {}
    virtual void sheet_formatted(long /*s*/) {}
    // The export reached its end.
    virtual void export_finished() {}
};
