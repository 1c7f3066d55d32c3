#include "core/refresh_job.h"

#include <mutex>
#include <string>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/scan.h"
#include "core/status_texts.h"
#include "platform/threads.h"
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

void scanSide(FileListHead* list, const std::string& path, USHORT summaryId, std::string* text) {
    ULONG files = 0;
    ULONGLONG bytes = 0;
    // A failed scan has shown its message and posted IDC_CHANGE_DIR; the job goes on
    // with what it returned.
    scanDirectory(list, path, &files, &bytes);
    *text = formatText("%s\n%lu files\n%llu bytes", path.c_str(), static_cast<unsigned long>(files),
                       static_cast<unsigned long long>(bytes));
    WinSetWindowText(control(summaryId), text->c_str());
}

APIRET startThread() {
    return DosCreateThread(nullptr, runRefreshJob, 0, CREATE_READY, kThreadStackSize);
}

// The last step of a job: start the follow-up that was asked for meanwhile, or
// declare the jobs done.
void endJob() {
    std::lock_guard lock(gJobMutex);
    if (gWanted) {
        gWanted = false;
        if (startThread() == NO_ERROR) return;
    }
    gRunning = false;
    DosPostEventSem(idleEvent());
}

}  // namespace

void runRefreshJob(ULONG) {
    AppState& s = appState();
    const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
    s.ptrCurrent = s.ptrWait;
    auto* text = new std::string;

    for (USHORT id : kBlanked) WinSetWindowText(control(id), " ");
    disableControls();

    scanSide(&s.leftList, s.leftPath, IDC_LEFT_INFO, text);
    scanSide(&s.rightList, s.rightPath, IDC_RIGHT_INFO, text);

    s.differenceCount = mergeIntoRows();
    updateTitle();
    updateSummary(s.hwndClient);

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
