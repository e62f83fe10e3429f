/*
 * Draws the frames and focus cues of an owner-drawn button into the memory device context hMemDC,
 * fills gradient faces, and shapes the button's window region. SetButtonRegion builds the region
 * from ButtonShape and sets the face limits nFaceLeft and nFaceRight. RingAt places three nested
 * rings of points from those limits: C on the edge, B one pixel in, A two in. DrawButtonStyle is
 * the drawing entry: elliptic shapes get arcs, and the others get a frame chosen by ButtonStyle
 * plus a focus cue. Pens and brushes go through SetDCTools, and the frames read the pressed,
 * mouse-over and focus bits of nState.
 */
#include "controls/buttons/kxButtonsDrawing.h"

#include <algorithm>
#include <array>
#include <optional>

namespace buttons {

namespace {

// Keeps only the low 24 bits, so any flag byte is dropped; -1 (0xFFFFFFFF) becomes 0xFFFFFF.
gdi::COLORREF Rgb(std::int32_t colour) {
    return static_cast<gdi::COLORREF>(colour) & 0xFFFFFFu;
}

// The fixed colours of the frames (&HBBGGRR).
constexpr std::int32_t kWhite = 0xFFFFFF;
constexpr std::int32_t kBlack = 0x000000;
constexpr std::int32_t kGrey = 0x808080;          // the shadow edges
constexpr std::int32_t kLightGrey = 0xE9E9E9;     // style 0's highlight
constexpr std::int32_t kThemedOutline = 0x733C00; // style 2's outer ring
constexpr std::int32_t kOutlinedEdge = 0x666666;  // style 3's outer ring
constexpr std::int32_t kDoubleLight = 0xDFDFDF;   // style 6's light edges, before their shift

} // namespace

// Adds the shift to each channel and clamps it to 0..255. With scaleBlue, blue moves by
// shift*blue/192 instead. For example, 0x808080 by -26 gives 0x666666. With scaleBlue, blue 128
// shifted by -32 moves by -4096/192, truncated to -21, giving 107.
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
        // Retrying flips the direction. White with shift 0 stays white, shift 64 still clamps to
        // white, then -64 gives 0xBFBFBF. A nonzero amount gets at most two tries and zero at most
        // three.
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

// Non-negative values are RGB already. A negative value is read as a system colour whose index is
// the low byte, so 0x80000005 asks GetSysColor for index 5.
std::int32_t kxButtonsDrawing::ConvertColor(std::int32_t colour) {
    if (colour >= 0)
        return colour;
    return static_cast<std::int32_t>(gdi::GetSysColor(colour & 0xFF));
}

// Fills the caller's ramp in place. An empty ramp is left untouched, and a one-entry ramp gets
// colour1 only.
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
        // Division is rounded toward minus infinity for falling channels too. From 255 to 0 over
        // upper 4, entry 1 is -255/4: truncation gives -63, the correction gives -64, so the value
        // is 191. From 0 to 255, entry 1 is 63 and entry 4 is exactly 255.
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

// Tool 0 selects a solid brush, plus a pen of the same colour when alsoPen is set. Tool 1 selects
// a pen. Tool 2 sets the text colour on hDC after resolving system colours. Any other tool does
// nothing. Brushes and pens always go into hMemDC.
void kxButtonsDrawing::SetDCTools(bool set, gdi::HDC hDC, int tool, std::int32_t colour,
                                  bool alsoPen, int penWidth, int penStyle) {
    auto replace = [this](gdi::HGDIOBJ object) {
        // The object pushed out is deleted unless it is one of the saved originals hOldPen or
        // hOldBrush. If selection fails and returns 0, the new object is deleted instead.
        const gdi::HGDIOBJ previous = gdi::SelectObject(hMemDC, object);
        if (previous != 0 && previous != hOldPen && previous != hOldBrush)
            gdi::DeleteObject(previous);
        else if (previous == 0)
            gdi::DeleteObject(object);
    };
    // Restoring puts back each saved original that is nonzero and deletes whatever created object
    // it displaces.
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

// A border of -1 outlines the rectangle in the fill colour with a one-pixel solid pen. Any other
// border value gets its own pen of penWidth and penStyle.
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
    // GradientMode 3 and 4 stack horizontal bands down the height; any other mode lays vertical
    // bands across the width.
    const bool alongY = GradientMode == 3 || GradientMode == 4;
    const int extent = alongY ? SH : SW;
    if (extent <= 0)
        return;
    const int screen = gdi::GetSystemMetrics(alongY ? gdi::SM_CYSCREEN : gdi::SM_CXSCREEN);
    int count = extent;
    int step = 1;
    // A face wider than a quarter of the screen is drawn in two-pixel bands with half as many ramp
    // entries. For example, on a 1080-pixel screen an extent of 300 gives 1080/300 = 3, so 150
    // bands of 2 pixels; an extent of 200 gives 200 bands of 1 pixel.
    if (screen / extent < 4) {
        count = extent / 2;
        step = 2;
    }
    if (count <= 0)
        return;
    std::vector<std::int32_t> ramp(static_cast<std::size_t>(count));
    DrawGradient(ramp, colour1, colour2);
    gdi::RECT band = alongY ? gdi::RECT{0, 0, SW, step} : gdi::RECT{0, 0, step, SH};
    // Odd modes run from colour1 to colour2; even modes read the ramp backwards.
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

// Each flag asked for must be set, and flags not asked for are ignored, so asking for nothing
// gives true. For example, (true, true) holds only while both the pressed and the mouse-over bits
// are set.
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
    // l and r are 1 when the left or right side is slanted (shapes 1 and 3 on the left, 2 and 3 on
    // the right), pulling the points onto the slant.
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
    // Points run bottom-left, top-left, top-right, bottom-right, then back near the start. Only
    // ring C fills the sixth point, which ClosingSegment uses. For W=100, H=30, shape 0 and the
    // face spanning the width, ring C is (0,29),(0,0),(99,0),(99,29),(-1,29),(99,29).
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

// Draws one polyline through the chosen ring points, in the order given, with the currently
// selected pen.
void kxButtonsDrawing::Run(Ring ring, std::initializer_list<int> indexes) {
    const RingPoints points = RingAt(ring);
    std::vector<gdi::POINT> run;
    for (int index : indexes)
        run.push_back(points.p[index]);
    gdi::Polyline(hMemDC, run.data(), static_cast<int>(run.size()));
}

// Only shapes 2 and 3 draw this segment: the bottom line of ring C from its fifth point to its
// sixth, across to the right edge.
void kxButtonsDrawing::ClosingSegment() {
    if (ButtonShape == 2 || ButtonShape == 3)
        Run(RingC, {4, 5});
}

void kxButtonsDrawing::FocusRing(Ring ring) {
    if (!CurrentFrameState().focusRing)
        return;
    // The base colour is the face, the ambient back colour for style 5, or a fixed colour for
    // style 3. It is darkened by 32 while kept off pure black and white.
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
    const FrameState state = CurrentFrameState();
    const bool down = state.down;

    // Clipping is lifted so that arcs on the ellipse edge are not cut, and hClipRgn is selected
    // again at the end. Arc with identical start and end points draws the whole ellipse.
    gdi::SelectClipRgn(hMemDC, 0);
    if (!AmbientUserMode() && ButtonStyle == 5) {
        Pen(kWhite);
        gdi::Arc(hMemDC, 0, 0, W, H, 0, 0, 0, 0);
    }
    std::optional<std::int32_t> ring;
    // A ring is drawn when the focus ring applies, or for style 2 when the mouse is over the
    // button with ShowFocusRect set. Style 2 and the default styles skip it while the button is
    // held down.
    if (state.focusRing || (state.over && ShowFocusRect && ButtonStyle == 2)) {
        switch (ButtonStyle) {
        case 2:
            if (state.over && !down)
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
        // A shift of 0 changes only pure black or white: a black foreground becomes 0x404040.
        Pen(ShiftColor(*ring, 0, false, true));
        const int k = ButtonShape == 6 ? 2 : 3;
        gdi::Arc(hMemDC, k, k, W - k, H - k, 0, 0, 0, 0);
    }
    gdi::SelectClipRgn(hMemDC, hClipRgn);
}

kxButtonsDrawing::FrameState kxButtonsDrawing::CurrentFrameState() const {
    FrameState state;
    state.focused = GetButtonState(false, false, true);
    // pressed needs the pressed bit and the mouse-over bit together. down is the pressed bit
    // alone, so it stays true while the button is held with the pointer off it.
    state.pressed = GetButtonState(true, true);
    state.down = (nState & kStatePressed) != 0;
    state.over = (nState & kStateMouseOver) != 0;
    state.cue = ShowFocusRect || bDesignMode;
    // The focus ring needs focus, no press, a visible cue and a shape other than 0.
    state.focusRing = state.focused && !state.pressed && state.cue && ButtonShape > 0;
    return state;
}

void kxButtonsDrawing::Pixel(int x, int y, std::int32_t colour) {
    gdi::SetPixel(hMemDC, x, y, Rgb(colour));
}

void kxButtonsDrawing::Runs(Ring ring, std::int32_t topLeft, std::int32_t bottomRight) {
    Pen(topLeft);
    TopLeft(ring);
    Pen(bottomRight);
    BottomRight(ring);
}

void kxButtonsDrawing::OutlineCorners(std::int32_t colour) {
    const int W = ScaleWidth();
    const int H = ScaleHeight();
    // Only a side whose face reaches the edge, that is an upright side, gets its two corner pixels
    // just inside ring C painted.
    if (nFaceLeft == 0) {
        Pixel(1, H - 2, colour);
        Pixel(1, 1, colour);
    }
    if (nFaceRight == W) {
        Pixel(W - 2, H - 2, colour);
        Pixel(W - 2, 1, colour);
    }
}

void kxButtonsDrawing::DrawFrame() {
    const FrameState state = CurrentFrameState();
    // Styles outside 0 to 7 draw no frame.
    switch (ButtonStyle) {
    case 0:
        DrawClassicFrame(state);
        break;
    case 1:
        DrawRaisedFrame(state);
        break;
    case 2:
        DrawThemedFrame(state);
        break;
    case 3:
        DrawOutlinedFrame(state);
        break;
    case 4:
        DrawThinFrame(state);
        break;
    case 5:
        DrawHoverFrame(state);
        break;
    case 6:
        DrawDoubleFrame(state);
        break;
    case 7:
        DrawGlassFrame(state);
        break;
    default:
        break;
    }
}

void kxButtonsDrawing::DrawClassicFrame(const FrameState& state) {
    // By state: 0 normal, 1 focused, 2 pressed.
    const std::size_t look = state.pressed ? 2 : (state.focused ? 1 : 0);
    static constexpr std::array<std::int32_t, 3> middleTopLeft = {kLightGrey, kWhite, kGrey};
    static constexpr std::array<std::int32_t, 3> middleBottomRight = {kGrey, kBlack, kGrey};
    const bool focusedLook = look == 1;
    Runs(RingA, focusedLook ? kLightGrey : cFace, focusedLook ? kGrey : cFace);
    Runs(RingB, middleTopLeft[look], middleBottomRight[look]);
    Runs(RingC, state.focused ? kBlack : kWhite, kBlack);
    ClosingSegment();
}

void kxButtonsDrawing::DrawRaisedFrame(const FrameState& state) {
    // When pressed, ring A is not drawn at all, and ring B swaps to grey at the top-left for a
    // sunken look.
    if (!state.pressed) {
        if (state.focusRing)
            FocusRing(RingA);
        else
            Runs(RingA, kWhite, kGrey);
    }
    if (state.pressed)
        Runs(RingB, kGrey, kWhite);
    else
        Runs(RingB, kWhite, kGrey);
    Pen(kBlack);
    Closed(RingC);
    ClosingSegment();
}

void kxButtonsDrawing::DrawThemedFrame(const FrameState& state) {
    const std::int32_t face = cFace;
    // A disabled themed button gets only a darkened outline, the face shifted by -84 with blue
    // scaled, on ring C and its upright corners.
    if (!BaseEnabled()) {
        const std::int32_t outline = ShiftColor(face, -84, true);
        Pen(outline);
        Closed(RingC);
        ClosingSegment();
        OutlineCorners(outline);
        return;
    }
    // The column of the edge colours below: 0 normal, 1 focused with the cue
    // shown, 2 pressed, 3 under the mouse and not held down.
    const std::size_t look = (state.over && !state.down)    ? 3
                             : state.pressed                ? 2
                             : (state.focused && state.cue) ? 1
                                                            : 0;
    const std::int32_t pressedFace = ShiftColor(face, -32, true);
    auto shift = [](std::int32_t colour, int amount) {
        return ShiftColor(colour, static_cast<std::int16_t>(amount), true);
    };
    // Ring A left, top, right, bottom, then ring B left, top, right, bottom,
    // in the colour of each look.
    const std::array<std::array<std::int32_t, 4>, 8> edges = {{
        {shift(face, -10), 0xF0D1B5, shift(pressedFace, -22), 0x6BCBFF},
        {shift(face, 10), 0xF7D7BD, shift(pressedFace, -24), 0x8CDBFF},
        {shift(face, -24), 0xF0D1B5, face, 0x6BCBFF},
        {shift(face, -32), 0xE7AE8C, shift(pressedFace, 10), 0x31B2FF},
        {shift(face, -5), 0xE7AE8C, shift(pressedFace, -32), 0x31B2FF},
        {shift(face, 16), 0xFFDFBF, shift(pressedFace, -32), 0xA6E9FF},
        {shift(face, -36), 0xE7AE8C, shift(pressedFace, 5), 0x31B2FF},
        {shift(face, -48), 0xEF826B, shift(pressedFace, 16), 0x0096E7},
    }};
    // Row edge gives the edge colours and look picks the column. Rows 0 to 3 go to ring A and rows
    // 4 to 7 to ring B. Each row draws from point edge%4 to the next, so row 5 is ring B's top
    // edge, from point 1 to point 2.
    for (std::size_t edge = 0; edge < edges.size(); ++edge) {
        Pen(edges[edge][look]);
        const int from = static_cast<int>(edge % 4);
        Run(edge < 4 ? RingA : RingB, {from, from + 1});
    }
    Pen(kThemedOutline);
    Closed(RingC);
    ClosingSegment();
    OutlineCorners(kThemedOutline);
}

void kxButtonsDrawing::DrawOutlinedFrame(const FrameState& state) {
    FocusRing(RingA);
    // Ring B is drawn only when enabled. When pressed, its highlight is 0x8C8C8C instead of white;
    // its shadow is 0x666666 in every state.
    if (BaseEnabled())
        Runs(RingB, state.pressed ? ShiftColor(kGrey, 12) : kWhite, ShiftColor(kGrey, -26));
    // A disabled button's ring C is one colour all round.
    Runs(RingC, kOutlinedEdge, BaseEnabled() ? kWhite : kOutlinedEdge);
    ClosingSegment();
}

void kxButtonsDrawing::DrawThinFrame(const FrameState& state) {
    FocusRing(RingB);
    if (state.pressed)
        Runs(RingC, kGrey, kWhite);
    else
        Runs(RingC, kWhite, kGrey);
    ClosingSegment();
}

void kxButtonsDrawing::DrawHoverFrame(const FrameState& state) {
    FocusRing(RingA);
    if (state.over) {
        if (state.pressed)
            Runs(RingC, kGrey, kWhite);
        else
            Runs(RingC, kWhite, kGrey);
        ClosingSegment();
    } else if (!AmbientUserMode()) {
        // In the designer a dotted outline shows where the button is.
        FocusRing(RingB);
        // Shifted without the keep-off rule, so a light ambient back colour clamps toward white.
        Pen(ShiftColor(cAmbientBack, 172), gdi::PS_DOT);
        Closed(RingC);
        ClosingSegment();
    }
}

void kxButtonsDrawing::DrawDoubleFrame(const FrameState& state) {
    // 0xDFDFDF shifted by 8 gives 0xE7E7E7. Rings B and C use the same pair, swapped when pressed.
    const std::int32_t light = ShiftColor(kDoubleLight, 8);
    FocusRing(RingA);
    if (state.pressed) {
        Runs(RingB, kGrey, light);
        Runs(RingC, kGrey, light);
    } else {
        Runs(RingB, light, kGrey);
        Runs(RingC, light, kGrey);
    }
    ClosingSegment();
}

void kxButtonsDrawing::DrawGlassFrame(const FrameState& state) {
    const int W = ScaleWidth();
    const int H = ScaleHeight();
    // The face darkened by 64 with blue scaled. When pressed, every ring colour is derived from
    // this shade.
    const std::int32_t shade = ShiftColor(cFace, -64, true);
    // The inner ring's top-left and bottom-right colours, the middle ring's
    // likewise; darker when pressed.
    std::int32_t innerLight = kWhite;
    std::int32_t innerDark = cFace;
    std::int32_t middleLight = ShiftColor(cFace, 31, true);
    std::int32_t middleDark = shade;
    if (state.pressed) {
        innerLight = ShiftColor(shade, -32);
        innerDark = shade;
        middleLight = ShiftColor(shade, -64);
        middleDark = ShiftColor(shade, -16);
    }
    // With the focus ring, ring A is drawn wholly in the shade instead of its light and dark pair.
    if (state.focusRing) {
        Pen(shade);
        TopLeft(RingA);
        BottomRight(RingA);
    } else {
        Runs(RingA, innerLight, innerDark);
    }
    Runs(RingB, middleLight, middleDark);
    Pen(kBlack);
    Closed(RingC);
    ClosingSegment();
    // The corners of an upright side, rounded off.
    if (nFaceLeft == 0) {
        Pixel(3, 3, innerLight);
        Pixel(1, H - 3, innerDark);
        Pixel(2, 2, middleLight);
        Pixel(1, H - 2, kBlack);
        Pixel(1, 1, kBlack);
    }
    if (nFaceRight == W) {
        Pixel(W - 4, H - 4, innerDark);
        Pixel(W - 3, 1, innerDark);
        Pixel(W - 3, H - 3, middleDark);
        Pixel(W - 2, H - 2, kBlack);
        Pixel(W - 2, 1, kBlack);
    }
}

void kxButtonsDrawing::DrawFocusCue() {
    const int H = ScaleHeight();
    const bool focused = GetButtonState(false, false, true);
    const bool cue = ShowFocusRect || bDesignMode;
    // Only shape 0 gets a cue here; the other shapes show focus through the rings drawn by their
    // frames. The cue is placed around the caption, or around the picture when the caption is
    // empty.
    if (ButtonShape != 0 || !focused || !cue)
        return;
    const gdi::RECT around = Caption.empty() ? rcPicture : rcCaption;
    switch (ButtonStyle) {
    case 0:
    case 1:
    case 4:
    case 5:
    case 6: {
        // Styles 0, 1, 4, 5 and 6 get a dotted rectangle inset 4 pixels from the face limits.
        // Style 2 gets no cue.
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
        // Style 7's dotted rectangle moves one pixel right and down while the button is pressed
        // with the pointer over it.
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
    // Elliptic shapes 4 to 6 draw arcs only and get no separate focus cue.
    if (ButtonShape >= 4 && ButtonShape <= 6) {
        DrawEllipticFrame();
        return;
    }
    DrawFrame();
    DrawFocusCue();
}

// Removes pixels from the region so its corners are not square; each shape is deleted once
// combined. Style 1 removes single corner pixels, styles 2 and 7 small triangles (2 pixels at the
// top, 3 at the bottom), and style 3 two pixels, only while enabled.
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
    // The old clip region is deselected before deletion so hMemDC never holds a deleted region.
    if (hClipRgn != 0) {
        gdi::SelectClipRgn(hMemDC, 0);
        gdi::DeleteObject(hClipRgn);
        hClipRgn = 0;
    }
    bool widened = false;
    gdi::HRGN region = 0;
    if (ButtonShape == 0) {
        // Sized W+1 by H+1 because GDI regions leave out their right and bottom edges.
        region = gdi::CreateRectRgn(0, 0, W + 1, H + 1);
        CutCorners(region, true, true);
    } else if (ButtonShape >= 4 && ButtonShape <= 6) {
        region = gdi::CreateEllipticRgn(0, 0, W + 1, H + 1);
    } else {
        // The slant is H+1 pixels wide. The width grows in 5-pixel steps until it exceeds the
        // slant by at least 5. For W=30 and H=29, s=30: 30-30=0 is under 5, so w becomes 35 and
        // the control is widened to 35.
        const int s = H + 1;
        int w = W;
        while (w - s < 5)
            w += 5;
        if (w != W) {
            // bDelayDraw is set only for the duration of the resize.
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
        // A right-slanted shape (2) cuts only its left corners and a left-slanted one (1) only its
        // right corners. Shape 3, slanted on both sides, gets no cuts.
        CutCorners(region, ButtonShape == 2, ButtonShape == 1);
    }
    // After a successful SetWindowRgn the system owns the region, so it is not deleted here.
    gdi::SetWindowRgn(BasehWnd(), region, true);
    if (nFaceRight == 0)
        nFaceRight = W;
    // True tells the caller that the control's width was changed.
    return widened;
}

} // namespace buttons
