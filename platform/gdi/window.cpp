// Windows: handles of widgets, their images and outlines, the window under
// the cursor, capture, timers and window properties.

#include "platform/gdi/objects.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <unordered_map>

namespace gdi {

using namespace detail;

namespace {

std::unordered_map<HWND, Window>& Windows() {
    static std::unordered_map<HWND, Window> windows;
    return windows;
}

std::unordered_map<const QWidget*, HWND>& WidgetHandles() {
    static std::unordered_map<const QWidget*, HWND> handles;
    return handles;
}

std::function<POINT()>& CursorSource() {
    static std::function<POINT()> source;
    return source;
}

HWND& Captured() {
    static HWND captured = 0;
    return captured;
}

// The deepest visible, enabled child of `widget` holding the point (in the
// widget's coordinates), the topmost child first.
QWidget* ChildAt(QWidget* widget, const QPoint& local) {
    const QObjectList& children = widget->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        QWidget* child = qobject_cast<QWidget*>(*it);
        if (child == nullptr || child->isWindow() || !child->isVisible() || !child->isEnabled())
            continue;
        const QPoint inner = local - child->pos();
        if (!child->rect().contains(inner))
            continue;
        if (!child->mask().isEmpty() && !child->mask().contains(inner))
            continue;
        return ChildAt(child, inner);
    }
    return widget;
}

} // namespace

namespace detail {

Window* FindWindow(HWND window) {
    auto it = Windows().find(window);
    return it == Windows().end() ? nullptr : &it->second;
}

} // namespace detail

HWND WindowHandle(QWidget* widget) {
    if (widget == nullptr)
        return 0;
    auto known = WidgetHandles().find(widget);
    if (known != WidgetHandles().end())
        return known->second;
    // Window handles come from the same numbering as the drawing objects, so
    // no handle ever names two things.
    const HWND handle = NewHandle();
    Window& window = Windows()[handle];
    window.widget = widget;
    WidgetHandles()[widget] = handle;
    QObject::connect(widget, &QObject::destroyed, [handle, widget]() {
        if (Window* entry = FindWindow(handle)) {
            for (auto& [id, timer] : entry->timers)
                delete timer.data();
            RemoveDc(entry->dc);
        }
        Windows().erase(handle);
        WidgetHandles().erase(widget);
        if (Captured() == handle)
            Captured() = 0;
    });
    return handle;
}

QWidget* WindowWidget(HWND window) {
    Window* entry = FindWindow(window);
    return entry ? entry->widget.data() : nullptr;
}

QImage WindowImage(HWND window) {
    HDC dc = GetDC(window);
    Dc* context = Get<Dc>(dc);
    if (context == nullptr)
        return {};
    Surface surface = SurfaceOf(*context);
    return surface.image ? *surface.image : QImage();
}

int SetWindowRgn(HWND window, HRGN region, bool redraw) {
    QWidget* widget = WindowWidget(window);
    if (widget == nullptr)
        return 0;
    if (region == 0) {
        widget->clearMask();
    } else {
        const Region* shape = Get<Region>(region);
        if (shape == nullptr)
            return 0;
        widget->setMask(shape->region);
        Remove(region);
    }
    if (redraw)
        widget->update();
    return 1;
}

HWND WindowFromPoint(POINT point) {
    const QPoint global(point.x, point.y);
    QWidget* top = QApplication::topLevelAt(global);
    if (top == nullptr || !top->isVisible() || !top->isEnabled())
        return 0;
    const QPoint local = top->mapFromGlobal(global);
    if (!top->mask().isEmpty() && !top->mask().contains(local))
        return 0;
    return WindowHandle(ChildAt(top, local));
}

bool ScreenToClient(HWND window, POINT* point) {
    QWidget* widget = WindowWidget(window);
    if (widget == nullptr || point == nullptr)
        return false;
    const QPoint local = widget->mapFromGlobal(QPoint(point->x, point->y));
    *point = {local.x(), local.y()};
    return true;
}

bool ClientToScreen(HWND window, POINT* point) {
    QWidget* widget = WindowWidget(window);
    if (widget == nullptr || point == nullptr)
        return false;
    const QPoint global = widget->mapToGlobal(QPoint(point->x, point->y));
    *point = {global.x(), global.y()};
    return true;
}

bool GetCursorPos(POINT* point) {
    if (point == nullptr)
        return false;
    if (CursorSource()) {
        *point = CursorSource()();
    } else {
        const QPoint position = QCursor::pos();
        *point = {position.x(), position.y()};
    }
    return true;
}

void SetCursorPosSource(std::function<POINT()> source) {
    CursorSource() = std::move(source);
}

HWND SetCapture(HWND window) {
    QWidget* widget = WindowWidget(window);
    if (widget == nullptr)
        return 0;
    const HWND previous = GetCapture();
    widget->grabMouse();
    Captured() = window;
    return previous;
}

bool ReleaseCapture() {
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    Captured() = 0;
    return true;
}

HWND GetCapture() {
    return WindowWidget(Captured()) ? Captured() : 0;
}

std::uintptr_t SetTimer(HWND window, std::uintptr_t id, unsigned milliseconds, TIMERPROC callback) {
    Window* entry = FindWindow(window);
    if (entry == nullptr || entry->widget.isNull() || callback == nullptr)
        return 0;
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    QPointer<QTimer>& slot = entry->timers[id];
    delete slot.data();
    auto* timer = new QTimer(entry->widget.data());
    slot = timer;
    QObject::connect(timer, &QTimer::timeout, timer, [window, id, callback]() {
        callback(window, WM_TIMER, id, static_cast<std::uint32_t>(clock.elapsed()));
    });
    timer->start(static_cast<int>(milliseconds));
    return id;
}

bool KillTimer(HWND window, std::uintptr_t id) {
    Window* entry = FindWindow(window);
    if (entry == nullptr)
        return false;
    auto it = entry->timers.find(id);
    if (it == entry->timers.end())
        return false;
    if (QTimer* timer = it->second.data()) {
        timer->stop();
        timer->deleteLater();
    }
    entry->timers.erase(it);
    return true;
}

bool SetPropObject(HWND window, const std::string& name, QObject* object) {
    Window* entry = FindWindow(window);
    if (entry == nullptr)
        return false;
    entry->props[name].object = object;
    return true;
}

QObject* GetPropObject(HWND window, const std::string& name) {
    Window* entry = FindWindow(window);
    if (entry == nullptr)
        return nullptr;
    auto it = entry->props.find(name);
    return it == entry->props.end() ? nullptr : it->second.object.data();
}

bool SetPropNumber(HWND window, const std::string& name, std::intptr_t value) {
    Window* entry = FindWindow(window);
    if (entry == nullptr)
        return false;
    entry->props[name].number = value;
    return true;
}

std::intptr_t GetPropNumber(HWND window, const std::string& name) {
    Window* entry = FindWindow(window);
    if (entry == nullptr)
        return 0;
    auto it = entry->props.find(name);
    return it == entry->props.end() ? 0 : it->second.number;
}

bool RemoveProp(HWND window, const std::string& name) {
    Window* entry = FindWindow(window);
    return entry != nullptr && entry->props.erase(name) > 0;
}

} // namespace gdi
