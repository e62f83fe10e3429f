#include "app/run_end.h"
#include "app/task_runners.h"
#include "common/globals.h"
#include "common/open_task.h"
#include "common/task_file.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/excel2sql.h"
#include "platform/forms/Application.h"

#include <exception>
#include <iostream>

namespace {

// The conversion of an "Excel" task, once the task file is read. Returns
// whether the run reached its end record without any failure.
bool run_excel_task(const excel_task& task) {
    excel2sql engine;
    engine.is_drop_db = !task.append_database;
    engine.is_drop_tbl = !task.append_tables;
    const std::string& log = task.log_path;
    try {
        if (!engine.chk_file_exists(log))
            engine.recreate_logfile(log);
        engine.regester_tskinfo("start", log);
        if (!engine.chk_file_exists(source_book.file_path)) {
            engine.regester_tskinfo("Conversion was Canceled because Source Excel file '" +
                                        source_book.file_path + "'  was not found",
                                    log);
            return false;
        }
        engine.connect_to_mysql(task.host, task.user, task.password, task.port_number);
        if (!engine.check_mysql_connection()) {
            engine.regester_tskinfo("connection to mysql is not available", log);
            release_mysql_conn();
            return false;
        }
        for (std::size_t i = 0; i < source_book.sheets.size(); ++i)
            if (!source_book.sheets[i].name.empty())
                engine.get_columns_datatype(source_book.sheets[i].name,
                                            static_cast<std::int16_t>(i), log);
        engine.convert_db_structure(log);
    } catch (const std::exception& e) {
        engine.regester_tskinfo(e.what(), log);
        return false;
    }
    const bool succeeded = record_run_end(
        engine.failures(), [&](std::string_view mycase) { engine.regester_tskinfo(mycase, log); });
    return succeeded && !engine.log_failed();
}

} // namespace

void cmd_tabulon() {
    conversion_direction = 1;
    task_file task;
    std::string error;
    const bool read = read_open_task("Excel", task, error);
    if (!read) {
        if (task.excel.log_path.empty()) {
            std::cerr << forms::exe_name() << ": " << error << std::endl;
            return;
        }
        excel2sql engine;
        engine.regester_tskinfo(error, task.excel.log_path);
        return;
    }
    fill_source_book(task.excel);
    if (run_excel_task(task.excel))
        forms::set_exit_status(0);
}
