// The refresh job: scans both directories, writes their summaries, rebuilds the rows
// and the status texts, in a thread of its own while the main window stays live.
//
// One job at a time. The comparison inputs of the AppState (paths, mask, screening
// mode, compare-by-size) are read by the running job; they must not be written
// while isRefreshJobRunning(). A command that wants to change them (the Select
// Directories dialog opened by a failed scan's IDC_CHANGE_DIR) is put off until the
// job posts WMU_REFRESH_ENDED to the main client window: it must not wait for the
// job instead, since the job may itself be waiting for the main thread (for the
// warning box inside whose loop the command may run).
#pragma once

#include <string>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "platform/types.h"

// One side's listing: what it is to list, and what it found.
struct SideScan {
    FileListHead* list = nullptr;
    std::string path;
    std::string mask;
    ULONG files = 0;
    ULONGLONG bytes = 0;
    ULONG result = 1;
    std::string failure;
    SkippedEntries skipped;
};

// Lists both directories at once, each on a thread of its own, and shows
// nothing: the caller reports a failed side (reportScanFailure) in its own order.
// One call at a time; the command line's comparison runs it as the job does.
void listBothSides(SideScan* left, SideScan* right);

// How the times of the two directories compare: within what their file systems keep,
// unless exact times were asked for (or sizes are compared); *note gets the summary's
// line for it ("" when times compare exactly).
TimeTolerance chooseTimeTolerance(const std::string& leftPath, const std::string& rightPath,
                                  ULONG exactTimes, ULONG compareBySize, std::string* note);

// The thread body (no argument); started through startRefreshJob.
void runRefreshJob(ULONG unused);

// Main thread. Starts a job, or, when one runs, records that another is wanted:
// the running job starts it as it ends. Several requests meanwhile give one more
// job. Returns 0 only when the thread could not be created.
ULONG startRefreshJob();
// Nonzero from startRefreshJob until the last job (follow-ups included) has ended;
// then WMU_REFRESH_ENDED is posted to the main client window.
ULONG isRefreshJobRunning();
// Any thread. Stops the running job's listing, if it is still listing: the job then
// keeps the rows shown, says "Listing stopped." and ends. Threads stuck in a call to
// a directory far away are left to end on their own.
void stopRefreshListing();
// At shutdown: the same, and no follow-up job starts; a walk ahead no job took stops.
void stopRefreshJobs();
// Starts the walk of the two trees appState() names with its comparison choices, for
// the next job to take over when it compares the same (and to stop otherwise): at
// start-up, the walk need not wait for the window. Nothing when those choices compare
// one level.
void startWalkAhead();
// Main thread, at shutdown: waits until no job runs, serving messages meanwhile (the
// job's requests and message boxes still go through).
void waitForRefreshJob();
