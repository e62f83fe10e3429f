#pragma once

// The drawing and window calls of the owner-drawn controls: device contexts,
// bitmaps, pens, brushes, fonts, regions, blits, text, icons, timers, capture,
// the cursor and window properties. Everything is drawn by our own pixel code
// into RGB32 images, so every pixel is exact and the same on every display.
//
// Colours are COLORREF values &H00BBGGRR (red in the low byte) in every call.
// Objects are named by handles: 0 is "none", a handle of a deleted object is
// simply unknown, and calls given an unknown handle fail without harm.

#include <QImage>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <string>

class QObject;
class QWidget;

namespace gdi {

using COLORREF = std::uint32_t;
using Handle = std::uint32_t;
using HGDIOBJ = Handle;
using HDC = Handle;
using HBITMAP = Handle;
using HPEN = Handle;
using HBRUSH = Handle;
using HFONT = Handle;
using HRGN = Handle;
using HICON = Handle;
using HWND = Handle;

struct POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_DOT = 2;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Map mode: one logical unit is one pixel.
constexpr int MM_TEXT = 1;

// Polygon fill modes.
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

// Region combinations and results.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// Ternary raster operations: bits 16 to 23 hold the result for each of the
// eight combinations of pattern, source and destination bits.
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t SRCAND = 0x008800C6;
constexpr std::uint32_t SRCPAINT = 0x00EE0086;
constexpr std::uint32_t SRCINVERT = 0x00660046;
constexpr std::uint32_t PATCOPY = 0x00F00021;
constexpr std::uint32_t BLACKNESS = 0x00000042;
constexpr std::uint32_t WHITENESS = 0x00FF0062;

// DrawTextA format flags.
constexpr unsigned DT_LEFT = 0x0;
constexpr unsigned DT_TOP = 0x0;
constexpr unsigned DT_CENTER = 0x1;
constexpr unsigned DT_RIGHT = 0x2;
constexpr unsigned DT_WORDBREAK = 0x10;
constexpr unsigned DT_NOCLIP = 0x100;
constexpr unsigned DT_CALCRECT = 0x400;
constexpr unsigned DT_NOPREFIX = 0x800;

// CopyImage types and DrawIconEx flags.
constexpr unsigned IMAGE_BITMAP = 0;
constexpr unsigned IMAGE_ICON = 1;
constexpr unsigned DI_NORMAL = 3;

// GetSystemMetrics indexes.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// Timer message passed to timer callbacks.
constexpr unsigned WM_TIMER = 0x0113;

// ---- device contexts ----------------------------------------------------

// The device context of a window, drawing on the window's image (see
// WindowImage); GetDC(0) gives a context of the screen, which serves only to
// make compatible contexts and bitmaps. A window keeps one context for its
// life, so ReleaseDC only reports success.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// A memory context holding a 1×1 monochrome bitmap until one is selected.
// New contexts have text colour black, background white, background mode
// OPAQUE, a black pen of width 1 and a white brush.
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);

// Selects a bitmap, pen, brush or font and returns the one of that kind it
// replaces (0 on failure). A region is copied in as the clip region.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deletes a bitmap, pen, brush, font or region. Objects still selected into a
// context and the context's own defaults are refused.
bool DeleteObject(HGDIOBJ object);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);

// ---- bitmaps ------------------------------------------------------------

// A bitmap of the kind the context holds: monochrome when a monochrome bitmap
// is selected into it, else colour. Its pixels start black.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap of one plane of 1 bit (monochrome, starting at 0) or of 24 or 32
// bits (colour, starting black); other formats fail.
HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel);
// A colour bitmap holding a copy of an image.
HBITMAP CreateBitmapFromImage(const QImage& image);
// An icon from an image with an alpha channel (its transparency).
HICON CreateIconFromImage(const QImage& image);
bool DestroyIcon(HICON icon);

// The pixels of a bitmap or icon as an RGB32 (bitmap) or ARGB32 (icon) image;
// a monochrome bitmap shows 1 as white and 0 as black. Null when unknown.
QImage ImageOf(Handle bitmapOrIcon);

struct BITMAP {
    std::int32_t bmType = 0;
    std::int32_t bmWidth = 0;
    std::int32_t bmHeight = 0;
    std::int32_t bmWidthBytes = 0;
    std::uint16_t bmPlanes = 0;
    std::uint16_t bmBitsPixel = 0;
    const void* bmBits = nullptr;
};
// Fills a BITMAP for a bitmap handle and returns its size in bytes; 0 for
// anything else (an icon leaves it untouched).
int GetObjectA(HGDIOBJ object, int size, void* buffer);

struct ICONINFO {
    bool fIcon = true;
    std::uint32_t xHotspot = 0;
    std::uint32_t yHotspot = 0;
    HBITMAP hbmMask = 0;
    HBITMAP hbmColor = 0;
};
// Gives new colour and mask bitmaps of an icon; the caller deletes them.
bool GetIconInfo(HICON icon, ICONINFO* info);

// A copy of a bitmap or icon scaled to width × height (nearest neighbour; 0
// keeps that side's size).
Handle CopyImage(Handle image, unsigned type, int width, int height, unsigned flags);

// Draws an icon by its alpha at (x, y), scaled to width × height (0 for its
// own size).
bool DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, unsigned step,
                HBRUSH flickerFreeBrush, unsigned flags);

// ---- pens, brushes, pixels and lines -----------------------------------

// A pen of style PS_SOLID or PS_DOT and width 1 or more.
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);

COLORREF GetPixel(HDC dc, int x, int y);
// Sets a pixel inside the clip region; returns the colour set or CLR_INVALID.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// Lines through the points with the selected pen, stepped pixel by pixel: each
// segment draws its start point and leaves out its end point. A dotted pen
// draws 3 pixels on and 3 off along the whole line; its gaps take the
// background colour in OPAQUE mode and are left alone in TRANSPARENT mode.
bool Polyline(HDC dc, const POINT* points, int count);

// Outline with the pen and inside with the brush; with a pen of width 1 the
// pixels covered are [left, right) × [top, bottom).
bool Rectangle(HDC dc, int left, int top, int right, int bottom);

// The outline of the ellipse filling [left, right) × [top, bottom) in the
// pen, from the start to the end radial counter-clockwise; equal radial points
// give the whole ellipse. A pen of width n covers n pixels inwards.
bool Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
         int yEnd);

// Inverts every other pixel (those with x + y even) of the one-pixel border of
// the rectangle.
bool DrawFocusRect(HDC dc, const RECT* rect);

// ---- blits --------------------------------------------------------------

// Raster operations combine pattern (the destination's brush), source and
// destination bit by bit. Between a colour and a monochrome bitmap the source
// is converted: colour to mono gives 1 where a pixel equals the source
// context's background colour; mono to colour gives the destination's
// background colour for 1 and its text colour for 0.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSource, int ySource,
            std::uint32_t rop);
// As BitBlt, scaling the source rectangle onto the destination rectangle by
// nearest neighbour.
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSource, int ySource,
                int widthSource, int heightSource, std::uint32_t rop);
bool PatBlt(HDC dest, int x, int y, int width, int height, std::uint32_t rop);

// ---- fonts and text -----------------------------------------------------

struct LOGFONTA {
    std::int32_t lfHeight = 0; // < 0: character height in pixels; > 0: cell height
    std::int32_t lfWidth = 0;
    std::int32_t lfEscapement = 0;
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = 0; // 400 normal, 700 bold
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};
HFONT CreateFontIndirectA(const LOGFONTA* font);

// Draws or (DT_CALCRECT) measures UTF-8 text, -1 length for a zero-ended
// text. CR LF, CR and LF break lines; DT_WORDBREAK breaks lines between words
// to fit the rectangle's width (a word wider than that stays whole). "&&"
// shows "&" and a single "&" underlines the character after it, unless
// DT_NOPREFIX. Lines are aligned left, right or centred and stacked from the
// top; output is clipped to the rectangle unless DT_NOCLIP. Text pixels are
// exactly the text colour (no antialiasing). DT_CALCRECT sets the right and
// bottom to the measured size. Returns the height of the text.
int DrawTextA(HDC dc, const char* text, int length, RECT* rect, unsigned format);

// ---- regions ------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom);
// The ellipse filling [left, right - 1) × [top, bottom - 1), the pixels an
// Arc of (left, top, right - 1, bottom - 1) encloses, outline included.
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
// A pixel belongs to the polygon when its top-left corner lies inside, the
// left and top edges counting as inside and the right and bottom ones not.
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
int CombineRgn(HRGN dest, HRGN source1, HRGN source2, int mode);
bool PtInRegion(HRGN region, int x, int y);
// The pixels of a region; empty when unknown.
QRegion RegionOf(HRGN region);
// Copies the region into the context as its clip region; 0 removes clipping.
int SelectClipRgn(HDC dc, HRGN region);

// ---- windows ------------------------------------------------------------

// The handle of a widget, made on first use and dropped with the widget.
HWND WindowHandle(QWidget* widget);
QWidget* WindowWidget(HWND window);

// The persistent image of a window, which its context draws on and which the
// widget paints; sized to the widget.
QImage WindowImage(HWND window);

// The window takes the region as its outline (its mask: painting and mouse
// input stay inside) and owns it from then on; 0 removes the outline.
int SetWindowRgn(HWND window, HRGN region, bool redraw);

// The window under a screen point: the topmost visible, enabled window whose
// outline holds the point, hidden and disabled windows being skipped.
HWND WindowFromPoint(POINT point);
bool ScreenToClient(HWND window, POINT* point);
bool ClientToScreen(HWND window, POINT* point);
bool GetCursorPos(POINT* point);
// Tests replace the cursor position with their own; an empty function
// restores the real one.
void SetCursorPosSource(std::function<POINT()> source);

HWND SetCapture(HWND window);
bool ReleaseCapture();
HWND GetCapture();

using TIMERPROC = void (*)(HWND window, unsigned message, std::uintptr_t id, std::uint32_t time);
// A repeating timer of the window, calling back from the event loop; setting
// an existing id restarts it. Returns the id, or 0 on failure.
std::uintptr_t SetTimer(HWND window, std::uintptr_t id, unsigned milliseconds, TIMERPROC callback);
bool KillTimer(HWND window, std::uintptr_t id);

// Window properties: an object is held as a guarded reference (reading it
// after the object has gone gives null), a number as it is.
bool SetPropObject(HWND window, const std::string& name, QObject* object);
QObject* GetPropObject(HWND window, const std::string& name);
bool SetPropNumber(HWND window, const std::string& name, std::intptr_t value);
std::intptr_t GetPropNumber(HWND window, const std::string& name);
bool RemoveProp(HWND window, const std::string& name);

// ---- system -------------------------------------------------------------

// The classic desktop colour scheme; an unknown index gives 0.
COLORREF GetSysColor(int index);
int GetSystemMetrics(int index);

// Blocks the thread; tests replace the waiting with their own.
void Sleep(unsigned milliseconds);
void SetSleepHandler(std::function<void(unsigned)> handler);

} // namespace gdi
