/*
 * Builds the fixture and helpers the Fillmeter tests share. SetUp points TABULON_COMPONENTS at a
 * registry inside the test's own temporary folder and registers the built library there with the
 * registration command. Create then places one instance on a new MeterScreen, shows the screen and
 * returns the instance's site; screens_ keeps the screen alive until TearDown. Put and Number set
 * and read properties late bound, Render grabs what the control shows, and Expected paints the
 * same picture separately from the control's rules, so SameImage can compare the two pixel for
 * pixel. SetUp must run before Create, because the screen finds "Meterlib.Fillmeter" through that
 * registry.
 */
#include "fillmeter_support.h"

#include "fillmeter/Meterlib.h"
#include "platform/forms/hosting/ComponentControls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>

#include <cmath>
#include <cstdlib>

MeterScreen::MeterScreen(std::vector<Instance> instances, float width, float height,
                         std::uint32_t back_color)
    : Form("MeterScreen"), instances_(std::move(instances)), width_(width), height_(height),
      back_color_(back_color) {}

// Sizes and colours the form, then adds one hosted site per Instance, in the order of instances_;
// a stored bag is passed by pointer, and nullptr gives a new instance with its defaults.
void MeterScreen::Design() {
    SetClientSize(width_, height_);
    SetBackColor(back_color_);
    // Cleared first so that meters holds only the sites this call adds and a repeated Design does
    // not append duplicates.
    meters.clear();
    for (const Instance& i : instances_)
        meters.push_back(add_hosted("Meterlib.Fillmeter", i.name, i.left, i.top, i.width, i.height,
                                    i.stored ? &*i.stored : nullptr));
}

// Sets the first meter's Value by its dispatch identifier, and only when load_value is set;
// meters.front() needs at least one instance.
void MeterScreen::Form_Load() {
    if (load_value)
        hosting::set_property(*meters.front(), meterlib::kDispValue, *load_value);
}

void FillmeterTest::SetUp() {
    // The registry is a file under the test's temporary folder, so each test starts with an empty
    // one.
    registry_ = dir_ + "/config/tabulon/components";
    // Set before Regsvr runs, because the child process inherits the environment and writes its
    // entries to this path.
    qputenv("TABULON_COMPONENTS", registry_.toLocal8Bit());
    QString out;
    ASSERT_EQ(Regsvr({FILLMETER_LIBRARY}, &out), 0) << out.toStdString();
    hosting::install_component_controls();
}

// Destroys the screens, then delivers pending deferred deletions so that widgets scheduled for
// deletion are really gone before the next test; only then is the variable removed.
void FillmeterTest::TearDown() {
    screens_.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qunsetenv("TABULON_COMPONENTS");
}

// Stdout and stderr are merged, so *output holds both. The result is -1 on a timeout or a crash,
// and the command's own exit code otherwise.
int FillmeterTest::Regsvr(const QStringList& args, QString* output) const {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(REGSVR_COMMAND, args);
    if (!p.waitForFinished(kToolMilliseconds))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Pixels become twips at 15 per pixel; for example 200 x 20 pixels gives a 3000 x 300 twip screen
// and control at 0,0. The optional bag holds a copy of *stored, and the returned pointer lives as
// long as its screen stays in screens_.
forms::HostedSite* FillmeterTest::Create(int width, int height, const forms::PropertyBag* stored) {
    std::optional<forms::PropertyBag> bag;
    if (stored)
        bag = *stored;
    const float w = float(width * 15);
    const float h = float(height * 15);
    screens_.push_back(std::make_unique<MeterScreen>(
        std::vector<MeterScreen::Instance>{{"prog", 0, 0, w, h, bag}}, w, h));
    screens_.back()->Show();
    return screens_.back()->meters.front();
}

void FillmeterTest::Put(forms::HostedSite& meter, const std::string& name,
                        const forms::PropertyValue& value) {
    // Any std::exception becomes a non-fatal failure naming the property, so the test goes on to
    // its remaining checks.
    try {
        meter.Set(name, value);
    } catch (const std::exception& e) {
        ADD_FAILURE() << name << ": " << e.what();
    }
}

double FillmeterTest::Number(forms::HostedSite& meter, const std::string& name) {
    return forms::to_double(meter.Get(name));
}

// Converted to RGB32 so that pixel() values share the format Expected builds.
QImage Render(forms::HostedSite& meter) {
    return meter.object().widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The text is drawn in 11-pixel Liberation Sans without antialiasing, so each of its pixels is
// exactly the pen or the background. x = round((width - advance) / 2); for width 200 and an
// advance of 20 that is 90. The bar is then applied over what was drawn: blue pen 0x0000FF over
// white gives NOT(0xFFFF00) = 0x0000FF, and pen over pen gives NOT(0) = white.
QImage Expected(int width, int height, const QString& text, int bar_pixels, QRgb pen, QRgb back) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(back);
    QFont font("Liberation Sans");
    font.setPixelSize(11);
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics fm(font);
    {
        // Scoped so the painter has finished with the image before setPixel changes it.
        QPainter p(&img);
        p.setFont(font);
        p.setPen(QColor(pen));
        const int x = static_cast<int>(std::lround((width - fm.horizontalAdvance(text)) / 2.0));
        const int y = static_cast<int>(std::lround((height - fm.height()) / 2.0));
        // y is the top of the text box; drawText takes the baseline, so the ascent is added.
        p.drawText(x, y + fm.ascent(), text);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < bar_pixels; ++x)
            img.setPixel(x, y, 0xFF000000u | (~(pen ^ img.pixel(x, y)) & 0xFFFFFFu));
    return img;
}

void SavePicture(const QImage& image, const QString& name) {
    // mkpath creates the folder if it is missing. Each picture is saved twice, once as it is and
    // once enlarged.
    QDir().mkpath(PICTURE_DIR);
    image.save(QString(PICTURE_DIR) + "/" + name + ".png");
    // Four times as large, pixels kept sharp, for a close look.
    image.scaled(image.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(QString(PICTURE_DIR) + "/" + name + "_x4.png");
}

QRgb Rgb(std::uint32_t ole) {
    // The low byte is red. So 0xFF0000 gives qRgb(0, 0, 255), blue, and bits above 23 are ignored.
    return qRgb(ole & 0xFF, (ole >> 8) & 0xFF, (ole >> 16) & 0xFF);
}

testing::AssertionResult SameImage(const QImage& actual, const QImage& expected) {
    if (actual.size() != expected.size())
        return testing::AssertionFailure()
               << "size " << actual.width() << "x" << actual.height() << ", expected "
               << expected.width() << "x" << expected.height();
    // Only RGB is compared, with alpha masked off. Every differing pixel is counted, and the first
    // one in row order is described.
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
