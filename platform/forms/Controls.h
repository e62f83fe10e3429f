#pragma once

#include "platform/forms/PropertyBag.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QComboBox;
class QRadioButton;
class QCheckBox;
class QGroupBox;
class QPushButton;

// Standard controls of the form and control run time. Every control belongs to
// one screen (forms::Form::add creates it), has a name, a position and size in
// twips relative to its container (15 twips a pixel), a font, colours in the
// OLE form (Colors.h) and events as std::function members; an event with no
// handler assigned is ignored.
//
// Events raised by the user and by code:
//   Click     label, image, picture box: a left press and release on it;
//             command button, option button, check box: the user's click (an
//             option button becomes selected first, a check box toggles first);
//             list box and combo box: the list index changed (by the user or by
//             SetListIndex).
//   Change    text box and editable combo box: the text changed (also by code).
// SetValue of option buttons and check boxes does not raise Click.
namespace forms {

class Form;

inline constexpr float kTwipsPerPixel = 15.0f;
int twips_to_pixels(float twips);
float pixels_to_twips(int pixels);

class Control {
public:
    Control(Form& form, std::string name, QWidget* widget);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& Name() const { return name_; }
    Form& Parent() const { return form_; }
    QWidget* widget() const { return widget_; }

    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    void SetLeft(float twips) { Move(twips, top_, width_, height_); }
    void SetTop(float twips) { Move(left_, twips, width_, height_); }
    void SetWidth(float twips) { Move(left_, top_, twips, height_); }
    void SetHeight(float twips) { Move(left_, top_, width_, twips); }
    virtual void Move(float left, float top, float width, float height);

    // Visible is the control's own setting; the control shows when its screen
    // shows.
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);
    virtual bool Enabled() const;
    virtual void SetEnabled(bool enabled);
    virtual void SetFocus();
    virtual bool HasFocus() const;

    const forms::Font& Font() const { return font_; }
    virtual void SetFont(const forms::Font& font);
    std::uint32_t ForeColor() const { return fore_color_; }
    virtual void SetForeColor(std::uint32_t ole_color);
    std::uint32_t BackColor() const { return back_color_; }
    virtual void SetBackColor(std::uint32_t ole_color);
    int MousePointer() const { return mouse_pointer_; }
    void SetMousePointer(int pointer);

    std::function<void()> Click;
    std::function<void()> DblClick;
    std::function<void(int button, int shift, float x, float y)> MouseDown;
    std::function<void(int button, int shift, float x, float y)> MouseUp;
    std::function<void(int button, int shift, float x, float y)> MouseMove;
    std::function<void(int& key_ascii)> KeyPress;
    std::function<void()> GotFocus;
    std::function<void()> LostFocus;

    // Raises Click when a handler is assigned.
    void raise_click() {
        if (Click)
            Click();
    }

    // A button (a command button, a hosted control that acts as one) takes
    // Return while it has the focus, and may be its screen's default button
    // (Form::SetDefaultButton); other controls do not.
    virtual bool takes_return() const { return false; }
    // Return pressed the button: it is clicked as the keyboard clicks it.
    virtual void press() { raise_click(); }
    // The button is shown as its screen's default button, or no longer.
    virtual void show_as_default(bool is_default) { (void)is_default; }

protected:
    // Called after the colours or the font changed, to restyle the widget.
    virtual void apply_style();
    // Whether a left press and release on the widget raise Click (labels,
    // images, picture boxes); other controls raise it from their own signal.
    virtual bool clicks_on_release() const { return false; }

private:
    friend class ControlEvents;
    Form& form_;
    std::string name_;
    QWidget* widget_;
    // The filter that turns the widget's events into this control's events;
    // removed with the control, since the widget can outlive it.
    QPointer<QObject> events_;
    float left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    forms::Font font_;
    std::uint32_t fore_color_ = 0x80000012;
    std::uint32_t back_color_ = 0x8000000F;
    int mouse_pointer_ = 0;
    bool pressed_ = false;
};

// A text the user cannot edit. A line of the caption ends at a line feed, a
// carriage return, or the two together.
class Label : public Control {
public:
    Label(Form& form, std::string name, QWidget* parent);

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    // Without AutoSize the label keeps its size and wraps its text at word
    // boundaries. AutoSize: the label takes the size of its text; without
    // WordWrap on one line (Width = the text's one-line width: the narrowest
    // at which a wrapping label of the same font keeps it on one line), with
    // WordWrap the width stays and the height follows the wrapped text.
    bool AutoSize() const { return auto_size_; }
    void SetAutoSize(bool on);
    bool WordWrap() const { return word_wrap_; }
    void SetWordWrap(bool on);
    // 0 left, 1 right, 2 centre.
    void SetAlignment(int alignment);
    // 0 transparent (the screen shows through), 1 opaque with BackColor.
    void SetBackStyle(int style);
    void SetFont(const forms::Font& font) override;

    // The text's width on one line in the label's font, in twips.
    float TextWidth(const std::string& text) const;
    // The height the caption takes as the label draws it at its width
    // (wrapped when the label wraps), in twips.
    float TextHeight() const;

protected:
    void apply_style() override;
    bool clicks_on_release() const override { return true; }

private:
    void fit();
    QLabel* label_;
    std::string caption_;
    bool auto_size_ = false;
    bool word_wrap_ = false;
    int back_style_ = 1;
};

// A one-line text box.
class TextBox : public Control {
public:
    TextBox(Form& form, std::string name, QWidget* parent);

    std::string Text() const;
    void SetText(const std::string& text);
    // "*" shows every character as "*"; empty shows the text.
    std::string PasswordChar() const { return password_char_; }
    void SetPasswordChar(const std::string& c);
    bool Locked() const;
    void SetLocked(bool locked);

    std::function<void()> Change;

private:
    QLineEdit* edit_;
    std::string password_char_;
};

// A list of text entries. MultiSelect 0 allows one selected entry (the one at
// ListIndex), 1 and 2 any number. Style 1 shows a check box per entry; the
// check boxes are then the entries' Selected state.
class ListBox : public Control {
public:
    ListBox(Form& form, std::string name, QWidget* parent);

    // Adds an entry at the end, or at `index` (0-based).
    void AddItem(const std::string& text, int index = -1);
    void RemoveItem(int index);
    void Clear();
    int ListCount() const;
    std::string List(int index) const;
    void SetList(int index, const std::string& text);
    // The current entry, -1 when none. Setting it selects that entry (in a
    // single-selection list) and raises Click when it changes.
    int ListIndex() const;
    void SetListIndex(int index);
    bool Selected(int index) const;
    void SetSelected(int index, bool selected);
    int SelCount() const;
    // The entry at the top of the visible part.
    int TopIndex() const;
    void SetTopIndex(int index);

    int MultiSelect() const { return multi_select_; }
    void SetMultiSelect(int mode);
    int Style() const { return style_; }
    void SetStyle(int style);

private:
    QListWidget* list_;
    int multi_select_ = 0;
    int style_ = 0;
    int last_index_ = -1;
    bool in_code_ = false;
};

// A combo box: Style 0 with an editable text, Style 2 a list to choose from.
class ComboBox : public Control {
public:
    ComboBox(Form& form, std::string name, QWidget* parent);

    std::string Text() const;
    void SetText(const std::string& text);
    void AddItem(const std::string& text, int index = -1);
    void RemoveItem(int index);
    void Clear();
    int ListCount() const;
    std::string List(int index) const;
    int ListIndex() const;
    void SetListIndex(int index);
    int Style() const { return style_; }
    void SetStyle(int style);

    std::function<void()> Change;

private:
    QComboBox* combo_;
    int style_ = 0;
    bool in_code_ = false;
};

// Option buttons with the same container form one group: exactly one of them
// is selected once any is.
class OptionButton : public Control {
public:
    OptionButton(Form& form, std::string name, QWidget* parent);
    bool Value() const;
    void SetValue(bool selected);
    std::string Caption() const;
    void SetCaption(const std::string& caption);

private:
    QRadioButton* button_;
};

// A check box: Value 0 unticked, 1 ticked, 2 greyed.
class CheckBox : public Control {
public:
    CheckBox(Form& form, std::string name, QWidget* parent);
    int Value() const;
    void SetValue(int value);
    std::string Caption() const;
    void SetCaption(const std::string& caption);

private:
    QCheckBox* box_;
};

// A frame with a caption that holds other controls.
class Frame : public Control {
public:
    Frame(Form& form, std::string name, QWidget* parent);
    std::string Caption() const;
    void SetCaption(const std::string& caption);

private:
    QGroupBox* box_;
};

// An image: shows a picture at its top-left corner, or stretched to its size.
class Image : public Control {
public:
    Image(Form& form, std::string name, QWidget* parent);
    const QImage& Picture() const { return picture_; }
    virtual void SetPicture(const QImage& picture);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool stretch);

protected:
    bool clicks_on_release() const override { return true; }
    void show_picture();
    QLabel* label_;

private:
    QImage picture_;
    bool stretch_ = false;
};

// A picture box: a bordered picture that can also hold other controls.
class PictureBox : public Image {
public:
    PictureBox(Form& form, std::string name, QWidget* parent);
    // 0 none, 1 fixed single border.
    void SetBorderStyle(int style);
    void SetAutoSize(bool on);
    void SetPicture(const QImage& picture) override;

private:
    bool auto_size_ = false;
};

// A plain push button.
class CommandButton : public Control {
public:
    CommandButton(Form& form, std::string name, QWidget* parent);
    std::string Caption() const;
    void SetCaption(const std::string& caption);

    bool takes_return() const override { return true; }
    // The default button is drawn with the style's default look.
    void show_as_default(bool is_default) override;

private:
    QPushButton* button_;
};

} // namespace forms
