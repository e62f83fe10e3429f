#include "app/frmMain.h"
#include "app/frmMessage.h"
#include "app_fixture.h"

#include <QImage>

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

    EXPECT_EQ(question_picture().size(), QSize(39, 37));
    EXPECT_EQ(exclamation_picture().size(), QSize(43, 45));
    EXPECT_EQ(information_picture().size(), QSize(41, 40));

    const struct {
        int set, icon;
        const char* text;
    } boxes[] = {
        {1, 3, "command line is not correct "},
        {2, 2, "please select an existing excel file"},
        {3, 1, "Do you really want to exit!? "},
        {4, 1, "Do you really want to save this connection?"},
        {5, 1, "Table 'customers' already exists."},
        {3, 2,
         "Do you really want to stop conversion?, if you do you won't be able to undo changes "
         "made to the destination file."},
        {1, 3,
         "' order details ' is not a valid name, make sure it Doesn't include Invalid character "
         "or punctuation, and that the workbook has no other sheet of the same name, because the "
         "sheet names of a workbook are unique"},
    };
    int n = 0;
    for (const auto& box : boxes) {
        std::filesystem::path file =
            dir / ("frmMessage-" + std::to_string(++n) + "-set" + std::to_string(box.set) + ".png");
        forms::set_modal_hook([&](forms::Form& f) {
            forms::save_png(f, file);
            forms::close_by_frame(f);
        });
        show_message(box.text, box.set, box.icon);
        QImage shot(QString::fromStdString(file.string()));
        EXPECT_FALSE(shot.isNull()) << file;
        EXPECT_TRUE(has_several_colours(shot)) << file;
    }
    m.Hide();
}
