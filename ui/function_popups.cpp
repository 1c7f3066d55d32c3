#include "ui/function_popups.h"

#include "core/app_state.h"
#include "core/selection_tracking.h"
#include "platform/accessibility.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/translation.h"
#include "platform/window.h"
#include "resources/resource_ids.h"

namespace {

// The side pop-up's entries from top to bottom, with the left side's command; the
// right side's is ten more.
struct SideEntry {
    USHORT button;
    USHORT leftCommand;
};
constexpr SideEntry kSideEntries[] = {
    {IDC_POP_OPEN, IDC_LEFT_OPEN},       {IDC_POP_EDIT, IDC_LEFT_EDIT},
    {IDC_POP_MOVE, IDC_MOVE_TO_RIGHT},   {IDC_POP_DELETE, IDC_LEFT_DELETE},
    {IDC_POP_PROTECT, IDC_LEFT_PROTECT}, {IDC_POP_UNPROTECT, IDC_LEFT_UNPROTECT},
};
constexpr USHORT kRightOffset = IDC_RIGHT_OPEN - IDC_LEFT_OPEN;

constexpr USHORT kSideButtons[] = {IDC_POP_OPEN,    IDC_POP_EDIT,      IDC_POP_MOVE, IDC_POP_DELETE,
                                   IDC_POP_PROTECT, IDC_POP_UNPROTECT, DID_CANCEL};
constexpr USHORT kCentreButtons[] = {IDC_SELECT, IDC_COMPARE, IDC_CONFIGURE,
                                     IDC_HELP,   IDC_ABOUT,   DID_CANCEL};

bool leftSide() {
    return appState().currentCommand == IDC_LEFT_FUNCTIONS;
}

// Places the pop-up in the client's pixels, y upwards, just below the top row of
// buttons, and stacks its buttons from the top, one row each. The pop-up itself is
// shown by the caller, last, so that it never appears at the template's place.
template <std::size_t N>
void placePopup(HWND dlg, LONG x, const USHORT (&buttons)[N]) {
    const AppState& s = appState();
    RECTL client{};
    WinQueryWindowRect(s.hwndClient, &client);
    const LONG rows = LONG(N);
    const LONG height = rows * s.cyRow;
    WinSetWindowPos(dlg, HWND_TOP, x, client.yTop - s.cyRow - height, s.cxColumn, height,
                    SWP_MOVE | SWP_SIZE);
    for (LONG i = 0; i < rows; ++i)
        WinSetWindowPos(WinWindowFromID(dlg, buttons[i]), HWND_TOP, 0, (rows - 1 - i) * s.cyRow,
                        s.cxColumn, s.cyRow, SWP_MOVE | SWP_SIZE | SWP_SHOW);
}

MRESULT initSide(HWND dlg) {
    appState().hwndPopup = dlg;
    placePopup(dlg, leftSide() ? 0 : 2 * appState().cxColumn, kSideButtons);
    setAccessibleName(dlg, leftSide() ? TEXT_NOOP("Left functions") : TEXT_NOOP("Right functions"));
    WinShowWindow(dlg, TRUE);
    return MRFROMLONG(FALSE);
}

MRESULT initCentre(HWND dlg) {
    appState().hwndPopup = dlg;
    placePopup(dlg, appState().cxColumn, kCentreButtons);
    // Compare works on selected pairs: with none selected it is offered greyed.
    if (!querySelectedRecord(appState().hwndContainer, nullptr))
        WinEnableWindow(WinWindowFromID(dlg, IDC_COMPARE), FALSE);
    WinShowWindow(dlg, TRUE);
    return MRFROMLONG(FALSE);
}

// Picking an entry posts its command, so that the main window carries it out
// after the pop-up has gone.
void pick(HWND dlg, USHORT command) {
    WinPostMsg(appState().hwndClient, WM_COMMAND, MPFROMSHORT(command),
               MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
    WinDismissDlg(dlg, 1);
}

MRESULT sideCommand(HWND dlg, USHORT id) {
    if (id == DID_CANCEL) {
        WinDismissDlg(dlg, 0);
        return 0;
    }
    for (const SideEntry& entry : kSideEntries)
        if (entry.button == id) {
            pick(dlg, leftSide() ? entry.leftCommand : USHORT(entry.leftCommand + kRightOffset));
            break;
        }
    return 0;
}

MRESULT centreCommand(HWND dlg, USHORT id) {
    if (id == DID_CANCEL)
        WinDismissDlg(dlg, 0);
    else
        pick(dlg, id);
    return 0;
}

}  // namespace

MRESULT sideFunctionsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG: return initSide(hwnd);
        case WM_COMMAND: return sideCommand(hwnd, SHORT1FROMMP(mp1));
        default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT centreFunctionsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG: return initCentre(hwnd);
        case WM_COMMAND: return centreCommand(hwnd, SHORT1FROMMP(mp1));
        default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
