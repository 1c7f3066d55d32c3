// Message boxes, alarms, pointers and system values.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <mutex>

#include "platform/console.h"
#include "platform/control_texts.h"
#include "platform/translation.h"
#include "platform/window_internal.h"

namespace {

// Guards the two handlers below, which are set and copied under it. gCurrentPointer needs no lock
// because it is touched only inside runOnMainThread.
std::mutex gHandlerMutex;
MessageBoxHandler gMessageBoxHandler;
std::function<void(ULONG)> gAlarmHandler;
HPOINTER gCurrentPointer = SPTR_ARROW;

// Tries three ways in order: an installed handler, the console when there is no screen, and last a
// Qt box. WinMessageBox calls it through runOnMainThread, since widgets belong to that thread.
ULONG showMessageBox(const MessageBoxRequest& request, HWND owner) {
    MessageBoxHandler handler;
    {
        // The handler is copied under the lock and called after its release, so it may take as
        // long as it likes or call setMessageBoxHandler itself without deadlock.
        std::lock_guard lock(gHandlerMutex);
        handler = gMessageBoxHandler;
    }
    if (handler) return handler(request);
    if (WinIsWithoutScreen()) return promptOnConsole(request);

    QMessageBox box(widgetOf(owner) ? widgetOf(owner)->window() : nullptr);
    box.setWindowTitle(titleText(request.title));
    // Qt would guess rich text from a name such as "<b>x.txt".
    box.setTextFormat(Qt::PlainText);
    box.setText(plainText(translateText(request.text)));
    // The style packs two choices: bits 4 to 7 pick the icon, the low four bits the buttons. A
    // style of 0x0034 is read as 0x0030 here and as 0x0004 below.
    switch (request.style & 0x00F0) {
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
        case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
        default: break;
    }
    switch (request.style & 0x000F) {
        case MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            // Escape or closing the box then counts as No, so the caller still gets MBID_NO.
            box.setEscapeButton(QMessageBox::No);
            break;
        case MB_YESNOCANCEL:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Yes);
            break;
        case MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Ok);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            box.setDefaultButton(QMessageBox::Ok);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Ok: return MBID_OK;
        case QMessageBox::Cancel: return MBID_CANCEL;
        case QMessageBox::Yes: return MBID_YES;
        case QMessageBox::No: return MBID_NO;
        default: return (request.style & 0x000F) == MB_YESNO ? MBID_NO : MBID_OK;
    }
}

}  // namespace

ULONG WinMessageBox(HWND, HWND owner, PCSZ text, PCSZ title, ULONG id, ULONG style) {
    // Null texts become empty strings here, before anything reads them. The last field must be
    // filled on the calling thread: inside showMessageBox the answer would describe the main
    // thread.
    MessageBoxRequest request{owner, text ? text : "",      title ? title : "", id,
                              style, WinIsMainThread() != 0};
    // Capturing the locals by reference below works because runOnMainThread returns only after the
    // function has run.
    ULONG result = MBID_ERROR;
    // Shown by the main thread; a worker waits for the answer, and the main thread
    // keeps serving other senders inside the box's own loop.
    runOnMainThread([&] { result = showMessageBox(request, owner); });
    return result;
}

// An empty handler brings back the console prompt or the Qt box.
void setMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(gHandlerMutex);
    gMessageBoxHandler = std::move(handler);
}

// The alarm handler runs on the calling thread, unlike the message box handler; only the beep goes
// to the main thread.
BOOL WinAlarm(HWND, ULONG style) {
    std::function<void(ULONG)> handler;
    {
        std::lock_guard lock(gHandlerMutex);
        handler = gAlarmHandler;
    }
    if (handler) {
        handler(style);
        return TRUE;
    }
    // Without a screen there is nothing to sound.
    if (!WinIsWithoutScreen()) runOnMainThread([] { QApplication::beep(); });
    return TRUE;
}

void setAlarmHandler(std::function<void(ULONG)> handler) {
    std::lock_guard lock(gHandlerMutex);
    gAlarmHandler = std::move(handler);
}

// The system's own pointers are the handles SPTR_ARROW and SPTR_WAIT themselves.
HPOINTER WinQuerySysPointer(HWND, LONG id, BOOL) {
    return id == SPTR_WAIT ? HPOINTER(SPTR_WAIT) : HPOINTER(SPTR_ARROW);
}

BOOL WinSetPointer(HWND, HPOINTER pointer) {
    // Anything but SPTR_WAIT counts as the arrow, so gCurrentPointer only ever holds one of two
    // values.
    if (pointer != SPTR_WAIT) pointer = SPTR_ARROW;
    runOnMainThread([pointer] {
        // Qt stacks override cursors. Leaving early when nothing changes keeps repeated wait
        // requests from piling up.
        if (pointer == gCurrentPointer) return;
        // Recorded before the application check, so WinQueryPointer reports the pointer even where
        // no QApplication can show it.
        gCurrentPointer = pointer;
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        // Going back to the arrow empties Qt's whole stack, including override cursors set
        // elsewhere.
        if (pointer == SPTR_WAIT)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    });
    return TRUE;
}

HPOINTER WinQueryPointer(HWND) {
    HPOINTER pointer = SPTR_ARROW;
    runOnMainThread([&] { pointer = gCurrentPointer; });
    return pointer;
}

// An index not listed below gives 0, as does running without a screen.
LONG WinQuerySysValue(HWND, LONG index) {
    LONG value = 0;
    if (WinIsWithoutScreen()) return 0;
    runOnMainThread([&] {
        QStyle* style = QApplication::style();
        const QFontMetrics fm(QApplication::font());
        switch (index) {
            // The style's margin counts as at least 4: a font height of 17, a margin of 1 and a
            // panel width of 1 give 17 + 8 + 2 = 27.
            case SV_CYMENU:
                // A menu bar is one line of the menu font with the style's margins.
                value = fm.height() +
                        2 * std::max(4, style->pixelMetric(QStyle::PM_MenuBarVMargin)) +
                        2 * style->pixelMetric(QStyle::PM_MenuBarPanelWidth);
                break;
            case SV_CYDLGFRAME:
                value = std::max(2, style->pixelMetric(QStyle::PM_DefaultFrameWidth));
                break;
            case SV_CXSCREEN:
                // Qt returns null when no screen is connected; the width is then 0.
                value = QApplication::primaryScreen()
                            ? QApplication::primaryScreen()->size().width()
                            : 0;
                break;
            case SV_CYSCREEN:
                value = QApplication::primaryScreen()
                            ? QApplication::primaryScreen()->size().height()
                            : 0;
                break;
            default: break;
        }
    });
    return value;
}
