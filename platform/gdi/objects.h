#pragma once

// The object table behind the handles of the drawing layer (internal).

#include "platform/gdi/gdi.h"

#include <QFont>
#include <QPointer>
#include <map>
#include <variant>

class QTimer;

namespace gdi::detail {

// Pixel values of RGB32 images against COLORREF values.
inline COLORREF ToColorRef(QRgb pixel) {
    return ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
}
inline QRgb ToPixel(COLORREF color) {
    return 0xFF000000u | ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

// A bitmap's pixels are RGB32; a monochrome one holds only black (0) and
// white (1).
struct Bitmap {
    QImage image;
    bool mono = false;
};

struct Icon {
    QImage image; // ARGB32
};

struct Pen {
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct Brush {
    COLORREF color = 0;
};

struct Font {
    QFont font;
};

struct Region {
    QRegion region;
};

struct Dc {
    HWND window = 0;     // a window's context draws on the window image
    bool screen = false; // the screen context draws nowhere
    HBITMAP bitmap = 0;
    HPEN pen = 0;
    HBRUSH brush = 0;
    HFONT font = 0;
    // Objects made with the context, selected until something replaces them.
    HBITMAP defaultBitmap = 0;
    HPEN defaultPen = 0;
    HBRUSH defaultBrush = 0;
    HFONT defaultFont = 0;
    COLORREF textColor = 0x000000;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    int mapMode = MM_TEXT;
    bool clipped = false;
    QRegion clip;
};

struct Window {
    QPointer<QWidget> widget;
    QImage image;
    HDC dc = 0;
    struct Prop {
        QPointer<QObject> object;
        std::intptr_t number = 0;
    };
    std::map<std::string, Prop> props;
    std::map<std::uintptr_t, QPointer<QTimer>> timers;
};

using Object = std::variant<Dc, Bitmap, Icon, Pen, Brush, Font, Region>;

// A handle never given out before (windows take theirs from here too).
Handle NewHandle();
Handle Add(Object object);
// Removes a context together with the defaults it made.
void RemoveDc(HDC dc);
Object* Find(Handle handle);
bool Remove(Handle handle);

template <class T> T* Get(Handle handle) {
    Object* object = Find(handle);
    return object ? std::get_if<T>(object) : nullptr;
}

Window* FindWindow(HWND window);

// What a context draws on: a bitmap's image or a window's image, with the
// flag for monochrome. Null for the screen context and unknown contexts.
struct Surface {
    QImage* image = nullptr;
    bool mono = false;
};
Surface SurfaceOf(Dc& dc);

// True when (x, y) lies on the surface and inside the context's clip region.
bool Visible(const Dc& dc, const QImage& image, int x, int y);

// A colour as a monochrome bitmap holds it (white for light colours).
COLORREF ToMono(COLORREF color);

} // namespace gdi::detail
