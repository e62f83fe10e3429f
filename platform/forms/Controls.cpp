/*
 * Wraps Qt widgets as form controls whose geometry is kept in twips and whose events reach
 * std::function handlers. Each Control installs a ControlEvents filter on its widget, which turns
 * mouse, key and focus events into MouseDown, MouseUp, Click, DblClick, KeyPress, GotFocus and
 * LostFocus calls. The subclasses connect their widget's signals to raise_click or Change. ListBox
 * and ComboBox set in_code_ around changes made from code so their signal handlers ignore them,
 * and ListBox keeps last_index_ so that Click follows only a real change of entry. Colours are OLE
 * values applied through the widget palette.
 */
#include "platform/forms/Controls.h"
#include "platform/forms/EventCodes.h"

#include "platform/forms/Colors.h"
#include "platform/forms/Form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <cmath>

namespace forms {

int twips_to_pixels(float twips) {
    // Rounds to the nearest whole pixel, so coordinates snap to the pixel grid. A pixel count
    // converted to twips and back gives the same count.
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

float pixels_to_twips(int pixels) {
    return static_cast<float>(pixels) * kTwipsPerPixel;
}

namespace {

// System colour 17: the text of disabled controls.
constexpr std::uint32_t kGrayText = 0x80000011;

bool is_mouse_event(QEvent::Type type) {
    // Only these four count as mouse input for disabled controls; other events, such as the wheel,
    // are not filtered by this check.
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// A label's caption as it is shown: a carriage return, alone or before a line
// feed, breaks the line as a line feed does.
QString shown_caption(const std::string& caption) {
    QString text = qs(caption);
    // Replacing "\r\n" first keeps a CRLF from becoming two breaks: "a\r\nb" gives "a\nb", not
    // "a\n\nb".
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

} // namespace

// Turns the events of a control's widget into the control's events.
class ControlEvents : public QObject {
public:
    // The filter is a child of the widget, so Qt also deletes it along with the widget.
    explicit ControlEvents(Control& control) : QObject(control.widget()), control_(control) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Events of any other object are left alone.
        if (watched != control_.widget())
            return false;
        // A disabled control takes no mouse input: the mouse acts on what
        // holds it, as Qt passes the event on.
        if (is_mouse_event(e->type()) && !control_.widget()->isEnabled())
            return false;
        // Each case returns false, so the widget still handles the event after the handlers run;
        // only a KeyPress that ends with key 0 is consumed.
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton)
                control_.pressed_ = true;
            if (control_.MouseDown)
                control_.MouseDown(mouse_buttons(m->button()), shift_state(m->modifiers()),
                                   pixels_to_twips(m->position().toPoint().x()),
                                   pixels_to_twips(m->position().toPoint().y()));
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(e);
            // Computed before pressed_ is cleared. Click then needs a left press on this control,
            // a control that clicks on release, and a release inside the widget: pressing,
            // dragging out and releasing gives no Click.
            bool was_pressed = control_.pressed_ && m->button() == Qt::LeftButton;
            if (m->button() == Qt::LeftButton)
                control_.pressed_ = false;
            if (control_.MouseUp)
                control_.MouseUp(mouse_buttons(m->button()), shift_state(m->modifiers()),
                                 pixels_to_twips(m->position().toPoint().x()),
                                 pixels_to_twips(m->position().toPoint().y()));
            if (was_pressed && control_.clicks_on_release() &&
                control_.widget()->rect().contains(m->position().toPoint()))
                control_.raise_click();
            break;
        }
        case QEvent::MouseButtonDblClick:
            if (control_.DblClick)
                control_.DblClick();
            break;
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(e);
            // Held buttons as a mask, left 1 and right 2, so both held gives 3; the middle button
            // is not reported.
            int buttons = 0;
            if (m->buttons() & Qt::LeftButton)
                buttons |= 1;
            if (m->buttons() & Qt::RightButton)
                buttons |= 2;
            if (control_.MouseMove)
                control_.MouseMove(buttons, shift_state(m->modifiers()),
                                   pixels_to_twips(m->position().toPoint().x()),
                                   pixels_to_twips(m->position().toPoint().y()));
            break;
        }
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(e);
            // Only keys that produce exactly one UTF-16 unit reach KeyPress; arrows and function
            // keys have no text and are skipped.
            if (control_.KeyPress && k->text().size() == 1) {
                int key = k->text().at(0).unicode();
                control_.KeyPress(key);
                // When key is 0 after the handler, the event is swallowed and the widget never
                // sees the character.
                if (key == 0)
                    return true;
            }
            break;
        }
        case QEvent::FocusIn:
            if (control_.GotFocus)
                control_.GotFocus();
            break;
        case QEvent::FocusOut:
            if (control_.LostFocus)
                control_.LostFocus();
            break;
        default:
            break;
        }
        return false;
    }

private:
    Control& control_;
};

Control::Control(Form& form, std::string name, QWidget* widget)
    : form_(form), name_(std::move(name)), widget_(widget) {
    // The object name is the control's name, so Qt lookups by name find the widget.
    widget_->setObjectName(qs(name_));
    widget_->setFont(font_.to_qfont());
    // Tracking makes MouseMove arrive with no button held.
    widget_->setMouseTracking(true);
    // Created only after widget_ is set, since its constructor takes the widget as its parent.
    events_ = new ControlEvents(*this);
    widget_->installEventFilter(events_);
}

Control::~Control() {
    delete events_.data();
}

void Control::Move(float left, float top, float width, float height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    // The fields keep the twips exactly as given, while the widget gets rounded pixels. A negative
    // width or height becomes 0 pixels.
    widget_->setGeometry(twips_to_pixels(left), twips_to_pixels(top),
                         std::max(0, twips_to_pixels(width)), std::max(0, twips_to_pixels(height)));
}

void Control::SetVisible(bool visible) {
    visible_ = visible;
    widget_->setVisible(visible);
}

bool Control::Enabled() const {
    return widget_->isEnabled();
}

void Control::SetEnabled(bool enabled) {
    widget_->setEnabled(enabled);
}

void Control::SetFocus() {
    widget_->setFocus(Qt::OtherFocusReason);
}

bool Control::HasFocus() const {
    return widget_->hasFocus();
}

void Control::SetFont(const forms::Font& font) {
    font_ = font;
    widget_->setFont(font.to_qfont());
}

void Control::SetForeColor(std::uint32_t ole_color) {
    fore_color_ = ole_color;
    apply_style();
}

void Control::SetBackColor(std::uint32_t ole_color) {
    back_color_ = ole_color;
    apply_style();
}

void Control::SetMousePointer(int pointer) {
    mouse_pointer_ = pointer;
    // Only the hourglass maps to a cursor; any other value restores the inherited cursor, although
    // mouse_pointer_ keeps the value.
    if (pointer == kHourglass)
        widget_->setCursor(Qt::WaitCursor);
    else
        widget_->unsetCursor();
}

void Control::apply_style() {
    QPalette pal = widget_->palette();
    // Both roles are set: WindowText colours captions and Text colours edit and list text, so one
    // ForeColor works for either kind of widget.
    pal.setColor(QPalette::WindowText, ole_to_qcolor(fore_color_));
    pal.setColor(QPalette::Text, ole_to_qcolor(fore_color_));
    // A disabled control draws its text in the desktop's grey text colour.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, ole_to_qcolor(kGrayText));
    pal.setColor(QPalette::Disabled, QPalette::Text, ole_to_qcolor(kGrayText));
    widget_->setPalette(pal);
}

// ---- Label

Label::Label(Form& form, std::string name, QWidget* parent)
    : Control(form, std::move(name), new QLabel(parent)), label_(static_cast<QLabel*>(widget())) {
    // Plain text, so a caption containing "<" is never read as rich text.
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setMargin(0);
    label_->setIndent(0);
    // Wrapping stays on unless AutoSize is on and WordWrap is off (see SetAutoSize).
    label_->setWordWrap(true);
    // Sets the palette and the background fill before the label first shows.
    apply_style();
}

void Label::SetCaption(const std::string& caption) {
    caption_ = caption;
    label_->setText(shown_caption(caption));
    fit();
}

void Label::SetAutoSize(bool on) {
    auto_size_ = on;
    // A label of fixed size wraps within its width; only a self-sizing label without WordWrap
    // keeps each line whole.
    label_->setWordWrap(!auto_size_ || word_wrap_);
    fit();
}

void Label::SetWordWrap(bool on) {
    word_wrap_ = on;
    label_->setWordWrap(!auto_size_ || word_wrap_);
    fit();
}

void Label::SetAlignment(int alignment) {
    // 1 right, 2 centre, any other value left; text always sits at the top.
    Qt::Alignment h = alignment == 1   ? Qt::AlignRight
                      : alignment == 2 ? Qt::AlignHCenter
                                       : Qt::AlignLeft;
    label_->setAlignment(h | Qt::AlignTop);
}

void Label::SetBackStyle(int style) {
    back_style_ = style;
    apply_style();
}

void Label::SetFont(const forms::Font& font) {
    Control::SetFont(font);
    fit();
}

float Label::TextWidth(const std::string& text) const {
    // Measures with the control's Font as one line, independent of the label's width and wrapping.
    QFontMetrics fm(Font().to_qfont());
    return pixels_to_twips(fm.horizontalAdvance(qs(text)));
}

float Label::TextHeight() const {
    const QFontMetrics fm(label_->font(), label_);
    // A width of at least 1 pixel and a very tall box, so the height is never clipped; the label's
    // own wrap and alignment flags apply.
    const QRect room(0, 0, std::max(1, label_->contentsRect().width()), 1000000);
    const int flags =
        static_cast<int>(label_->alignment()) | (label_->wordWrap() ? Qt::TextWordWrap : 0);
    return pixels_to_twips(fm.boundingRect(room, flags, label_->text()).height());
}

void Label::fit() {
    // Does nothing unless AutoSize is on. Without WordWrap both width and height follow the
    // caption; with WordWrap the width stays and only the height changes.
    if (!auto_size_)
        return;
    QFontMetrics fm(Font().to_qfont());
    const QString text = shown_caption(caption_);
    if (!word_wrap_) {
        // A word-wrapping label given this width (the message box sizes its
        // text so) keeps each line whole: Qt's line breaking wants room for
        // the font's farthest glyph overhang beyond the text's advance.
        const QFontMetricsF exact(Font().to_qfont());
        // minRightBearing is negative when a glyph reaches past its advance: -1.5 adds 1.5 pixels
        // to every line before rounding up.
        const double overhang = std::max(0.0, -exact.minRightBearing());
        // "a\nb" gives 2 lines and a height of twice the font height; a trailing newline adds one
        // empty line.
        int lines = static_cast<int>(text.count('\n')) + 1;
        int width = 0;
        for (const auto& line : text.split('\n'))
            width = std::max(width,
                             static_cast<int>(std::ceil(exact.horizontalAdvance(line) + overhang)));
        Control::Move(Left(), Top(), pixels_to_twips(width), pixels_to_twips(fm.height() * lines));
    } else {
        // At least 1 pixel, so a label with no width still measures a height.
        int w = std::max(1, twips_to_pixels(Width()));
        QRect r = fm.boundingRect(QRect(0, 0, w, 100000), Qt::TextWordWrap, text);
        Control::Move(Left(), Top(), Width(), pixels_to_twips(r.height()));
    }
}

void Label::apply_style() {
    Control::apply_style();
    // BackStyle 1 fills the background with BackColor; any other value leaves it unfilled.
    label_->setAutoFillBackground(back_style_ == 1);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::Window, ole_to_qcolor(BackColor()));
    label_->setPalette(pal);
}

// ---- TextBox

TextBox::TextBox(Form& form, std::string name, QWidget* parent)
    : Control(form, std::move(name), new QLineEdit(parent)),
      edit_(static_cast<QLineEdit*>(widget())) {
    // System colours 5 and 8, given as OLE values, so they resolve through GetSysColor.
    SetBackColor(0x80000005);
    SetForeColor(0x80000008);
    // textChanged also fires for SetText, so Change follows changes made from code as well as
    // typing.
    QObject::connect(edit_, &QLineEdit::textChanged, edit_, [this] {
        if (Change)
            Change();
    });
}

std::string TextBox::Text() const {
    return edit_->text().toStdString();
}

void TextBox::SetText(const std::string& text) {
    edit_->setText(qs(text));
}

namespace {

// The style of a text box that shows every character of its text as one mask
// character; otherwise the application's style.
class MaskStyle : public QProxyStyle {
public:
    explicit MaskStyle(char32_t mask) : mask_(mask) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Only the mask-character hint is replaced; every other hint comes from the base style.
        if (hint == SH_LineEdit_PasswordCharacter)
            return static_cast<int>(mask_);
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    char32_t mask_;
};

} // namespace

void TextBox::SetPasswordChar(const std::string& c) {
    password_char_ = c;
    edit_->setEchoMode(c.empty() ? QLineEdit::Normal : QLineEdit::Password);
    if (c.empty())
        return;
    // Only the first code point of the text is used: "**" masks with '*'.
    auto* style = new MaskStyle(qs(c).toUcs4().value(0));
    style->setParent(edit_);
    edit_->setStyle(style);
}

bool TextBox::Locked() const {
    return edit_->isReadOnly();
}

void TextBox::SetLocked(bool locked) {
    edit_->setReadOnly(locked);
}

// ---- ListBox

namespace {

// A list keeps "no current entry" when it gets the focus; Qt would make an
// entry current, a change of ListIndex that nobody asked for.
class ListWidget : public QListWidget {
public:
    using QListWidget::QListWidget;
    // Set only while focus arrives with no current row; the currentRowChanged handler ignores
    // changes made meanwhile.
    bool focusing = false;
    // While a mouse press is being handled, a change of the current entry
    // waits here until the press has set the selection too, so that a Click
    // handler that selects another entry has the last word.
    bool pressing = false;
    std::function<void()> after_press;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        pressing = true;
        // A row change inside the base press is parked in after_press. It is moved out and cleared
        // before it runs, so a handler that starts another press never finds it still set.
        QListWidget::mousePressEvent(e);
        pressing = false;
        if (after_press) {
            const auto raise = std::move(after_press);
            after_press = nullptr;
            raise();
        }
    }
    void focusInEvent(QFocusEvent* e) override {
        const bool none = currentRow() < 0;
        focusing = none;
        QListWidget::focusInEvent(e);
        focusing = false;
        // Qt may make a row current on focus; it is reset to -1 with signals blocked, so the Click
        // logic never sees it.
        if (none && currentRow() >= 0) {
            const QSignalBlocker quiet(this);
            setCurrentRow(-1);
        }
    }
};

} // namespace

ListBox::ListBox(Form& form, std::string name, QWidget* parent)
    : Control(form, std::move(name), new ListWidget(parent)),
      list_(static_cast<QListWidget*>(widget())) {
    SetBackColor(0x80000005);
    SetForeColor(0x80000008);
    // Single selection by default, matching multi_select_ 0.
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    QObject::connect(list_, &QListWidget::currentRowChanged, list_, [this](int row) {
        auto* list = static_cast<ListWidget*>(list_);
        // Skips changes made from code, an unchanged index and focus-in. last_index_ is updated
        // before the row < 0 test, so a user clearing the entry raises nothing but is remembered.
        if (in_code_ || row == last_index_ || list->focusing)
            return;
        last_index_ = row;
        if (row < 0)
            return;
        if (list->pressing)
            list->after_press = [this] { raise_click(); };
        else
            raise_click();
    });
    QObject::connect(list_, &QListWidget::itemChanged, list_, [this](QListWidgetItem*) {
        // In check-box style (style_ 1), toggling an entry's check raises Click.
        if (!in_code_ && style_ == 1)
            raise_click();
    });
}

void ListBox::AddItem(const std::string& text, int index) {
    in_code_ = true;
    auto* item = new QListWidgetItem(qs(text));
    if (style_ == 1) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // Any index outside 0..count-1 appends: -1 and count both add at the end.
    if (index < 0 || index >= list_->count())
        list_->addItem(item);
    else
        list_->insertItem(index, item);
    // Re-read because inserting before the current entry shifts its row.
    last_index_ = list_->currentRow();
    in_code_ = false;
}

void ListBox::RemoveItem(int index) {
    if (index < 0 || index >= list_->count())
        throw std::out_of_range("list index out of range");
    in_code_ = true;
    delete list_->takeItem(index);
    // After any removal no entry is current, whichever entry was removed.
    list_->setCurrentRow(-1);
    last_index_ = -1;
    in_code_ = false;
}

void ListBox::Clear() {
    in_code_ = true;
    list_->clear();
    last_index_ = -1;
    in_code_ = false;
}

int ListBox::ListCount() const {
    return list_->count();
}

std::string ListBox::List(int index) const {
    // Out of range gives an empty string rather than an exception; SetList ignores such an index.
    auto* item = list_->item(index);
    return item ? item->text().toStdString() : std::string();
}

void ListBox::SetList(int index, const std::string& text) {
    if (auto* item = list_->item(index))
        item->setText(qs(text));
}

int ListBox::ListIndex() const {
    return list_->currentRow();
}

void ListBox::SetListIndex(int index) {
    // -1 is allowed and means no entry.
    if (index < -1 || index >= list_->count())
        throw std::out_of_range("list index out of range");
    in_code_ = true;
    if (index < 0) {
        list_->setCurrentRow(-1);
        // In single selection, clearing the current entry clears the selection too; in the multi
        // modes selections stay.
        if (multi_select_ == 0)
            list_->clearSelection();
    } else if (multi_select_ == 0) {
        list_->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    } else {
        // In the multi modes only the current entry moves; the selection is unchanged.
        list_->setCurrentRow(index, QItemSelectionModel::NoUpdate);
    }
    in_code_ = false;
    // Raised after in_code_ is cleared and only for a new index: SetListIndex(2) twice raises
    // Click once, and -1 raises none.
    if (index != last_index_) {
        last_index_ = index;
        if (index >= 0)
            raise_click();
    }
}

bool ListBox::Selected(int index) const {
    auto* item = list_->item(index);
    if (!item)
        throw std::out_of_range("list index out of range");
    // In check-box style, selected means checked.
    return style_ == 1 ? item->checkState() == Qt::Checked : item->isSelected();
}

void ListBox::SetSelected(int index, bool selected) {
    auto* item = list_->item(index);
    if (!item)
        throw std::out_of_range("list index out of range");
    in_code_ = true;
    // In single selection, selecting moves the current entry and replaces the selection;
    // deselecting, or any multi mode, changes this entry alone.
    if (style_ == 1)
        item->setCheckState(selected ? Qt::Checked : Qt::Unchecked);
    else if (multi_select_ == 0 && selected)
        list_->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    else
        item->setSelected(selected);
    in_code_ = false;
    // Click only in single selection, and only for a newly selected index.
    if (multi_select_ == 0 && selected && index != last_index_) {
        last_index_ = index;
        raise_click();
    }
}

int ListBox::SelCount() const {
    int n = 0;
    // Counts through Selected, so in check-box style it counts checked entries.
    for (int i = 0; i < list_->count(); ++i)
        if (Selected(i))
            ++n;
    return n;
}

int ListBox::TopIndex() const {
    // The entry at the viewport's top-left corner; an empty list gives 0.
    auto* item = list_->itemAt(0, 0);
    return item ? list_->row(item) : 0;
}

void ListBox::SetTopIndex(int index) {
    // An index out of range is ignored.
    if (auto* item = list_->item(index))
        list_->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

void ListBox::SetMultiSelect(int mode) {
    multi_select_ = mode;
    // 0 single, 1 multi (each click toggles), any other value extended.
    list_->setSelectionMode(mode == 0   ? QAbstractItemView::SingleSelection
                            : mode == 1 ? QAbstractItemView::MultiSelection
                                        : QAbstractItemView::ExtendedSelection);
}

void ListBox::SetStyle(int style) {
    // Affects only entries added afterwards; existing entries keep their flags.
    style_ = style;
}

// ---- ComboBox

ComboBox::ComboBox(Form& form, std::string name, QWidget* parent)
    : Control(form, std::move(name), new QComboBox(parent)),
      combo_(static_cast<QComboBox*>(widget())) {
    // Editable by default; SetStyle(2) turns it into a plain drop-down list.
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    combo_->setCurrentIndex(-1);
    // activated fires only for a user's choice; SetListIndex raises its own Click.
    QObject::connect(combo_, &QComboBox::activated, combo_, [this](int) { raise_click(); });
    QObject::connect(combo_, &QComboBox::editTextChanged, combo_, [this] {
        if (Change && !in_code_)
            Change();
    });
}

std::string ComboBox::Text() const {
    return combo_->currentText().toStdString();
}

void ComboBox::SetText(const std::string& text) {
    // An editable box takes any text as it is; a non-editable one needs an entry that matches
    // exactly, otherwise it throws.
    if (combo_->isEditable()) {
        combo_->setEditText(qs(text));
        return;
    }
    int i = combo_->findText(qs(text));
    if (i < 0)
        throw std::invalid_argument("text is not in the list: " + text);
    SetListIndex(i);
}

void ComboBox::AddItem(const std::string& text, int index) {
    QString keep = combo_->currentText();
    int current = combo_->currentIndex();
    in_code_ = true;
    if (index < 0 || index >= combo_->count())
        combo_->addItem(qs(text));
    else
        combo_->insertItem(index, qs(text));
    // QComboBox makes the first entry added to an empty box current; "no entry" is restored along
    // with the text the user had typed.
    if (current < 0) {
        combo_->setCurrentIndex(-1);
        if (combo_->isEditable())
            combo_->setEditText(keep);
    }
    in_code_ = false;
}

void ComboBox::RemoveItem(int index) {
    if (index < 0 || index >= combo_->count())
        throw std::out_of_range("list index out of range");
    in_code_ = true;
    combo_->removeItem(index);
    in_code_ = false;
}

void ComboBox::Clear() {
    in_code_ = true;
    // The typed text is saved before clearing and put back, so Clear empties only the list.
    QString keep = combo_->currentText();
    combo_->clear();
    if (combo_->isEditable())
        combo_->setEditText(keep);
    in_code_ = false;
}

int ComboBox::ListCount() const {
    return combo_->count();
}

std::string ComboBox::List(int index) const {
    return combo_->itemText(index).toStdString();
}

int ComboBox::ListIndex() const {
    if (combo_->currentIndex() < 0)
        return -1;
    // An edited text that no longer matches the entry means no entry.
    return combo_->currentText() == combo_->itemText(combo_->currentIndex())
               ? combo_->currentIndex()
               : -1;
}

void ComboBox::SetListIndex(int index) {
    if (index < -1 || index >= combo_->count())
        throw std::out_of_range("list index out of range");
    // Computed before the index changes. Change follows only a real change, but Click follows
    // every index >= 0: SetListIndex(1) twice gives Change once and Click twice.
    bool changed = index != ListIndex();
    in_code_ = true;
    combo_->setCurrentIndex(index);
    in_code_ = false;
    if (changed && Change)
        Change();
    if (index >= 0)
        raise_click();
}

void ComboBox::SetStyle(int style) {
    style_ = style;
    // Style 2 is a list the user cannot type into; any other style is editable.
    combo_->setEditable(style != 2);
}

// ---- OptionButton

OptionButton::OptionButton(Form& form, std::string name, QWidget* parent)
    : Control(form, std::move(name), new QRadioButton(parent)),
      button_(static_cast<QRadioButton*>(widget())) {
    // clicked is not emitted by setChecked, so SetValue raises no Click.
    QObject::connect(button_, &QRadioButton::clicked, button_, [this] { raise_click(); });
}

bool OptionButton::Value() const {
    return button_->isChecked();
}

void OptionButton::SetValue(bool selected) {
    if (selected) {
        button_->setChecked(true);
        return;
    }
    // Qt keeps one option of a group checked; unselecting the last one clears
    // the group.
    button_->setAutoExclusive(false);
    button_->setChecked(false);
    button_->setAutoExclusive(true);
}

std::string OptionButton::Caption() const {
    return button_->text().toStdString();
}

void OptionButton::SetCaption(const std::string& caption) {
    button_->setText(qs(caption));
}

// ---- CheckBox

CheckBox::CheckBox(Form& form, std::string name, QWidget* parent)
    : Control(form, std::move(name), new QCheckBox(parent)),
      box_(static_cast<QCheckBox*>(widget())) {
    QObject::connect(box_, &QCheckBox::clicked, box_, [this] { raise_click(); });
}

int CheckBox::Value() const {
    switch (box_->checkState()) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 0;
    }
}

void CheckBox::SetValue(int value) {
    // Tristate only while the value is 2; setting 0 or 1 turns it off, so user clicks cycle
    // between two states.
    box_->setTristate(value == 2);
    // 1 checked, 2 partly checked, any other value unchecked.
    box_->setCheckState(value == 1   ? Qt::Checked
                        : value == 2 ? Qt::PartiallyChecked
                                     : Qt::Unchecked);
}

std::string CheckBox::Caption() const {
    return box_->text().toStdString();
}

void CheckBox::SetCaption(const std::string& caption) {
    box_->setText(qs(caption));
}

// ---- Frame

Frame::Frame(Form& form, std::string name, QWidget* parent)
    : Control(form, std::move(name), new QGroupBox(parent)),
      box_(static_cast<QGroupBox*>(widget())) {}

std::string Frame::Caption() const {
    return box_->title().toStdString();
}

void Frame::SetCaption(const std::string& caption) {
    box_->setTitle(qs(caption));
}

// ---- Image and PictureBox

Image::Image(Form& form, std::string name, QWidget* parent)
    : Control(form, std::move(name), new QLabel(parent)), label_(static_cast<QLabel*>(widget())) {
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // An Image is transparent; PictureBox turns this off and fills its background instead.
    label_->setAttribute(Qt::WA_TranslucentBackground);
}

void Image::SetPicture(const QImage& picture) {
    picture_ = picture;
    show_picture();
}

void Image::SetStretch(bool stretch) {
    stretch_ = stretch;
    show_picture();
}

void Image::show_picture() {
    // Stretched, the picture fills the widget; otherwise it is shown at its own size at the top
    // left.
    label_->setScaledContents(stretch_);
    // A null image clears whatever picture was shown.
    label_->setPixmap(picture_.isNull() ? QPixmap() : QPixmap::fromImage(picture_));
}

PictureBox::PictureBox(Form& form, std::string name, QWidget* parent)
    : Image(form, std::move(name), parent) {
    label_->setAttribute(Qt::WA_TranslucentBackground, false);
    label_->setAutoFillBackground(true);
    // A sunken panel border by default.
    SetBorderStyle(1);
}

void PictureBox::SetBorderStyle(int style) {
    label_->setFrameStyle(style == 1 ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
}

void PictureBox::SetAutoSize(bool on) {
    auto_size_ = on;
    // Sets the current picture again, so turning AutoSize on resizes the box at once.
    SetPicture(Picture());
}

void PictureBox::SetPicture(const QImage& picture) {
    Image::SetPicture(picture);
    // Picture plus the frame on both sides: 100×50 pixels with a frame width of 2 gives 104×54
    // pixels, then converted to twips.
    if (auto_size_ && !picture.isNull())
        Move(Left(), Top(), pixels_to_twips(picture.width() + 2 * label_->frameWidth()),
             pixels_to_twips(picture.height() + 2 * label_->frameWidth()));
}

// ---- CommandButton

CommandButton::CommandButton(Form& form, std::string name, QWidget* parent)
    : Control(form, std::move(name), new QPushButton(parent)),
      button_(static_cast<QPushButton*>(widget())) {
    QObject::connect(button_, &QPushButton::clicked, button_, [this] { raise_click(); });
}

std::string CommandButton::Caption() const {
    return button_->text().toStdString();
}

void CommandButton::SetCaption(const std::string& caption) {
    button_->setText(qs(caption));
}

void CommandButton::show_as_default(bool is_default) {
    // Marks the button as Qt's default push button.
    button_->setDefault(is_default);
}

} // namespace forms
