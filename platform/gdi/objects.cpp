/*
 * Keeps contexts, bitmaps, pens, brushes, fonts, regions and icons in one process-wide table of
 * handles, and implements the context, bitmap, icon, pen, font and system calls over it. Each
 * context is made with its own default pen, brush and font, plus a 1×1 monochrome bitmap for
 * memory contexts. Selecting an object only swaps handles in the context, and deletion scans every
 * context so nothing selected or used as a default is removed. Drawing code asks SurfaceOf for the
 * image a context paints on (a window's persistent image resized to its widget, or the selected
 * bitmap) and whether it is monochrome, then asks Visible about each pixel for bounds and
 * clipping.
 */
#include "platform/gdi/objects.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_map>

namespace gdi {
namespace detail {
namespace {

// A function-local static, so the table exists on first use whatever order other statics start in;
// handles of every kind share this one map.
std::unordered_map<Handle, Object>& Table() {
    static std::unordered_map<Handle, Object> table;
    return table;
}

// Negative sizes become 0, so a bad size gives an empty image rather than failing here; pixels
// start opaque black.
QImage BlankImage(int width, int height) {
    QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
    image.fill(0xFF000000u);
    return image;
}

} // namespace

// Handles start at 0x100 and are never reused, so 0 is never handed out and a deleted handle stays
// unknown instead of naming a later object.
Handle NewHandle() {
    static Handle next = 0x100;
    return next++;
}

Handle Add(Object object) {
    Handle handle = NewHandle();
    Table().emplace(handle, std::move(object));
    return handle;
}

// Pointers to unordered_map elements survive insertions and rehashing, so the result stays valid
// until that entry itself is erased.
Object* Find(Handle handle) {
    auto it = Table().find(handle);
    return it == Table().end() ? nullptr : &it->second;
}

bool Remove(Handle handle) {
    return Table().erase(handle) > 0;
}

// Thresholds the channel sum: 0x808080 sums to 384 and gives white, while 0x7F7F7F sums to 381 and
// gives black.
COLORREF ToMono(COLORREF color) {
    int sum = static_cast<int>(color & 0xFF) + static_cast<int>((color >> 8) & 0xFF) +
              static_cast<int>((color >> 16) & 0xFF);
    return sum >= 384 ? 0xFFFFFFu : 0u;
}

// A window context draws on the window's image and is never monochrome; a memory context draws on
// its selected bitmap. A window that is unknown or whose widget is gone, or a context with no
// known bitmap, gives an empty Surface, which callers check for before drawing.
Surface SurfaceOf(Dc& dc) {
    if (dc.window != 0) {
        Window* window = FindWindow(dc.window);
        if (window == nullptr || window->widget.isNull())
            return {};
        QSize size = window->widget->size();
        // The image follows the widget's size lazily. It is rebuilt white and the overlapping
        // top-left part is kept, so growing from 100×50 to 120×60 keeps the old 100×50 pixels and
        // leaves the new strip white.
        if (window->image.size() != size) {
            QImage image = BlankImage(size.width(), size.height());
            image.fill(0xFFFFFFFFu);
            // RGB32 has 4 bytes per pixel, so each row copies the narrower width times 4 bytes.
            for (int y = 0; y < std::min(image.height(), window->image.height()); ++y)
                std::memcpy(
                    image.scanLine(y), window->image.constScanLine(y),
                    static_cast<std::size_t>(std::min(image.width(), window->image.width())) * 4);
            window->image = image;
        }
        return {&window->image, false};
    }
    if (Bitmap* bitmap = Get<Bitmap>(dc.bitmap))
        return {&bitmap->image, bitmap->mono};
    return {};
}

// Bounds are tested first. The clip region counts only while clipped is set, so a clipped context
// with an empty region draws nothing.
bool Visible(const Dc& dc, const QImage& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return false;
    return !dc.clipped || dc.clip.contains(QPoint(x, y));
}

} // namespace detail

using namespace detail;

namespace {

// Antialiasing is off so that text pixels are exactly the text colour.
QFont DefaultFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// Every context gets fresh default objects of its own, each a separate table entry. Memory
// contexts also get a 1×1 black monochrome bitmap; window and screen contexts get none, because
// they draw on the window image.
HDC MakeDc(HWND window, bool screen, bool memory) {
    Dc dc;
    dc.window = window;
    dc.screen = screen;
    dc.defaultPen = Add(Pen{PS_SOLID, 1, 0x000000});
    dc.defaultBrush = Add(Brush{0xFFFFFF});
    dc.defaultFont = Add(Font{DefaultFont()});
    if (memory) {
        Bitmap mono{QImage(1, 1, QImage::Format_RGB32), true};
        mono.image.fill(0xFF000000u);
        dc.defaultBitmap = Add(std::move(mono));
    }
    dc.pen = dc.defaultPen;
    dc.brush = dc.defaultBrush;
    dc.font = dc.defaultFont;
    dc.bitmap = dc.defaultBitmap;
    return Add(std::move(dc));
}

// True when some context other than `except` has the object selected or made
// it as its default.
bool HeldByContext(Handle object, HDC except) {
    for (auto& [handle, entry] : Table()) {
        if (handle == except)
            continue;
        if (const Dc* dc = std::get_if<Dc>(&entry)) {
            if (dc->bitmap == object || dc->pen == object || dc->brush == object ||
                dc->font == object || dc->defaultBitmap == object || dc->defaultPen == object ||
                dc->defaultBrush == object || dc->defaultFont == object)
                return true;
        }
    }
    return false;
}

// An empty function means Sleep really blocks the thread.
std::function<void(unsigned)>& SleepHandler() {
    static std::function<void(unsigned)> handler;
    return handler;
}

// Nearest-neighbour scaling: destination pixel i takes source pixel
// i × source size / destination size.
QImage ScaleNearest(const QImage& source, int width, int height) {
    QImage scaled(width, height, source.format());
    for (int y = 0; y < height; ++y) {
        // 64-bit products keep large sizes from overflowing: scaling 3 rows to 5 reads source rows
        // 0, 0, 1, 1, 2. Rows are read as QRgb, so the source must be a 32-bit format, as bitmap
        // and icon images here are.
        const QRgb* from = reinterpret_cast<const QRgb*>(source.constScanLine(
            static_cast<int>(static_cast<std::int64_t>(y) * source.height() / height)));
        QRgb* to = reinterpret_cast<QRgb*>(scaled.scanLine(y));
        for (int x = 0; x < width; ++x)
            to[x] = from[static_cast<std::int64_t>(x) * source.width() / width];
    }
    return scaled;
}

} // namespace

// The screen context is made on first use and made again if its entry has gone. A window's context
// is stored in its entry and reused in the same way; an unknown window gives 0.
HDC GetDC(HWND window) {
    if (window == 0) {
        static HDC screen = 0;
        if (Get<Dc>(screen) == nullptr)
            screen = MakeDc(0, true, false);
        return screen;
    }
    Window* entry = FindWindow(window);
    if (entry == nullptr)
        return 0;
    if (Get<Dc>(entry->dc) == nullptr)
        entry->dc = MakeDc(window, false, false);
    return entry->dc;
}

// Only confirms that the context exists; nothing is freed.
int ReleaseDC(HWND, HDC dc) {
    return Get<Dc>(dc) ? 1 : 0;
}

// Any existing context, or 0, gives the same fresh memory context; nothing of the given context is
// copied.
HDC CreateCompatibleDC(HDC dc) {
    if (dc != 0 && Get<Dc>(dc) == nullptr)
        return 0;
    return MakeDc(0, false, true);
}

// Window and screen contexts belong to GetDC and cannot be deleted here.
bool DeleteDC(HDC handle) {
    Dc* dc = Get<Dc>(handle);
    if (dc == nullptr || dc->window != 0 || dc->screen)
        return false;
    RemoveDc(handle);
    return true;
}

void detail::RemoveDc(HDC handle) {
    Dc* dc = Get<Dc>(handle);
    if (dc == nullptr)
        return;
    // The default handles are copied out first, because the dc pointer dangles once its entry is
    // erased.
    std::array<Handle, 4> defaults = {dc->defaultBitmap, dc->defaultPen, dc->defaultBrush,
                                      dc->defaultFont};
    Remove(handle);
    // After the erase this context no longer counts in HeldByContext, so a default is freed unless
    // another context still has it selected. Objects the caller selected are not freed here.
    for (Handle object : defaults)
        if (object != 0 && !HeldByContext(object, 0))
            Remove(object);
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    Dc* dc = Get<Dc>(handle);
    Object* entry = Find(object);
    if (dc == nullptr || entry == nullptr)
        return 0;
    HGDIOBJ previous = 0;
    // A bitmap goes only into a memory context, and into one context at a time; otherwise the call
    // gives 0 and nothing changes.
    if (std::holds_alternative<Bitmap>(*entry)) {
        if (dc->window != 0 || dc->screen)
            return 0;
        for (auto& [other, value] : Table())
            if (const Dc* otherDc = std::get_if<Dc>(&value))
                if (other != handle && otherDc->bitmap == object)
                    return 0;
        previous = dc->bitmap;
        dc->bitmap = object;
    } else if (std::holds_alternative<Pen>(*entry)) {
        previous = dc->pen;
        dc->pen = object;
    } else if (std::holds_alternative<Brush>(*entry)) {
        previous = dc->brush;
        dc->brush = object;
    } else if (std::holds_alternative<Font>(*entry)) {
        previous = dc->font;
        dc->font = object;
    } else if (std::holds_alternative<Region>(*entry)) {
        // A region is copied as the clip, not selected, so SelectClipRgn's region kind is returned
        // in place of a handle.
        return static_cast<HGDIOBJ>(SelectClipRgn(handle, object));
    } else {
        return 0;
    }
    return previous;
}

// Contexts and icons have their own deleters. Regions are only ever copied into contexts, so they
// can always go; other objects are refused while any context holds them, even as a default.
bool DeleteObject(HGDIOBJ object) {
    Object* entry = Find(object);
    if (entry == nullptr || std::holds_alternative<Dc>(*entry) ||
        std::holds_alternative<Icon>(*entry))
        return false;
    if (!std::holds_alternative<Region>(*entry) && HeldByContext(object, 0))
        return false;
    return Remove(object);
}

COLORREF SetTextColor(HDC handle, COLORREF color) {
    Dc* dc = Get<Dc>(handle);
    if (dc == nullptr)
        return CLR_INVALID;
    // The top byte is cleared before storing, and the previous colour is returned.
    return std::exchange(dc->textColor, color & 0xFFFFFF);
}

COLORREF GetTextColor(HDC handle) {
    Dc* dc = Get<Dc>(handle);
    return dc ? dc->textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC handle, COLORREF color) {
    Dc* dc = Get<Dc>(handle);
    if (dc == nullptr)
        return CLR_INVALID;
    return std::exchange(dc->bkColor, color & 0xFFFFFF);
}

COLORREF GetBkColor(HDC handle) {
    Dc* dc = Get<Dc>(handle);
    return dc ? dc->bkColor : CLR_INVALID;
}

int SetBkMode(HDC handle, int mode) {
    Dc* dc = Get<Dc>(handle);
    // Any other mode is refused with 0, leaving the mode unchanged.
    if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    return std::exchange(dc->bkMode, mode);
}

int GetBkMode(HDC handle) {
    Dc* dc = Get<Dc>(handle);
    return dc ? dc->bkMode : 0;
}

int SetMapMode(HDC handle, int mode) {
    Dc* dc = Get<Dc>(handle);
    if (dc == nullptr || mode != MM_TEXT)
        return 0;
    return std::exchange(dc->mapMode, mode);
}

int GetMapMode(HDC handle) {
    Dc* dc = Get<Dc>(handle);
    return dc ? dc->mapMode : 0;
}

HBITMAP CreateCompatibleBitmap(HDC handle, int width, int height) {
    Dc* dc = Get<Dc>(handle);
    if (dc == nullptr || width < 0 || height < 0)
        return 0;
    bool mono = false;
    // A memory context gives monochrome bitmaps while its selected bitmap is monochrome, so a
    // fresh CreateCompatibleDC gives monochrome until a colour bitmap is selected. Window contexts
    // always give colour.
    if (const Bitmap* selected = Get<Bitmap>(dc->bitmap); selected && dc->window == 0)
        mono = selected->mono;
    return Add(Bitmap{BlankImage(width, height), mono});
}

HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel) {
    if (width < 0 || height < 0 || planes != 1)
        return 0;
    if (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return 0;
    // Monochrome bitmaps are still stored as RGB32 images, with 0 as black and 1 as white, and are
    // marked by the mono flag.
    return Add(Bitmap{BlankImage(width, height), bitsPerPixel == 1});
}

HBITMAP CreateBitmapFromImage(const QImage& image) {
    if (image.isNull())
        return 0;
    return Add(Bitmap{image.convertToFormat(QImage::Format_RGB32), false});
}

HICON CreateIconFromImage(const QImage& image) {
    if (image.isNull())
        return 0;
    return Add(Icon{image.convertToFormat(QImage::Format_ARGB32)});
}

bool DestroyIcon(HICON icon) {
    return Get<Icon>(icon) != nullptr && Remove(icon);
}

QImage ImageOf(Handle object) {
    if (const Bitmap* bitmap = Get<Bitmap>(object))
        return bitmap->image;
    if (const Icon* icon = Get<Icon>(object))
        return icon->image;
    return {};
}

// Monochrome rows are counted in whole 16-bit words: a width of 20 gives (20 + 15) / 16 × 2 = 4
// bytes. Colour rows count 4 bytes per pixel. bmBits points into the bitmap's own image.
int GetObjectA(HGDIOBJ object, int size, void* buffer) {
    const Bitmap* bitmap = Get<Bitmap>(object);
    if (bitmap == nullptr || buffer == nullptr || size < static_cast<int>(sizeof(BITMAP)))
        return 0;
    BITMAP info;
    info.bmWidth = bitmap->image.width();
    info.bmHeight = bitmap->image.height();
    info.bmPlanes = 1;
    info.bmBitsPixel = bitmap->mono ? 1 : 32;
    info.bmWidthBytes = bitmap->mono ? ((info.bmWidth + 15) / 16) * 2 : info.bmWidth * 4;
    info.bmBits = bitmap->image.constBits();
    std::memcpy(buffer, &info, sizeof(BITMAP));
    return static_cast<int>(sizeof(BITMAP));
}

bool GetIconInfo(HICON handle, ICONINFO* info) {
    const Icon* icon = Get<Icon>(handle);
    if (icon == nullptr || info == nullptr)
        return false;
    const QImage& image = icon->image;
    Bitmap color{image.convertToFormat(QImage::Format_RGB32), false};
    Bitmap mask{BlankImage(image.width(), image.height()), true};
    // The mask is white (1) where alpha is below 128 and black elsewhere, so alpha 127 is masked
    // and 128 is not. The two new handles are the caller's to delete.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) < 128)
                mask.image.setPixel(x, y, 0xFFFFFFFFu);
    info->fIcon = true;
    // The hotspot is the centre, rounded down: a 32×32 icon gives (16, 16).
    info->xHotspot = static_cast<std::uint32_t>(image.width() / 2);
    info->yHotspot = static_cast<std::uint32_t>(image.height() / 2);
    info->hbmColor = Add(std::move(color));
    info->hbmMask = Add(std::move(mask));
    return true;
}

// The flags are ignored. The type decides which kind of handle is looked up, and a handle of the
// other kind gives 0. A bitmap keeps its mono flag.
Handle CopyImage(Handle image, unsigned type, int width, int height, unsigned) {
    if (width < 0 || height < 0)
        return 0;
    auto size = [&](const QImage& from) {
        return QSize(width == 0 ? from.width() : width, height == 0 ? from.height() : height);
    };
    if (type == IMAGE_BITMAP) {
        const Bitmap* bitmap = Get<Bitmap>(image);
        if (bitmap == nullptr)
            return 0;
        QSize to = size(bitmap->image);
        return Add(Bitmap{ScaleNearest(bitmap->image, to.width(), to.height()), bitmap->mono});
    }
    if (type == IMAGE_ICON) {
        const Icon* icon = Get<Icon>(image);
        if (icon == nullptr)
            return 0;
        QSize to = size(icon->image);
        return Add(Icon{ScaleNearest(icon->image, to.width(), to.height())});
    }
    return 0;
}

bool DrawIconEx(HDC handle, int x, int y, HICON iconHandle, int width, int height, unsigned, HBRUSH,
                unsigned flags) {
    Dc* dc = Get<Dc>(handle);
    const Icon* icon = Get<Icon>(iconHandle);
    // Any bit of DI_NORMAL enables drawing; the step and brush are ignored.
    if (dc == nullptr || icon == nullptr || (flags & DI_NORMAL) == 0)
        return false;
    Surface surface = SurfaceOf(*dc);
    if (surface.image == nullptr)
        return false;
    QImage image = icon->image;
    if ((width != 0 && width != image.width()) || (height != 0 && height != image.height()))
        image = ScaleNearest(image, width == 0 ? image.width() : width,
                             height == 0 ? image.height() : height);
    for (int j = 0; j < image.height(); ++j) {
        for (int i = 0; i < image.width(); ++i) {
            if (!Visible(*dc, *surface.image, x + i, y + j))
                continue;
            QRgb source = image.pixel(i, j);
            int alpha = qAlpha(source);
            if (alpha == 0)
                continue;
            QRgb dest = surface.image->pixel(x + i, y + j);
            // A rounded alpha blend: source 255 over destination 0 at alpha 128 gives (32640 +
            // 127) / 255 = 128. Fully transparent pixels were skipped above.
            auto mix = [alpha](int s, int d) {
                return (s * alpha + d * (255 - alpha) + 127) / 255;
            };
            QRgb mixed = qRgb(mix(qRed(source), qRed(dest)), mix(qGreen(source), qGreen(dest)),
                              mix(qBlue(source), qBlue(dest)));
            if (surface.mono)
                mixed = ToPixel(ToMono(ToColorRef(mixed)));
            surface.image->setPixel(x + i, y + j, mixed);
        }
    }
    return true;
}

HPEN CreatePen(int style, int width, COLORREF color) {
    if ((style != PS_SOLID && style != PS_DOT) || width < 0)
        return 0;
    // Width 0 becomes 1; negative widths and other styles are refused.
    return Add(Pen{style, std::max(width, 1), color & 0xFFFFFF});
}

HBRUSH CreateSolidBrush(COLORREF color) {
    return Add(Brush{color & 0xFFFFFF});
}

HFONT CreateFontIndirectA(const LOGFONTA* logFont) {
    if (logFont == nullptr)
        return 0;
    // The face name is read up to its 32 bytes, whether or not it is zero-ended.
    std::size_t length = strnlen(logFont->lfFaceName, sizeof(logFont->lfFaceName));
    QFont font(QString::fromUtf8(logFont->lfFaceName, static_cast<qsizetype>(length)));
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    if (logFont->lfWeight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(logFont->lfWeight, 1, 1000)));
    font.setItalic(logFont->lfItalic != 0);
    font.setUnderline(logFont->lfUnderline != 0);
    font.setStrikeOut(logFont->lfStrikeOut != 0);
    if (logFont->lfHeight < 0) {
        font.setPixelSize(-logFont->lfHeight);
    } else if (logFont->lfHeight > 0) {
        // A cell height: scale the character size so that ascent plus
        // descent come to it.
        font.setPixelSize(logFont->lfHeight);
        // For example, lfHeight 16 with a measured height of 19 gives a pixel size of 16 × 16 / 19
        // = 13.
        int cell = QFontMetrics(font).height();
        if (cell > 0)
            font.setPixelSize(std::max(1, logFont->lfHeight * logFont->lfHeight / cell));
    } else {
        // Height 0 falls back to the same 13-pixel size as the default font.
        font.setPixelSize(13);
    }
    return Add(Font{font});
}

COLORREF GetSysColor(int index) {
    static constexpr std::array<COLORREF, 31> table = {
        0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xF0F0F0, 0xFFFFFF, 0x000000, 0x000000,
        0x000000, 0xFFFFFF, 0xD4D0C8, 0xD4D0C8, 0x808080, 0x6A240A, 0xFFFFFF, 0xF0F0F0,
        0xA0A0A0, 0x808080, 0x000000, 0xD4D0C8, 0xFFFFFF, 0x404040, 0xE3E3E3, 0x000000,
        0xE1FFFF, 0xB5B5B5, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
    };
    // Indexes outside the table give 0 rather than failing.
    if (index < 0 || index >= static_cast<int>(table.size()))
        return 0;
    return table[static_cast<std::size_t>(index)];
}

int GetSystemMetrics(int index) {
    // Without a GUI application or a primary screen, every index gives 0; otherwise the sizes are
    // the primary screen's geometry.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (screen == nullptr)
        return 0;
    if (index == SM_CXSCREEN)
        return screen->geometry().width();
    if (index == SM_CYSCREEN)
        return screen->geometry().height();
    return 0;
}

void Sleep(unsigned milliseconds) {
    // A handler replaces the waiting entirely; the thread is not blocked.
    if (SleepHandler())
        SleepHandler()(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetSleepHandler(std::function<void(unsigned)> handler) {
    SleepHandler() = std::move(handler);
}

} // namespace gdi
