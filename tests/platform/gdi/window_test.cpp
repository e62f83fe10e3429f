// Windows: images, outlines, the window under a point, capture, timers,
// properties, the cursor and waiting.

#include "platform/gdi/gdi.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace gdi;

namespace {

// The ticks of each timer id, and the window of the last.
std::map<std::uintptr_t, int> g_ticks;
HWND g_tickWindow = 0;

void CountTick(HWND window, unsigned message, std::uintptr_t id, std::uint32_t) {
    EXPECT_EQ(message, WM_TIMER);
    g_tickWindow = window;
    ++g_ticks[id];
}

// Processes events until done() holds; false when a minute passes first.
bool process_events_until(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return done();
}

} // namespace

TEST(GdiWindow, ContextDrawsOnThePersistentImage) {
    QWidget widget;
    widget.resize(30, 20);
    const HWND window = WindowHandle(&widget);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(WindowHandle(&widget), window);
    EXPECT_EQ(WindowWidget(window), &widget);
    const HDC dc = GetDC(window);
    EXPECT_EQ(GetDC(window), dc) << "a window keeps one context";
    SetPixel(dc, 3, 4, 0x0000FF);
    const QImage image = WindowImage(window);
    EXPECT_EQ(image.size(), QSize(30, 20));
    EXPECT_EQ(image.pixel(3, 4), qRgb(255, 0, 0));

    // A memory context made from the window's makes colour bitmaps, and a
    // blit reaches the window image.
    const HDC memory = CreateCompatibleDC(dc);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc, 30, 20);
    const HBITMAP first = SelectObject(memory, bitmap);
    PatBlt(memory, 0, 0, 30, 20, WHITENESS);
    SetPixel(memory, 5, 5, 0x00FF00);
    BitBlt(dc, 0, 0, 30, 20, memory, 0, 0, SRCCOPY);
    EXPECT_EQ(WindowImage(window).pixel(5, 5), qRgb(0, 255, 0));
    EXPECT_EQ(WindowImage(window).pixel(3, 4), qRgb(255, 255, 255));
    SelectObject(memory, first);
    DeleteObject(bitmap);
    DeleteDC(memory);

    widget.resize(40, 10);
    EXPECT_EQ(WindowImage(window).size(), QSize(40, 10));
    EXPECT_EQ(WindowImage(window).pixel(5, 5), qRgb(0, 255, 0)) << "the image keeps its content";
}

TEST(GdiWindow, RegionBecomesTheMaskAndHitTest) {
    QWidget top;
    top.resize(200, 100);
    top.move(100, 100);
    auto* button = new QWidget(&top);
    button->setGeometry(10, 10, 40, 20);
    auto* disabled = new QWidget(&top);
    disabled->setGeometry(100, 10, 40, 20);
    disabled->setEnabled(false);
    auto* hidden = new QWidget(&top);
    hidden->setGeometry(150, 10, 40, 20);
    top.show();
    QApplication::processEvents();

    const HWND window = WindowHandle(button);
    HRGN region = CreateRectRgn(0, 0, 41, 21);
    HRGN corner = CreateRectRgn(0, 0, 1, 1);
    CombineRgn(region, region, corner, RGN_DIFF);
    DeleteObject(corner);
    ASSERT_TRUE(SetWindowRgn(window, region, true));
    EXPECT_FALSE(DeleteObject(region)) << "the window owns the region";
    EXPECT_FALSE(button->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(button->mask().contains(QPoint(1, 0)));

    const QPoint origin = top.mapToGlobal(QPoint(0, 0));
    auto at = [&](int x, int y) { return WindowFromPoint({origin.x() + x, origin.y() + y}); };
    EXPECT_EQ(at(15, 15), window);
    EXPECT_EQ(at(10, 10), WindowHandle(&top)) << "outside the outline is the parent";
    EXPECT_EQ(at(110, 15), WindowHandle(&top)) << "disabled windows are skipped";
    hidden->hide();
    EXPECT_EQ(at(160, 15), WindowHandle(&top)) << "hidden windows are skipped";
    EXPECT_EQ(at(-50, -50), 0u);

    POINT point{origin.x() + 12, origin.y() + 13};
    ASSERT_TRUE(ScreenToClient(window, &point));
    EXPECT_EQ(point.x, 2);
    EXPECT_EQ(point.y, 3);
    ASSERT_TRUE(ClientToScreen(window, &point));
    EXPECT_EQ(point.x, origin.x() + 12);

    EXPECT_EQ(SetCapture(window), 0u);
    EXPECT_EQ(GetCapture(), window);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), 0u);
}

TEST(GdiWindow, TimersCallBackUntilKilled) {
    QWidget widget;
    const HWND window = WindowHandle(&widget);
    g_ticks.clear();
    ASSERT_EQ(SetTimer(window, 237, 5, CountTick), 237u);
    ASSERT_TRUE(process_events_until([] { return g_ticks[237] >= 3; }));
    EXPECT_EQ(g_tickWindow, window);
    EXPECT_EQ(g_ticks.size(), 1u);

    // A second timer as fast, started after the first is killed: while it
    // ticks three times the first would have ticked too, had it lived on.
    ASSERT_TRUE(KillTimer(window, 237));
    EXPECT_FALSE(KillTimer(window, 237));
    const int after = g_ticks[237];
    ASSERT_EQ(SetTimer(window, 238, 5, CountTick), 238u);
    ASSERT_TRUE(process_events_until([] { return g_ticks[238] >= 3; }));
    EXPECT_EQ(g_ticks[237], after);
    EXPECT_TRUE(KillTimer(window, 238));
}

TEST(GdiWindow, PropertiesHoldGuardedReferences) {
    auto widget = std::make_unique<QWidget>();
    const HWND window = WindowHandle(widget.get());
    auto object = std::make_unique<QObject>();
    ASSERT_TRUE(SetPropObject(window, "kx_ClassID", object.get()));
    ASSERT_TRUE(SetPropNumber(window, "kx_TimerID", 237));
    EXPECT_EQ(GetPropObject(window, "kx_ClassID"), object.get());
    EXPECT_EQ(GetPropNumber(window, "kx_TimerID"), 237);
    object.reset();
    EXPECT_EQ(GetPropObject(window, "kx_ClassID"), nullptr) << "a gone object reads as none";
    EXPECT_TRUE(RemoveProp(window, "kx_TimerID"));
    EXPECT_EQ(GetPropNumber(window, "kx_TimerID"), 0);

    widget.reset();
    EXPECT_EQ(WindowWidget(window), nullptr) << "the handle goes with the widget";
    EXPECT_EQ(GetDC(window), 0u);
    EXPECT_FALSE(SetPropNumber(window, "kx_TimerID", 1));
}

// The cursor position is the pointer's own until a test gives a source of its
// own, and the pointer's again once that source is removed. (The waits of Sleep
// are checked where the button makes them: ButtonInput.AccessKey.)
TEST(GdiSystem, CursorPositionIsThePointersUnlessATestReplacesIt) {
    QCursor::setPos(55, 66);
    POINT point{};
    EXPECT_FALSE(GetCursorPos(nullptr));
    ASSERT_TRUE(GetCursorPos(&point));
    EXPECT_EQ(point.x, 55);
    EXPECT_EQ(point.y, 66);

    SetCursorPosSource([] { return POINT{12, 34}; });
    ASSERT_TRUE(GetCursorPos(&point));
    EXPECT_EQ(point.x, 12);
    EXPECT_EQ(point.y, 34);

    SetCursorPosSource({});
    QCursor::setPos(7, 8);
    ASSERT_TRUE(GetCursorPos(&point));
    EXPECT_EQ(point.x, 7);
    EXPECT_EQ(point.y, 8);
}
