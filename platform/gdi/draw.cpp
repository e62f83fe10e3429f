// Pixels, lines, rectangles, ellipses and the focus rectangle.

#include "platform/gdi/objects.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace gdi {

using namespace detail;

namespace {

// Puts one pixel of a drawing colour on the surface, inside the clip region.
void Plot(const Dc& dc, Surface& surface, int x, int y, COLORREF color) {
    if (!Visible(dc, *surface.image, x, y))
        return;
    // A monochrome surface gets the colour reduced by ToMono, so callers pass full colours for
    // both kinds of surface.
    surface.image->setPixel(x, y, ToPixel(surface.mono ? ToMono(color) : color));
}

// Draws a sequence of pen positions: the pen's width stamps a square of that
// many pixels (from −width/2), a dotted pen runs 3 on and 3 off through the
// whole sequence.
class PenWalker {
public:
    PenWalker(const Dc& dc, Surface& surface, const Pen& pen)
        : dc_(dc), surface_(surface), pen_(pen) {}

    void Step(int x, int y) {
        // count_ runs across calls, so the dot pattern continues through a polyline's corners:
        // steps 0 to 2 are on, 3 to 5 are off, and step 6 is on again.
        bool on = pen_.style != PS_DOT || count_ % 6 < 3;
        ++count_;
        // Dot gaps take the background colour in opaque mode and are skipped in transparent mode.
        if (!on && dc_.bkMode == TRANSPARENT)
            return;
        COLORREF color = on ? pen_.color : dc_.bkColor;
        // E.g. width 3 covers -1 to 1 and width 2 covers -1 to 0; width 0 stamps nothing.
        int from = -pen_.width / 2;
        for (int dy = from; dy < from + pen_.width; ++dy)
            for (int dx = from; dx < from + pen_.width; ++dx)
                Plot(dc_, surface_, x + dx, y + dy, color);
    }

private:
    const Dc& dc_;
    Surface& surface_;
    const Pen& pen_;
    long count_ = 0;
};

// The pixels of the segment from (x0, y0) towards (x1, y1), the start point
// included and the end point left out, stepping along the longer axis.
void Segment(PenWalker& walker, int x0, int y0, int x1, int y1) {
    long dx = static_cast<long>(x1) - x0;
    long dy = static_cast<long>(y1) - y0;
    // The pixel count is the length along the longer axis; a zero-length segment draws nothing.
    long steps = std::max(std::labs(dx), std::labs(dy));
    for (long i = 0; i < steps; ++i) {
        // The minor coordinate rounds halves away from the start.
        auto along = [&](long delta) {
            long scaled = 2 * delta * i;
            // E.g. dx = 1, steps = 2, i = 1 gives (2 + 2) / 4 = 1, and dx = -1 gives (-2 - 2) / 4
            // = -1.
            long q = (scaled + (scaled >= 0 ? steps : -steps)) / (2 * steps);
            return q;
        };
        walker.Step(x0 + static_cast<int>(along(dx)), y0 + static_cast<int>(along(dy)));
    }
}

// The one-pixel border of [left, right) × [top, bottom), clockwise from the
// top-left pixel.
std::vector<QPoint> Border(int left, int top, int right, int bottom) {
    std::vector<QPoint> points;
    // Right and bottom are exclusive, so the last column is right - 1 and the last row is bottom -
    // 1.
    if (right <= left || bottom <= top)
        return points;
    for (int x = left; x < right; ++x)
        points.emplace_back(x, top);
    for (int y = top + 1; y < bottom; ++y)
        points.emplace_back(right - 1, y);
    // These checks keep a one-row or one-column box from listing its pixels twice; a 1 × 1 box
    // gives only its top-left point.
    if (bottom - 1 > top)
        for (int x = right - 2; x >= left; --x)
            points.emplace_back(x, bottom - 1);
    if (right - 1 > left)
        for (int y = bottom - 2; y > top; --y)
            points.emplace_back(left, y);
    return points;
}

// Returns false for an unknown handle or for a DC without an image, and callers stop before
// drawing.
bool Prepare(HDC handle, Dc*& dc, Surface& surface) {
    dc = Get<Dc>(handle);
    if (dc == nullptr)
        return false;
    surface = SurfaceOf(*dc);
    return surface.image != nullptr;
}

} // namespace

COLORREF GetPixel(HDC handle, int x, int y) {
    Dc* dc = nullptr;
    Surface surface;
    // Outside the image or the clip, the result is CLR_INVALID rather than a colour.
    if (!Prepare(handle, dc, surface) || !Visible(*dc, *surface.image, x, y))
        return CLR_INVALID;
    return ToColorRef(surface.image->pixel(x, y));
}

COLORREF SetPixel(HDC handle, int x, int y, COLORREF color) {
    Dc* dc = nullptr;
    Surface surface;
    if (!Prepare(handle, dc, surface) || !Visible(*dc, *surface.image, x, y))
        return CLR_INVALID;
    Plot(*dc, surface, x, y, color & 0xFFFFFF);
    // Returns the colour actually stored, which on a monochrome surface is the reduced one.
    return ToColorRef(surface.image->pixel(x, y));
}

bool Polyline(HDC handle, const POINT* points, int count) {
    Dc* dc = nullptr;
    Surface surface;
    if (points == nullptr || count < 2 || !Prepare(handle, dc, surface))
        return false;
    const Pen* pen = Get<Pen>(dc->pen);
    if (pen == nullptr)
        return false;
    PenWalker walker(*dc, surface, *pen);
    // Each segment leaves out its end point, which the next segment starts on. Corners are
    // therefore drawn once, and the final point is not drawn at all.
    for (int i = 1; i < count; ++i)
        Segment(walker, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    return true;
}

bool Rectangle(HDC handle, int left, int top, int right, int bottom) {
    Dc* dc = nullptr;
    Surface surface;
    if (!Prepare(handle, dc, surface))
        return false;
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    // The fill keeps a one-pixel margin inside the border; e.g. left 0 and right 4 fill columns 1
    // and 2. Without a brush, the inside is left as it was.
    if (const Brush* brush = Get<Brush>(dc->brush))
        for (int y = top + 1; y < bottom - 1; ++y)
            for (int x = left + 1; x < right - 1; ++x)
                Plot(*dc, surface, x, y, brush->color);
    // The pen is drawn after the fill, so a wide pen paints over it.
    if (const Pen* pen = Get<Pen>(dc->pen)) {
        PenWalker walker(*dc, surface, *pen);
        for (const QPoint& point : Border(left, top, right, bottom))
            walker.Step(point.x(), point.y());
    }
    return true;
}

bool Arc(HDC handle, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
         int yEnd) {
    Dc* dc = nullptr;
    Surface surface;
    if (!Prepare(handle, dc, surface))
        return false;
    const Pen* pen = Get<Pen>(dc->pen);
    if (pen == nullptr)
        return false;
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    const int w = right - left;
    const int h = bottom - top;
    // A flat box draws nothing but still succeeds.
    if (w <= 0 || h <= 0)
        return true;
    // Pixel centres inside the ellipse, then peeled ring by ring: a pixel is
    // on ring k when k peelings leave it and the next one takes it.
    std::vector<int> depth(static_cast<std::size_t>(w) * h, 0);
    auto at = [&](int x, int y) -> int& { return depth[static_cast<std::size_t>(y) * w + x]; };
    const std::int64_t ww = static_cast<std::int64_t>(w) * w;
    const std::int64_t hh = static_cast<std::int64_t>(h) * h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Doubling the offsets from the centre makes pixel centres integers. The test is
            // (ex/w)² + (ey/h)² ≤ 1 multiplied by w²h², done in 64 bits. Pixels inside get -1 and
            // pixels outside get 0.
            std::int64_t ex = 2 * x + 1 - w;
            std::int64_t ey = 2 * y + 1 - h;
            at(x, y) = ex * ex * hh + ey * ey * ww <= ww * hh ? -1 : 0;
        }
    }
    // Each round peels the inside pixels that touch the box edge or an earlier ring in the four
    // directions. The marks are applied after the scan, so one round cannot cascade. Pixels still
    // at -1 after pen->width rounds are not drawn.
    for (int ring = 1; ring <= pen->width; ++ring) {
        std::vector<QPoint> peeled;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (at(x, y) != -1)
                    continue;
                auto outside = [&](int nx, int ny) {
                    return nx < 0 || ny < 0 || nx >= w || ny >= h || (at(nx, ny) != -1);
                };
                if (outside(x - 1, y) || outside(x + 1, y) || outside(x, y - 1) ||
                    outside(x, y + 1))
                    peeled.emplace_back(x, y);
            }
        }
        for (const QPoint& point : peeled)
            at(point.x(), point.y()) = ring;
    }
    // Equal start and end points draw the whole outline.
    const bool whole = xStart == xEnd && yStart == yEnd;
    const double cx = left + w / 2.0;
    const double cy = top + h / 2.0;
    // y is flipped, so angles grow counter-clockwise, and to is the sweep in (0, 2π]. E.g. a start
    // at 3 o'clock and an end at 12 o'clock give from 0 and to π/2.
    const double from = std::atan2(cy - yStart, xStart - cx);
    const double sweep = std::remainder(std::atan2(cy - yEnd, xEnd - cx) - from, 2 * M_PI);
    const double to = sweep <= 0 ? sweep + 2 * M_PI : sweep;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (at(x, y) <= 0)
                continue;
            if (!whole) {
                double angle = std::atan2(cy - (top + y + 0.5), (left + x + 0.5) - cx) - from;
                // Differences of atan2 results lie within (-2π, 2π), so adding 4π keeps fmod's
                // argument positive and the angle in [0, 2π).
                angle = std::fmod(angle + 4 * M_PI, 2 * M_PI);
                if (angle > to)
                    continue;
            }
            Plot(*dc, surface, left + x, top + y, pen->color);
        }
    }
    return true;
}

// Inverts the colour bits of the border pixels with even x + y, so drawing the same rectangle
// twice restores it. Pen, brush and colours are ignored.
bool DrawFocusRect(HDC handle, const RECT* rect) {
    Dc* dc = nullptr;
    Surface surface;
    if (rect == nullptr || !Prepare(handle, dc, surface))
        return false;
    for (const QPoint& point : Border(rect->left, rect->top, rect->right, rect->bottom)) {
        if ((point.x() + point.y()) % 2 != 0 || !Visible(*dc, *surface.image, point.x(), point.y()))
            continue;
        QRgb pixel = surface.image->pixel(point);
        surface.image->setPixel(point, pixel ^ 0x00FFFFFFu);
    }
    return true;
}

} // namespace gdi
