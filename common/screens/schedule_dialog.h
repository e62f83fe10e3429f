#pragma once

#include "common/screens/program_screen.h"
#include "platform/forms/CommonDialog.h"
#include "platform/scheduler/TaskScheduler.h"

#include <cstdint>
#include <string>
#include <vector>

// What the two schedule dialogs share: "Schedule Conversion", shown modally by a finish screen,
// names the task, lets the user choose the task log, schedules the program to run with the task
// name (Task Properties), and on OK writes the task file and the log's creation header.
//
// The dialogs themselves are myformExcelTasks (excel_to_mysql/) and frmzephtasks
// (mysql_to_excel/). Each is opened by setting its inputs and one call:
//
//   auto& dialog = myformExcelTasks_instance();
//   dialog.task = ...;            // and its other inputs (see its header)
//   dialog.Show(forms::ShowMode::Modal);
//
// How they differ, each point one hook of this class:
//
//   point              myformExcelTasks                        frmzephtasks
//   options            Label3 "Options", chkAppendDb/lblappend, Label3 "Format Excel workbook",
//                      ChkAppendTbl/lbloverwrite, both ticked  Check1, ticked (design_options)
//   defaults           Text1 = target_db_name, lblduration =   once, at load: Text1 = db_name
//                      the duration, at every activation       + "tsk", lblduration =
//                                                              strElapsedTime
//   help context       12                                      6
//   task file          "Excel" or "php" (check_task_file,      "mysql"
//                      save_to_file)
//   creation header    Excel and PHP form                      MySQL form (write_creation_header)
//
// The steps, written once here:
//
// Task Properties (cmdprop_Click): an empty Text1 is refused ("please enter a valid task name").
// Then the task file is checked without being written (check_task_file): a task whose file could
// never be written gets no entry. Then the scheduler: CreateTask(name), the program with the
// name as its argument, TABULON_HOME (the absolute program folder) and TABULON_SCRAMBLE_KEY
// (when set) in its environment, today at the current minute, daily; the schedule sheet; Save.
// Cancel on the schedule sheet (or closing it) schedules nothing and changes nothing of the
// dialog: the crontab is as it was before the sheet opened. On success task_name takes the
// name, props_set turns true and OK is enabled. A name already scheduled shows "The task already
// exists. Please enter a new name"; any other failure "The task could not be scheduled: " + the
// reason; either way task_name, props_set and OK keep their state and the focus goes to Text1.
//
// OK is the default button: Return presses it once it is enabled.
//
// OK (cmdok_Click): refused before Task Properties ("please adjust the task properties ") and
// with an empty Text2 ("please locate the log file destination"). A relative log path is taken
// in the program folder. The task file is written (save_to_file), then the creation header
// (write_creation_header); a failure shows "The task file could not be written: " or "The log
// file could not be written: " + the reason and keeps the dialog open. Both written, the dialog
// unloads and the entries it scheduled stay.
//
// Cancel, or closing the dialog by its frame, removes from the crontab the entries this opening
// of the dialog scheduled (the exact lines it wrote; nothing else) and unloads. A second success
// of Task Properties schedules a further entry under the new name.

class schedule_dialog : public program_screen {
public:
    // Input of both dialogs: the program the task starts. The running program unless set.
    std::string program;

    forms::Label* Label1 = nullptr;
    forms::TextBox* Text1 = nullptr;
    forms::Label* Label5 = nullptr;
    forms::TextBox* Text2 = nullptr;
    forms::HostedSite* cmdbrowse = nullptr;
    forms::Label* Label6 = nullptr;
    forms::Label* lblduration = nullptr;
    forms::Label* label2 = nullptr;
    forms::HostedSite* cmdprop = nullptr;
    forms::HostedSite* cmdok = nullptr;
    forms::HostedSite* cmdcancel = nullptr;
    forms::HostedSite* cmdhelp = nullptr;
    forms::CommonDialog com;

    void cmdbrowse_Click();
    void cmdprop_Click();
    void cmdok_Click();
    void cmdcancel_Click();
    void cmdhelp_Click();

protected:
    schedule_dialog(std::string name, std::int32_t help_context);

    // Adds the dialog's own option controls from `top` down (twips, 5820 wide from the left
    // margin) and returns where they end; the advice and the buttons follow below.
    virtual float design_options(float top) = 0;
    // The task file's check without writing it: false with a description in error when the
    // task file could not be written with the dialog's values.
    virtual bool check_task_file(std::string& error) = 0;
    // Writes the task file of task_name with log_path as its log.
    virtual bool save_to_file(std::string& error) = 0;
    // Creates or empties the log at log_path and writes the creation header.
    virtual bool write_creation_header(std::string& error) = 0;

    // True while the schedule sheet is shown. The sheet stands in for a window of the system's,
    // not of this program: the dialog's activation when it closes is no activation of the
    // program's own.
    bool showing_schedule_sheet() const { return showing_sheet_; }

    void Design() final;
    void Form_Load() override;
    void Form_Unload(int& cancel) override;

    // The name taken when Task Properties last succeeded; it names the task file and heads
    // the log.
    std::string task_name;
    // True once Task Properties has succeeded in this opening.
    bool props_set = false;
    // The log path for OK: Text2, taken in the program folder when relative.
    std::string log_path;

private:
    // Schedules the task `name` when the schedule sheet is left with OK; returns false, having
    // scheduled nothing, when it is canceled. Throws scheduler::SchedulerError or
    // std::exception.
    bool schedule(const std::string& name);
    void remove_scheduled_entries();

    std::int32_t help_context_;
    bool showing_sheet_ = false;
    std::vector<scheduler::ScheduledTask> scheduled_;
};

// The program folder's name for a log path as typed: relative paths are taken in the program
// folder, absolute ones stay.
std::string absolute_log_path(const std::string& typed);
