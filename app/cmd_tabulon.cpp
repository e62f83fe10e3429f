/*
 * Runs an unattended "Excel" task that converts a workbook's sheets into MySQL. cmd_tabulon sets
 * the global conversion direction to 1 and fills the task and the shared source_book in prepare.
 * It then hands run_task callbacks that record into the task's log and convert. convert_excel_task
 * calls start before any check, so even a missing workbook or an empty sheet list is recorded
 * after the "start" record. It then connects, reads each named sheet's column types and converts
 * the structure, returning the engine's failure count.
 */
#include "app/run_records.h"
#include "app/task_run.h"
#include "app/task_runners.h"
#include "common/globals.h"
#include "common/task_file.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/excel2sql.h"
#include "mysql_client/MYSQL_CONNECTION.h"

namespace {

// The steps of an "Excel" task after its run header: the workbook is looked
// for, the server connected, the column types read and the sheets converted.
// A missing workbook or server ends the run with its record, as a failure.
int convert_excel_task(excel2sql& engine, const excel_task& task,
                       const std::function<void()>& start) {
    const std::string& log = task.log_path;
    // Every record below follows the "start" record that start writes. start throws when the log
    // refuses that record, which ends the run before any check or connection.
    start();
    if (!engine.chk_file_exists(source_book.file_path)) {
        engine.regester_tskinfo(workbook_missing_record(source_book.file_path), log);
        return 1;
    }
    if (!names_a_sheet(task)) {
        engine.regester_tskinfo(no_sheet_record(), log);
        return 1;
    }
    engine.connect_to_mysql(task.host, task.user, task.password, task.port_number);
    if (!engine.check_mysql_connection()) {
        engine.regester_tskinfo(no_connection_record(mysql_conn()->Error().Description()), log);
        // The failed connection is released before this early return, which counts one failure.
        release_mysql_conn();
        return 1;
    }
    // Sheets with an empty name are skipped, but i keeps counting, so each sheet's types are read
    // under its own slot in source_book.sheets.
    for (std::size_t i = 0; i < source_book.sheets.size(); ++i)
        if (!source_book.sheets[i].name.empty())
            engine.get_columns_datatype(source_book.sheets[i].name, static_cast<std::int16_t>(i),
                                        log);
    engine.convert_db_structure(log);
    // Only the engine's own count is returned; any nonzero count makes run_task end the log with
    // the errors record.
    return engine.failures();
}

} // namespace

void cmd_tabulon() {
    conversion_direction = 1;
    excel2sql engine;
    excel_task task;
    run_task({
        .kind = "Excel",
        .record = [&](std::string_view mycase,
                      const std::string& log) { engine.regester_tskinfo(mycase, log); },
        .log_error = [&] { return engine.log_error(); },
        .prepare =
            [&](const task_file& read) {
                task = read.excel;
                fill_source_book(task);
                // The drop flags are the negation of the append settings: appending to the
                // database or tables means the engine drops neither.
                engine.is_drop_db = !task.append_database;
                engine.is_drop_tbl = !task.append_tables;
            },
        .write_header = [&](const std::string& log) { engine.recreate_logfile(log); },
        .convert =
            [&](const std::function<void()>& start) {
                return convert_excel_task(engine, task, start);
            },
    });
}
