/*
 * A widget that keeps its drawing in an RGB32 image and repaints itself from that image. Cls,
 * Print and FillBox each call FitImage first, so the image matches the widget's current size
 * before anything is drawn. Each of them refuses to draw while there is no image, which is the
 * case while AutoRedraw is off or the widget has no area. Colours are kept as OLE values and
 * turned into RGB by ToRgb each time they are used, so a system colour is looked up when it is
 * drawn. Horizontal scale units become pixels through ToPixelX.
 */
#include "fillmeter/PictureBox.h"

#include "platform/forms/hosting/SystemColors.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A new box draws blue on white, the control's own initial colours, until it is given
// colours of its own.
constexpr std::int32_t kInitialBackColor = 0xFFFFFF;
constexpr std::int32_t kInitialForeColor = 0xFF0000;

} // namespace

PictureBox::PictureBox(QWidget* parent)
    : QWidget(parent), back_color_(kInitialBackColor), fore_color_(kInitialForeColor) {
    font_.setFamily("Liberation Sans");
    font_.setPixelSize(11);
    // Text pixels are either the drawing colour or untouched, never blended, so the
    // inverting bar turns them into exact colours.
    font_.setStyleStrategy(QFont::NoAntialias);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRgb PictureBox::ToRgb(std::int32_t color) {
    auto c = static_cast<std::uint32_t>(color);
    // A set top bit marks a system colour, and its low byte is the colour's index. Either way the
    // value is then read as BBGGRR, so 0x0000FF becomes qRgb(255, 0, 0).
    if (c & 0x80000000u)
        c = hosting::SystemColor(static_cast<int>(c & 0xFFu));
    return qRgb(static_cast<int>(c & 0xFFu), static_cast<int>((c >> 8) & 0xFFu),
                static_cast<int>((c >> 16) & 0xFFu));
}

void PictureBox::SetAutoRedraw(bool on) {
    auto_redraw_ = on;
    // Turning AutoRedraw off drops the image, so drawing then returns false and paintEvent fills
    // the window with the background instead.
    if (on)
        FitImage();
    else
        image_ = QImage();
}

void PictureBox::SetBackColor(std::int32_t color) {
    // Neither the image nor the window is repainted here; the new colour shows at the next Cls, in
    // area that FitImage adds, or when paintEvent has no image.
    back_color_ = color;
}

bool PictureBox::SetScaleWidth(double units) {
    // NaN, infinite, zero and negative values are refused, and the previous scale is kept.
    if (!std::isfinite(units) || units <= 0)
        return false;
    scale_width_ = units;
    return true;
}

double PictureBox::TextWidth(const QString& text) const {
    // A box with no width would divide by zero, so it measures 0.
    if (width() <= 0)
        return 0;
    // Converts pixels into scale units. For example, a 30 px advance on a 200 px box with
    // ScaleWidth 100 gives 15 units.
    return QFontMetrics(font_).horizontalAdvance(text) * ScaleWidth() / width();
}

double PictureBox::TextHeight(const QString&) const {
    // Text height stays in pixels because the vertical scale is in pixels.
    return QFontMetrics(font_).height();
}

int PictureBox::ToPixelX(double units) const {
    // Clamping to one pixel past each edge keeps lround within int range for huge inputs. For
    // example, 50 units on a 200 px box with ScaleWidth 100 gives 100 px.
    const double px = std::clamp(units * width() / ScaleWidth(), -1.0, width() + 1.0);
    return static_cast<int>(std::lround(px));
}

bool PictureBox::Cls() {
    FitImage();
    if (image_.isNull())
        return false;
    image_.fill(ToRgb(back_color_));
    return true;
}

bool PictureBox::Print(double x, double y, const QString& text) {
    FitImage();
    if (image_.isNull() || !std::isfinite(x) || !std::isfinite(y))
        return false;
    QPainter p(&image_);
    p.setFont(font_);
    p.setPen(QColor(ToRgb(fore_color_)));
    const QFontMetrics fm(font_);
    // y is clamped to ±1e6 so the rounded value fits in an int. The ascent is added because
    // drawText places the baseline at the given y, not the top.
    p.drawText(ToPixelX(x), static_cast<int>(std::lround(std::clamp(y, -1e6, 1e6))) + fm.ascent(),
               text);
    return true;
}

bool PictureBox::FillBox(double x1, double y1, double x2, double y2) {
    FitImage();
    if (image_.isNull() || !std::isfinite(x1) || !std::isfinite(x2) || !std::isfinite(y1) ||
        !std::isfinite(y2))
        return false;
    const int w = image_.width();
    const int h = image_.height();
    // Bounds are clamped to [0, w] and the right edge is exclusive, so a rectangle partly outside
    // the image is cut to it.
    const int left = std::clamp(std::min(ToPixelX(x1), ToPixelX(x2)), 0, w);
    const int right = std::clamp(std::max(ToPixelX(x1), ToPixelX(x2)), 0, w);
    const auto row = [h](double y) {
        return std::clamp(static_cast<int>(std::lround(std::clamp(y, -1.0, h + 1.0))), 0, h);
    };
    const int top = std::min(row(y1), row(y2));
    const int bottom = std::max(row(y1), row(y2));
    // The alpha byte is masked off so it takes no part in the XOR, and every written pixel gets
    // alpha 0xFF again.
    const QRgb pen = ToRgb(fore_color_) & 0xFFFFFFu;
    for (int y = top; y < bottom; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        for (int x = left; x < right; ++x) {
            if (draw_mode_ == DrawMode::NotXorPen)
                line[x] = 0xFF000000u | (~(pen ^ line[x]) & 0xFFFFFFu);
            else
                line[x] = 0xFF000000u | pen;
        }
    }
    return true;
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (image_.isNull())
        p.fillRect(event->rect(), QColor(ToRgb(back_color_)));
    else
        p.drawImage(event->rect().topLeft(), image_, event->rect());
}

void PictureBox::FitImage() {
    // The new image is filled with the background, and the old one is copied to its top-left
    // corner. An empty widget gives a null image, and drawing is then refused.
    if (!auto_redraw_ || image_.size() == size())
        return;
    QImage sized(size(), QImage::Format_RGB32);
    sized.fill(ToRgb(back_color_));
    if (!image_.isNull() && !sized.isNull()) {
        QPainter p(&sized);
        p.drawImage(0, 0, image_);
    }
    image_ = sized;
}
