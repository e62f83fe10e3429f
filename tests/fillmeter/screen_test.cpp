// A screen hosting two instances by ProgID from their stored definitions, as the
// conversion screens do: only Value (by its dispatch identifier) and the extender's
// visibility are used.

#include "fillmeter_support.h"

#include "fillmeter/Meterlib.h"
#include "platform/forms/hosting/ComponentControls.h"

namespace {

forms::PropertyBag StoredDefinition() {
    forms::PropertyBag stored;
    stored.Set("_extentx", std::int32_t{9763});
    stored.Set("_extenty", std::int32_t{661});
    stored.Set("color", std::int32_t{0xC07020});
    return stored;
}

QImage Part(const QImage& screen, const forms::HostedSite* meter) {
    return screen.copy(meter->widget()->geometry());
}

} // namespace

TEST_F(FillmeterTest, ScreenHostsTwoInstancesByProgId) {
    // 9763 by 661 hundredths of a millimetre: 5535 by 375 twips, 369 by 25 pixels.
    MeterScreen screen({{"prog", 225, 225, 5535, 375, StoredDefinition()},
                        {"fields_prog", 225, 900, 5535, 375, StoredDefinition()}},
                       6000, 1800, 0xC8D0D4);
    screen.Show();
    forms::HostedSite* prog = screen.meters[0];
    forms::HostedSite* fields_prog = screen.meters[1];
    EXPECT_EQ(prog->object().widget()->size(), QSize(369, 25));

    hosting::set_property(*prog, meterlib::kDispValue, 37.5);
    hosting::set_property(*fields_prog, meterlib::kDispValue, 100.0);
    QImage shot = screen.window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    SavePicture(shot, "screen_two_meters");
    const QRgb pen = Rgb(0xC07020);
    const QRgb white = Rgb(0xFFFFFF);
    // 37.5 is drawn as 38 (halves to even): 38 of 100 parts of 369 pixels.
    EXPECT_TRUE(SameImage(Part(shot, prog), Expected(369, 25, "38%", 140, pen, white)));
    EXPECT_TRUE(SameImage(Part(shot, fields_prog), Expected(369, 25, "100%", 369, pen, white)));

    // Hidden through the extender, the second one leaves the screen's background.
    fields_prog->SetVisible(false);
    shot = screen.window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    SavePicture(shot, "screen_one_hidden");
    const QImage hidden = Part(shot, fields_prog);
    EXPECT_EQ(hidden.pixel(0, 0) & 0xFFFFFFu, 0xD4D0C8u);
    EXPECT_EQ(hidden.pixel(368, 24) & 0xFFFFFFu, 0xD4D0C8u);
    EXPECT_TRUE(SameImage(Part(shot, prog), Expected(369, 25, "38%", 140, pen, white)));
    EXPECT_TRUE(screen.Unload());
}

// The screen's load handler runs after its controls are placed and sized, so a Value it
// sets is what the screen shows.
TEST_F(FillmeterTest, ValueSetWhileLoadingShowsWhenTheScreenAppears) {
    MeterScreen screen({{"pdata", 150, 150, 3000, 300, StoredDefinition()}}, 3300, 600);
    screen.load_value = 60;
    screen.Show();
    forms::HostedSite* pdata = screen.meters[0];
    EXPECT_EQ(forms::to_double(pdata->Get("Value")), 60);
    EXPECT_TRUE(
        SameImage(Render(*pdata), Expected(200, 20, "60%", 120, Rgb(0xC07020), Rgb(0xFFFFFF))));
    EXPECT_TRUE(screen.Unload());
}
