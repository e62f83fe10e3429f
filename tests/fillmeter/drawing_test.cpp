// What the bar shows, checked on the rendered pixels against the image it must show.

#include "fillmeter_support.h"

#include "platform/forms/Colors.h"

#include <QVariant>

#include <algorithm>

namespace {

constexpr int kW = 200;
constexpr int kH = 20;
const QRgb kBlue = Rgb(0xFF0000);
const QRgb kWhite = Rgb(0xFFFFFF);

// How many pixels of a rectangle have the colour.
int Count(const QImage& img, QRgb color, int x0, int x1) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = x0; x < x1; ++x)
            n += (img.pixel(x, y) & 0xFFFFFFu) == (color & 0xFFFFFFu);
    return n;
}

} // namespace

TEST_F(FillmeterTest, HalfFilledBarInvertsTheTextItCovers) {
    forms::HostedSite* meter = Create(kW, kH);
    Put(*meter, "Value", 50);
    const QImage img = Render(*meter);
    SavePicture(img, "value_50");
    EXPECT_TRUE(SameImage(img, Expected(kW, kH, "50%", 100, kBlue, kWhite)));

    // The text straddles the bar's end: white where the bar covers it, blue beyond.
    EXPECT_EQ(Count(img, kBlue, 0, 100) + Count(img, kWhite, 0, 100), 100 * kH);
    EXPECT_EQ(Count(img, kBlue, 100, kW) + Count(img, kWhite, 100, kW), 100 * kH);
    EXPECT_GT(Count(img, kWhite, 0, 100), 0);
    EXPECT_GT(Count(img, kBlue, 100, kW), 0);
    // The top row holds no text: the bar ends exactly at the middle.
    for (int x = 0; x < kW; ++x)
        ASSERT_EQ(img.pixel(x, 0) & 0xFFFFFFu, (x < 100 ? kBlue : kWhite) & 0xFFFFFFu) << x;
}

// Expectations worked out by hand from the control's rules alone, without its
// drawing code: the text is centred in the control; the bar covers the columns
// [0, Value / Max x width) and is drawn as NOT(pen XOR pixel) over what is
// there. So over the background the bar shows NOT(pen XOR back), the text beside
// the bar shows the pen, and the text under the bar shows NOT(pen XOR pen), white.
struct HandCase {
    const char* name;
    int width, height;
    double value;
    std::int32_t pen, back; // OLE colours &HBBGGRR
    int bar;                // columns covered
    QRgb bar_colour;        // NOT(pen XOR back), worked out below
    QRgb pen_colour;        // the pen as RGB
    QRgb back_colour;       // the background as RGB
};

void PrintTo(const HandCase& c, std::ostream* os) {
    *os << c.name;
}

class HandDrawn : public FillmeterTest, public testing::WithParamInterface<HandCase> {};

TEST_P(HandDrawn, BarEdgeTextCentreAndInversionAreWhereTheRulesPutThem) {
    const HandCase& c = GetParam();
    forms::HostedSite* meter = Create(c.width, c.height);
    Put(*meter, "Color", c.pen);
    Put(*meter, "BackColor", c.back);
    Put(*meter, "Value", c.value);
    const QImage img = Render(*meter);
    ASSERT_EQ(img.size(), QSize(c.width, c.height));
    const QRgb white = qRgb(255, 255, 255);
    const auto at = [&](int x, int y) { return img.pixel(x, y) | 0xFF000000u; };

    // Every pixel is bar or text under the bar left of the edge, background or
    // text right of it; the text's pixels ("ink") give its bounding box.
    int left = c.width, right = -1, top = c.height, bottom = -1;
    bool ink_under_bar = false, ink_beside_bar = false;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const QRgb p = at(x, y);
            const bool under = x < c.bar;
            ASSERT_TRUE(under ? p == c.bar_colour || p == white
                              : p == c.back_colour || p == c.pen_colour)
                << "pixel " << x << "," << y << " is " << std::hex << p;
            if (p != (under ? c.bar_colour : c.back_colour)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                (under ? ink_under_bar : ink_beside_bar) = true;
            }
        }
    }
    ASSERT_GE(right, 0) << "no text drawn";
    EXPECT_NEAR((left + right + 1) / 2.0, c.width / 2.0, 1.0) << "text not centred across";
    EXPECT_NEAR((top + bottom + 1) / 2.0, c.height / 2.0, 1.0) << "text not centred down";
    EXPECT_GT(top, 0);
    EXPECT_LT(bottom, c.height - 1);
    EXPECT_EQ(ink_under_bar, c.bar > left) << "text under the bar shown inverted";
    EXPECT_EQ(ink_beside_bar, c.bar <= right) << "text beside the bar in the pen";

    // The rows above and below the text show the bar's edge exactly.
    for (const int y : {0, c.height - 1})
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(at(x, y), x < c.bar ? c.bar_colour : c.back_colour) << x << "," << y;
}

// Blue (0, 0, 255) on white: NOT(blue XOR white) = NOT(255, 255, 0) = blue.
// Red (255, 0, 0) on yellow (255, 255, 0): NOT(0, 255, 0) = magenta (255, 0, 255).
// Green (0, 255, 0) on black: NOT(0, 255, 0) = magenta.
INSTANTIATE_TEST_SUITE_P(
    Rules, HandDrawn,
    testing::Values(HandCase{"half_blue_on_white", 200, 20, 50, 0xFF0000, 0xFFFFFF, 100,
                             qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(255, 255, 255)},
                    HandCase{"thirty_red_on_yellow", 150, 16, 30, 0x0000FF, 0x00FFFF, 45,
                             qRgb(255, 0, 255), qRgb(255, 0, 0), qRgb(255, 255, 0)},
                    HandCase{"full_green_on_black", 300, 24, 100, 0x00FF00, 0x000000, 300,
                             qRgb(255, 0, 255), qRgb(0, 255, 0), qRgb(0, 0, 0)},
                    HandCase{"empty_red_on_yellow", 121, 17, 0, 0x0000FF, 0x00FFFF, 0,
                             qRgb(255, 0, 255), qRgb(255, 0, 0), qRgb(255, 255, 0)}),
    [](const testing::TestParamInfo<HandCase>& info) { return std::string(info.param.name); });

// Value as set, Max and Min, and what must be stored and drawn.
struct Case {
    const char* name;
    double value;
    float max;
    int min;
    double stored;
    const char* text;
    int bar; // pixels of kW
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class DrawingCases : public FillmeterTest, public testing::WithParamInterface<Case> {};

TEST_P(DrawingCases, StoresClampedValueAndDrawsItsNearestWhole) {
    const Case& c = GetParam();
    forms::HostedSite* meter = Create(kW, kH);
    Put(*meter, "Min", c.min);
    Put(*meter, "Max", c.max);
    Put(*meter, "Value", c.value);
    EXPECT_DOUBLE_EQ(Number(*meter, "Value"), c.stored);
    const QImage img = Render(*meter);
    SavePicture(img, QString("case_") + c.name);
    EXPECT_TRUE(SameImage(img, Expected(kW, kH, c.text, c.bar, kBlue, kWhite)));
}

INSTANTIATE_TEST_SUITE_P(Values, DrawingCases,
                         testing::Values(Case{"below_half", 0.4, 100, 0, 0.4, "0%", 0},
                                         Case{"half_to_even_down", 2.5, 100, 0, 2.5, "2%", 4},
                                         Case{"half_to_even_up", 3.5, 100, 0, 3.5, "4%", 8},
                                         Case{"rounds_up_to_full", 99.6, 100, 0, 99.6, "100%", 200},
                                         Case{"above_max", 150, 100, 0, 100, "100%", 200},
                                         Case{"below_min", -5, 100, 0, 0, "0%", 0},
                                         Case{"max_200", 50, 200, 0, 50, "25%", 50},
                                         Case{"min_10", 0, 100, 10, 10, "10%", 20},
                                         Case{"fraction_of_percent", 1, 1000, 0, 1, "0%", 0},
                                         Case{"max_zero", 5, 0, 0, 0, "0%", 0},
                                         Case{"max_negative", 5, -10, 0, -10, "0%", 0}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FillmeterTest, ResetShowsEmptyBarWhateverMin) {
    forms::HostedSite* meter = Create(kW, kH);
    Put(*meter, "Min", 10);
    Put(*meter, "Value", 0);
    EXPECT_TRUE(SameImage(Render(*meter), Expected(kW, kH, "10%", 20, kBlue, kWhite)));
    meter->Call("ResetFillmeter");
    EXPECT_DOUBLE_EQ(Number(*meter, "Value"), 10);
    EXPECT_TRUE(SameImage(Render(*meter), Expected(kW, kH, "0%", 0, kBlue, kWhite)));
}

TEST_F(FillmeterTest, OtherSettersLeaveTheBarUntilTheNextValue) {
    forms::HostedSite* meter = Create(kW, kH);
    Put(*meter, "Value", 50);
    const QImage before = Render(*meter);
    Put(*meter, "Min", 60);
    Put(*meter, "Max", 50);
    Put(*meter, "BackColor", 0x00FFFF);
    Put(*meter, "Color", 0x0000FF);
    EXPECT_TRUE(SameImage(Render(*meter), before));
    EXPECT_DOUBLE_EQ(Number(*meter, "Value"), 50);

    // The next Value set shows all of them: 0 is raised to Min 60, lowered to Max 50.
    Put(*meter, "Value", 0);
    EXPECT_DOUBLE_EQ(Number(*meter, "Value"), 50);
    const QImage after = Render(*meter);
    SavePicture(after, "new_colours_full");
    EXPECT_TRUE(SameImage(after, Expected(kW, kH, "100%", kW, Rgb(0x0000FF), Rgb(0x00FFFF))));
}

TEST_F(FillmeterTest, ResizeEmptiesTheBar) {
    forms::HostedSite* meter = Create(kW, kH);
    Put(*meter, "Value", 70);
    meter->Move(0, 0, 300 * 15, 24 * 15);
    EXPECT_DOUBLE_EQ(Number(*meter, "Value"), 0);
    EXPECT_TRUE(SameImage(Render(*meter), Expected(300, 24, "0%", 0, kBlue, kWhite)));
    Put(*meter, "Value", 70);
    EXPECT_TRUE(SameImage(Render(*meter), Expected(300, 24, "70%", 210, kBlue, kWhite)));
}

TEST_F(FillmeterTest, SystemColoursAreDrawnAsTheFormsLayerDrawsThem) {
    forms::HostedSite* meter = Create(kW, kH);
    Put(*meter, "BackColor", static_cast<std::int32_t>(0x8000000Fu));
    Put(*meter, "Value", 0);
    const QRgb face = Rgb(forms::GetSysColor(15));
    EXPECT_TRUE(SameImage(Render(*meter), Expected(kW, kH, "0%", 0, kBlue, face)));
}
