/*
 * Runs screens as Qt top-level widgets. Each Form owns a FormWindow while loaded, and the window
 * passes painting, close requests, activation, mouse moves and typed characters back to the Form.
 * Process-wide statics track the loaded screens in loading order, the active screen, the stack of
 * screens shown modally, and the free windows that must stay usable during a modal showing. A
 * modal Show runs a nested QEventLoop that Hide, discard_window and the destructor quit. Unloading
 * hands the controls and window to a Remains object deleted later by the event loop, so the Form
 * object survives and a later Load rebuilds it from Design.
 */
#include "platform/forms/Form.h"
#include "platform/forms/EventCodes.h"

#include "platform/forms/Application.h"
#include "platform/forms/Colors.h"
#include "platform/forms/Runtime.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <stdexcept>
#include <strings.h>

namespace forms {

// When set, Show calls it from inside a modal loop, with the screen passed in, while the screen is
// still visible.
std::function<void(Form&)>& modal_hook();

namespace {

std::vector<Form*>& loaded() {
    static std::vector<Form*> forms;
    return forms;
}

// Set by activate, and cleared when this screen hides, unloads, is destroyed or ends a modal
// showing.
Form*& active() {
    static Form* form = nullptr;
    return form;
}

// Screens shown modally, the newest last.
std::vector<Form*>& modal_screens() {
    static std::vector<Form*> screens;
    return screens;
}

// Entries turn null when their window is destroyed; link_free_windows drops them.
std::vector<QPointer<QWidget>>& free_windows() {
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}

std::function<void(Form&)>& help_key_handler() {
    static std::function<void(Form&)> handler;
    return handler;
}

// Makes every free window a transient of the newest modal screen, or of none.
void link_free_windows() {
    auto& windows = free_windows();
    windows.erase(std::remove(windows.begin(), windows.end(), nullptr), windows.end());
    QWindow* owner = nullptr;
    if (!modal_screens().empty())
        if (QWidget* w = modal_screens().back()->window())
            owner = w->windowHandle();
    for (const auto& window : windows) {
        // winId() creates the native window, so that a windowHandle exists to take a transient
        // parent.
        if (!window->windowHandle())
            window->winId();
        if (window->windowHandle()->transientParent() != owner)
            window->windowHandle()->setTransientParent(owner);
    }
}

// What is left of an unloaded screen: its controls and window, destroyed
// once control is back in the event loop (a handler of one of these controls
// may be what unloaded the screen).
class Remains : public QObject {
public:
    Remains(std::vector<std::unique_ptr<Control>> controls, QWidget* window)
        : controls_(std::move(controls)), window_(window) {}
    // Controls are destroyed before the window; deleting the window first would delete their child
    // widgets under them.
    ~Remains() override {
        controls_.clear();
        delete window_;
    }

private:
    std::vector<std::unique_ptr<Control>> controls_;
    QWidget* window_;
};

} // namespace

class FormWindow : public QWidget {
public:
    explicit FormWindow(Form& form) : form_(form) {
        // A close must not delete the window, since the Form or the Remains owns it.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setMouseTracking(true);
        setAutoFillBackground(false);
    }
    // Set by discard_window; a close after that is accepted without running the unload handlers
    // again.
    bool discarding = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ole_to_qcolor(form_.back_color_));
        if (!form_.picture_.isNull())
            p.drawImage(0, 0, form_.picture_);
    }
    // A close from the frame, or from escape_pressed, is refused here and becomes an unload that
    // the handlers may cancel; if the unload goes through, discard_window hides the window.
    void closeEvent(QCloseEvent* e) override {
        if (discarding) {
            e->accept();
            return;
        }
        e->ignore();
        form_.query_and_unload(UnloadMode::FormControlMenu);
    }
    bool event(QEvent* e) override {
        // Activations of a hidden window do not run Form_Activate.
        if (e->type() == QEvent::WindowActivate && isVisible())
            form_.on_activated();
        return QWidget::event(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        form_.Form_MouseMove(mouse_buttons(e->buttons()), shift_state(e->modifiers()),
                             pixels_to_twips(e->position().toPoint().x()),
                             pixels_to_twips(e->position().toPoint().y()));
    }
    void keyPressEvent(QKeyEvent* e) override {
        QString text = e->text();
        // Only single-character key text reaches Form_KeyPress. A handler that sets the key to 0
        // swallows the event; otherwise the widget handles the original event.
        if (text.size() == 1) {
            int key = text.at(0).unicode();
            form_.Form_KeyPress(key);
            if (key == 0)
                return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    Form& form_;
};

void activate(Form& form) {
    // Form_Activate runs only when the active screen changes, so repeated activation events for
    // one screen run it once.
    if (active() == &form)
        return;
    active() = &form;
    form.Form_Activate();
}

void Form::on_activated() {
    activate(*this);
}

Form::Form(std::string name) : name_(std::move(name)) {}

Form::~Form() {
    // The screen leaves the modal stack first, so the free windows are relinked before this window
    // is deleted; quitting the loops ends any modal showing of the screen.
    end_modal_showing();
    auto& list = loaded();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (active() == this)
        active() = nullptr;
    for (auto* loop : modal_loops_)
        loop->quit();
    controls_.clear();
    delete window_;
}

QWidget* Form::window() const {
    return window_;
}

void Form::Load() {
    if (window_)
        return;
    window_ = new FormWindow(*this);
    // The shortcuts are children of the window, so they go away at unload and the next Load
    // creates them again.
    auto* help_key = new QShortcut(QKeySequence(Qt::Key_F1), window_);
    QObject::connect(help_key, &QShortcut::activated, window_, [this] { help_key_pressed(); });
    auto* escape_key = new QShortcut(QKeySequence(Qt::Key_Escape), window_);
    QObject::connect(escape_key, &QShortcut::activated, window_, [this] { escape_pressed(); });
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* return_key = new QShortcut(QKeySequence(key), window_);
        // Holding Return presses the button once.
        return_key->setAutoRepeat(false);
        QObject::connect(return_key, &QShortcut::activated, window_, [this] { return_pressed(); });
    }
    apply_window_frame();
    // Listed as loaded before Design runs; discard_window removes the entry again if Design
    // throws.
    loaded().push_back(this);
    try {
        Design();
    } catch (...) {
        // A definition that cannot be built (a hosted control that is not
        // there) leaves the screen unloaded, to be loaded afresh next time.
        discard_window();
        throw;
    }
    // Geometry and title are applied after Design, which sets them.
    apply_window_geometry();
    window_->setWindowTitle(QString::fromStdString(caption_));
    Form_Load();
}

bool Form::Visible() const {
    return window_ && window_->isVisible();
}

void Form::Show(ShowMode mode) {
    if (program_ending())
        return;
    Load();
    // program_ending is checked again after Load, since Load runs Form_Load.
    if (!window_ || program_ending())
        return;
    Form* previous = active();
    // Centring happens only when the screen is not yet visible, so showing it again keeps its
    // position.
    if (!Visible() && start_up_position_ == StartUpPosition::CenterScreen)
        center_on_desktop();
    if (mode == ShowMode::Modal) {
        if (modal_depth_ > 0)
            throw std::logic_error("screen " + name_ + " is already shown modally");
        window_->setWindowModality(Qt::ApplicationModal);
    }
    window_->show();
    if (QGuiApplication::platformName() != "offscreen")
        window_->raise();
    window_->activateWindow();
    activate(*this);
    if (mode == ShowMode::Modeless)
        return;
    // Pushed before the loop starts, so the free windows become transients of this screen.
    modal_screens().push_back(this);
    link_free_windows();

    QEventLoop loop;
    modal_loops_.push_back(&loop);
    ++modal_depth_;
    // The zero timer runs the hook inside the loop, and the hook is skipped if the screen was
    // hidden by then.
    if (modal_hook())
        QTimer::singleShot(0, &loop, [this] {
            if (modal_hook() && Visible())
                modal_hook()(*this);
        });
    // A screen already hidden (by Form_Activate, for instance) skips the loop, and Show returns at
    // once.
    if (Visible())
        loop.exec();
    --modal_depth_;
    end_modal_showing();
    modal_loops_.erase(std::remove(modal_loops_.begin(), modal_loops_.end(), &loop),
                       modal_loops_.end());
    if (window_)
        window_->setWindowModality(Qt::NonModal);
    if (active() == this)
        active() = nullptr;
    // The screen that was active before the showing is activated again if it is still visible.
    if (previous && previous != this && previous->Visible())
        activate(*previous);
}

void Form::Hide() {
    if (!window_)
        return;
    end_modal_showing();
    window_->hide();
    if (active() == this)
        active() = nullptr;
    for (auto* loop : modal_loops_)
        loop->quit();
}

bool Form::Unload() {
    return query_and_unload(UnloadMode::Code);
}

bool Form::query_and_unload(UnloadMode mode) {
    if (!window_)
        return true;
    int cancel = 0;
    Form_QueryUnload(cancel, mode);
    // A QueryUnload handler may unload the screen itself; that counts as unloaded unless the
    // handler also set cancel. For example, cancel = 1 returns false and the window stays.
    if (cancel != 0 || !window_)
        return cancel == 0;
    Form_Unload(cancel);
    if (cancel != 0)
        return false;
    discard_window();
    return true;
}

void Form::discard_window() {
    if (!window_)
        return;
    window_->discarding = true;
    end_modal_showing();
    window_->hide();
    // The controls and the window move to a Remains object, because the handler running now may
    // belong to one of them; deleteLater destroys it once control is back in the event loop.
    auto* remains = new Remains(std::move(controls_), window_);
    // Clearing leaves the moved-from vector empty, ready for the next Load.
    controls_.clear();
    // The default button pointed into the controls that have just been moved away.
    default_button_ = nullptr;
    window_ = nullptr;
    remains->deleteLater();
    auto& list = loaded();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (active() == this)
        active() = nullptr;
    // The loops are quit after window_ is null, so Show's cleanup sees an unloaded screen.
    for (auto* loop : modal_loops_)
        loop->quit();
}

// The free windows leave this screen before it hides, so the window system never
// sees them as transients of a hidden window.
void Form::end_modal_showing() {
    auto& screens = modal_screens();
    auto it = std::find(screens.begin(), screens.end(), this);
    if (it == screens.end())
        return;
    screens.erase(it);
    link_free_windows();
}

void Form::help_key_pressed() {
    if (help_key_handler() && help_context_ != 0)
        help_key_handler()(*this);
}

void Form::SetDefaultButton(Control* button) {
    if (button == default_button_)
        return;
    if (default_button_)
        default_button_->show_as_default(false);
    default_button_ = button && button->takes_return() ? button : nullptr;
    if (default_button_)
        default_button_->show_as_default(true);
}

void Form::return_pressed() {
    Control* button = default_button_;
    // A focused control that takes Return wins over the default button; when several do, the last
    // one in controls_ order wins.
    for (const auto& control : controls_)
        if (control->takes_return() && control->HasFocus())
            button = control.get();
    if (button && button->Enabled() && button->widget()->isVisible())
        button->press();
}

void Form::escape_pressed() {
    // close() goes through closeEvent, so this unloads with UnloadMode::FormControlMenu.
    if (border_style_ == BorderStyle::FixedDialog && modal_depth_ > 0)
        window_->close();
}

void Form::SetBorderStyle(forms::BorderStyle style) {
    border_style_ = style;
    apply_window_frame();
}

// The window system's frame for the border style: a caption with the buttons
// the style has, never a maximise button (the size is fixed).
void Form::apply_window_frame() {
    if (!window_)
        return;
    Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (border_style_ == BorderStyle::FixedDialog)
        flags |= Qt::Dialog;
    else
        flags |= Qt::Window | Qt::WindowMinimizeButtonHint;
    window_->setWindowFlags(flags);
}

void Form::SetCaption(const std::string& caption) {
    caption_ = caption;
    if (window_)
        window_->setWindowTitle(QString::fromStdString(caption));
}

void Form::apply_window_geometry() {
    if (!window_)
        return;
    window_->move(twips_to_pixels(left_), twips_to_pixels(top_));
    // The size is at least 1 pixel each way, even for a client size of 0.
    window_->setFixedSize(std::max(1, twips_to_pixels(client_width_)),
                          std::max(1, twips_to_pixels(client_height_)));
}

// The outer frame centred in the desktop's free area (without panels), kept
// inside it when the screen is larger.
void Form::center_on_desktop() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // For example, with an available area 1920 pixels wide at x 0 and an outer width of 800
    // pixels, x is 560. A screen wider than the area starts at the area's left edge.
    const int x = area.x() + std::max(0, (area.width() - twips_to_pixels(Width())) / 2);
    const int y = area.y() + std::max(0, (area.height() - twips_to_pixels(Height())) / 2);
    left_ = pixels_to_twips(x);
    top_ = pixels_to_twips(y);
    apply_window_geometry();
}

void Form::SetLeft(float twips) {
    start_up_position_ = StartUpPosition::Manual;
    left_ = twips;
    apply_window_geometry();
}

void Form::SetTop(float twips) {
    start_up_position_ = StartUpPosition::Manual;
    top_ = twips;
    apply_window_geometry();
}

void Form::SetWidth(float twips) {
    // For example, SetWidth(4890) gives a client width of 4800; any width below 90 gives 0.
    client_width_ = std::max(0.0f, twips - kFrameWidthTwips);
    apply_window_geometry();
}

void Form::SetHeight(float twips) {
    client_height_ = std::max(0.0f, twips - kFrameHeightTwips);
    apply_window_geometry();
}

void Form::SetClientSize(float width_twips, float height_twips) {
    client_width_ = width_twips;
    client_height_ = height_twips;
    apply_window_geometry();
}

void Form::SetBackColor(std::uint32_t ole_color) {
    back_color_ = ole_color;
    if (window_)
        window_->update();
    // Each hosted control is told of the change through its BackColor ambient property.
    for (auto& c : controls_)
        if (auto* site = dynamic_cast<HostedSite*>(c.get()))
            site->ambient_changed("BackColor");
}

void Form::SetPicture(const QImage& picture) {
    picture_ = picture;
    if (window_)
        window_->update();
}

void Form::SetMousePointer(int pointer) {
    mouse_pointer_ = pointer;
    if (!window_)
        return;
    // Only the hourglass maps to a cursor; any other number restores the default cursor.
    if (pointer == kHourglass)
        window_->setCursor(Qt::WaitCursor);
    else
        window_->unsetCursor();
}

Control* Form::control(std::string_view name) const {
    // The lengths are compared first, so strncasecmp compares whole names: "CmdNext" finds
    // cmdnext. The first match wins.
    for (const auto& c : controls_)
        if (c->Name().size() == name.size() &&
            ::strncasecmp(c->Name().data(), name.data(), name.size()) == 0)
            return c.get();
    return nullptr;
}

QWidget* Form::parent_for(Control* container) const {
    if (!window_)
        throw std::logic_error("controls are added while a screen is loaded (in Design)");
    return container ? container->widget() : window_;
}

void Form::adopt(std::unique_ptr<Control> control, float left, float top, float width,
                 float height) {
    control->Move(left, top, width, height);
    // A child created after its parent is shown stays hidden until shown, so each control is shown
    // here.
    control->widget()->show();
    controls_.push_back(std::move(control));
}

HostedSite* Form::add_hosted(const std::string& type_name, std::string name, float left, float top,
                             float width, float height, const PropertyBag* stored,
                             Control* container) {
    auto factory = find_control_type(type_name);
    if (!factory)
        throw std::runtime_error("no control is registered under the type name " + type_name);
    auto site = std::make_unique<HostedSite>(*this, std::move(name), parent_for(container));
    // raw stays valid after the move, because the unique_ptr only changes owner.
    HostedSite* raw = site.get();
    raw->attach(factory(*raw));
    // Properties are read or initialised before the control is placed and shown.
    if (stored)
        raw->object().ReadProperties(*stored);
    else
        raw->object().InitProperties();
    adopt(std::move(site), left, top, width, height);
    raw->object().Show();
    return raw;
}

void take_input_while_modal(QWidget* window) {
    if (!window || !window->isWindow())
        throw std::invalid_argument("only a top-level window can take input while modal");
    auto& windows = free_windows();
    // Adding a window twice keeps one entry.
    if (std::find(windows.begin(), windows.end(), window) == windows.end())
        windows.emplace_back(window);
    link_free_windows();
}

void set_help_key_handler(std::function<void(Form& screen)> handler) {
    help_key_handler() = std::move(handler);
}

std::vector<Form*> loaded_forms() {
    // Returns a copy, so a caller may load or unload screens while it walks the list.
    return loaded();
}

Form* active_form() {
    return active();
}

} // namespace forms
