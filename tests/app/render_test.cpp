#include "app/frmMain.h"
#include "app_fixture.h"
#include "common/frmMessage.h"
#include "controls/buttons/kxButtonsDrawing.h"

#include <QImage>
#include <QWidget>

// Writes PNGs of the start-up screen and of the message box with each button
// set into the build tree (renders/), for people to look at.

namespace {

class Renders : public AppTest {};

bool has_several_colours(const QImage& image) {
    QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

// The shot shows the program's own button there: its face runs from the
// light blue of the program's look at the left toward white at the right.
void expect_program_button(const QImage& shot, forms::Form& form, const forms::HostedSite& button) {
    QWidget* window = button.widget();
    std::vector<std::int32_t> ramp(static_cast<std::size_t>(window->width()));
    buttons::kxButtonsDrawing::DrawGradient(ramp, 0xEFA656, 0xFFFFFF);
    for (int x : {4, window->width() - 5}) {
        const std::int32_t bgr = ramp[static_cast<std::size_t>(x)];
        const QRgb expected = qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
        EXPECT_EQ(shot.pixel(window->mapTo(form.window(), QPoint(x, 4))), expected)
            << button.Name() << " at " << x;
    }
}

} // namespace

TEST_F(Renders, ChooserAndEveryMessageBoxButtonSet) {
    std::filesystem::path dir = TABULON_RENDER_DIR;
    std::filesystem::create_directories(dir);

    frmMain m;
    m.Show();
    forms::save_png(m, dir / "frmMain.png");
    QImage chooser(QString::fromStdString((dir / "frmMain.png").string()));
    EXPECT_EQ(chooser.size(), QSize(582, 373));
    EXPECT_TRUE(has_several_colours(chooser));
    for (const forms::HostedSite* button : {m.cmdcancel, m.cmdnext, m.cmdhelp})
        expect_program_button(chooser, m, *button);

    EXPECT_EQ(question_picture().size(), QSize(39, 37));
    EXPECT_EQ(exclamation_picture().size(), QSize(43, 45));
    EXPECT_EQ(information_picture().size(), QSize(41, 40));

    const struct {
        int set, icon;
        const char* text;
        std::size_t buttons;
    } boxes[] = {
        {1, 3, "command line is not correct ", 1},
        {2, 2, "please select an existing excel file", 2},
        {3, 1, "Do you really want to exit!? ", 2},
        {4, 1, "Do you really want to save this connection?", 3},
        {5, 1, "Table 'customers' already exists.", 5},
        {3, 2,
         "Do you really want to stop conversion?, if you do you won't be able to undo changes "
         "made to the destination file.",
         2},
        {1, 3,
         "' order details ' is not a valid name, make sure it Doesn't include Invalid character "
         "or punctuation, and that the workbook has no other sheet of the same name, because the "
         "sheet names of a workbook are unique",
         1},
    };
    int n = 0;
    for (const auto& box : boxes) {
        std::filesystem::path file =
            dir / ("frmMessage-" + std::to_string(++n) + "-set" + std::to_string(box.set) + ".png");
        std::size_t shown = 0;
        forms::set_modal_hook([&](forms::Form& f) {
            forms::save_png(f, file);
            const QImage shot(QString::fromStdString(file.string()));
            auto& message = dynamic_cast<frmMessage&>(f);
            for (const forms::HostedSite* button :
                 {message.cmdok, message.cmdcancel, message.cmdyes, message.cmdno, message.cmdSkip,
                  message.cmdskipall, message.cmdOverwrite, message.CmdOverWriteAll})
                if (button->Visible()) {
                    ++shown;
                    expect_program_button(shot, f, *button);
                }
            forms::close_by_frame(f);
        });
        show_message(box.text, box.set, box.icon);
        QImage shot(QString::fromStdString(file.string()));
        EXPECT_FALSE(shot.isNull()) << file;
        EXPECT_TRUE(has_several_colours(shot)) << file;
        EXPECT_EQ(shown, box.buttons) << file;
    }
    m.Hide();
}
