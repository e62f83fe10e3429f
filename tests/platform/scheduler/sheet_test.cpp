/*
 * Drives the ScheduleSheet form as a user would, through forms::set_modal_hook. Edit shows the
 * sheet modally, and the hook receives it while it is shown, clicks and types into it, and must
 * leave it closed. Each test uses a task made by a scheduler built on FakeCrontab's program. The
 * tests check what the sheet shows, that bad input keeps it open with the right message and focus,
 * that OK writes the chosen trigger back into the task, and that each layout renders. main selects
 * Qt's offscreen platform unless one is already set, so widgets render without a display.
 */
#include "platform/forms/Runtime.h"
#include "platform/scheduler/ScheduleSheet.h"
#include "tests/platform/scheduler/cron_support.h"
#include "tests/support/layout_shot.h"

#include <QApplication>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

// The schedule sheet driven as a user drives it: the modal hook types into its boxes and
// presses its buttons while it is shown.

namespace {

using scheduler::Repeat;
using scheduler::ScheduleSheet;

class Sheet : public ::testing::Test {
protected:
    void SetUp() override {
        scheduler::SchedulerSettings settings;
        settings.program = fake.program();
        // task is held in an optional so it can be created here, from a scheduler that uses the
        // fake's program.
        task.emplace(scheduler::TaskScheduler(settings).CreateTask("daily sales"));
    }
    // The hook is cleared after each test so a lambda that captured that test's locals is never
    // called later.
    void TearDown() override { forms::set_modal_hook(nullptr); }

    // Shows the sheet with `drive` as the user; returns what Edit returned.
    bool edit(std::function<void(ScheduleSheet&)> drive) {
        // shown counts hook calls, so each edit also checks that the sheet was shown exactly once.
        int shown = 0;
        forms::set_modal_hook([&](forms::Form& f) {
            ++shown;
            auto& sheet = dynamic_cast<ScheduleSheet&>(f);
            drive(sheet);
            // A drive that leaves the sheet open is reported and then cancelled, so Edit returns
            // with the sheet closed.
            if (sheet.IsLoaded()) {
                ADD_FAILURE() << "the sheet is still open";
                sheet.cmdcancel_Click();
            }
        });
        ScheduleSheet sheet;
        const bool stored = sheet.Edit(*task);
        EXPECT_EQ(shown, 1);
        return stored;
    }

    FakeCrontab fake;
    std::optional<scheduler::ScheduledTask> task;
};

std::string login() {
    // The expected Runs as caption uses the effective user's login name from the password
    // database.
    return ::getpwuid(::geteuid())->pw_name;
}

TEST_F(Sheet, OpensOnTheTriggerAsDailyWithTheBoxesDailyUses) {
    task->Trigger.start = {2026, 7, 15}; // a Wednesday
    task->Trigger.hour = 8;
    task->Trigger.minute = 4;
    const scheduler::Trigger opening = task->Trigger;
    // Cancel makes Edit return false and leaves the trigger equal to its opening value, even after
    // switching through every repeat.
    EXPECT_FALSE(edit([&](ScheduleSheet& s) {
        EXPECT_EQ(s.Caption(), "daily sales");
        EXPECT_EQ(s.lblUser->Caption(), "Runs as: " + login());
        EXPECT_TRUE(s.optDaily->Value());
        EXPECT_EQ(s.optDaily->Caption(), "Daily");
        EXPECT_EQ(s.optWeekly->Caption(), "Weekly");
        EXPECT_EQ(s.optMonthly->Caption(), "Monthly");
        EXPECT_EQ(s.optOnce->Caption(), "Once");
        EXPECT_EQ(s.txtTime->Text(), "08:04");
        EXPECT_EQ(s.txtDate->Text(), "2026-07-15");
        EXPECT_EQ(s.lblError->Caption(), "");
        // The day boxes run Sunday to Saturday as index 0 to 6, the same order as the bits of
        // days_of_week.
        const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        for (int d = 0; d < 7; ++d) {
            EXPECT_EQ(s.chkDay[d]->Caption(), names[d]);
            EXPECT_FALSE(s.chkDay[d]->widget()->isVisible());
            EXPECT_EQ(s.chkDay[d]->Value(), d == 3 ? 1 : 0) << d; // the start's weekday
        }
        EXPECT_FALSE(s.txtDay->widget()->isVisible());
        // On a daily trigger the hidden day-of-month box already holds the start's day, 15.
        EXPECT_EQ(s.txtDay->Text(), "15");
        EXPECT_EQ(s.lblDayNote->Caption(), "Months without this day are skipped.");
        EXPECT_EQ(s.cmdok->Caption(), "OK");
        EXPECT_EQ(s.cmdcancel->Caption(), "Cancel");

        // Each option shows only its own boxes: the day boxes for Weekly, the day-of-month box and
        // its note for Monthly, and neither for Once.
        forms::click(*s.optWeekly);
        for (auto* box : s.chkDay)
            EXPECT_TRUE(box->widget()->isVisible());
        EXPECT_FALSE(s.txtDay->widget()->isVisible());
        forms::click(*s.optMonthly);
        EXPECT_TRUE(s.txtDay->widget()->isVisible());
        EXPECT_TRUE(s.lblDayNote->widget()->isVisible());
        EXPECT_FALSE(s.chkDay[0]->widget()->isVisible());
        forms::click(*s.optOnce);
        EXPECT_FALSE(s.txtDay->widget()->isVisible());
        EXPECT_EQ(s.lblDate->Caption(), "Date (YYYY-MM-DD):");
        forms::click(*s.cmdcancel);
    }));
    EXPECT_EQ(task->Trigger, opening);
}

TEST_F(Sheet, BadValuesKeepItOpenWithTheirTextAndTheTriggerAsItWas) {
    const scheduler::Trigger opening = task->Trigger;
    const struct {
        // A pointer to member picks which option button to click on the sheet the hook receives.
        forms::OptionButton* ScheduleSheet::*option;
        const char* time;
        const char* date;
        int day_mask;
        const char* day;
        const char* text;
        const char* focus;
    } cases[] = {
        {&ScheduleSheet::optDaily, "24:00", "2026-01-01", 1, "1", scheduler::kEnterTime, "txtTime"},
        {&ScheduleSheet::optDaily, "", "2026-01-01", 1, "1", scheduler::kEnterTime, "txtTime"},
        {&ScheduleSheet::optWeekly, "7.30", "2026-01-01", 1, "1", scheduler::kEnterTime, "txtTime"},
        {&ScheduleSheet::optDaily, "07:30", "2026-02-29", 1, "1", scheduler::kEnterDate, "txtDate"},
        {&ScheduleSheet::optMonthly, "07:30", "1.1.2026", 1, "1", scheduler::kEnterDate, "txtDate"},
        {&ScheduleSheet::optWeekly, "07:30", "2026-01-01", 0, "1", scheduler::kChooseDay,
         "chkDay0"},
        {&ScheduleSheet::optMonthly, "07:30", "2026-01-01", 1, "32", scheduler::kEnterDayOfMonth,
         "txtDay"},
        {&ScheduleSheet::optMonthly, "07:30", "2026-01-01", 1, "0", scheduler::kEnterDayOfMonth,
         "txtDay"},
        {&ScheduleSheet::optMonthly, "07:30", "2026-01-01", 1, "", scheduler::kEnterDayOfMonth,
         "txtDay"},
        {&ScheduleSheet::optOnce, "07:30", "2020-05-01", 1, "1", scheduler::kOnceInThePast,
         "txtDate"},
    };
    // All cases run during one showing. After each refused OK the sheet must still be loaded, the
    // message must match, and focus must be on the control named in focus. 2026-02-29 fails
    // because 2026 has no such day, and 2020-05-01 fails because Once will not take a past date.
    EXPECT_FALSE(edit([&](ScheduleSheet& s) {
        for (const auto& c : cases) {
            forms::click(*(s.*c.option));
            s.txtTime->SetText(c.time);
            s.txtDate->SetText(c.date);
            for (int d = 0; d < 7; ++d)
                s.chkDay[d]->SetValue((c.day_mask >> d) & 1);
            s.txtDay->SetText(c.day);
            forms::click(*s.cmdok);
            ASSERT_TRUE(s.IsLoaded()) << c.text;
            EXPECT_EQ(s.lblError->Caption(), c.text);
            // The box at fault is the one that takes the keys once the sheet is active.
            EXPECT_EQ(s.window()->focusWidget(), s.control(c.focus)->widget()) << c.focus;
        }
        // Choosing another repeat clears the text.
        forms::click(*s.optDaily);
        EXPECT_EQ(s.lblError->Caption(), "");
        // Closing by the window frame also counts as not stored, which the EXPECT_FALSE around
        // edit checks.
        forms::close_by_frame(s);
    }));
    EXPECT_EQ(task->Trigger, opening);
}

TEST_F(Sheet, OKStoresTheChosenTrigger) {
    const struct {
        forms::OptionButton* ScheduleSheet::*option;
        const char* time;
        const char* date;
        int day_mask;
        const char* day;
        scheduler::Trigger expected;
    } cases[] = {
        {&ScheduleSheet::optDaily,
         " 6:05 ",
         "2027-03-01",
         0,
         "9",
         {Repeat::Daily, {2027, 3, 1}, 6, 5, 0, 1}},
        {&ScheduleSheet::optWeekly,
         "23:59",
         "2026-01-01",
         0b1000010,
         "9",
         {Repeat::Weekly, {2026, 1, 1}, 23, 59, 0b1000010, 1}},
        {&ScheduleSheet::optMonthly,
         "00:00",
         "2026-01-31",
         0,
         "31",
         {Repeat::Monthly, {2026, 1, 31}, 0, 0, 0, 31}},
        {&ScheduleSheet::optOnce,
         "12:00",
         "2099-12-31",
         0,
         "9",
         {Repeat::Once, {2099, 12, 31}, 12, 0, 0, 1}},
    };
    // The expected Trigger lists repeat, start, hour, minute, days_of_week and day_of_month.
    // Fields the chosen repeat does not use come back as 0 and 1 whatever the boxes held, and "
    // 6:05 " is read with its blanks trimmed.
    for (const auto& c : cases) {
        task->Trigger = scheduler::trigger_now();
        EXPECT_TRUE(edit([&](ScheduleSheet& s) {
            forms::click(*(s.*c.option));
            s.txtTime->SetText(c.time);
            s.txtDate->SetText(c.date);
            for (int d = 0; d < 7; ++d)
                s.chkDay[d]->SetValue((c.day_mask >> d) & 1);
            s.txtDay->SetText(c.day);
            forms::click(*s.cmdok);
        }));
        EXPECT_EQ(task->Trigger, c.expected) << c.time;
    }
    // Reopened on a weekly trigger, it shows that trigger's days.
    task->Trigger = cases[1].expected;
    edit([&](ScheduleSheet& s) {
        EXPECT_TRUE(s.optWeekly->Value());
        EXPECT_EQ(s.chkDay[1]->Value() + s.chkDay[6]->Value(), 2);
        EXPECT_EQ(s.chkDay[0]->Value() + s.chkDay[3]->Value(), 0);
        forms::click(*s.cmdcancel);
    });
}

TEST_F(Sheet, EachRepeatIsLaidOut) {
    // TABULON_RENDER_DIR names the directory where the rendered images are written.
    std::filesystem::path dir = TABULON_RENDER_DIR;
    std::filesystem::create_directories(dir);
    task->Trigger.start = {2026, 7, 15};
    task->Trigger.hour = 8;
    task->Trigger.minute = 4;
    edit([&](ScheduleSheet& s) {
        expect_laid_out(s, dir / "ScheduleSheet_daily.png");
        forms::click(*s.optWeekly);
        forms::click(*s.chkDay[5]);
        expect_laid_out(s, dir / "ScheduleSheet_weekly.png");
        forms::click(*s.optMonthly);
        s.txtDay->SetText("31");
        expect_laid_out(s, dir / "ScheduleSheet_monthly.png");
        forms::click(*s.optOnce);
        s.txtDate->SetText("2020-01-01");
        // The past Once date is refused, so the last image shows the sheet still open with its
        // error text.
        forms::click(*s.cmdok);
        expect_laid_out(s, dir / "ScheduleSheet_once_refused.png");
        // The rendered size stays 368 by 256 with the error text shown.
        EXPECT_EQ(forms::render(s).size(), QSize(368, 256));
        forms::click(*s.cmdcancel);
    });
}

} // namespace

// QApplication must exist before any test builds widgets. It is made after InitGoogleTest, which
// has already taken gtest's own flags out of argv.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
