// The record on the details view that counts its selected rows and holds the
// title-refresh switch, and the small row queries every walk over the rows uses.
#pragma once

#include <atomic>

#include "platform/container.h"
#include "platform/types.h"

// The value the record's size field carries. The record itself is larger on a
// 64-bit machine (its procedure pointer is 8 bytes); the field keeps its known value.
constexpr ULONG kSelectionTrackingSize = 24;
constexpr ULONG kSelectionTrackingTag = 0xDADECACD;
constexpr ULONG TITLE_REFRESH = 0x10000000;

struct SelectionTracking {
    ULONG cb;
    ULONG tag;
    // Written by the refresh job's thread around the removal of all rows, read on the
    // main thread when an emphasis notification arrives: hence atomic.
    std::atomic<ULONG> flags;
    // Changed only on the main thread; read by updateTitle from the refresh job.
    std::atomic<LONG> selectedCount;
    ULONG value;
    PFNWP previousProc;
};

// Attaches a record to the container's QWL_USER word and subclasses it; 1, or 0
// when the record cannot be allocated (nothing is attached then).
ULONG installSelectionTracking(HWND container, ULONG style, ULONG value);
MRESULT selectionTrackingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// For WM_CONTROL from the container: 0 unless the notification is CN_EMPHASIS; then
// the selected count is brought up to date and the result is 1.
ULONG onEmphasisNotify(HWND container, MPARAM mp1, MPARAM mp2);

// Without an attached record the count reads 0, the switch reads off, and suspend
// and resume change nothing and return 0.
ULONG isTitleRefreshOn(HWND container);
ULONG suspendTitleRefresh(HWND container);
ULONG resumeTitleRefresh(HWND container);
LONG querySelectedCount(HWND container);

// The first row in item order when after is null, else the row after it; null after
// the last.
MINIRECORDCORE* queryRecord(HWND container, MINIRECORDCORE* after);
// The first selected row when after is null, else the next selected one after it.
MINIRECORDCORE* querySelectedRecord(HWND container, MINIRECORDCORE* after);
