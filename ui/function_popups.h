// The function pop-ups of the three "Functions" buttons, and their placement.
#pragma once

#include "platform/types.h"

// The side pop-up (IDD_SIDE_FUNCTIONS): the side is the left one when the current
// command is IDC_LEFT_FUNCTIONS. An entry posts its side's command to the client.
MRESULT sideFunctionsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The centre pop-up (IDD_CENTRE_FUNCTIONS): each entry posts its own id.
MRESULT centreFunctionsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
