/*
 * Runs the Configuration dialog over the settings in the application state. Opening it fills the
 * controls from them and copies the font choice into gWorking, which the font button then edits,
 * while the other pending values stay in the controls. Only OK writes both back to the settings
 * and stores them, so Cancel has nothing to undo.
 */
#include "settings/config_dialog.h"

#include <string>

#include "core/app_state.h"
#include "core/compare_program.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "resources/resource_ids.h"
#include "settings/font_dialog.h"
#include "settings/profile_settings.h"

namespace {

// A program is named by a path, so the fields take what the platform allows for one.
constexpr LONG kProgramLimit = LONG(kMaxPathLength);

// Not cleared when the dialog closes: the last values stay until the next WM_INITDLG overwrites
// them.
ConfigWorkingCopies gWorking{};

// Reads the field, not the settings, so the description follows text that OK has not yet taken
// over.
void showCompareChoice(HWND dlg) {
    const std::string program = WinQueryWindowText(WinWindowFromID(dlg, IDC_COMPARE_PROGRAM));
    WinSetDlgItemText(dlg, IDC_COMPARE_USES, describeCompareChoice(program).c_str());
}

MRESULT initDialog(HWND dlg) {
    const Settings& settings = appState().settings;
    WinSendDlgItemMsg(dlg, IDC_EDITOR_PROGRAM, EM_SETTEXTLIMIT, MPFROMSHORT(kProgramLimit), 0);
    WinSetDlgItemText(dlg, IDC_EDITOR_PROGRAM, settings.editorProgram.c_str());
    WinSendDlgItemMsg(dlg, IDC_COMPARE_PROGRAM, EM_SETTEXTLIMIT, MPFROMSHORT(kProgramLimit), 0);
    WinSetDlgItemText(dlg, IDC_COMPARE_PROGRAM, settings.compareProgram.c_str());
    showCompareChoice(dlg);
    WinSendDlgItemMsg(dlg, IDC_DELETE_TO_TRASH, BM_SETCHECK,
                      MPFROMSHORT(USHORT(settings.deleteToTrash ? 1 : 0)), 0);
    gWorking.fontAttrs = settings.fontAttrs;
    gWorking.pointSize = settings.pointSize;
    // 16.16 fixed point, the form chooseFont starts from: 12 points become 12 * 65536 = 786432.
    gWorking.fixedSize = FIXED(ULONG(settings.pointSize) << 16);
    return 0;
}

void takeOver(HWND dlg) {
    Settings& settings = appState().settings;
    settings.editorProgram = WinQueryWindowText(WinWindowFromID(dlg, IDC_EDITOR_PROGRAM));
    settings.compareProgram = WinQueryWindowText(WinWindowFromID(dlg, IDC_COMPARE_PROGRAM));
    settings.deleteToTrash =
        SHORT1FROMMR(WinSendDlgItemMsg(dlg, IDC_DELETE_TO_TRASH, BM_QUERYCHECK, 0, 0)) == 1 ? 1 : 0;
    settings.fontAttrs = gWorking.fontAttrs;
    settings.pointSize = gWorking.pointSize;
    // Reads the application state, so every field must be assigned before this call.
    storeSettings();
    WinDismissDlg(dlg, 1);
}

// The font dialog offers the fonts of the details view's device and changes only
// the working copies; Cancel of this dialog drops them.
void chooseWorkingFont(HWND dlg) {
    const HPS ps = WinGetPS(appState().hwndContainer);
    // On any result but 1 the copies are unchanged. The shift drops a fraction: 10.5 points give
    // pointSize 10, while fixedSize keeps the half.
    if (chooseFont(dlg, ps, NULLHANDLE, &gWorking.fixedSize, &gWorking.fontAttrs) == 1)
        gWorking.pointSize = USHORT(ULONG(gWorking.fixedSize) >> 16);
    WinReleasePS(ps);
}

MRESULT command(HWND dlg, MPARAM mp1) {
    switch (SHORT1FROMMP(mp1)) {
        case DID_OK: takeOver(dlg); break;
        case DID_CANCEL: WinDismissDlg(dlg, 0); break;
        case IDC_FONT_BUTTON: chooseWorkingFont(dlg); break;
        default: break;
    }
    return 0;
}

}  // namespace

const ConfigWorkingCopies& configWorkingCopies() {
    return gWorking;
}

MRESULT configDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG: return initDialog(hwnd);
        case WM_COMMAND: return command(hwnd, mp1);
        case WM_CONTROL:
            // The low half of mp1 is the control's id, the high half its notification code.
            if (SHORT1FROMMP(mp1) == IDC_COMPARE_PROGRAM && SHORT2FROMMP(mp1) == EN_CHANGE)
                showCompareChoice(hwnd);
            return 0;
        default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
