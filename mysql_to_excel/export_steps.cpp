/*
 * Runs the export of source_db's selected tables into a workbook. For each table it counts the
 * rows on mysql_conn, creates each planned sheet with CREATE TABLE over session.mycon, and copies
 * the rows through a second connection and recordset. Afterwards it removes leftover blank sheets
 * and formats header rows through automation when asked. export_tables chooses between appending
 * to the target and building a new workbook in a temporary file through workbook::atomic_replace;
 * export_into fixes the order of the steps. attempt turns component exceptions into export_failure
 * values, and the driver decides whether to go on, skip or stop after each one.
 */
#include "mysql_to_excel/export_steps.h"

#include "common/globals.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_client/MYSQL_ERR.h"
#include "mysql_client/MYSQL_RS.h"
#include "mysql_to_excel/export_plan.h"
#include "platform/excel/Automation.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/OledbError.h"
#include "platform/oledb/Recordset.h"
#include "platform/workbook/safe_save.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

namespace {

// These values are passed unchanged to Connection::Mode, Recordset::Open and the header border
// setting.
constexpr int exclusive_mode = 12;
constexpr int keyset_cursor = 1;
constexpr int optimistic_lock = 3;
constexpr long header_border = 1;

// Runs f; a failure of any component becomes its number and description.
template <typename F> std::optional<export_failure> attempt(F&& f) {
    // Each handler keeps what its error type offers; a plain std::exception has no number and is
    // reported as 0. Other exception types are not caught and leave attempt.
    try {
        f();
        return std::nullopt;
    } catch (const oledb::OledbError& e) {
        // The third member records whether the provider reported that the table exists, which
        // create_sheet uses to tell an existing sheet from other refusals.
        return export_failure{e.number(), e.description(), e.is_table_exists()};
    } catch (const excel::AutomationError& e) {
        return export_failure{static_cast<std::int32_t>(e.Number()), e.Description()};
    } catch (const std::exception& e) {
        return export_failure{0, e.what()};
    }
}

// Lets the user interface catch up; false once the user has canceled.
bool pause(export_driver& driver) {
    // Pumping pending messages first lets a Cancel click reach canceled() before the check.
    driver.process_pending_messages();
    return !driver.canceled();
}

// The failure of the last statement on mysql_conn, if any.
std::optional<export_failure> mysql_failure() {
    const auto& conn = mysql_conn();
    const std::int32_t number = conn->Error().Number();
    // Number 0 means the last statement succeeded.
    if (number == 0)
        return std::nullopt;
    export_failure failure{number, conn->Error().Description()};
    // Callers stop on a lost connection even when the driver would go on past the failure.
    failure.connection_lost = mysql_client::connection_lost(number);
    return failure;
}

// The first column of the one row of "select count(*)" of the table.
std::optional<export_failure> count_rows(std::string_view table, std::int64_t& rows) {
    const auto rs = mysql_conn()->Execute(row_count_text(table));
    if (auto failure = mysql_failure())
        return failure;
    // An empty result becomes failure number 0 instead of a read of a missing field.
    if (rs->EOF_())
        return export_failure{0, "The row count of '" + std::string(table) + "' gave no row."};
    // The count arrives as text and is parsed as a 64-bit number.
    rows = std::stoll(rs->Fields(0).Value().to_text());
    return std::nullopt;
}

// A connection to the target workbook by the driver's provider, opened.
std::unique_ptr<oledb::Connection> open_target(export_driver& driver, const export_session& session,
                                               int mode) {
    auto connection = std::make_unique<oledb::Connection>();
    // The provider is chosen and the mode set before Open, since both must be in place when the
    // connection opens.
    driver.choose_provider(*connection, session.workbook);
    connection->Mode(mode);
    connection->Open(session.workbook);
    return connection;
}

// Closes and releases a connection of the session; a failure to write the
// workbook is returned.
std::optional<export_failure> close_connection(std::unique_ptr<oledb::Connection>& connection) {
    // Moving the connection out first leaves the session's pointer empty even when Close throws;
    // the connection is destroyed when closing goes out of scope.
    std::unique_ptr<oledb::Connection> closing = std::move(connection);
    if (!closing)
        return std::nullopt;
    return attempt([&] { closing->Close(); });
}

// Releases the automation objects of a step without saving.
void release_excel(export_session& session) {
    // The raw worksheet and workbook pointers, which come from the application, are dropped before
    // the application itself.
    session.worksheet_list.clear();
    session.excel_book = nullptr;
    session.excel_app.reset();
}

// Saves (when the workbook is open), turns alerts back on and closes after a
// failed removal; what fails here is past helping.
void close_after_failed_removal(export_driver& driver, export_session& session) {
    // Only an opened workbook is saved and closed; each step's failure is swallowed by attempt.
    if (session.excel_book != nullptr) {
        attempt([&] { driver.save_workbook(*session.excel_book, session.workbook, false); });
        session.excel_app->SetDisplayAlerts(true);
        attempt([&] { session.excel_book->Close(); });
    }
    release_excel(session);
}

// A sheet name mended for another try: every blank, or else every "-", made
// "_"; nullopt when the name holds neither.
std::optional<std::string> mended_sheet_name(std::string name) {
    // Blanks are mended before dashes, one kind per call: "my-sheet name" gives "my-sheet_name",
    // and the next call gives "my_sheet_name". A name with neither gives nullopt, which ends the
    // retries in remove_blanksheets.
    for (const char c : {' ', '-'}) {
        if (name.find(c) != std::string::npos) {
            std::replace(name.begin(), name.end(), c, '_');
            return name;
        }
    }
    return std::nullopt;
}

// The blank sheet of the new workbook that stands where a sheet of that name
// would go (names compared as the workbook compares them, without regard to
// ASCII case), taken off the blank sheets still to remove; nullopt when none.
std::optional<std::string> take_blank_sheet(export_session& session, std::string_view sheet) {
    const auto same = [&](const std::string& blank) {
        // std::equal over two ranges is false for different lengths, so "sheet1" matches "Sheet1"
        // but "Sheet10" does not.
        return std::equal(
            blank.begin(), blank.end(), sheet.begin(), sheet.end(),
            [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
    };
    const auto it = std::find_if(session.blank_sheets.begin(), session.blank_sheets.end(), same);
    if (it == session.blank_sheets.end())
        return std::nullopt;
    // The name is copied before erase invalidates the iterator.
    std::string blank = *it;
    session.blank_sheets.erase(it);
    return blank;
}

enum class sheet_outcome { created, next_table, skip_table, stop };

// CREATE TABLE of sheet k of the table at table_index on mycon. A sheet of that
// name in a workbook being appended to is the driver's to overwrite (remove it,
// reopen mycon for exclusive use and create it again) or skip; a blank sheet of
// a new workbook in its way is removed the same way, without a question.
sheet_outcome create_sheet(export_driver& driver, export_session& session, std::size_t table_index,
                           std::int32_t k, const std::string& sheet) {
    const table_rec& table = source_db.sel_tables[table_index];
    const std::string text = create_sheet_text(sheet, table);
    const auto failed = [&](const export_failure& failure) {
        return driver.export_failed(failure, true) ? sheet_outcome::next_table
                                                   : sheet_outcome::stop;
    };
    // The first try; most sheets are created here.
    const auto refused = attempt([&] { session.mycon->Execute(text); });
    if (!refused)
        return sheet_outcome::created;
    std::optional<std::string> in_the_way;
    // Only a new workbook has blank sheets, so only there is an existing-sheet refusal looked up
    // among them.
    if (!session.append && refused->sheet_exists)
        in_the_way = take_blank_sheet(session, sheet);
    if (!in_the_way) {
        // A refusal goes to the driver as a plain failure unless all of these hold: appending, the
        // syntax-error number, and either the provider's sheet_exists flag or the driver treating
        // refused text as an existing sheet.
        if (refused->number != oledb::kSyntaxError || !session.append ||
            (!refused->sheet_exists && !driver.refused_text_is_existing_sheet()))
            return failed(*refused);
        switch (driver.sheet_exists(table_index, k, sheet)) {
        case export_driver::existing_sheet::stop:
            return sheet_outcome::stop;
        case export_driver::existing_sheet::skip_table:
            return sheet_outcome::skip_table;
        case export_driver::existing_sheet::overwrite:
            break;
        }
    }
    // mycon is closed before automation opens the same file to remove the sheet; it is reopened
    // afterwards.
    if (auto failure = close_connection(session.mycon))
        return failed(*failure);
    // This is the blank sheet's own name when one was in the way; otherwise it is the existing
    // sheet being overwritten.
    const removal removed = remove_blanksheets(driver, session, in_the_way.value_or(sheet));
    if (removed == removal::stopped)
        return sheet_outcome::stop;
    // The connection is reopened even when the removal was kept, because later tables still create
    // their sheets on mycon.
    if (auto failure =
            attempt([&] { session.mycon = open_target(driver, session, exclusive_mode); })) {
        // Without the connection that creates the sheets the table loop cannot go on.
        driver.export_failed(*failure, false);
        return sheet_outcome::stop;
    }
    // A kept removal leaves the sheet in place, so the table is skipped rather than created again.
    if (removed == removal::kept)
        return sheet_outcome::skip_table;
    if (auto failure = attempt([&] { session.mycon->Execute(text); }))
        return failed(*failure);
    return sheet_outcome::created;
}

// The table loop: every selected table's sheets created and filled.
bool export_each_table(export_driver& driver, export_session& session) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(source_db.sel_table_count); ++i) {
        if (!pause(driver))
            return false;
        driver.table_started(i);
        table_rec& table = source_db.sel_tables[i];
        std::int64_t rows = 0;
        if (auto failure = count_rows(table.name, rows)) {
            // A failed count skips only this table when the driver goes on; a lost connection
            // always stops.
            if (!driver.export_failed(*failure, true) || failure->connection_lost)
                return false;
            continue;
        }
        // nsheets is stored on the table record, where owner_of later reads it to map formatted
        // sheets to tables.
        table.nsheets = sheet_count(rows);
        for (std::int32_t k = 1; k <= table.nsheets; ++k) {
            // The split notice is given once, before the first of several sheets.
            if (k == 1 && table.nsheets > 1)
                driver.notice(split_notice(table.name));
            const std::string sheet = sheet_name(table.name, table.nsheets, k);
            // A table with no selected fields creates no sheet, yet it is still counted in
            // sheets_created and goes through populate_table.
            if (table.sel_field_count != 0) {
                const sheet_outcome outcome = create_sheet(driver, session, i, k, sheet);
                if (outcome == sheet_outcome::stop)
                    return false;
                if (outcome == sheet_outcome::skip_table)
                    table.skipped = true;
                // next_table and skip_table both end this table's sheets; skip_table has also
                // marked the table skipped.
                if (outcome != sheet_outcome::created)
                    break;
            }
            ++session.sheets_created;
            driver.sheet_started(table.name);
            if (!populate_table(driver, session, table.name, table.sel_field_count, i,
                                table.nsheets, k))
                return false;
            driver.sheet_done(i, k, table.nsheets);
        }
    }
    return true;
}

// The sheet of the formatting that s (1-based, from first) falls in: the owning
// table, or nullptr past the last table's sheets.
const table_rec* owner_of(std::span<const table_rec> tables, long first, long s) {
    // Example: first = 4 and tables of 2 and 1 sheets. s = 5 gives position 1, the first table; s
    // = 6 gives position 2, minus 2 = 0, the second table; s = 7 gives nullptr.
    long position = s - first;
    for (const table_rec& table : tables) {
        if (position < table.nsheets)
            return &table;
        position -= table.nsheets;
    }
    return nullptr;
}

} // namespace

export_session::~export_session() = default;

long header_fill_colour() {
    return excel::RGB(255, 200, 100);
}

double widened_width(double fitted) {
    // Example: a fitted width of 8 gives 19.2, and 12 gives 21.6.
    return fitted < 10 ? fitted * 2.4 : fitted * 1.8;
}

namespace {

// The export's steps into session.workbook, which a new workbook is made at.
bool export_into(export_driver& driver, export_session& session) {
    // A failure before or after the table loop is reported as one the export does not go on from,
    // and mycon is dropped.
    const auto stop_before_loop = [&](const export_failure& failure) {
        driver.export_failed(failure, false);
        session.mycon.reset();
        return false;
    };
    if (!session.append) {
        if (auto failure = attempt([&] { driver.make_new_workbook(session.workbook); }))
            return stop_before_loop(*failure);
        // The new workbook's blank sheets are tracked under these names, so create_sheet and the
        // removals after the loop can find them.
        session.blank_sheets = {"Sheet1", "Sheet2", "Sheet3"};
    }
    // The first connection opens with mode 0; exclusive_mode is used only when reopening after a
    // removal.
    if (auto failure = attempt([&] { session.mycon = open_target(driver, session, 0); }))
        return stop_before_loop(*failure);
    if (!pause(driver))
        return false;

    const bool finished = export_each_table(driver, session);
    if (!finished) {
        session.mycon.reset();
        return false;
    }
    if (!pause(driver))
        return false;
    // mycon is closed, writing the workbook, before automation opens the file for the removals and
    // the formatting.
    if (auto failure = close_connection(session.mycon))
        return stop_before_loop(*failure);
    driver.tables_done();

    // std::exchange empties session.blank_sheets before the removals, so nothing later finds these
    // names still pending.
    for (const std::string& blank : std::exchange(session.blank_sheets, {}))
        if (remove_blanksheets(driver, session, blank) == removal::stopped)
            return false;
    if (session.format) {
        if (!pause(driver))
            return false;
        driver.formatting_started();
        if (!format_myexcel_sheet(driver, session))
            return false;
    }
    return true;
}

// Thrown out of the building of a new workbook when the export stopped, so that
// the file beside the target is removed.
struct export_stopped {};

// The export of a new workbook, built beside the target.
bool build_new_workbook(export_driver& driver, export_session& session) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // On an error, absolute leaves an empty path whose parent is empty too; is_directory is then
    // false, so that error is also reported as a missing folder.
    const fs::path folder = fs::absolute(session.target, ec).parent_path();
    if (!fs::is_directory(folder, ec)) {
        driver.export_failed({0, missing_folder_record(folder.string())}, false);
        return false;
    }
    try {
        // Every step writes the temporary path and then points workbook back at the target.
        // Throwing export_stopped ends atomic_replace without the temporary file taking the
        // target's place.
        workbook::atomic_replace(session.target, [&](const fs::path& temp) {
            session.workbook = temp.string();
            const bool finished = export_into(driver, session);
            session.workbook = session.target;
            if (!finished)
                throw export_stopped{};
        });
    } catch (const export_stopped&) {
        return false;
    } catch (const std::exception& e) {
        // The reset inside the callback may not have run, so workbook is pointed back at the
        // target here.
        session.workbook = session.target;
        driver.export_failed({0, e.what()}, false);
        return false;
    }
    return true;
}

} // namespace

bool export_tables(export_driver& driver, export_session& session) {
    driver.process_pending_messages();
    driver.export_started();
    // target is fixed from the caller's workbook before any step changes workbook to a temporary
    // path.
    session.target = session.workbook;
    session.blank_sheets.clear();
    if (!(session.append ? export_into(driver, session) : build_new_workbook(driver, session)))
        return false;
    driver.export_finished();
    return true;
}

void discard_unfinished_workbook(export_session& session) {
    // Nothing is removed when appending, or when workbook already points back at the target
    // because the build ended or never began.
    if (session.append || session.workbook == session.target)
        return;
    std::error_code ignored;
    std::filesystem::remove(session.workbook, ignored);
}

bool populate_table(export_driver& driver, export_session& session, std::string_view mytable_name,
                    std::int16_t fields_count, std::size_t table_index, std::int32_t nsheets,
                    std::int32_t sheet_index) {
    if (!pause(driver))
        return false;
    driver.rows_started();
    const std::int32_t k = sheet_index;
    const table_rec& table = source_db.sel_tables[table_index];
    // A full sheet is assumed unless this is the last one, which is recounted. Example: 70000 rows
    // at k = 2 give 70000 - 65000 = 5000. A failed recount keeps 65000 when the driver goes on.
    std::int64_t count = rows_per_sheet;
    if (k == nsheets) {
        std::int64_t rows = 0;
        if (auto failure = count_rows(mytable_name, rows)) {
            if (!driver.query_failed(*failure) || failure->connection_lost)
                return false;
        } else {
            count = rows - sheet_offset(k);
        }
    }
    const auto rs = mysql_conn()->Execute(sheet_select_text(table, nsheets, k, count));
    if (auto failure = mysql_failure())
        return driver.query_failed(*failure) && !failure->connection_lost;

    const std::string sheet = sheet_name(mytable_name, nsheets, k);
    const auto close = [&] {
        // The recordset is closed before its connection, and the first failure of the two is the
        // one kept.
        std::unique_ptr<oledb::Recordset> rows = std::move(session.sheet_rows);
        std::optional<export_failure> failure;
        if (rows)
            failure = attempt([&] { rows->Close(); });
        rows.reset();
        if (auto closing = close_connection(session.mcon); closing && !failure)
            failure = closing;
        return failure;
    };
    bool stopped = false;
    const auto failed = attempt([&] {
        session.mcon = open_target(driver, session, 0);
        session.sheet_rows = std::make_unique<oledb::Recordset>();
        session.sheet_rows->Open("[" + sheet + "]", *session.mcon, keyset_cursor, optimistic_lock,
                                 -1);
        oledb::Recordset& target = *session.sheet_rows;
        std::int64_t written = 0;
        while (!rs->EOF_()) {
            if (!pause(driver)) {
                stopped = true;
                return;
            }
            for (std::int16_t j = 0; j < fields_count; ++j) {
                // One new row is started at the first column of each source row; with fields_count
                // 0 no row is added.
                if (j == 0)
                    target.AddNew();
                const mysql_client::MYSQL_FIELD& field = rs->Fields(j);
                const mysql_client::mysql_value v = field.Value();
                // Null values and empty values both become an empty cell.
                if (v.is_null() || v.is_empty())
                    target.Fields(static_cast<std::size_t>(j)).Value(oledb::Variant::null());
                else if (field.CharsetNr() == mysql_client::kBinaryCharset)
                    target.Fields(static_cast<std::size_t>(j))
                        .Value(oledb::Variant::text(binary_value_text(v.to_text())));
                else
                    target.Fields(static_cast<std::size_t>(j))
                        .Value(oledb::Variant::text(v.to_text()));
            }
            rs->MoveNext();
            // A second pause after MoveNext lets Cancel stop the copy between rows, not only
            // before one.
            if (!pause(driver)) {
                stopped = true;
                return;
            }
            driver.row_done(++written, rs->RecordCount());
        }
        // The last added row is committed by this Update. It is skipped when RecordCount is 0,
        // because then no row was added.
        if (rs->RecordCount() != 0)
            target.Update();
        for (const auto& cut : session.mcon->TakeCutTexts()) {
            const std::size_t j = cut.column;
            // A column index outside sel_fields is reported with an empty column name.
            driver.notice(cut_texts_notice(
                cut.sheet, j < table.sel_fields.size() ? table.sel_fields[j].name : std::string(),
                cut.count));
        }
    });
    // The result set is closed on every path, Cancel included, before the target objects are
    // closed.
    rs->CloseRecordset();
    const auto closing = close();
    // Cancel takes priority over a copy failure, and a copy failure over a failure to close.
    if (stopped)
        return false;
    if (failed)
        return driver.copy_failed(*failed);
    if (closing)
        return driver.copy_failed(*closing);
    return true;
}

removal remove_blanksheets(export_driver& driver, export_session& session,
                           const std::string& blanksheet) {
    driver.process_pending_messages();
    driver.removing_sheet();
    std::string name = blanksheet;
    std::optional<std::string> invalid;
    const auto failed = attempt([&] {
        session.excel_app = std::make_unique<excel::Application>();
        session.excel_app->SetDisplayAlerts(false);
        session.excel_book = &session.excel_app->GetWorkbooks().Open(session.workbook);
        excel::Sheets& sheets = session.excel_book->GetSheets();
        // A workbook's only sheet cannot be deleted, so a blank one is added and saved first.
        if (sheets.Count() == 1) {
            sheets.Add();
            driver.save_workbook(*session.excel_book, session.workbook, false);
        }
        excel::Worksheet* found = nullptr;
        while (found == nullptr) {
            try {
                found = &sheets.Item(name);
            } catch (const excel::AutomationError& e) {
                // Only subscript out of range means the name was not found; any other error is
                // rethrown to attempt.
                if (e.Number() != excel::kSubscriptOutOfRange)
                    throw;
                std::optional<std::string> mended = mended_sheet_name(name);
                if (!mended) {
                    // attempt returns no failure after this return, so invalid is what tells this
                    // outcome from a deletion.
                    invalid = invalid_sheet_name_record(name);
                    return;
                }
                name = *mended;
            }
        }
        found->Activate();
        found->Delete();
        driver.save_workbook(*session.excel_book, session.workbook, false);
        session.excel_app->SetDisplayAlerts(true);
        session.excel_book->Close();
    });
    if (!failed && !invalid) {
        release_excel(session);
        return removal::deleted;
    }
    // Both kinds of failure save and close whatever workbook is open before the driver is asked.
    close_after_failed_removal(driver, session);
    const bool go_on =
        invalid
            ? driver.removal_failed(export_driver::removal_failure::no_such_sheet, *invalid)
            : driver.removal_failed(export_driver::removal_failure::failed, failed->description);
    // A driver that goes on keeps the sheet, and the export continues.
    return go_on ? removal::kept : removal::stopped;
}

bool format_myexcel_sheet(export_driver& driver, export_session& session) {
    driver.process_pending_messages();
    // Closes the workbook unsaved and quits: the export stops.
    const auto stop = [&] {
        // The workbook is closed without saving, so the formatting done so far is not written.
        if (session.excel_book != nullptr)
            attempt([&] { session.excel_book->Close(); });
        if (session.excel_app)
            session.excel_app->Quit();
        release_excel(session);
        return false;
    };
    // A failed step: true when the driver goes on past it.
    const auto go_on = [&](const std::optional<export_failure>& failure) {
        return !failure || driver.format_failed(*failure);
    };
    long n = 0;
    if (!go_on(attempt([&] {
            session.excel_app = std::make_unique<excel::Application>();
            session.excel_book = &session.excel_app->GetWorkbooks().Open(session.workbook);
            n = session.excel_book->GetSheets().Count();
        })))
        return stop();
    // When opening failed and the driver went on, no workbook is open and the formatting is
    // skipped as done.
    if (session.excel_book == nullptr) {
        release_excel(session);
        return true;
    }
    // The list has n + 1 entries, so index s matches the 1-based sheet position; max keeps the
    // size at 1 or more.
    session.worksheet_list.assign(static_cast<std::size_t>(std::max(n, 0L)) + 1, nullptr);
    // When appending, the created sheets are taken to be the last ones: n = 10 with 3 created
    // gives first = 8. If more were counted as created than the workbook holds, first drops below
    // 1 and the loop starts at 1.
    const long first = session.append ? n - session.sheets_created + 1 : 1;
    const std::span<const table_rec> tables = driver.formatted_tables();
    for (long s = std::max(first, 1L); s <= n; ++s) {
        if (!pause(driver))
            return stop();
        const table_rec* owner = owner_of(tables, first, s);
        excel::Worksheet* sheet = nullptr;
        if (!go_on(attempt([&] {
                // A sheet past the formatted tables' sheets raises a subscript error, which goes
                // to the driver like any other failed step.
                if (owner == nullptr)
                    throw excel::AutomationError(excel::kSubscriptOutOfRange,
                                                 "Subscript out of range");
                sheet = &session.excel_book->GetSheets().Item(s);
                session.worksheet_list[static_cast<std::size_t>(s)] = sheet;
                sheet->Activate();
                sheet->Rows(1).Columns().AutoFit();
            })))
            return stop();
        // sheet stays null when the step failed and the driver went on, so the header cells are
        // skipped; a non-null sheet means owner is non-null too.
        for (std::int16_t j = 1; sheet != nullptr && j <= owner->sel_field_count; ++j) {
            if (!pause(driver))
                return stop();
            if (!go_on(attempt([&] {
                    // j is the 1-based header column, one for each selected field of the owning
                    // table.
                    excel::Range cell = sheet->Rows(1).Columns(j);
                    cell.GetInterior().SetColor(header_fill_colour());
                    cell.GetBorders().SetValue(header_border);
                    // Widening reads the width that AutoFit set on the header row just before.
                    cell.SetColumnWidth(widened_width(cell.ColumnWidth()));
                })))
                return stop();
        }
        driver.sheet_formatted(s);
    }
    if (!go_on(attempt([&] {
            // Unlike the saves after removals, this save passes true, and then the workbook is
            // closed and automation quit.
            driver.save_workbook(*session.excel_book, session.workbook, true);
            session.excel_book->Close();
            session.excel_app->Quit();
        })))
        return stop();
    release_excel(session);
    return true;
}
