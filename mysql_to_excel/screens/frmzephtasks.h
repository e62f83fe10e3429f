#pragma once

#include "common/screens/schedule_dialog.h"
#include "common/task_file.h"

#include <string>

// The schedule dialog of the MySQL side, opened by the export's finish screen (Form4)
// (common/screens/schedule_dialog.h has the steps both dialogs share). It writes a task file of
// kind "mysql" and the MySQL form of the creation header.
//
// The finish screen sets the inputs, then shows the dialog modally:
//
//   auto& dialog = frmzephtasks_instance();
//   dialog.task = ...;               // everything but the log path and line 11
//   dialog.db_name = source_db.db_name;
//   dialog.strElapsedTime = strElapsedTime;
//   dialog.Show(forms::ShowMode::Modal);
//
// Inputs keep their values after the dialog closes (like every public variable of a screen).
class frmzephtasks : public schedule_dialog {
public:
    frmzephtasks();

    // The task: append_workbook (Form3's is_append), target_workbook, host, user, password (in
    // clear), port (source_db's port_as_typed), database (source_db's db_name) and tables (every
    // entry of Form4's lstconverted, in list order). The dialog adds the log path and the format
    // choice.
    mysql_task task;
    // The source database: the proposed task name is db_name + "tsk", and the header names it.
    std::string db_name;
    // How long the export took, as the finish screen shows it.
    std::string strElapsedTime;

    forms::Label* Label3 = nullptr;
    forms::CheckBox* Check1 = nullptr;

protected:
    float design_options(float top) override;
    void Form_Load() override;
    bool check_task_file(std::string& error) override;
    bool save_to_file(std::string& error) override;
    bool write_creation_header(std::string& error) override;

private:
    mysql_task task_with_choices() const;
};

// The program's one MySQL-side schedule dialog.
frmzephtasks& frmzephtasks_instance();
