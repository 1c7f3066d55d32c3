#include "core/shared_boxes.h"

#include "platform/window.h"

namespace {

// The box shows the arrow while it is up and gives back whatever pointer was shown.
ULONG showBoxWithArrow(HWND owner, PCSZ title, PCSZ text, ULONG style) {
    const HPOINTER previous = WinQueryPointer(HWND_DESKTOP);
    setWaitPointer(FALSE);
    const ULONG answer = WinMessageBox(HWND_DESKTOP, owner, text, title, 0, style);
    WinSetPointer(HWND_DESKTOP, previous);
    return answer;
}

}  // namespace

void showWarning(HWND owner, PCSZ title, PCSZ text) {
    showBoxWithArrow(owner, title, text, MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE);  // 0x4020
}

ULONG askYesNo(HWND owner, PCSZ title, PCSZ text) {
    return showBoxWithArrow(owner, title, text, MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE) ==
                   MBID_YES  // 0x4014
               ? 1
               : 0;
}

void setWaitPointer(BOOL wait) {
    WinSetPointer(HWND_DESKTOP,
                  WinQuerySysPointer(HWND_DESKTOP, wait ? SPTR_WAIT : SPTR_ARROW, FALSE));
}
