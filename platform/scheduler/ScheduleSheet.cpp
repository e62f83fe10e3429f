/*
 * Implements the schedule sheet: Edit points the form at a task and shows it modally, Form_Load
 * copies that task's trigger into the boxes, the repeat buttons switch which boxes are visible,
 * and OK reads and checks the boxes before writing the trigger back. Design builds the controls
 * and wires the click handlers. Every handler reaches the task only through task_, which is set
 * only while Edit runs and is null otherwise. Checking stops at the first bad value, shows its
 * text in lblError and leaves the task as it was, so Edit returns true only after an OK that
 * passed every check.
 */
#include "platform/scheduler/ScheduleSheet.h"

#include <charconv>

namespace scheduler {

namespace {

constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::uint32_t kErrorColor = 0x0000C0; // dark red (&H0000C0)

// Takes the text by value so it can trim its blanks in place. Only one or two digits are accepted,
// so from_chars cannot overflow here: "07" gives 7, while "0", "32" and "1a" are refused.
bool parse_day_of_month(std::string text, int& day) {
    while (!text.empty() && text.front() == ' ')
        text.erase(0, 1);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    std::from_chars(text.data(), text.data() + text.size(), day);
    return day >= 1 && day <= 31;
}

} // namespace

ScheduleSheet::ScheduleSheet() : forms::Form("ScheduleSheet") {}

bool ScheduleSheet::Edit(ScheduledTask& task) {
    // task_ and stored_ are set before Show because Form_Load and cmdok_Click read them during the
    // modal loop.
    task_ = &task;
    stored_ = false;
    // A sheet still loaded from an earlier call is unloaded first, so the load that Show performs
    // reads this task rather than keeping the last task's values.
    if (IsLoaded())
        Unload();
    Show(forms::ShowMode::Modal);
    if (IsLoaded())
        Unload();
    // task_ is cleared so no handler can touch the task after Edit has returned.
    task_ = nullptr;
    return stored_;
}

void ScheduleSheet::Design() {
    SetBorderStyle(forms::BorderStyle::FixedDialog);
    SetClientSize(5520, 3840);

    lblUser = add<forms::Label>("lblUser", 120, 120, 5280, 255);

    struct Option {
        forms::OptionButton** button;
        const char* name;
        const char* caption;
    };
    const Option options[] = {{&optDaily, "optDaily", "Daily"},
                              {&optWeekly, "optWeekly", "Weekly"},
                              {&optMonthly, "optMonthly", "Monthly"},
                              {&optOnce, "optOnce", "Once"}};
    // The four buttons sit 1335 twips apart and are 1245 wide, at 120, 1455, 2790 and 4125, so the
    // last one ends at 5370, inside the 5520-wide client area.
    float left = 120;
    for (const Option& o : options) {
        *o.button = add<forms::OptionButton>(o.name, left, 480, 1245, 285);
        (*o.button)->SetCaption(o.caption);
        (*o.button)->Click = [this] { repeat_Click(); };
        left += 1335;
    }

    lblTime = add<forms::Label>("lblTime", 120, 945, 2100, 255);
    lblTime->SetCaption("Time (HH:MM):");
    txtTime = add<forms::TextBox>("txtTime", 2280, 900, 1095, 315);
    lblDate = add<forms::Label>("lblDate", 120, 1365, 2100, 255);
    txtDate = add<forms::TextBox>("txtDate", 2280, 1320, 1455, 315);

    // The day boxes share their row with lblDay and txtDay. show_boxes_of never shows both sets at
    // once, so they do not overlap on screen.
    for (int d = 0; d < 7; ++d) {
        chkDay[d] =
            add<forms::CheckBox>("chkDay" + std::to_string(d), 120 + 750.0f * d, 1770, 720, 285);
        chkDay[d]->SetCaption(kDayNames[d]);
    }
    lblDay = add<forms::Label>("lblDay", 120, 1785, 2100, 255);
    lblDay->SetCaption("Day of the month:");
    txtDay = add<forms::TextBox>("txtDay", 2280, 1740, 615, 315);
    lblDayNote = add<forms::Label>("lblDayNote", 120, 2145, 5280, 255);
    lblDayNote->SetCaption("Months without this day are skipped.");

    lblError = add<forms::Label>("lblError", 120, 2580, 5280, 480);
    lblError->SetForeColor(kErrorColor);
    lblError->SetWordWrap(true);

    cmdok = add<forms::CommandButton>("cmdok", 2880, 3300, 1215, 375);
    cmdok->SetCaption("OK");
    cmdok->Click = [this] { cmdok_Click(); };
    SetDefaultButton(cmdok);
    cmdcancel = add<forms::CommandButton>("cmdcancel", 4200, 3300, 1215, 375);
    cmdcancel->SetCaption("Cancel");
    cmdcancel->Click = [this] { cmdcancel_Click(); };
}

void ScheduleSheet::Form_Load() {
    if (!task_)
        return; // shown other than through Edit: nothing to show
    const ScheduledTask& task = *task_;
    const Trigger& t = task.Trigger;
    SetCaption(task.Name());
    lblUser->SetCaption("Runs as: " + account_name());
    txtTime->SetText(time_text(t.hour, t.minute));
    txtDate->SetText(date_text(t.start));
    // A repeat the trigger does not use yet starts from its start date: that day of the week,
    // that day of the month.
    const std::uint8_t days = t.days_of_week ? t.days_of_week : 1u << day_of_week(t.start);
    for (int d = 0; d < 7; ++d)
        chkDay[d]->SetValue((days >> d) & 1u);
    txtDay->SetText(std::to_string(t.repeat == Repeat::Monthly ? t.day_of_month : t.start.day));
    lblError->SetCaption("");
    switch (t.repeat) {
    case Repeat::Daily:
        optDaily->SetValue(true);
        break;
    case Repeat::Weekly:
        optWeekly->SetValue(true);
        break;
    case Repeat::Monthly:
        optMonthly->SetValue(true);
        break;
    case Repeat::Once:
        optOnce->SetValue(true);
        break;
    }
    show_boxes_of(t.repeat);
}

// When no option button is set, the choice falls back to Daily, matching a trigger's default
// repeat.
Repeat ScheduleSheet::chosen_repeat() const {
    if (optWeekly->Value())
        return Repeat::Weekly;
    if (optMonthly->Value())
        return Repeat::Monthly;
    if (optOnce->Value())
        return Repeat::Once;
    return Repeat::Daily;
}

void ScheduleSheet::show_boxes_of(Repeat repeat) {
    lblDate->SetCaption(repeat == Repeat::Once ? "Date (YYYY-MM-DD):" : "Start date (YYYY-MM-DD):");
    for (forms::CheckBox* box : chkDay)
        box->SetVisible(repeat == Repeat::Weekly);
    for (forms::Control* c :
         {static_cast<forms::Control*>(lblDay), static_cast<forms::Control*>(txtDay),
          static_cast<forms::Control*>(lblDayNote)})
        c->SetVisible(repeat == Repeat::Monthly);
}

void ScheduleSheet::repeat_Click() {
    // An error left over from an earlier OK is cleared, since it may refer to a box that is about
    // to be hidden.
    lblError->SetCaption("");
    show_boxes_of(chosen_repeat());
}

void ScheduleSheet::refuse(const char* text, forms::Control* box) {
    lblError->SetCaption(text);
    box->SetFocus();
}

bool ScheduleSheet::read_trigger(Trigger& t) {
    // t starts as a copy of the task's trigger, so fields the chosen repeat does not use, such as
    // day_of_month for a weekly task, keep their old values.
    t.repeat = chosen_repeat();
    if (!parse_time(txtTime->Text(), t.hour, t.minute)) {
        refuse(kEnterTime, txtTime);
        return false;
    }
    const auto start = parse_date(txtDate->Text());
    if (!start) {
        refuse(kEnterDate, txtDate);
        return false;
    }
    t.start = *start;
    if (t.repeat == Repeat::Weekly) {
        // The mask is rebuilt from the ticked boxes, never merged with the old one. Ticking Mon
        // and Wed gives 0b0001010.
        t.days_of_week = 0;
        for (int d = 0; d < 7; ++d)
            if (chkDay[d]->Value() == 1)
                t.days_of_week |= static_cast<std::uint8_t>(1u << d);
        if (t.days_of_week == 0) {
            refuse(kChooseDay, chkDay[0]);
            return false;
        }
    }
    if (t.repeat == Repeat::Monthly && !parse_day_of_month(txtDay->Text(), t.day_of_month)) {
        refuse(kEnterDayOfMonth, txtDay);
        return false;
    }
    // Only Once is checked against the clock. A repeating task may start in the past because cron
    // simply runs it at its next matching minute.
    if (t.repeat == Repeat::Once && !runs_later_than_now(t)) {
        refuse(kOnceInThePast, txtDate);
        return false;
    }
    return true;
}

void ScheduleSheet::cmdok_Click() {
    if (!task_) {
        Unload();
        return;
    }
    // The trigger is edited on a copy so that a refused value leaves task_->Trigger unchanged.
    Trigger t = task_->Trigger;
    if (!read_trigger(t))
        return;
    task_->Trigger = t;
    // stored_ is set only here, so Cancel and closing the sheet by its frame both leave Edit
    // returning false.
    stored_ = true;
    Unload();
}

void ScheduleSheet::cmdcancel_Click() {
    Unload();
}

} // namespace scheduler
