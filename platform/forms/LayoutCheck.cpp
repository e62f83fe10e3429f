/*
 * Lists what looks wrong in a loaded screen, one line per fault, for tests. Each visible control's
 * rectangle in window coordinates is checked against the client area, and then its text is
 * measured. The text is laid out with the same flags into a box of the same width but nearly
 * unlimited height. It is a fault when the needed size exceeds the box either way. Hosted
 * controls, labels and buttons each supply their own box, flags and font.
 */
#include "platform/forms/LayoutCheck.h"

#include "platform/forms/Form.h"
#include "platform/forms/Hosted.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>

namespace forms {
namespace {

// The border the button control keeps free around its caption, in pixels.
constexpr int kHostedCaptionBorder = 2;

// A 75 by 23 rectangle gives "75 x 23 pixels".
std::string text_of(const QRect& r) {
    return std::to_string(r.width()) + " x " + std::to_string(r.height()) + " pixels";
}

// The fault of a text laid out in `box` with `flags`, or an empty string.
std::string text_fault(const QFontMetrics& fm, const QRect& box, int flags, const QString& text) {
    if (text.isEmpty())
        return {};
    // The huge height leaves wrapping bound only by the width, so the needed height shows how many
    // lines the text takes; an unbreakable word can still exceed the width.
    const QRect needed =
        fm.boundingRect(QRect(box.topLeft(), QSize(box.width(), 1000000)), flags, text);
    if (needed.width() <= box.width() && needed.height() <= box.height())
        return {};
    return "its text \"" + text.toStdString() + "\" needs " + text_of(needed) + ", its box is " +
           text_of(box);
}

std::string label_fault(const QLabel& label) {
    int flags = static_cast<int>(label.alignment());
    if (label.wordWrap())
        flags |= Qt::TextWordWrap;
    // contentsRect leaves out the label's frame and margins, the room its text is drawn in.
    return text_fault(QFontMetrics(label.font(), &label), label.contentsRect(), flags,
                      label.text());
}

// A check box's, option button's or push button's caption: the room the style
// gives the caption beside the mark, or inside the button's frame.
std::string button_fault(const QAbstractButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    QRect room;
    // inherits tests class names, so subclasses of these buttons are measured the same way.
    if (button.inherits("QCheckBox"))
        room = button.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &button);
    else if (button.inherits("QRadioButton"))
        room = button.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &button);
    else
        room = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    return text_fault(QFontMetrics(button.font(), &button), room, Qt::AlignLeft | Qt::AlignTop,
                      button.text());
}

std::string hosted_fault(const HostedSite& site) {
    PropertyValue caption, font;
    // A hosted control lacking either Caption or Font is not checked.
    try {
        caption = site.Get("Caption");
        font = site.Get("Font");
    } catch (const MemberNotFound&) {
        return {};
    }
    const Font* f = std::get_if<Font>(&font);
    if (!f)
        return {};
    QString text = QString::fromStdString(to_text(caption));
    // "||" breaks lines, so "OK||Cancel" is measured as two lines.
    text.replace("||", "\n");
    const QWidget* w = site.widget();
    // The box is 2 pixels smaller on each side: a 75 x 23 control gives 71 x 19.
    const QRect box = w->rect().adjusted(kHostedCaptionBorder, kHostedCaptionBorder,
                                         -kHostedCaptionBorder, -kHostedCaptionBorder);
    // The font comes from the control's Font property, not the widget's font.
    return text_fault(QFontMetrics(f->to_qfont(), w), box, Qt::AlignHCenter | Qt::AlignTop, text);
}

} // namespace

std::vector<std::string> layout_faults(Form& form) {
    std::vector<std::string> faults;
    QWidget* window = form.window();
    // An unloaded screen yields this single fault.
    if (!window)
        return {"screen " + form.Name() + " is not loaded"};
    for (const auto& control : form.controls()) {
        QWidget* w = control->widget();
        // Controls hidden themselves or through an ancestor inside the window are skipped.
        if (!w->isVisibleTo(window))
            continue;
        const std::string name = form.Name() + "." + control->Name() + ": ";
        // mapTo gives the position within the window even for controls nested in containers.
        const QRect placed(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!window->rect().contains(placed))
            faults.push_back(name + "lies outside the screen (" + text_of(placed) + " at " +
                             std::to_string(placed.x()) + ", " + std::to_string(placed.y()) +
                             "; the client area is " + text_of(window->rect()) + ")");
        std::string fault;
        // Hosted controls are chosen by extender type first, since their widget is the Holder, not
        // a label or button.
        if (const auto* site = dynamic_cast<const HostedSite*>(control.get()))
            fault = hosted_fault(*site);
        else if (const auto* label = qobject_cast<const QLabel*>(w))
            fault = label_fault(*label);
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            fault = button_fault(*button);
        if (!fault.empty())
            faults.push_back(name + fault);
    }
    // A control may add two lines, one for its position and one for its text.
    return faults;
}

} // namespace forms
