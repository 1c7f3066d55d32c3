// The nine controls in the band along the top of the main client window and the
// details view below them: creation, the view's columns and font, and the layout.
#pragma once

#include "platform/container.h"
#include "platform/types.h"

// Creates the ten child windows of client, sets up the details view (columns, font
// from the loaded settings, selection tracking) and stores it in hwndContainer.
void createChildWindows(HWND client);

// Places the child windows for a client of cx by cy pixels and stores the band's
// column width in cxColumn. A client lower than the band gives the details view a
// height of 0; the band itself stays anchored at the top edge.
void layoutChildWindows(HWND client, LONG cx, LONG cy);

// Appends one column to the details view showing the record field at offStruct;
// returns its description (owned by the view).
FIELDINFO* addDetailColumn(HWND container, PCSZ title, ULONG titleAttributes, ULONG dataAttributes,
                           ULONG offStruct);
