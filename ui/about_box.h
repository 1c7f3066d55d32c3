// The About box, "Product Information".
#pragma once

#include "platform/types.h"

// Dialog procedure of the template IDD_ABOUT: only OK (or Enter) closes it.
MRESULT aboutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
