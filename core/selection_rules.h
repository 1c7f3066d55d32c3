// The eight selection rules of the Select dialog, applied to every row.
#pragma once

#include "core/compare_merge.h"
#include "platform/types.h"

// Whether a row meets a rule other than SEL_DESELECT_ALL.
bool rowMeetsRule(USHORT rule, const CompareRow& row);

// Applies appState().selectionRule to every row of the container. Every rule but
// SEL_DESELECT_ALL only adds to the selection. Main thread.
void applySelectionRule(HWND container);
