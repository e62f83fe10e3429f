#pragma once

#include "platform/forms/Form.h"
#include "platform/forms/Hosted.h"
#include "platform/forms/PropertyBag.h"
#include "tests/support/TempDir.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A screen of the forms layer that hosts Fillmeter instances by ProgID.
class MeterScreen : public forms::Form {
public:
    struct Instance {
        std::string name;
        float left, top, width, height; // twips
        std::optional<forms::PropertyBag> stored;
    };
    MeterScreen(std::vector<Instance> instances, float width, float height,
                std::uint32_t back_color = 0x8000000F);

    std::vector<forms::HostedSite*> meters;
    // Set as the first instance's Value by the screen's load handler.
    std::optional<double> load_value;

protected:
    void Design() override;
    void Form_Load() override;

private:
    std::vector<Instance> instances_;
    float width_, height_;
    std::uint32_t back_color_;
};

// How long a tool the tests run (the registration command, readelf, nm) may
// take before the test fails: generous, for a loaded machine.
inline constexpr int kToolMilliseconds = 300000;

// A fresh folder with a component registry of its own in which the built Fillmeter
// library is registered; TABULON_COMPONENTS points at it, so nothing touches the
// user's registry. Screens resolve registered names through it.
class FillmeterTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the registration command; returns its exit status, output in *output
    // (-1 when it crashed or had not ended within kToolMilliseconds).
    int Regsvr(const QStringList& args, QString* output = nullptr) const;

    // One instance of width x height pixels on a shown screen: new, or stored.
    forms::HostedSite* Create(int width, int height, const forms::PropertyBag* stored = nullptr);

    // Sets a property late bound and expects it to succeed.
    static void Put(forms::HostedSite& meter, const std::string& name,
                    const forms::PropertyValue& value);
    static double Number(forms::HostedSite& meter, const std::string& name);

    TempDir temp_;
    QString dir_ = QString::fromStdString(temp_.path());
    QString registry_;
    std::vector<std::unique_ptr<MeterScreen>> screens_;
};

// The control's pixels as the screen shows them.
QImage Render(forms::HostedSite& meter);

// What the control must show: background, the text centred in the drawing colour in
// the control's font, and the first bar_pixels columns inverted (NOT pen XOR pixel).
QImage Expected(int width, int height, const QString& text, int bar_pixels, QRgb pen, QRgb back);

// Pixel for pixel the same; otherwise says where they first differ and how many differ.
testing::AssertionResult SameImage(const QImage& actual, const QImage& expected);

// Saves a picture into the build tree for a look by eye.
void SavePicture(const QImage& image, const QString& name);

// An OLE colour (&HBBGGRR) as RGB.
QRgb Rgb(std::uint32_t ole);
