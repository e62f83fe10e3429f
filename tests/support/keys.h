#pragma once

#include "platform/forms/Form.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

// Makes a shown screen's window the active one, as the window system does
// when it shows it: the widget that was given the focus before takes it.
// Waits for the activation itself, over at most a few hundred passes of the
// event loop.
inline void make_active(forms::Form& form) {
    QWidget* window = form.window();
    if (!window)
        return;
    window->activateWindow();
    for (int pass = 0; pass < 500 && QApplication::activeWindow() != window; ++pass)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Presses and releases key on a shown screen as the keyboard gives it: to the
// widget of the screen's window that has the focus (the window itself when
// none has), the screen's shortcuts first. The test links Qt6::Test.
inline void press_key(forms::Form& form, Qt::Key key) {
    make_active(form);
    QWidget* window = form.window();
    QWidget* focused = window ? window->focusWidget() : nullptr;
    QTest::keyClick(focused ? focused : window, key);
}
