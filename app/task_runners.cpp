#include "app/task_runners.h"

#include "app/task_dispatch.h"
#include "excel_to_mysql/task_file.h"
#include "excel_to_mysql/workbook_rec.h"
#include "platform/forms/Application.h"
#include "platform/forms/FileSystem.h"

#include <exception>

// Each runner has a file of its own: cmd_mysql2excel.cpp, cmd_tabulon.cpp and
// cmd_excel2php.cpp.

bool read_open_task(std::string_view kind, task_file& task, std::string& error) {
    bool read = false;
    try {
        const std::string path = forms::program_file(forms::command_line() + ".mdc").string();
        read = read_task_rest(kind, forms::InputStream(task_file_number), path, task, error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    forms::Close(task_file_number);
    return read;
}

void fill_source_book(const excel_task& task) {
    source_book = workbook_rec{};
    source_book.file_path = task.source_workbook;
    source_book.sheet_count = static_cast<std::int16_t>(task.sheets.size());
    source_book.sel_sheet_count = source_book.sheet_count;
    for (const task_sheet& line : task.sheets) {
        sheet_rec sheet;
        sheet.name = line.name;
        sheet.selected = true;
        for (const std::string& name : line.columns) {
            column_rec column;
            column.name = name;
            column.selected = true;
            sheet.columns.push_back(std::move(column));
        }
        sheet.column_count = static_cast<std::int16_t>(sheet.columns.size());
        source_book.sheets.push_back(std::move(sheet));
    }
    target_db_name = task.database;
}
