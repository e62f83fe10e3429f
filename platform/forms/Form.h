#pragma once

#include "platform/forms/Controls.h"
#include "platform/forms/Hosted.h"

#include <QEventLoop>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Screens of the form and control run time.
//
// A screen is a class derived from forms::Form. Its Design() builds the
// screen's stored definition (caption, client size, picture, controls with
// their positions in twips) each time the screen is loaded; the handlers
// Form_Load, Form_Activate, Form_QueryUnload and Form_Unload are virtual
// members it overrides. Controls' events are std::function members the screen
// assigns in Design() (`cmdnext->Click = [this] { cmdnext_Click(); };`).
//
// Lifecycle:
//   Load()    first use: Design(), then Form_Load(). Show() loads when needed.
//             When Design() throws, the screen stays unloaded and the
//             exception goes to the caller.
//   Show()    loads, makes the screen visible and active; Form_Activate runs at
//             every showing and every activation. Modal shows wait until the
//             screen is hidden or unloaded; other screens take no input then
//             (windows given to take_input_while_modal excepted).
//   Hide()    hides; the screen stays loaded with its state.
//   Unload()  Form_QueryUnload(cancel, UnloadMode::Code), Form_Unload(cancel);
//             unless cancelled the window and its controls go away (the next
//             Load starts from the design again). Closing the window by its
//             frame does the same with UnloadMode::FormControlMenu.
// Public variables of a screen (its data members) outlive Unload.
namespace forms {

enum class ShowMode { Modeless = 0, Modal = 1 };

// Where a screen appears when it is shown: centred on the desktop (the default),
// or where Left and Top put it (setting either makes the position manual).
enum class StartUpPosition { Manual = 0, CenterScreen = 2 };

// The frame of a screen, which keeps its size: a fixed screen has a caption
// with the close and minimise buttons, a fixed dialog the close button alone.
// Escape on a fixed dialog shown modally closes it as its close button does.
enum class BorderStyle { FixedSingle = 1, FixedDialog = 3 };

// Why a screen is being unloaded.
enum class UnloadMode { FormControlMenu = 0, Code = 1, AppWindows = 2, TaskManager = 3 };

// Outer size of a screen's frame beyond its client area, in twips: a border of
// 3 pixels on each side and a caption bar of 23 pixels.
inline constexpr float kFrameWidthTwips = 90.0f;
inline constexpr float kFrameHeightTwips = 435.0f;

class FormWindow;

class Form {
public:
    explicit Form(std::string name);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& Name() const { return name_; }

    void Load();
    void Show(ShowMode mode = ShowMode::Modeless);
    void Hide();
    // Returns false when a handler cancelled the unload.
    bool Unload();
    bool IsLoaded() const { return window_ != nullptr; }
    bool Visible() const;
    // True while the screen is shown modally.
    bool IsModal() const { return modal_depth_ > 0; }

    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    forms::BorderStyle BorderStyle() const { return border_style_; }
    void SetBorderStyle(forms::BorderStyle style);

    // Outer position and size in twips (frame included).
    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return client_width_ + kFrameWidthTwips; }
    float Height() const { return client_height_ + kFrameHeightTwips; }
    void SetLeft(float twips);
    void SetTop(float twips);
    forms::StartUpPosition StartUpPosition() const { return start_up_position_; }
    void SetStartUpPosition(forms::StartUpPosition position) { start_up_position_ = position; }
    void SetWidth(float twips);
    void SetHeight(float twips);
    // Client area in twips.
    float ScaleWidth() const { return client_width_; }
    float ScaleHeight() const { return client_height_; }
    void SetClientSize(float width_twips, float height_twips);

    // Background colour (OLE colour) and background picture (drawn at the
    // top-left corner of the client area, over the colour).
    std::uint32_t BackColor() const { return back_color_; }
    void SetBackColor(std::uint32_t ole_color);
    const QImage& Picture() const { return picture_; }
    void SetPicture(const QImage& picture);

    // Mouse pointer of the screen: 0 default, 11 hourglass (forms::kHourglass).
    int MousePointer() const { return mouse_pointer_; }
    void SetMousePointer(int pointer);

    // Help context number of the screen; the help key (F1) reaches the handler of
    // set_help_key_handler when it is not 0.
    std::int32_t HelpContextID() const { return help_context_; }
    void SetHelpContextID(std::int32_t id) { help_context_ = id; }

    // The screen's default button (a control that takes_return, or nullptr for
    // none): Return pressed on the screen presses it, unless the focus is on
    // another button, which Return presses instead. A disabled or hidden
    // button takes no Return. The button shows as the default where it can
    // (show_as_default): a command button draws the default look, a hosted
    // control is told through its ambient DisplayAsDefault. Unload forgets it.
    void SetDefaultButton(Control* button);
    Control* DefaultButton() const { return default_button_; }

    // Controls by name (compared without regard to case); nullptr when none.
    Control* control(std::string_view name) const;
    const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }

    // The screen's window while loaded, else nullptr. Its size is the client
    // area; the frame is the window system's.
    QWidget* window() const;

protected:
    // Builds the stored definition: caption, sizes, colours, picture, controls.
    virtual void Design() = 0;
    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    virtual void Form_QueryUnload(int& cancel, UnloadMode mode) {
        (void)cancel;
        (void)mode;
    }
    virtual void Form_Unload(int& cancel) { (void)cancel; }
    virtual void Form_MouseMove(int button, int shift, float x, float y) {
        (void)button;
        (void)shift;
        (void)x;
        (void)y;
    }
    virtual void Form_KeyPress(int& key_ascii) { (void)key_ascii; }

    // Adds a control of kind T (a class of Controls.h) at a position in twips,
    // inside `container` (a Frame or PictureBox) or on the screen itself.
    template <class T>
    T* add(std::string name, float left, float top, float width, float height,
           Control* container = nullptr) {
        auto control = std::make_unique<T>(*this, std::move(name), parent_for(container));
        T* raw = control.get();
        adopt(std::move(control), left, top, width, height);
        return raw;
    }

    // Creates a hosted control by type name (see Hosted.h) and wraps it in its
    // extender. `stored` is the instance's stored property store: the control
    // reads it (ReadProperties); without one it starts as a new instance
    // (InitProperties). Throws std::runtime_error for an unknown type name.
    HostedSite* add_hosted(const std::string& type_name, std::string name, float left, float top,
                           float width, float height, const PropertyBag* stored = nullptr,
                           Control* container = nullptr);

private:
    friend class FormWindow;
    friend class HostedSite;
    friend void activate(Form& form);

    QWidget* parent_for(Control* container) const;
    void adopt(std::unique_ptr<Control> control, float left, float top, float width, float height);
    void apply_window_geometry();
    void center_on_desktop();
    bool query_and_unload(UnloadMode mode);
    void discard_window();
    void on_activated();
    void end_modal_showing();
    void help_key_pressed();
    void escape_pressed();
    void return_pressed();
    void apply_window_frame();

    std::string name_;
    std::string caption_;
    forms::BorderStyle border_style_ = forms::BorderStyle::FixedSingle;
    float left_ = 0, top_ = 0;
    forms::StartUpPosition start_up_position_ = forms::StartUpPosition::CenterScreen;
    float client_width_ = 4800, client_height_ = 3600;
    std::uint32_t back_color_ = 0x8000000F;
    QImage picture_;
    int mouse_pointer_ = 0;
    std::int32_t help_context_ = 0;
    FormWindow* window_ = nullptr;
    std::vector<std::unique_ptr<Control>> controls_;
    Control* default_button_ = nullptr;
    int modal_depth_ = 0;
    std::vector<QEventLoop*> modal_loops_;
};

// The mouse pointer numbers the screens use.
inline constexpr int kDefaultPointer = 0;
inline constexpr int kHourglass = 11;

// A window that is not a screen (the help window) and takes input while screens
// are shown modally. A modal showing blocks every other window of the program;
// a window given here is made a transient of the newest screen shown modally for
// as long as one is (modality lets a transient's input through, and the window
// system keeps it above that screen), and a free window again when the last
// modal showing ends. The window stays open through all of this. It must be
// top-level; it is forgotten when it is destroyed.
void take_input_while_modal(QWidget* window);

// The help key: F1 on a screen whose help context number is not 0 calls the
// handler with that screen. Without a handler (nullptr removes it), or on a
// screen whose context number is 0, F1 does nothing.
void set_help_key_handler(std::function<void(Form& screen)> handler);

// Every screen that is loaded, in loading order.
std::vector<Form*> loaded_forms();

// The screen that is active (shown last or activated last), if any.
Form* active_form();

} // namespace forms
