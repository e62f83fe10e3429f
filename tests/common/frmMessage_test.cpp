/*
 * Checks the message box shown by show_message: its size, label and button layout, the picture
 * chosen by the icon code, the result code of each button or of closing by the frame, and its
 * keyboard handling. A modal hook runs while the box is open. It records the box into a Layout and
 * then answers it. Expected sizes are worked out from t, the one-line text width plus 810, and
 * from b, the 1335-twip step each button takes in the expected positions. Text length decides the
 * case: t up to b+1500, up to 7500, up to 13000, or beyond.
 */
#include "common/screens/frmMessage.h"
#include "tests/app/app_fixture.h"
#include "tests/support/keys.h"

#include <functional>

using namespace forms;

namespace {

// What a box looked like while it was open.
struct Layout {
    // width and height are the outer size; scale_width and scale_height are the inner area that
    // button and label positions are measured in.
    float width = 0, height = 0, scale_width = 0, scale_height = 0;
    float t = 0; // one-line text width + 810
    float label_left = 0, label_top = 0, label_width = 0, label_height = 0;
    std::vector<std::pair<std::string, float>> buttons; // visible ones, left to right
    float button_top = 0;
    // Stored so it can be compared with the information, question and exclamation pictures.
    QImage picture;
};

class FrmMessage : public AppTest {
protected:
    // Shows a box, records its layout and answers it with `press` ("" closes
    // it by its frame); returns the result code.
    std::int32_t show(const std::string& text, std::int32_t set, std::int32_t icon,
                      const std::string& press, Layout* layout = nullptr) {
        // The hook runs while the box is open, so the layout is read before any button is pressed.
        forms::set_modal_hook([&](Form& form) {
            auto& f = static_cast<frmMessage&>(form);
            if (layout) {
                layout->width = f.Width();
                layout->height = f.Height();
                layout->scale_width = f.ScaleWidth();
                layout->scale_height = f.ScaleHeight();
                layout->t = f.lblTemp->Width() + 810;
                layout->label_left = f.lblMessage->Left();
                layout->label_top = f.lblMessage->Top();
                layout->label_width = f.lblMessage->Width();
                layout->label_height = f.lblMessage->Height();
                layout->picture = f.img->Picture();
                // All eight buttons are gathered and sorted by Left, so the visible ones are
                // listed in screen order whatever their declaration order.
                std::vector<HostedSite*> all = {f.cmdok,        f.cmdcancel,      f.cmdyes,
                                                f.cmdno,        f.cmdSkip,        f.cmdskipall,
                                                f.cmdOverwrite, f.CmdOverWriteAll};
                std::sort(all.begin(), all.end(),
                          [](auto* a, auto* b) { return a->Left() < b->Left(); });
                for (auto* b : all)
                    if (b->Visible())
                        layout->buttons.emplace_back(b->Caption(), b->Left());
                // cmdok's Top is read even in sets where cmdok is hidden.
                layout->button_top = f.cmdok->Top();
            }
            if (press.empty())
                close_by_frame(f);
            else
                click(*f.control(press));
        });
        return show_message(text, set, icon);
    }

    // A text whose one-line width plus 810 lies above `low` twips.
    std::string text_wider_than(float low) {
        // The form is loaded so lblTemp measures with the box's own font; words are added until t
        // passes low, and then the form is unloaded again.
        frmMessage& f = frmMessage_instance();
        f.Load();
        std::string text = "The table could not be written";
        while (f.lblTemp->TextWidth(text) + 810 <= low)
            text += " and more words";
        f.Unload();
        return text;
    }
};

// With b = 1335, the minimum width for set 1 is b + 1500 = 2835.
constexpr float b = 1335;

} // namespace

TEST_F(FrmMessage, ShortTextWithOneButtonIsSizedFromTheButtons) {
    Layout l;
    // t below 2835 means the button row sets the width: 2835 + 50 = 2885.
    EXPECT_EQ(show("Done", 1, 3, "cmdok", &l), 4);
    ASSERT_LT(l.t, b + 1500);
    EXPECT_FLOAT_EQ(l.width, 2885);
    EXPECT_FLOAT_EQ(l.scale_height, 1215);
    ASSERT_EQ(l.buttons.size(), 1u);
    EXPECT_EQ(l.buttons[0].first, "OK");
    EXPECT_FLOAT_EQ(l.buttons[0].second, (l.scale_width - b) / 2);
    EXPECT_FLOAT_EQ(l.button_top, 675);
    EXPECT_FLOAT_EQ(l.label_width, l.t - 810);
    EXPECT_FLOAT_EQ(l.label_left, (2885 - 645 - l.label_width) / 2 + 550);
    // (1215 - 270 - 405) / 2 puts the label top at 270.
    EXPECT_FLOAT_EQ(l.label_top, (1215 - 270 - 405) / 2.0f);
    EXPECT_EQ(l.picture, information_picture());
}

TEST_F(FrmMessage, ShortTextWiderThanTheButtonsSetsTheWidthFromTheText) {
    std::string text = text_wider_than(b + 1500);
    Layout l;
    show(text, 1, 1, "cmdok", &l);
    // t stays within the second band (b+1500 to 7500), where the width follows the text: the text
    // width plus 900.
    ASSERT_LE(l.t, 7500);
    EXPECT_FLOAT_EQ(l.width, l.t - 810 + 900);
    EXPECT_EQ(l.picture, question_picture());
}

// Above t = 7500 the box is 7500 wide with a fixed 6200-wide label at 960, 120. Up to 13000 the
// label is 600 high, and the box and buttons move down by 220. Beyond that the label is 800 high,
// the box grows by 550 and the buttons move by 500.
TEST_F(FrmMessage, MiddleAndLongTextsWrapInTheWideBox) {
    struct Case {
        float low, high;    // band of t
        float label_height; // label height
        float more;         // dialog height added, buttons moved down
        float button_shift;
    };
    const Case cases[] = {{7500, 13000, 600, 220, 220}, {13000, 1e9f, 800, 550, 500}};
    // Outer design height: the 1215 inner height plus the frame.
    const float design_height = 1215 + kFrameHeightTwips;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.low);
        std::string text = text_wider_than(c.low);
        Layout l;
        EXPECT_EQ(show(text, 3, 2, "cmdno", &l), 2);
        ASSERT_GT(l.t, c.low);
        ASSERT_LE(l.t, c.high);
        EXPECT_FLOAT_EQ(l.width, 7500);
        EXPECT_FLOAT_EQ(l.height, design_height + c.more);
        EXPECT_FLOAT_EQ(l.label_left, 960);
        EXPECT_FLOAT_EQ(l.label_top, 120);
        EXPECT_FLOAT_EQ(l.label_width, 6200);
        EXPECT_FLOAT_EQ(l.label_height, c.label_height);
        EXPECT_FLOAT_EQ(l.button_top, 675 + c.button_shift);
        EXPECT_EQ(l.picture, exclamation_picture());
    }
}

// A short text leaves each set at its minimum width plus 50. For set 2 the first button is at
// (scale_width - 2*1335 - 200) / 2 and the second 1535 further right.
TEST_F(FrmMessage, ButtonSetsArePlacedLeftToRight200Apart) {
    struct Case {
        std::int32_t set;
        std::vector<std::string> captions;
        float min_width; // w
        float first;     // subtracted from s - n*b before halving
    };
    const Case cases[] = {
        {1, {"OK"}, b + 1500, 0},
        {2, {"OK", "Cancel"}, 2 * b + 1700, 200},
        {3, {"Yes", "No"}, 2 * b + 1700, 200},
        {4, {"Yes", "No", "Cancel"}, 5 * b + 1900, 300},
        {5, {"Skip", "Skip All", "Overwrite", "Overwrite All", "Cancel"}, 5 * b + 1900, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        Layout l;
        show("Go?", c.set, 1, "", &l);
        EXPECT_FLOAT_EQ(l.width, c.min_width + 50);
        ASSERT_EQ(l.buttons.size(), c.captions.size());
        float n = static_cast<float>(c.captions.size());
        float left = (l.scale_width - n * b - c.first) / 2;
        for (std::size_t i = 0; i < c.captions.size(); ++i) {
            EXPECT_EQ(l.buttons[i].first, c.captions[i]);
            EXPECT_FLOAT_EQ(l.buttons[i].second, left);
            left += b + 200;
        }
    }
    // Set 5 in numbers: an 8625-wide box, Skip at 880.
    Layout l;
    show("Go?", 5, 1, "", &l);
    // For set 5: 5*1335 + 1900 = 8575, plus 50 gives 8625.
    EXPECT_FLOAT_EQ(l.width, 8625);
    EXPECT_FLOAT_EQ(l.buttons[0].second, (8625 - kFrameWidthTwips - 5 * b - 100) / 2);

    // Another set shows no button: only the frame closes the box.
    Layout none;
    // Set 6 shows no buttons, returns 0 when closed by the frame, and is sized from its text like
    // a wide short text.
    EXPECT_EQ(show("Go?", 6, 1, "", &none), 0);
    EXPECT_TRUE(none.buttons.empty());
    EXPECT_FLOAT_EQ(none.width, none.t - 810 + 900);
}

// Yes is 1, No 2, Cancel 3, OK 4, Skip 5, Overwrite 6, Skip All 7, Overwrite All 8, and closing by
// the frame 0.
TEST_F(FrmMessage, ResultCodesAndClosingByTheFrame) {
    const std::pair<const char*, std::int32_t> set4[] = {
        {"cmdyes", 1}, {"cmdno", 2}, {"cmdcancel", 3}, {"", 0}};
    for (const auto& [button, code] : set4)
        EXPECT_EQ(show("Save?", 4, 1, button), code) << button;
    const std::pair<const char*, std::int32_t> set5[] = {{"cmdSkip", 5},
                                                         {"cmdOverwrite", 6},
                                                         {"cmdskipall", 7},
                                                         {"CmdOverWriteAll", 8},
                                                         {"cmdcancel", 3}};
    for (const auto& [button, code] : set5)
        EXPECT_EQ(show("Table exists", 5, 1, button), code) << button;
    EXPECT_EQ(show("Sure?", 2, 1, "cmdok"), 4);

    // A box answered Yes, then one closed by its frame: the answer does not
    // carry over.
    EXPECT_EQ(show("First", 3, 1, "cmdyes"), 1);
    // The second box, closed by the frame, must return 0 rather than the 1 left by the first.
    EXPECT_EQ(show("Second", 3, 1, ""), 0);

    // An icon of 0 keeps the exclamation picture.
    Layout l;
    // Icon 0 shows the same picture as icon 2.
    show("Plain", 1, 0, "cmdok", &l);
    EXPECT_EQ(l.picture, exclamation_picture());
}

// Return presses the first button of the set, which has the focus when the
// box opens; once the focus moves to another button (Tab), Return presses
// that one. Space on the focused button does as well.
TEST_F(FrmMessage, ReturnPressesTheFirstButtonOrTheOneWithTheFocus) {
    struct key_case {
        std::int32_t set;
        std::vector<Qt::Key> keys;
        std::int32_t result;
    };
    const std::vector<key_case> cases = {
        {1, {Qt::Key_Return}, 4},
        {2, {Qt::Key_Return}, 4},
        {3, {Qt::Key_Return}, 1},
        {4, {Qt::Key_Enter}, 1},
        {5, {Qt::Key_Return}, 5},
        {3, {Qt::Key_Tab, Qt::Key_Return}, 2},
        {4, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, 3},
        {3, {Qt::Key_Tab, Qt::Key_Space}, 2},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE("set " + std::to_string(c.set) + ", " + std::to_string(c.keys.size()) +
                     " keys");
        bool first_focused = false;
        forms::set_modal_hook([&](Form& form) {
            auto& f = static_cast<frmMessage&>(form);
            // The button expected to have the focus first: OK for sets 1 and 2, Skip for set 5,
            // Yes for sets 3 and 4.
            HostedSite* first = c.set == 1 || c.set == 2 ? f.cmdok
                                : c.set == 5             ? f.cmdSkip
                                                         : f.cmdyes;
            // The box is made active before the check, because focus is only held in an active
            // window.
            make_active(f);
            first_focused = first->HasFocus() && f.DefaultButton() == first;
            // A key that answers the box unloads it, so the remaining keys are not sent to a
            // closed form.
            for (const Qt::Key key : c.keys)
                if (f.IsLoaded())
                    press_key(f, key);
            // If the keys left the box open, it is closed by the frame so show_message returns 0
            // and the case fails instead of hanging.
            if (f.IsLoaded())
                close_by_frame(f);
        });
        EXPECT_EQ(show_message("Save the changes?", c.set, 1), c.result);
        EXPECT_TRUE(first_focused);
    }
}
