// Device contexts, pixels, lines, blits, regions, text and icons, checked
// pixel by pixel.

#include "platform/gdi/gdi.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>
#include <set>
#include <utility>
#include <vector>

using namespace gdi;

namespace {

// A memory context holding a colour bitmap of the given size, filled white.
struct Canvas {
    // A memory context built from the screen context that GetDC(0) returns.
    HDC dc = 0;
    HBITMAP bitmap = 0;
    // The bitmap the context held before ours was selected; the destructor puts it back.
    HBITMAP first = 0;

    Canvas(int width, int height, bool mono = false) {
        dc = CreateCompatibleDC(GetDC(0));
        // A mono canvas gets a one-plane, one-bit bitmap; otherwise the bitmap follows the screen
        // context's format.
        bitmap = mono ? CreateBitmap(width, height, 1, 1)
                      : CreateCompatibleBitmap(GetDC(0), width, height);
        first = SelectObject(dc, bitmap);
        // Every canvas starts white, which Marked treats as untouched.
        PatBlt(dc, 0, 0, width, height, WHITENESS);
    }
    ~Canvas() {
        // Restoring the original bitmap first means ours is no longer selected when DeleteObject
        // runs.
        SelectObject(dc, first);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Pixels set to a colour other than white.
    std::set<std::pair<int, int>> Marked() const {
        std::set<std::pair<int, int>> marked;
        // The alpha byte is masked off so that only the colour counts. A canvas that nothing was
        // drawn on gives an empty set.
        QImage image = ImageOf(bitmap);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                    marked.insert({x, y});
        return marked;
    }
};

// The result of a raster operation for one bit combination, read from the
// operation's index the way the reference tables list it.
bool Expected(std::uint32_t rop, bool p, bool s, bool d) {
    // Bits 16 to 23 of the operation code hold its result table; for 0x00220326 the index is 0x22.
    const unsigned index = (rop >> 16) & 0xFF;
    // The pattern, source and destination bits pick one of eight bits of the index. For example, p
    // false, s false, d true gives bit 1, and (0x22 >> 1) & 1 is 1. p and s true with d false
    // gives bit 6, which is 0 in 0x22.
    const unsigned bit = (p ? 4u : 0u) + (s ? 2u : 0u) + (d ? 1u : 0u);
    return ((index >> bit) & 1u) != 0;
}

std::set<std::pair<int, int>> RegionPixels(const QRegion& region) {
    std::set<std::pair<int, int>> pixels;
    // QRect's right and bottom are inclusive, hence the <= bounds.
    for (const QRect& rect : region)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                pixels.insert({x, y});
    return pixels;
}

// The operations run through both truth-table tests. Expected reads each one's result from its own
// code, so a code needs no table of its own.
const std::uint32_t kRops[] = {SRCCOPY, WHITENESS, 0x00220326, SRCAND, SRCPAINT, 0x00B8074A};

} // namespace

TEST(GdiContext, NewContextDefaultsAndSelection) {
    Canvas canvas(4, 4);
    // A new context starts with black text on a white background in MM_TEXT mode.
    EXPECT_EQ(GetTextColor(canvas.dc), 0x000000u);
    EXPECT_EQ(GetBkColor(canvas.dc), 0xFFFFFFu);
    EXPECT_EQ(GetMapMode(canvas.dc), MM_TEXT);
    // SetTextColor returns the previous colour.
    EXPECT_EQ(SetTextColor(canvas.dc, 0x123456), 0x000000u);
    EXPECT_EQ(GetTextColor(canvas.dc), 0x123456u);

    HPEN red = CreatePen(PS_SOLID, 1, 0x0000FF);
    HPEN blue = CreatePen(PS_SOLID, 1, 0xFF0000);
    // SelectObject returns what it replaced, here the context's own pen.
    HPEN original = SelectObject(canvas.dc, red);
    EXPECT_NE(original, 0u);
    EXPECT_EQ(SelectObject(canvas.dc, blue), red);
    EXPECT_FALSE(DeleteObject(blue)) << "a selected pen is not deleted";
    EXPECT_FALSE(DeleteObject(original)) << "the context's own pen is not deleted";
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_FALSE(DeleteObject(red)) << "a deleted handle is unknown";
    // Putting the original pen back hands out blue, which can then be deleted.
    EXPECT_EQ(SelectObject(canvas.dc, original), blue);
    EXPECT_TRUE(DeleteObject(blue));

    // A bitmap selected in one context cannot go into another.
    HDC other = CreateCompatibleDC(canvas.dc);
    // 0 means refused: the bitmap stays selected in canvas, and other keeps the bitmap it started
    // with.
    EXPECT_EQ(SelectObject(other, canvas.bitmap), 0u);
    // A context holding a monochrome bitmap makes monochrome bitmaps.
    HBITMAP mono = CreateCompatibleBitmap(other, 2, 2);
    BITMAP info;
    // GetObjectA fills the BITMAP and returns the number of bytes written, here the whole struct.
    ASSERT_EQ(GetObjectA(mono, sizeof(info), &info), static_cast<int>(sizeof(info)));
    EXPECT_EQ(info.bmBitsPixel, 1);
    EXPECT_EQ(info.bmWidth, 2);
    EXPECT_TRUE(DeleteObject(mono));
    EXPECT_TRUE(DeleteDC(other));

    // x 4 lies just past a bitmap 4 pixels wide.
    EXPECT_EQ(GetPixel(canvas.dc, 4, 0), CLR_INVALID);
    // SetPixel returns the colour it actually set.
    EXPECT_EQ(SetPixel(canvas.dc, 1, 2, 0x00AB12), 0x00AB12u);
    EXPECT_EQ(GetPixel(canvas.dc, 1, 2), 0x00AB12u);
    EXPECT_EQ(ImageOf(canvas.bitmap).pixel(1, 2), qRgb(0x12, 0xAB, 0x00))
        << "colours are &H00BBGGRR: red in the low byte";
}

TEST(GdiSystem, FixedColourTable) {
    // GetSysColor answers fixed values for these indexes and 0 for 99, which the table does not
    // hold.
    EXPECT_EQ(GetSysColor(15), 0xF0F0F0u);
    EXPECT_EQ(GetSysColor(18), 0x000000u);
    EXPECT_EQ(GetSysColor(5), 0xFFFFFFu);
    EXPECT_EQ(GetSysColor(99), 0u);
    // Only a positive value is checked, because the screen height depends on the machine that runs
    // the test.
    EXPECT_GT(GetSystemMetrics(SM_CYSCREEN), 0);
}

TEST(GdiBlit, RasterOperationTruthTablesOnColour) {
    // Classic operand bytes: pattern F0, source CC, destination AA give the
    // operation's index in each channel; the complements check every bit the
    // other way round.
    for (std::uint32_t rop : kRops) {
        // Each operation runs once with the plain operand bytes and once with their complements.
        for (bool inverted : {false, true}) {
            // At bit b of a byte, the bits of F0, CC and AA form the number b, so each result byte
            // equals the index; 0x00220326 gives 0x222222. With the complements, bit b reads index
            // bit 7 - b, so 0x22 gives 0x444444.
            const COLORREF p = inverted ? 0x0F0F0F : 0xF0F0F0;
            const COLORREF s = inverted ? 0x333333 : 0xCCCCCC;
            const COLORREF d = inverted ? 0x555555 : 0xAAAAAA;
            // Fresh one-pixel canvases for each case keep one result out of the next case.
            Canvas source(1, 1);
            Canvas dest(1, 1);
            SetPixel(source.dc, 0, 0, s);
            SetPixel(dest.dc, 0, 0, d);
            HBRUSH brush = CreateSolidBrush(p);
            // The brush selected into the destination supplies the pattern operand.
            HBRUSH old = SelectObject(dest.dc, brush);
            ASSERT_TRUE(BitBlt(dest.dc, 0, 0, 1, 1, source.dc, 0, 0, rop));
            COLORREF expected = 0;
            // Expected is applied to each of the 24 colour bits, so all three channels are
            // checked.
            for (int bit = 0; bit < 24; ++bit)
                if (Expected(rop, (p >> bit) & 1, (s >> bit) & 1, (d >> bit) & 1))
                    expected |= 1u << bit;
            EXPECT_EQ(GetPixel(dest.dc, 0, 0), expected) << std::hex << rop;
            SelectObject(dest.dc, old);
            DeleteObject(brush);
        }
    }
}

TEST(GdiBlit, RasterOperationTruthTablesOnMonochrome) {
    // Eight pixels hold every pattern, source and destination combination.
    for (std::uint32_t rop : kRops) {
        for (bool p : {false, true}) {
            // The true argument makes these one-bit CreateBitmap canvases.
            Canvas source(4, 1, true);
            Canvas dest(4, 1, true);
            for (int i = 0; i < 4; ++i) {
                // Pixel i takes its source bit from i & 2 and its destination bit from i & 1, so i
                // from 0 to 3 covers all four pairs. White stands for 1 and black for 0.
                SetPixel(source.dc, i, 0, (i & 2) ? 0xFFFFFF : 0);
                SetPixel(dest.dc, i, 0, (i & 1) ? 0xFFFFFF : 0);
            }
            HBRUSH brush = CreateSolidBrush(p ? 0xFFFFFF : 0);
            HBRUSH old = SelectObject(dest.dc, brush);
            // WHITENESS takes no source operand, so PatBlt draws it; its index has every bit set,
            // and Expected gives white in each case.
            if (rop == WHITENESS)
                ASSERT_TRUE(PatBlt(dest.dc, 0, 0, 4, 1, rop));
            else
                ASSERT_TRUE(BitBlt(dest.dc, 0, 0, 4, 1, source.dc, 0, 0, rop));
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(GetPixel(dest.dc, i, 0), Expected(rop, p, i & 2, i & 1) ? 0xFFFFFFu : 0u)
                    << std::hex << rop << " p " << p << " case " << i;
            SelectObject(dest.dc, old);
            DeleteObject(brush);
        }
    }
}

TEST(GdiBlit, MonochromeConversions) {
    // Colour to mono: 1 exactly where the source equals the source context's
    // background colour.
    Canvas colour(3, 1);
    // Pixel 1 differs from the background by one step of green, showing that the match must be
    // exact.
    SetPixel(colour.dc, 0, 0, 0x00FF00);
    SetPixel(colour.dc, 1, 0, 0x00FE00);
    SetPixel(colour.dc, 2, 0, 0x000000);
    SetBkColor(colour.dc, 0x00FF00);
    Canvas mono(3, 1, true);
    ASSERT_TRUE(BitBlt(mono.dc, 0, 0, 3, 1, colour.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(mono.dc, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(GetPixel(mono.dc, 1, 0), 0u);
    EXPECT_EQ(GetPixel(mono.dc, 2, 0), 0u);

    // Mono to colour: 1 becomes the destination's background colour, 0 its
    // text colour.
    Canvas dest(3, 1);
    // Both colours come from the destination context, not from the mono source.
    SetBkColor(dest.dc, 0x112233);
    SetTextColor(dest.dc, 0x445566);
    ASSERT_TRUE(BitBlt(dest.dc, 0, 0, 3, 1, mono.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(dest.dc, 0, 0), 0x112233u);
    EXPECT_EQ(GetPixel(dest.dc, 1, 0), 0x445566u);
    EXPECT_EQ(GetPixel(dest.dc, 2, 0), 0x445566u);
}

TEST(GdiBlit, StretchNearestAndClip) {
    Canvas source(2, 2);
    SetPixel(source.dc, 0, 0, 0x0000FF);
    SetPixel(source.dc, 1, 0, 0x00FF00);
    SetPixel(source.dc, 0, 1, 0xFF0000);
    SetPixel(source.dc, 1, 1, 0x000000);
    Canvas dest(5, 4);
    // Each source pixel fills a 2 × 2 block: (1, 1) comes from source (0, 0) and (2, 1) from
    // source (1, 0).
    ASSERT_TRUE(StretchBlt(dest.dc, 0, 0, 4, 4, source.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(GetPixel(dest.dc, 1, 1), 0x0000FFu);
    EXPECT_EQ(GetPixel(dest.dc, 2, 1), 0x00FF00u);
    EXPECT_EQ(GetPixel(dest.dc, 1, 2), 0xFF0000u);
    EXPECT_EQ(GetPixel(dest.dc, 3, 3), 0x000000u);
    // Column 4 lies outside the 4-wide target and stays white.
    EXPECT_EQ(GetPixel(dest.dc, 4, 0), 0xFFFFFFu);

    // The clip region limits every drawing call.
    HRGN clip = CreateRectRgn(1, 1, 3, 3);
    // The clip covers pixels 1 and 2 on each axis, since a right and bottom of 3 are exclusive.
    SelectClipRgn(dest.dc, clip);
    // The checks below expect the clip to still apply after the handle is deleted, so the context
    // uses its own copy of the region.
    DeleteObject(clip);
    PatBlt(dest.dc, 0, 0, 5, 4, WHITENESS);
    // 0 removes the clip, so the reads below see the whole bitmap.
    SelectClipRgn(dest.dc, 0);
    EXPECT_EQ(GetPixel(dest.dc, 1, 1), 0xFFFFFFu);
    // Outside the clip, the stretched pixels survive the white fill.
    EXPECT_EQ(GetPixel(dest.dc, 0, 0), 0x0000FFu);
    EXPECT_EQ(GetPixel(dest.dc, 3, 3), 0x000000u);
}

TEST(GdiLines, PolylineDrawsStartAndLeavesOutEnd) {
    struct Case {
        std::vector<POINT> points;
        std::set<std::pair<int, int>> pixels;
    };
    // Each case lists exactly the pixels drawn. The final point is never drawn, a diagonal steps
    // one pixel on both axes, and a zero-length segment draws nothing.
    const Case cases[] = {
        {{{0, 0}, {4, 0}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {{{4, 1}, {1, 1}}, {{4, 1}, {3, 1}, {2, 1}}},
        {{{0, 0}, {3, 0}, {3, 2}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}}},
        {{{0, 0}, {3, 3}}, {{0, 0}, {1, 1}, {2, 2}}},
        {{{5, 5}, {5, 5}}, {}},
        // Each run ends one pixel before its corner; the next run starts there.
        {{{1, 4}, {1, 1}, {4, 1}}, {{1, 4}, {1, 3}, {1, 2}, {1, 1}, {2, 1}, {3, 1}}},
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 8);
        HPEN pen = CreatePen(PS_SOLID, 1, 0x000000);
        HPEN old = SelectObject(canvas.dc, pen);
        ASSERT_TRUE(Polyline(canvas.dc, c.points.data(), static_cast<int>(c.points.size())));
        EXPECT_EQ(canvas.Marked(), c.pixels);
        SelectObject(canvas.dc, old);
        DeleteObject(pen);
    }
}

TEST(GdiLines, DottedPenPattern) {
    Canvas canvas(14, 2);
    HPEN pen = CreatePen(PS_DOT, 1, 0x0000FF);
    HPEN old = SelectObject(canvas.dc, pen);
    SetBkColor(canvas.dc, 0x00FF00);
    // TRANSPARENT leaves the gaps between dots untouched, so row 0 shows white there.
    SetBkMode(canvas.dc, TRANSPARENT);
    const POINT row0[] = {{0, 0}, {13, 0}};
    Polyline(canvas.dc, row0, 2);
    // OPAQUE fills the gaps with the background colour, so row 1 alternates between red and green.
    SetBkMode(canvas.dc, OPAQUE);
    const POINT row1[] = {{0, 1}, {13, 1}};
    Polyline(canvas.dc, row1, 2);
    // x stops at 12 because the end point 13 is never drawn.
    for (int x = 0; x < 13; ++x) {
        // Dots run three pixels on and three off: x 0 to 2 drawn, 3 to 5 gap, 6 to 8 drawn.
        const bool on = x % 6 < 3;
        EXPECT_EQ(GetPixel(canvas.dc, x, 0), on ? 0x0000FFu : 0xFFFFFFu) << x;
        EXPECT_EQ(GetPixel(canvas.dc, x, 1), on ? 0x0000FFu : 0x00FF00u) << x;
    }
    SelectObject(canvas.dc, old);
    DeleteObject(pen);
}

TEST(GdiShapes, RectangleCoversHalfOpenArea) {
    Canvas canvas(8, 8);
    HPEN pen = CreatePen(PS_SOLID, 1, 0x000000);
    HBRUSH brush = CreateSolidBrush(0x000000);
    HPEN oldPen = SelectObject(canvas.dc, pen);
    HBRUSH oldBrush = SelectObject(canvas.dc, brush);
    // Pen and brush are both black, so outline and fill merge. Right 5 and bottom 4 are exclusive,
    // which gives x 2 to 4 and y 1 to 3: nine pixels.
    ASSERT_TRUE(Rectangle(canvas.dc, 2, 1, 5, 4));
    std::set<std::pair<int, int>> expected;
    for (int y = 1; y < 4; ++y)
        for (int x = 2; x < 5; ++x)
            expected.insert({x, y});
    EXPECT_EQ(canvas.Marked(), expected);
    // A one-pixel rectangle covers one pixel.
    Canvas dot(3, 3);
    SelectObject(dot.dc, pen);
    SelectObject(dot.dc, brush);
    // The same rule at its smallest: left 1 and right 2 cover column 1 only.
    Rectangle(dot.dc, 1, 1, 2, 2);
    EXPECT_EQ(dot.Marked(), (std::set<std::pair<int, int>>{{1, 1}}));
    SelectObject(dot.dc, oldPen);
    SelectObject(dot.dc, oldBrush);
    SelectObject(canvas.dc, oldPen);
    SelectObject(canvas.dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST(GdiShapes, FocusRectInvertsEveryOtherBorderPixel) {
    Canvas canvas(10, 8);
    // With right 9 and bottom 7 exclusive, the border is columns 1 and 8 and rows 1 and 6.
    const RECT rect{1, 1, 9, 7};
    ASSERT_TRUE(DrawFocusRect(canvas.dc, &rect));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool border =
                x >= 1 && x < 9 && y >= 1 && y < 7 && (x == 1 || x == 8 || y == 1 || y == 6);
            // A border pixel is inverted where x + y is even: (1, 1) turns black and (2, 1) stays
            // white.
            const bool inverted = border && (x + y) % 2 == 0;
            EXPECT_EQ(GetPixel(canvas.dc, x, y), inverted ? 0u : 0xFFFFFFu) << x << "," << y;
        }
    }
    // Drawing inverts the pixels, so a second call restores every pixel it changed.
    DrawFocusRect(canvas.dc, &rect);
    EXPECT_TRUE(canvas.Marked().empty()) << "drawing it twice restores the pixels";
}

TEST(GdiShapes, EllipseOutlineLiesInItsRegion) {
    for (auto [w, h] : {std::pair{20, 12}, std::pair{7, 7}, std::pair{31, 10}}) {
        // The canvas is two pixels larger so that any pixel past the box's right or bottom would
        // be seen.
        Canvas canvas(w + 2, h + 2);
        HPEN pen = CreatePen(PS_SOLID, 1, 0x000000);
        HPEN old = SelectObject(canvas.dc, pen);
        // With start and end both at (0, 0), the checks expect a full, closed outline.
        ASSERT_TRUE(Arc(canvas.dc, 0, 0, w, h, 0, 0, 0, 0));
        const auto outline = canvas.Marked();
        // The region is one pixel larger than the arc's box, and the outline must fall inside it.
        HRGN region = CreateEllipticRgn(0, 0, w + 1, h + 1);
        const auto inside = RegionPixels(RegionOf(region));
        DeleteObject(region);
        // Keeps the loop below from passing on an empty outline.
        ASSERT_FALSE(outline.empty());
        for (const auto& pixel : outline) {
            EXPECT_TRUE(inside.count(pixel)) << pixel.first << "," << pixel.second;
            EXPECT_LT(pixel.first, w);
            EXPECT_LT(pixel.second, h);
            // Symmetric about both axes.
            EXPECT_TRUE(outline.count({w - 1 - pixel.first, pixel.second}));
            EXPECT_TRUE(outline.count({pixel.first, h - 1 - pixel.second}));
        }
        // The ends of both axes are reached.
        EXPECT_TRUE(outline.count({0, h / 2}));
        // The halves are integers: for 7 × 7 this checks (0, 3) and (3, 0).
        EXPECT_TRUE(outline.count({w / 2, 0}));
        // The region holds the outline and what it encloses, nothing else.
        for (const auto& pixel : inside)
            EXPECT_TRUE(pixel.first < w && pixel.second < h);
        // A pen of width 2 adds the ring just inside.
        Canvas wide(w, h);
        // The pen of width 2 is drawn on a canvas exactly w by h. Every pixel of the thin outline
        // must reappear, and some must be added.
        HPEN pen2 = CreatePen(PS_SOLID, 2, 0x000000);
        HPEN old2 = SelectObject(wide.dc, pen2);
        Arc(wide.dc, 0, 0, w, h, 0, 0, 0, 0);
        const auto thick = wide.Marked();
        for (const auto& pixel : outline)
            EXPECT_TRUE(thick.count(pixel));
        EXPECT_GT(thick.size(), outline.size());
        SelectObject(wide.dc, old2);
        DeleteObject(pen2);
        SelectObject(canvas.dc, old);
        DeleteObject(pen);
    }
}

TEST(GdiRegions, PolygonPixelsFollowTopLeftRule) {
    // Triangles as the button cuts its corners of an 80 × 24 outline.
    struct Case {
        std::vector<POINT> points;
        std::set<std::pair<int, int>> pixels;
    };
    // Vertices on the right or bottom edge exclude the pixels there. The first triangle covers (0,
    // 0), (1, 0) and (0, 1), but not (1, 1) on its diagonal.
    const Case cases[] = {
        {{{0, 0}, {2, 0}, {0, 2}}, {{0, 0}, {1, 0}, {0, 1}}},
        {{{0, 24}, {3, 24}, {0, 21}}, {{0, 22}, {0, 23}, {1, 23}}},
        {{{80, 0}, {78, 0}, {80, 2}}, {{78, 0}, {79, 0}, {79, 1}}},
        {{{80, 24}, {77, 24}, {80, 21}}, {{79, 22}, {78, 23}, {79, 23}}},
        {{{0, 0}, {0, 3}, {2, 3}, {2, 0}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}},
    };
    for (const Case& c : cases) {
        HRGN region = CreatePolygonRgn(c.points.data(), static_cast<int>(c.points.size()), WINDING);
        // RegionOf turns the handle into a QRegion so that RegionPixels can list each covered
        // pixel.
        EXPECT_EQ(RegionPixels(RegionOf(region)), c.pixels);
        DeleteObject(region);
    }
    // A self-crossing outline: winding fills the overlap, alternate leaves it.
    const POINT twice[] = {{0, 0}, {4, 0}, {4, 2}, {0, 2}, {0, 0}, {4, 0}, {4, 2}, {0, 2}};
    // The outline goes round the 4 × 2 rectangle twice, so every point inside has a winding number
    // of 2.
    HRGN winding = CreatePolygonRgn(twice, 8, WINDING);
    HRGN alternate = CreatePolygonRgn(twice, 8, ALTERNATE);
    // WINDING fills all 4 × 2 = 8 pixels.
    EXPECT_EQ(RegionPixels(RegionOf(winding)).size(), 8u);
    // ALTERNATE fills by the parity of crossings; two crossings put every point outside, so the
    // region is empty.
    EXPECT_TRUE(RegionOf(alternate).isEmpty());
    DeleteObject(winding);
    DeleteObject(alternate);
}

TEST(GdiRegions, CombineAndHitTest) {
    HRGN region = CreateRectRgn(0, 0, 4, 4);
    HRGN hole = CreateRectRgn(1, 1, 3, 3);
    // The 4 × 4 square minus its 2 × 2 centre leaves a ring, which is reported as COMPLEXREGION.
    EXPECT_EQ(CombineRgn(region, region, hole, RGN_DIFF), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(region, 0, 0));
    EXPECT_FALSE(PtInRegion(region, 1, 1));
    // The right edge at 4 is exclusive.
    EXPECT_FALSE(PtInRegion(region, 4, 0));
    // RGN_COPY ignores the third operand, 0 here, and leaves a single rectangle.
    EXPECT_EQ(CombineRgn(region, hole, 0, RGN_COPY), SIMPLEREGION);
    // region now equals hole, so the difference is empty.
    EXPECT_EQ(CombineRgn(region, region, hole, RGN_DIFF), NULLREGION);
    // 12345 names no region, so the call fails with RGN_ERROR.
    EXPECT_EQ(CombineRgn(region, 12345, hole, RGN_OR), RGN_ERROR);
    DeleteObject(region);
    DeleteObject(hole);
}

TEST(GdiText, PixelsAreExactlyTheTextColour) {
    LOGFONTA font;
    // A negative height asks for the character height rather than the cell height.
    font.lfHeight = -12;
    font.lfWeight = 700;
    std::strcpy(font.lfFaceName, "Times New Roman");
    HFONT hFont = CreateFontIndirectA(&font);
    Canvas canvas(120, 40);
    HFONT old = SelectObject(canvas.dc, hFont);
    // TRANSPARENT keeps the white background under the glyphs.
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, 0x404040);
    RECT rect{0, 0, 120, 40};
    // -1 means the string is NUL-terminated; the return value is the height of the drawn text.
    const int height = DrawTextA(canvas.dc, "Next >", -1, &rect, DT_CENTER | DT_WORDBREAK);
    EXPECT_GT(height, 10);
    const QImage image = ImageOf(canvas.bitmap);
    int text = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const COLORREF pixel = GetPixel(canvas.dc, x, y);
            // Each pixel is either white or exactly the text colour, so no blended edge pixels are
            // drawn.
            ASSERT_TRUE(pixel == 0xFFFFFF || pixel == 0x404040) << x << "," << y;
            text += pixel == 0x404040;
        }
    }
    // At least 20 text pixels show that glyphs were drawn at all.
    EXPECT_GT(text, 20);
    // Saves the rendering next to the test binary so that a person can look at it.
    image.save(QDir(QCoreApplication::applicationDirPath()).filePath("gdi_text.png"));
    SelectObject(canvas.dc, old);
    DeleteObject(hFont);
}

TEST(GdiText, MeasuringLinesPrefixesAndBreaks) {
    LOGFONTA font;
    font.lfHeight = -12;
    std::strcpy(font.lfFaceName, "Times New Roman");
    HFONT hFont = CreateFontIndirectA(&font);
    Canvas canvas(200, 100);
    HFONT old = SelectObject(canvas.dc, hFont);
    // DT_CALCRECT measures without drawing. Only the width bounds the rectangle; right and bottom
    // come back as the text's width and height.
    auto measure = [&](const char* text, int width = 200, unsigned flags = DT_WORDBREAK) {
        RECT rect{0, 0, width, 0};
        DrawTextA(canvas.dc, text, -1, &rect, DT_CALCRECT | flags);
        return std::pair{rect.right, rect.bottom};
    };
    // The baseline: one line whose "&" is a prefix and draws no ampersand.
    const auto one = measure("A&B");
    EXPECT_EQ(measure("A&&B").first, measure("A&B", 200, DT_WORDBREAK | DT_NOPREFIX).first)
        << "\"&&\" shows one ampersand";
    EXPECT_LT(one.first, measure("A&&B").first) << "a single ampersand takes no room";
    const auto lines = measure("One\r\nTwo");
    // CR LF gives two lines, measuring twice the height of one.
    EXPECT_EQ(lines.second, 2 * one.second) << "CR LF breaks the line";
    // Two words that fit in 200 pixels stay on one line.
    EXPECT_EQ(measure("One Two", 200).second, one.second);
    const int word = measure("Three").first;
    // A width of word + 2 fits one "Three" but not two with a space, so the text takes three
    // lines.
    const auto wrapped = measure("Three Three Three", word + 2);
    EXPECT_EQ(wrapped.second, 3 * one.second) << "words wrap to the width";
    // The measured width is that of the widest line, the single word.
    EXPECT_EQ(wrapped.first, word);
    EXPECT_EQ(measure("Three", word / 2).first, word) << "a long word stays whole";

    // Alignment: the same line drawn left, centred and right.
    SetBkMode(canvas.dc, TRANSPARENT);
    // Draws "I" in a box 100 wide starting at x 10 and returns the leftmost marked column; 1000
    // means nothing was found.
    auto leftmost = [&](unsigned flags) {
        PatBlt(canvas.dc, 0, 0, 200, 100, WHITENESS);
        RECT rect{10, 0, 110, 30};
        DrawTextA(canvas.dc, "I", -1, &rect, flags);
        const auto marked = canvas.Marked();
        int x = 1000;
        for (const auto& pixel : marked)
            x = std::min(x, pixel.first);
        return x;
    };
    const int left = leftmost(DT_LEFT);
    const int centre = leftmost(DT_CENTER);
    const int right = leftmost(DT_RIGHT);
    const int width = measure("I").first;
    EXPECT_GE(left, 10);
    // Centring leaves half of the spare width, 100 - width, on the left; right alignment leaves
    // all of it there.
    EXPECT_EQ(centre - left, (100 - width) / 2);
    EXPECT_EQ(right - left, 100 - width);
    SelectObject(canvas.dc, old);
    DeleteObject(hFont);
}

TEST(GdiImages, IconsDrawByAlphaAndCopiesScale) {
    QImage source(2, 2, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgba(255, 0, 0, 255));
    source.setPixel(1, 0, qRgba(0, 255, 0, 0));
    source.setPixel(0, 1, qRgba(0, 0, 255, 255));
    // A half-alpha black pixel over white should mix to the grey 0x7F7F7F.
    source.setPixel(1, 1, qRgba(0, 0, 0, 128));
    HICON icon = CreateIconFromImage(source);
    Canvas canvas(4, 4);
    // Sizes of 0 draw the icon at its own size, 2 × 2 at (1, 1).
    ASSERT_TRUE(DrawIconEx(canvas.dc, 1, 1, icon, 0, 0, 0, 0, DI_NORMAL));
    // Opaque red lands as 0x0000FF, red being the low byte.
    EXPECT_EQ(GetPixel(canvas.dc, 1, 1), 0x0000FFu);
    EXPECT_EQ(GetPixel(canvas.dc, 2, 1), 0xFFFFFFu) << "transparent pixels leave the face";
    EXPECT_EQ(GetPixel(canvas.dc, 1, 2), 0xFF0000u);
    EXPECT_EQ(GetPixel(canvas.dc, 2, 2), 0x7F7F7Fu) << "half alpha mixes";

    // When scaling 2 × 2 to 4 × 4, (1, 1) comes from source (0, 0), which is red. (2, 0) comes
    // from source (1, 0), which is still fully transparent.
    HICON big = CopyImage(icon, IMAGE_ICON, 4, 4, 0);
    EXPECT_EQ(ImageOf(big).size(), QSize(4, 4));
    EXPECT_EQ(ImageOf(big).pixel(1, 1), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(ImageOf(big).pixel(2, 0)), 0);
    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(icon, &info));
    // The mask is white at (1, 0), where alpha is 0, and black at (0, 0), where the pixel is
    // opaque.
    EXPECT_EQ(ImageOf(info.hbmMask).pixel(1, 0), 0xFFFFFFFFu) << "mask is 1 where transparent";
    EXPECT_EQ(ImageOf(info.hbmMask).pixel(0, 0), 0xFF000000u);
    BITMAP bm;
    EXPECT_EQ(GetObjectA(icon, sizeof(bm), &bm), 0) << "an icon is no bitmap";
    // The colour bitmap from GetIconInfo is an ordinary bitmap of the icon's width, with its bits
    // present.
    ASSERT_GT(GetObjectA(info.hbmColor, sizeof(bm), &bm), 0);
    EXPECT_EQ(bm.bmWidth, 2);
    EXPECT_NE(bm.bmBits, nullptr);
    // GetIconInfo hands out two bitmaps, which the caller deletes.
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    DestroyIcon(big);
    DestroyIcon(icon);

    // Red grows by 10 per column and green by 10 per row.
    QImage picture(4, 2, QImage::Format_RGB32);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            picture.setPixel(x, y, qRgb(x * 10, y * 10, 0));
    HBITMAP bitmap = CreateBitmapFromImage(picture);
    // Halving 4 × 2 to 2 × 1 makes output (1, 0) red 20, the value of source column 2 in row 0.
    HBITMAP half = CopyImage(bitmap, IMAGE_BITMAP, 2, 1, 0);
    const QImage halfImage = ImageOf(half);
    ASSERT_EQ(halfImage.size(), QSize(2, 1));
    EXPECT_EQ(halfImage.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(halfImage.pixel(1, 0), qRgb(20, 0, 0));
    // Copying a bitmap as an icon fails and returns 0.
    EXPECT_EQ(CopyImage(bitmap, IMAGE_ICON, 2, 2, 0), 0u) << "a bitmap is no icon";
    DeleteObject(half);
    DeleteObject(bitmap);
}
