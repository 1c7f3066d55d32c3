// Helpers for the window tests of the platform layer: a message recorder, a dialog
// procedure that records and dismisses, and reaching a window's Qt widget.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/window_internal.h"

struct LoggedMessage {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
};

// What the recording procedures saw, and what a test wants them to do.
struct MessageLog {
    std::vector<LoggedMessage> messages;
    // Called for every message before the default handling; returning true stops it.
    std::function<bool(HWND, ULONG, MPARAM, MPARAM, MRESULT*)> hook;

    std::vector<ULONG> ids(ULONG msg) const {
        std::vector<ULONG> out;
        for (const LoggedMessage& m : messages)
            if (m.msg == msg) out.push_back(SHORT1FROMMP(m.mp1));
        return out;
    }
    // The last message of this kind (a zeroed record when there was none).
    LoggedMessage last(ULONG msg) const {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (it->msg == msg) return *it;
        return {};
    }
    std::size_t count(ULONG msg) const {
        std::size_t n = 0;
        for (const LoggedMessage& m : messages) n += m.msg == msg;
        return n;
    }
    std::vector<ULONG> sequence(std::initializer_list<ULONG> wanted) const {
        std::vector<ULONG> out;
        for (const LoggedMessage& m : messages)
            for (ULONG w : wanted)
                if (m.msg == w) out.push_back(m.msg);
        return out;
    }
};

inline MessageLog& messageLog() {
    static MessageLog log;
    return log;
}

// Records everything; WM_COMMAND dismisses with the command id (the default handling)
// unless the hook says otherwise.
inline MRESULT recordingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    messageLog().messages.push_back({hwnd, msg, mp1, mp2});
    MRESULT result = 0;
    if (messageLog().hook && messageLog().hook(hwnd, msg, mp1, mp2, &result)) return result;
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

inline MRESULT recordingWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    messageLog().messages.push_back({hwnd, msg, mp1, mp2});
    MRESULT result = 0;
    if (messageLog().hook && messageLog().hook(hwnd, msg, mp1, mp2, &result)) return result;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

inline QWidget* controlWidget(HWND dlg, ULONG id) {
    return widgetOf(WinWindowFromID(dlg, id));
}

// Shortcuts only reach the active window.
inline bool activate(QWidget* w) {
    QWidget* window = w->window();
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Carries out what is queued for the main thread (posted messages among it).
inline void drainEvents() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}
