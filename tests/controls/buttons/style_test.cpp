// The border styles and focus cues, checked at chosen pixels of the back
// buffer; the face is painted in a marker colour first, so that every pixel
// the frame leaves alone shows it.

#include "tests/controls/buttons/button_fixture.h"

#include <gtest/gtest.h>
#include <vector>

using buttons::kxButtonsDrawing;

namespace {

// The program look's back colour; ProgramLook derives the face from it.
constexpr std::int32_t kProgramBack = 0xD08737;
// The face colour every test paints before the frame, so any other colour at a pixel was put there
// by DrawButtonStyle.
constexpr gdi::COLORREF kMarker = 0x12EE12;

// One expected colour at one pixel; on an 80 × 24 button x = -3 means column 77 and y = -1 means
// row 23.
struct Probe {
    int x; // negative: counted from the right (W + x)
    int y; // negative: counted from the bottom (H + y)
    gdi::COLORREF colour;
};

// The region goes first, because it sets the outline and the face bounds the frame uses; then the
// marker fill, then the frame.
void Draw(TestButton& button) {
    button.SetButtonRegion();
    button.Fill(kMarker);
    button.DrawButtonStyle();
}

// On failure the message gives the resolved pixel and the actual colour in hex.
void ExpectProbes(const TestButton& button, const std::vector<Probe>& probes,
                  const std::string& label) {
    const int W = button.widget.width();
    const int H = button.widget.height();
    for (const Probe& p : probes) {
        const int x = p.x < 0 ? W + p.x : p.x;
        const int y = p.y < 0 ? H + p.y : p.y;
        EXPECT_EQ(button.At(x, y), p.colour)
            << label << " at (" << x << ", " << y << ") " << std::hex << button.At(x, y);
    }
}

// Pixels that differ from the marker.
int Drawn(const TestButton& button) {
    int count = 0;
    for (int y = 0; y < button.widget.height(); ++y)
        for (int x = 0; x < button.widget.width(); ++x)
            count += button.At(x, y) != kMarker;
    return count;
}

// Style 7 on the plain rectangle, with the face the back colour shifted by 31: each byte moves up
// by 0x1F, so 0xD08737 becomes 0xEFA656, as the first style test asserts.
void ProgramLook(TestButton& button) {
    button.ButtonStyle = 7;
    button.ButtonShape = 0;
    button.BackColor = kProgramBack;
    button.cFace = kxButtonsDrawing::ShiftColor(kProgramBack, 31);
}

} // namespace

// Rings from the edge inwards: C is the black outline at the border, B one pixel in, A two pixels
// in; at the corners each ring steps one pixel further in, so (1, 1) is outline, (2, 2) ring B and
// (3, 3) ring A.
TEST(ButtonStyle, Style7FrameAtRestAndPressed) {
    TestButton button(80, 24);
    ProgramLook(button);
    ASSERT_EQ(button.cFace, 0xEFA656);
    const std::vector<Probe> rings = {
        // ring C, the black outline
        {10, 0, 0x000000},
        {0, 10, 0x000000},
        {-1, 10, 0x000000},
        {10, -1, 0x000000},
        {0, 0, 0x000000},
        {-1, -1, 0x000000},
        // corner pixels that round the outline
        {1, 1, 0x000000},
        {1, -2, 0x000000},
        {-2, 1, 0x000000},
        {-2, -2, 0x000000},
        // the face stays
        {10, 10, kMarker},
        {4, 4, kMarker},
    };
    Draw(button);
    ExpectProbes(button, rings, "at rest");
    ExpectProbes(button,
                 {
                     {10, 2, 0xFFFFFF}, // ring A top-left
                     {2, 10, 0xFFFFFF},
                     {-3, 10, 0xEFA656}, // ring A bottom-right
                     {10, -3, 0xEFA656},
                     {10, 1, 0xFFC575}, // ring B top-left
                     {1, 10, 0xFFC575},
                     {-2, 10, 0xA06616}, // ring B bottom-right
                     {10, -2, 0xA06616},
                     {3, 3, 0xFFFFFF},
                     {2, 2, 0xFFC575},
                     {1, -3, 0xEFA656},
                     {-4, -4, 0xEFA656},
                     {-3, 1, 0xEFA656},
                     {-3, -3, 0xA06616},
                 },
                 "at rest");
    button.Save("style7_rest");

    // Hovering changes nothing in the frame.
    const QImage rest = button.Image();
    // Hover alone, even while tracking, must leave the frame identical to the resting image.
    button.nState = 4;
    button.bTracking = true;
    Draw(button);
    EXPECT_EQ(button.Image(), rest);

    // Pressed with the mouse over: the outline is unchanged, while rings A and B take darker
    // colours.
    button.nState = 2 | 4;
    Draw(button);
    ExpectProbes(button, rings, "pressed");
    ExpectProbes(button,
                 {
                     {10, 2, 0x804600},
                     {2, 10, 0x804600},
                     {-3, 10, 0xA06616},
                     {10, -3, 0xA06616},
                     {10, 1, 0x602600},
                     {1, 10, 0x602600},
                     {-2, 10, 0x905606},
                     {10, -2, 0x905606},
                 },
                 "pressed");
    button.Save("style7_pressed");

    // Held down with the mouse off the button: the resting look.
    button.nState = 2;
    Draw(button);
    EXPECT_EQ(button.Image(), rest);
}

// With ShowFocusRect off, at run time the focus bit changes nothing, so states 1 and 0 draw the
// same image.
TEST(ButtonStyle, Style7FocusCue) {
    TestButton button(80, 24);
    ProgramLook(button);
    button.Caption = "OK";
    button.rcCaption = {30, 7, 50, 17};
    button.nState = 1;
    button.ShowFocusRect = false;
    Draw(button);
    const QImage plain = button.Image();
    button.nState = 0;
    Draw(button);
    EXPECT_EQ(button.Image(), plain) << "no focus rectangle at run time without ShowFocusRect";

    // In the designer the default look gets a dotted rectangle 3 pixels
    // outside the caption rectangle.
    button.nState = 1;
    button.bDesignMode = true;
    Draw(button);
    // Inversion flips every colour bit, which XOR with 0xFFFFFF gives.
    const gdi::COLORREF inverted = kMarker ^ 0xFFFFFF;
    // The caption rectangle (30, 7, 50, 17) grown by 3 gives a rectangle from (27, 4); only pixels
    // with x + y even are inverted, so (27, 4) keeps the marker while (28, 4), (52, 4) and (27,
    // 19) flip.
    EXPECT_EQ(button.At(27, 4), kMarker);
    EXPECT_EQ(button.At(28, 4), inverted);
    EXPECT_EQ(button.At(52, 4), inverted);
    EXPECT_EQ(button.At(27, 19), inverted);
    EXPECT_EQ(button.At(29, 5), kMarker);
    button.Save("style7_focus_design");

    // Pressed with ShowFocusRect: the rectangle moves with the caption.
    button.bDesignMode = false;
    button.ShowFocusRect = true;
    button.nState = 1 | 2 | 4;
    Draw(button);
    // When pressed, the rectangle moves one pixel right and down with the caption, so (29, 5)
    // flips and (28, 4) stays.
    EXPECT_EQ(button.At(29, 5), inverted);
    EXPECT_EQ(button.At(28, 4), kMarker);
}

// Shape 1 with the focus ring: ring A is drawn in the dark colour on every side, no white appears
// at the top left, and the rounding corner pixel is drawn only on the right.
TEST(ButtonStyle, Style7SlantedWithFocusRing) {
    TestButton button(60, 20);
    ProgramLook(button);
    button.ButtonShape = 1;
    button.nState = 1;
    button.ShowFocusRect = true;
    Draw(button);
    const gdi::COLORREF dark = 0xA06616;
    // Ring A in the dark colour on all sides, the right corner group only.
    ExpectProbes(button, {{30, 2, dark}, {-3, 10, dark}, {30, -3, dark}, {-2, 1, 0x000000}},
                 "shape 1 focus");
    EXPECT_NE(button.At(3, 3), 0xFFFFFFu);
    button.Save("style7_shape1_focus");
}

TEST(ButtonStyle, Style2States) {
    TestButton button(60, 22);
    button.ButtonStyle = 2;
    button.cFace = 0xE0E0E0;
    button.ShowFocusRect = true;
    auto shift = [&](std::int32_t colour, int amount) {
        return static_cast<gdi::COLORREF>(
            kxButtonsDrawing::ShiftColor(colour, static_cast<std::int16_t>(amount), true));
    };
    const std::int32_t F = button.cFace;
    struct Case {
        std::int16_t state;
        bool showFocus;
        gdi::COLORREF ringALeft;
        gdi::COLORREF ringBBottom;
    };
    // The pressed colours derive from the face shifted by -32 first, then by -22 and +16.
    const std::int32_t P = kxButtonsDrawing::ShiftColor(F, -32, true);
    // Probes are ring A's left side, ring B's bottom and the 0x733C00 outline at the edges and
    // corners; rest and focus without the cue share the shifts of the face, while focus with the
    // cue and hover use fixed colours.
    const Case cases[] = {
        {0, true, shift(F, -10), shift(F, -48)},
        {1, true, 0xF0D1B5, 0xEF826B},
        {1, false, shift(F, -10), shift(F, -48)}, // focus without cue looks normal
        {4, true, 0x6BCBFF, 0x0096E7},
        {1 | 4, true, 0x6BCBFF, 0x0096E7}, // hover beats focus
        {1 | 2 | 4, true, shift(P, -22), shift(P, 16)},
    };
    for (const Case& c : cases) {
        button.nState = c.state;
        button.ShowFocusRect = c.showFocus;
        Draw(button);
        ExpectProbes(button,
                     {{2, 10, c.ringALeft},
                      {30, -2, c.ringBBottom},
                      {30, 0, 0x733C00},
                      {1, 1, 0x733C00},
                      {-2, -2, 0x733C00}},
                     "state " + std::to_string(c.state));
    }
    button.nState = 4;
    Draw(button);
    button.Save("style2_hover");

    // Disabled: only the outline, in the face darkened by 84.
    button.enabled = false;
    button.nState = 0;
    Draw(button);
    // Disabled, only the outline is drawn, in the face shifted by -84, and the inner ring pixels
    // keep the marker.
    const gdi::COLORREF outline = shift(F, -84);
    ExpectProbes(button,
                 {{30, 0, outline},
                  {0, 10, outline},
                  {-1, 10, outline},
                  {30, -1, outline},
                  {1, 1, outline},
                  {-2, 1, outline},
                  {2, 10, kMarker},
                  {1, 10, kMarker}},
                 "disabled");
}

TEST(ButtonStyle, Style3EnabledAndDisabled) {
    TestButton button(60, 22);
    button.ButtonStyle = 3;
    button.cFace = 0xC0C0C0;
    Draw(button);
    // Enabled: white one pixel inside the top, 0x666666 one pixel inside the right and along the
    // outer top and left, white along the outer right and bottom.
    ExpectProbes(button,
                 {{30, 1, 0xFFFFFF},
                  {-2, 10, 0x666666},
                  {30, 0, 0x666666},
                  {0, 10, 0x666666},
                  {-1, 10, 0xFFFFFF},
                  {30, -1, 0xFFFFFF}},
                 "enabled");
    button.nState = 2 | 4;
    Draw(button);
    ExpectProbes(button, {{30, 1, 0x8C8C8C}}, "pressed");

    // Disabled: the inner ring is not drawn and every side of the outline is 0x666666.
    button.nState = 0;
    button.enabled = false;
    Draw(button);
    ExpectProbes(button,
                 {{30, 1, kMarker},
                  {1, 10, kMarker},
                  {30, 0, 0x666666},
                  {0, 10, 0x666666},
                  {-1, 10, 0x666666},
                  {30, -1, 0x666666}},
                 "disabled");

    // The focus cue follows the caption rectangle, 3 pixels outside it.
    button.enabled = true;
    button.nState = 1;
    button.ShowFocusRect = true;
    button.Caption = "Go";
    button.rcCaption = {20, 6, 40, 16};
    Draw(button);
    // The caption rectangle (20, 6, 40, 16) grown by 3 puts the cue's corners at (17, 3), (43, 19)
    // and (17, 19).
    ExpectProbes(button, {{17, 3, 0xCC9999}, {43, 19, 0xCC9999}, {17, 19, 0xCC9999}}, "focus");
}

TEST(ButtonStyle, Style5FlatUntilHover) {
    TestButton button(60, 22);
    button.ButtonStyle = 5;
    button.cFace = 0xF0F0F0;
    button.cAmbientBack = 0x303030;
    Draw(button);
    // At rest at run time the flat style draws nothing at all.
    EXPECT_EQ(Drawn(button), 0) << "blank at run time";

    button.nState = 4;
    Draw(button);
    ExpectProbes(button, {{30, 0, 0xFFFFFF}, {-1, 10, 0x808080}}, "hover");

    // In the designer: a dotted outline in the container's colour lightened.
    button.nState = 0;
    button.userMode = false;
    Draw(button);
    // The designer's dot colour: the container's 0x303030 shifted by 172.
    const gdi::COLORREF dot = kxButtonsDrawing::ShiftColor(0x303030, 172);
    int on = 0;
    int off = 0;
    // The top row may hold only dots or untouched marker, with more than 20 of each across the 60
    // pixels, which a solid or missing line would fail.
    for (int x = 0; x < 60; ++x) {
        const gdi::COLORREF pixel = button.At(x, 0);
        ASSERT_TRUE(pixel == dot || pixel == kMarker) << x;
        (pixel == dot ? on : off)++;
    }
    EXPECT_GT(on, 20);
    EXPECT_GT(off, 20);
    EXPECT_EQ(button.At(30, 10), kMarker);
    button.Save("style5_design");
}

TEST(ButtonStyle, OtherStylesAndFocusRectangle) {
    TestButton button(50, 20);
    button.cFace = 0xC0C0C0;
    struct Case {
        std::int32_t style;
        std::int16_t state;
        std::vector<Probe> probes;
    };
    // Here the face is filled with 0xC0C0C0 instead of the marker, so pixels the frame leaves
    // alone read as that grey.
    const std::vector<Case> cases = {
        {0, 0, {{10, 0, 0xFFFFFF}, {10, 1, 0xE9E9E9}, {10, -2, 0x808080}, {10, -1, 0x000000}}},
        {0, 1, {{10, 0, 0x000000}, {10, 1, 0xFFFFFF}, {10, 2, 0xE9E9E9}, {10, -3, 0x808080}}},
        {1, 0, {{10, 0, 0x000000}, {10, 1, 0xFFFFFF}, {10, 2, 0xFFFFFF}, {10, -2, 0x808080}}},
        {1, 6, {{10, 0, 0x000000}, {10, 1, 0x808080}, {10, 2, 0xC0C0C0}, {10, -2, 0xFFFFFF}}},
        {4, 0, {{10, 0, 0xFFFFFF}, {10, -1, 0x808080}, {10, 1, 0xC0C0C0}}},
        {6, 0, {{10, 0, 0xE7E7E7}, {10, 1, 0xE7E7E7}, {-1, 10, 0x808080}}},
        // Out of range: no frame.
        {9, 1, {{10, 0, 0xC0C0C0}, {4, 4, 0xC0C0C0}}},
    };
    for (const Case& c : cases) {
        button.ButtonStyle = c.style;
        button.nState = c.state;
        button.SetButtonRegion();
        button.Fill(0xC0C0C0);
        button.DrawButtonStyle();
        ExpectProbes(button, c.probes, "style " + std::to_string(c.style));
    }

    // Styles 0, 1, 4, 5 and 6 with the focus: a dotted rectangle at
    // (4, 4, W - 4, H - 4), inverting the pixels with x + y even.
    button.ShowFocusRect = true;
    // On 50 × 20 the rectangle runs from (4, 4) to (46, 16); (4, 4), (45, 15) and (4, 10) have an
    // even x + y and flip, while (5, 4), (44, 15) and (45, 4) are odd and stay.
    for (std::int32_t style : {0, 1, 4, 5, 6}) {
        button.ButtonStyle = style;
        button.nState = 1;
        button.Fill(0xC0C0C0);
        button.DrawButtonStyle();
        const gdi::COLORREF inverted = 0xC0C0C0 ^ 0xFFFFFF;
        ExpectProbes(button,
                     {{4, 4, inverted},
                      {5, 4, 0xC0C0C0},
                      {45, 15, inverted},
                      {44, 15, 0xC0C0C0},
                      {4, 10, inverted},
                      {45, 4, 0xC0C0C0}},
                     "focus style " + std::to_string(style));
    }
}

TEST(ButtonStyle, EllipticShapes) {
    TestButton button(60, 30);
    button.ButtonStyle = 7;
    button.ButtonShape = 4;
    button.cFace = 0xEFA656;
    button.ShowFocusRect = true;
    button.nState = 1;
    button.foreColor = 0x000000;
    // Shape 4 with style 7, focus and ShowFocusRect: the only drawing is the focus ellipse, and
    // the face at (30, 10) stays the marker.
    Draw(button);
    // An ellipse inset by 3 in the fore colour, turned grey from black.
    ExpectProbes(button, {{30, 3, 0x404040}, {3, 15, 0x404040}, {30, 10, kMarker}}, "shape 4");
    button.Save("shape4_focus");

    button.ButtonShape = 6;
    Draw(button);
    // Shape 6 draws the same ellipse 2 pixels in instead of 3.
    ExpectProbes(button, {{30, 2, 0x404040}, {30, 3, kMarker}}, "shape 6");

    button.nState = 1 | 2 | 4;
    Draw(button);
    // Held down under the mouse, the elliptic shape draws nothing over the face, not even a frame.
    EXPECT_EQ(Drawn(button), 0) << "held down: no ellipse";

    // Style 5 in the designer: the whole ellipse in white.
    button.ButtonStyle = 5;
    button.nState = 0;
    button.userMode = false;
    Draw(button);
    // Style 5 in the designer traces the whole ellipse, top, left and right extremes all white.
    ExpectProbes(button, {{30, 0, 0xFFFFFF}, {0, 15, 0xFFFFFF}, {-1, 15, 0xFFFFFF}}, "style 5");
}

TEST(ButtonStyle, SlantedClosingSegment) {
    TestButton button(60, 20);
    ProgramLook(button);
    button.ButtonShape = 2;
    Draw(button);
    // With shape 2 on 60 × 20 the slanted side leaves the face ending at 39; the probes below
    // check the full bottom row, columns 0 to 58, in black.
    ASSERT_EQ(button.nFaceRight, 39);
    // Ring C's P4 (L - 1, H - 1) to (W - 1, H - 1) closes the bottom edge.
    for (int x = 0; x < 59; ++x)
        EXPECT_EQ(button.At(x, 19), 0x000000u) << x;
    button.Save("style7_shape2");
}
