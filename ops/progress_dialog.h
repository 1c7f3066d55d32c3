// The progress dialog through which copy, move, delete, protect and unprotect run:
// it shows the function, the directories and the files, starts the operation worker,
// pauses and resumes it at file boundaries, cancels it, and moves a bar by bytes.
#pragma once

#include "platform/types.h"

// The dialog procedure of the progress template. Result of the dialog: 1 when the
// run ended by itself, 0 when it was cancelled.
MRESULT progressDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Where the slider arm stands after bytesDone of bytesTotal: 0 to 100, rounded down,
// without overflow for any 64-bit sizes; 0 when the total is 0.
ULONG progressArmPosition(ULONGLONG bytesDone, ULONGLONG bytesTotal);
