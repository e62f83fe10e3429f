// Text drawing and measuring.

#include "platform/gdi/objects.h"

#include <QFontMetrics>
#include <QPainter>
#include <cstring>
#include <vector>

namespace gdi {

using namespace detail;

namespace {

// One line as shown: its text and the position of the character to
// underline as access key (-1 for none).
struct Line {
    QString text;
    int underline = -1;
};

// Removes the access-key marks of a line: "&&" shows "&", a single "&"
// underlines the character after it, a last single "&" disappears.
Line StripPrefixes(const QString& raw) {
    Line line;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != u'&') {
            line.text += raw[i];
            continue;
        }
        if (i + 1 < raw.size() && raw[i + 1] == u'&') {
            line.text += u'&';
            ++i;
        } else if (i + 1 < raw.size()) {
            line.underline = static_cast<int>(line.text.size());
        }
    }
    return line;
}

// Splits text at CR LF, CR and LF.
std::vector<QString> Paragraphs(const QString& text) {
    std::vector<QString> parts;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            parts.push_back(current);
            current.clear();
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            current += text[i];
        }
    }
    parts.push_back(current);
    return parts;
}

// Breaks a paragraph between words so that each line fits the width; blanks
// at a break are dropped, a word wider than the width stays whole.
std::vector<QString> Wrap(const QString& paragraph, const QFontMetrics& metrics, int width,
                          bool prefixes) {
    auto shown = [&](const QString& s) {
        return metrics.horizontalAdvance(prefixes ? StripPrefixes(s).text : s);
    };
    std::vector<QString> lines;
    QString line;
    qsizetype i = 0;
    while (i < paragraph.size()) {
        qsizetype start = i;
        while (i < paragraph.size() && paragraph[i] == u' ')
            ++i;
        while (i < paragraph.size() && paragraph[i] != u' ')
            ++i;
        QString candidate = line + paragraph.mid(start, i - start);
        if (line.isEmpty() || shown(candidate) <= width) {
            line = candidate;
            continue;
        }
        lines.push_back(line);
        QString word = paragraph.mid(start, i - start);
        while (!word.isEmpty() && word[0] == u' ')
            word.remove(0, 1);
        line = word;
    }
    lines.push_back(line);
    return lines;
}

} // namespace

int DrawTextA(HDC handle, const char* text, int length, RECT* rect, unsigned format) {
    Dc* dc = Get<Dc>(handle);
    if (dc == nullptr || text == nullptr || rect == nullptr)
        return 0;
    const Font* font = Get<Font>(dc->font);
    if (font == nullptr)
        return 0;
    const qsizetype size = length < 0 ? static_cast<qsizetype>(std::strlen(text)) : length;
    const QString all = QString::fromUtf8(text, size);
    const QFontMetrics metrics(font->font);
    const bool prefixes = (format & DT_NOPREFIX) == 0;
    const int width = rect->right - rect->left;

    std::vector<Line> lines;
    for (const QString& paragraph : Paragraphs(all)) {
        std::vector<QString> wrapped;
        if (format & DT_WORDBREAK)
            wrapped = Wrap(paragraph, metrics, width, prefixes);
        else
            wrapped.push_back(paragraph);
        for (const QString& raw : wrapped) {
            lines.push_back(prefixes ? StripPrefixes(raw) : Line{raw, -1});
        }
    }
    const int lineHeight = metrics.height();
    const int height = lineHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const Line& line : lines)
            widest = std::max(widest, metrics.horizontalAdvance(line.text));
        rect->right = rect->left + widest;
        rect->bottom = rect->top + height;
        return height;
    }

    Surface surface = SurfaceOf(*dc);
    if (surface.image == nullptr)
        return height;
    const COLORREF color = surface.mono ? ToMono(dc->textColor) : dc->textColor;
    const COLORREF back = surface.mono ? ToMono(dc->bkColor) : dc->bkColor;
    const bool clipToRect = (format & DT_NOCLIP) == 0;
    auto inside = [&](int x, int y) {
        if (clipToRect &&
            (x < rect->left || x >= rect->right || y < rect->top || y >= rect->bottom))
            return false;
        return Visible(*dc, *surface.image, x, y);
    };

    int top = rect->top;
    for (const Line& line : lines) {
        const int lineWidth = metrics.horizontalAdvance(line.text);
        int left = rect->left;
        if (format & DT_RIGHT)
            left = rect->right - lineWidth;
        else if (format & DT_CENTER)
            left = rect->left + (width - lineWidth) / 2;

        // The glyphs are drawn without antialiasing into a mask, whose set
        // pixels then take the text colour exactly.
        QImage mask(std::max(lineWidth, 1) + lineHeight, lineHeight,
                    QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            QPainter painter(&mask);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setRenderHint(QPainter::TextAntialiasing, false);
            painter.setFont(font->font);
            painter.setPen(Qt::black);
            painter.drawText(0, metrics.ascent(), line.text);
            if (line.underline >= 0 && line.underline < line.text.size()) {
                const int x0 = metrics.horizontalAdvance(line.text.left(line.underline));
                const int x1 = metrics.horizontalAdvance(line.text.left(line.underline + 1));
                const int y = std::min(metrics.ascent() + metrics.underlinePos(), lineHeight - 1);
                painter.fillRect(x0, y, std::max(x1 - x0, 1), 1, Qt::black);
            }
        }
        for (int j = 0; j < mask.height(); ++j) {
            for (int i = 0; i < mask.width(); ++i) {
                const int x = left + i;
                const int y = top + j;
                if (!inside(x, y))
                    continue;
                if (qAlpha(mask.pixel(i, j)) >= 128)
                    surface.image->setPixel(x, y, ToPixel(color));
                else if (dc->bkMode == OPAQUE && i < lineWidth)
                    surface.image->setPixel(x, y, ToPixel(back));
            }
        }
        top += lineHeight;
    }
    return height;
}

} // namespace gdi
