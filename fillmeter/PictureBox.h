#pragma once

#include <QFont>
#include <QImage>
#include <QWidget>

#include <cstdint>

// The control's constituent picture box: a window that keeps its drawing in a
// persistent image and repaints itself from it. Drawing goes through a small set of
// operations in the box's own scale: the horizontal scale runs from 0 at the left edge
// to ScaleWidth at the right edge, the vertical scale is the box's height in pixels.
class PictureBox : public QWidget {
public:
    // How filled rectangles combine with the pixels below them.
    enum class DrawMode {
        CopyPen,   // the pixel becomes the pen colour
        NotXorPen, // the pixel becomes NOT (pen XOR pixel), bit by bit
    };

    explicit PictureBox(QWidget* parent);

    // Keeping a persistent image; while off, drawing operations are refused.
    bool AutoRedraw() const { return auto_redraw_; }
    void SetAutoRedraw(bool on);

    // Colours are OLE colours: &HBBGGRR, or &H800000nn for system colour nn.
    std::int32_t BackColor() const { return back_color_; }
    void SetBackColor(std::int32_t color);
    std::int32_t ForeColor() const { return fore_color_; }
    void SetForeColor(std::int32_t color) { fore_color_ = color; }
    DrawMode Mode() const { return draw_mode_; }
    void SetDrawMode(DrawMode mode) { draw_mode_ = mode; }

    // Each drawing operation returns false when it cannot be done and changes nothing
    // then.
    double ScaleWidth() const { return scale_width_ > 0 ? scale_width_ : width(); }
    bool SetScaleWidth(double units);
    double ScaleHeight() const { return height(); }
    // Text extent in scale units, measured in the box's font.
    double TextWidth(const QString& text) const;
    double TextHeight(const QString& text) const;

    // Clears the image to the background colour.
    bool Cls();
    // Writes text with its top-left corner at (x, y) in the drawing colour.
    bool Print(double x, double y, const QString& text);
    // Fills the rectangle between two corners in the drawing colour and draw mode.
    bool FillBox(double x1, double y1, double x2, double y2);

    // The persistent image as drawn so far.
    const QImage& Image() const { return image_; }

    // An OLE colour as the RGB value it is drawn with.
    static QRgb ToRgb(std::int32_t color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The persistent image follows the box's size and keeps what fits of the drawing.
    // It is brought to size before each drawing, so the drawing never waits for the
    // window system to report the new size.
    void FitImage();
    int ToPixelX(double units) const;

    bool auto_redraw_ = false;
    std::int32_t back_color_;
    std::int32_t fore_color_;
    DrawMode draw_mode_ = DrawMode::CopyPen;
    double scale_width_ = 0; // 0 while no scale was set: one unit per pixel
    QFont font_;
    QImage image_;
};
