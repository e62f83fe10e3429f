#pragma once

#include "platform/forms/Form.h"
#include "platform/scheduler/TaskScheduler.h"

// The schedule sheet: the property sheet of a scheduled task, where the user chooses when it
// runs. A modal screen on the forms layer; it knows nothing of the program that shows it.
//
//   caption          the task's name
//   lblUser          "Runs as: " + account_name() (cron runs a task as the owner of the table,
//                    so there is no account to choose and no password to give)
//   optDaily, optWeekly, optMonthly, optOnce   "Daily", "Weekly", "Monthly", "Once"
//   txtTime          the time, HH:MM
//   txtDate          YYYY-MM-DD: the first day it may run, or for Once the day it runs
//   chkDay0..chkDay6 "Sun" ... "Sat" (Weekly only)
//   txtDay           the day of the month, 1 to 31, with lblDayNote "Months without this day
//                    are skipped." (Monthly only)
//   lblError         why OK did not close the sheet
//   cmdok, cmdcancel "OK", "Cancel"; OK is the default button (Return presses it)
//
// It opens on the task's trigger. OK checks the values, in the order of the texts below: a bad
// one shows its text in lblError, puts the focus on its box and keeps the sheet open; good
// values become the task's trigger and the sheet closes. Cancel, or closing the sheet by its
// frame, leaves the trigger as it was. Nothing is written to the table here: the caller saves
// the task afterwards (ScheduledTask::Save).

namespace scheduler {

inline constexpr const char* kEnterTime = "Enter the time as HH:MM.";
inline constexpr const char* kEnterDate = "Enter the date as YYYY-MM-DD.";
inline constexpr const char* kChooseDay = "Choose at least one day.";
inline constexpr const char* kEnterDayOfMonth = "Enter a day from 1 to 31.";
inline constexpr const char* kOnceInThePast = "A task that runs once must start later than now.";

class ScheduleSheet : public forms::Form {
public:
    ScheduleSheet();

    // Shows the sheet modally for the task and returns when it closes: true when OK stored a
    // trigger in task.Trigger, false when it was cancelled or closed by its frame.
    bool Edit(ScheduledTask& task);

    forms::Label* lblUser = nullptr;
    forms::OptionButton* optDaily = nullptr;
    forms::OptionButton* optWeekly = nullptr;
    forms::OptionButton* optMonthly = nullptr;
    forms::OptionButton* optOnce = nullptr;
    forms::Label* lblTime = nullptr;
    forms::TextBox* txtTime = nullptr;
    forms::Label* lblDate = nullptr;
    forms::TextBox* txtDate = nullptr;
    forms::CheckBox* chkDay[7] = {};
    forms::Label* lblDay = nullptr;
    forms::TextBox* txtDay = nullptr;
    forms::Label* lblDayNote = nullptr;
    forms::Label* lblError = nullptr;
    forms::CommandButton* cmdok = nullptr;
    forms::CommandButton* cmdcancel = nullptr;

    void repeat_Click();
    void cmdok_Click();
    void cmdcancel_Click();

protected:
    void Design() override;
    void Form_Load() override;

private:
    Repeat chosen_repeat() const;
    // Shows the boxes the chosen repeat uses and hides the others.
    void show_boxes_of(Repeat repeat);
    // Reads the boxes into a trigger; on a bad value returns false with its text shown.
    bool read_trigger(Trigger& trigger);
    void refuse(const char* text, forms::Control* box);

    ScheduledTask* task_ = nullptr;
    bool stored_ = false;
};

} // namespace scheduler
