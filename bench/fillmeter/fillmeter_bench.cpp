// Measures what one Value set of a hosted Fillmeter costs (clearing the persistent
// image, the centred text, the inverting bar, late-bound through the forms layer)
// against the same bar drawn directly with QPainter onto an image of the same size
// (fill, text, a plain filled rectangle), and prints the ratio (Fillmeter / QPainter).
// The conversion screens set Value once per converted row, so this is the progress
// bar's share of each row. The sides take turns within each round, in an order that
// changes from round to round, after one warm-up round; each side's median counts.
//
//   fillmeter_bench [sets-per-round] [rounds]

#include "fillmeter/Meterlib.h"
#include "platform/forms/Form.h"
#include "platform/forms/hosting/ComponentControls.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <vector>

namespace {

class BenchScreen : public forms::Form {
public:
    BenchScreen() : Form("BenchScreen") {}
    forms::HostedSite* prog = nullptr;

protected:
    void Design() override {
        SetClientSize(6000, 900);
        prog = add_hosted("Meterlib.Fillmeter", "prog", 225, 225, 5535, 375);
    }
};

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int sets = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    if (sets <= 0 || rounds <= 0) {
        std::fputs("usage: fillmeter_bench [sets-per-round] [rounds]\n", stderr);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);

    // The library registered into a registry of the benchmark's own.
    QTemporaryDir dir;
    qputenv("TABULON_COMPONENTS", (dir.path() + "/components").toLocal8Bit());
    void* lib = dlopen(FILLMETER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    const auto reg =
        lib ? reinterpret_cast<hosting::RegisterServerFn>(dlsym(lib, hosting::kRegisterServerName))
            : nullptr;
    if (!reg || reg() != hosting::Status::Ok) {
        std::fprintf(stderr, "cannot register %s\n", FILLMETER_LIBRARY);
        return 1;
    }
    hosting::install_component_controls();
    BenchScreen screen;
    screen.Show();
    const QSize size = screen.prog->object().widget()->size();

    QImage image(size, QImage::Format_RGB32);
    QFont font("Liberation Sans");
    font.setPixelSize(11);
    font.setStyleStrategy(QFont::NoAntialias);

    const auto fillmeter = [&] {
        for (int i = 0; i < sets; ++i)
            hosting::set_property(*screen.prog, meterlib::kDispValue, (i % 1000) / 10.0);
    };
    const auto painter = [&] {
        for (int i = 0; i < sets; ++i) {
            const double value = (i % 1000) / 10.0;
            QPainter p(&image);
            p.fillRect(image.rect(), Qt::white);
            p.setFont(font);
            p.setPen(QColor(0x20, 0x70, 0xC0));
            p.drawText(image.rect(), Qt::AlignCenter, QString::number(value, 'f', 0) + "%");
            p.fillRect(QRect(0, 0, int(value * size.width() / 100), size.height()),
                       QColor(0x20, 0x70, 0xC0));
        }
    };

    fillmeter();
    painter();
    std::vector<double> a;
    std::vector<double> b;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            a.push_back(Seconds(fillmeter));
            b.push_back(Seconds(painter));
        } else {
            b.push_back(Seconds(painter));
            a.push_back(Seconds(fillmeter));
        }
    }
    const double fa = Median(a);
    const double pb = Median(b);
    std::printf("bar %dx%d, %d sets a round, %d rounds\n", size.width(), size.height(), sets,
                rounds);
    std::printf("Fillmeter Value set: %.2f us each\n", fa / sets * 1e6);
    std::printf("QPainter drawing:    %.2f us each\n", pb / sets * 1e6);
    std::printf("ratio Fillmeter / QPainter: %.2f\n", fa / pb);
    screen.Unload();
    return 0;
}
