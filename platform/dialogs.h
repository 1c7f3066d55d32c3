// Dialogs loaded from templates: modal and modeless runs, the default dialog
// procedure and the helpers that address a dialog's controls by id.
//
// A dialog is a frame window whose procedure is the program's dialog procedure; what
// that procedure does not handle goes to WinDefDlgProc. Positions in templates are in
// dialog units: a quarter of the dialog font's average character width across and an
// eighth of its height up, counted from the lower left corner. A dialog whose parent
// is the desktop is a window of its own, centred on its owner's window (or on the
// screen); a dialog whose parent is a window lies inside that window.
//
// Keys: Enter presses the push button that has the focus, else the default one
// (BS_DEFAULT); Escape and Close in the title bar post WM_COMMAND DID_CANCEL; a letter
// marked with "~" in a control's text activates that control with Alt, and without Alt
// when the focus is on a button. Push buttons post WM_COMMAND with their id to the
// dialog.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

constexpr ULONG DID_OK = 1;
constexpr ULONG DID_CANCEL = 2;
constexpr ULONG DID_ERROR = 0xFFFF;

// Creates the dialog of template id, sends it WM_INITDLG (mp1 = the control that gets
// the focus, mp2 = createParams) and shows it if the template is visible. If
// WM_INITDLG returns FALSE the first tab stop gets the focus. Null when the template
// is missing.
HWND WinLoadDlg(HWND parent, HWND owner, PFNWP dlgProc, HMODULE module, ULONG id,
                PVOID createParams);
// Shows the dialog and runs it modally until WinDismissDlg; returns the result given
// there. The owner is disabled meanwhile. Posted messages and sends from other threads
// go on being carried out.
ULONG WinProcessDlg(HWND dlg);
// WinLoadDlg, WinProcessDlg and WinDestroyWindow; DID_ERROR when loading failed.
ULONG WinDlgBox(HWND parent, HWND owner, PFNWP dlgProc, HMODULE module, ULONG id,
                PVOID createParams);
// Hides the dialog and ends its modal run with result.
BOOL WinDismissDlg(HWND dlg, ULONG result);
// WM_COMMAND dismisses the dialog with the command id as result; WM_CHAR gives the
// keys above; WM_SYSCOMMAND SC_CLOSE and WM_CLOSE post WM_COMMAND DID_CANCEL.
MRESULT WinDefDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);

BOOL WinSetDlgItemText(HWND dlg, ULONG id, PCSZ text);
// Copies the control's text, cut to fit and terminated; returns the characters copied.
ULONG WinQueryDlgItemText(HWND dlg, ULONG id, LONG cchBuffer, PSZ buffer);
MRESULT WinSendDlgItemMsg(HWND dlg, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinEnableControl(HWND dlg, ULONG id, BOOL enable);
// The control's text as a number; FALSE when it is none or out of range.
BOOL WinQueryDlgItemShort(HWND dlg, ULONG id, SHORT* result, BOOL signedValue);
// Converts points from dialog units of this dialog into pixels (toWindow TRUE) or back.
BOOL WinMapDlgPoints(HWND dlg, POINTL* points, ULONG count, BOOL toWindow);
