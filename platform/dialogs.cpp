// Dialogs from templates: loading, modal runs, the default dialog procedure with its
// keys, and the helpers that address controls by id.
#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QShortcut>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/accessibility.h"
#include "platform/accessibility_internal.h"
#include "platform/control_texts.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/frame_internal.h"

namespace {

// Rounds to the nearest pixel, halves away from zero: 10 units at 1.75 pixels per unit give 17.5,
// so 18.
LONG toPixels(SHORT units, double pixelsPerUnit) {
    return LONG(std::lround(units * pixelsPerUnit));
}

// The mask matters because BS_DEFAULT (0x0400) lies outside the primary styles: a default push
// button still counts as a push button.
bool isPushButton(HWND hwnd) {
    return hwnd->className == WC_BUTTON && (hwnd->style & BS_PRIMARYSTYLES) == BS_PUSHBUTTON;
}

bool isCheckable(HWND hwnd) {
    const ULONG kind = hwnd->style & BS_PRIMARYSTYLES;
    return hwnd->className == WC_BUTTON && kind != BS_PUSHBUTTON;
}

bool canTakeFocus(HWND hwnd) {
    return hwnd->visible && hwnd->enabled;
}

HWND firstTabStop(HWND dlg) {
    for (HWND child : dlg->children)
        if ((child->style & WS_TABSTOP) && canTakeFocus(child)) return child;
    return nullptr;
}

// Does not look at whether the button is enabled. dialogChar checks that itself, so a disabled
// default button makes Enter do nothing instead of passing it to another button.
HWND defaultButton(HWND dlg) {
    for (HWND child : dlg->children)
        if (isPushButton(child) && (child->style & BS_DEFAULT)) return child;
    return nullptr;
}

// A push button with the focus takes Enter itself, as the default button would.
HWND focusedPushButton(HWND dlg) {
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    // The focus may lie in another window or deeper inside a control, so only a direct child of
    // this dialog counts.
    if (focus && focus->parent == dlg && isPushButton(focus)) return focus;
    return nullptr;
}

// Walks the children in their order and does not wrap round: a label after the last tab stop gets
// nullptr. The test stands before the flag is set, so the control itself is not returned.
HWND nextTabStopAfter(HWND dlg, HWND control) {
    bool after = false;
    for (HWND child : dlg->children) {
        if (after && (child->style & WS_TABSTOP) && canTakeFocus(child)) return child;
        if (child == control) after = true;
    }
    return nullptr;
}

// The letter must already be in small letters, as mnemonicLetter returns it. The first matching
// child wins when two mark the same letter, and a match counts as handled even when a label has no
// control after it to lead to.
BOOL activateMnemonic(HWND dlg, char letter) {
    for (HWND child : dlg->children) {
        if (!canTakeFocus(child) || mnemonicLetter(child->text, child->textMarksMnemonic) != letter)
            continue;
        if (isPushButton(child)) {
            WinSendMsg(child, BM_CLICK, 0, 0);
        } else if (isCheckable(child)) {
            // A radio button or check box gets the focus before its click, while a push button
            // above is clicked with no focus change here.
            WinSetFocus(HWND_DESKTOP, child);
            WinSendMsg(child, BM_CLICK, 0, 0);
        } else if (HWND next = nextTabStopAfter(dlg, child)) {
            // A label's letter leads to the control that follows it.
            WinSetFocus(HWND_DESKTOP, next);
        }
        return TRUE;
    }
    return FALSE;
}

// Returns TRUE when the dialog used the key and FALSE when it did not. The low word of mp1 holds
// the key flags; mp2 holds the character in its low word and the virtual key in its high word.
MRESULT dialogChar(HWND dlg, MPARAM mp1, MPARAM mp2) {
    const USHORT fs = SHORT1FROMMP(mp1);
    const USHORT ch = SHORT1FROMMP(mp2);
    const USHORT vk = SHORT2FROMMP(mp2);
    if (fs & KC_KEYUP) return FALSE;
    if ((fs & KC_VIRTUALKEY) && !(fs & (KC_ALT | KC_CTRL))) {
        if (vk == VK_NEWLINE || vk == VK_ENTER) {
            // The focused push button goes before the default one, so Enter presses what the user
            // has moved to.
            HWND button = focusedPushButton(dlg);
            if (!button) button = defaultButton(dlg);
            if (!button || !button->enabled) return FALSE;
            WinSendMsg(button, BM_CLICK, 0, 0);
            return TRUE;
        }
        if (vk == VK_ESC) {
            // Posted, not sent, so the dialog procedure gets the command after this key message is
            // done. If it passes the command on, WinDefDlgProc dismisses the dialog with
            // DID_CANCEL.
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return TRUE;
        }
    }
    // Alt is not required: a plain letter that gets as far as the dialog works as a mnemonic too.
    // The limit of 0x80 keeps the character in the range that isalnum and tolower accept.
    if ((fs & KC_CHAR) && !(fs & KC_CTRL) && ch < 0x80 && std::isalnum(ch))
        return activateMnemonic(dlg, char(std::tolower(ch)));
    return FALSE;
}

// Alt with a letter reaches the dialog as WM_CHAR whichever control has the focus. In a
// dialog inside a window, the window's own accelerator keys come first.
void installMnemonicKeys(HWND dlg) {
    QWidget* w = widgetOf(dlg);
    if (!w) return;
    // A copy taken once, while the dialog loads: accelerators that the window gets later do not
    // remove a shortcut made here.
    std::vector<ACCEL> taken;
    if (!w->isWindow())
        if (FrameData* top = frameDataOf(topLevelFrameOf(dlg->parent))) taken = top->accelerators;
    for (const char* p = "abcdefghijklmnopqrstuvwxyz0123456789"; *p; ++p) {
        const char letter = *p;
        // Only a character key with Alt alone takes the letter from the dialog: an accelerator
        // Alt+F does, Ctrl+Alt+F does not.
        bool clash = false;
        for (const ACCEL& a : taken)
            if ((a.fs & AF_CHAR) && (a.fs & (AF_ALT | AF_CONTROL | AF_SHIFT)) == AF_ALT &&
                std::tolower(a.key) == letter)
                clash = true;
        if (clash) continue;
        // Digits come before small letters in ASCII, so one comparison tells them apart; 'c' gives
        // Qt::Key_A + 2, which is Qt::Key_C.
        const Qt::Key key = letter >= 'a' ? Qt::Key(Qt::Key_A + (letter - 'a'))
                                          : Qt::Key(Qt::Key_0 + (letter - '0'));
        auto* shortcut = new QShortcut(QKeySequence(QKeyCombination(Qt::AltModifier, key)), w);
        // Active only while the focus is in the dialog's widget or one of its children, so the
        // same letter can serve elsewhere in the window. The widget is the shortcut's parent and
        // deletes it.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, [dlg, letter] {
            // Goes through the dialog's own procedure, which can take the key before WinDefDlgProc
            // does. Without KC_VIRTUALKEY, dialogChar skips its Enter and Esc branch and looks for
            // a mnemonic.
            WinSendMsg(dlg, WM_CHAR, MPFROM2SHORT(KC_CHAR | KC_ALT, 1),
                       MPFROM2SHORT(USHORT(letter), 0));
        });
    }
}

QFont dialogFont(const DialogTemplate& t) {
    QFont font = QApplication::font();
    if (t.font) parseFontNameSize(t.font, &font);
    return font;
}

// A dialog on the desktop is centred on its owner's window when that is on the screen,
// else on the screen; it never starts outside the screen's free area.
void centreOnOwner(HWND owner, LONG cx, LONG cy, LONG* x, LONG* y) {
    QScreen* screen = QApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QRect area = free;
    if (QWidget* ow = widgetOf(owner); ow && ow->window()->isVisible())
        area = ow->window()->frameGeometry();
    // Reckoned in Qt's coordinates, from the top down; the last step turns top into the distance
    // of the dialog's lower edge from the bottom of the screen. A 300 by 200 dialog on a free 1024
    // by 768 screen gets left 362 and top 284, and y is 768 - 284 - 200 = 284.
    int left = area.x() + (area.width() - int(cx)) / 2;
    int top = area.y() + (area.height() - int(cy)) / 2;
    // QRect::right() is the last column inside, hence the + 1. The outer max wins, so a dialog
    // wider than the free area keeps its left edge on the screen and runs over at the right; the
    // next line does the same for the top.
    left = std::max(free.left(), std::min(left, free.right() + 1 - int(cx)));
    top = std::max(free.top(), std::min(top, free.bottom() + 1 - int(cy)));
    *x = left;
    *y = screenHeight() - top - LONG(cy);
}

void createControls(HWND dlg, const DialogTemplate& t, double ux, double uy) {
    for (const DialogItemTemplate& item : t.items) {
        HWND control =
            WinCreateWindow(dlg, item.className, item.text, item.style, toPixels(item.x, ux),
                            toPixels(item.y, uy), toPixels(item.cx, ux), toPixels(item.cy, uy), dlg,
                            HWND_TOP, item.id, const_cast<void*>(item.ctlData), nullptr);
        // An item whose window cannot be made is left out, and the rest of the dialog is still
        // built.
        if (!control) continue;
        if (item.accessibleName) setAccessibleName(control, item.accessibleName);
        if (item.font)
            WinSetPresParam(control, PP_FONTNAMESIZE, ULONG(std::strlen(item.font) + 1),
                            const_cast<char*>(item.font));
        // A negative foreground means the template sets no colour, so 0 stays usable as black.
        if (item.foreground >= 0) {
            ULONG rgb = ULONG(item.foreground);
            WinSetPresParam(control, PP_FOREGROUNDCOLOR, sizeof rgb, &rgb);
        }
    }
}

// Builds the dialog hidden, fills it, lets dlgProc set it up with WM_INITDLG, and shows it last.
// Returns nullptr when the template or dlgProc is missing, the window cannot be made, or dlgProc
// destroys it during WM_INITDLG.
HWND loadDialog(HWND parent, HWND owner, PFNWP dlgProc, HMODULE module, ULONG id,
                PVOID createParams, bool modal) {
    const DialogTemplate* t = findDialogTemplate(module, id);
    if (!t || !dlgProc) return nullptr;
    const bool topLevel = !parent || parent == HWND_DESKTOP;
    const QFont font = dialogFont(*t);
    const QFontMetrics metrics(font);
    // A template unit is a quarter of the average character width across and an eighth of the font
    // height down. A font 7 wide and 16 high gives 1.75 and 2.0, so 200 by 100 units become 350 by
    // 200 pixels.
    const double ux = metrics.averageCharWidth() / 4.0;
    const double uy = metrics.height() / 8.0;
    const LONG cx = toPixels(t->cx, ux), cy = toPixels(t->cy, uy);
    LONG x = toPixels(t->x, ux), y = toPixels(t->y, uy);
    // For a dialog on the desktop the template's position is replaced; one inside a window keeps
    // it.
    if (topLevel) centreOnOwner(owner, cx, cy, &x, &y);

    HWND dlg = WinCreateWindow(topLevel ? HWND_DESKTOP : parent, WC_FRAME, t->title,
                               t->style & ~WS_VISIBLE, x, y, cx, cy, owner, HWND_TOP, t->id,
                               nullptr, nullptr);
    if (!dlg) return nullptr;
    FrameData* fd = frameDataOf(dlg);
    fd->dialog = true;
    fd->frameFlags = t->frameFlags;
    fd->pixelsPerUnitX = ux;
    fd->pixelsPerUnitY = uy;
    QWidget* w = widgetOf(dlg);
    if (t->font) w->setFont(font);
    if (topLevel) {
        QWidget* ownerWidget = widgetOf(owner);
        applyTopLevelFrameFlags(dlg, ownerWidget ? ownerWidget->window() : nullptr);
        // Modality must be set before the window is first shown.
        if (modal) w->setWindowModality(Qt::ApplicationModal);
    }
    createControls(dlg, *t, ux, uy);
    nameControlsByGroupBoxes(dlg);
    installMnemonicKeys(dlg);

    // Set only after the controls exist, so that dlgProc can address them by id in WM_INITDLG.
    dlg->proc = dlgProc;
    HWND first = firstTabStop(dlg);
    const MRESULT focusSet = WinSendMsg(dlg, WM_INITDLG, MPFROMP(first), MPFROMP(createParams));
    // dlgProc may have destroyed the dialog; this must come before fd is read again below.
    if (!WinIsWindow(0, dlg)) return nullptr;
    // A nonzero answer to WM_INITDLG means that dlgProc has placed the focus itself, so it is left
    // alone.
    if (!focusSet && first && WinIsWindow(0, first)) WinSetFocus(HWND_DESKTOP, first);
    // A dialog dismissed during WM_INITDLG stays hidden; processDialog then returns its result at
    // once.
    if ((t->style & WS_VISIBLE) && !fd->dismissed) WinShowWindow(dlg, TRUE);
    return dlg;
}

// Runs a nested event loop until dismissDialog ends it, and returns the result given there. The
// dialog is hidden by then but not destroyed.
ULONG processDialog(HWND dlg) {
    FrameData* fd = frameDataOf(dlg);
    if (!fd || !fd->dialog) return DID_ERROR;
    // The dismissal is already over, so nothing would be left to quit the loop below.
    if (fd->dismissed) return fd->result;
    HWND owner = dlg->owner;
    // An owner that was disabled before is not recorded, so dismissing this dialog does not enable
    // it too early.
    if (WinIsWindow(0, owner) && owner->enabled) {
        // Only the window's own state: its controls stay usable, as a dialog inside
        // the owner's window needs, and Qt's modality keeps input from other windows.
        owner->enabled = false;
        fd->disabledOwner = owner;
    }
    QWidget* w = widgetOf(dlg);
    // A dialog from WinLoadDlg was made without modality. Qt applies a change of modality to a
    // visible window only when it is hidden and shown again.
    if (w && w->isWindow() && w->windowModality() != Qt::ApplicationModal) {
        const bool shown = w->isVisible();
        if (shown) w->hide();
        w->setWindowModality(Qt::ApplicationModal);
        if (shown) w->show();
    }
    if (!dlg->visible) WinShowWindow(dlg, TRUE);

    // Lives on this stack frame while fd->run points to it, so the pointer has to be cleared
    // before returning.
    ModalRun run;
    fd->run = &run;
    run.loop.exec();
    // The dialog may have been destroyed meanwhile; the run keeps its result.
    if (FrameData* still = frameDataOf(dlg); still && still->run == &run) still->run = nullptr;
    return run.result;
}

// Hides the dialog and records the result, but does not destroy it. A dialog with no modal run
// just keeps the result, which a later processDialog returns.
void dismissDialog(HWND dlg, ULONG result) {
    FrameData* fd = frameDataOf(dlg);
    if (!fd || !fd->dialog) return;
    fd->dismissed = true;
    fd->result = result;
    if (fd->disabledOwner) {
        // The owner may have been destroyed while the dialog was up.
        if (WinIsWindow(0, fd->disabledOwner)) fd->disabledOwner->enabled = true;
        fd->disabledOwner = nullptr;
    }
    WinShowWindow(dlg, FALSE);
    if (QWidget* ow = widgetOf(dlg->owner);
        ow && ow->window()->isVisible() && widgetOf(dlg) && widgetOf(dlg)->isWindow())
        ow->window()->activateWindow();
    if (fd->run) {
        // The result goes into the run as well, because the dialog and its FrameData may be gone
        // before the loop returns.
        fd->run->result = result;
        fd->run->loop.quit();
    }
}

template <typename Fn>
auto onMain(Fn&& fn) -> decltype(fn()) {
    // The call writes into this local by reference, so it relies on runOnMainThread coming back
    // only after fn has run.
    decltype(fn()) result{};
    runOnMainThread([&] { result = fn(); });
    return result;
}

}  // namespace

// The dialog stays until it is destroyed: dismissing it only hides it, so the caller ends with
// WinDestroyWindow.
HWND WinLoadDlg(HWND parent, HWND owner, PFNWP dlgProc, HMODULE module, ULONG id,
                PVOID createParams) {
    return onMain(
        [&] { return loadDialog(parent, owner, dlgProc, module, id, createParams, false); });
}

ULONG WinProcessDlg(HWND dlg) {
    if (!WinIsWindow(0, dlg)) return DID_ERROR;
    return onMain([&] { return processDialog(dlg); });
}

ULONG WinDlgBox(HWND parent, HWND owner, PFNWP dlgProc, HMODULE module, ULONG id,
                PVOID createParams) {
    return onMain([&]() -> ULONG {
        HWND dlg = loadDialog(parent, owner, dlgProc, module, id, createParams, true);
        if (!dlg) return DID_ERROR;
        const ULONG result = processDialog(dlg);
        WinDestroyWindow(dlg);
        return result;
    });
}

BOOL WinDismissDlg(HWND dlg, ULONG result) {
    if (!frameDataOf(dlg)) return FALSE;
    runOnMainThread([&] { dismissDialog(dlg, result); });
    return TRUE;
}

MRESULT WinDefDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        // FALSE lets loadDialog give the focus to the first tab stop.
        case WM_INITDLG: return FALSE;
        // Whatever the command, its id becomes the dialog's result. A procedure that wants to stay
        // open after a button must handle WM_COMMAND itself.
        case WM_COMMAND: dismissDialog(dlg, SHORT1FROMMP(mp1)); return 0;
        case WM_CHAR: return dialogChar(dlg, mp1, mp2);
        case WM_SYSCOMMAND:
            // Closing from the menu turns into the same DID_CANCEL command as Esc, so a procedure
            // handles cancelling in one place. Other system commands end here.
            if (SHORT1FROMMP(mp1) == SC_CLOSE)
                WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
                           MPFROM2SHORT(CMDSRC_MENU, FALSE));
            return 0;
        case WM_CLOSE:
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return 0;
        case WM_CONTROL:
        case WM_HELP: return 0;
        default: return frameWindowProc(dlg, msg, mp1, mp2);
    }
}

BOOL WinSetDlgItemText(HWND dlg, ULONG id, PCSZ text) {
    HWND control = WinWindowFromID(dlg, id);
    return control ? WinSetWindowText(control, text) : FALSE;
}

ULONG WinQueryDlgItemText(HWND dlg, ULONG id, LONG cchBuffer, PSZ buffer) {
    HWND control = WinWindowFromID(dlg, id);
    if (!control) {
        // Leaves an empty string for callers that read the buffer without looking at the length.
        if (buffer && cchBuffer > 0) buffer[0] = '\0';
        return 0;
    }
    return ULONG(WinQueryWindowText(control, cchBuffer, buffer));
}

MRESULT WinSendDlgItemMsg(HWND dlg, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND control = WinWindowFromID(dlg, id);
    return control ? WinSendMsg(control, msg, mp1, mp2) : 0;
}

BOOL WinEnableControl(HWND dlg, ULONG id, BOOL enable) {
    HWND control = WinWindowFromID(dlg, id);
    return control ? WinEnableWindow(control, enable) : FALSE;
}

// Takes digits only, with one leading sign when signedValue is set; blanks, an empty text or a
// lone sign fail. On failure the result is left untouched. Unsigned values share the SHORT, so
// "65535" is stored as -1 and the caller reads it back as USHORT.
BOOL WinQueryDlgItemShort(HWND dlg, ULONG id, SHORT* result, BOOL signedValue) {
    HWND control = WinWindowFromID(dlg, id);
    if (!control || !result) return FALSE;
    const std::string text = WinQueryWindowText(control);
    std::size_t at = 0;
    bool negative = false;
    if (signedValue && at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    if (at >= text.size()) return FALSE;
    long value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return FALSE;
        value = value * 10 + (text[at] - '0');
        // Checked at each digit, so value never passes 655359 before the test and a long row of
        // digits cannot overflow.
        if (value > 65535) return FALSE;
    }
    if (negative) value = -value;
    if (signedValue ? (value < -32768 || value > 32767) : value > 65535) return FALSE;
    *result = SHORT(value);
    return TRUE;
}

// Uses the scale stored when the dialog was loaded, so points match its controls. Rounding loses
// detail on the way to units: at 1.75 pixels per unit, 8 pixels become 5 units, and those become 9
// pixels.
BOOL WinMapDlgPoints(HWND dlg, POINTL* points, ULONG count, BOOL toWindow) {
    const FrameData* fd = frameDataOf(dlg);
    if (!fd || !fd->dialog || !points) return FALSE;
    for (ULONG i = 0; i < count; ++i) {
        if (toWindow) {
            points[i].x = toPixels(SHORT(points[i].x), fd->pixelsPerUnitX);
            points[i].y = toPixels(SHORT(points[i].y), fd->pixelsPerUnitY);
        } else {
            points[i].x = LONG(std::lround(points[i].x / fd->pixelsPerUnitX));
            points[i].y = LONG(std::lround(points[i].y / fd->pixelsPerUnitY));
        }
    }
    return TRUE;
}
