/*
 * Selects or deselects a container's rows by one rule, which is read from the application state
 * once, before the walk. Each row in item order is tested on its names and marker alone, and only
 * a row the rule covers costs an emphasis request.
 */
#include "core/selection_rules.h"

#include <cstring>

#include "core/app_state.h"
#include "core/selection_tracking.h"
#include "platform/window.h"

namespace {

void setSelected(HWND container, MINIRECORDCORE* record, BOOL selected) {
    WinSendMsg(container, CM_SETRECORDEMPHASIS, MPFROMP(record),
               MPFROM2SHORT(USHORT(selected), CRA_SELECTED));
}

}  // namespace

bool rowMeetsRule(USHORT rule, const CompareRow& row) {
    const bool left = row.leftName != nullptr;
    const bool right = row.rightName != nullptr;
    // A missing marker reads as two blanks, so a row with both names and no marker meets
    // SEL_EQUAL, while one marked "<>" does not, its first character being '<'.
    const char* mark = row.marker ? row.marker : "  ";
    // The newer rules take ">>" and "<<" only: "<>" (same times, other contents) is
    // neither side newer.
    switch (rule) {
        case SEL_EQUAL: return left && right && mark[0] == ' ';
        case SEL_LEFT_NEWER: return std::strncmp(mark, MARKER_LEFT_NEWER, 2) == 0;
        case SEL_RIGHT_NEWER: return std::strncmp(mark, MARKER_RIGHT_NEWER, 2) == 0;
        case SEL_LEFT_ONLY: return left && !right;
        case SEL_RIGHT_ONLY: return right && !left;
        case SEL_ALL_LEFT: return left;
        case SEL_ALL_RIGHT: return right;
        default: return false;
    }
}

void applySelectionRule(HWND container) {
    const USHORT rule = appState().selectionRule;
    for (MINIRECORDCORE* record = queryRecord(container, nullptr); record;
         record = queryRecord(container, record)) {
        if (rule == SEL_DESELECT_ALL)
            setSelected(container, record, FALSE);
        else if (rowMeetsRule(rule, *reinterpret_cast<CompareRow*>(record)))
            setSelected(container, record, TRUE);
    }
}
