// A screen hosting two instances by ProgID from their stored definitions, as the
// conversion screens do: only Value (by its dispatch identifier) and the extender's
// visibility are used.

#include "fillmeter_support.h"

#include "fillmeter/Meterlib.h"

#include <QWidget>

namespace {

hosting::PropertyStore StoredDefinition() {
    hosting::PropertyStore stored;
    stored.Set("_extentx", 9763);
    stored.Set("_extenty", 661);
    stored.Set("color", 0xC07020);
    return stored;
}

QImage Part(const QImage& screen, const QWidget* w) {
    return screen.copy(w->geometry());
}

} // namespace

TEST_F(FillmeterTest, ScreenHostsTwoInstancesByProgId) {
    QWidget screen;
    screen.resize(400, 120);
    screen.setStyleSheet("background: #d4d0c8");
    const hosting::PropertyStore stored = StoredDefinition();
    QString error;
    auto prog =
        hosting::HostedInstance::Create("Meterlib.Fillmeter", "prog", &screen, &stored, &error);
    ASSERT_TRUE(prog) << error.toStdString();
    auto fields_prog = hosting::HostedInstance::Create("Meterlib.Fillmeter", "fields_prog", &screen,
                                                       &stored, &error);
    ASSERT_TRUE(fields_prog) << error.toStdString();
    // Placed in twips: 15 to a pixel.
    prog->ExtenderObject().Move(15 * 15, 15 * 15, 9763 * 1440 / 2540, 661 * 1440 / 2540);
    fields_prog->ExtenderObject().Move(15 * 15, 60 * 15, 9763 * 1440 / 2540, 661 * 1440 / 2540);
    screen.show();
    EXPECT_EQ(prog->Widget()->size(), QSize(369, 25));
    EXPECT_EQ(prog->ExtenderObject().Left(), 225);
    EXPECT_EQ(prog->Ambient().DisplayName(), "prog");
    // Saved before any use, each gives back the definition it was loaded from.
    EXPECT_TRUE(prog->Save() == stored) << prog->Save().Names().join(',').toStdString();
    EXPECT_TRUE(fields_prog->Save() == stored);

    ASSERT_TRUE(prog->Set(meterlib::kDispValue, 37.5).ok());
    ASSERT_TRUE(fields_prog->Set(meterlib::kDispValue, 100.0).ok());
    QImage shot = screen.grab().toImage().convertToFormat(QImage::Format_RGB32);
    SavePicture(shot, "screen_two_meters");
    const QRgb pen = Rgb(0xC07020);
    const QRgb white = Rgb(0xFFFFFF);
    // 37.5 is drawn as 38 (halves to even): 38 of 100 parts of 369 pixels.
    EXPECT_TRUE(SameImage(Part(shot, prog->Widget()), Expected(369, 25, "38%", 140, pen, white)));
    EXPECT_TRUE(
        SameImage(Part(shot, fields_prog->Widget()), Expected(369, 25, "100%", 369, pen, white)));

    // Hidden through the extender, the second one leaves the screen's background.
    fields_prog->ExtenderObject().SetVisible(false);
    EXPECT_FALSE(fields_prog->ExtenderObject().Visible());
    shot = screen.grab().toImage().convertToFormat(QImage::Format_RGB32);
    SavePicture(shot, "screen_one_hidden");
    const QImage hidden = Part(shot, fields_prog->Widget());
    EXPECT_EQ(hidden.pixel(0, 0) & 0xFFFFFFu, 0xD4D0C8u);
    EXPECT_EQ(hidden.pixel(368, 24) & 0xFFFFFFu, 0xD4D0C8u);
    EXPECT_TRUE(SameImage(Part(shot, prog->Widget()), Expected(369, 25, "38%", 140, pen, white)));
}
