/*
 * Holds the behaviour both schedule dialogs share. Design lays out the name, log and duration
 * rows, the derived dialog's options, the advice and the buttons. Task Properties checks the task
 * file through the derived hook, then schedules through the scheduler's sheet and records each
 * saved task in scheduled_. OK resolves the log path and calls save_to_file and then
 * write_creation_header. After that it empties scheduled_, so the unload keeps those entries,
 * while any other unload removes every recorded entry. Form_Load resets the state on each opening.
 */
#include "common/screens/schedule_dialog.h"

#include "common/scramble_text.h"
#include "common/screens/frmMessage.h"
#include "common/task_file.h"
#include "platform/forms/Application.h"
#include "platform/scheduler/ScheduleSheet.h"

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace {

// The longest file name the file systems take; a task's file adds ".mdc" to its name.
constexpr std::size_t kMaxFileNameBytes = NAME_MAX;

} // namespace

// For example, "logs/a.txt" with the program folder /opt/t gives "/opt/t/logs/a.txt", while
// "/var/a.txt" is returned as typed.
std::string absolute_log_path(const std::string& typed) {
    const std::filesystem::path path(typed);
    if (path.is_absolute())
        return typed;
    return (forms::program_folder() / path).string();
}

// program defaults to the running executable; a caller may overwrite it before showing the dialog.
schedule_dialog::schedule_dialog(std::string name, std::int32_t help_context)
    : program_screen(std::move(name)), program(forms::exe_path().string()),
      help_context_(help_context) {}

void schedule_dialog::Design() {
    SetCaption("Schedule Conversion");
    SetBorderStyle(forms::BorderStyle::FixedDialog);
    SetHelpContextID(help_context_);

    Label1 = add<forms::Label>("Label1", 240, 285, 1815, 255);
    Label1->SetCaption("Task Name");
    Text1 = add<forms::TextBox>("Text1", 2160, 240, 3900, 315);
    Label5 = add<forms::Label>("Label5", 240, 735, 1815, 255);
    Label5->SetCaption("Log file Destination");
    Text2 = add<forms::TextBox>("Text2", 2160, 690, 2580, 315);
    Label6 = add<forms::Label>("Label6", 240, 1185, 1815, 255);
    Label6->SetCaption("Task Duration");
    lblduration = add<forms::Label>("lblduration", 2160, 1185, 1800, 255);

    // The options start at 1620, below the duration row, and design_options returns where they
    // end. The advice follows 240 below that, and the buttons 720 below the advice. For example,
    // options ending at 2400 put the advice at 2640, the buttons at 3360 and the client height at
    // 4020.
    const float advice = design_options(1620) + 240;
    const float row = advice + 720;
    SetClientSize(6300, row + 375 + 285);

    label2 = add<forms::Label>("label2", 240, advice, 5820, 480);
    label2->SetWordWrap(true);
    label2->SetCaption("If you are using Windows XP  please enter your login password when "
                       "setting the task properties");

    cmdbrowse =
        add_button("cmdbrowse", "Browse ...", 4860, 660, 1200, 375, [this] { cmdbrowse_Click(); });
    cmdprop =
        add_button("cmdprop", "Task Properties", 240, row, 1695, 375, [this] { cmdprop_Click(); });
    cmdok = add_button("cmdok", "OK", 2535, row, 1095, 375, [this] { cmdok_Click(); });
    // OK stays disabled until Task Properties succeeds.
    cmdok->SetEnabled(false);
    SetDefaultButton(cmdok);
    cmdcancel =
        add_button("cmdcancel", "Cancel", 3750, row, 1095, 375, [this] { cmdcancel_Click(); });
    cmdhelp = add_button(
        "cmdhelp", "Help", 4965, row, 1095, 375, [this] { cmdhelp_Click(); }, true);
}

// Each opening starts with no task name, no properties, no log path and no entries of its own to
// remove.
void schedule_dialog::Form_Load() {
    task_name.clear();
    props_set = false;
    log_path.clear();
    scheduled_.clear();
}

// The suggested file name is the task name plus ".txt"; the file name the dialog ends with goes
// into Text2.
void schedule_dialog::cmdbrowse_Click() {
    com.Filter = "text file(*.txt)|*.txt";
    com.FileName = Text1->Text() + ".txt";
    com.ShowSave();
    Text2->SetText(com.FileName);
}

bool schedule_dialog::schedule(const std::string& name) {
    scheduler::SchedulerSettings settings;
    // The scheduler caps task names at the longest file name less what task_file_name adds, so a
    // task file named after the task still fits.
    settings.max_name_bytes = kMaxFileNameBytes - task_file_name("").size();
    scheduler::ScheduledTask task = scheduler::TaskScheduler(settings).CreateTask(name);
    task.ApplicationName = program.empty() ? forms::exe_path().string() : program;
    task.Parameters = name;
    // Cron starts the program in a bare environment: it is told the program folder in force,
    // and the scramble key the task file is written under.
    task.Environment = {
        {"TABULON_HOME", std::filesystem::absolute(forms::program_folder()).string()}};
    // The key is passed only when it is set and non-empty.
    if (const char* key = std::getenv(scramble_key_variable); key && *key)
        task.Environment.emplace_back(scramble_key_variable, key);
    scheduler::ScheduleSheet sheet;
    // The flag is true only while the sheet is open, so activation handlers can tell the sheet's
    // closing from a real activation.
    showing_sheet_ = true;
    const bool chosen = sheet.Edit(task);
    showing_sheet_ = false;
    if (!chosen)
        return false;
    // The task is saved only after OK on the sheet, and then recorded so that an unload other than
    // OK can take it off the schedule again.
    task.Save();
    scheduled_.push_back(std::move(task));
    return true;
}

void schedule_dialog::cmdprop_Click() {
    forms::DoEvents();
    const std::string name = Text1->Text();
    if (name.empty()) {
        show_message("please enter a valid task name", button_set::ok, icon::information);
        Text1->SetFocus();
        return;
    }
    std::string failure;
    try {
        // A failed check becomes an exception, so it reaches the same message path as the
        // scheduler's other failures.
        if (!check_task_file(failure))
            throw std::runtime_error(failure);
        // A canceled sheet returns with no message and leaves the name, props_set and OK as they
        // were.
        if (!schedule(name))
            return;
    } catch (const scheduler::SchedulerError& e) {
        // Only the Exists kind gets its own message; every other error shows its reason.
        failure = e.kind() == scheduler::SchedulerError::Kind::Exists
                      ? "The task already exists. Please enter a new name"
                      : "The task could not be scheduled: " + std::string(e.what());
    } catch (const std::exception& e) {
        failure = "The task could not be scheduled: " + std::string(e.what());
    }
    if (!failure.empty()) {
        show_message(failure, button_set::ok, icon::exclamation);
        Text1->SetFocus();
        return;
    }
    // Only reached when scheduling succeeded; a second success replaces the name and adds a
    // further entry.
    task_name = name;
    props_set = true;
    cmdok->SetEnabled(true);
}

void schedule_dialog::cmdok_Click() {
    forms::DoEvents();
    if (!props_set) {
        show_message("please adjust the task properties ", button_set::ok, icon::information);
        return;
    }
    if (Text2->Text().empty()) {
        show_message("please locate the log file destination", button_set::ok, icon::information);
        Text2->SetFocus();
        return;
    }
    std::string error;
    try {
        // The path conversion sits inside the try because filesystem calls may throw.
        log_path = absolute_log_path(Text2->Text());
        if (!save_to_file(error)) {
            show_message("The task file could not be written: " + error, button_set::ok,
                         icon::exclamation);
            return;
        }
    } catch (const std::exception& e) {
        show_message("The task file could not be written: " + std::string(e.what()), button_set::ok,
                     icon::exclamation);
        return;
    }
    // The header is written only after the task file. A header failure leaves the task file
    // written and the dialog open.
    if (!write_creation_header(error)) {
        show_message("The log file could not be written: " + error, button_set::ok,
                     icon::exclamation);
        return;
    }
    // The entries now have their task file: they stay.
    scheduled_.clear();
    Unload();
}

void schedule_dialog::cmdcancel_Click() {
    Unload();
}

void schedule_dialog::cmdhelp_Click() {
    show_help();
}

// The unload is never canceled; every way out of the dialog passes through the removal.
void schedule_dialog::Form_Unload(int& cancel) {
    (void)cancel;
    remove_scheduled_entries();
}

// Each failed removal is reported on its own and the loop goes on; the list is emptied even when
// some removals fail.
void schedule_dialog::remove_scheduled_entries() {
    for (scheduler::ScheduledTask& task : scheduled_) {
        try {
            task.Remove();
        } catch (const scheduler::SchedulerError& e) {
            show_message("The task '" + task.Name() +
                             "' could not be taken off the schedule: " + std::string(e.what()),
                         button_set::ok, icon::exclamation);
        }
    }
    scheduled_.clear();
}
