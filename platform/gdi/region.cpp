// Regions: rectangles, ellipses, polygons, combinations and clipping.

#include "platform/gdi/objects.h"

#include <algorithm>
#include <vector>

namespace gdi {

using namespace detail;

namespace {

// Smallest whole number not below a / b, for b > 0.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

int Complexity(const QRegion& region) {
    if (region.isEmpty())
        return NULLREGION;
    return region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    return Add(Region{QRegion(left, top, right - left, bottom - top)});
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    const std::int64_t w = right - left - 1;
    const std::int64_t h = bottom - top - 1;
    QRegion region;
    if (w > 0 && h > 0) {
        // Row by row, the pixels whose centres lie inside the ellipse that
        // fills [left, right - 1) × [top, bottom - 1).
        for (std::int64_t y = 0; y < h; ++y) {
            const std::int64_t ey = 2 * y + 1 - h;
            int first = -1;
            int last = -1;
            for (std::int64_t x = 0; x < w; ++x) {
                const std::int64_t ex = 2 * x + 1 - w;
                if (ex * ex * h * h + ey * ey * w * w <= w * w * h * h) {
                    if (first < 0)
                        first = static_cast<int>(x);
                    last = static_cast<int>(x);
                }
            }
            if (first >= 0)
                region += QRect(left + first, top + static_cast<int>(y), last - first + 1, 1);
        }
    }
    return Add(Region{region});
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
    if (points == nullptr || count < 2 || (fillMode != ALTERNATE && fillMode != WINDING))
        return 0;
    int minY = points[0].y;
    int maxY = points[0].y;
    for (int i = 1; i < count; ++i) {
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    struct Crossing {
        std::int64_t num; // x = num / den
        std::int64_t den;
        int direction;
    };
    QRegion region;
    for (int y = minY; y < maxY; ++y) {
        std::vector<Crossing> crossings;
        for (int i = 0; i < count; ++i) {
            const POINT& a = points[i];
            const POINT& b = points[(i + 1) % count];
            if (a.y == b.y || y < std::min(a.y, b.y) || y >= std::max(a.y, b.y))
                continue;
            std::int64_t den = static_cast<std::int64_t>(b.y) - a.y;
            std::int64_t num = static_cast<std::int64_t>(a.x) * den +
                               (static_cast<std::int64_t>(y) - a.y) * (b.x - a.x);
            const int direction = den > 0 ? 1 : -1;
            if (den < 0) {
                den = -den;
                num = -num;
            }
            crossings.push_back({num, den, direction});
        }
        std::sort(crossings.begin(), crossings.end(), [](const Crossing& p, const Crossing& q) {
            return static_cast<__int128>(p.num) * q.den < static_cast<__int128>(q.num) * p.den;
        });
        int winding = 0;
        for (std::size_t k = 0; k + 1 < crossings.size(); ++k) {
            winding += fillMode == WINDING ? crossings[k].direction : 1;
            const bool inside = fillMode == WINDING ? winding != 0 : (winding % 2) != 0;
            if (!inside)
                continue;
            const std::int64_t from = CeilDiv(crossings[k].num, crossings[k].den);
            const std::int64_t to = CeilDiv(crossings[k + 1].num, crossings[k + 1].den);
            if (to > from)
                region += QRect(static_cast<int>(from), y, static_cast<int>(to - from), 1);
        }
    }
    return Add(Region{region});
}

int CombineRgn(HRGN dest, HRGN source1, HRGN source2, int mode) {
    Region* target = Get<Region>(dest);
    const Region* a = Get<Region>(source1);
    if (target == nullptr || a == nullptr)
        return RGN_ERROR;
    if (mode == RGN_COPY) {
        target->region = a->region;
        return Complexity(target->region);
    }
    const Region* b = Get<Region>(source2);
    if (b == nullptr)
        return RGN_ERROR;
    switch (mode) {
    case RGN_AND:
        target->region = a->region.intersected(b->region);
        break;
    case RGN_OR:
        target->region = a->region.united(b->region);
        break;
    case RGN_XOR:
        target->region = a->region.xored(b->region);
        break;
    case RGN_DIFF:
        target->region = a->region.subtracted(b->region);
        break;
    default:
        return RGN_ERROR;
    }
    return Complexity(target->region);
}

bool PtInRegion(HRGN handle, int x, int y) {
    const Region* region = Get<Region>(handle);
    return region != nullptr && region->region.contains(QPoint(x, y));
}

QRegion RegionOf(HRGN handle) {
    const Region* region = Get<Region>(handle);
    return region ? region->region : QRegion();
}

int SelectClipRgn(HDC handle, HRGN regionHandle) {
    Dc* dc = Get<Dc>(handle);
    if (dc == nullptr)
        return RGN_ERROR;
    if (regionHandle == 0) {
        dc->clipped = false;
        dc->clip = QRegion();
        return SIMPLEREGION;
    }
    const Region* region = Get<Region>(regionHandle);
    if (region == nullptr)
        return RGN_ERROR;
    dc->clipped = true;
    dc->clip = region->region;
    return Complexity(dc->clip);
}

} // namespace gdi
