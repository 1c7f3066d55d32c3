// Compare and merge: pairs the two scan lists by name into the rows of the details
// view, marks which side is newer (or larger), counts the differences and leaves
// out what the screening mode hides.
#pragma once

#include "platform/container.h"
#include "platform/files.h"
#include "platform/types.h"

// One row of the details view; a missing side has a null name and zero size, date
// and time. The names point into appState().rowTexts, which clearRows gives back once
// the rows are gone; the marker is one of the constant markers below.
struct CompareRow {
    MINIRECORDCORE header;
    const char* leftName;
    ULONGLONG leftSize;
    CDATE leftDate;
    CTIME leftTime;
    const char* marker;
    const char* rightName;
    ULONGLONG rightSize;
    CDATE rightDate;
    CTIME rightTime;
};

inline constexpr const char* MARKER_LEFT_NEWER = ">>";
inline constexpr const char* MARKER_RIGHT_NEWER = "<<";
inline constexpr const char* MARKER_EQUAL = "  ";

inline constexpr const char* kIncompleteListingText = "Incomplete file listing ! ";

// -1 when the left file is older, 1 when newer, 0 when both fall in the same
// two-second unit. Years are those the scan holds (counted from 1900).
SHORT compareTimestamps(const FDATE& leftDate, const FTIME& leftTime, const FDATE& rightDate,
                        const FTIME& rightTime);
// -1, 0 or 1 as the left size is smaller, equal or larger.
SHORT compareSizes(ULONGLONG leftSize, ULONGLONG rightSize);

// Consumes both scan lists of the AppState, rebuilds the container's rows and
// returns the difference count (not cut to 16 bits). The lists' blocks pass to
// appState().rowTexts: the rows show the entries' own names. Runs on the refresh
// job's thread.
ULONG mergeIntoRows();
// The same with the mode and comparison basis a refresh job took at its start.
ULONG mergeIntoRows(USHORT screeningMode, ULONG compareBySize);
// Removes all rows, then gives back the names they showed; writes the title once after.
ULONG clearRows(HWND container);
