// The Select dialog: the eight selection rules, with the two directories named.
#pragma once

#include "platform/types.h"

// Dialog procedure of the template IDD_SELECT; ends with 1 after OK (the chosen
// rule is remembered) and 0 after Cancel (the rule stays).
MRESULT selectDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
