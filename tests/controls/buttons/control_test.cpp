// The button control: creation, setters and their notices, hover locks, the
// property store, access keys, layout, pictures and the rendered looks.

#include "controls/buttons/kxButtons_H.h"
#include "platform/forms/Form.h"
#include "platform/forms/Runtime.h"

#include <QCoreApplication>
#include <QDir>
#include <QResizeEvent>
#include <gtest/gtest.h>
#include <memory>

using buttons::kxButtons_H;
using buttons::kxButtonsDrawing;

namespace {

// The container resizes the control's window with itself, as an extender
// does.
class Holder : public QWidget {
protected:
    // Every direct child is stretched over the whole new size from (0, 0), so resizing the holder
    // also resizes the control's window.
    void resizeEvent(QResizeEvent* event) override {
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->setGeometry(0, 0, event->size().width(), event->size().height());
    }
};

// Records each property notice key in order and the latest access keys, and hands out ambient
// values that the tests change. Raised events and sent keys go nowhere.
class TestSite : public forms::ControlSite {
public:
    QWidget* container() const override { return holder.get(); }
    forms::AmbientProperties Ambient() const override { return ambient; }
    void PropertyChanged(std::string_view key) override { notices.emplace_back(key); }
    void SetAccessKeys(const std::string& keys) override { accessKeys = keys; }
    void RaiseEvent(std::string_view, std::vector<forms::PropertyValue>&) override {}
    void SendKeys(std::string_view, bool) override {}

    std::unique_ptr<Holder> holder = std::make_unique<Holder>();
    // Starts in run mode with the display name cmdTest. Tests switch UserMode off to act as the
    // designer and switch it back afterwards.
    forms::AmbientProperties ambient{true, false, "cmdTest", 0xCB9654};
    std::vector<std::string> notices;
    std::string accessKeys;
};

// A control on its own site, sized and shown like one on a screen.
struct Fixture {
    // Stored properties are read before the first resize and show, so the first layout already
    // uses them. The notices sent during creation are then cleared, so each test sees only its
    // own.
    explicit Fixture(int width = 105, int height = 27, const forms::PropertyBag* stored = nullptr) {
        control = std::make_unique<kxButtons_H>(site);
        if (stored)
            control->ReadProperties(*stored);
        site.holder->resize(width, height);
        site.holder->show();
        control->Show();
        site.notices.clear();
    }
    // The control is destroyed first, while the site it was built with still exists.
    ~Fixture() { control.reset(); }

    // Reads one pixel through the control window's DC as a COLORREF, with red in the low byte, so
    // yellow is 0x00FFFF and red is 0x0000FF.
    gdi::COLORREF At(int x, int y) const {
        return gdi::GetPixel(gdi::GetDC(control->GethWnd()), x, y);
    }
    // Writes the window image at three times its size as a PNG named after the test stage, beside
    // the test executable.
    void Save(const std::string& name) const {
        const QImage image = gdi::WindowImage(control->GethWnd());
        image.scaled(image.width() * 3, image.height() * 3)
            .save(QDir(QCoreApplication::applicationDirPath())
                      .filePath(QString::fromStdString(name + ".png")));
    }

    TestSite site;
    std::unique_ptr<kxButtons_H> control;
};

// Pixel (0, 0) takes the key colour. For bitmap pictures, the tests expect pixels of that colour
// to let the face show through. Passing the same colour twice gives a picture whose key pixel
// looks like the rest.
forms::PicturePtr SolidPicture(int width, int height, QRgb colour, QRgb key) {
    auto picture = std::make_shared<forms::Picture>();
    picture->image = QImage(width, height, QImage::Format_RGB32);
    picture->image.fill(colour);
    picture->image.setPixel(0, 0, key);
    return picture;
}

// The bounding box (left, top, right, bottom) of the pixels of one colour.
gdi::RECT BoxOf(const Fixture& f, gdi::COLORREF colour) {
    // The starting box is inverted, so a colour that is never found leaves right and bottom at −1.
    // Right and bottom end one past the last matching pixel.
    gdi::RECT box{10000, 10000, -1, -1};
    const QImage image = gdi::WindowImage(f.control->GethWnd());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (f.At(x, y) == colour) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

void ExpectBox(const gdi::RECT& box, int left, int top, int right, int bottom) {
    EXPECT_EQ(box.left, left);
    EXPECT_EQ(box.top, top);
    EXPECT_EQ(box.right, right);
    EXPECT_EQ(box.bottom, bottom);
}

} // namespace

// Defaults before any resize are a placeholder caption, a centred caption (align 2), system colour
// 0x8000000F for the face and hover face, and no hover locks. cFace already holds that system
// colour looked up, 0xF0F0F0.
TEST(ButtonControl, CreationValuesAndPlaceholderCaption) {
    TestSite site;
    kxButtons_H control(site);
    EXPECT_EQ(control.GetCaption(), "\xC3\xB6Kestrane_New\xC3\xAA");
    EXPECT_EQ(control.GetCaptionAlign(), 2);
    EXPECT_TRUE(control.GetShowFocusRect());
    EXPECT_EQ(control.GetBackColor(), static_cast<std::int32_t>(0x8000000Fu));
    EXPECT_EQ(control.GetHoverBackColor(), static_cast<std::int32_t>(0x8000000Fu));
    EXPECT_EQ(control.GetHoverColorLocks(), 0);
    EXPECT_EQ(control.GetFont().Name, "Times New Roman");
    EXPECT_EQ(control.GetPictureSize(), 0) << "an unset size is taken as 16 pixels";
    EXPECT_EQ(control.cFace, 0xF0F0F0);
    // Resizing and showing the holder gives the control its first Resize, which replaces the
    // placeholder with the site's display name.
    site.holder->resize(80, 24);
    site.holder->show();
    EXPECT_EQ(control.GetCaption(), "cmdTest") << "the first Resize shows the display name";
}

TEST(ButtonControl, ProgramLookFaceAndStates) {
    const forms::PropertyBag stored = buttons::ProgramLookProperties("Next >");
    Fixture f(105, 27, &stored);
    kxButtons_H& c = *f.control;
    // The program look is style 7 with a left-to-right gradient and both hover colours locked (3).
    // "Next >" has no ampersand, so no access key is sent.
    EXPECT_EQ(c.GetButtonStyle(), 7);
    EXPECT_EQ(c.GetGradientMode(), 1);
    EXPECT_EQ(c.GetHoverColorLocks(), 3);
    EXPECT_FALSE(c.GetShowFocusRect());
    EXPECT_EQ(c.cFace, 0xEFA656);
    EXPECT_EQ(f.site.accessKeys, "");
    // The face runs from &HEFA656 at the left to white at the right, one
    // column a colour.
    std::vector<std::int32_t> ramp(105);
    kxButtonsDrawing::DrawGradient(ramp, 0xEFA656, 0xFFFFFF);
    // Columns 4 to 100 on row 4 lie inside the outline, and the outline itself is black at x = 0.
    for (int x = 4; x < 101; ++x)
        EXPECT_EQ(f.At(x, 4), static_cast<gdi::COLORREF>(ramp[static_cast<std::size_t>(x)])) << x;
    EXPECT_EQ(f.At(0, 10), 0x000000u);
    // The caption pixels are exactly the fore colour.
    int caption = 0;
    for (int y = 6; y < 21; ++y)
        for (int x = 6; x < 99; ++x)
            caption += f.At(x, y) == 0x404040;
    EXPECT_GT(caption, 20);
    f.Save("program_rest");

    // Under the mouse the caption turns yellow; the face keeps its gradient
    // since the hover colour is the gradient colour.
    c.nState = 4;
    c.bTracking = true;
    c.Refresh();
    int yellow = 0;
    for (int y = 6; y < 21; ++y)
        for (int x = 6; x < 99; ++x)
            yellow += f.At(x, y) == 0x00FFFF;
    EXPECT_GT(yellow, 20);
    EXPECT_EQ(f.At(50, 4), static_cast<gdi::COLORREF>(ramp[50]));
    f.Save("program_hover");
    // State 6 draws the pressed look. This stage and the disabled one below are only saved as
    // images before the caption count.
    c.nState = 6;
    c.Refresh();
    f.Save("program_pressed");
    c.nState = 0;
    c.bTracking = false;
    c.LetEnabled(false);
    f.Save("program_disabled");
    int white = 0;
    // With blue scaled, 172 clamps all three channels of 0xEFA656 to 255. Blue gives 239 + 172 ×
    // 239 / 192 = 453, green 166 + 172 and red 86 + 172, so this colour is white.
    for (int y = 6; y < 21; ++y)
        for (int x = 6; x < 99; ++x)
            white += f.At(x, y) ==
                     static_cast<gdi::COLORREF>(kxButtonsDrawing::ShiftColor(0xEFA656, 172, true));
    EXPECT_GT(white, 20) << "a disabled gradient caption takes the face lightened by 172";
}

TEST(ButtonControl, GradientMode2OnFortyPixels) {
    Fixture f(40, 24);
    kxButtons_H& c = *f.control;
    c.LetButtonStyle(0);
    c.LetBackColor(0x000000);
    c.LetGradientColor(0xFFFFFF);
    c.LetGradientMode(2);
    c.LetCaption("");
    std::vector<std::int32_t> ramp(40);
    kxButtonsDrawing::DrawGradient(ramp, 0x000000, 0xFFFFFF);
    // Row 12, columns 3 to 36, shows only the face because the caption is empty. Mode 2 puts
    // colour2 (white) at the left, so column x holds entry 39 − x.
    for (int x = 3; x < 37; ++x)
        EXPECT_EQ(f.At(x, 12), static_cast<gdi::COLORREF>(ramp[static_cast<std::size_t>(39 - x)]))
            << x;
}

TEST(ButtonControl, SetterRulesAndNotices) {
    Fixture f;
    kxButtons_H& c = *f.control;
    std::vector<std::pair<std::string, std::string>> messages;
    // Designer messages are collected here. The handler is cleared at the end of the test because
    // it captures this test's local vector.
    kxButtons_H::SetDesignMessageHandler([&](const std::string& text, const std::string& title) {
        messages.push_back({text, title});
    });

    // CaptionAlign 0 refused with a picture aligned top centre.
    c.SetPicture(SolidPicture(16, 16, qRgb(0, 0, 255), qRgb(0, 0, 255)));
    // Picture align 4 is top centre, where only a centred caption is accepted.
    c.LetPictureAlign(4);
    f.site.notices.clear();
    c.LetCaptionAlign(0);
    EXPECT_EQ(c.GetCaptionAlign(), 2);
    EXPECT_TRUE(f.site.notices.empty());
    EXPECT_TRUE(messages.empty()) << "silent at run time";
    f.site.ambient.UserMode = false;
    c.LetCaptionAlign(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "When button images are aligned top/bottom center, \r\n"
                                 "button captions can only be center aligned");
    f.site.ambient.UserMode = true;
    c.SetPicture(nullptr);
    c.LetCaptionAlign(0);
    EXPECT_EQ(c.GetCaptionAlign(), 0) << "without a picture the same set succeeds";

    // PictureAlign 5 sends both notices.
    c.LetPictureAlign(0);
    f.site.notices.clear();
    // Align 5 forces the caption back to centre, so the caption notice comes before the picture
    // notice.
    c.LetPictureAlign(5);
    EXPECT_EQ(f.site.notices, (std::vector<std::string>{"CapAlign", "ImgAlign"}));
    EXPECT_EQ(c.GetCaptionAlign(), 2);

    // Shape 3 ends with a centred caption.
    c.LetPictureAlign(0);
    c.LetCaptionAlign(0);
    c.LetButtonShape(3);
    EXPECT_EQ(c.GetCaptionAlign(), 2);
    EXPECT_FALSE(c.bDelayDraw);
    c.LetButtonShape(0);

    // PictureSize: pixels stored, 0 to 4 read, out of range ignored.
    f.site.notices.clear();
    // Index 3 is stored as 40 pixels and read back as 3. Other tests use 0 as 16, 2 as 32 and 4 as
    // 48. Sizes 5 and −1 change nothing and send nothing, so only one ImgSize arrives.
    c.LetPictureSize(3);
    EXPECT_EQ(c.PictureSize, 40);
    EXPECT_EQ(c.GetPictureSize(), 3);
    c.LetPictureSize(5);
    c.LetPictureSize(-1);
    EXPECT_EQ(c.GetPictureSize(), 3);
    EXPECT_EQ(f.site.notices, (std::vector<std::string>{"ImgSize"}));

    // Out-of-range values are ignored without a notice.
    f.site.notices.clear();
    // Style 8, caption style 3, shape 7 and mode 5 each lie past the range its setter takes.
    c.LetButtonStyle(8);
    c.LetCaptionStyle(3);
    c.LetButtonShape(7);
    c.LetGradientMode(5);
    EXPECT_TRUE(f.site.notices.empty());

    // Enabled set to its value sends nothing; changed, it sends "Enabled".
    c.LetEnabled(true);
    EXPECT_TRUE(f.site.notices.empty());
    c.LetEnabled(false);
    EXPECT_EQ(f.site.notices, (std::vector<std::string>{"Enabled"}));
    EXPECT_FALSE(c.widget()->isEnabled());

    // ShowFocusRect on a focused button at run time clears the focus bit;
    // in the designer it tells why it will not show.
    c.nState = 1;
    c.LetShowFocusRect(false);
    EXPECT_EQ(c.nState, 0);
    f.site.ambient.UserMode = false;
    c.nState = 1;
    c.LetShowFocusRect(true);
    EXPECT_EQ(c.nState, 1);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].first,
              "The focus rectangle may appear on default buttons ONLY while "
              "in design mode, \r\nbut will not appear when the form is running.");

    // ResetDefaultColors acts only in the designer.
    c.LetBackColor(0x112233);
    f.site.ambient.UserMode = true;
    c.LetResetDefaultColors(true);
    EXPECT_EQ(c.GetBackColor(), 0x112233);
    f.site.ambient.UserMode = false;
    c.LetResetDefaultColors(true);
    EXPECT_EQ(c.GetBackColor(), static_cast<std::int32_t>(0x8000000Fu));
    EXPECT_EQ(c.GetForeColor(), static_cast<std::int32_t>(0x80000012u));
    EXPECT_EQ(c.GetHoverForeColor(), static_cast<std::int32_t>(0x80000012u));
    EXPECT_EQ(c.GetHoverBackColor(), static_cast<std::int32_t>(0x8000000Fu));
    EXPECT_EQ(c.GetHoverColorLocks(), 0);
    EXPECT_FALSE(c.GetResetDefaultColors());

    // A bitmap is no mouse icon.
    c.SetMouseIcon(SolidPicture(8, 8, qRgb(1, 2, 3), qRgb(1, 2, 3)));
    EXPECT_EQ(messages.back().second, "Select .ico Or .cur Files Only");
    EXPECT_EQ(c.GetMouseIcon(), nullptr);
    EXPECT_THROW(c.LetMousePointer(40000), std::overflow_error);
    kxButtons_H::SetDesignMessageHandler({});
}

TEST(ButtonControl, HoverColourLocks) {
    Fixture f;
    kxButtons_H& c = *f.control;
    // Under lock 0, setting the fore colour carries it over to the hover fore colour. Setting a
    // different hover fore colour turns on lock 2, and setting it back to match does not turn the
    // lock off.
    c.LetForeColor(0x404040);
    EXPECT_EQ(c.GetHoverForeColor(), 0x404040) << "lock 0: the hover fore colour follows";
    c.LetHoverForeColor(0xFFFF);
    EXPECT_EQ(c.GetHoverColorLocks(), 2);
    c.LetHoverForeColor(0x404040);
    EXPECT_EQ(c.GetHoverColorLocks(), 2);

    // A stored gradient (mode 1, colour 0xFEF3E5) with an unlocked hover face. Changing the back
    // colour makes the hover face the gradient colour and sets lock 1. Once unlocked again, a
    // later back colour leaves the hover face alone.
    forms::PropertyBag stored;
    stored.Set("LockHover", std::int32_t{0});
    stored.Set("Gradient", std::int32_t{1});
    stored.Set("cGradient", std::int32_t{0xFEF3E5});
    stored.Set("cBHover", static_cast<std::int32_t>(0x8000000Fu));
    Fixture g(105, 27, &stored);
    g.control->LetBackColor(0xD08737);
    EXPECT_EQ(g.control->GetHoverBackColor(), 0xFEF3E5);
    EXPECT_EQ(g.control->GetHoverColorLocks(), 1);
    g.control->LetHoverColorLocks(0);
    g.control->LetBackColor(0x123456);
    EXPECT_EQ(g.control->GetHoverBackColor(), 0xFEF3E5);
    EXPECT_EQ(g.control->GetHoverColorLocks(), 0) << "hover colour already the gradient colour";
}

TEST(ButtonControl, PropertyStoreRoundTrip) {
    Fixture f;
    kxButtons_H& c = *f.control;
    c.LetCaption("&Save");
    c.LetCaptionAlign(0);
    forms::PropertyBag bag;
    // Keys come out in write order, so the list checks both which values are stored and the order
    // they are written in.
    c.WriteProperties(bag);
    // A new control's gradient colour, hover fore colour and picture size
    // are 0, unlike their defaults.
    EXPECT_EQ(bag.Keys(), (std::vector<std::string>{"Caption", "CapAlign", "Font", "cFHover",
                                                    "cGradient", "ImgSize", "cBack"}))
        << "values equal to their defaults are not stored";
    // Align 2 is the default and drops out, while style 7 and fore colour 0x404040 add BackStyle
    // and cFore in their places.
    c.LetCaptionAlign(2);
    c.LetForeColor(0x404040);
    c.LetButtonStyle(7);
    forms::PropertyBag full;
    c.WriteProperties(full);
    EXPECT_EQ(full.Keys(), (std::vector<std::string>{"Caption", "BackStyle", "Font", "cFore",
                                                     "cFHover", "cGradient", "ImgSize", "cBack"}));
    EXPECT_FALSE(full.Contains("CapAlign"));

    // Everything stored, in the write order.
    c.LetShowFocusRect(false);
    c.LetHoverColorLocks(3);
    c.LetHoverBackColor(0x010203);
    c.LetGradientColor(0x040506);
    c.LetGradientMode(3);
    c.LetCaptionStyle(1);
    c.LetPictureAlign(2);
    c.SetPicture(SolidPicture(4, 4, qRgb(9, 9, 9), qRgb(9, 9, 9)));
    c.LetPictureSize(2);
    c.LetButtonShape(4);
    c.LetEnabled(false);
    // The pointer is set to 2 before the icon, yet after the round trip it reads 99.
    c.LetMousePointer(2);
    auto icon = std::make_shared<forms::Picture>();
    icon->image = QImage(4, 4, QImage::Format_ARGB32);
    icon->kind = forms::Picture::Kind::Icon;
    c.SetMouseIcon(icon);
    forms::PropertyBag every;
    c.WriteProperties(every);
    EXPECT_EQ(every.Keys(),
              (std::vector<std::string>{"Caption", "BackStyle", "Shape", "Font", "cFore", "cFHover",
                                        "cBhover", "Focus", "LockHover", "cGradient", "Gradient",
                                        "CapStyle", "ImgAlign", "Image", "ImgSize", "Enabled",
                                        "cBack", "mPointer", "mIcon"}));

    // Read back into a new control: the same values.
    Fixture g(105, 27, &every);
    kxButtons_H& d = *g.control;
    EXPECT_EQ(d.GetCaption(), "&Save");
    // Reading the caption "&Save" back also sends the access key S to the new site.
    EXPECT_EQ(g.site.accessKeys, "S");
    EXPECT_EQ(d.GetButtonStyle(), 7);
    EXPECT_EQ(d.GetButtonShape(), 4);
    EXPECT_EQ(d.GetForeColor(), 0x404040);
    EXPECT_EQ(d.GetHoverBackColor(), 0x010203);
    EXPECT_EQ(d.GetGradientColor(), 0x040506);
    EXPECT_EQ(d.GetGradientMode(), 3);
    EXPECT_EQ(d.GetCaptionStyle(), 1);
    EXPECT_EQ(d.GetPictureAlign(), 2);
    EXPECT_EQ(d.GetPictureSize(), 2);
    // nPicWidth is the 4-pixel width of the stored picture.
    EXPECT_EQ(d.nPicWidth, 4);
    EXPECT_FALSE(d.GetEnabled());
    EXPECT_FALSE(d.GetShowFocusRect());
    EXPECT_EQ(d.GetMousePointer(), 99);
    EXPECT_NE(d.GetMouseIcon(), nullptr);
    EXPECT_EQ(d.GetHoverColorLocks(), 3);

    // Lower-case keys as the screens store them; ForeColor &H80000012 is the
    // default and reads back without being stored.
    forms::PropertyBag lower;
    // Keys match regardless of case.
    lower.Set("cbhover", std::int32_t{0x0A0B0C});
    lower.Set("capalign", std::int32_t{0});
    lower.Set("gradient", std::int32_t{9});
    Fixture h(105, 27, &lower);
    EXPECT_EQ(h.control->GetHoverBackColor(), 0x0A0B0C);
    EXPECT_EQ(h.control->GetCaptionAlign(), 0);
    EXPECT_EQ(h.control->GetForeColor(), static_cast<std::int32_t>(0x80000012u));
    EXPECT_EQ(h.control->GetGradientMode(), 4) << "a stored mode beyond 4 is taken as 4";
}

TEST(ButtonControl, AccessKeysAndCaptionLines) {
    struct Case {
        const char* caption;
        const char* key;
    };
    const Case cases[] = {{"&File", "F"},  {"A&&B", ""}, {"&a&&b", "a"},
                          {"a&&b&c", "c"}, {"abc&", ""}, {"plain", ""}};
    // A single ampersand marks the next character as the key, with its case kept. A doubled
    // ampersand is a literal ampersand and is skipped, and a trailing one gives no key, so
    // "a&&b&c" gives c.
    for (const Case& c : cases)
        EXPECT_EQ(kxButtons_H::AccessKeyOf(c.caption), c.key) << c.caption;

    Fixture f(120, 60);
    kxButtons_H& c = *f.control;
    c.LetCaption("&File");
    EXPECT_EQ(f.site.accessKeys, "F");
    c.LetCaption("plain");
    EXPECT_EQ(f.site.accessKeys, "") << "a caption without a key removes the old one";
    // oneLine, the height of a one-line caption, is the unit for the line-break and shading checks
    // below.
    const int oneLine = c.rcCaption.bottom - c.rcCaption.top;
    c.LetCaption("Open||File");
    EXPECT_EQ(c.rcCaption.bottom - c.rcCaption.top, 2 * oneLine) << "\"||\" breaks the line";
    c.LetCaption("A&&B");
    // "A&&B" shows an ampersand and "A&B" does not, so the first caption is wider.
    const int ampersand = c.rcCaption.right - c.rcCaption.left;
    c.LetCaption("A&B");
    EXPECT_GT(ampersand, c.rcCaption.right - c.rcCaption.left);
    c.LetCaption("Wide");
    const int plain = c.rcCaption.right - c.rcCaption.left;
    // Caption style 2 adds two pixels in each direction around the plain caption.
    c.LetCaptionStyle(2);
    EXPECT_EQ(c.rcCaption.right - c.rcCaption.left, plain + 2);
    EXPECT_EQ(c.rcCaption.bottom - c.rcCaption.top, oneLine + 2);
}

TEST(ButtonControl, PictureSizesPlacesAndTransparency) {
    const QRgb blue = qRgb(0, 0, 255);
    const QRgb key = qRgb(0, 255, 0);
    const gdi::COLORREF blueRef = 0xFF0000;
    // A style without a frame (possible from the store) shows the whole
    // picture.
    forms::PropertyBag frameless;
    frameless.Set("BackStyle", std::int32_t{9});
    // Size 48: a 32 × 32 picture in a 100 × 40 button is scaled by 0.875.
    Fixture f(100, 40, &frameless);
    kxButtons_H& c = *f.control;
    c.SetPicture(SolidPicture(32, 32, blue, key));
    // Index 4 asks for 48 pixels, but the box leaves 28 rows, from 6 to 34. So 32 × 0.875 = 28,
    // centred at (100 − 28) / 2 = 36, and (36, 6) holds the scaled key pixel.
    c.LetPictureSize(4);
    ExpectBox(BoxOf(f, blueRef), 36, 6, 64, 34);
    EXPECT_NE(f.At(36, 6), blueRef) << "the key colour lets the face show";

    // A 16 × 64 picture in an 80 × 30 button: 4 × 18 at (38, 6).
    Fixture g(80, 30, &frameless);
    g.control->SetPicture(SolidPicture(16, 64, blue, key));
    // The height decides the scale: 18 rows, from 6 to 24, scale the width 16 × 18 / 64 = 4.5 down
    // to 4, centred at (80 − 4) / 2 = 38.
    g.control->LetPictureSize(4);
    ExpectBox(BoxOf(g, blueRef), 38, 6, 42, 24);

    // Size 40 covers the control; pressed, from (1, 1).
    c.LetPictureSize(3);
    ExpectBox(BoxOf(f, blueRef), 0, 0, 100, 40);
    c.nState = 6;
    c.Refresh();
    // Pressed, the picture starts one pixel right and down and is cut off at the control's edge.
    ExpectBox(BoxOf(f, blueRef), 1, 1, 100, 40);
    c.nState = 0;

    // Size 16 from a 32 × 32 picture, left of the caption.
    c.LetCaption("Go");
    c.LetPictureSize(0);
    const gdi::RECT box = BoxOf(f, blueRef);
    EXPECT_EQ(box.right - box.left, 16);
    EXPECT_EQ(box.bottom - box.top, 16);
    EXPECT_EQ(box.left, 6);
    // (40 − 16) / 2 = 12 centres the 16-pixel picture vertically.
    EXPECT_EQ(box.top, 12);

    // Disabled: a light copy up and left under a dark copy.
    c.LetCaption("");
    c.SetPicture(SolidPicture(32, 32, qRgb(0, 0, 0), qRgb(255, 255, 255)));
    c.LetPictureSize(2);
    c.LetEnabled(false);
    // 0x9C9C9C and 0xE4E4E4 are the colours that the two disabled copies of the black picture take
    // here.
    const gdi::RECT dark = BoxOf(f, 0x9C9C9C);
    const gdi::RECT light = BoxOf(f, 0xE4E4E4);
    // The 32-pixel rectangle is cut to 28 rows by the button's height, and
    // the copy shrinks to fit it, keeping its proportions.
    EXPECT_EQ(dark.right - dark.left, 28);
    EXPECT_EQ(dark.bottom - dark.top, 28);
    EXPECT_EQ(light.left, dark.left - 1);
    EXPECT_EQ(light.top, dark.top - 1);
    f.Save("picture_disabled");

    // An icon draws by its own transparency.
    auto icon = std::make_shared<forms::Picture>();
    icon->kind = forms::Picture::Kind::Icon;
    icon->image = QImage(16, 16, QImage::Format_ARGB32);
    icon->image.fill(qRgba(255, 0, 0, 255));
    icon->image.setPixel(5, 5, qRgba(0, 0, 0, 0));
    c.LetEnabled(true);
    c.SetPicture(icon);
    c.LetPictureSize(0);
    // bPicIcon is 1 for an icon. The transparent pixel at (5, 5) shows the face instead of red.
    EXPECT_EQ(c.bPicIcon, 1);
    const gdi::RECT red = BoxOf(f, 0x0000FF);
    EXPECT_EQ(red.right - red.left, 16);
    EXPECT_NE(f.At(red.left + 5, red.top + 5), 0x0000FFu);
    EXPECT_EQ(f.At(red.left, red.top), 0x0000FFu) << "the top-left pixel plays no part";
}

TEST(ButtonControl, CaptionPressedShadedAndDisabled) {
    Fixture f(100, 30);
    kxButtons_H& c = *f.control;
    c.LetButtonStyle(0);
    c.LetCaption("Hi");
    c.LetForeColor(0x0000FF);
    // The caption's box, looked for inside the frame.
    auto box = [&](gdi::COLORREF colour) {
        gdi::RECT r{10000, 10000, -1, -1};
        for (int y = 3; y < 27; ++y)
            for (int x = 3; x < 97; ++x)
                if (f.At(x, y) == colour) {
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x + 1);
                    r.bottom = std::max(r.bottom, y + 1);
                }
        return r;
    };
    const gdi::RECT rest = box(0x0000FF);
    ASSERT_GT(rest.right, rest.left);
    // glyphTop is how far below the top of the caption rectangle the glyphs begin, so the shaded
    // caption can be measured against it.
    const int glyphTop = rest.top - c.rcCaption.top;
    struct Case {
        std::int32_t style;
        std::int32_t shape;
        int dx;
        int dy;
    };
    // Pressed: shapes 0 to 3 move the caption right and down, the round
    // shapes only down, style 3 not at all.
    for (const Case& k : {Case{0, 0, 1, 1}, Case{0, 5, 0, 1}, Case{3, 0, 0, 0}}) {
        // Each case compares rest and pressed in the same style and shape, so only the press
        // offset is measured.
        c.LetButtonStyle(k.style);
        c.LetButtonShape(k.shape);
        c.nState = 0;
        c.Refresh();
        const gdi::RECT before = box(0x0000FF);
        c.nState = 6;
        c.Refresh();
        const gdi::RECT after = box(0x0000FF);
        EXPECT_EQ(after.left - before.left, k.dx) << k.style << "/" << k.shape;
        EXPECT_EQ(after.top - before.top, k.dy) << k.style << "/" << k.shape;
    }
    c.nState = 0;
    c.LetButtonShape(0);

    // A shaded caption: lighter and darker copies of the face around it,
    // the caption itself one pixel lower.
    c.LetButtonStyle(0);
    c.LetCaptionStyle(2);
    const gdi::RECT shaded = box(0x0000FF);
    EXPECT_EQ(shaded.top - c.rcCaption.top, glyphTop + 1);
    EXPECT_GT(box(static_cast<gdi::COLORREF>(kxButtonsDrawing::ShiftColor(c.cFace, 40))).right, 0);
    EXPECT_GT(box(static_cast<gdi::COLORREF>(kxButtonsDrawing::ShiftColor(c.cFace, -40))).right, 0);
    c.LetCaptionStyle(0);

    // Disabled, style 0: white one pixel right and down under grey.
    c.LetEnabled(false);
    const gdi::RECT grey = box(0x808080);
    const gdi::RECT white = box(0xFFFFFF);
    EXPECT_EQ(grey.left, rest.left);
    EXPECT_EQ(grey.top, rest.top);
    // The white copy ends one pixel right of and below the grey one, and the grey one stays where
    // the caption sat at rest.
    EXPECT_EQ(white.right, grey.right + 1);
    EXPECT_EQ(white.bottom, grey.bottom + 1);
    // Style 3: once, in grey, where it stands.
    c.LetButtonStyle(3);
    EXPECT_EQ(box(0x808080).left, rest.left);
    // Style 3 draws no white copy, so the box's right edge stays at −1.
    EXPECT_LT(box(0xFFFFFF).right, 0);
}

TEST(ButtonControl, WideningForASlantGivesANewBackBuffer) {
    Fixture f(40, 38);
    kxButtons_H& c = *f.control;
    c.LetButtonStyle(7);
    // Slant shape 1 widens the 40-pixel control by 5, to 45. The face then runs from 39 to 45, and
    // drawing is not left delayed.
    c.LetButtonShape(1);
    EXPECT_EQ(f.site.holder->width(), 45) << "the extender grows with the control";
    EXPECT_EQ(c.widget()->width(), 45);
    EXPECT_EQ(c.nFaceLeft, 39);
    EXPECT_EQ(c.nFaceRight, 45);
    EXPECT_FALSE(c.bDelayDraw);
    // The new strip is drawn: the outline's right side lies at x = 44.
    const QImage image = gdi::WindowImage(c.GethWnd());
    EXPECT_EQ(image.width(), 45);
    // Column 44 is the new last column and lies on the outline. Column 42, inside the outline, has
    // the face colour.
    EXPECT_EQ(f.At(44, 20), 0x000000u);
    EXPECT_EQ(f.At(42, 20), static_cast<gdi::COLORREF>(c.cFace));
}

TEST(ButtonControl, ScreenShowsProgramLookButtons) {
    // The control is registered before the screen adds it by the name "vexo.kxButtons_H".
    buttons::RegisterControl();
    class Screen : public forms::Form {
    public:
        Screen() : Form("frmButtons") {}
        forms::HostedSite* next = nullptr;
        forms::HostedSite* help = nullptr;

    protected:
        void Design() override {
            SetClientSize(4000, 1200);
            SetBackColor(0xF0F0F0);
            const forms::PropertyBag nextLook = buttons::ProgramLookProperties("&Next >");
            const forms::PropertyBag helpLook = buttons::ProgramLookProperties("Help", true);
            // 1575 × 405 form units show as 105 × 27 pixels at 15 units a pixel, the size the
            // image check below expects.
            next = add_hosted("vexo.kxButtons_H", "cmdnext", 300, 300, 1575, 405, &nextLook);
            help = add_hosted("vexo.kxButtons_H", "cmdhelp", 2100, 300, 1575, 405, &helpLook);
        }
    };
    Screen screen;
    screen.Show();
    // DoEvents lets the show and resize events run before the checks.
    forms::DoEvents();
    auto* control = dynamic_cast<kxButtons_H*>(&screen.next->object());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(screen.next->access_keys(), "N");
    // The help look, made with the second argument true, locks only the hover fore colour (2),
    // where the plain look locks 3.
    EXPECT_EQ(forms::to_int(screen.help->Get("HoverColorLocks")), 2);
    const QImage image = gdi::WindowImage(control->GethWnd());
    EXPECT_EQ(image.size(), QSize(105, 27));
    std::vector<std::int32_t> ramp(105);
    kxButtonsDrawing::DrawGradient(ramp, 0xEFA656, 0xFFFFFF);
    EXPECT_EQ(gdi::GetPixel(gdi::GetDC(control->GethWnd()), 4, 4),
              static_cast<gdi::COLORREF>(ramp[4]));
    screen.help->SetEnabled(false);
    EXPECT_FALSE(forms::to_bool(screen.help->Get("Enabled")));
    forms::save_png(
        screen,
        QDir(QCoreApplication::applicationDirPath()).filePath("screen_buttons.png").toStdString());
}
