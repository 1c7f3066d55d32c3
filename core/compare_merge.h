// Compare and merge: pairs the two scan lists by name into the rows of the details
// view, marks which side is newer (or larger), counts the differences and leaves
// out what the screening mode hides.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/container.h"
#include "platform/file_systems.h"
#include "platform/files.h"
#include "platform/types.h"

struct FileEntry;
struct TreePair;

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
    // The side's name is a symbolic link, whose target may lie outside the tree. Bytes,
    // not bits, so that the details view can show the cue (FIELDCUE).
    UCHAR leftIsLink = 0;
    UCHAR rightIsLink = 0;
    // A row of a tree comparison: the pair it shows, whose directory chain names its
    // files. Null on one level, where the names are the files' own.
    const TreePair* treePair = nullptr;
};

inline constexpr const char* MARKER_LEFT_NEWER = ">>";
inline constexpr const char* MARKER_RIGHT_NEWER = "<<";
inline constexpr const char* MARKER_EQUAL = "  ";
// The same behind a row whose name has a twin on its own side that differs from it
// only in letter case: on a file system that ignores case they are one file.
inline constexpr const char* kCaseTwinCue = " Aa";
// Behind a name that is a symbolic link, in the window and the text output: its target
// may lie outside the tree.
inline constexpr const char* kLinkCue = " ->";
inline constexpr const char* MARKER_LEFT_NEWER_TWIN = ">> Aa";
inline constexpr const char* MARKER_RIGHT_NEWER_TWIN = "<< Aa";
inline constexpr const char* MARKER_EQUAL_TWIN = "   Aa";

// Equal times (or sizes), other contents: neither side is newer.
inline constexpr const char* MARKER_CONTENTS_DIFFER = "<>";
inline constexpr const char* MARKER_CONTENTS_DIFFER_TWIN = "<> Aa";
// The result that stands for MARKER_CONTENTS_DIFFER beside -1, 0 and 1.
constexpr SHORT RESULT_CONTENTS_DIFFER = 2;

// The marker of a comparison result, with the cue for a case twin.
const char* markerFor(SHORT result, bool caseTwin);

// A pair of equal size for the contents pass. Its entries and its row live until the
// next clearRows.
struct ContentCandidate {
    const FileEntry* left;
    const FileEntry* right;
    CompareRow* row;  // null while the screening mode hides the pair
    ULONG ordinal;    // the pair's place among all rows of the merge, hidden ones too
    SHORT result;     // what the times (or sizes) said
    bool caseTwin;
    // In a tree, each side's directory below the top that holds the file; null on one
    // level.
    const char* directories[2] = {nullptr, nullptr};
    // In a tree, the pair: a row the pass brings in is a row of its tree.
    const TreePair* treePair = nullptr;
};
struct ContentCandidates {
    std::vector<ContentCandidate> pairs;
    // The rows shown, by ordinal, where the screening mode hides rows: a hidden pair
    // whose contents differ is put in after the row shown before it.
    std::map<ULONG, CompareRow*> shownRows;
};

inline constexpr const char* kIncompleteListingText = "Incomplete file listing ! ";

// -1 when the left file is older, 1 when newer, 0 when both fall in the same
// two-second unit. Years are those the scan holds (counted from 1900).
SHORT compareTimestamps(const FDATE& leftDate, const FTIME& leftTime, const FDATE& rightDate,
                        const FTIME& rightTime);

// How last-write times compare. Without a resolution, in the two-second units above.
// With one (a side keeps coarse or local times), exactly: times less than the
// resolution apart are equal, and with hourShift so are times one hour plus or minus
// the resolution apart (a clock change between writing and reading).
struct TimeTolerance {
    LONGLONG resolutionNs = 0;
    bool hourShift = false;
};
// The tolerance two sides' file systems call for; note gets the summary's two lines
// for it, the rule and the reason ("" when the times compare exactly).
TimeTolerance timeToleranceFor(const FileSystemKind& left, const FileSystemKind& right,
                               std::string* note);
// -1, 0 or 1 for two exact last-write times under a tolerance with a resolution.
SHORT compareExactTimes(LONGLONG leftNs, LONGLONG rightNs, const TimeTolerance& tolerance);
SHORT compareLastWrites(const FileEntry& left, const FileEntry& right,
                        const TimeTolerance& tolerance);

// -1, 0 or 1 as the left size is smaller, equal or larger.
SHORT compareSizes(ULONGLONG leftSize, ULONGLONG rightSize);

// The result of a pair as the merge marks it: by sizes, or by last-write times, where
// equal times and other sizes give RESULT_CONTENTS_DIFFER without reading a byte.
SHORT pairResult(const FileEntry& left, const FileEntry& right, bool bySize,
                 const TimeTolerance& tolerance);

// Consumes both scan lists of the AppState, rebuilds the container's rows and
// returns the difference count (not cut to 16 bits). The lists' blocks pass to
// appState().rowTexts: the rows show the entries' own names. Runs on the refresh
// job's thread.
ULONG mergeIntoRows();
// The same with the mode and comparison basis a refresh job took at its start.
ULONG mergeIntoRows(USHORT screeningMode, ULONG compareBySize);
ULONG mergeIntoRows(USHORT screeningMode, ULONG compareBySize, const TimeTolerance& tolerance);
// The same, gathering the pairs of equal size into candidates (unless null).
ULONG mergeIntoRows(USHORT screeningMode, ULONG compareBySize, const TimeTolerance& tolerance,
                    ContentCandidates* candidates);
// Builds a row of left and/or right and puts it in after `after` (a row, or
// recordOrder(CMA_END) or recordOrder(CMA_FIRST)); null, after the warning, when the
// view refuses it.
// A row of left and/or right, allocated by the container and not inserted; null when
// the container has no room.
CompareRow* newCompareRow(HWND container, const FileEntry* left, const FileEntry* right,
                          const char* marker);
CompareRow* insertCompareRow(HWND container, const FileEntry* left, const FileEntry* right,
                             const char* marker, MINIRECORDCORE* after);
// Sets a zero-filled row that the container allocated to show left and/or right.
void fillCompareRow(CompareRow* row, const FileEntry* left, const FileEntry* right,
                    const char* marker);
// After new rows are in: the view lays its columns out anew, and no row stays selected.
void settleNewRows(HWND container);
// Removes all rows, then gives back the names they showed; writes the title once after.
ULONG clearRows(HWND container);
