/*
 * Provides the runtime services that sit around screens: synthetic keystrokes, opening files
 * through the desktop, synthetic clicks, closing a screen by its frame, and capturing a screen as
 * an image. The modal, shell-open and help-viewer hooks are function-local statics that stay empty
 * until their setters assign them, and every caller tests a hook before calling it. ShellOpen
 * tries the help viewer first, then the shell-open hook, and only then the desktop. SendKeys and
 * click deliver events synchronously through QApplication::sendEvent, so the target widget has
 * handled them by the time the call returns.
 */
#include "platform/forms/Runtime.h"

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>
#include <stdexcept>

namespace forms {

// A function-local static exists from its first use, whatever the order of static initialisation;
// it stays empty until set_modal_hook assigns it.
std::function<void(Form&)>& modal_hook() {
    static std::function<void(Form&)> hook;
    return hook;
}

namespace {

// Sends the press and then the release synchronously, so the widget has handled both before this
// returns.
void send_key(QWidget* target, int key, Qt::KeyboardModifiers mods, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

} // namespace

void SendKeys(std::string_view keys, bool wait) {
    // When no widget has the focus, keys go to the active window; when there is neither, the keys
    // are dropped silently.
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!target)
        return;
    std::string_view rest = keys;
    while (!rest.empty()) {
        // Modifiers are reset for each token, so "+" shifts only the token right after it:
        // "+{Tab}a" gives a back-tab and then a plain "a".
        Qt::KeyboardModifiers mods;
        if (rest.front() == '+') {
            mods |= Qt::ShiftModifier;
            rest.remove_prefix(1);
        }
        // Using rfind with position 0 is a prefix test.
        if (rest.rfind("{Tab}", 0) == 0) {
            // Focus moves as the Tab key moves it in the window.
            QWidget* window = target->window();
            QWidget* next = mods & Qt::ShiftModifier ? target->previousInFocusChain()
                                                     : target->nextInFocusChain();
            // Skips widgets that don't take Tab focus, are hidden, are disabled or belong to
            // another window. Reaching target again ends the walk, so a chain with no candidate
            // cannot loop forever.
            while (next && next != target &&
                   (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisibleTo(window) ||
                    !next->isEnabled() || next->window() != window))
                next = mods & Qt::ShiftModifier ? next->previousInFocusChain()
                                                : next->nextInFocusChain();
            if (next)
                next->setFocus(mods & Qt::ShiftModifier ? Qt::BacktabFocusReason
                                                        : Qt::TabFocusReason);
            // Reads the focus again because setFocus may not move it; if no widget has the focus,
            // the old target is kept.
            target = QApplication::focusWidget() ? QApplication::focusWidget() : target;
            rest.remove_prefix(5);
        } else if (!rest.empty()) {
            QString ch = QString::fromUtf8(rest.data(), 1);
            // The key code is the upper-case character, because Qt key codes for letters are upper
            // case, while the text keeps the typed case: "a" is sent as key A with text "a".
            send_key(target, ch.toUpper().at(0).unicode(), mods, ch);
            rest.remove_prefix(1);
        }
    }
    // DoEvents lets the work the keys started run before SendKeys returns.
    if (wait)
        DoEvents();
}

namespace {

std::function<bool(const std::filesystem::path&)>& shell_open_hook() {
    static std::function<bool(const std::filesystem::path&)> hook;
    return hook;
}

std::function<void()>& help_file_viewer() {
    static std::function<void()> viewer;
    return viewer;
}

bool is_help_file(const std::filesystem::path& path) {
    // Without a help file nothing counts as the help file. Otherwise weakly_canonical resolves "."
    // and ".." and existing links, so different spellings of the same file compare equal.
    if (help_file().empty())
        return false;
    std::error_code ignored;
    return std::filesystem::weakly_canonical(path, ignored) ==
           std::filesystem::weakly_canonical(help_file(), ignored);
}

} // namespace

bool ShellOpen(const std::filesystem::path& path) {
    if (help_file_viewer() && is_help_file(path)) {
        help_file_viewer()();
        return true;
    }
    // When a hook is set, its return value becomes ShellOpen's result and the desktop is never
    // asked.
    if (shell_open_hook())
        return shell_open_hook()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

void set_help_file_viewer(std::function<void()> viewer) {
    help_file_viewer() = std::move(viewer);
}

void set_shell_open_hook(std::function<bool(const std::filesystem::path& path)> hook) {
    shell_open_hook() = std::move(hook);
}

void set_modal_hook(std::function<void(Form& form)> hook) {
    modal_hook() = std::move(hook);
}

void click(QWidget* widget) {
    if (!widget)
        throw std::invalid_argument("click on no window");
    // The centre is in the widget's own coordinates: a 100×30 widget is clicked at (50, 15).
    QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
    QPointF global = widget->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The release reports no buttons, because none is held once it is released.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void click(Control& control) {
    QWidget* target = control.widget();
    // A hosted control is clicked in its own widget when it has one; otherwise the site's widget
    // is clicked.
    if (auto* site = dynamic_cast<HostedSite*>(&control))
        if (QWidget* own = site->object().widget())
            target = own;
    click(target);
}

void close_by_frame(Form& form) {
    if (QWidget* w = form.window())
        w->close();
}

QImage render(Form& form) {
    QWidget* w = form.window();
    if (!w)
        throw std::logic_error("screen " + form.Name() + " is not loaded");
    return w->grab().toImage();
}

void save_png(Form& form, const std::filesystem::path& path) {
    // QImage::save returns false when the file cannot be written, and that is turned into an
    // exception naming the path.
    if (!render(form).save(QString::fromStdString(path.string()), "PNG"))
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace forms
