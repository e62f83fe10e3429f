/*
 * Builds and shows the program's modal notice. Design lays out a bold, wrapping label and a
 * default OK button over a painted background. show_notice loads the form and sets the text; when
 * the wrapped text is taller than the label, it grows the label, moves OK down and grows the form
 * by the shortfall, then repaints the background at the new size before showing the form modally.
 * OK only unloads the form, and frmConn_instance hands out a single heap instance that is never
 * freed.
 */
#include "common/screens/frmConn.h"

#include <QLinearGradient>
#include <QPainter>

QImage frmConn_background(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient body(0, 0, 0, image.height());
    body.setColorAt(0, QColor(240, 246, 253));
    body.setColorAt(1, QColor(198, 218, 242));
    p.fillRect(image.rect(), body);
    p.fillRect(QRect(0, 0, 5, image.height()), QColor(214, 64, 48));
    p.fillRect(QRect(0, image.height() - 2, image.width(), 2), QColor(24, 62, 128));
    return image;
}

frmConn::frmConn() : program_screen("frmConn") {}

void frmConn::Design() {
    SetCaption("Tabulon");
    SetBorderStyle(forms::BorderStyle::FixedDialog);
    SetClientSize(6915, 1590);
    SetPicture(frmConn_background());

    lblMessage = add<forms::Label>("lblMessage", 150, 90, 6585, 930);
    forms::Font font;
    font.Name = "Arial";
    font.Size = 9.75f;
    font.Bold = true;
    lblMessage->SetFont(font);
    lblMessage->SetForeColor(0x800000);
    lblMessage->SetBackStyle(0);
    lblMessage->SetWordWrap(true);
    lblMessage->SetCaption("Message Text ");

    cmdok = add_button("cmdok", "OK", 2625, 1095, 1695, 375, [this] { cmdok_Click(); });
    SetDefaultButton(cmdok);
}

void frmConn::cmdok_Click() {
    Unload();
}

void frmConn::show_notice(const std::string& text) {
    Load();
    lblMessage->SetCaption(text);
    // short_by is how much taller the wrapped text is than the label; for example, a text 1200
    // twips tall in the 930-twip label gives 270, so the label, OK's top and the client height all
    // grow by 270.
    const float short_by = lblMessage->TextHeight() - lblMessage->Height();
    if (short_by > 0) {
        lblMessage->SetHeight(lblMessage->Height() + short_by);
        cmdok->SetTop(cmdok->Top() + short_by);
        SetClientSize(ScaleWidth(), ScaleHeight() + short_by);
        SetPicture(frmConn_background(forms::twips_to_pixels(ScaleWidth()),
                                      forms::twips_to_pixels(ScaleHeight())));
    }
    Show(forms::ShowMode::Modal);
}

frmConn& frmConn_instance() {
    static frmConn* notice = new frmConn;
    return *notice;
}
