#pragma once

#include "common/screens/schedule_dialog.h"
#include "common/task_file.h"

#include <string>
#include <vector>

// The schedule dialog of the Excel side, opened by the finish screen after an Excel-to-MySQL or
// Excel-to-PHP conversion (common/screens/schedule_dialog.h has the steps both dialogs share). It
// writes a task file of kind "Excel" (direct road) or "php" and the Excel form of the creation
// header.
//
// The finish screen sets the inputs, then shows the dialog modally:
//
//   auto& dialog = myformExcelTasks_instance();
//   dialog.task = ...;               // everything but the log path and lines 3 and 4
//   dialog.target_db_name = target_db_name;
//   dialog.duration = conversion_end - conversion_start;
//   dialog.selected_sheets = ...;    // the entries of lstselected
//   dialog.Show(forms::ShowMode::Modal);
//
// Inputs keep their values after the dialog closes (like every public variable of a screen).
class myformExcelTasks : public schedule_dialog {
public:
    myformExcelTasks();

    // The task: php (true on the PHP road: not is_direct_mode), source_workbook, host, user,
    // password (in clear), port, database, php_file and the selected sheets with their
    // columns. The dialog adds the log path and the two append choices.
    excel_task task;
    // The target database, shown as the task name at every activation and named in the
    // header.
    std::string target_db_name;
    // How long the conversion took, in days (conversion_end - conversion_start).
    double duration = 0;
    // The header's list: the entries of the finish screen's lstselected.
    std::vector<std::string> selected_sheets;

    forms::Label* Label3 = nullptr;
    forms::CheckBox* chkAppendDb = nullptr;
    forms::Label* lblappend = nullptr;
    forms::CheckBox* ChkAppendTbl = nullptr;
    forms::Label* lbloverwrite = nullptr;

protected:
    float design_options(float top) override;
    void Form_Activate() override;
    bool check_task_file(std::string& error) override;
    bool save_to_file(std::string& error) override;
    bool write_creation_header(std::string& error) override;

private:
    // The task as its file holds it: the inputs with the dialog's choices.
    excel_task task_with_choices() const;
};

// The program's one Excel-side schedule dialog.
myformExcelTasks& myformExcelTasks_instance();
