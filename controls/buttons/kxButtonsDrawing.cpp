#include "controls/buttons/kxButtonsDrawing.h"

#include <algorithm>
#include <array>
#include <optional>

namespace buttons {

namespace {

gdi::COLORREF Rgb(std::int32_t colour) {
    return static_cast<gdi::COLORREF>(colour) & 0xFFFFFFu;
}

} // namespace

std::int32_t kxButtonsDrawing::ShiftColor(std::int32_t colour, std::int16_t amount, bool scaleBlue,
                                          bool keepOffBlackWhite) {
    std::vector<int> tried;
    int shift = amount;
    while (true) {
        int red = (colour & 0xFF) + shift;
        int green = (colour & 0xFF00) / 0x100 + shift;
        const int blue0 = (colour & 0xFF0000) / 0x10000;
        int blue = scaleBlue ? blue0 + (shift * blue0) / 192 : blue0 + shift;
        red = std::clamp(red, 0, 255);
        green = std::clamp(green, 0, 255);
        blue = std::clamp(blue, 0, 255);
        const std::int32_t result = red + green * 256 + blue * 65536;
        if (!keepOffBlackWhite || (result != 0 && result != 0xFFFFFF))
            return result;
        // Pure black or white: try the other direction (64 for no shift).
        // Amounts already tried would only repeat, so the result then stays.
        tried.push_back(shift);
        shift = shift == 0 ? 64 : -shift;
        if (std::find(tried.begin(), tried.end(), shift) != tried.end())
            return result;
    }
}

std::int32_t kxButtonsDrawing::ConvertColor(std::int32_t colour) {
    if (colour >= 0)
        return colour;
    return static_cast<std::int32_t>(gdi::GetSysColor(colour & 0xFF));
}

void kxButtonsDrawing::DrawGradient(std::vector<std::int32_t>& ramp, std::int32_t colour1,
                                    std::int32_t colour2) {
    if (ramp.empty())
        return;
    ramp[0] = colour1;
    const std::int64_t upper = static_cast<std::int64_t>(ramp.size()) - 1;
    if (upper == 0)
        return;
    // Entry i lies i / upper of the way from colour1 to colour2 in each
    // channel, rounded down. Worked out exactly rather than by adding up
    // fractional steps, whose rounding errors would leave the last entry one
    // below colour2.
    auto channel = [upper](std::int64_t from, std::int64_t to, std::int64_t i) {
        const std::int64_t scaled = i * (to - from);
        std::int64_t quotient = scaled / upper;
        if (scaled % upper != 0 && scaled < 0)
            --quotient;
        return std::clamp<std::int64_t>(from + quotient, 0, 255);
    };
    const std::int64_t red1 = colour1 & 0xFF;
    const std::int64_t green1 = (colour1 & 0xFF00) / 0x100;
    const std::int64_t blue1 = (colour1 & 0xFF0000) / 0x10000;
    const std::int64_t red2 = colour2 & 0xFF;
    const std::int64_t green2 = (colour2 & 0xFF00) / 0x100;
    const std::int64_t blue2 = (colour2 & 0xFF0000) / 0x10000;
    for (std::int64_t i = 1; i <= upper; ++i)
        ramp[static_cast<std::size_t>(i)] =
            static_cast<std::int32_t>(channel(green1, green2, i) * 256 + channel(red1, red2, i) +
                                      channel(blue1, blue2, i) * 65536);
}

void kxButtonsDrawing::SetDCTools(bool set, gdi::HDC hDC, int tool, std::int32_t colour,
                                  bool alsoPen, int penWidth, int penStyle) {
    auto replace = [this](gdi::HGDIOBJ object) {
        const gdi::HGDIOBJ previous = gdi::SelectObject(hMemDC, object);
        if (previous != 0 && previous != hOldPen && previous != hOldBrush)
            gdi::DeleteObject(previous);
        else if (previous == 0)
            gdi::DeleteObject(object);
    };
    if (!set) {
        for (gdi::HGDIOBJ old : {static_cast<gdi::HGDIOBJ>(hOldBrush), hOldPen}) {
            if (old == 0)
                continue;
            const gdi::HGDIOBJ previous = gdi::SelectObject(hMemDC, old);
            if (previous != 0 && previous != old)
                gdi::DeleteObject(previous);
        }
        return;
    }
    switch (tool) {
    case 0:
        replace(gdi::CreateSolidBrush(Rgb(colour)));
        if (alsoPen)
            replace(gdi::CreatePen(penStyle, penWidth, Rgb(colour)));
        break;
    case 1:
        replace(gdi::CreatePen(penStyle, penWidth, Rgb(colour)));
        break;
    case 2:
        gdi::SetTextColor(hDC, Rgb(ConvertColor(colour)));
        break;
    default:
        break;
    }
}

void kxButtonsDrawing::DrawRectangle(gdi::HDC hDC, int x1, int y1, int x2, int y2,
                                     std::int32_t fill, std::int32_t border, int penWidth,
                                     int penStyle) {
    if (border == -1) {
        SetDCTools(true, hDC, 0, fill, true, 1, gdi::PS_SOLID);
    } else {
        SetDCTools(true, hDC, 0, fill);
        SetDCTools(true, hDC, 1, border, false, penWidth, penStyle);
    }
    gdi::Rectangle(hMemDC, x1, y1, x2, y2);
}

void kxButtonsDrawing::DrawGradientFace(std::int32_t colour1, std::int32_t colour2) {
    const int SW = ScaleWidth();
    const int SH = ScaleHeight();
    const bool alongY = GradientMode == 3 || GradientMode == 4;
    const int extent = alongY ? SH : SW;
    if (extent <= 0)
        return;
    const int screen = gdi::GetSystemMetrics(alongY ? gdi::SM_CYSCREEN : gdi::SM_CXSCREEN);
    int count = extent;
    int step = 1;
    if (screen / extent < 4) {
        count = extent / 2;
        step = 2;
    }
    if (count <= 0)
        return;
    std::vector<std::int32_t> ramp(static_cast<std::size_t>(count));
    DrawGradient(ramp, colour1, colour2);
    gdi::RECT band = alongY ? gdi::RECT{0, 0, SW, step} : gdi::RECT{0, 0, step, SH};
    const bool forward = GradientMode % 2 != 0;
    for (int i = 0; i < count; ++i) {
        const std::int32_t colour = ramp[static_cast<std::size_t>(forward ? i : count - 1 - i)];
        DrawRectangle(hMemDC, band.left, band.top, band.right, band.bottom, colour, -1, 0, 0);
        if (alongY) {
            band.top += step;
            band.bottom += step;
        } else {
            band.left += step;
            band.right += step;
        }
    }
}

bool kxButtonsDrawing::GetButtonState(bool bPressed, bool bMouseOver, bool bFocus,
                                      bool bTrackingAsked) const {
    if (bPressed && (nState & kStatePressed) == 0)
        return false;
    if (bMouseOver && (nState & kStateMouseOver) == 0)
        return false;
    if (bFocus && (nState & kStateFocus) == 0)
        return false;
    if (bTrackingAsked && !bTracking)
        return false;
    return true;
}

kxButtonsDrawing::RingPoints kxButtonsDrawing::RingAt(Ring ring) const {
    const int W = ScaleWidth();
    const int H = ScaleHeight();
    const int L = nFaceLeft;
    const int R = nFaceRight;
    const int l = (ButtonShape == 1 || ButtonShape == 3) ? 1 : 0;
    const int r = (ButtonShape == 2 || ButtonShape == 3) ? 1 : 0;
    switch (ring) {
    case RingA:
        return {{{L + 2 - 4 * l, H - 3},
                 {2 + 2 * l, 2},
                 {R - 3 + 3 * r, 2},
                 {W - 3 - 3 * r, H - 3},
                 {L + 1 - 4 * l, H - 3},
                 {}}};
    case RingB:
        return {{{L + 1 - 3 * l, H - 2},
                 {1 + l, 1},
                 {R - 2 + 2 * r, 1},
                 {W - 2 - 2 * r, H - 2},
                 {L - 4 * l, H - 2},
                 {}}};
    case RingC:
        break;
    }
    return {{{L - l, H - 1 + l},
             {0, 0},
             {R - 1 + r, 0},
             {W - 1, H - 1 + r},
             {L - 1 - 2 * l, H - 1},
             {W - 1, H - 1}}};
}

void kxButtonsDrawing::Pen(std::int32_t colour, int penStyle) {
    SetDCTools(true, hMemDC, 1, colour, false, 1, penStyle);
}

void kxButtonsDrawing::Run(Ring ring, std::initializer_list<int> indexes) {
    const RingPoints points = RingAt(ring);
    std::vector<gdi::POINT> run;
    for (int index : indexes)
        run.push_back(points.p[index]);
    gdi::Polyline(hMemDC, run.data(), static_cast<int>(run.size()));
}

void kxButtonsDrawing::ClosingSegment() {
    if (ButtonShape == 2 || ButtonShape == 3)
        Run(RingC, {4, 5});
}

void kxButtonsDrawing::FocusRing(Ring ring) {
    const bool focused = GetButtonState(false, false, true);
    const bool pressed = GetButtonState(true, true);
    const bool cue = ShowFocusRect || bDesignMode;
    if (!(focused && !pressed && cue && ButtonShape > 0))
        return;
    std::int32_t base = cFace;
    if (ButtonStyle == 5)
        base = cAmbientBack;
    else if (ButtonStyle == 3)
        base = 0xCC9999;
    Pen(ShiftColor(base, -32, false, true));
    Closed(ring);
}

void kxButtonsDrawing::DrawEllipticFrame() {
    const int W = ScaleWidth();
    const int H = ScaleHeight();
    const bool focused = GetButtonState(false, false, true);
    const bool pressed = GetButtonState(true, true);
    const bool down = (nState & kStatePressed) != 0;
    const bool over = (nState & kStateMouseOver) != 0;
    const bool cue = ShowFocusRect || bDesignMode;
    const bool ringFocus = focused && !pressed && cue && ButtonShape > 0;

    gdi::SelectClipRgn(hMemDC, 0);
    if (!AmbientUserMode() && ButtonStyle == 5) {
        Pen(0xFFFFFF);
        gdi::Arc(hMemDC, 0, 0, W, H, 0, 0, 0, 0);
    }
    std::optional<std::int32_t> ring;
    if (ringFocus || (over && ShowFocusRect && ButtonStyle == 2)) {
        switch (ButtonStyle) {
        case 2:
            if (over && !down)
                ring = 0x0096E7;
            else if (!down)
                ring = 0xEF826B;
            break;
        case 3:
            ring = 0xCC9999;
            break;
        case 5:
            ring = ShiftColor(cAmbientBack, -32, false, true);
            break;
        default:
            if (!down)
                ring = ConvertColor(BaseForeColor());
            break;
        }
    }
    if (ring) {
        Pen(ShiftColor(*ring, 0, false, true));
        const int k = ButtonShape == 6 ? 2 : 3;
        gdi::Arc(hMemDC, k, k, W - k, H - k, 0, 0, 0, 0);
    }
    gdi::SelectClipRgn(hMemDC, hClipRgn);
}

void kxButtonsDrawing::DrawFrame() {
    const int W = ScaleWidth();
    const int H = ScaleHeight();
    const std::int32_t F = cFace;
    const bool focused = GetButtonState(false, false, true);
    const bool pressed = GetButtonState(true, true);
    const bool down = (nState & kStatePressed) != 0;
    const bool over = (nState & kStateMouseOver) != 0;
    const bool cue = ShowFocusRect || bDesignMode;
    const bool ringFocus = focused && !pressed && cue && ButtonShape > 0;
    const int S = pressed ? 2 : (focused ? 1 : 0);
    const bool leftUpright = nFaceLeft == 0;
    const bool rightUpright = W == nFaceRight;
    auto pixel = [this](int x, int y, std::int32_t colour) {
        gdi::SetPixel(hMemDC, x, y, Rgb(colour));
    };
    auto runs = [this](Ring ring, std::int32_t topLeft, std::int32_t bottomRight) {
        Pen(topLeft);
        TopLeft(ring);
        Pen(bottomRight);
        BottomRight(ring);
    };

    switch (ButtonStyle) {
    case 7: {
        const std::int32_t D = ShiftColor(F, -64, true);
        std::int32_t a = 0xFFFFFF;
        std::int32_t b = F;
        std::int32_t c = ShiftColor(F, 31, true);
        std::int32_t d = D;
        if (pressed) {
            a = ShiftColor(D, -32);
            b = D;
            c = ShiftColor(D, -64);
            d = ShiftColor(D, -16);
        }
        if (ringFocus) {
            Pen(D);
            TopLeft(RingA);
            BottomRight(RingA);
        } else {
            runs(RingA, a, b);
        }
        runs(RingB, c, d);
        Pen(0x000000);
        Closed(RingC);
        ClosingSegment();
        if (leftUpright) {
            pixel(3, 3, a);
            pixel(1, H - 3, b);
            pixel(2, 2, c);
            pixel(1, H - 2, 0x000000);
            pixel(1, 1, 0x000000);
        }
        if (rightUpright) {
            pixel(W - 4, H - 4, b);
            pixel(W - 3, 1, b);
            pixel(W - 3, H - 3, d);
            pixel(W - 2, H - 2, 0x000000);
            pixel(W - 2, 1, 0x000000);
        }
        break;
    }
    case 0: {
        static constexpr std::array<std::int32_t, 3> ringBTopLeft = {0xE9E9E9, 0xFFFFFF, 0x808080};
        static constexpr std::array<std::int32_t, 3> ringBBottomRight = {0x808080, 0x000000,
                                                                         0x808080};
        runs(RingA, S == 1 ? 0xE9E9E9 : F, S == 1 ? 0x808080 : F);
        runs(RingB, ringBTopLeft[S], ringBBottomRight[S]);
        runs(RingC, focused ? 0x000000 : 0xFFFFFF, 0x000000);
        ClosingSegment();
        break;
    }
    case 1:
        if (!pressed) {
            if (ringFocus)
                FocusRing(RingA);
            else
                runs(RingA, 0xFFFFFF, 0x808080);
        }
        if (pressed)
            runs(RingB, 0x808080, 0xFFFFFF);
        else
            runs(RingB, 0xFFFFFF, 0x808080);
        Pen(0x000000);
        Closed(RingC);
        ClosingSegment();
        break;
    case 2: {
        if (!BaseEnabled()) {
            const std::int32_t outline = ShiftColor(F, -84, true);
            Pen(outline);
            Closed(RingC);
            ClosingSegment();
            if (leftUpright) {
                pixel(1, H - 2, outline);
                pixel(1, 1, outline);
            }
            if (rightUpright) {
                pixel(W - 2, H - 2, outline);
                pixel(W - 2, 1, outline);
            }
            break;
        }
        const int T = (over && !down) ? 3 : pressed ? 2 : (focused && cue) ? 1 : 0;
        const std::int32_t P = ShiftColor(F, -32, true);
        auto shift = [](std::int32_t colour, int amount) {
            return ShiftColor(colour, static_cast<std::int16_t>(amount), true);
        };
        // Ring A left, top, right, bottom, then ring B left, top, right,
        // bottom, in the colour of the state.
        const std::array<std::array<std::int32_t, 4>, 8> edges = {{
            {shift(F, -10), 0xF0D1B5, shift(P, -22), 0x6BCBFF},
            {shift(F, 10), 0xF7D7BD, shift(P, -24), 0x8CDBFF},
            {shift(F, -24), 0xF0D1B5, F, 0x6BCBFF},
            {shift(F, -32), 0xE7AE8C, shift(P, 10), 0x31B2FF},
            {shift(F, -5), 0xE7AE8C, shift(P, -32), 0x31B2FF},
            {shift(F, 16), 0xFFDFBF, shift(P, -32), 0xA6E9FF},
            {shift(F, -36), 0xE7AE8C, shift(P, 5), 0x31B2FF},
            {shift(F, -48), 0xEF826B, shift(P, 16), 0x0096E7},
        }};
        for (std::size_t edge = 0; edge < edges.size(); ++edge) {
            Pen(edges[edge][static_cast<std::size_t>(T)]);
            const int from = static_cast<int>(edge % 4);
            Run(edge < 4 ? RingA : RingB, {from, from + 1});
        }
        Pen(0x733C00);
        Closed(RingC);
        ClosingSegment();
        if (leftUpright) {
            pixel(1, H - 2, 0x733C00);
            pixel(1, 1, 0x733C00);
        }
        if (rightUpright) {
            pixel(W - 2, H - 2, 0x733C00);
            pixel(W - 2, 1, 0x733C00);
        }
        break;
    }
    case 3:
        FocusRing(RingA);
        if (BaseEnabled())
            runs(RingB, pressed ? ShiftColor(0x808080, 12) : 0xFFFFFF, ShiftColor(0x808080, -26));
        runs(RingC, 0x666666, BaseEnabled() ? 0xFFFFFF : 0x666666);
        ClosingSegment();
        break;
    case 4:
        FocusRing(RingB);
        if (pressed)
            runs(RingC, 0x808080, 0xFFFFFF);
        else
            runs(RingC, 0xFFFFFF, 0x808080);
        ClosingSegment();
        break;
    case 5:
        FocusRing(RingA);
        if (over) {
            if (pressed)
                runs(RingC, 0x808080, 0xFFFFFF);
            else
                runs(RingC, 0xFFFFFF, 0x808080);
            ClosingSegment();
        } else if (!AmbientUserMode()) {
            FocusRing(RingB);
            Pen(ShiftColor(cAmbientBack, 172), gdi::PS_DOT);
            Closed(RingC);
            ClosingSegment();
        }
        break;
    case 6: {
        const std::int32_t light = ShiftColor(0xDFDFDF, 8);
        FocusRing(RingA);
        if (pressed) {
            runs(RingB, 0x808080, light);
            runs(RingC, 0x808080, light);
        } else {
            runs(RingB, light, 0x808080);
            runs(RingC, light, 0x808080);
        }
        ClosingSegment();
        break;
    }
    default:
        break;
    }
}

void kxButtonsDrawing::DrawFocusCue() {
    const int H = ScaleHeight();
    const bool focused = GetButtonState(false, false, true);
    const bool cue = ShowFocusRect || bDesignMode;
    if (ButtonShape != 0 || !focused || !cue)
        return;
    const gdi::RECT around = Caption.empty() ? rcPicture : rcCaption;
    switch (ButtonStyle) {
    case 0:
    case 1:
    case 4:
    case 5:
    case 6: {
        const gdi::RECT rect{nFaceLeft + 4, 4, nFaceRight - 4, H - 4};
        gdi::DrawFocusRect(hMemDC, &rect);
        break;
    }
    case 3: {
        Pen(0xCC9999);
        const std::array<gdi::POINT, 5> points = {{{around.left - 3, around.top - 3},
                                                   {around.right + 3, around.top - 3},
                                                   {around.right + 3, around.bottom + 3},
                                                   {around.left - 3, around.bottom + 3},
                                                   {around.left - 3, around.top - 3}}};
        gdi::Polyline(hMemDC, points.data(), static_cast<int>(points.size()));
        break;
    }
    case 7: {
        const int p = GetButtonState(true, true) ? 1 : 0;
        const gdi::RECT rect{around.left - 3 + p, around.top - 3 + p, around.right + 3 + p,
                             around.bottom + 3 + p};
        gdi::DrawFocusRect(hMemDC, &rect);
        break;
    }
    default:
        break;
    }
}

void kxButtonsDrawing::DrawButtonStyle() {
    if (ButtonShape >= 4 && ButtonShape <= 6) {
        DrawEllipticFrame();
        return;
    }
    DrawFrame();
    DrawFocusCue();
}

void kxButtonsDrawing::CutCorners(gdi::HRGN region, bool left, bool right) {
    const int W = ScaleWidth();
    const int H = ScaleHeight();
    auto cut = [region](gdi::HRGN shape) {
        gdi::CombineRgn(region, region, shape, gdi::RGN_DIFF);
        gdi::DeleteObject(shape);
    };
    auto triangle = [](gdi::POINT a, gdi::POINT b, gdi::POINT c) {
        const std::array<gdi::POINT, 3> points = {a, b, c};
        return gdi::CreatePolygonRgn(points.data(), 3, gdi::WINDING);
    };
    switch (ButtonStyle) {
    case 1:
        if (left) {
            cut(gdi::CreateRectRgn(0, 0, 1, 1));
            cut(gdi::CreateRectRgn(0, H - 1, 1, H));
        }
        if (right) {
            cut(gdi::CreateRectRgn(W - 1, H - 1, W, H));
            cut(gdi::CreateRectRgn(W - 1, 0, W, 1));
        }
        break;
    case 2:
    case 7:
        if (left) {
            cut(triangle({0, 0}, {2, 0}, {0, 2}));
            cut(triangle({0, H}, {3, H}, {0, H - 3}));
        }
        if (right) {
            cut(triangle({W, 0}, {W - 2, 0}, {W, 2}));
            cut(triangle({W, H}, {W - 3, H}, {W, H - 3}));
        }
        break;
    case 3:
        if (!BaseEnabled())
            break;
        if (left)
            cut(gdi::CreateRectRgn(0, H - 1, 1, H));
        if (right)
            cut(gdi::CreateRectRgn(W - 1, 0, W, 1));
        break;
    default:
        break;
    }
}

bool kxButtonsDrawing::SetButtonRegion() {
    int W = ScaleWidth();
    const int H = ScaleHeight();
    nFaceLeft = 0;
    nFaceRight = W;
    if (hClipRgn != 0) {
        gdi::SelectClipRgn(hMemDC, 0);
        gdi::DeleteObject(hClipRgn);
        hClipRgn = 0;
    }
    bool widened = false;
    gdi::HRGN region = 0;
    if (ButtonShape == 0) {
        region = gdi::CreateRectRgn(0, 0, W + 1, H + 1);
        CutCorners(region, true, true);
    } else if (ButtonShape >= 4 && ButtonShape <= 6) {
        region = gdi::CreateEllipticRgn(0, 0, W + 1, H + 1);
    } else {
        const int s = H + 1;
        int w = W;
        while (w - s < 5)
            w += 5;
        if (w != W) {
            bDelayDraw = true;
            SetBaseWidthPixels(w);
            bDelayDraw = false;
            widened = true;
            // The face limits follow the new width.
            W = ScaleWidth();
            nFaceRight = W;
        }
        const int x = W - s;
        std::array<gdi::POINT, 4> points = {{{0, 0}, {0, H + 1}, {W + 1, H + 1}, {W + 1, 0}}};
        if (ButtonShape == 1 || ButtonShape == 3) {
            points[1] = {s, H + 1};
            nFaceLeft = s;
        }
        if (ButtonShape == 2 || ButtonShape == 3) {
            points[3] = {x + 1, 0};
            nFaceRight = x;
        }
        region = gdi::CreatePolygonRgn(points.data(), 4, gdi::WINDING);
        CutCorners(region, ButtonShape == 2, ButtonShape == 1);
    }
    gdi::SetWindowRgn(BasehWnd(), region, true);
    if (nFaceRight == 0)
        nFaceRight = W;
    return widened;
}

} // namespace buttons
