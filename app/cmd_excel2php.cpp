#include "app/run_end.h"
#include "app/task_runners.h"
#include "common/column_order.h"
#include "common/open_task.h"
#include "common/task_file.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/excel2sql.h"
#include "excel_to_php/excel2php.h"
#include "platform/forms/Application.h"

#include <exception>
#include <iostream>

namespace {

constexpr std::string_view line_end = "\r\n";

// Writes the script of a "php" task, once the task file is read. Returns
// whether the run reached its end record without any failure.
bool run_php_task(const excel_task& task) {
    excel2php generator;
    generator.host_name = task.host;
    generator.user_name = task.user;
    generator.Password = task.password;
    generator.db = task.database;
    generator.log_file = task.log_path;
    generator.php_file = task.php_file;
    generator.excel_file_path = source_book.file_path;
    generator.is_append_db = task.append_database;
    generator.is_append_tbl = task.append_tables;

    excel2sql engine;
    engine.is_drop_db = !task.append_database;
    engine.is_drop_tbl = !task.append_tables;
    const std::string& log = task.log_path;
    try {
        if (!engine.chk_file_exists(log))
            engine.recreate_logfile(log);
        if (!engine.chk_file_exists(source_book.file_path)) {
            engine.regester_tskinfo("Conversion was Canceled because Source Excel file '" +
                                        source_book.file_path + "'  was not found",
                                    log);
            return false;
        }
        for (std::size_t i = 0; i < source_book.sheets.size(); ++i)
            if (!source_book.sheets[i].name.empty())
                engine.get_columns_datatype(source_book.sheets[i].name,
                                            static_cast<std::int16_t>(i), log);
        engine.regester_tskinfo("start", log);

        php_script_file script(generator.php_file);
        script.write_piece("<?php" + std::string(line_end));
        script.write_piece(excel2php::get_compatibility_code());
        script.write_piece(generator.get_header_code());
        generator.open_excel_connection();
        for (std::size_t i = 0; i < source_book.sheets.size(); ++i) {
            sheet_rec& sheet = source_book.sheets[i];
            if (!sheet.selected)
                continue;
            forms::DoEvents();
            const auto index = static_cast<std::int16_t>(i);
            if (load_column_ordinals(sheet.source_name, index) == -1)
                reorder_columns_by_ordinal(index);
            current_sheet = sheet;
            script.write_piece(generator.create_table(sheet.name));
            forms::DoEvents();
            script.write_piece(generator.populate_tabel(sheet.name));
            sheet.converted = true;
        }
        script.write_piece("echo '<p>Done';" + std::string(line_end));
        script.write_piece("?>" + std::string(line_end));
        script.close();
        generator.close_excel_connection();

        const bool succeeded =
            record_run_end(engine.failures() + generator.failures(),
                           [&](std::string_view mycase) { engine.regester_tskinfo(mycase, log); });
        return succeeded && !engine.log_failed();
    } catch (const std::exception& e) {
        try {
            generator.regester_tskinfo(e.what());
        } catch (const std::exception& unwritable) {
            std::cerr << forms::exe_name() << ": " << e.what() << "; " << unwritable.what()
                      << std::endl;
        }
        return false;
    }
}

} // namespace

void cmd_excel2php() {
    task_file task;
    std::string error;
    const bool read = read_open_task("php", task, error);
    if (!read) {
        excel2php generator;
        generator.log_file = task.excel.log_path;
        try {
            if (generator.log_file.empty())
                throw std::runtime_error("the task file names no log");
            generator.regester_tskinfo(error);
        } catch (const std::exception&) {
            std::cerr << forms::exe_name() << ": " << error << std::endl;
        }
        return;
    }
    fill_source_book(task.excel);
    if (run_php_task(task.excel))
        forms::set_exit_status(0);
}
