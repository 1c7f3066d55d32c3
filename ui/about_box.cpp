#include "ui/about_box.h"

#include "core/status_texts.h"
#include "platform/dialogs.h"
#include "platform/translation.h"
#include "platform/window.h"
#include "resources/resource_ids.h"

MRESULT aboutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            // The version that `folvex --version` prints.
            WinSetDlgItemText(
                hwnd, IDC_ABOUT_VERSION,
                formatText("Version %s - free to use, with no warranty", FOLVEX_VERSION).c_str());
            return 0;
        // Escape arrives as DID_CANCEL and is ignored: the box is read to the end.
        case WM_COMMAND:
            if (SHORT1FROMMP(mp1) == DID_OK) WinDismissDlg(hwnd, 1);
            return 0;
        default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
