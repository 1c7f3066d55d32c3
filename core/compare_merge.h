// Compare and merge: pairs the two scan lists by name into the rows of the details
// view, marks which side is newer (or larger), counts the differences and leaves
// out what the screening mode hides.
#pragma once

#include "platform/container.h"
#include "platform/files.h"
#include "platform/types.h"

// One row of the details view. The three strings are heap copies owned by the row
// and freed by clearRows; a missing side has a null name and zero size, date and time.
struct CompareRow {
    MINIRECORDCORE header;
    char* leftName;
    ULONGLONG leftSize;
    CDATE leftDate;
    CTIME leftTime;
    char* marker;
    char* rightName;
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
// returns the difference count (not cut to 16 bits). Each scan entry is freed as
// soon as its row is dealt with. Runs on the refresh job's thread.
ULONG mergeIntoRows();
// Frees the strings of every row and removes all rows; writes the title once after.
ULONG clearRows(HWND container);
