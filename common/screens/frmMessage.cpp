#include "common/screens/frmMessage.h"

#include "controls/buttons/kxButtons_H.h"

#include "platform/forms/Colors.h"

#include <QPainter>
#include <QPainterPath>
#include <vector>

namespace {

// Type name of the button control.
constexpr const char* kButtonType = "vexo.kxButtons_H";

constexpr std::uint32_t kBackColor = 0xCB9654;

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(forms::ole_to_qcolor(kBackColor));
    return image;
}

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
    lblTemp = add<forms::Label>("lblTemp", 3360, 120, 540, 240);
    lblTemp->SetFont(font);
    lblTemp->SetAutoSize(true);
    lblTemp->SetVisible(false);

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

void frmMessage::give(answer pressed) {
    strResult = pressed;
    Unload();
}

void frmMessage::cmdok_Click() {
    give(answer::ok);
}
void frmMessage::cmdcancel_Click() {
    give(answer::cancel);
}
void frmMessage::cmdyes_Click() {
    give(answer::yes);
}
void frmMessage::cmdno_Click() {
    give(answer::no);
}
void frmMessage::cmdSkip_Click() {
    give(answer::skip);
}
void frmMessage::cmdskipall_Click() {
    give(answer::skip_all);
}
void frmMessage::cmdOverwrite_Click() {
    give(answer::overwrite);
}
void frmMessage::CmdOverWriteAll_Click() {
    give(answer::overwrite_all);
}

frmMessage& frmMessage_instance() {
    static frmMessage* box = new frmMessage;
    return *box;
}

namespace {

// The layout of the box, in twips. A text is measured on one line, plus a
// margin; a short one gets a box sized to it, a medium or long one a wide box
// with a taller label, the buttons moved down under it.
constexpr float kTextMargin = 810;
constexpr float kMediumText = 7500;
constexpr float kLongText = 13000;

// The wide box of a medium or a long text.
constexpr float kWideBoxWidth = 7500;
constexpr float kWideLabelLeft = 960;
constexpr float kWideLabelWidth = 6200;
struct wide_text {
    float label_height;
    float box_grows;
    float buttons_move;
};
constexpr wide_text kMedium{600, 220, 220};
constexpr wide_text kLong{800, 550, 500};

// The box of a short text: the text's width plus a margin, the label centred
// beside the picture and above the buttons' strip.
constexpr float kShortBoxMargin = 900;
constexpr float kPictureWidth = 645;
constexpr float kLabelShift = 550;
constexpr float kButtonStrip = 405;

// The room a button set needs (so many button widths and a margin; Yes, No,
// Cancel makes the room of five), and the twips of gaps its row counts when it
// is centred.
struct row_shape {
    float room_in_buttons;
    float margin;
    float centring_gaps;
};
constexpr float kButtonGap = 200;
constexpr float kBoxOverRow = 50;

row_shape shape_of(button_set set) {
    switch (set) {
    case button_set::ok:
        return {1, 1500, 0};
    case button_set::ok_cancel:
    case button_set::yes_no:
        return {2, 1700, 200};
    case button_set::yes_no_cancel:
        return {5, 1900, 300};
    case button_set::skip_overwrite:
        return {5, 1900, 100};
    }
    return {0, 0, 0};
}

// The buttons of a set, left to right; none for a set outside button_set.
std::vector<forms::HostedSite*> row_of(const frmMessage& f, button_set set) {
    switch (set) {
    case button_set::ok:
        return {f.cmdok};
    case button_set::ok_cancel:
        return {f.cmdok, f.cmdcancel};
    case button_set::yes_no:
        return {f.cmdyes, f.cmdno};
    case button_set::yes_no_cancel:
        return {f.cmdyes, f.cmdno, f.cmdcancel};
    case button_set::skip_overwrite:
        return {f.cmdSkip, f.cmdskipall, f.cmdOverwrite, f.CmdOverWriteAll, f.cmdcancel};
    }
    return {};
}

void move_buttons_down(const frmMessage& f, float by) {
    for (auto* button : {f.cmdok, f.cmdcancel, f.cmdyes, f.cmdno, f.cmdSkip, f.cmdskipall,
                         f.cmdOverwrite, f.CmdOverWriteAll})
        button->SetTop(button->Top() + by);
}

// Sizes the box and its label to the text (in lblTemp, on one line); `room`
// is the width the button set needs, 0 for none.
void fit_text(frmMessage& f, float room) {
    const float one_line = f.lblTemp->Width() + kTextMargin;
    if (one_line > kMediumText) {
        const wide_text& wide = one_line > kLongText ? kLong : kMedium;
        f.lblMessage->Move(kWideLabelLeft, f.lblMessage->Top(), kWideLabelWidth, wide.label_height);
        f.SetWidth(kWideBoxWidth);
        f.SetHeight(f.Height() + wide.box_grows);
        move_buttons_down(f, wide.buttons_move);
        return;
    }
    f.SetWidth(one_line < room ? room + kBoxOverRow : f.lblTemp->Width() + kShortBoxMargin);
    f.lblMessage->SetWidth(f.lblTemp->Width());
    f.lblMessage->SetLeft((f.Width() - kPictureWidth - f.lblMessage->Width()) / 2 + kLabelShift);
    f.lblMessage->SetTop((f.ScaleHeight() - f.lblMessage->Height() - kButtonStrip) / 2);
}

// Where fit_text leaves the box short, it grows: as wide as its button set
// needs, and as high as the text's wrapped lines need, the label growing
// downward and the buttons moving down with it.
void grow_to_fit(frmMessage& f, float room) {
    if (room > 0 && f.Width() < room + kBoxOverRow)
        f.SetWidth(room + kBoxOverRow);
    const float short_by = f.lblMessage->TextHeight() - f.lblMessage->Height();
    if (short_by > 0) {
        f.lblMessage->SetHeight(f.lblMessage->Height() + short_by);
        f.SetHeight(f.Height() + short_by);
        move_buttons_down(f, short_by);
    }
}

// Shows the set's buttons in one row centred in the box.
void place_buttons(const frmMessage& f, button_set set, const row_shape& shape) {
    const std::vector<forms::HostedSite*> row = row_of(f, set);
    const float buttons = static_cast<float>(row.size()) * f.cmdok->Width();
    float left = (f.ScaleWidth() - buttons - shape.centring_gaps) / 2;
    for (auto* b : row) {
        b->SetLeft(left);
        b->SetVisible(true);
        left = b->Left() + b->Width() + kButtonGap;
    }
}

void show_picture(frmMessage& f, icon picture) {
    switch (picture) {
    case icon::question:
        f.img->SetPicture(f.imgQuestion->Picture());
        break;
    case icon::exclamation:
        f.img->SetPicture(f.imgExclamation->Picture());
        break;
    case icon::information:
        f.img->SetPicture(f.imgInformation->Picture());
        break;
    }
}

} // namespace

answer show_message(const std::string& text, button_set buttons, icon picture) {
    frmMessage& f = frmMessage_instance();
    if (f.IsLoaded())
        f.Unload();
    f.Load();
    f.strResult = answer::none;
    f.lblMessage->SetCaption(text);
    f.lblTemp->SetCaption(text);

    const row_shape shape = shape_of(buttons);
    const float room = shape.room_in_buttons * f.cmdok->Width() + shape.margin;
    fit_text(f, room);
    grow_to_fit(f, room);
    place_buttons(f, buttons, shape);
    show_picture(f, picture);
    // The first button of the set is the default, and has the focus.
    const std::vector<forms::HostedSite*> row = row_of(f, buttons);
    if (!row.empty()) {
        f.SetDefaultButton(row.front());
        row.front()->SetFocus();
    }

    f.Show(forms::ShowMode::Modal);
    return f.strResult;
}

std::int32_t show_message(const std::string& text, std::int32_t buttons, std::int32_t picture) {
    return static_cast<std::int32_t>(
        show_message(text, static_cast<button_set>(buttons), static_cast<icon>(picture)));
}
