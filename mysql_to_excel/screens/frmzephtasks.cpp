/*
 * Fills in the MySQL side of the schedule dialog: a "Format Excel workbook" option, ticked at
 * first, and the finish screen's task completed with the log path and that choice, which the check
 * and the save both use.
 */
#include "mysql_to_excel/screens/frmzephtasks.h"

#include "common/task_log.h"
#include "platform/forms/Application.h"

frmzephtasks::frmzephtasks() : schedule_dialog("frmzephtasks", 6) {}

float frmzephtasks::design_options(float top) {
    Check1 = add<forms::CheckBox>("Check1", 240, top, 255, 255);
    Check1->SetValue(1);
    Label3 = add<forms::Label>("Label3", 540, top, 3000, 255);
    Label3->SetCaption("Format Excel workbook");
    // The returned top is where the next option goes, one check-box height lower.
    return top + 255;
}

void frmzephtasks::Form_Load() {
    schedule_dialog::Form_Load();
    Text1->SetText(db_name + "tsk");
    lblduration->SetCaption(strElapsedTime);
}

mysql_task frmzephtasks::task_with_choices() const {
    // Works on a copy, so task keeps the finish screen's values across showings.
    mysql_task t = task;
    t.log_path = log_path;
    t.format_workbook = Check1->Value() == 1;
    return t;
}

bool frmzephtasks::check_task_file(std::string& error) {
    return check_mysql_task(task_with_choices(), error);
}

bool frmzephtasks::save_to_file(std::string& error) {
    return write_mysql_task(forms::program_file(task_file_name(task_name)).string(),
                            task_with_choices(), error);
}

bool frmzephtasks::write_creation_header(std::string& error) {
    return write_mysql_creation_header(log_path, task_name, db_name, task.target_workbook,
                                       task.tables, error);
}

frmzephtasks& frmzephtasks_instance() {
    static frmzephtasks* dialog = new frmzephtasks;
    return *dialog;
}
