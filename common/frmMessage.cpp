/*
 * Draws the message box's three pictures, builds its controls and lays them out anew on each call.
 * Design places every button at one spot, hidden, with a click that stores a word in strResult and
 * unloads the box. show_message reloads the single instance and sizes the box and label from the
 * text width measured in the hidden, auto-sizing lblTemp. It then grows the box for wrapped lines,
 * centres and shows the chosen buttons, copies the chosen picture into img, shows the box modally
 * and turns strResult into a number.
 */
#include "common/frmMessage.h"

#include "controls/buttons/kxButtons_H.h"

#include "platform/forms/Colors.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Type name of the button control.
constexpr const char* kButtonType = "vexo.kxButtons_H";

// Back colour of the form and of each picture's background, given as an OLE colour number.
constexpr std::uint32_t kBackColor = 0xCB9654;

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(forms::ole_to_qcolor(kBackColor));
    return image;
}

// Writes one bold serif character centred in box.
void draw_mark(QPainter& p, const QRectF& box, const QString& mark, const QColor& colour,
               int pixel_size) {
    QFont font("DejaVu Serif");
    font.setPixelSize(pixel_size);
    font.setBold(true);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, mark);
}

} // namespace

QImage question_picture() {
    QImage image = blank(39, 37);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A speech bubble with a question mark.
    QPainterPath bubble;
    bubble.addEllipse(QRectF(2.5, 1.5, 33, 28));
    QPainterPath tail;
    tail.moveTo(9, 23);
    tail.lineTo(5, 35);
    tail.lineTo(18, 27);
    tail.closeSubpath();
    // The tail is merged with the ellipse so that a single outline is drawn around both.
    bubble = bubble.united(tail);
    p.setPen(QPen(QColor(20, 50, 120), 1.5));
    QLinearGradient fill(0, 0, 0, 30);
    fill.setColorAt(0, QColor(255, 255, 255));
    fill.setColorAt(1, QColor(205, 222, 245));
    p.setBrush(fill);
    p.drawPath(bubble);
    draw_mark(p, QRectF(2.5, 1.5, 33, 28), "?", QColor(25, 70, 170), 24);
    return image;
}

QImage exclamation_picture() {
    QImage image = blank(43, 45);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A yellow warning triangle with an exclamation mark.
    QPainterPath triangle;
    triangle.moveTo(21.5, 3);
    triangle.lineTo(41, 40);
    triangle.lineTo(2, 40);
    triangle.closeSubpath();
    p.setPen(QPen(QColor(120, 80, 0), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QLinearGradient fill(0, 3, 0, 40);
    fill.setColorAt(0, QColor(255, 236, 120));
    fill.setColorAt(1, QColor(240, 180, 20));
    p.setBrush(fill);
    p.drawPath(triangle);
    // The mark's box starts lower than the triangle so that the ! sits in the triangle's wider
    // lower part.
    draw_mark(p, QRectF(2, 12, 39, 28), "!", Qt::black, 24);
    return image;
}

QImage information_picture() {
    QImage image = blank(41, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A blue disc with a white "i".
    QRadialGradient fill(QPointF(16, 14), 22);
    fill.setColorAt(0, QColor(110, 160, 240));
    fill.setColorAt(1, QColor(20, 70, 170));
    p.setPen(QPen(QColor(255, 255, 255), 2));
    p.setBrush(fill);
    p.drawEllipse(QRectF(2, 1.5, 37, 37));
    draw_mark(p, QRectF(2, 1.5, 37, 37), "i", Qt::white, 26);
    return image;
}

frmMessage::frmMessage() : forms::Form("frmMessage") {}

void frmMessage::Design() {
    SetCaption("Tabulon");
    SetBorderStyle(forms::BorderStyle::FixedDialog);
    SetBackColor(kBackColor);
    SetClientSize(6195, 1215);

    // img is the visible picture; the three hidden images only hold sources that show_message
    // copies into it.
    img = add<forms::Image>("img", 0, 0, 645, 675);
    img->SetPicture(exclamation_picture());
    imgQuestion = add<forms::Image>("imgQuestion", 0, 0, 585, 555);
    imgQuestion->SetPicture(question_picture());
    imgQuestion->SetVisible(false);
    imgExclamation = add<forms::Image>("imgExclamation", 0, 0, 645, 675);
    imgExclamation->SetPicture(exclamation_picture());
    imgExclamation->SetVisible(false);
    imgInformation = add<forms::Image>("imgInformation", 0, 0, 615, 600);
    imgInformation->SetPicture(information_picture());
    imgInformation->SetVisible(false);

    forms::Font font;
    font.Name = "Arial";
    font.Size = 9.75f;
    font.Bold = true;
    lblMessage = add<forms::Label>("lblMessage", 600, 120, 5085, 270);
    lblMessage->SetFont(font);
    lblMessage->SetForeColor(0xC00000);
    lblMessage->SetBackStyle(0);
    lblMessage->SetWordWrap(true);
    // lblTemp stays hidden and auto-sizes, so its width after SetCaption measures the text on one
    // line.
    lblTemp = add<forms::Label>("lblTemp", 3360, 120, 540, 240);
    lblTemp->SetFont(font);
    lblTemp->SetAutoSize(true);
    lblTemp->SetVisible(false);

    // Each entry ties a field to its name, caption and click handler, so all eight buttons are
    // made alike: same size and same spot, hidden until show_message places them.
    struct ButtonDef {
        forms::HostedSite** site;
        const char* name;
        const char* caption;
        void (frmMessage::*handler)();
    };
    const ButtonDef buttons[] = {
        {&cmdok, "cmdok", "OK", &frmMessage::cmdok_Click},
        {&cmdcancel, "cmdcancel", "Cancel", &frmMessage::cmdcancel_Click},
        {&cmdyes, "cmdyes", "Yes", &frmMessage::cmdyes_Click},
        {&cmdno, "cmdno", "No", &frmMessage::cmdno_Click},
        {&cmdSkip, "cmdSkip", "Skip", &frmMessage::cmdSkip_Click},
        {&cmdskipall, "cmdskipall", "Skip All", &frmMessage::cmdskipall_Click},
        {&cmdOverwrite, "cmdOverwrite", "Overwrite", &frmMessage::cmdOverwrite_Click},
        {&CmdOverWriteAll, "CmdOverWriteAll", "Overwrite All", &frmMessage::CmdOverWriteAll_Click},
    };
    for (const auto& b : buttons) {
        auto bag = buttons::ProgramLookProperties(b.caption);
        *b.site = add_hosted(kButtonType, b.name, 2400, 675, 1335, 375, &bag);
        (*b.site)->SetVisible(false);
        (*b.site)->Click = [this, handler = b.handler] { (this->*handler)(); };
    }
}

// Stores the answer before unloading so that strResult is set when the modal Show in show_message
// returns.
void frmMessage::answer(const char* word) {
    strResult = word;
    Unload();
}

void frmMessage::cmdok_Click() {
    answer("ok");
}
void frmMessage::cmdcancel_Click() {
    answer("cancel");
}
void frmMessage::cmdyes_Click() {
    answer("yes");
}
void frmMessage::cmdno_Click() {
    answer("no");
}
void frmMessage::cmdSkip_Click() {
    answer("skip");
}
void frmMessage::cmdskipall_Click() {
    answer("skipall");
}
void frmMessage::cmdOverwrite_Click() {
    answer("overwrite");
}
void frmMessage::CmdOverWriteAll_Click() {
    answer("overwriteall");
}

// Created on first use and never deleted.
frmMessage& frmMessage_instance() {
    static frmMessage* box = new frmMessage;
    return *box;
}

std::int32_t show_message(const std::string& text, std::int32_t buttons, std::int32_t icon) {
    frmMessage& f = frmMessage_instance();
    // A box that is still loaded is unloaded first, because the layout below adds to Height and to
    // the buttons' Top and must start from Load.
    if (f.IsLoaded())
        f.Unload();
    f.Load();
    // Cleared so that closing the box by its frame yields code 0.
    f.strResult.clear();
    f.lblMessage->SetCaption(text);

    // w is the box width the button set needs; with the Design button width of 1335, set 1 needs
    // 2835, sets 2 and 3 need 4370, sets 4 and 5 need 8575, and other sets 0.
    const float b = f.cmdok->Width();
    float w = 0;
    switch (buttons) {
    case 1:
        w = b + 1500;
        break;
    case 2:
    case 3:
        w = 2 * b + 1700;
        break;
    case 4:
    case 5:
        w = 5 * b + 1900;
        break;
    default:
        break;
    }

    f.lblTemp->SetCaption(text);
    // t is the text's single-line width plus a margin of 810.
    const float t = f.lblTemp->Width() + 810;
    auto move_buttons_down = [&f](float by) {
        for (auto* button : {f.cmdok, f.cmdcancel, f.cmdyes, f.cmdno, f.cmdSkip, f.cmdskipall,
                             f.cmdOverwrite, f.CmdOverWriteAll})
            button->SetTop(button->Top() + by);
    };
    // Texts too wide for one line get a 7500-wide box and a taller wrapping label, and the box and
    // buttons move down to make room.
    if (t > 13000) {
        f.lblMessage->Move(960, f.lblMessage->Top(), 6200, 800);
        f.SetWidth(7500);
        f.SetHeight(f.Height() + 550);
        move_buttons_down(500);
    } else if (t > 7500) {
        f.lblMessage->Move(960, f.lblMessage->Top(), 6200, 600);
        f.SetWidth(7500);
        f.SetHeight(f.Height() + 220);
        move_buttons_down(220);
    } else {
        // For short texts, a text of width 2000 (t 2810) with set 2 (w 4370) gets box width 4420,
        // while texts wider than their buttons get their own width plus 900.
        f.SetWidth(t < w ? w + 50 : f.lblTemp->Width() + 900);
        f.lblMessage->SetWidth(f.lblTemp->Width());
        // Centres the label horizontally past the 645-wide picture and vertically in the space
        // above the bottom 405.
        f.lblMessage->SetLeft((f.Width() - 645 - f.lblMessage->Width()) / 2 + 550);
        f.lblMessage->SetTop((f.ScaleHeight() - f.lblMessage->Height() - 405) / 2);
    }

    // Where the layout above leaves the box short, it grows: as wide as its
    // button set needs, and as high as the text's wrapped lines need, the
    // label growing downward and the buttons moving down with it.
    if (w > 0 && f.Width() < w + 50)
        f.SetWidth(w + 50);
    // TextHeight is the height the wrapped caption needs; any shortfall is added to the label and
    // the box, and the buttons move down by the same amount.
    const float short_by = f.lblMessage->TextHeight() - f.lblMessage->Height();
    if (short_by > 0) {
        f.lblMessage->SetHeight(f.lblMessage->Height() + short_by);
        f.SetHeight(f.Height() + short_by);
        move_buttons_down(short_by);
    }

    const float s = f.ScaleWidth();
    // Shows the row's buttons left to right, 200 apart; with s 4300 and b 1335, set 2 puts OK at
    // 715 and Cancel at 2250.
    auto place_row = [&](std::initializer_list<forms::HostedSite*> row, float first_left) {
        float left = first_left;
        for (auto* button : row) {
            button->SetLeft(left);
            button->SetVisible(true);
            left = button->Left() + button->Width() + 200;
        }
    };
    switch (buttons) {
    case 1:
        place_row({f.cmdok}, (s - b) / 2);
        break;
    case 2:
        place_row({f.cmdok, f.cmdcancel}, (s - 2 * b - 200) / 2);
        break;
    case 3:
        place_row({f.cmdyes, f.cmdno}, (s - 2 * b - 200) / 2);
        break;
    case 4:
        place_row({f.cmdyes, f.cmdno, f.cmdcancel}, (s - 3 * b - 300) / 2);
        break;
    case 5:
        place_row({f.cmdSkip, f.cmdskipall, f.cmdOverwrite, f.CmdOverWriteAll, f.cmdcancel},
                  (s - 5 * b - 100) / 2);
        break;
    default:
        break;
    }

    // Any other icon leaves img's picture as it is.
    if (icon == 2)
        f.img->SetPicture(f.imgExclamation->Picture());
    else if (icon == 1)
        f.img->SetPicture(f.imgQuestion->Picture());
    else if (icon == 3)
        f.img->SetPicture(f.imgInformation->Picture());

    // Blocks until a button press or the frame closes the box.
    f.Show(forms::ShowMode::Modal);

    // The codes follow the returned numbering, not the order of the button sets: Cancel is 3 and
    // OK is 4.
    const std::string& r = f.strResult;
    if (r == "yes")
        return 1;
    if (r == "no")
        return 2;
    if (r == "ok")
        return 4;
    if (r == "cancel")
        return 3;
    if (r == "skip")
        return 5;
    if (r == "overwrite")
        return 6;
    if (r == "skipall")
        return 7;
    if (r == "overwriteall")
        return 8;
    return 0;
}
