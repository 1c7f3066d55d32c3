#include "ops/progress_dialog.h"

#include <string>

#include "core/app_state.h"
#include "core/operation_list.h"
#include "ops/operation_worker.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/file_systems.h"
#include "platform/threads.h"
#include "platform/translation.h"
#include "platform/visible_text.h"
#include "platform/window.h"
#include "resources/resource_ids.h"

namespace {

// Button 1 is Start, Pause and Resume in turn.
constexpr ULONG kStartButton = DID_OK;
constexpr ULONG kCancelButton = DID_CANCEL;
constexpr ULONG kLabelLines[] = {IDC_PROGRESS_LINE1, IDC_PROGRESS_LINE2, IDC_PROGRESS_LINE3,
                                 IDC_PROGRESS_LINE4};

// Only one progress dialog exists at a time.
struct ProgressState {
    ULONG startPauseCount = 0;  // 0 not started, odd running, even paused
    ULONGLONG bytesDone = 0;
    ULONGLONG bytesTotal = 0;
    // Of the file being handled, as the worker last told them.
    ULONGLONG fileBytes = 0;
    bool cancelling = false;
};
ProgressState gProgress;

struct Labels {
    PCSZ title;
    std::string lines[4];
    ULONG refreshAfter;
};

Labels labelsFor(USHORT command) {
    const AppState& s = appState();
    const std::string& left = s.leftPath;
    const std::string& right = s.rightPath;
    switch (command) {
        case IDC_COPY_TO_RIGHT:
            return {TEXT_NOOP("Copy"), {TEXT_NOOP("From:"), left, TEXT_NOOP("To:"), right}, 1};
        case IDC_COPY_TO_LEFT:
            return {TEXT_NOOP("Copy"), {TEXT_NOOP("From:"), right, TEXT_NOOP("To:"), left}, 1};
        case IDC_MOVE_TO_RIGHT:
            return {TEXT_NOOP("Move"), {TEXT_NOOP("From:"), left, TEXT_NOOP("To:"), right}, 1};
        case IDC_MOVE_TO_LEFT:
            return {TEXT_NOOP("Move"), {TEXT_NOOP("From:"), right, TEXT_NOOP("To:"), left}, 1};
        case IDC_LEFT_DELETE: return {TEXT_NOOP("Delete"), {" ", TEXT_NOOP("From:"), left, " "}, 1};
        case IDC_RIGHT_DELETE:
            return {TEXT_NOOP("Delete"), {" ", TEXT_NOOP("From:"), right, " "}, 1};
        case IDC_LEFT_PROTECT: return {TEXT_NOOP("Protect"), {" ", TEXT_NOOP("In:"), left, " "}, 0};
        case IDC_RIGHT_PROTECT:
            return {TEXT_NOOP("Protect"), {" ", TEXT_NOOP("In:"), right, " "}, 0};
        case IDC_LEFT_UNPROTECT:
            return {TEXT_NOOP("Unprotect"), {" ", TEXT_NOOP("In:"), left, " "}, 0};
        case IDC_RIGHT_UNPROTECT:
            return {TEXT_NOOP("Unprotect"), {" ", TEXT_NOOP("In:"), right, " "}, 0};
        default: return {TEXT_NOOP("Copy"), {" ", " ", " ", " "}, 0};
    }
}

bool isMove(USHORT command) {
    return command == IDC_MOVE_TO_RIGHT || command == IDC_MOVE_TO_LEFT;
}

// The template lets the list box reach one dialog unit into the lowest label line,
// which cuts that line's text (the target directory) at its bottom: the list box gives
// up the overlap.
void keepListBelowLabels(HWND hwnd) {
    const HWND list = WinWindowFromID(hwnd, IDC_PROGRESS_FILES);
    LONG labelY = 0, listX = 0, listY = 0, listCx = 0, listCy = 0;
    if (!WinQueryWindowPos(WinWindowFromID(hwnd, IDC_PROGRESS_LINE4), nullptr, &labelY, nullptr,
                           nullptr) ||
        !WinQueryWindowPos(list, &listX, &listY, &listCx, &listCy))
        return;
    if (listY + listCy > labelY && labelY > listY)
        WinSetWindowPos(list, HWND_TOP, listX, listY, listCx, labelY - listY, SWP_SIZE);
}

MRESULT onInitDialog(HWND hwnd) {
    AppState& s = appState();
    WinSetDlgItemText(hwnd, IDC_PROGRESS_FILE_NAME, " ");
    s.moveByCopy = 0;
    s.succeededCount = 0;
    s.diskChanged = 0;

    const Labels labels = labelsFor(s.currentCommand);
    WinSetWindowText(hwnd, labels.title);
    for (int i = 0; i < 4; ++i) WinSetDlgItemText(hwnd, kLabelLines[i], labels.lines[i].c_str());
    s.refreshAfter = labels.refreshAfter;
    // A rename cannot cross file systems: a move between two of them is a copy and a delete.
    if (isMove(s.currentCommand) && !onSameFileSystem(s.leftPath.c_str(), s.rightPath.c_str()))
        s.moveByCopy = 1;

    s.progressDialog = hwnd;
    gProgress = ProgressState{};
    gProgress.bytesTotal = s.operationList.byteTotal;

    for (const OperationItem* item = s.operationList.first; item; item = item->next)
        WinSendDlgItemMsg(hwnd, IDC_PROGRESS_FILES, LM_INSERTITEM, MPFROMSHORT(USHORT(LIT_END)),
                          MPFROMP(item->name.c_str()));
    WinSendDlgItemMsg(hwnd, IDC_PROGRESS_SLIDER, SLM_SETSLIDERINFO,
                      MPFROM2SHORT(SMA_SHAFTPOSITION, 0), 0);
    keepListBelowLabels(hwnd);
    DosResetEventSem(s.proceedEvent, nullptr);
    return 0;
}

void startRun(HWND hwnd) {
    AppState& s = appState();
    // Flag and event are both in place before the worker exists.
    s.continueFlag = 1;
    DosResetEventSem(s.workerEndedEvent, nullptr);
    startOperationWorker();
    WinSetDlgItemText(hwnd, kStartButton, TEXT_NOOP("Pause"));
    DosPostEventSem(s.proceedEvent);
}

void pauseRun(HWND hwnd) {
    WinSetDlgItemText(hwnd, kStartButton, TEXT_NOOP("Resume"));
    DosResetEventSem(appState().proceedEvent, nullptr);
}

void resumeRun(HWND hwnd) {
    WinSetDlgItemText(hwnd, kStartButton, TEXT_NOOP("Pause"));
    DosPostEventSem(appState().proceedEvent);
}

void onStartPauseResume(HWND hwnd) {
    if (gProgress.cancelling) return;
    if (gProgress.startPauseCount == 0)
        startRun(hwnd);
    else if (gProgress.startPauseCount % 2 == 1)
        pauseRun(hwnd);
    else
        resumeRun(hwnd);
    ++gProgress.startPauseCount;
}

// Cancel does not wait for the worker here: this may run inside the loop of the
// worker's failure prompt (a Cancel posted by Escape just before the prompt came), and
// the worker waits for that prompt. The dialog closes on the worker's end report.
void onCancel(HWND hwnd) {
    if (gProgress.cancelling) return;
    if (gProgress.startPauseCount == 0) {
        WinDismissDlg(hwnd, 0);
        return;
    }
    AppState& s = appState();
    gProgress.cancelling = true;
    DosEnterCritSec();
    s.continueFlag = 0;
    DosPostEventSem(s.proceedEvent);  // wakes a paused worker
    DosExitCritSec();
}

MRESULT onCommand(HWND hwnd, MPARAM mp1) {
    switch (SHORT1FROMMP(mp1)) {
        case kStartButton: onStartPauseResume(hwnd); break;
        case kCancelButton: onCancel(hwnd); break;
        default: break;
    }
    return 0;
}

void moveArm(HWND hwnd) {
    if (gProgress.bytesTotal != 0)
        WinSendDlgItemMsg(hwnd, IDC_PROGRESS_SLIDER, SLM_SETSLIDERINFO,
                          MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                          MPFROMLONG(progressArmPosition(gProgress.bytesDone + gProgress.fileBytes,
                                                         gProgress.bytesTotal)));
}

MRESULT onProgress(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    gProgress.fileBytes = 0;
    if (mp1) {
        WinSetDlgItemText(hwnd, IDC_PROGRESS_FILE_NAME,
                          visibleText(PVOIDFROMMP<const char>(mp1)).c_str());
        return 0;
    }
    gProgress.bytesDone += SIZEFROMMP(mp2);
    moveArm(hwnd);
    return 0;
}

// Inside a large file the bar moves with the bytes the worker has copied; the file's
// end (WMU_OPERATION_PROGRESS) then counts the file whole, once.
MRESULT onFileBytes(HWND hwnd, MPARAM mp2) {
    gProgress.fileBytes = SIZEFROMMP(mp2);
    moveArm(hwnd);
    return 0;
}

MRESULT onDone(HWND hwnd) {
    if (!gProgress.cancelling) {
        WinDismissDlg(hwnd, 1);
        return 0;
    }
    // The worker reports its end after its last prompt; what remains of its end
    // sequence never waits for this thread.
    DosWaitEventSem(appState().workerEndedEvent, SEM_INDEFINITE_WAIT);
    WinDismissDlg(hwnd, 0);
    return 0;
}

// However the dialog closed (done, cancelled, refused), no file function runs under
// it any more: the contents pass, which holds while one does, may go on.
MRESULT onDestroy(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND self = hwnd;
    appState().progressDialog.compare_exchange_strong(self, nullptr);
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

}  // namespace

ULONG progressArmPosition(ULONGLONG bytesDone, ULONGLONG bytesTotal) {
    if (bytesTotal == 0) return 0;
    const unsigned __int128 position = static_cast<unsigned __int128>(bytesDone) * 100 / bytesTotal;
    return position > 100 ? 100 : ULONG(position);
}

MRESULT progressDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG: return onInitDialog(hwnd);
        case WM_COMMAND: return onCommand(hwnd, mp1);
        case WMU_OPERATION_PROGRESS: return onProgress(hwnd, mp1, mp2);
        case WMU_OPERATION_FILE_BYTES: return onFileBytes(hwnd, mp2);
        case WMU_OPERATION_DONE: return onDone(hwnd);
        case WM_DESTROY: return onDestroy(hwnd, msg, mp1, mp2);
        default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
