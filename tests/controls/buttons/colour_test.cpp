// Colour arithmetic, drawing tools and the gradient face of the button.

#include "tests/controls/buttons/button_fixture.h"

#include <gtest/gtest.h>

using buttons::kxButtonsDrawing;

// ShiftColor adds the shift to each 8-bit channel and clamps the result to 0..255. So 0xD08737
// plus 31 moves every byte by 0x1F to 0xEFA656, while white plus 31 stays white.
TEST(ButtonColour, ShiftColor) {
    struct Case {
        std::int32_t colour;
        std::int16_t amount;
        bool scaleBlue;
        bool keepOff;
        std::int32_t expected;
    };
    // With blue scaled, only the top byte (blue in a COLORREF) takes the scaled shift. For
    // 0xEFA656 and −64, blue 239 moves by −64 × 239 / 192 = −79.67, kept as −79, to 0xA0, while
    // green and red move the plain −64 to 0x66 and 0x16. When kept off, a zero shift that ends in
    // black or white becomes a move of 64 away, giving 0x404040 from black and 0xBFBFBF from
    // white.
    const Case cases[] = {
        {0x808080, 12, false, false, 0x8C8C8C},
        {0xFFFFFF, 31, false, false, 0xFFFFFF},
        {0x000000, -32, false, false, 0x000000},
        {0xD08737, 31, false, false, 0xEFA656},
        {0x808080, -26, false, false, 0x666666},
        {0xDFDFDF, 8, false, false, 0xE7E7E7},
        // Blue scaled: the shift times blue \ 192, truncated toward zero.
        {0xEFA656, 31, true, false, 0xFFC575},
        {0xEFA656, -64, true, false, 0xA06616},
        {0x008040, 20, true, false, 0x009454},
        {0x008040, -20, true, false, 0x006C2C},
        // Kept off black and white: tried again the other way.
        {0xFFFFFF, 31, false, true, 0xE0E0E0},
        {0x000000, 0, false, true, 0x404040},
        {0x000000, -32, false, true, 0x202020},
        {0xC0C0C0, 0, false, true, 0xC0C0C0},
        {0xFFFFFF, 0, false, true, 0xBFBFBF},
        // Both directions end in black or white: the last result stays.
        {0xFFFFFF, 300, false, true, 0x000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kxButtonsDrawing::ShiftColor(c.colour, c.amount, c.scaleBlue, c.keepOff),
                  c.expected)
            << std::hex << c.colour << " " << std::dec << c.amount;
}

// A colour with the top bit set names a system colour and is looked up: 0x8000000F becomes
// 0xF0F0F0 and 0x80000012 becomes black. Plain RGB values, zero included, pass through unchanged.
TEST(ButtonColour, ConvertColor) {
    EXPECT_EQ(kxButtonsDrawing::ConvertColor(static_cast<std::int32_t>(0x8000000Fu)), 0xF0F0F0);
    EXPECT_EQ(kxButtonsDrawing::ConvertColor(static_cast<std::int32_t>(0x80000012u)), 0x000000);
    EXPECT_EQ(kxButtonsDrawing::ConvertColor(0xD08737), 0xD08737);
    EXPECT_EQ(kxButtonsDrawing::ConvertColor(0), 0);
}

TEST(ButtonColour, GradientRamp) {
    std::vector<std::int32_t> one(1);
    kxButtonsDrawing::DrawGradient(one, 0x123456, 0xFFFFFF);
    EXPECT_EQ(one[0], 0x123456) << "a ramp of one entry holds colour1";

    // Each channel takes its share of the difference, truncated toward zero. Over three entries,
    // blue runs 0x00, 0x7F, 0xFF and red runs 0xFF, 0x80, 0x01.
    std::vector<std::int32_t> three(3);
    kxButtonsDrawing::DrawGradient(three, 0x0000FF, 0xFF0001);
    EXPECT_EQ(three, (std::vector<std::int32_t>{0x0000FF, 0x7F0080, 0xFF0001}));

    // Every length ends exactly in colour2 and never goes back.
    for (std::size_t length : {2u, 40u, 79u, 80u, 100u, 120u}) {
        std::vector<std::int32_t> ramp(length);
        kxButtonsDrawing::DrawGradient(ramp, 0xEFA656, 0xFFFFFF);
        EXPECT_EQ(ramp.front(), 0xEFA656);
        EXPECT_EQ(ramp.back(), 0xFFFFFF) << length;
        // Every channel of 0xEFA656 lies below 0xFF, so each byte must rise or hold from one entry
        // to the next.
        for (std::size_t i = 1; i < length; ++i)
            for (int shift : {0, 8, 16})
                EXPECT_GE((ramp[i] >> shift) & 0xFF, (ramp[i - 1] >> shift) & 0xFF);
        // The buffer still holds the rising ramp, so the last entry must come from this new,
        // falling draw.
        kxButtonsDrawing::DrawGradient(ramp, 0xFFFFFF, 0x000000);
        EXPECT_EQ(ramp.back(), 0x000000) << length;
    }
}

TEST(ButtonColour, GradientFaceDirections) {
    TestButton button(40, 20);
    const std::int32_t from = 0xEFA656;
    const std::int32_t to = 0xFFFFFF;
    std::vector<std::int32_t> ramp(40);
    kxButtonsDrawing::DrawGradient(ramp, from, to);
    std::vector<std::int32_t> rows(20);
    kxButtonsDrawing::DrawGradient(rows, from, to);

    // Mode 1 runs the width-long ramp left to right, and mode 2 mirrors it. Mode 3 runs the
    // height-long ramp downward, and mode 4 mirrors that. The black fill matches no ramp colour,
    // so an undrawn pixel fails.
    for (int mode = 1; mode <= 4; ++mode) {
        button.GradientMode = mode;
        button.Fill(0x000000);
        button.DrawGradientFace(from, to);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 40; ++x) {
                std::int32_t expected = 0;
                switch (mode) {
                case 1:
                    expected = ramp[static_cast<std::size_t>(x)];
                    break;
                case 2:
                    expected = ramp[static_cast<std::size_t>(39 - x)];
                    break;
                case 3:
                    expected = rows[static_cast<std::size_t>(y)];
                    break;
                default:
                    expected = rows[static_cast<std::size_t>(19 - y)];
                    break;
                }
                // ASSERT ends the test at the first wrong pixel rather than reporting all 3200.
                ASSERT_EQ(button.At(x, y), static_cast<gdi::COLORREF>(expected))
                    << "mode " << mode << " at " << x << "," << y;
            }
        }
    }
    // Mode 2 on 40 pixels: colour2 at the left, colour1 at the right.
    button.GradientMode = 2;
    button.DrawGradientFace(from, to);
    EXPECT_EQ(button.At(0, 5), 0xFFFFFFu);
    EXPECT_EQ(button.At(39, 5), 0xEFA656u);
    button.GradientMode = 1;
    button.DrawGradientFace(from, to);
    button.Save("gradient_mode1");
}

TEST(ButtonColour, TallGradientUsesBandsOfTwo) {
    const int screen = gdi::GetSystemMetrics(gdi::SM_CYSCREEN);
    ASSERT_GT(screen, 0);
    const int height = screen / 3; // taller than a quarter of the screen
    TestButton button(10, height);
    button.GradientMode = 3;
    button.Fill(0x000000);
    button.DrawGradientFace(0x000000, 0xFFFFFF);
    // A face taller than a quarter of the screen is drawn in two-row bands, with one ramp entry
    // per band. A 1080-pixel screen gives height 360 and 180 entries, with rows 358 and 359 taking
    // ramp[179].
    std::vector<std::int32_t> ramp(static_cast<std::size_t>(height / 2));
    kxButtonsDrawing::DrawGradient(ramp, 0x000000, 0xFFFFFF);
    for (int band = 0; band < height / 2; ++band) {
        EXPECT_EQ(button.At(3, 2 * band), static_cast<gdi::COLORREF>(ramp[band]));
        EXPECT_EQ(button.At(3, 2 * band + 1), static_cast<gdi::COLORREF>(ramp[band]));
    }
}

// A button without width or height draws no bands: a back buffer still of the
// earlier size keeps every pixel it had, whatever the gradient's direction.
TEST(ButtonColour, ZeroSizeDrawsNothing) {
    // A zero width and a zero height are each tried on a fresh 20 × 20 button, in all four
    // directions.
    for (auto [w, h] : {std::pair{0, 20}, std::pair{20, 0}}) {
        TestButton button(20, 20);
        button.Fill(0x123456);
        button.widget.resize(w, h);
        for (int mode = 1; mode <= 4; ++mode) {
            button.GradientMode = mode;
            button.DrawGradientFace(0x000000, 0xFFFFFF);
        }
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(button.At(x, y), 0x123456u) << w << "x" << h << " at " << x << "," << y;
    }
}

TEST(ButtonColour, RectanglesAndTools) {
    TestButton button(10, 10);
    button.Fill(0xFFFFFF);
    // The arguments are left, top, right and bottom, with right and bottom exclusive. So 2, 3, 6,
    // 5 fills the 4 × 2 pixels from (2, 3) to (5, 4).
    button.DrawRectangle(button.hMemDC, 2, 3, 6, 5, 0x123456);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(button.At(x, y),
                      (x >= 2 && x < 6 && y >= 3 && y < 5) ? 0x123456u : 0xFFFFFFu);
    // A border of its own colour.
    button.DrawRectangle(button.hMemDC, 0, 0, 4, 4, 0x00FF00, 0x0000FF, 1, gdi::PS_SOLID);
    // (0, 0) and (3, 2) lie on the one-pixel blue border of the 4 × 4 square, and (1, 1) is the
    // green fill inside it.
    EXPECT_EQ(button.At(0, 0), 0x0000FFu);
    EXPECT_EQ(button.At(3, 2), 0x0000FFu);
    EXPECT_EQ(button.At(1, 1), 0x00FF00u);

    // Tool 2 sets the text colour, converting system colours.
    button.SetDCTools(true, button.hMemDC, 2, static_cast<std::int32_t>(0x8000000Fu));
    EXPECT_EQ(gdi::GetTextColor(button.hMemDC), 0xF0F0F0u);
    // Restoring puts the first pen and brush back.
    button.SetDCTools(true, button.hMemDC, 1, 0x0000FF);
    // Swapping the old pen in and straight back only reads the handle of the pen that tool 1
    // selected.
    const gdi::HPEN mine = gdi::SelectObject(button.hMemDC, button.hOldPen);
    gdi::SelectObject(button.hMemDC, mine);
    button.SetDCTools(false, button.hMemDC);
    // SelectObject returns the old pen here only if the restore had already selected it.
    EXPECT_EQ(gdi::SelectObject(button.hMemDC, button.hOldPen), button.hOldPen);
    EXPECT_FALSE(gdi::DeleteObject(mine)) << "the replaced pen was deleted";
}
