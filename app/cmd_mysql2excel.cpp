#include "app/run_records.h"
#include "app/task_run.h"
#include "app/task_runners.h"
#include "common/globals.h"
#include "common/task_file.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_to_excel/database_rec.h"
#include "mysql_to_excel/export_plan.h"
#include "mysql_to_excel/mysql2excel.h"
#include "platform/forms/Application.h"
#include "platform/workbook/safe_save.h"

#include <exception>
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

// A new workbook replaces the file of that name at the end of the export
// (read-only or not), unless another program or process has it open.
void refuse_workbook_in_use(mysql2excel& engine) {
    const std::string& path = engine.cls_excel_file();
    if (engine.chk_file_exists(path) && workbook::workbook_in_use(path))
        throw std::runtime_error(file_in_use_record(path));
}

// The steps of a "mysql" task after its run header: the server is connected,
// the tables listed and exported. Every failure is recorded and counted here:
// the run always reaches its end record.
int convert_mysql_task(mysql2excel& engine, const mysql_task& task,
                       const std::function<void()>& start) {
    start();
    // Failures the runner records itself; the engine counts its own.
    int failures = 0;
    try {
        engine.connect_to_mysqldb();
        if (!engine.check_mysql_connection()) {
            engine.regester_tskinfo(no_connection_record(mysql_conn()->Error().Description()));
            ++failures;
        } else {
            list_task_tables(engine, task);
            if (!engine.cls_is_append())
                refuse_workbook_in_use(engine);
            engine.create_my_new_excel_file();
        }
    } catch (const run_ended&) {
        // The engine has recorded the failure that ended the export.
    } catch (const std::exception& e) {
        engine.regester_tskinfo(e.what());
        ++failures;
    }
    engine.CloseCn();
    return engine.failures() + failures;
}

} // namespace

void cmd_mysql2excel() {
    conversion_direction = 0;
    mysql2excel engine;
    mysql_task task;
    run_task({
        .kind = "mysql",
        .record =
            [&](std::string_view mycase, const std::string& log) {
                engine.set_mypath(log);
                engine.regester_tskinfo(mycase);
            },
        .log_error = [&] { return engine.log_error(); },
        .prepare =
            [&](const task_file& read) {
                task = read.mysql;
                source_db = database_rec{};
                source_db.host = task.host;
                source_db.user = task.user;
                source_db.password = task.password;
                source_db.port = task.port_number;
                source_db.db_name = task.database;
                source_db.sel_table_count = static_cast<std::int16_t>(task.tables.size());
                engine.set_cls_excel_file(task.target_workbook);
                engine.set_mypath(task.log_path);
                engine.set_cls_is_append(task.append_workbook);
                engine.set_cls_is_formating(task.format_workbook);
            },
        .write_header = [&](const std::string&) { engine.recreate_logfile(); },
        .convert =
            [&](const std::function<void()>& start) {
                return convert_mysql_task(engine, task, start);
            },
    });
}
