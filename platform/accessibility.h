// What a screen reader learns of the windows. The platform gives every window its role
// (frames, dialogs, radio buttons with their checked state, the details view as a list
// of rows) and reads a control's name from its text; this names the controls whose text
// does not say what they are.
#pragma once

#include "platform/types.h"

struct FIELDINFO;

// The name a screen reader reads for the window, in place of its text: "Left functions"
// for a button that shows "Functions". Translated as texts are. Main thread.
void setAccessibleName(HWND hwnd, PCSZ name);

// What a screen reader calls a column of the details view when it reads a row, in place
// of the column's title: "Left size" where the title says "Size".
void setAccessibleFieldName(HWND container, const FIELDINFO* field, PCSZ name);
