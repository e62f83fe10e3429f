#include "app/task_runners.h"

#include "app/task_dispatch.h"
#include "excel_to_mysql/task_file.h"
#include "excel_to_mysql/workbook_rec.h"
#include "platform/forms/FileSystem.h"

// The conversions of the runners come with their engines; until then a runner
// closes the task file and the run ends without its end record (a failed run).
// cmd_tabulon, the Excel-to-MySQL runner, is in cmd_tabulon.cpp; cmd_excel2php,
// the PHP runner, in cmd_excel2php.cpp.

void cmd_mysql2excel() {
    forms::Close(task_file_number);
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
