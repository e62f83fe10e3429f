// The button control's input: mouse events and the press, double clicks,
// hover tracking with a test-driven cursor and timer, keys and the access key.
// Events are checked as the log of what the control raised.

#include "controls/buttons/kxButtons_H.h"
#include "platform/forms/Form.h"
#include "platform/forms/Runtime.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using buttons::kxButtons_H;
using Log = std::vector<std::string>;

namespace {

// Stands in for the control's container: every RaiseEvent and SendKeys call is appended to log as
// one line of text, and raised events are then passed to answer, so a test can play the screen's
// handler and rewrite the arguments.
class LoggingSite : public forms::ControlSite {
public:
    // The control's window is created inside holder, so resetting holder also destroys that
    // window, as ContainerDestroyedBeforeTheControl relies on.
    QWidget* container() const override { return holder.get(); }
    forms::AmbientProperties Ambient() const override { return {true, false, "cmdTest", 0}; }
    void PropertyChanged(std::string_view) override {}
    void SetAccessKeys(const std::string&) override {}
    // Each event as Name(arg,arg,...), numbers as integers.
    void RaiseEvent(std::string_view name, std::vector<forms::PropertyValue>& args) override {
        // Builds the log line: the event name, then the arguments in brackets only when there are
        // any, so MouseDown with 1, 0, 10, 8 logs "MouseDown(1,0,10,8)" and an argument-less Click
        // logs just "Click".
        std::ostringstream text;
        text << name;
        if (!args.empty()) {
            text << '(';
            for (std::size_t i = 0; i < args.size(); ++i) {
                if (i > 0)
                    text << ',';
                // Bools and data objects get their own text; every other argument goes through
                // forms::to_int, so a log line cannot show a non-numeric value.
                if (const bool* flag = std::get_if<bool>(&args[i]))
                    text << (*flag ? "True" : "False");
                else if (std::holds_alternative<forms::DataObjectPtr>(args[i]))
                    text << "Data";
                else
                    text << forms::to_int(args[i]);
            }
            text << ')';
        }
        // The line is logged before answer runs, so the log shows the arguments as the control
        // raised them, not as the handler rewrote them; the drop tests depend on this when they
        // expect the offered effect in OLEDragOver.
        log.push_back(text.str());
        if (answer)
            answer(name, args);
    }
    // The second argument is ignored; only the key string is logged, behind a "SendKeys " prefix.
    void SendKeys(std::string_view keys, bool) override {
        log.push_back("SendKeys " + std::string(keys));
    }

    std::unique_ptr<QWidget> holder = std::make_unique<QWidget>();
    Log log;
    // The screen's handlers, which may change the arguments.
    std::function<void(std::string_view, std::vector<forms::PropertyValue>&)> answer;
};

// A 105 × 27 button at (20, 10) of a shown container; the cursor is the
// test's and starts far away.
struct Fixture {
    // Order matters: the control is built on a sized container, placed at (20, 10), shown, and
    // pending show and paint events are flushed before the test's cursor is installed; the log is
    // cleared last so nothing raised during setup counts.
    Fixture() {
        site.holder->resize(200, 80);
        control = std::make_unique<kxButtons_H>(site);
        window()->setGeometry(20, 10, 105, 27);
        site.holder->show();
        control->Show();
        QApplication::processEvents();
        // From here on, cursor lookups made through gdi return the fixture's cursor field instead
        // of the real pointer, so hover checks depend only on CursorAt and the mouse helpers.
        gdi::SetCursorPosSource([this] { return cursor; });
        site.log.clear();
    }
    // The control is ended while the cursor source still points at this fixture; only afterwards
    // is the source cleared, so no later lookup reaches the lambda that captures this.
    ~Fixture() {
        control.reset();
        gdi::SetCursorPosSource({});
    }

    QWidget* window() const { return control->widget(); }
    gdi::HWND hWnd() const { return control->GethWnd(); }
    // Puts the cursor on a point of the button (may lie outside it).
    void CursorAt(int x, int y) {
        // The cursor is kept in global coordinates, so a client point such as (10, 8) becomes that
        // point mapped through the window's position on screen.
        const QPoint global = window()->mapToGlobal(QPoint(x, y));
        cursor = {global.x(), global.y()};
    }
    // Also moves the cursor to the event point, so code that reads the cursor agrees with the
    // event's position.
    void Mouse(QEvent::Type type, Qt::MouseButton button, int x, int y,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        CursorAt(x, y);
        const QPointF local(x, y);
        const QPointF global = window()->mapToGlobal(local);
        // On a release no button is reported as still held; on press or double click the event's
        // own button is.
        Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        QMouseEvent event(type, local, global, button, held, modifiers);
        QApplication::sendEvent(window(), &event);
    }
    // Moves report no changing button; held stands for buttons kept down, so passing
    // Qt::LeftButton models a drag.
    void Move(int x, int y, Qt::MouseButtons held = Qt::NoButton) {
        CursorAt(x, y);
        const QPointF local(x, y);
        QMouseEvent event(QEvent::MouseMove, local, window()->mapToGlobal(local), Qt::NoButton,
                          held, Qt::NoModifier);
        QApplication::sendEvent(window(), &event);
    }
    void Key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = {}, bool autoRepeat = false) {
        QKeyEvent event(type, key, modifiers, text, autoRepeat);
        QApplication::sendEvent(window(), &event);
    }
    // Calls the hover timer's procedure directly, so each tick happens exactly when the test asks
    // instead of on the real timer.
    void Tick() { buttons::modKxTimer::HoverTimerProc(hWnd(), gdi::WM_TIMER, 237, 0); }
    // The running timers of the button's window (the hover timer is one).
    int RunningTimers() const {
        int running = 0;
        for (QTimer* timer : window()->findChildren<QTimer*>())
            if (timer->isActive() && timer->interval() == 50)
                ++running;
        return running;
    }
    // As the tests read it, bit 1 is the focus look, bit 2 the press and bit 4 the mouse being
    // over the button.
    std::int16_t State() const { return control->nState; }

    LoggingSite site;
    std::unique_ptr<kxButtons_H> control;
    // Starts far outside the 105 × 27 button, so no tick finds the cursor over it until a test
    // moves it there.
    gdi::POINT cursor{-5000, -5000};
};

} // namespace

// Each case gets a fresh fixture; the expected arguments are button, modifier mask, x and y, with
// Shift plus Control giving 3 and Alt giving 4.
TEST(ButtonInput, ClicksByButtonAndModifiers) {
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        Log expected;
    };
    const std::vector<Case> cases = {
        {Qt::LeftButton, Qt::NoModifier, {"MouseDown(1,0,10,8)", "MouseUp(1,0,10,8)", "Click"}},
        {Qt::RightButton, Qt::NoModifier, {"MouseDown(2,0,10,8)", "MouseUp(2,0,10,8)"}},
        {Qt::MiddleButton, Qt::NoModifier, {"MouseDown(4,0,10,8)", "MouseUp(4,0,10,8)"}},
        {Qt::LeftButton,
         Qt::ShiftModifier | Qt::ControlModifier,
         {"MouseDown(1,3,10,8)", "MouseUp(1,3,10,8)", "Click"}},
        {Qt::LeftButton, Qt::AltModifier, {"MouseDown(1,4,10,8)", "MouseUp(1,4,10,8)", "Click"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.Mouse(QEvent::MouseButtonPress, c.button, 10, 8, c.modifiers);
        const bool left = c.button == Qt::LeftButton;
        // Only a left press sets the pressed bit and captures the mouse; right and middle presses
        // leave both alone.
        EXPECT_EQ((f.State() & 2) != 0, left) << "only the left button presses";
        EXPECT_EQ(gdi::GetCapture(), left ? f.hWnd() : 0u) << "the press holds the mouse";
        f.Mouse(QEvent::MouseButtonRelease, c.button, 10, 8, c.modifiers);
        // Only the left release over the button ends in Click; the other buttons raise just
        // MouseDown and MouseUp.
        EXPECT_EQ(f.site.log, c.expected);
        EXPECT_EQ(f.State() & 2, 0);
        EXPECT_EQ(gdi::GetCapture(), 0u);
    }
}

// While the left button is held, moves outside the 105 × 27 button still raise MouseMove, with
// button 1 and coordinates that may be negative or beyond the size.
TEST(ButtonInput, DraggingOffKeepsThePressUntilRelease) {
    Fixture f;
    f.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, 10, 8);
    f.Move(-30, 8, Qt::LeftButton);
    f.Move(150, 40, Qt::LeftButton);
    EXPECT_NE(f.State() & 2, 0) << "still pressed while dragged off";
    EXPECT_EQ(gdi::GetCapture(), f.hWnd());
    EXPECT_FALSE(f.control->bTracking) << "moves outside start no tracking";
    // (150, 40) lies outside the button, so the release raises MouseUp without Click, yet still
    // clears the press and releases the capture.
    f.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 150, 40);
    EXPECT_EQ(f.site.log, (Log{"MouseDown(1,0,10,8)", "MouseMove(1,0,-30,8)",
                               "MouseMove(1,0,150,40)", "MouseUp(1,0,150,40)"}))
        << "a release away from the button is no click";
    EXPECT_EQ(f.State() & 2, 0);
    EXPECT_EQ(gdi::GetCapture(), 0u);
}

// After one full click, a double-click event raises DoubleClick and then a MouseDown that presses
// again, but its release does not raise a second Click.
TEST(ButtonInput, DoubleClickPressesAgainWithoutASecondClick) {
    Fixture f;
    f.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, 5, 6);
    f.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 5, 6);
    // The double-click event is sent at (5, 6) while the cursor is at (7, 9); the MouseDown it
    // raises reports (7, 9), so that position comes from the cursor.
    f.CursorAt(7, 9);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, 6),
                      f.window()->mapToGlobal(QPointF(5, 6)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(f.window(), &twice);
    EXPECT_EQ(f.State() & 3, 3) << "pressed, with the focus look";
    EXPECT_EQ(gdi::GetCapture(), f.hWnd());
    // After the double click nLastButton is -1, while a space release leaves it at 1, as
    // SpaceShowsThePressUntilRelease checks.
    EXPECT_EQ(f.control->nLastButton, -1);
    f.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 7, 9);
    EXPECT_EQ(f.site.log, (Log{"MouseDown(1,0,5,6)", "MouseUp(1,0,5,6)", "Click", "DoubleClick(1)",
                               "MouseDown(1,0,7,9)", "MouseUp(1,0,7,9)"}))
        << "the position comes from the cursor";
    EXPECT_EQ(f.State() & 2, 0);

    // A double click of the right button reports that button.
    f.site.log.clear();
    f.Mouse(QEvent::MouseButtonPress, Qt::RightButton, 5, 6);
    f.Mouse(QEvent::MouseButtonRelease, Qt::RightButton, 5, 6);
    // Calling DblClick directly after a right click reports button 2 from that press, and its
    // MouseDown leaves the pressed bit clear because the button is not the left one.
    f.control->DblClick();
    EXPECT_EQ(f.site.log, (Log{"MouseDown(2,0,5,6)", "MouseUp(2,0,5,6)", "DoubleClick(2)",
                               "MouseDown(2,0,5,6)"}));
    EXPECT_EQ(f.State() & 2, 0);
}

// The first move over the button raises MouseOnButton(True) before its MouseMove and starts one
// timer; later moves only raise MouseMove.
TEST(ButtonInput, HoverStartsOnceAndEndsWhenTheCursorLeaves) {
    Fixture f;
    f.Move(10, 8);
    f.Move(12, 9);
    EXPECT_TRUE(f.control->bTracking);
    EXPECT_NE(f.State() & 4, 0);
    EXPECT_EQ(f.RunningTimers(), 1);
    f.Tick();
    f.Tick();
    EXPECT_EQ(f.site.log,
              (Log{"MouseOnButton(True)", "MouseMove(0,0,10,8)", "MouseMove(0,0,12,9)"}))
        << "ticks over the button change nothing";
    // Moving the cursor without a mouse event leaves only the timer to notice; the first tick ends
    // hover and the second finds nothing left to do.
    f.CursorAt(-40, 8);
    f.Tick();
    f.Tick();
    // Three lines from before plus the single MouseOnButton(False).
    EXPECT_EQ(f.site.log.size(), 4u);
    EXPECT_EQ(f.site.log.back(), "MouseOnButton(False)") << "exactly once";
    EXPECT_FALSE(f.control->bTracking);
    EXPECT_EQ(f.State() & 4, 0);
    EXPECT_EQ(f.RunningTimers(), 0);

    // Coming back starts a new round.
    f.Move(10, 8);
    EXPECT_EQ(f.site.log.back(), "MouseMove(0,0,10,8)");
    EXPECT_EQ(f.site.log[f.site.log.size() - 2], "MouseOnButton(True)");
}

// In holder coordinates the button spans x 20 to 125 and the cover spans x 80 to 140, so button
// point (70, 8) maps to holder point (90, 18), which lies inside the cover.
TEST(ButtonInput, ACoveringWindowEndsHover) {
    Fixture f;
    // The cover is a child of holder, so it is destroyed along with the fixture's container.
    auto* cover = new QWidget(f.site.holder.get());
    cover->setGeometry(80, 10, 60, 27);
    cover->show();
    f.Move(10, 8);
    f.CursorAt(70, 8);
    f.Tick();
    EXPECT_EQ(f.site.log,
              (Log{"MouseOnButton(True)", "MouseMove(0,0,10,8)", "MouseOnButton(False)"}))
        << "the cursor is inside the button's rectangle but over another window";
}

// After the control is destroyed, a tick sent with its old handle must raise nothing.
TEST(ButtonInput, NoTickReachesAnEndedControl) {
    Fixture f;
    f.Move(10, 8);
    const gdi::HWND hWnd = f.hWnd();
    f.control.reset();
    f.site.log.clear();
    // With the cursor far away, a tick that still reached the control would end hover and log
    // MouseOnButton(False); an empty log shows it did not.
    f.cursor = {-5000, -5000};
    buttons::modKxTimer::HoverTimerProc(hWnd, gdi::WM_TIMER, 237, 0);
    EXPECT_TRUE(f.site.log.empty());
}

TEST(ButtonInput, ContainerDestroyedBeforeTheControl) {
    // The container takes the control's window with it; the control, ended
    // afterwards while tracking, must neither delete that window again nor
    // reach it through its handle.
    Fixture f;
    f.Move(10, 8);
    const gdi::HWND hWnd = f.hWnd();
    // Destroying the container deletes the control's window; widget() returning null shows the
    // control noticed.
    f.site.holder.reset();
    EXPECT_EQ(f.control->widget(), nullptr);
    EXPECT_EQ(gdi::WindowWidget(hWnd), nullptr);
    // Ending the control now, while it is still tracking hover, must not touch the deleted window;
    // its handle maps to no widget before and after.
    f.control.reset();
    EXPECT_EQ(gdi::WindowWidget(hWnd), nullptr);
}

// Logged key codes are the control's own numbers, such as 116 for F5, not Qt's Key values; the
// modifier mask uses 1 for Shift and 2 for Control, and only keys that carry text raise KeyPress.
TEST(ButtonInput, Keys) {
    struct Stroke {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool autoRepeat;
    };
    const auto down = QEvent::KeyPress;
    const auto up = QEvent::KeyRelease;
    struct Case {
        const char* name;
        std::vector<Stroke> strokes;
        Log expected;
    };
    // Space clicks on its release, and only on a release that is not an auto-repeat; arrows raise
    // no key events but send Tab (right, down) or Shift+Tab (left, up); Enter raises no Click.
    const std::vector<Case> cases = {
        {"space",
         {{down, Qt::Key_Space, Qt::NoModifier, " ", false},
          {up, Qt::Key_Space, Qt::NoModifier, " ", false}},
         {"KeyDown(32,0)", "KeyPress(32)", "Click", "KeyUp(32,0)"}},
        {"held space",
         {{down, Qt::Key_Space, Qt::NoModifier, " ", false},
          {up, Qt::Key_Space, Qt::NoModifier, " ", true},
          {down, Qt::Key_Space, Qt::NoModifier, " ", true},
          {up, Qt::Key_Space, Qt::NoModifier, " ", false}},
         {"KeyDown(32,0)", "KeyPress(32)", "KeyDown(32,0)", "KeyPress(32)", "Click",
          "KeyUp(32,0)"}},
        {"right",
         {{down, Qt::Key_Right, Qt::NoModifier, "", false},
          {up, Qt::Key_Right, Qt::NoModifier, "", false}},
         {"SendKeys {Tab}"}},
        {"down", {{down, Qt::Key_Down, Qt::NoModifier, "", false}}, {"SendKeys {Tab}"}},
        {"left",
         {{down, Qt::Key_Left, Qt::NoModifier, "", false},
          {up, Qt::Key_Left, Qt::NoModifier, "", false}},
         {"SendKeys +{Tab}"}},
        {"up", {{down, Qt::Key_Up, Qt::NoModifier, "", false}}, {"SendKeys +{Tab}"}},
        {"shift",
         {{down, Qt::Key_Shift, Qt::ShiftModifier, "", false},
          {up, Qt::Key_Shift, Qt::NoModifier, "", false}},
         {}},
        {"shifted letter",
         {{down, Qt::Key_A, Qt::ShiftModifier, "A", false},
          {up, Qt::Key_A, Qt::ShiftModifier, "A", false}},
         {"KeyDown(65,1)", "KeyPress(65)", "KeyUp(65,1)"}},
        {"ctrl F5",
         {{down, Qt::Key_F5, Qt::ControlModifier, "", false},
          {up, Qt::Key_F5, Qt::ControlModifier, "", false}},
         {"KeyDown(116,2)", "KeyUp(116,2)"}},
        {"enter",
         {{down, Qt::Key_Return, Qt::NoModifier, "\r", false}},
         {"KeyDown(13,0)", "KeyPress(13)"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        for (const Stroke& s : c.strokes)
            f.Key(s.type, s.key, s.modifiers, s.text, s.autoRepeat);
        EXPECT_EQ(f.site.log, c.expected) << c.name;
        // No sequence leaves the button pressed, including those that end on a key press with no
        // release.
        EXPECT_EQ(f.State() & 2, 0) << c.name;
    }
}

// A space press shows the press only; the mouse-over bit stays set only while hover tracking is
// on, and the release keeps it.
TEST(ButtonInput, SpaceShowsThePressUntilRelease) {
    Fixture f;
    f.Key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_EQ(f.State() & 6, 2) << "pressed; the mouse-over bit was only for the redraw";
    f.site.log.clear();
    f.Move(10, 8);
    f.Key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
    EXPECT_EQ(f.State() & 6, 6) << "while tracking the mouse-over bit stays";
    f.Key(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    // The release clears the press but keeps hover, and sets nLastButton to 1.
    EXPECT_EQ(f.State() & 6, 4);
    EXPECT_EQ(f.control->nLastButton, 1);
}

TEST(ButtonInput, RedrawsDuringAPressKeepIt) {
    // Every redraw of the control repaints its window; none of those paints
    // is the run time's Paint, so the press and its click survive them.
    Fixture f;
    f.Move(10, 8);
    f.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, 10, 8);
    // Refresh, a direct repaint and flushed events all run while the left button is held over the
    // button.
    f.control->Refresh();
    f.window()->repaint();
    QApplication::processEvents();
    EXPECT_EQ(f.State() & 6, 6) << "pressed and under the mouse";
    f.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 10, 8);
    EXPECT_EQ(f.site.log.back(), "Click");

    f.site.log.clear();
    f.Key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    f.window()->repaint();
    QApplication::processEvents();
    f.Key(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_EQ(f.site.log, (Log{"KeyDown(32,0)", "KeyPress(32)", "Click", "KeyUp(32,0)"}));
}

// In every case Paint clears the pressed bit; the mouse-over bit survives only together with the
// focus bit, as 7 becoming 5 while 6 and 4 become 0 show.
TEST(ButtonInput, PaintWhenTheWindowIsShownAgain) {
    struct Case {
        std::int16_t before, after;
    };
    const std::vector<Case> cases = {
        {3, 1}, // focus and press: the press goes
        {7, 5}, // focus, press and mouse over: the press goes
        {6, 0}, // press and mouse over without the focus: everything goes
        {4, 0}, {1, 1},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.control->nState = c.before;
        f.control->Paint();
        EXPECT_EQ(f.State(), c.after) << "from " << c.before;
    }

    // Showing the window again is what runs Paint.
    Fixture f;
    // Without the focus the starting state 6 matches the {6, 0} case, so the re-show is expected
    // to clear it to 0.
    f.window()->clearFocus();
    f.control->nState = 6;
    f.window()->hide();
    f.window()->show();
    EXPECT_EQ(f.State(), 0);

    // An idle button draws its caption again over the face it keeps: the
    // image stays as it was.
    f.control->LetCaption("Next");
    // The window's image is copied before the hide and show, so the comparison below is against
    // the old pixels, not a view that changes with them.
    const QImage before = gdi::WindowImage(f.hWnd()).copy();
    f.window()->hide();
    f.window()->show();
    EXPECT_EQ(f.State(), 0);
    EXPECT_EQ(gdi::WindowImage(f.hWnd()), before);
    EXPECT_TRUE(f.site.log.empty());
}

// The sleep handler records each wait's length together with the state at that moment, which shows
// how the press is drawn during the access key.
TEST(ButtonInput, AccessKey) {
    std::vector<std::pair<unsigned, std::int16_t>> waits;
    Fixture f;
    gdi::SetSleepHandler([&](unsigned ms) { waits.emplace_back(ms, f.State()); });

    // An idle button takes the focus and shows the press through two waits.
    f.site.holder->activateWindow();
    QApplication::setActiveWindow(f.site.holder.get());
    f.window()->clearFocus();
    ASSERT_EQ(f.State(), 0);
    f.control->AccessKeyPress('N');
    // From state 0: two 100 ms waits, the first pressed with mouse over (6), the second pressed
    // only (2), then the focus and a single Click, ending at state 1.
    EXPECT_EQ(waits.size(), 2u);
    if (waits.size() == 2) {
        EXPECT_EQ(waits[0].first, 100u);
        EXPECT_EQ(waits[0].second & 6, 6) << "pressed and mouse over for the first wait";
        EXPECT_EQ(waits[1].first, 100u);
        EXPECT_EQ(waits[1].second & 6, 2) << "pressed only for the second";
    }
    EXPECT_TRUE(f.window()->hasFocus());
    EXPECT_EQ(f.State(), 1) << "the focus look stays";
    EXPECT_EQ(f.site.log, Log{"Click"});

    // A button with a state clicks at once.
    waits.clear();
    f.site.log.clear();
    // The state is now 1, not 0, so this access key clicks at once without any wait.
    f.control->AccessKeyPress('N');
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(f.site.log, Log{"Click"});
    // The handler captures this test's locals by reference, so it is removed before they go out of
    // scope.
    gdi::SetSleepHandler({});
}

TEST(ButtonInput, ScreenHandlerGetsClickFromTheMouse) {
    // Registered before the screen is built, since Design adds the control by that name through
    // add_hosted.
    buttons::RegisterControl();
    class Screen : public forms::Form {
    public:
        Screen() : Form("frmClick") {}
        forms::HostedSite* ok = nullptr;

    protected:
        void Design() override {
            SetClientSize(3000, 900);
            const forms::PropertyBag look = buttons::ProgramLookProperties("OK");
            ok = add_hosted("vexo.kxButtons_H", "cmdok", 300, 300, 1575, 405, &look);
        }
    };
    Screen screen;
    screen.Show();
    // Lets the shown screen finish its pending events before the mouse is sent.
    forms::DoEvents();
    int clicks = 0;
    // The handler is attached through the hosted site, so the count shows the Click reaching the
    // screen's side rather than a test site's log.
    screen.ok->On("Click", [&](std::vector<forms::PropertyValue>&) { ++clicks; });
    auto* control = dynamic_cast<kxButtons_H*>(&screen.ok->object());
    ASSERT_NE(control, nullptr);
    QWidget* window = control->widget();
    // Press then release at the same point, the release with no button held, as Fixture::Mouse
    // does.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(
            type, QPointF(20, 10), window->mapToGlobal(QPointF(20, 10)), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window, &event);
    }
    EXPECT_EQ(clicks, 1);
}

namespace {

// The screen answers a drag-over and a drop with these effects (none: it
// leaves the effect as it came).
struct DropHost {
    // Unset effects leave args[1] as the control raised it.
    std::optional<std::int32_t> over, drop;
    std::string text;
    void Attach(LoggingSite& site) {
        // Answers OLEDragOver by overwriting the effect at args[1], and OLEDragDrop by reading the
        // data object's text, then overwriting the effect when drop is set.
        site.answer = [this](std::string_view name, std::vector<forms::PropertyValue>& args) {
            if (name == "OLEDragOver" && over)
                args[1] = *over;
            if (name == "OLEDragDrop") {
                const auto& data = std::get<forms::DataObjectPtr>(args[0]);
                text = forms::to_text(data->GetData(forms::DataObject::kText));
                if (drop)
                    args[1] = *drop;
            }
        };
    }
};

} // namespace

// Each case sends an enter at (10, 8), a move at (12, 9) with Shift and a drop, whatever the
// move's answer was; only a single offered effect from the drag-over answer lets the move be taken
// and the drop happen.
TEST(ButtonInput, DropsPassThroughAndTheHostDecides) {
    const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;
    struct Case {
        Qt::DropActions offered;
        std::optional<std::int32_t> over, drop;
        bool taken;          // at the last move
        const char* dropped; // the drop event the screen gets, if any
        Qt::DropAction performed;
    };
    // The effect logged in OLEDragDrop is the drag-over answer, since the log precedes the
    // handler; an answer at the drop still changes what is done, turning a move into a copy or,
    // with 0, into no drop.
    const std::vector<Case> cases = {
        {copyOrMove, 1, {}, true, "OLEDragDrop(Data,1,1,1,12,9)", Qt::CopyAction},
        {copyOrMove, 2, {}, true, "OLEDragDrop(Data,2,1,1,12,9)", Qt::MoveAction},
        {copyOrMove,
         static_cast<std::int32_t>(0x80000002u),
         {},
         true,
         "OLEDragDrop(Data,2,1,1,12,9)",
         Qt::MoveAction},
        {copyOrMove, 2, 1, true, "OLEDragDrop(Data,2,1,1,12,9)", Qt::CopyAction},
        {copyOrMove, 1, 0, true, "OLEDragDrop(Data,1,1,1,12,9)", Qt::IgnoreAction},
        {Qt::CopyAction, {}, {}, true, "OLEDragDrop(Data,1,1,1,12,9)", Qt::CopyAction},
        // Several effects are no choice; none refuses; one not offered neither.
        {copyOrMove, {}, {}, false, nullptr, Qt::IgnoreAction},
        {copyOrMove, 0, {}, false, nullptr, Qt::IgnoreAction},
        {Qt::CopyAction, 2, {}, false, nullptr, Qt::IgnoreAction},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        Fixture f;
        DropHost host{c.over, c.drop, {}};
        host.Attach(f.site);
        QMimeData mime;
        mime.setText("orders.xls");
        // Even when the screen will refuse, the enter is accepted so the window keeps receiving
        // the drag's moves.
        QDragEnterEvent enter(QPoint(10, 8), c.offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.window(), &enter);
        EXPECT_TRUE(enter.isAccepted()) << i << ": the window follows the drag";
        QDragMoveEvent move(QPoint(12, 9), c.offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(f.window(), &move);
        EXPECT_EQ(move.isAccepted(), c.taken) << i;
        // The drop is sent even after a refused move; the button must then leave it unaccepted and
        // raise no OLEDragDrop.
        QDropEvent drop(QPointF(12, 9), c.offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(f.window(), &drop);
        EXPECT_EQ(drop.isAccepted(), c.performed != Qt::IgnoreAction) << i;
        if (drop.isAccepted()) {
            EXPECT_EQ(drop.dropAction(), c.performed) << i;
        }
        // The offered actions as an integer, 3 for copy or move; in the expected lines the fourth
        // argument goes from 0 to 1 as the move carries Shift, and the last is 0 for the enter and
        // 2 for the move.
        const std::string offered = std::to_string(c.offered.toInt());
        Log expected = {"OLEDragOver(Data," + offered + ",1,0,10,8,0)",
                        "OLEDragOver(Data," + offered + ",1,1,12,9,2)"};
        if (c.dropped) {
            expected.push_back(c.dropped);
            EXPECT_EQ(host.text, "orders.xls") << i << ": the drop's data reaches the screen";
        }
        EXPECT_EQ(f.site.log, expected) << i;
    }
}

// The leave raises OLEDragOver again at the enter's place (10, 8), its last argument now 1; a drop
// arriving afterwards is neither accepted nor raised.
TEST(ButtonInput, ADragLeavingRepeatsItsLastPlace) {
    Fixture f;
    DropHost host{1, {}, {}};
    host.Attach(f.site);
    QMimeData mime;
    mime.setText("orders.xls");
    QDragEnterEvent enter(QPoint(10, 8), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.window(), &enter);
    QDragLeaveEvent leave;
    QApplication::sendEvent(f.window(), &leave);
    QDropEvent late(QPointF(10, 8), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.window(), &late);
    EXPECT_EQ(f.site.log, (Log{"OLEDragOver(Data,1,1,0,10,8,0)", "OLEDragOver(Data,1,1,0,10,8,1)"}))
        << "a drop after the drag left is none of the button's";
    EXPECT_FALSE(late.isAccepted());
}

TEST(ButtonInput, DragsStartedFromTheButton) {
    Fixture f;
    // The screen offers copying, with text it gives only when asked.
    f.site.answer = [](std::string_view name, std::vector<forms::PropertyValue>& args) {
        if (name == "OLEStartDrag") {
            std::get<forms::DataObjectPtr>(args[0])->SetData({}, forms::DataObject::kText);
            args[1] = std::int32_t{1};
        } else if (name == "OLESetData") {
            std::get<forms::DataObjectPtr>(args[0])->SetData(std::string("cmdnext"),
                                                             forms::to_int(args[1]));
        }
    };
    // The control's widget is expected to be a kxButtonsWindow, the class that offers OLEDrag.
    auto* window = static_cast<buttons::kxButtonsWindow*>(f.window());
    // Here no window takes the drop, so the drag completes at once with effect 0, and the QDrag
    // stays a child of the window.
    window->OLEDrag();
    EXPECT_EQ(f.site.log, (Log{"OLEStartDrag(Data,0)", "OLECompleteDrag(0)"}))
        << "no window here takes the drop";
    auto* drag = window->findChild<QDrag*>();
    ASSERT_NE(drag, nullptr);
    ASSERT_NE(drag->mimeData(), nullptr);
    f.site.log.clear();
    // A target taking a copy, then asking twice for the text.
    emit drag->actionChanged(Qt::CopyAction);
    EXPECT_EQ(drag->mimeData()->text(), "cmdnext");
    EXPECT_EQ(drag->mimeData()->text(), "cmdnext");
    EXPECT_EQ(f.site.log, (Log{"OLEGiveFeedback(1,True)", "OLESetData(Data,1)"}));

    // A screen that allows no effect starts no drag.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Without a handler the allowed effect stays 0, so the events are still raised but no QDrag is
    // made.
    f.site.answer = nullptr;
    f.site.log.clear();
    window->OLEDrag();
    EXPECT_EQ(f.site.log, (Log{"OLEStartDrag(Data,0)", "OLECompleteDrag(0)"}));
    EXPECT_EQ(window->findChild<QDrag*>(), nullptr);
}
