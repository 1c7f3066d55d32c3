// Driving the program's dialogs as a user would: clicks, double clicks and keys on
// the Qt widgets behind the controls, for the dialog tests of the user interface.
#pragma once

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/window_internal.h"

inline QWidget* widgetOfControl(HWND dlg, ULONG id) {
    return widgetOf(WinWindowFromID(dlg, id));
}

// Shows the dialog's window and makes it active, so that keys reach it.
inline bool showActive(HWND dlg) {
    WinShowWindow(dlg, TRUE);
    QWidget* window = widgetOf(dlg)->window();
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Carries out what is queued for the main thread (posted messages among it).
inline void drainEvents() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

inline void clickControl(HWND dlg, ULONG id) {
    QWidget* w = widgetOfControl(dlg, id);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    drainEvents();
}

inline void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    drainEvents();
}

// Serves the main thread until the list shows what its listing found: a list shows
// "listing..." in place while a thread lists its directory or the volumes.
inline void waitForListing(HWND dlg, ULONG id) {
    const HWND list = WinWindowFromID(dlg, id);
    for (int waited = 0; waited < 60000; waited += 5) {
        if (LONG(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0)) != 1) return;
        char text[64];
        WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof text), MPFROMP(text));
        if (std::string(text) != "listing...") return;
        QTest::qWait(5);
    }
}

inline std::vector<std::string> listItems(HWND dlg, ULONG id) {
    waitForListing(dlg, id);
    const HWND list = WinWindowFromID(dlg, id);
    std::vector<std::string> items;
    const LONG count = LONG(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0));
    for (LONG i = 0; i < count; ++i) {
        char text[1024];
        WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(USHORT(i), sizeof text), MPFROMP(text));
        items.push_back(text);
    }
    return items;
}

// Double-clicks the item with this text; false when the list holds none.
inline bool doubleClickItem(HWND dlg, ULONG id, const std::string& text) {
    waitForListing(dlg, id);
    auto* list = qobject_cast<QListWidget*>(widgetOfControl(dlg, id));
    if (!list) return false;
    const auto found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
    if (found.isEmpty()) return false;
    list->scrollToItem(found.first());
    const QPoint at = list->visualItemRect(found.first()).center();
    // A double click is a click and a second press that Qt reports as a double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    drainEvents();
    return true;
}

inline std::string controlText(HWND dlg, ULONG id) {
    return WinQueryWindowText(WinWindowFromID(dlg, id));
}

inline bool isChecked(HWND dlg, ULONG id) {
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, 0, 0)) == 1;
}
