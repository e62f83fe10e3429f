#pragma once

#include "platform/forms/hosting/HostedInstance.h"
#include "platform/forms/hosting/PropertyStore.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// A fresh folder with a component registry of its own in which the built Fillmeter
// library is registered; TABULON_COMPONENTS points at it, so nothing touches the
// user's registry.
class FillmeterTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the registration command; returns its exit status, output in *output.
    int Regsvr(const QStringList& args, QString* output = nullptr) const;

    // A new instance (InitProperties), or a stored one read from stored, of the given size.
    std::unique_ptr<hosting::HostedInstance> Create(int width, int height,
                                                    const hosting::PropertyStore* stored = nullptr);

    // Sets a property late bound and expects it to succeed.
    static void Put(hosting::HostedInstance& meter, const QString& name, const QVariant& value);

    QString dir_;
    QString registry_;
};

// The control's pixels as the screen shows them.
QImage Render(hosting::HostedInstance& meter);

// What the control must show: background, the text centred in the drawing colour in
// the control's font, and the first bar_pixels columns inverted (NOT pen XOR pixel).
QImage Expected(int width, int height, const QString& text, int bar_pixels, QRgb pen, QRgb back);

// Pixel for pixel the same; otherwise says where they first differ and how many differ.
testing::AssertionResult SameImage(const QImage& actual, const QImage& expected);

// Saves a picture into the build tree for a look by eye.
void SavePicture(const QImage& image, const QString& name);

// An OLE colour (&HBBGGRR) as RGB.
QRgb Rgb(std::uint32_t ole);
