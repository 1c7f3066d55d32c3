/*
 * Rebuilds the details view from the two listings held in the shared AppState and keeps the rows'
 * texts alive as long as the rows. A merge clears the old rows, takes over the entries, marks case
 * twins, then walks the name pairing one row per step in main-thread batches. For each pair a
 * result is worked out from sizes or times, and that number picks the marker, decides whether the
 * row is shown and feeds the difference count. The tolerance worked out from the two file systems
 * chooses between the two ways of comparing times. Clearing must come before the new entries are
 * taken over, because it releases the store they move into.
 */
#include "core/compare_merge.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "core/app_state.h"
#include "core/name_pairing.h"
#include "core/request_batches.h"
#include "core/scan.h"
#include "core/selection_tracking.h"
#include "core/shared_boxes.h"
#include "core/status_texts.h"
#include "platform/window.h"

namespace {

constexpr LONGLONG kSecondNs = 1000000000LL;
constexpr LONGLONG kHourNs = 3600 * kSecondNs;

// Compares instead of subtracting, so unsigned sizes cannot wrap: 1 against 2 gives -1, where 1 -
// 2 in ULONGLONG would be a huge positive number.
template <typename T>
SHORT order(T left, T right) {
    return left < right ? -1 : left > right ? 1 : 0;
}

// The scan's year counts from 1900, so 124 becomes 2024 for the view.
CDATE rowDate(const FDATE& date) {
    return CDATE{date.day, date.month, USHORT(date.year + 1900)};
}

// The scan holds seconds in units of two: 29 is shown as 58, and odd seconds never appear.
CTIME rowTime(const FTIME& time) {
    return CTIME{time.hours, time.minutes, UCHAR(time.twosecs * 2), 0};
}

// Whether the screening mode shows a row. One-sided rows are never "common".
bool isShown(USHORT mode, bool bothSides, SHORT result) {
    switch (mode) {
        case MODE_COMMON_MISMATCHES: return bothSides && result != 0;
        case MODE_ALL_MISMATCHES: return !bothSides || result != 0;
        default: return true;
    }
}

}  // namespace

// Writes nothing for a null side, so its fields keep what the row held before. That is why the row
// must arrive zero-filled.
void fillCompareRow(CompareRow* row, const FileEntry* left, const FileEntry* right,
                    const char* marker) {
    // The row shows the entries' own names: a million rows cost no million copies.
    if (left) {
        row->leftName = left->achName;
        row->leftSize = left->cbFile;
        row->leftDate = rowDate(left->fdateLastWrite);
        row->leftTime = rowTime(left->ftimeLastWrite);
        row->leftIsLink = left->isLink != 0;
    }
    // Only the pointer is kept, so the marker text must outlive the row; the constant markers do.
    row->marker = marker;
    if (right) {
        row->rightName = right->achName;
        row->rightSize = right->cbFile;
        row->rightDate = rowDate(right->fdateLastWrite);
        row->rightTime = rowTime(right->ftimeLastWrite);
        row->rightIsLink = right->isLink != 0;
    }
}

CompareRow* newCompareRow(HWND container, const FileEntry* left, const FileEntry* right,
                          const char* marker) {
    // The message takes the bytes wanted beyond the container's own record header, hence the
    // subtraction. No constructor runs on this memory, so the initial values written in CompareRow
    // do not apply here.
    auto* row = PVOIDFROMMR<CompareRow>(
        WinSendMsg(container, CM_ALLOCRECORD,
                   MPFROMLONG(ULONG(sizeof(CompareRow) - sizeof(MINIRECORDCORE))), MPFROMSHORT(1)));
    if (row) fillCompareRow(row, left, right, marker);
    return row;
}

CompareRow* insertCompareRow(HWND container, const FileEntry* left, const FileEntry* right,
                             const char* marker, MINIRECORDCORE* after) {
    if (CompareRow* row = newCompareRow(container, left, right, marker)) {
        RECORDINSERT insert{};
        insert.cb = sizeof(RECORDINSERT);
        insert.pRecordOrder = after;
        insert.pRecordParent = nullptr;
        // No repaint is asked for per row; after a merge, settleNewRows has the view lay itself
        // out once for all of them.
        insert.fInvalidateRecord = FALSE;
        insert.zOrder = CMA_TOP;
        insert.cRecordsInsert = 1;
        if (WinSendMsg(container, CM_INSERTRECORD, MPFROMP(row), MPFROMP(&insert))) return row;
        // The row never reached the view: nothing else would free it.
        MINIRECORDCORE* record = &row->header;
        // The message expects an array of record pointers, so it gets the address of a local one,
        // with a count of 1.
        WinSendMsg(container, CM_FREERECORD, MPFROMP(&record), MPFROMSHORT(1));
    }
    showWarning(HWND_DESKTOP, kProgramTitle, kIncompleteListingText);
    return nullptr;
}

// Goes from the year down to the two-second unit, and the first field that differs decides.
SHORT compareTimestamps(const FDATE& leftDate, const FTIME& leftTime, const FDATE& rightDate,
                        const FTIME& rightTime) {
    if (SHORT r = order(leftDate.year, rightDate.year)) return r;
    if (SHORT r = order(leftDate.month, rightDate.month)) return r;
    if (SHORT r = order(leftDate.day, rightDate.day)) return r;
    if (SHORT r = order(leftTime.hours, rightTime.hours)) return r;
    if (SHORT r = order(leftTime.minutes, rightTime.minutes)) return r;
    return order(leftTime.twosecs, rightTime.twosecs);
}

// The coarser side sets the step: 2000000000 ns against 0 gives 2 s. When only the hour allowance
// applies, the step is raised from 0 to one second, since compareLastWrites takes a zero step to
// mean plain two-second units and would never reach the hour check.
TimeTolerance timeToleranceFor(const FileSystemKind& left, const FileSystemKind& right,
                               std::string* note) {
    TimeTolerance tolerance;
    tolerance.resolutionNs = std::max(left.timeResolutionNs, right.timeResolutionNs);
    tolerance.hourShift = left.storesLocalTime || right.storesLocalTime;
    if (note) note->clear();
    if (tolerance.resolutionNs == 0 && !tolerance.hourShift) return tolerance;
    // Local time alone (old HFS keeps whole seconds) still needs a step for the hour.
    if (tolerance.resolutionNs == 0) tolerance.resolutionNs = kSecondNs;
    if (note) {
        std::string sides;
        // Picks the sides that caused the tolerance, so the note names only those.
        const auto coarse = [](const FileSystemKind& k) {
            return k.timeResolutionNs != 0 || k.storesLocalTime;
        };
        if (coarse(left)) sides = "left is " + left.name;
        if (coarse(right))
            sides += (sides.empty() ? "" : ", ") + std::string("right is ") + right.name;
        // Dividing as double keeps fractions of a second, which whole-number division would drop.
        const std::string step = formatText("%g s", double(tolerance.resolutionNs) / kSecondNs);
        *note = "times within " + step + (tolerance.hourShift ? " or 1 h" : "") +
                " apart count as equal:\n" + sides;
    }
    return tolerance;
}

// With a step of 2 s, times 1.9 s apart are equal and times exactly 2 s apart are not. The hour
// window includes both ends: with hourShift, 3598 s to 3602 s apart count as equal, while 3597 s
// does not. Outside both, the sign of the difference decides.
SHORT compareExactTimes(LONGLONG leftNs, LONGLONG rightNs, const TimeTolerance& tolerance) {
    const LONGLONG difference = leftNs - rightNs;
    const LONGLONG apart = difference < 0 ? -difference : difference;
    const LONGLONG step = tolerance.resolutionNs;
    if (apart < step) return 0;
    if (tolerance.hourShift && apart >= kHourNs - step && apart <= kHourNs + step) return 0;
    return difference < 0 ? -1 : 1;
}

SHORT compareLastWrites(const FileEntry& left, const FileEntry& right,
                        const TimeTolerance& tolerance) {
    if (tolerance.resolutionNs == 0)
        return compareTimestamps(left.fdateLastWrite, left.ftimeLastWrite, right.fdateLastWrite,
                                 right.ftimeLastWrite);
    return compareExactTimes(left.nsLastWrite, right.nsLastWrite, tolerance);
}

// RESULT_CONTENTS_DIFFER is 2, so it must be tested before the check for results above 0, which
// would mark the left side as newer.
const char* markerFor(SHORT result, bool caseTwin) {
    if (result == RESULT_CONTENTS_DIFFER)
        return caseTwin ? MARKER_CONTENTS_DIFFER_TWIN : MARKER_CONTENTS_DIFFER;
    if (result < 0) return caseTwin ? MARKER_RIGHT_NEWER_TWIN : MARKER_RIGHT_NEWER;
    if (result > 0) return caseTwin ? MARKER_LEFT_NEWER_TWIN : MARKER_LEFT_NEWER;
    return caseTwin ? MARKER_EQUAL_TWIN : MARKER_EQUAL;
}

SHORT compareSizes(ULONGLONG leftSize, ULONGLONG rightSize) {
    return order(leftSize, rightSize);
}

// Files 1 s apart under a 2 s step, of 100 and 120 bytes, have equal times and so give
// RESULT_CONTENTS_DIFFER. By size the same pair gives -1, and the times are not looked at.
SHORT pairResult(const FileEntry& left, const FileEntry& right, bool bySize,
                 const TimeTolerance& tolerance) {
    if (bySize) return compareSizes(left.cbFile, right.cbFile);
    const SHORT byTimes = compareLastWrites(left, right, tolerance);
    // Equal times say nothing about files of other sizes: their contents differ,
    // whatever a coarse clock or the hour allowance made of their times.
    if (byTimes == 0 && left.cbFile != right.cbFile) return RESULT_CONTENTS_DIFFER;
    return byTimes;
}

ULONG mergeIntoRows() {
    const AppState& s = appState();
    return mergeIntoRows(s.screeningMode, s.compareBySize);
}

// A default tolerance has no resolution, so times compare in two-second units.
ULONG mergeIntoRows(USHORT screeningMode, ULONG compareBySize) {
    return mergeIntoRows(screeningMode, compareBySize, TimeTolerance{});
}

ULONG mergeIntoRows(USHORT screeningMode, ULONG compareBySize, const TimeTolerance& tolerance) {
    return mergeIntoRows(screeningMode, compareBySize, tolerance, nullptr);
}

ULONG mergeIntoRows(USHORT screeningMode, ULONG compareBySize, const TimeTolerance& tolerance,
                    ContentCandidates* candidates) {
    AppState& s = appState();
    const HWND container = s.hwndContainer;
    const USHORT mode = screeningMode;
    const bool bySize = compareBySize != 0;
    ULONG differences = 0;

    // Has to run before the blocks move: it releases rowTexts, and would otherwise free the names
    // the new rows are about to show.
    clearRows(container);
    FileEntry* left = s.leftList.next;
    FileEntry* right = s.rightList.next;
    // The heads are emptied as the entries change owner, so a second merge without a new listing
    // finds nothing to show.
    s.leftList.next = nullptr;
    s.rightList.next = nullptr;
    // The rows show the entries' names: the entries live as long as the rows. Nothing
    // is freed row by row, so no thread is left with a million foreign frees.
    moveBlocks(&s.leftList.entries, &s.rowTexts);
    moveBlocks(&s.rightList.entries, &s.rowTexts);
    // Each walk through a list is mostly waiting on memory: the two go at once.
    ULONG leftTwins = 0;
    // Each thread touches just its own list and counter. The join must precede the sum, and also
    // the row loop, which reads the caseTwin marks.
    std::thread leftMarking([&leftTwins, left] { leftTwins = markCaseTwins(left); });
    const ULONG rightTwins = markCaseTwins(right);
    leftMarking.join();
    s.caseTwinCount = leftTwins + rightTwins;

    // One row per step.
    NamePairing pairing = startNamePairing(left, right);
    ULONG ordinal = 0;
    // The step captures locals by reference and returns false when the pairing is used up. The
    // code below relies on this call returning only after the last step.
    runInMainThreadBatches([&] {
        RowFiles files;
        if (!nextRowFiles(&pairing, &files)) return false;
        const auto [leftUsed, rightUsed] = files;
        const bool bothSides = leftUsed && rightUsed;
        SHORT result = 0;
        if (bothSides) result = pairResult(*leftUsed, *rightUsed, bySize, tolerance);
        const bool twin = (leftUsed && leftUsed->caseTwin) || (rightUsed && rightUsed->caseTwin);
        CompareRow* row = nullptr;
        if (isShown(mode, bothSides, result)) {
            // Counted inside the isShown check, so the total follows the screening mode: under
            // MODE_COMMON_MISMATCHES one-sided files add nothing.
            if (!bothSides || result != 0) ++differences;
            row = insertCompareRow(container, leftUsed, rightUsed, markerFor(result, twin),
                                   recordOrder(CMA_END));
            // MODE_ALL_FILES hides no pair, so no place for a later insertion needs to be
            // remembered.
            if (candidates && row && mode != MODE_ALL_FILES) candidates->shownRows[ordinal] = row;
        }
        // Hidden pairs are gathered too, with a null row. If ordinals 0 and 2 are shown and 1 is a
        // hidden pair, its ordinal lets it be placed after row 0 later.
        if (candidates && bothSides && leftUsed->cbFile == rightUsed->cbFile)
            candidates->pairs.push_back({leftUsed, rightUsed, row, ordinal, result, twin});
        // Advances for hidden rows as well, so ordinals give places in the whole merge.
        ++ordinal;
        return true;
    });

    settleNewRows(container);
    return differences;
}

void settleNewRows(HWND container) {
    WinSendMsg(container, CM_INVALIDATEDETAILFIELDINFO, 0, 0);
    // No row may stay selected, whatever the view or the user selected meanwhile.
    MINIRECORDCORE* selected = querySelectedRecord(container, nullptr);
    while (selected) {
        // The next selected record is looked up while this one still carries its emphasis, since
        // the search starts from it.
        MINIRECORDCORE* next = querySelectedRecord(container, selected);
        WinSendMsg(container, CM_SETRECORDEMPHASIS, MPFROMP(selected),
                   MPFROM2SHORT(FALSE, CRA_SELECTED));
        selected = next;
    }
}

// Title refreshes are suspended while the rows go, and the title is written once at the end. The
// return value is 1 in every case.
ULONG clearRows(HWND container) {
    suspendTitleRefresh(container);
    MINIRECORDCORE* record = queryRecord(container, nullptr);
    // One row per step: find the next row, then remove this one.
    runInMainThreadBatches([&] {
        if (!record) return false;
        // Must be read before the removal, because CMA_FREE frees the record that the search
        // starts from.
        MINIRECORDCORE* next = queryRecord(container, record);
        WinSendMsg(container, CM_REMOVERECORD, MPFROMP(&record), MPFROM2SHORT(1, CMA_FREE));
        record = next;
        return true;
    });
    // The names go only after every row has left the view, so that the main thread
    // never paints a row whose texts are gone; on this thread, in one go.
    releaseBlocks(&appState().rowTexts);
    resumeTitleRefresh(container);
    WinSendMsg(container, CM_INVALIDATEDETAILFIELDINFO, 0, 0);
    updateTitle();
    return 1;
}
