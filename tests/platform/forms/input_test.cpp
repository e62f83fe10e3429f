/*
 * Tests keyboard routing and the mouse pointer on a real, active KeyScreen window, using QTest key
 * events and the forms SendKeys. The screen holds a TextBox, a hosted KeyProbe and another TextBox
 * in design order. KeyProbe claims the access key "n" when it initialises and can send keys
 * through its site. The first test checks that Alt+N reaches the probe while another control has
 * the focus, that "{Tab}" and "+{Tab}" move the focus between controls, and that a KeyPress
 * handler can drop a character by setting it to 0. The second test maps the hourglass and default
 * pointers to Qt cursor shapes.
 */
#include "platform/forms/Form.h"
#include "platform/forms/Runtime.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace forms;

namespace {

// A hosted control that notes access keys and the keys it sends.
class KeyProbe : public HostedControl {
public:
    explicit KeyProbe(ControlSite& site) : site_(site), widget_(new QWidget(site.container())) {
        // StrongFocus lets the widget take the focus by Tab and by SetFocus, which the focus
        // checks need.
        widget_->setFocusPolicy(Qt::StrongFocus);
    }
    QWidget* widget() override { return widget_; }
    // The access key is claimed during InitProperties, so a probe created without a bag has it as
    // soon as it is shown.
    void InitProperties() override { site_.SetAccessKeys("n"); }
    // Receives the key code; the test expects the lower-case 'n'.
    void AccessKeyPress(int key) override { pressed.push_back(key); }
    PropertyValue GetProperty(std::string_view name) override {
        throw MemberNotFound(std::string(name));
    }
    void SetProperty(std::string_view name, const PropertyValue&) override {
        throw MemberNotFound(std::string(name));
    }
    PropertyValue CallMethod(std::string_view name, std::vector<PropertyValue>& args) override {
        if (name == "Tab") {
            // The first argument is the key text sent through the site; args.at throws if no
            // argument was passed.
            site_.SendKeys(to_text(args.at(0)), true);
            return {};
        }
        return HostedControl::CallMethod(name, args);
    }
    std::vector<int> pressed;

private:
    ControlSite& site_;
    QWidget* widget_;
};

class KeyScreen : public Form {
public:
    // Registering in the constructor makes the type known before Show creates the controls; each
    // KeyScreen registers it again.
    KeyScreen() : Form("KeyScreen") {
        register_control_type("test.KeyProbe",
                              [](ControlSite& site) { return std::make_unique<KeyProbe>(site); });
    }
    TextBox* first = nullptr;
    HostedSite* probe = nullptr;
    TextBox* last = nullptr;
    std::vector<int> typed;

protected:
    void Design() override {
        SetClientSize(4500, 1500);
        // The order in which controls are added is the order the Tab moves use: first, then probe,
        // then last.
        first = add<TextBox>("first", 100, 100, 1200, 300);
        probe = add_hosted("test.KeyProbe", "probe", 1500, 100, 1200, 300);
        last = add<TextBox>("last", 3000, 100, 1200, 300);
        // The key arrives by reference; the character is dropped from the text box when the
        // handler sets it to 0.
        last->KeyPress = [this](int& key) {
            typed.push_back(key);
            if (key == 'x')
                key = 0; // swallowed
        };
    }
};

// QTest key clicks need the window to be active; this waits up to 60 s and returns false on a
// timeout, so the test can stop.
bool show_active(Form& f) {
    f.Show();
    f.window()->activateWindow();
    return QTest::qWaitForWindowActive(f.window(), 60000);
}

} // namespace

TEST(Input, AccessKeysKeystrokeSenderAndKeyPress) {
    KeyScreen s;
    ASSERT_TRUE(show_active(s));
    auto& probe = static_cast<KeyProbe&>(s.probe->object());

    // Alt and the access key reach the control, whatever has the focus.
    s.first->SetFocus();
    // The focus is on first, yet the probe gets the key, because the window dispatches access
    // keys.
    QTest::keyClick(s.window(), Qt::Key_N, Qt::AltModifier);
    EXPECT_EQ(probe.pressed, std::vector<int>{'n'});
    // No control claimed "m", so nothing more is recorded.
    QTest::keyClick(s.window(), Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(probe.pressed.size(), 1u);

    // "{Tab}" moves the focus to the next control, "+{Tab}" back.
    s.probe->SetFocus();
    // ASSERT, since the Tab checks below only hold if the probe's widget really has the focus.
    ASSERT_TRUE(s.probe->object().widget()->hasFocus());
    EXPECT_TRUE(s.probe->HasFocus());
    // The braced list becomes the argument vector; CallMethod hands its first element to SendKeys.
    s.probe->Call("Tab", {std::string("{Tab}")});
    EXPECT_TRUE(s.last->HasFocus());
    // The free SendKeys acts on whatever has the focus, here last; Shift+Tab moves back to the
    // probe.
    SendKeys("+{Tab}", true);
    EXPECT_TRUE(s.probe->HasFocus());

    // Typed characters reach the focused control's KeyPress; 0 swallows one.
    s.last->SetFocus();
    SendKeys("ax", true);
    // The handler sees both characters, including the swallowed 'x'.
    EXPECT_EQ(s.typed, (std::vector<int>{'a', 'x'}));
    EXPECT_EQ(s.last->Text(), "a");
}

TEST(Input, HourglassPointer) {
    KeyScreen s;
    s.Show();
    s.SetMousePointer(kHourglass);
    // The hourglass pointer maps to Qt's WaitCursor, and the default pointer to the arrow.
    EXPECT_EQ(s.window()->cursor().shape(), Qt::WaitCursor);
    s.SetMousePointer(kDefaultPointer);
    EXPECT_EQ(s.window()->cursor().shape(), Qt::ArrowCursor);
    // MousePointer returns the value that was last set.
    EXPECT_EQ(s.MousePointer(), kDefaultPointer);
}
