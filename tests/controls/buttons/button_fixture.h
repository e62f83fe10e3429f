#pragma once

// A button drawing state over a real (hidden) widget and a back buffer of
// its size, for checking the drawing pixel by pixel.

#include "controls/buttons/kxButtonsDrawing.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <string>

class TestButton : public buttons::kxButtonsDrawing {
public:
    TestButton(int width, int height) {
        widget.resize(width, height);
        hMemDC = gdi::CreateCompatibleDC(gdi::GetDC(0));
        gdi::SetBkMode(hMemDC, gdi::TRANSPARENT);
        NewBuffer();
    }
    ~TestButton() override {
        SetDCTools(false, hMemDC);
        if (hClipRgn != 0) {
            gdi::SelectClipRgn(hMemDC, 0);
            gdi::DeleteObject(hClipRgn);
        }
        gdi::DeleteObject(gdi::SelectObject(hMemDC, hOldBitmap));
        gdi::DeleteDC(hMemDC);
    }

    // A back buffer of the widget's size drawing text without background,
    // its first pen and brush kept as the control keeps them.
    void NewBuffer() {
        if (hOldBitmap != 0)
            gdi::DeleteObject(gdi::SelectObject(hMemDC, hOldBitmap));
        hOldBitmap = gdi::SelectObject(
            hMemDC, gdi::CreateCompatibleBitmap(gdi::GetDC(0), widget.width(), widget.height()));
        if (hOldBrush == 0)
            hOldBrush = gdi::SelectObject(hMemDC, gdi::CreateSolidBrush(0));
        if (hOldPen == 0)
            hOldPen = gdi::SelectObject(hMemDC, gdi::CreatePen(gdi::PS_SOLID, 1, 0));
    }

    void Fill(std::int32_t colour) {
        DrawRectangle(hMemDC, 0, 0, widget.width(), widget.height(), colour);
    }
    gdi::COLORREF At(int x, int y) const { return gdi::GetPixel(hMemDC, x, y); }
    QImage Image() const {
        const gdi::HBITMAP bitmap = gdi::SelectObject(hMemDC, hOldBitmap);
        QImage image = gdi::ImageOf(bitmap);
        gdi::SelectObject(hMemDC, bitmap);
        return image;
    }
    // Saves the back buffer beside the test program, for looking at.
    void Save(const std::string& name) const {
        Image()
            .scaled(widget.width() * 4, widget.height() * 4)
            .save(QDir(QCoreApplication::applicationDirPath())
                      .filePath(QString::fromStdString(name + ".png")));
    }

    QWidget widget;
    bool enabled = true;
    std::int32_t foreColor = static_cast<std::int32_t>(0x80000012u);
    bool userMode = true;
    int widenedTo = 0;

protected:
    int ScaleWidth() const override { return widget.width(); }
    int ScaleHeight() const override { return widget.height(); }
    bool BaseEnabled() const override { return enabled; }
    std::int32_t BaseForeColor() const override { return foreColor; }
    bool AmbientUserMode() const override { return userMode; }
    gdi::HWND BasehWnd() const override { return gdi::WindowHandle(const_cast<QWidget*>(&widget)); }
    void SetBaseWidthPixels(int width) override {
        widenedTo = width;
        widget.resize(width, widget.height());
    }
};
