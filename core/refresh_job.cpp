#include "core/refresh_job.h"

#include <mutex>
#include <string>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/content_pass.h"
#include "core/scan.h"
#include "core/status_texts.h"
#include "platform/file_systems.h"
#include "platform/threads.h"
#include "platform/visible_text.h"
#include "platform/window.h"

namespace {

// The controls of the client, in the orders the job touches them.
constexpr USHORT kBlanked[] = {IDC_LEFT_INFO, IDC_SUMMARY, IDC_RIGHT_INFO};
constexpr USHORT kDisabled[] = {IDC_FUNCTIONS,     IDC_CHANGE_DIR,      IDC_SUMMARY,
                                IDC_COPY_TO_RIGHT, IDC_LEFT_FUNCTIONS,  IDC_LEFT_INFO,
                                IDC_COPY_TO_LEFT,  IDC_RIGHT_FUNCTIONS, IDC_RIGHT_INFO};
constexpr USHORT kEnabled[] = {IDC_FUNCTIONS, IDC_CHANGE_DIR, IDC_SUMMARY, IDC_LEFT_INFO,
                               IDC_RIGHT_INFO};

std::mutex gJobMutex;
bool gRunning = false;
bool gWanted = false;

// Posted while no job runs; the wait of shutdown rests on it.
HEV idleEvent() {
    static const HEV event = [] {
        HEV hev = 0;
        DosCreateEventSem(nullptr, &hev, 0, TRUE);
        return hev;
    }();
    return event;
}

HWND control(USHORT id) {
    return WinWindowFromID(appState().hwndClient, id);
}

void disableControls() {
    // One step on the main thread, so that no selection change handled between two
    // of these requests sees the copy buttons disabled while the flag says enabled.
    runOnMainThread([] {
        for (USHORT id : kDisabled) WinEnableWindow(control(id), FALSE);
        appState().copyButtonsEnabled = 0;
    });
}

// What a job compares, taken once at its start. The Select Directories dialog that a
// failed scan opens may commit new values while this job still runs; it writes them
// inside the critical section, and the job copies them inside it.
struct ComparisonInputs {
    std::string leftPath;
    std::string rightPath;
    std::string fileMask;
    USHORT screeningMode;
    ULONG compareBySize;
    ULONG exactTimes;
    ULONG compareContents;
};

ComparisonInputs takeComparisonInputs() {
    const AppState& s = appState();
    DosEnterCritSec();
    ComparisonInputs inputs{s.leftPath,      s.rightPath,  s.fileMask,       s.screeningMode,
                            s.compareBySize, s.exactTimes, s.compareContents};
    DosExitCritSec();
    return inputs;
}

void listSide(SideScan* side) {
    side->result = listDirectory(side->list, side->path, side->mask, &side->files, &side->bytes,
                                 &side->failure);
}

// The right side's listing, run by a thread of its own while the left side is listed.
// One listing of both sides runs at a time, so one record serves; the thread reads it after its
// creation and the job reads it back after the thread's last post.
SideScan gRightScan;

void listRightSide(ULONG) {
    listSide(&gRightScan);
    DosPostEventSem(gRightScan.done);
}

// A failed scan shows its message and posts IDC_CHANGE_DIR; the job goes on with what
// it returned.
void reportSide(const SideScan& side, USHORT summaryId, std::string* text) {
    if (!side.result) reportScanFailure(side.failure);
    *text = formatText("%s\n%lu files\n%llu bytes", visibleText(side.path).c_str(),
                       static_cast<unsigned long>(side.files),
                       static_cast<unsigned long long>(side.bytes));
    WinSetWindowText(control(summaryId), text->c_str());
}

// The summary says which rule holds and why.
TimeTolerance chooseJobTolerance(const ComparisonInputs& inputs) {
    std::string note;
    const TimeTolerance tolerance = chooseTimeTolerance(
        inputs.leftPath, inputs.rightPath, inputs.exactTimes, inputs.compareBySize, &note);
    DosEnterCritSec();
    appState().timeToleranceNote = note;
    DosExitCritSec();
    return tolerance;
}

APIRET startThread() {
    return DosCreateThread(nullptr, runRefreshJob, 0, CREATE_READY, kThreadStackSize);
}

// The last step of a job: start the follow-up that was asked for meanwhile, or
// declare the jobs done and tell the main window, which may have put off a command
// until now.
void endJob() {
    std::lock_guard lock(gJobMutex);
    if (gWanted) {
        gWanted = false;
        if (startThread() == NO_ERROR) return;
    }
    gRunning = false;
    // Under the lock: the notice finds the job ended, and nothing of the job touches
    // the window (which may go once the job is not running) after the lock.
    WinPostMsg(appState().hwndClient, WMU_REFRESH_ENDED, 0, 0);
    DosPostEventSem(idleEvent());
}

}  // namespace

// The file systems of the two sides decide how exactly times compare, unless the user
// asked for exact times.
TimeTolerance chooseTimeTolerance(const std::string& leftPath, const std::string& rightPath,
                                  ULONG exactTimes, ULONG compareBySize, std::string* note) {
    note->clear();
    if (exactTimes || compareBySize) return TimeTolerance{};
    return timeToleranceFor(queryFileSystemKind(leftPath), queryFileSystemKind(rightPath), note);
}

// Both directories at once: the scans share nothing (each lists through a search of
// its own by full path, into blocks of its own) and show nothing, so the order of the
// reports stays the caller's.
void listBothSides(SideScan* left, SideScan* right) {
    gRightScan = *right;
    DosCreateEventSem(nullptr, &gRightScan.done, 0, FALSE);
    const bool parallel =
        DosCreateThread(nullptr, listRightSide, 0, CREATE_READY, kThreadStackSize) == NO_ERROR;
    listSide(left);
    if (parallel)
        DosWaitEventSem(gRightScan.done, SEM_INDEFINITE_WAIT);
    else
        listSide(&gRightScan);
    DosCloseEventSem(gRightScan.done);
    gRightScan.done = 0;
    *right = gRightScan;
}

void runRefreshJob(ULONG) {
    AppState& s = appState();
    const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
    s.ptrCurrent = s.ptrWait;
    const ComparisonInputs inputs = takeComparisonInputs();
    // The rows the pass changes are about to go.
    stopContentPass();
    DosEnterCritSec();
    s.contentsNote.clear();
    DosExitCritSec();
    auto* text = new std::string;

    for (USHORT id : kBlanked) WinSetWindowText(control(id), " ");
    disableControls();

    SideScan left;
    left.list = &s.leftList;
    left.path = inputs.leftPath;
    left.mask = inputs.fileMask;
    SideScan right;
    right.list = &s.rightList;
    right.path = inputs.rightPath;
    right.mask = inputs.fileMask;
    listBothSides(&left, &right);
    // The left side's report comes first, as if the scans had run one after the other.
    reportSide(left, IDC_LEFT_INFO, text);
    reportSide(right, IDC_RIGHT_INFO, text);

    ContentCandidates candidates;
    s.differenceCount =
        mergeIntoRows(inputs.screeningMode, inputs.compareBySize, chooseJobTolerance(inputs),
                      inputs.compareContents ? &candidates : nullptr);
    updateTitle();
    updateSummary(s.hwndClient, inputs.fileMask, inputs.screeningMode);
    // The listing is up as without the pass; the contents follow in the background.
    if (inputs.compareContents)
        startContentPass(std::move(candidates), inputs.leftPath, inputs.rightPath, inputs.fileMask,
                         inputs.screeningMode);

    // The copy buttons and the side "Functions" stay disabled until a row is selected.
    for (USHORT id : kEnabled) WinEnableWindow(control(id), TRUE);
    s.ptrCurrent = s.ptrArrow;

    DosEnterCritSec();
    delete text;
    WinDestroyMsgQueue(hmq);
    DosExitCritSec();

    endJob();
    DosExit(EXIT_THREAD, 0);
}

ULONG startRefreshJob() {
    std::lock_guard lock(gJobMutex);
    if (gRunning) {
        gWanted = true;
        return 1;
    }
    DosResetEventSem(idleEvent(), nullptr);
    if (startThread() != NO_ERROR) {
        DosPostEventSem(idleEvent());
        return 0;
    }
    gRunning = true;
    return 1;
}

ULONG isRefreshJobRunning() {
    std::lock_guard lock(gJobMutex);
    return gRunning ? 1 : 0;
}

void waitForRefreshJob() {
    DosWaitEventSem(idleEvent(), SEM_INDEFINITE_WAIT);
}
