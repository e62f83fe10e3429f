#include "platform/forms/CommonDialog.h"
#include "platform/forms/Form.h"
#include "platform/forms/Runtime.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdlib.h>
#include <thread>

using namespace forms;

namespace {

// A screen with one of each standard control and a journal of its handlers.
class TestScreen : public Form {
public:
    TestScreen() : Form("TestScreen") {}
    std::vector<std::string> journal;
    int cancel_unload = 0;
    int designs = 0;
    Label* lbl = nullptr;
    TextBox* txt = nullptr;
    ListBox* lst = nullptr;
    ComboBox* cmb = nullptr;
    OptionButton* opt1 = nullptr;
    OptionButton* opt2 = nullptr;
    OptionButton* opt3 = nullptr;
    CheckBox* chk = nullptr;
    Frame* fra = nullptr;
    OptionButton* inner = nullptr;
    CommandButton* cmd = nullptr;

protected:
    void Design() override {
        ++designs;
        SetCaption("Test");
        SetClientSize(6000, 4500);
        lbl = add<Label>("lbl", 120, 120, 3000, 300);
        lbl->SetCaption("Label text");
        lbl->Click = [this] { journal.push_back("lbl_Click"); };
        lbl->MouseDown = [this](int b, int, float, float) {
            journal.push_back("lbl_MouseDown " + std::to_string(b));
        };
        txt = add<TextBox>("txt", 120, 600, 3000, 315);
        txt->SetText("localhost");
        lst = add<ListBox>("lst", 120, 1000, 2000, 1500);
        lst->Click = [this] { journal.push_back("lst_Click " + std::to_string(lst->ListIndex())); };
        cmb = add<ComboBox>("cmb", 2400, 1000, 2000, 315);
        cmb->SetText("Default");
        cmb->Click = [this] { journal.push_back("cmb_Click " + cmb->Text()); };
        opt1 = add<OptionButton>("opt1", 120, 2700, 210, 210);
        opt2 = add<OptionButton>("opt2", 120, 3000, 210, 210);
        opt3 = add<OptionButton>("opt3", 120, 3300, 210, 210);
        opt1->SetValue(true);
        opt2->Click = [this] { journal.push_back("opt2_Click"); };
        chk = add<CheckBox>("chk", 600, 2700, 210, 210);
        chk->Click = [this] { journal.push_back("chk_Click " + std::to_string(chk->Value())); };
        fra = add<Frame>("fra", 3000, 2400, 2000, 1000);
        inner = add<OptionButton>("inner", 100, 300, 210, 210, fra);
        inner->SetValue(true);
        cmd = add<CommandButton>("cmd", 3000, 3600, 1200, 375);
        cmd->SetCaption("Go");
        cmd->Click = [this] { journal.push_back("cmd_Click"); };
    }
    void Form_Load() override { journal.push_back("Form_Load"); }
    void Form_Activate() override { journal.push_back("Form_Activate"); }
    void Form_QueryUnload(int&, UnloadMode mode) override {
        journal.push_back("Form_QueryUnload " + std::to_string(static_cast<int>(mode)));
    }
    void Form_Unload(int& cancel) override {
        journal.push_back("Form_Unload");
        cancel = cancel_unload;
    }
    void Form_MouseMove(int button, int, float x, float y) override {
        journal.push_back("Form_MouseMove " + std::to_string(button) + " " +
                          std::to_string(static_cast<int>(x)) + " " +
                          std::to_string(static_cast<int>(y)));
    }
    void Form_KeyPress(int& key) override {
        journal.push_back("Form_KeyPress " + std::to_string(key));
        key = 0;
    }
};

// A small modal screen with an OK button that unloads it.
class Box : public Form {
public:
    Box() : Form("Box") {}
    std::string answer;
    CommandButton* ok = nullptr;

protected:
    void Design() override {
        SetClientSize(3000, 1200);
        ok = add<CommandButton>("ok", 900, 600, 1200, 375);
        ok->Click = [this] {
            answer = "ok";
            Unload();
        };
    }
};

} // namespace

TEST(Form, LoadShowActivateHideAndUnload) {
    TestScreen s;
    EXPECT_FALSE(s.IsLoaded());
    s.Load();
    s.Load();
    EXPECT_EQ(s.journal, (std::vector<std::string>{"Form_Load"}));
    EXPECT_FALSE(s.Visible());
    s.Show();
    EXPECT_TRUE(s.Visible());
    EXPECT_EQ(s.journal.back(), "Form_Activate");
    EXPECT_EQ(active_form(), &s);
    s.Hide();
    EXPECT_FALSE(s.Visible());
    EXPECT_TRUE(s.IsLoaded());
    s.Show();
    EXPECT_EQ(std::count(s.journal.begin(), s.journal.end(), "Form_Activate"), 2);

    // A handler that cancels keeps the screen; closing by the frame asks with
    // the frame's unload mode.
    s.cancel_unload = 1;
    close_by_frame(s);
    EXPECT_TRUE(s.Visible());
    EXPECT_EQ(s.journal[s.journal.size() - 2], "Form_QueryUnload 0");
    EXPECT_FALSE(s.Unload());
    EXPECT_EQ(s.journal[s.journal.size() - 2], "Form_QueryUnload 1");

    // Unloading discards the controls; the next load starts from the design.
    s.txt->SetText("changed");
    s.cancel_unload = 0;
    EXPECT_TRUE(s.Unload());
    EXPECT_FALSE(s.IsLoaded());
    auto now_loaded = loaded_forms();
    EXPECT_EQ(std::count(now_loaded.begin(), now_loaded.end(), &s), 0);
    s.Show();
    EXPECT_EQ(s.designs, 2);
    EXPECT_EQ(s.txt->Text(), "localhost");
    now_loaded = loaded_forms();
    EXPECT_EQ(std::count(now_loaded.begin(), now_loaded.end(), &s), 1);
}

TEST(Form, ModalShowWaitsForTheHookAndReactivatesTheScreenBeneath) {
    TestScreen s;
    s.Show();
    Box box;
    std::vector<std::string> seen;
    set_modal_hook([&](Form& f) {
        seen.push_back(f.Name());
        EXPECT_TRUE(f.IsModal());
        click(*static_cast<Box&>(f).ok);
    });
    box.Show(ShowMode::Modal);
    set_modal_hook(nullptr);
    EXPECT_EQ(seen, std::vector<std::string>{"Box"});
    EXPECT_EQ(box.answer, "ok");
    EXPECT_FALSE(box.IsLoaded());
    EXPECT_EQ(active_form(), &s);
    EXPECT_EQ(std::count(s.journal.begin(), s.journal.end(), "Form_Activate"), 2);

    // Closed by its frame: no button answered.
    set_modal_hook([](Form& f) { close_by_frame(f); });
    box.Show(ShowMode::Modal);
    set_modal_hook(nullptr);
    EXPECT_EQ(box.answer, "ok");
    EXPECT_FALSE(box.IsLoaded());
}

namespace {

// A click as the window system delivers it: through the window, where modality applies.
void system_click(QWidget* widget) {
    QWindow* window = widget->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    QPoint at = widget->mapTo(widget->window(), widget->rect().center());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

TEST(Form, AWindowGivenToTakeInputWhileModalTakesClicksUnderEveryModalScreen) {
    TestScreen beneath;
    beneath.Show();
    int clicks = 0;
    auto* help = new QWidget;
    help->resize(200, 100);
    auto* button = new QPushButton("Home", help);
    button->setGeometry(10, 10, 100, 30);
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    take_input_while_modal(help);
    help->show();

    Box outer;
    Box inner;
    std::vector<std::string> seen;
    set_modal_hook([&](Form& f) {
        seen.push_back(f.Name());
        if (&f == &outer) {
            system_click(button);
            // The screen beneath stays blocked: the exception is the given window only.
            system_click(beneath.cmd->widget());
            EXPECT_EQ(help->windowHandle()->transientParent(), outer.window()->windowHandle());
            inner.Show(ShowMode::Modal);
            system_click(button);
            outer.Unload();
        } else {
            system_click(button);
            EXPECT_EQ(help->windowHandle()->transientParent(), inner.window()->windowHandle());
            inner.Unload();
        }
    });
    outer.Show(ShowMode::Modal);
    set_modal_hook(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"Box", "Box"}));
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(std::count(beneath.journal.begin(), beneath.journal.end(), "cmd_Click"), 0);

    // Once the modal screens are gone it is a free window again, still open.
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowHandle()->transientParent(), nullptr);
    system_click(button);
    system_click(beneath.cmd->widget());
    EXPECT_EQ(clicks, 4);
    EXPECT_EQ(std::count(beneath.journal.begin(), beneath.journal.end(), "cmd_Click"), 1);

    // Without the exception a window is blocked like any other (the control case).
    QWidget other;
    auto* other_button = new QPushButton("x", &other);
    other_button->setGeometry(10, 10, 100, 30);
    int other_clicks = 0;
    QObject::connect(other_button, &QPushButton::clicked, [&] { ++other_clicks; });
    other.show();
    set_modal_hook([&](Form& f) {
        system_click(other_button);
        f.Unload();
    });
    outer.Show(ShowMode::Modal);
    set_modal_hook(nullptr);
    EXPECT_EQ(other_clicks, 0);
    delete help;

    // A window given while a screen is shown modally, before it has ever been shown.
    set_modal_hook([&](Form& f) {
        QWidget late;
        auto* late_button = new QPushButton("y", &late);
        late_button->setGeometry(10, 10, 100, 30);
        take_input_while_modal(&late);
        late.show();
        int late_clicks = 0;
        QObject::connect(late_button, &QPushButton::clicked, [&] { ++late_clicks; });
        system_click(late_button);
        EXPECT_EQ(late_clicks, 1);
        f.Unload();
    });
    outer.Show(ShowMode::Modal);
    set_modal_hook(nullptr);
}

TEST(Form, HelpKeyReachesTheHandlerOnScreensWithAContextNumber) {
    std::vector<std::string> asked;
    set_help_key_handler(
        [&](Form& f) { asked.push_back(f.Name() + " " + std::to_string(f.HelpContextID())); });
    TestScreen s;
    s.Show();
    DoEvents(); // the window system's activation arrives: keys go to the active window
    ASSERT_EQ(QApplication::activeWindow(), s.window());
    s.txt->widget()->setFocus();
    QTest::keyClick(s.window(), Qt::Key_F1);
    EXPECT_TRUE(asked.empty());
    s.SetHelpContextID(7);
    QTest::keyClick(s.txt->widget(), Qt::Key_F1);
    EXPECT_EQ(asked, std::vector<std::string>{"TestScreen 7"});
    set_help_key_handler(nullptr);
    QTest::keyClick(s.txt->widget(), Qt::Key_F1);
    EXPECT_EQ(asked.size(), 1u);
}

// A screen whose definition cannot be built (a hosted control that is not
// registered) stays unloaded: the next showing builds it afresh.
TEST(Form, ADefinitionThatFailsLeavesTheScreenUnloaded) {
    class Failing : public Form {
    public:
        Failing() : Form("Failing") {}
        bool fail = true;
        int loads = 0;
        Label* lbl = nullptr;

    protected:
        void Design() override {
            lbl = add<Label>("lbl", 0, 0, 1000, 300);
            if (fail)
                add_hosted("No.SuchControl", "meter", 0, 300, 1000, 300);
        }
        void Form_Load() override { ++loads; }
    };
    Failing s;
    EXPECT_THROW(s.Show(), std::runtime_error);
    EXPECT_FALSE(s.IsLoaded());
    EXPECT_FALSE(s.Visible());
    EXPECT_EQ(s.loads, 0);
    const auto loaded = loaded_forms();
    EXPECT_EQ(std::find(loaded.begin(), loaded.end(), &s), loaded.end());
    s.fail = false;
    s.Show();
    EXPECT_TRUE(s.Visible());
    EXPECT_EQ(s.loads, 1);
    EXPECT_EQ(s.controls().size(), 1u);
    EXPECT_EQ(s.control("lbl"), s.lbl);
}

TEST(Form, GeometryIsKeptInTwipsAndShownInPixels) {
    TestScreen s;
    s.Load();
    EXPECT_FLOAT_EQ(s.ScaleWidth(), 6000);
    EXPECT_FLOAT_EQ(s.Width(), 6000 + kFrameWidthTwips);
    EXPECT_EQ(s.window()->width(), 400);
    s.SetWidth(2885);
    EXPECT_FLOAT_EQ(s.Width(), 2885);
    EXPECT_FLOAT_EQ(s.ScaleWidth(), 2885 - kFrameWidthTwips);
    s.SetHeight(s.Height() + 220);
    EXPECT_FLOAT_EQ(s.ScaleHeight(), 4720);

    s.cmd->Move(1007, 3600, 1335, 375);
    EXPECT_FLOAT_EQ(s.cmd->Left(), 1007);
    EXPECT_EQ(s.cmd->widget()->geometry(), QRect(67, 240, 89, 25));
    // Controls in a frame are placed relative to it.
    EXPECT_EQ(s.inner->widget()->parentWidget(), s.fra->widget());
    EXPECT_EQ(s.control("CMD"), s.cmd);
    EXPECT_EQ(s.control("none"), nullptr);
}

TEST(Form, ScreensAppearCentredOnTheDesktopUnlessPlaced) {
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    // 6000 x 4500 twips of client area and the frame: 406 x 329 pixels outside.
    const QPoint centred(desk.x() + (desk.width() - 406) / 2, desk.y() + (desk.height() - 329) / 2);
    TestScreen s;
    s.Show();
    EXPECT_EQ(s.StartUpPosition(), StartUpPosition::CenterScreen);
    EXPECT_EQ(s.window()->pos(), centred);
    EXPECT_FLOAT_EQ(s.Left(), centred.x() * 15.0f);

    // A screen made smaller while hidden is centred again at its next showing.
    s.Hide();
    s.SetWidth(2000 + kFrameWidthTwips);
    s.Show();
    EXPECT_EQ(s.window()->pos().x(), desk.x() + (desk.width() - 139) / 2);

    // Placing a screen makes its position manual: it stays where it was put.
    s.Hide();
    s.SetLeft(300);
    s.SetTop(450);
    s.Show();
    EXPECT_EQ(s.StartUpPosition(), StartUpPosition::Manual);
    EXPECT_EQ(s.window()->pos(), QPoint(20, 30));
    s.Unload();
}

namespace {

// The bounding box of a rendered label's text: its dark pixels (the caption is
// black on the screen's light face).
QRect InkOf(Control& control) {
    const QImage image = control.widget()->grab().toImage();
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(Controls, LabelClickAndAutoSize) {
    TestScreen s;
    s.Show();
    click(*s.lbl);
    EXPECT_EQ(s.journal[s.journal.size() - 2], "lbl_MouseDown 1");
    EXPECT_EQ(s.journal.back(), "lbl_Click");

    // The text as drawn in a label far larger than it, then auto-sized: the
    // same pixels, none cut off, in a label that leaves little room around them
    // beyond what a wrapping label of that width needs to keep the line whole
    // (the font's farthest glyph overhang).
    Font f;
    f.Name = "Arial";
    f.Size = 9.75f;
    f.Bold = true;
    s.lbl->SetFont(f);
    s.lbl->SetCaption("command line is not correct");
    s.lbl->SetWidth(6000);
    s.lbl->SetHeight(1500);
    const QRect roomy = InkOf(*s.lbl);
    ASSERT_FALSE(roomy.isEmpty());
    ASSERT_LT(roomy.right(), 300) << "the text is far narrower than the roomy label";
    s.lbl->SetAutoSize(true);
    const QSize fitted = s.lbl->widget()->size();
    EXPECT_EQ(InkOf(*s.lbl), roomy) << "the auto-sized label cuts its text";
    const double overhang = std::max(0.0, -QFontMetricsF(f.to_qfont()).minRightBearing());
    EXPECT_LE(fitted.width() - 1 - roomy.right(), 3 + overhang);
    EXPECT_LE(fitted.height() - 1 - roomy.bottom(), 6);
    EXPECT_FLOAT_EQ(s.lbl->Width(), fitted.width() * 15.0f);
    const QFontMetrics drawn(s.lbl->widget()->font(), s.lbl->widget());
    EXPECT_EQ(drawn
                  .boundingRect(QRect(QPoint(0, 0), fitted), Qt::TextWordWrap,
                                "command line is not correct")
                  .height(),
              drawn.height())
        << "a wrapping label of the auto-sized width breaks the line";

    // A longer text on one line is wider.
    const float short_width = s.lbl->Width();
    s.lbl->SetCaption(std::string(200, 'x'));
    EXPECT_GT(s.lbl->Width(), short_width * 3);
    // With word wrap the width stays and the height grows to hold every line.
    s.lbl->SetWordWrap(true);
    s.lbl->SetWidth(3000);
    s.lbl->SetCaption(std::string(100, 'x') + " " + std::string(100, 'y') + " z");
    EXPECT_FLOAT_EQ(s.lbl->Width(), 3000);
    const QRect wrapped = InkOf(*s.lbl);
    EXPECT_GT(wrapped.height(), 2 * roomy.height()) << "three lines drawn";
    EXPECT_LE(s.lbl->widget()->height() - 1 - wrapped.bottom(), 6);
}

// A word-wrapping label given the width an auto-sized label takes for the
// same text (as the message box sizes its text) keeps the text on one line.
TEST(Controls, AWrappingLabelAsWideAsTheAutoSizedTextKeepsOneLine) {
    TestScreen s;
    s.Show();
    Font f;
    f.Name = "Arial";
    f.Size = 9.75f;
    f.Bold = true;
    s.lbl->SetFont(f);
    const int line = QFontMetrics(f.to_qfont()).height();
    for (const char* text : {"Table 'orders' already exists.", "Table 'customers' already exists.",
                             "please enter a valid excel file name", "Wizard has finished!"}) {
        SCOPED_TRACE(text);
        s.lbl->SetWordWrap(false);
        s.lbl->SetAutoSize(true);
        s.lbl->SetCaption(text);
        const float fitted = s.lbl->Width();
        s.lbl->SetAutoSize(false);
        s.lbl->SetWordWrap(true);
        s.lbl->Move(0, 0, fitted, 1500);
        auto* shown = static_cast<QLabel*>(s.lbl->widget());
        EXPECT_EQ(shown->heightForWidth(shown->width()), line);
    }
}

// A list without a current entry keeps none when it gets the focus, by the
// keyboard or by its window becoming active: nothing clicked it.
TEST(Controls, ListBoxGettingTheFocusSelectsNothing) {
    TestScreen s;
    s.Show();
    s.lst->AddItem("a");
    s.lst->AddItem("b");
    s.journal.clear();
    s.txt->SetFocus();
    s.lst->SetFocus();
    QApplication::processEvents();
    ASSERT_TRUE(s.lst->HasFocus());
    EXPECT_EQ(s.lst->ListIndex(), -1);
    EXPECT_TRUE(s.journal.empty()) << s.journal.front();
    s.Hide();
    s.Show();
    QApplication::processEvents();
    EXPECT_EQ(s.lst->ListIndex(), -1);
    EXPECT_EQ(s.journal, std::vector<std::string>{"Form_Activate"});
    // A click by code still raises Click.
    s.journal.clear();
    s.lst->SetListIndex(1);
    EXPECT_EQ(s.journal, std::vector<std::string>{"lst_Click 1"});
}

TEST(Controls, LabelBreaksLinesAtCarriageReturns) {
    TestScreen s;
    s.Show();
    Font f;
    f.Name = "Arial";
    f.Size = 9.75f;
    s.lbl->SetFont(f);
    const QFontMetrics fm(f.to_qfont());
    // The finish screens join their summary lines by a carriage return alone.
    for (const std::string& caption :
         {std::string("To:\rthree words here"), std::string("To:\r\nthree words here"),
          std::string("To:\nthree words here")}) {
        SCOPED_TRACE(caption);
        s.lbl->SetAutoSize(true);
        s.lbl->SetCaption(caption);
        EXPECT_EQ(s.lbl->Caption(), caption);
        EXPECT_FLOAT_EQ(s.lbl->Height(), fm.height() * 2 * 15.0f);
        const QFontMetricsF exact(f.to_qfont());
        EXPECT_FLOAT_EQ(s.lbl->Width(), std::ceil(exact.horizontalAdvance("three words here") -
                                                  std::min(0.0, exact.minRightBearing())) *
                                            15.0f);
        // Without AutoSize the second line is drawn below the first.
        s.lbl->SetAutoSize(false);
        s.lbl->Move(0, 0, 4000, 1200);
        const QImage shot = s.lbl->widget()->grab().toImage();
        const QRgb back = shot.pixel(shot.width() - 1, shot.height() - 1);
        int ink_below_first_line = 0;
        for (int y = fm.height(); y < 2 * fm.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ink_below_first_line += shot.pixel(x, y) != back;
        EXPECT_GT(ink_below_first_line, 20);
    }
}

TEST(Controls, ListBoxEntriesIndexAndSelection) {
    TestScreen s;
    s.Show();
    ListBox& l = *s.lst;
    l.AddItem("b");
    l.AddItem("c");
    l.AddItem("a", 0);
    EXPECT_EQ(l.ListCount(), 3);
    EXPECT_EQ(l.List(0), "a");
    EXPECT_EQ(l.ListIndex(), -1);
    s.journal.clear();
    l.SetListIndex(1);
    EXPECT_EQ(s.journal, std::vector<std::string>{"lst_Click 1"});
    EXPECT_TRUE(l.Selected(1));
    EXPECT_EQ(l.SelCount(), 1);
    l.SetListIndex(1); // unchanged: no Click
    EXPECT_EQ(s.journal.size(), 1u);
    l.RemoveItem(1);
    EXPECT_EQ(l.ListIndex(), -1);
    EXPECT_EQ(l.List(1), "c");
    EXPECT_THROW(l.RemoveItem(5), std::out_of_range);

    l.Clear();
    l.SetMultiSelect(1);
    for (auto t : {"x", "y", "z"})
        l.AddItem(t);
    l.SetSelected(0, true);
    l.SetSelected(2, true);
    EXPECT_EQ(l.SelCount(), 2);
    EXPECT_FALSE(l.Selected(1));
    l.SetListIndex(1);
    EXPECT_EQ(l.SelCount(), 2); // moving the cursor keeps the selection

    l.Clear();
    l.SetStyle(1);
    l.AddItem("checked");
    l.AddItem("not");
    l.SetSelected(0, true);
    EXPECT_TRUE(l.Selected(0));
    EXPECT_FALSE(l.Selected(1));
}

TEST(Controls, ComboOptionCheckAndTextBox) {
    TestScreen s;
    s.Show();
    ComboBox& c = *s.cmb;
    EXPECT_EQ(c.Text(), "Default");
    c.AddItem("first");
    c.AddItem("second");
    EXPECT_EQ(c.Text(), "Default");
    EXPECT_EQ(c.ListIndex(), -1);
    s.journal.clear();
    c.SetListIndex(1);
    EXPECT_EQ(c.Text(), "second");
    EXPECT_EQ(s.journal, std::vector<std::string>{"cmb_Click second"});
    c.SetText("typed");
    EXPECT_EQ(c.ListIndex(), -1);
    c.Clear();
    EXPECT_EQ(c.ListCount(), 0);
    EXPECT_EQ(c.Text(), "typed");

    // Option buttons on the screen form one group; the one in the frame is
    // a group of its own.
    EXPECT_TRUE(s.opt1->Value());
    s.journal.clear();
    click(*s.opt2);
    EXPECT_TRUE(s.opt2->Value());
    EXPECT_FALSE(s.opt1->Value());
    EXPECT_TRUE(s.inner->Value());
    EXPECT_EQ(s.journal, std::vector<std::string>{"opt2_Click"});
    s.opt3->SetValue(true); // by code: no Click
    EXPECT_FALSE(s.opt2->Value());
    EXPECT_EQ(s.journal.size(), 1u);

    EXPECT_EQ(s.chk->Value(), 0);
    click(*s.chk);
    EXPECT_EQ(s.chk->Value(), 1);
    EXPECT_EQ(s.journal.back(), "chk_Click 1");
    s.chk->SetValue(0);
    EXPECT_EQ(s.chk->Value(), 0);

    s.txt->SetPasswordChar("*");
    s.txt->SetText("secret");
    EXPECT_EQ(s.txt->Text(), "secret");
    // It shows a "*" for each character, as a plain box shows "******".
    {
        QLineEdit plain;
        plain.setFont(s.txt->widget()->font());
        plain.setGeometry(s.txt->widget()->geometry());
        plain.setPalette(s.txt->widget()->palette());
        plain.setText("******");
        plain.setCursorPosition(6);
        static_cast<QLineEdit*>(s.txt->widget())->setCursorPosition(6);
        const auto shot = [](QWidget* w) {
            return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        const QImage masked = shot(s.txt->widget());
        EXPECT_EQ(masked, shot(&plain));
        plain.setText("\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF");
        EXPECT_NE(masked, shot(&plain));
    }
    s.txt->SetEnabled(false);
    EXPECT_FALSE(s.txt->Enabled());

    click(*s.cmd);
    EXPECT_EQ(s.journal.back(), "cmd_Click");
}

TEST(Form, MouseMoveAndKeyPressOnTheScreen) {
    TestScreen s;
    s.Show();
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 20), QPointF(10, 20), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(s.window(), &move);
    EXPECT_EQ(s.journal.back(), "Form_MouseMove 0 150 300");
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
    QApplication::sendEvent(s.window(), &key);
    EXPECT_EQ(s.journal.back(), "Form_KeyPress 113");
}

namespace {

// Stands in for the program the desktop associates with a file: receives the
// URLs the desktop is asked to open.
class UrlReceiver : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

} // namespace

// Without a hook ShellOpen asks the desktop to open the file, by a file URL that
// names the path exactly: blanks, "#", "%" and non-ASCII letters included.
TEST(Runtime, ShellOpenHandsTheDesktopTheFileAsAFileUrl) {
    UrlReceiver receiver;
    QDesktopServices::setUrlHandler("file", &receiver, "open");
    const std::filesystem::path path = "/data/Verk\xC3\xA4ufe #1 100%/report?.xls";
    EXPECT_TRUE(ShellOpen(path));
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(receiver.opened.size(), 1u);
    EXPECT_TRUE(receiver.opened[0].isLocalFile()) << receiver.opened[0].toString().toStdString();
    EXPECT_EQ(receiver.opened[0].toLocalFile().toStdString(), path.string());

    // A hook stands in for the desktop, and its answer is ShellOpen's.
    std::vector<std::filesystem::path> hooked;
    set_shell_open_hook([&](const std::filesystem::path& p) {
        hooked.push_back(p);
        return false;
    });
    EXPECT_FALSE(ShellOpen(path));
    set_shell_open_hook(nullptr);
    EXPECT_EQ(hooked, std::vector<std::filesystem::path>{path});
    EXPECT_EQ(receiver.opened.size(), 1u);
}

TEST(Runtime, RenderAndPng) {
    TestScreen s;
    s.Show();
    QImage shot = render(s);
    EXPECT_EQ(shot.size(), QSize(400, 300));

    const TempDir dir;
    const std::filesystem::path png = dir / "screen.png";
    save_png(s, png);
    QImage back(QString::fromStdString(png.string()));
    EXPECT_EQ(back.size(), QSize(400, 300));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32),
              shot.convertToFormat(QImage::Format_RGB32));
}

namespace {

// What a file dialog showed when it came up.
struct ShownDialog {
    QFileDialog::AcceptMode mode;
    QFileDialog::FileMode file_mode;
    QStringList filters;
    QString folder;
    QStringList proposed;
    QStringList filters_shown; // the file-type list as the user reads it
};

// Answers the next file dialog as a user would, once it is up: `act` gets the
// dialog; what it showed is kept in `shown`.
void answer_next_dialog(std::optional<ShownDialog>& shown, std::function<void(QFileDialog&)> act) {
    shown.reset();
    QTimer::singleShot(0, [&shown, act] {
        auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "no file dialog is up";
        QStringList filters_shown;
        if (const auto* types = box->findChild<QComboBox*>("fileTypeCombo"))
            for (int i = 0; i < types->count(); ++i)
                filters_shown << types->itemText(i);
        shown = ShownDialog{box->acceptMode(),    box->fileMode(),
                            box->nameFilters(),   box->directory().absolutePath(),
                            box->selectedFiles(), filters_shown};
        act(*box);
    });
}

} // namespace

// The common dialog as the user sees it: the Save or the Open form, the filter
// as Qt name filters, each shown by its description as written, the folder
// and the proposed name; the file the user takes becomes FileName, and
// cancelling keeps the name. Nothing of it is kept in a settings file.
TEST(Runtime, FileDialogShowsItsFormFilterAndProposedName) {
    const TempDir dir;
    const TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const QString folder = QString::fromStdString(dir.path());
    const std::string existing = (dir / "old.xls").string();
    std::ofstream(existing) << "x";
    CommonDialog com;
    com.Filter = "Excel files|*.xls;*.xlsx|text file(*.txt)|*.txt";
    com.FileName = "proposed.txt";
    com.InitDir = dir.path();
    std::optional<ShownDialog> shown;

    answer_next_dialog(shown, [](QFileDialog& box) { box.reject(); });
    EXPECT_FALSE(com.ShowSave());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->mode, QFileDialog::AcceptSave);
    EXPECT_EQ(shown->file_mode, QFileDialog::AnyFile);
    EXPECT_EQ(shown->filters,
              QStringList({"Excel files (*.xls *.xlsx)", "text file(*.txt) (*.txt)"}));
    EXPECT_EQ(shown->filters_shown, QStringList({"Excel files", "text file(*.txt)"}));
    EXPECT_EQ(shown->folder, folder);
    EXPECT_EQ(shown->proposed, QStringList{folder + "/proposed.txt"});
    EXPECT_EQ(com.FileName, "proposed.txt");

    const std::string created = (dir / "new book.xls").string();
    answer_next_dialog(shown, [&](QFileDialog& box) {
        box.selectFile(QString::fromStdString(created));
        static_cast<QDialog&>(box).accept(); // as the dialog's Save or Open button does
    });
    EXPECT_TRUE(com.ShowSave());
    EXPECT_EQ(com.FileName, created);

    answer_next_dialog(shown, [&](QFileDialog& box) {
        box.selectFile(QString::fromStdString(existing));
        static_cast<QDialog&>(box).accept(); // as the dialog's Save or Open button does
    });
    EXPECT_TRUE(com.ShowOpen());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(shown->file_mode, QFileDialog::ExistingFile);
    EXPECT_EQ(shown->proposed, QStringList{QString::fromStdString(created)});
    EXPECT_EQ(com.FileName, existing);
    EXPECT_TRUE(std::filesystem::is_empty(config.path()));
    EXPECT_FALSE(std::filesystem::exists(config / "QtProject.conf"));
}

TEST(Runtime, PacedEventsPassAtMostOncePerInterval) {
    int delivered = 0;
    QObject receiver;
    const auto post = [&] {
        QMetaObject::invokeMethod(
            &receiver, [&] { ++delivered; }, Qt::QueuedConnection);
    };

    // The first call processes what is pending; calls within the interval do not.
    PacedEvents slow(std::chrono::hours(1));
    post();
    slow();
    EXPECT_EQ(delivered, 1);
    post();
    slow();
    slow();
    EXPECT_EQ(delivered, 1);
    DoEvents();
    EXPECT_EQ(delivered, 2);

    // Once the interval has passed, the next call processes again.
    PacedEvents fast(std::chrono::milliseconds(1));
    fast();
    post();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fast();
    EXPECT_EQ(delivered, 3);
}

// The hook sees every offer to process pending messages, those the pace holds
// back too, and may remove itself.
TEST(Runtime, PendingEventsHookSeesEveryOffer) {
    int offered = 0;
    set_pending_events_hook([&] {
        if (++offered == 4)
            set_pending_events_hook(nullptr);
    });
    PacedEvents slow(std::chrono::hours(1));
    slow();
    slow();
    slow();
    DoEvents();
    DoEvents();
    EXPECT_EQ(offered, 4);
}

#include "forms_test.moc"
