// Window outlines of the shapes with the corner cuts of the styles.

#include "tests/controls/buttons/button_fixture.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using Pixels = std::set<std::pair<int, int>>;

// The client pixels inside the window's outline.
Pixels Outline(const TestButton& button) {
    const QRegion mask = button.widget.mask();
    Pixels pixels;
    for (int y = 0; y < button.widget.height(); ++y)
        for (int x = 0; x < button.widget.width(); ++x)
            if (mask.contains(QPoint(x, y)))
                pixels.insert({x, y});
    return pixels;
}

// The client pixels of [0, W) × [0, H) whose row y covers [left(y), right(y)),
// less the cut pixels.
template <class Left, class Right>
Pixels Rows(int W, int H, Left left, Right right, const Pixels& cuts = {}) {
    Pixels pixels;
    for (int y = 0; y < H; ++y)
        for (int x = std::max(0, left(y)); x < std::min(W, right(y)); ++x)
            if (!cuts.count({x, y}))
                pixels.insert({x, y});
    return pixels;
}

Pixels Full(int W, int H, const Pixels& cuts = {}) {
    return Rows(
        W, H, [](int) { return 0; }, [W](int) { return W; }, cuts);
}

} // namespace

TEST(ButtonRegion, RectangleCornerCutsByStyle) {
    TestButton button(80, 24);
    button.ButtonShape = 0;
    const Pixels triangles = {{0, 0},  {1, 0},  {0, 1},  {0, 22},  {0, 23},  {1, 23},
                              {78, 0}, {79, 0}, {79, 1}, {79, 22}, {78, 23}, {79, 23}};
    const Pixels corners = {{0, 0}, {0, 23}, {79, 23}, {79, 0}};
    struct Case {
        std::int32_t style;
        Pixels cuts;
    };
    const Case cases[] = {{7, triangles}, {2, triangles}, {1, corners}, {0, {}},
                          {4, {}},        {5, {}},        {6, {}}};
    for (const Case& c : cases) {
        button.ButtonStyle = c.style;
        EXPECT_FALSE(button.SetButtonRegion());
        EXPECT_EQ(Outline(button), Full(80, 24, c.cuts)) << "style " << c.style;
        EXPECT_EQ(button.nFaceLeft, 0);
        EXPECT_EQ(button.nFaceRight, 80);
    }
}

TEST(ButtonRegion, Style3CutsFollowEnabled) {
    TestButton button(50, 20);
    button.ButtonStyle = 3;
    const Pixels cuts = {{0, 19}, {49, 0}};
    button.SetButtonRegion();
    EXPECT_EQ(Outline(button), Full(50, 20, cuts));
    button.enabled = false;
    button.SetButtonRegion();
    EXPECT_EQ(Outline(button), Full(50, 20));
    button.enabled = true;
    button.SetButtonRegion();
    EXPECT_EQ(Outline(button), Full(50, 20, cuts));
}

TEST(ButtonRegion, SlantedShapes) {
    // Shape 3 at 60 × 20: slant 21, both sides leaning, no cuts.
    TestButton parallelogram(60, 20);
    parallelogram.ButtonShape = 3;
    parallelogram.ButtonStyle = 7;
    EXPECT_FALSE(parallelogram.SetButtonRegion());
    EXPECT_EQ(parallelogram.widenedTo, 0);
    EXPECT_EQ(parallelogram.nFaceLeft, 21);
    EXPECT_EQ(parallelogram.nFaceRight, 39);
    EXPECT_EQ(Outline(parallelogram),
              Rows(
                  60, 20, [](int y) { return y; }, [](int y) { return 40 + y; }));

    // Shape 2, style 7: right side slanted, the left corners cut.
    TestButton right(60, 20);
    right.ButtonShape = 2;
    right.ButtonStyle = 7;
    right.SetButtonRegion();
    EXPECT_EQ(right.nFaceLeft, 0);
    EXPECT_EQ(right.nFaceRight, 39);
    EXPECT_EQ(Outline(right), Rows(
                                  60, 20, [](int) { return 0; }, [](int y) { return 40 + y; },
                                  {{0, 0}, {1, 0}, {0, 1}, {0, 18}, {0, 19}, {1, 19}}));

    // Shape 1 at 40 × 38: slant 39 leaves less than 5, so the control grows
    // to 45 and the outline is built for that width with the right cuts.
    TestButton left(40, 38);
    left.ButtonShape = 1;
    left.ButtonStyle = 7;
    EXPECT_TRUE(left.SetButtonRegion());
    EXPECT_EQ(left.widenedTo, 45);
    EXPECT_EQ(left.widget.width(), 45);
    EXPECT_FALSE(left.bDelayDraw);
    EXPECT_EQ(left.nFaceLeft, 39);
    EXPECT_EQ(left.nFaceRight, 45);
    EXPECT_EQ(Outline(left), Rows(
                                 45, 38, [](int y) { return y; }, [](int) { return 46; },
                                 {{43, 0}, {44, 0}, {44, 1}, {44, 36}, {43, 37}, {44, 37}}));
    // Wide enough now: no further widening.
    left.widenedTo = 0;
    EXPECT_FALSE(left.SetButtonRegion());
    EXPECT_EQ(left.widenedTo, 0);
}

TEST(ButtonRegion, EllipseIsTheSameForEveryStyle) {
    TestButton button(61, 25);
    const gdi::HRGN reference = gdi::CreateEllipticRgn(0, 0, 62, 26);
    const QRegion ellipse = gdi::RegionOf(reference);
    gdi::DeleteObject(reference);
    ASSERT_FALSE(ellipse.isEmpty());
    EXPECT_TRUE(ellipse.contains(QPoint(30, 0)));
    EXPECT_TRUE(ellipse.contains(QPoint(0, 12)));
    EXPECT_FALSE(ellipse.contains(QPoint(0, 0)));
    for (std::int32_t shape : {4, 5, 6}) {
        for (std::int32_t style = 0; style <= 7; ++style) {
            button.ButtonShape = shape;
            button.ButtonStyle = style;
            // A clip region of the face is dropped with the old outline.
            button.hClipRgn = gdi::CreateEllipticRgn(2, 2, 60, 24);
            gdi::SelectClipRgn(button.hMemDC, button.hClipRgn);
            button.SetButtonRegion();
            EXPECT_EQ(button.hClipRgn, 0u);
            EXPECT_EQ(button.widget.mask(), ellipse) << shape << "/" << style;
            EXPECT_EQ(button.nFaceRight, 61);
        }
    }
    // Drawing is no longer clipped.
    EXPECT_NE(gdi::SetPixel(button.hMemDC, 0, 0, 0x123456), gdi::CLR_INVALID);
}
