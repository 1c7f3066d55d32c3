/*
 * Keeps a running count of a container's selected rows, so that reading it needs no walk over
 * them. A record hung on the window's QWL_USER word holds the count and the title-refresh switch,
 * and the other functions reach it from there. The count has two sources: the subclass procedure
 * adjusts it as rows are inserted or removed, and onEmphasisNotify, to be called with the
 * container's notifications, adjusts it as a row's selection changes. The record lives until the
 * window is destroyed.
 */
#include "core/selection_tracking.h"

#include <new>

#include "platform/window.h"

namespace {

SelectionTracking* trackingOf(HWND container) {
    // An empty window word and a wrong tag both give null, so callers need a single test.
    auto* record = static_cast<SelectionTracking*>(WinQueryWindowPtr(container, QWL_USER));
    if (!record || record->tag != kSelectionTrackingTag) return nullptr;
    return record;
}

// The selected records among those an insertion request carries (linked by
// preccNextRecord), counted before the request, since the container relinks them.
LONG selectedAmongInserted(MPARAM mp1, MPARAM mp2) {
    const auto* insert = PVOIDFROMMP<RECORDINSERT>(mp2);
    MINIRECORDCORE* record = PVOIDFROMMP<MINIRECORDCORE>(mp1);
    LONG selected = 0;
    for (ULONG i = 0; record && insert && i < insert->cRecordsInsert; ++i) {
        if (record->flRecordAttr & CRA_SELECTED) ++selected;
        record = record->preccNextRecord;
    }
    return selected;
}

// The count drops by the selected rows among those removed, so that it stays exact
// also when rows are removed other than all at once. Counted before the request,
// since CMA_FREE frees the records.
LONG selectedAmongRemoved(MPARAM mp1, MPARAM mp2) {
    auto** records = PVOIDFROMMP<MINIRECORDCORE*>(mp1);
    const USHORT count = SHORT1FROMMP(mp2);
    LONG selected = 0;
    for (USHORT i = 0; records && i < count; ++i)
        if (records[i] && (records[i]->flRecordAttr & CRA_SELECTED)) ++selected;
    return selected;
}

void uncount(SelectionTracking* record, LONG selected) {
    // Clamped at zero: with 2 counted, taking off 3 leaves 0 rather than -1. The load and the
    // store are separate steps, which is sound only while a single thread changes the count.
    LONG now = record->selectedCount.load();
    record->selectedCount = now > selected ? now - selected : 0;
}

}  // namespace

ULONG installSelectionTracking(HWND container, ULONG style, ULONG value) {
    auto* record = new (std::nothrow) SelectionTracking;
    if (!record) return 0;
    record->cb = kSelectionTrackingSize;
    record->tag = kSelectionTrackingTag;
    // A style of 0 is stored as 1, and the title-refresh switch starts on.
    record->flags = (style ? style : 1) | TITLE_REFRESH;
    record->selectedCount = 0;
    record->value = value;
    record->previousProc = nullptr;
    // Attached before the subclassing, because the procedure finds its state through this word and
    // without it would give the container's messages default handling.
    WinSetWindowPtr(container, QWL_USER, record);
    record->previousProc = WinSubclassWindow(container, selectionTrackingProc);
    return 1;
}

MRESULT selectionTrackingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    SelectionTracking* record = trackingOf(hwnd);
    if (!record) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    const PFNWP previous = record->previousProc;
    switch (msg) {
        case CM_INSERTRECORD: {
            // Only rows that the container took count.
            const LONG selected = selectedAmongInserted(mp1, mp2);
            const MRESULT result = previous(hwnd, msg, mp1, mp2);
            if (result) record->selectedCount += selected;
            return result;
        }
        case CM_REMOVERECORD: {
            // A count of 0 removes every row; a refused request (-1) removes none.
            const LONG selected =
                SHORT1FROMMP(mp2) ? selectedAmongRemoved(mp1, mp2) : record->selectedCount.load();
            const MRESULT result = previous(hwnd, msg, mp1, mp2);
            if (result != MRESULT(-1)) uncount(record, selected);
            return result;
        }
        case WM_DESTROY: {
            // The earlier procedure runs while the record is still attached. The word is then
            // cleared before the record is freed, so a later message finds none and gets default
            // handling.
            const MRESULT result = previous(hwnd, msg, mp1, mp2);
            WinSetWindowPtr(hwnd, QWL_USER, nullptr);
            delete record;
            return result;
        }
        default: break;
    }
    return previous(hwnd, msg, mp1, mp2);
}

ULONG onEmphasisNotify(HWND container, MPARAM mp1, MPARAM mp2) {
    if (SHORT2FROMMP(mp1) != CN_EMPHASIS) return 0;
    SelectionTracking* record = trackingOf(container);
    const auto* notice = PVOIDFROMMP<NOTIFYRECORDEMPHASIS>(mp2);
    if (record && notice && notice->pRecord && (notice->fEmphasisMask & CRA_SELECTED)) {
        // The mask says that the selection changed, the record's attribute which way it went.
        if (notice->pRecord->flRecordAttr & CRA_SELECTED)
            ++record->selectedCount;
        else
            uncount(record, 1);
    }
    return 1;
}

ULONG isTitleRefreshOn(HWND container) {
    SelectionTracking* record = trackingOf(container);
    return record && (record->flags.load() & TITLE_REFRESH) ? 1 : 0;
}

ULONG suspendTitleRefresh(HWND container) {
    SelectionTracking* record = trackingOf(container);
    // The result is the flags from before the change, so it shows whether the switch had been on.
    return record ? record->flags.fetch_and(~TITLE_REFRESH) : 0;
}

ULONG resumeTitleRefresh(HWND container) {
    SelectionTracking* record = trackingOf(container);
    return record ? record->flags.fetch_or(TITLE_REFRESH) : 0;
}

LONG querySelectedCount(HWND container) {
    SelectionTracking* record = trackingOf(container);
    return record ? record->selectedCount.load() : 0;
}

MINIRECORDCORE* queryRecord(HWND container, MINIRECORDCORE* after) {
    const USHORT from = after ? CMA_NEXT : CMA_FIRST;
    return PVOIDFROMMR<MINIRECORDCORE>(
        WinSendMsg(container, CM_QUERYRECORD, MPFROMP(after), MPFROM2SHORT(from, CMA_ITEMORDER)));
}

MINIRECORDCORE* querySelectedRecord(HWND container, MINIRECORDCORE* after) {
    // This request takes its starting point as a record pointer, so a null is turned into the
    // CMA_FIRST value.
    MINIRECORDCORE* from = after ? after : recordOrder(CMA_FIRST);
    return PVOIDFROMMR<MINIRECORDCORE>(
        WinSendMsg(container, CM_QUERYRECORDEMPHASIS, MPFROMP(from), MPFROMSHORT(CRA_SELECTED)));
}
