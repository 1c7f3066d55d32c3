// The Configuration dialog: editor program, compare program and the font of the
// details view.
#pragma once

#include "platform/fonts.h"
#include "platform/types.h"

// Dialog procedure of the template IDD_CONFIGURATION; ends with 1 after OK (the
// settings were taken over and stored) and 0 after Cancel (nothing changed).
MRESULT configDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The font choice the open dialog holds until OK; set afresh at every opening.
struct ConfigWorkingCopies {
    FATTRS fontAttrs;
    USHORT pointSize;
    FIXED fixedSize;
};
const ConfigWorkingCopies& configWorkingCopies();
