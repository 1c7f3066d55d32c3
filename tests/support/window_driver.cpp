/*
 * Turns window handles into Qt widgets and sends them synthetic clicks and keys, reporting a test
 * failure when there is no widget to drive. The wait functions hand control to the main thread's
 * message loop in between checks, while the when functions return at once and leave a timer
 * behind. Such a script must therefore be set up before the call that opens a modal dialog.
 */
#include "tests/support/window_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "platform/message_queue_internal.h"
#include "platform/window.h"
#include "platform/window_internal.h"

QWidget* widgetOfWindow(HWND hwnd) {
    return widgetOf(hwnd);
}

void clickControl(HWND parent, ULONG id) {
    QWidget* widget = widgetOf(WinWindowFromID(parent, id));
    if (!widget) {
        ADD_FAILURE() << "control " << id << " has no widget";
        return;
    }
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

void pressKey(HWND hwnd, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* widget = widgetOf(hwnd);
    if (!widget) {
        ADD_FAILURE() << "window has no widget";
        return;
    }
    // Through the window, as the window system delivers keys: to the focus widget, and
    // to the window's shortcuts (accelerators, the help key) first.
    QWidget* window = widget->window();
    if (!window->windowHandle()) {
        ADD_FAILURE() << "window is not shown";
        return;
    }
    // A child that already holds the focus keeps it, so that the key reaches the child and not its
    // container.
    if (!widget->isAncestorOf(QApplication::focusWidget()) && widget != window)
        widget->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(window->windowHandle(), key, modifiers);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    // Events and sends from other threads are served meanwhile.
    while (!done()) {
        // The condition is tested before the clock, so one that already holds succeeds even with a
        // timeout of 0.
        if (elapsed.elapsed() > timeoutMs) return false;
        waitOnMainThreadFor(done, 5);
    }
    return true;
}

void serveFor(int milliseconds) {
    QElapsedTimer elapsed;
    elapsed.start();
    waitOnMainThreadFor([&] { return elapsed.elapsed() >= milliseconds; }, milliseconds);
}

void whenLoopRuns(std::function<void()> script) {
    QTimer::singleShot(0, std::move(script));
}

std::string itemText(HWND dialog, ULONG id) {
    return WinQueryWindowText(WinWindowFromID(dialog, id));
}

void whenReady(std::function<bool()> ready, std::function<void()> script, int timeoutMs) {
    auto* timer = new QTimer;
    auto* elapsed = new QElapsedTimer;
    elapsed->start();
    QObject::connect(
        timer, &QTimer::timeout,
        [timer, elapsed, ready = std::move(ready), script = std::move(script), timeoutMs] {
            const bool isReady = ready();
            if (!isReady && elapsed->elapsed() < timeoutMs) return;
            // Stopped before the script runs: a script that enters an event loop of its own would
            // otherwise be started again by the next tick.
            timer->stop();
            timer->deleteLater();
            delete elapsed;
            if (isReady) script();
        });
    timer->start(5);
}

void whenDialogShows(std::function<void(QWidget* dialog)> script, int timeoutMs) {
    const auto shown = [] {
        QWidget* dialog = QApplication::activeModalWidget();
        return dialog && dialog->isVisible();
    };
    whenReady(
        shown, [script = std::move(script)] { script(QApplication::activeModalWidget()); },
        timeoutMs);
}
