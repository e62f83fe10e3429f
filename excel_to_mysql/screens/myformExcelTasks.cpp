/*
 * Supplies the Excel-side parts of the shared schedule dialog: the two append boxes under an
 * Options heading, the task name and duration copied from the finish screen's inputs at
 * activation, and the check, save and header steps. Each step works on the inputs merged with the
 * ticked choices.
 */
#include "excel_to_mysql/screens/myformExcelTasks.h"

#include "common/date_text.h"
#include "common/task_log.h"
#include "platform/forms/Application.h"

myformExcelTasks::myformExcelTasks() : schedule_dialog("myformExcelTasks", 12) {}

float myformExcelTasks::design_options(float top) {
    Label3 = add<forms::Label>("Label3", 240, top, 1815, 255);
    Label3->SetCaption("Options");
    chkAppendDb = add<forms::CheckBox>("chkAppendDb", 360, top + 330, 255, 255);
    chkAppendDb->SetValue(1);
    lblappend = add<forms::Label>("lblappend", 660, top + 330, 5400, 255);
    lblappend->SetCaption("Append to the target MySql database");
    label_toggles(*lblappend, *chkAppendDb);
    ChkAppendTbl = add<forms::CheckBox>("ChkAppendTbl", 360, top + 675, 255, 255);
    ChkAppendTbl->SetValue(1);
    lbloverwrite = add<forms::Label>("lbloverwrite", 660, top + 675, 5400, 255);
    lbloverwrite->SetCaption("Append to the target table if it's already exist");
    label_toggles(*lbloverwrite, *ChkAppendTbl);
    // Returns the next free top so the shared layout places its controls below the options.
    return top + 930;
}

void myformExcelTasks::Form_Activate() {
    // While the schedule sheet is showing, activation leaves the fields alone so typed edits are
    // kept.
    if (showing_schedule_sheet())
        return;
    Text1->SetText(target_db_name);
    lblduration->SetCaption(duration_text(duration));
}

excel_task myformExcelTasks::task_with_choices() const {
    // Works on a copy, so the task input itself never gains the log path or the choices.
    excel_task t = task;
    t.log_path = log_path;
    // A ticked box means append, the reverse of the conversion screen's drop flags.
    t.append_database = chkAppendDb->Value() == 1;
    t.append_tables = ChkAppendTbl->Value() == 1;
    return t;
}

bool myformExcelTasks::check_task_file(std::string& error) {
    return check_excel_task(task_with_choices(), error);
}

bool myformExcelTasks::save_to_file(std::string& error) {
    // The file is named after task_name and lies beside the program.
    return write_excel_task(forms::program_file(task_file_name(task_name)).string(),
                            task_with_choices(), error);
}

bool myformExcelTasks::write_creation_header(std::string& error) {
    return write_excel_creation_header(log_path, task_name, task.source_workbook, target_db_name,
                                       selected_sheets, error);
}

myformExcelTasks& myformExcelTasks_instance() {
    static myformExcelTasks* dialog = new myformExcelTasks;
    return *dialog;
}
