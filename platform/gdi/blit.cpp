// Block transfers with ternary raster operations.

#include "platform/gdi/objects.h"

namespace gdi {

using namespace detail;

namespace {

// The result of a ternary raster operation, bit by bit over the 24 colour
// bits: each bit of the result is bit (P << 2 | S << 1 | D) of the
// operation's index.
COLORREF Rop3(std::uint32_t rop, COLORREF p, COLORREF s, COLORREF d) {
    // Bits 16 to 23 hold the 8-entry truth table. E.g. 0xCC0020 gives 0xCC, which is set at
    // entries 2, 3, 6 and 7, exactly those with S = 1, so the result is the source.
    const unsigned index = (rop >> 16) & 0xFFu;
    COLORREF result = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if (((index >> i) & 1u) == 0)
            continue;
        // Each set entry adds the minterm of its P, S, D combination, computed on all colour bits
        // at once.
        result |= ((i & 4u) ? p : ~p) & ((i & 2u) ? s : ~s) & ((i & 1u) ? d : ~d);
    }
    // The complements set the top byte, which is masked off here.
    return result & 0xFFFFFFu;
}

bool UsesSource(std::uint32_t rop) {
    const unsigned index = (rop >> 16) & 0xFFu;
    // Shifting by 2 pairs each entry with S = 1 against its partner with S = 0 (0x33 keeps entries
    // 0, 1, 4 and 5). The source matters when any pair differs.
    return ((index >> 2) & 0x33u) != (index & 0x33u);
}

bool Transfer(HDC destHandle, int x, int y, int width, int height, HDC sourceHandle, int xSource,
              int ySource, int widthSource, int heightSource, std::uint32_t rop) {
    Dc* dest = Get<Dc>(destHandle);
    if (dest == nullptr || width < 0 || height < 0)
        return false;
    Surface to = SurfaceOf(*dest);
    // With no drawing surface, only a screen DC reports success, and nothing is drawn.
    if (to.image == nullptr)
        return dest->screen;
    COLORREF pattern = 0;
    if (const Brush* brush = Get<Brush>(dest->brush))
        pattern = to.mono ? ToMono(brush->color) : brush->color;

    const bool withSource = UsesSource(rop);
    Dc* source = nullptr;
    Surface from;
    if (withSource) {
        source = Get<Dc>(sourceHandle);
        if (source == nullptr || widthSource < 0 || heightSource < 0)
            return false;
        from = SurfaceOf(*source);
        if (from.image == nullptr)
            return false;
        if (width == 0 || height == 0 || widthSource == 0 || heightSource == 0)
            return true;
    }
    // When the source bitmap is the destination bitmap, read from a copy.
    QImage sourceCopy;
    const QImage* sourceImage = from.image;
    // When the areas overlap, in-place reads would see pixels this call has already written. The
    // copy gives every read the pixels as they were before the call.
    if (withSource && from.image == to.image) {
        sourceCopy = from.image->copy();
        sourceImage = &sourceCopy;
    }

    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const int dx = x + i;
            const int dy = y + j;
            if (!Visible(*dest, *to.image, dx, dy))
                continue;
            COLORREF s = 0;
            if (withSource) {
                // Scales by widthSource / width, truncating in 64 bits; e.g. width 4 from
                // widthSource 2 reads columns 0, 0, 1, 1.
                const int sx =
                    xSource + static_cast<int>(static_cast<std::int64_t>(i) * widthSource / width);
                const int sy = ySource + static_cast<int>(static_cast<std::int64_t>(j) *
                                                          heightSource / height);
                // Pixels whose source falls outside the source image are left as they are.
                if (sx < 0 || sy < 0 || sx >= sourceImage->width() || sy >= sourceImage->height())
                    continue;
                s = ToColorRef(sourceImage->pixel(sx, sy));
                // Mono to colour turns set bits into the destination's background colour and clear
                // bits into its text colour. Colour to mono makes the source's background white
                // and everything else black.
                if (from.mono && !to.mono)
                    s = s != 0 ? dest->bkColor : dest->textColor;
                else if (!from.mono && to.mono)
                    s = s == source->bkColor ? 0xFFFFFFu : 0u;
            }
            const COLORREF d = ToColorRef(to.image->pixel(dx, dy));
            to.image->setPixel(dx, dy, ToPixel(Rop3(rop, pattern, s, d)));
        }
    }
    return true;
}

} // namespace

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSource, int ySource,
            std::uint32_t rop) {
    return Transfer(dest, x, y, width, height, source, xSource, ySource, width, height, rop);
}

bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSource, int ySource,
                int widthSource, int heightSource, std::uint32_t rop) {
    return Transfer(dest, x, y, width, height, source, xSource, ySource, widthSource, heightSource,
                    rop);
}

bool PatBlt(HDC dest, int x, int y, int width, int height, std::uint32_t rop) {
    if (UsesSource(rop))
        return false;
    // An operation that needs a source is refused here, so the null source handle is never read.
    return Transfer(dest, x, y, width, height, 0, 0, 0, 0, 0, rop);
}

} // namespace gdi
