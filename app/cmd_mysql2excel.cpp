#include "app/run_end.h"
#include "app/task_runners.h"
#include "common/globals.h"
#include "common/open_task.h"
#include "common/task_file.h"
#include "mysql_to_excel/database_rec.h"
#include "mysql_to_excel/export_plan.h"
#include "mysql_to_excel/mysql2excel.h"
#include "platform/forms/Application.h"
#include "platform/forms/FileSystem.h"
#include "platform/workbook/safe_save.h"

#include <exception>
#include <iostream>
#include <stdexcept>

namespace {

// Lists the columns of every table of the task into source_db.sel_tables: each
// table is exported whole. An empty table line leaves an unnamed entry.
void list_task_tables(mysql2excel& engine, const mysql_task& task) {
    source_db.sel_tables.assign(task.tables.size() + 1, table_rec{});
    for (std::size_t i = 0; i < task.tables.size(); ++i) {
        const std::string& name = task.tables[i];
        if (name.empty())
            continue;
        table_rec& table = source_db.sel_tables[i];
        table.name = name;
        const std::int16_t n = engine.show_fields_count(name);
        table.sel_field_count = n;
        table_fields.assign(static_cast<std::size_t>(n) + 1, field_rec{});
        table.sel_fields.assign(static_cast<std::size_t>(n) + 1, field_rec{});
        engine.get_filds_array(name);
        for (std::int16_t j = 0; j < n; ++j) {
            const field_rec& listed = table_fields[static_cast<std::size_t>(j)];
            field_rec& field = table.sel_fields[static_cast<std::size_t>(j)];
            field.name = listed.name;
            field.data_type = listed.data_type;
            field.size = listed.size;
        }
    }
}

// Clears the way for a new workbook: an existing file of that name is deleted,
// read-only or not, unless another program or process has it open.
void delete_old_workbook(mysql2excel& engine) {
    const std::string& path = engine.cls_excel_file();
    if (!engine.chk_file_exists(path))
        return;
    if (workbook::workbook_in_use(path))
        throw std::runtime_error(file_in_use_record(path));
    forms::DeleteFile(path, true);
}

// The export of a "mysql" task, once the task file is read. Returns whether the
// run reached its end record without any failure.
bool run_mysql_task(const mysql_task& task) {
    mysql2excel engine;
    engine.set_cls_excel_file(task.target_workbook);
    engine.set_mypath(task.log_path);
    engine.set_cls_is_append(task.append_workbook);
    engine.set_cls_is_formating(task.format_workbook);
    // Failures the runner records itself; the engine counts its own.
    int failures = 0;
    try {
        if (!engine.chk_file_exists(engine.mypath()))
            engine.recreate_logfile();
        engine.regester_tskinfo("start");
        engine.connect_to_mysqldb();
        if (!engine.check_mysql_connection()) {
            engine.regester_tskinfo("connection to mysql is not available");
            ++failures;
        } else {
            list_task_tables(engine, task);
            if (!engine.cls_is_append())
                delete_old_workbook(engine);
            engine.create_my_new_excel_file();
        }
    } catch (const run_ended&) {
        // The engine has recorded the failure that ended the export.
    } catch (const std::exception& e) {
        engine.regester_tskinfo(e.what());
        ++failures;
    }
    engine.CloseCn();
    const bool succeeded =
        record_run_end(engine.failures() + failures,
                       [&](std::string_view mycase) { engine.regester_tskinfo(mycase); });
    return succeeded && !engine.log_failed();
}

} // namespace

void cmd_mysql2excel() {
    conversion_direction = 0;
    task_file task;
    std::string error;
    const bool read = read_open_task("mysql", task, error);
    const mysql_task& values = task.mysql;
    source_db = database_rec{};
    source_db.host = values.host;
    source_db.user = values.user;
    source_db.password = values.password;
    source_db.port = values.port_number;
    source_db.db_name = values.database;
    source_db.sel_table_count = static_cast<std::int16_t>(values.tables.size());
    if (!read) {
        if (values.log_path.empty()) {
            std::cerr << forms::exe_name() << ": " << error << std::endl;
            return;
        }
        mysql2excel engine;
        engine.set_mypath(values.log_path);
        engine.regester_tskinfo(error);
        return;
    }
    if (run_mysql_task(values))
        forms::set_exit_status(0);
}
