#include "common/excel_side.h"
#include "common/screens/wizard_screen.h"
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A wizard step with the shared control groups: two lists with their arrows, a
// list with Select All / None, and a box with its label. Next asks a question of
// its own; each showing that is not a message box closing over the screen counts.
class step_screen final : public wizard_screen, public list_arrows, public select_buttons {
public:
    explicit step_screen(road wizard) : wizard_screen("step", wizard, 3, "A step", 9) {}

    forms::ListBox* available = nullptr;
    forms::ListBox* selected = nullptr;
    forms::ListBox* columns = nullptr;
    forms::CheckBox* box = nullptr;
    forms::Label* box_label = nullptr;
    forms::OptionButton* first = nullptr;
    forms::OptionButton* second = nullptr;
    forms::Label* second_label = nullptr;
    int showings = 0;
    int moves = 0;
    int backs = 0;
    int second_picks = 0;
    bool left = false;

protected:
    void Design() override {
        design_frame();
        available = add<forms::ListBox>("available", 375, 1860, 3300, 2520);
        selected = add<forms::ListBox>("selected", 5055, 1860, 3300, 2520);
        add_list_arrows(*this, *available, *selected, {3990, 2160, 750, 405, 495},
                        [this] { ++moves; });
        columns = add<forms::ListBox>("columns", 375, 4400, 3300, 500);
        columns->SetMultiSelect(1);
        add_select_buttons(*this, *columns, {7125, 1860, 1395, 405, 525});
        box = add<forms::CheckBox>("box", 375, 4700, 210, 210);
        box_label = add_text("box_label", "Remember", 660, 4700, 2000);
        label_toggles(*box_label, *box);
        first = add<forms::OptionButton>("first", 375, 5000, 210, 210);
        second = add<forms::OptionButton>("second", 375, 5300, 210, 210);
        second->Click = [this] { ++second_picks; };
        second_label = add_text("second_label", "Second", 660, 5300, 2000);
        label_picks(*second_label, *second);
        add_step_buttons([this] { ++backs; },
                         [this] { ask("Go on?", button_set::yes_no, icon::question); });
    }
    void Form_Activate() override {
        if (asking())
            return;
        ++showings;
    }
    void leaving() override { left = true; }
};

class WizardBase : public AppTest {
protected:
    void TearDown() override {
        wizard_finishing = false;
        AppTest::TearDown();
    }
};

// The step buttons stand in the road's order at the foot of the screen; Back
// runs the screen's handler.
TEST_F(WizardBase, StepButtonsStandInTheRoadsOrder) {
    struct row {
        wizard_screen::road wizard;
        float back, next, cancel, help;
    };
    for (const row& r : {row{wizard_screen::road::excel_to_mysql, 480, 2280, 4080, 6675},
                         row{wizard_screen::road::mysql_to_excel, 2280, 4080, 480, 6690}}) {
        step_screen s(r.wizard);
        s.Load();
        EXPECT_EQ(s.cmdback->Left(), r.back);
        EXPECT_EQ(s.cmdnext->Left(), r.next);
        EXPECT_EQ(s.cmdcancel->Left(), r.cancel);
        EXPECT_EQ(s.cmdhelp->Left(), r.help);
        for (const forms::HostedSite* b : {s.cmdback, s.cmdnext, s.cmdcancel, s.cmdhelp}) {
            EXPECT_EQ(b->Top(), 5040);
            EXPECT_EQ(b->Width(), 1575);
            EXPECT_EQ(b->Height(), 405);
        }
        EXPECT_EQ(s.HelpContextID(), 9);
        forms::click(*s.cmdback);
        EXPECT_EQ(s.backs, 1);
    }
}

// The exit question of Cancel and of the close box: No keeps the screen as it
// was, without a new showing; Yes says farewell and ends the program; once the
// wizard is finishing the close box asks nothing.
TEST_F(WizardBase, CancelAndTheCloseBoxAskTheExitQuestionOnce) {
    step_screen s(wizard_screen::road::excel_to_mysql);
    s.Show();
    ASSERT_EQ(s.showings, 1);
    for (const bool by_frame : {false, true}) {
        SCOPED_TRACE(by_frame ? "close box" : "Cancel");
        messages.clear();
        answer = "cmdno";
        if (by_frame)
            forms::close_by_frame(s);
        else
            forms::click(*s.cmdcancel);
        EXPECT_EQ(messages, std::vector<std::string>{"Do you really want to exit!? "});
        EXPECT_FALSE(ended_with.has_value());
        EXPECT_TRUE(s.Visible());
        EXPECT_EQ(s.showings, 1);
        EXPECT_FALSE(s.left);
    }

    // A question of the screen's own is no new showing either.
    answer = "cmdyes";
    forms::click(*s.cmdnext);
    EXPECT_EQ(s.showings, 1);

    messages.clear();
    forms::close_by_frame(s);
    EXPECT_EQ(messages, std::vector<std::string>{"Do you really want to exit!? "});
    EXPECT_EQ(ended_with, 0);
    EXPECT_TRUE(s.left);

    forms::set_end_hook([this](int status) { ended_with = status; });
    ended_with.reset();
    messages.clear();
    s.Show();
    wizard_finishing = true;
    forms::close_by_frame(s);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(ended_with.has_value());
    EXPECT_FALSE(s.IsLoaded());
}

// The arrows move the current entry or every entry between the two lists, the
// label ticks and clears its box, Select All / None select every column or none,
// and a click on an option's label picks the option as a click on it does.
TEST_F(WizardBase, ControlGroupsMoveSelectAndToggle) {
    step_screen s(wizard_screen::road::mysql_to_excel);
    s.Show();
    for (const char* name : {"a", "b", "c"})
        s.available->AddItem(name);
    EXPECT_EQ(s.cmdRightOne->Caption(), ">");
    EXPECT_EQ(s.cmdRightAll->Caption(), ">>");
    EXPECT_EQ(s.cmdLeftOne->Caption(), "<");
    EXPECT_EQ(s.cmdLeftAll->Caption(), "<<");
    EXPECT_EQ(s.cmdLeftAll->Top(), 2160 + 3 * 495);

    s.available->SetListIndex(2);
    forms::click(*s.cmdRightOne);
    EXPECT_EQ(entries(*s.available), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.available->ListIndex(), 1);
    EXPECT_EQ(entries(*s.selected), std::vector<std::string>{"c"});
    forms::click(*s.cmdRightAll);
    EXPECT_EQ(entries(*s.selected), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(s.available->ListCount(), 0);
    s.selected->SetListIndex(0);
    forms::click(*s.cmdLeftOne);
    EXPECT_EQ(entries(*s.available), std::vector<std::string>{"c"});
    forms::click(*s.cmdLeftAll);
    EXPECT_EQ(entries(*s.available), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(s.selected->ListCount(), 0);
    EXPECT_EQ(s.moves, 4);

    for (const char* name : {"x", "y"})
        s.columns->AddItem(name);
    forms::click(*s.SelectAll);
    EXPECT_TRUE(s.columns->Selected(0) && s.columns->Selected(1));
    forms::click(*s.SelectNone);
    EXPECT_FALSE(s.columns->Selected(0) || s.columns->Selected(1));
    EXPECT_EQ(s.SelectNone->Top(), 1860 + 525);

    EXPECT_EQ(s.box->Value(), 0);
    forms::click(*s.box_label);
    EXPECT_EQ(s.box->Value(), 1);
    forms::click(*s.box_label);
    EXPECT_EQ(s.box->Value(), 0);

    s.first->SetValue(true);
    forms::click(*s.second_label);
    EXPECT_TRUE(s.second->Value());
    EXPECT_FALSE(s.first->Value());
    EXPECT_EQ(s.second_picks, 1);
}

} // namespace
