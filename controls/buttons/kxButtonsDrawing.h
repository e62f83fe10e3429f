#pragma once

// The drawing state and drawing routines of the owner-drawn button: colour
// arithmetic, the drawing tools of the back buffer, the gradient face, the
// border styles with their focus cues, and the window outline of each shape.
// The button control derives from this class and supplies, through the
// virtual members, what belongs to its window and host.

#include "platform/gdi/gdi.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace buttons {

// The bits of nState. The pressed look needs both kStatePressed and
// kStateMouseOver.
inline constexpr std::int16_t kStateFocus = 1; // the focus, or the default look in the designer
inline constexpr std::int16_t kStatePressed = 2;
inline constexpr std::int16_t kStateMouseOver = 4;

// The values of CaptionAlign.
enum CaptionAlignment : std::int32_t { kCaptionLeft = 0, kCaptionRight = 1, kCaptionCentre = 2 };

// The values of PictureAlign: at the face's left or right edge, just left or
// right of a centred caption, or centred above or below the caption.
enum PictureAlignment : std::int32_t {
    kPictureLeft = 0,
    kPictureLeftOfCaption = 1,
    kPictureRight = 2,
    kPictureRightOfCaption = 3,
    kPictureTop = 4,
    kPictureBottom = 5,
};

// Pixels kept free between the face's edges and the caption or picture, and
// between a picture and the caption beside it.
inline constexpr int kEdgeMargin = 6;
inline constexpr int kPictureGap = 6;

class kxButtonsDrawing {
public:
    virtual ~kxButtonsDrawing() = default;

    // Colour arithmetic on RGB values &HBBGGRR.
    // Brightens (amount above 0) or darkens each channel by the amount, blue
    // by amount × blue \ 192 when scaleBlue; with keepOffBlackWhite a result
    // of pure black or white is tried again with the amount negated (64 when
    // it was 0), and kept when no untried amount is left.
    static std::int32_t ShiftColor(std::int32_t colour, std::int16_t amount, bool scaleBlue = false,
                                   bool keepOffBlackWhite = false);
    // A system colour &H800000nn as its RGB value; plain colours unchanged.
    static std::int32_t ConvertColor(std::int32_t colour);
    // Fills the ramp from colour1 to colour2, channel by channel.
    static void DrawGradient(std::vector<std::int32_t>& ramp, std::int32_t colour1,
                             std::int32_t colour2);

    // Selects drawing tools into the back buffer. With set: tool 0 a solid
    // brush of the colour (and with alsoPen a pen of penStyle and penWidth),
    // tool 1 a pen, tool 2 the text colour of hDC (converted); each brush or
    // pen replaced is deleted. Without set: the back buffer's first pen and
    // brush go back and the control's are deleted.
    void SetDCTools(bool set, gdi::HDC hDC, int tool = 0, std::int32_t colour = 0,
                    bool alsoPen = false, int penWidth = 1, int penStyle = gdi::PS_SOLID);
    // Fills [x1, x2) × [y1, y2) of the back buffer in fill; border -1 draws
    // the outline in the fill colour too, any other colour draws it with a
    // pen of that colour, penWidth and penStyle.
    void DrawRectangle(gdi::HDC hDC, int x1, int y1, int x2, int y2, std::int32_t fill,
                       std::int32_t border = -1, int penWidth = 1, int penStyle = gdi::PS_SOLID);
    // Paints the whole client area in bands from colour1 to colour2 in the
    // direction of GradientMode (1 left to right, 2 right to left, 3 top to
    // bottom, 4 bottom to top); bands of 2 pixels for a button longer than a
    // quarter of the screen along the gradient. A button without size draws
    // nothing.
    void DrawGradientFace(std::int32_t colour1, std::int32_t colour2);

    // True when every state asked for holds: pressed (kStatePressed in
    // nState), mouse over (kStateMouseOver), focus or default look
    // (kStateFocus), hover tracking.
    bool GetButtonState(bool bPressed = false, bool bMouseOver = false, bool bFocus = false,
                        bool bTrackingAsked = false) const;

    // Draws the frame of ButtonStyle and the focus cue into the back buffer.
    void DrawButtonStyle();

    // Gives the window its outline for ButtonShape with the corner cuts of
    // ButtonStyle and sets nFaceLeft and nFaceRight. A slanted shape on a
    // control too narrow for its slant widens the control in steps of 5
    // pixels; the result tells whether it did, so that the caller can renew
    // the back buffer and the layout for the new size.
    bool SetButtonRegion();

    // The control's fields, in the order the control declares them. Colours
    // are OLE colours (&HBBGGRR, or &H800000nn for system colour nn) except
    // the cached RGB values cFace, cShade, cHoverFace and cAmbientBack.
    gdi::HDC hMemDC = 0;
    gdi::HBITMAP hOldBitmap = 0;
    gdi::HPEN hOldPen = 0;
    gdi::HBRUSH hOldBrush = 0;
    gdi::HRGN hClipRgn = 0;
    gdi::HFONT hOldFont = 0;
    std::string Caption;
    std::int32_t CaptionAlign = 0;
    std::int32_t CaptionStyle = 0;
    std::int32_t ButtonStyle = 0;
    std::int16_t nState = 0; // kStateFocus, kStatePressed, kStateMouseOver
    std::int32_t ButtonShape = 0;
    std::int32_t nFaceLeft = 0;
    std::int32_t nFaceRight = 0;
    gdi::RECT rcCaption;
    bool ShowFocusRect = false;
    std::int32_t HoverBackColor = 0;
    std::int32_t HoverForeColor = 0;
    std::int32_t HoverColorLocks = 0;
    std::int32_t GradientMode = 0;
    std::int32_t GradientColor = 0;
    std::int32_t PictureAlign = 0;
    std::int16_t PictureSize = 0;
    gdi::RECT rcPicture;
    std::int32_t nPicWidth = 0;
    std::int32_t nPicHeight = 0;
    std::int32_t bPicIcon = 0;
    bool bDelayDraw = false;
    bool bDesignMode = false;
    std::int32_t BackColor = 0;
    std::int32_t cFace = 0;
    std::int32_t cShade = 0;
    std::int32_t cHoverFace = 0;
    std::int16_t nLastButton = 0;
    bool bTracking = false;
    std::int32_t cAmbientBack = 0;

protected:
    // The client size in pixels (ScaleWidth, ScaleHeight).
    virtual int ScaleWidth() const = 0;
    virtual int ScaleHeight() const = 0;
    // The base object's enabled state and fore colour (an OLE colour).
    virtual bool BaseEnabled() const = 0;
    virtual std::int32_t BaseForeColor() const = 0;
    // The host's ambient UserMode: false while shown in the designer.
    virtual bool AmbientUserMode() const = 0;
    // The control's window.
    virtual gdi::HWND BasehWnd() const = 0;
    // Makes the control `width` pixels wide at once.
    virtual void SetBaseWidthPixels(int width) = 0;

private:
    enum Ring { RingA, RingB, RingC };
    struct RingPoints {
        gdi::POINT p[6];
    };
    RingPoints RingAt(Ring ring) const;
    void Pen(std::int32_t colour, int penStyle = gdi::PS_SOLID);
    void Run(Ring ring, std::initializer_list<int> indexes);
    void TopLeft(Ring ring) { Run(ring, {0, 1, 2}); }
    void BottomRight(Ring ring) { Run(ring, {2, 3, 4}); }
    void Closed(Ring ring) { Run(ring, {0, 1, 2, 3, 4}); }
    void ClosingSegment();
    void FocusRing(Ring ring);
    void DrawEllipticFrame();
    // The states a frame is drawn in.
    struct FrameState {
        bool focused = false;   // the focus, or the default look in the designer
        bool pressed = false;   // pressed with the mouse over it
        bool down = false;      // kStatePressed, with or without the mouse
        bool over = false;      // kStateMouseOver
        bool cue = false;       // focus cues are shown (ShowFocusRect, or the designer)
        bool focusRing = false; // a slanted shape's focus ring replaces a ring
    };
    FrameState CurrentFrameState() const;
    void Pixel(int x, int y, std::int32_t colour);
    // The top-left half of the ring in one colour, the bottom-right half in another.
    void Runs(Ring ring, std::int32_t topLeft, std::int32_t bottomRight);
    // The outermost corner pixels of each upright side in the colour.
    void OutlineCorners(std::int32_t colour);
    // The frame of ButtonStyle: one routine per style, 0 to 7.
    void DrawFrame();
    void DrawClassicFrame(const FrameState& state);  // 0
    void DrawRaisedFrame(const FrameState& state);   // 1
    void DrawThemedFrame(const FrameState& state);   // 2
    void DrawOutlinedFrame(const FrameState& state); // 3
    void DrawThinFrame(const FrameState& state);     // 4
    void DrawHoverFrame(const FrameState& state);    // 5
    void DrawDoubleFrame(const FrameState& state);   // 6
    void DrawGlassFrame(const FrameState& state);    // 7
    void DrawFocusCue();
    void CutCorners(gdi::HRGN region, bool left, bool right);
};

} // namespace buttons
