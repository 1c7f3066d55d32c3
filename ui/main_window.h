// The main client window's procedure: the program's switchboard for every button,
// accelerator key and pop-up entry, the selection-driven state of the copy buttons,
// the blank cells of a missing side, help and the mouse pointer.
#pragma once

#include "platform/types.h"

MRESULT mainWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Ends an open function pop-up as if cancelled (no command follows).
void dismissPopup();

// Enables or disables "Copy --->", the left "Functions", "<--- Copy" and the right
// "Functions", in that order; returns enable.
ULONG enableCopyButtons(ULONG enable);

// While closed every command is ignored: shutdown waits for running threads with
// messages still served, and a retry that a failed scan posts must not open a dialog.
void setCommandsClosed(bool closed);
