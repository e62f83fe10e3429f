#include "fillmeter_support.h"

#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>

#include <cmath>
#include <cstdlib>

void FillmeterTest::SetUp() {
    const QByteArray base = qEnvironmentVariableIsEmpty("TABULON_TEST_TMP")
                                ? QByteArray("/tmp")
                                : qgetenv("TABULON_TEST_TMP");
    QByteArray templ = base + "/fillmeter.XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = QString::fromLocal8Bit(templ);
    registry_ = dir_ + "/config/tabulon/components";
    qputenv("TABULON_COMPONENTS", registry_.toLocal8Bit());
    QString out;
    ASSERT_EQ(Regsvr({FILLMETER_LIBRARY}, &out), 0) << out.toStdString();
}

void FillmeterTest::TearDown() {
    qunsetenv("TABULON_COMPONENTS");
    QDir(dir_).removeRecursively();
}

int FillmeterTest::Regsvr(const QStringList& args, QString* output) const {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(REGSVR_COMMAND, args);
    if (!p.waitForFinished(30000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

std::unique_ptr<hosting::HostedInstance>
FillmeterTest::Create(int width, int height, const hosting::PropertyStore* stored) {
    QString error;
    auto meter =
        hosting::HostedInstance::Create("Meterlib.Fillmeter", "prog", nullptr, stored, &error);
    EXPECT_TRUE(meter) << error.toStdString();
    if (meter && !stored)
        meter->SetSize(width, height);
    return meter;
}

void FillmeterTest::Put(hosting::HostedInstance& meter, const QString& name,
                        const QVariant& value) {
    const auto r = meter.Set(name, value);
    ASSERT_TRUE(r.ok()) << name.toStdString() << ": " << r.error->description.toStdString();
}

QImage Render(hosting::HostedInstance& meter) {
    return meter.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage Expected(int width, int height, const QString& text, int bar_pixels, QRgb pen, QRgb back) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(back);
    QFont font("Liberation Sans");
    font.setPixelSize(11);
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics fm(font);
    {
        QPainter p(&img);
        p.setFont(font);
        p.setPen(QColor(pen));
        const int x = static_cast<int>(std::lround((width - fm.horizontalAdvance(text)) / 2.0));
        const int y = static_cast<int>(std::lround((height - fm.height()) / 2.0));
        p.drawText(x, y + fm.ascent(), text);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < bar_pixels; ++x)
            img.setPixel(x, y, 0xFF000000u | (~(pen ^ img.pixel(x, y)) & 0xFFFFFFu));
    return img;
}

void SavePicture(const QImage& image, const QString& name) {
    QDir().mkpath(PICTURE_DIR);
    image.save(QString(PICTURE_DIR) + "/" + name + ".png");
    // Four times as large, pixels kept sharp, for a close look.
    image.scaled(image.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(QString(PICTURE_DIR) + "/" + name + "_x4.png");
}

QRgb Rgb(std::uint32_t ole) {
    return qRgb(ole & 0xFF, (ole >> 8) & 0xFF, (ole >> 16) & 0xFF);
}

testing::AssertionResult SameImage(const QImage& actual, const QImage& expected) {
    if (actual.size() != expected.size())
        return testing::AssertionFailure()
               << "size " << actual.width() << "x" << actual.height() << ", expected "
               << expected.width() << "x" << expected.height();
    int differing = 0;
    QString first;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y) & 0xFFFFFFu;
            const QRgb e = expected.pixel(x, y) & 0xFFFFFFu;
            if (a != e && differing++ == 0)
                first = QString("(%1,%2) is #%3, expected #%4")
                            .arg(x)
                            .arg(y)
                            .arg(a, 6, 16, QChar('0'))
                            .arg(e, 6, 16, QChar('0'));
        }
    if (differing == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << differing << " pixels differ; first " << first.toStdString();
}
