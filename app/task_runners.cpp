/*
 * Copies an "Excel" or "php" task's sheet lines into the program-wide workbook record and target
 * database, with every sheet and column marked selected, and tells whether any sheet line names a
 * sheet.
 */
#include "app/task_runners.h"

#include "common/task_file.h"
#include "common/workbook_rec.h"

#include <algorithm>

// Each runner has a file of its own: cmd_mysql2excel.cpp, cmd_tabulon.cpp and
// cmd_excel2php.cpp.

void fill_source_book(const excel_task& task) {
    // Reset first, so sheets or columns left from an earlier task never remain.
    source_book = workbook_rec{};
    source_book.file_path = task.source_workbook;
    source_book.sheet_count = static_cast<std::int16_t>(task.sheets.size());
    // Every sheet is selected, so the selected count equals the sheet count.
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

bool names_a_sheet(const excel_task& task) {
    // A task with no sheet lines, or only unnamed ones, gives false.
    return std::any_of(task.sheets.begin(), task.sheets.end(),
                       [](const task_sheet& sheet) { return !sheet.name.empty(); });
}
