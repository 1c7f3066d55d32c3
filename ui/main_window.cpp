#include "ui/main_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/operation_list.h"
#include "core/refresh_job.h"
#include "core/selection_rules.h"
#include "core/selection_tracking.h"
#include "core/status_texts.h"
#include "ops/operation_worker.h"
#include "ops/progress_dialog.h"
#include "platform/container.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/help.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "resources/resource_ids.h"
#include "settings/config_dialog.h"
#include "settings/font_dialog.h"
#include "settings/profile_settings.h"
#include "ui/about_box.h"
#include "ui/child_windows.h"
#include "ui/directory_listing.h"
#include "ui/function_popups.h"
#include "ui/select_dialog.h"
#include "ui/select_directories_dialog.h"

namespace {

bool gCommandsClosed = false;
// A failed scan asked for new directories while its job still ran: the Select
// Directories dialog opens when the job has ended.
bool gChangeDirectoriesAfterRefresh = false;

// Every dialog comes from the program's own resources.
ULONG runDialog(HWND parent, HWND owner, PFNWP proc, ULONG templateId) {
    return WinDlgBox(parent, owner, proc, NULLHANDLE, templateId, nullptr);
}

void warningAlarm() {
    WinAlarm(HWND_DESKTOP, WA_WARNING);
}

// Accelerator keys are not blocked while a refresh job runs, and a direct run's
// worker keeps walking the operation list after the command returned: a file
// function asked for then would race either of them, so it is refused.
bool refuseFileFunction() {
    if (!isRefreshJobRunning() && !isOperationWorkerRunning()) return false;
    warningAlarm();
    return true;
}

// The worker posts its last message to the progress dialog before it has finished
// its end sequence; nothing may follow a run (a rescan, another run) until it has.
void waitForWorkerEnd() {
    if (isOperationWorkerRunning())
        DosWaitEventSem(appState().workerEndedEvent, SEM_INDEFINITE_WAIT);
}

// ---- commands -----------------------------------------------------------------------

void changeDirectories(HWND hwnd) {
    if (isRefreshJobRunning()) {
        // Ctrl+D during a refresh stops its listing (a far directory may take minutes)
        // and opens the dialog once the job has ended. The retry a failed scan posts
        // comes while its job still runs; the dialog's OK writes what the job reads, so
        // it waits for the job's end notice. Waiting for the job here could hang: this
        // may run inside the loop of the next warning box, which the job is waiting
        // for. Several requests meanwhile open one dialog.
        stopRefreshListing();
        gChangeDirectoriesAfterRefresh = true;
        return;
    }
    gChangeDirectoriesAfterRefresh = false;
    // The contents pass goes on with the rows until the refresh replaces them.
    if (runDialog(HWND_DESKTOP, hwnd, selectDirectoriesDlgProc, IDD_SELECT_DIRECTORIES))
        startRefreshJob();
}

void selectRows(HWND hwnd) {
    if (!runDialog(HWND_DESKTOP, hwnd, selectDlgProc, IDD_SELECT)) return;
    applySelectionRule(appState().hwndContainer);
    updateSummary(hwnd);
}

void directRun() {
    if (refuseFileFunction()) return;
    AppState& s = appState();
    s.progressDialog = nullptr;
    if (!buildOperationList(s.hwndContainer)) return warningAlarm();
    startOperationWorker();
}

void progressRun(HWND hwnd) {
    if (refuseFileFunction()) return;
    AppState& s = appState();
    if (!buildOperationList(s.hwndContainer)) return warningAlarm();
    s.refreshAfter = 0;
    WinDlgBox(HWND_DESKTOP, hwnd, progressDialogProc, NULLHANDLE, IDD_PROGRESS, nullptr);
    waitForWorkerEnd();
    // Not only when a file was handled: a file that failed half-way (a move whose copy
    // was made) has changed what the view shows as well.
    if (s.diskChanged && s.refreshAfter) startRefreshJob();
}

void showHelp() {
    const HWND help = appState().hwndHelp;
    if (help)
        WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(ID_HELP_PANEL), MPFROMSHORT(HM_RESOURCEID));
}

void runPopup(HWND hwnd, PFNWP proc, ULONG templateId) {
    // The pop-up lies inside the main window: parent and owner are the client.
    runDialog(hwnd, hwnd, proc, templateId);
    appState().hwndPopup = nullptr;
}

void showAbout(HWND hwnd) {
    runDialog(HWND_DESKTOP, hwnd, aboutDlgProc, IDD_ABOUT);
}

void configure(HWND hwnd) {
    if (!runDialog(HWND_DESKTOP, hwnd, configDialogProc, IDD_CONFIGURATION)) return;
    const Settings& settings = appState().settings;
    applyContainerFont(appState().hwndContainer, FIXED(ULONG(settings.pointSize) << 16),
                       &settings.fontAttrs);
}

void runCommand(HWND hwnd, USHORT id) {
    switch (id) {
        case IDC_CHANGE_DIR: return changeDirectories(hwnd);
        case IDC_SELECT: return selectRows(hwnd);
        case IDC_COMPARE:
        case IDC_LEFT_OPEN:
        case IDC_LEFT_EDIT:
        case IDC_RIGHT_OPEN:
        case IDC_RIGHT_EDIT: return directRun();
        case IDC_HELP: return showHelp();
        case IDC_COPY_TO_RIGHT:
        case IDC_COPY_TO_LEFT:
        case IDC_MOVE_TO_RIGHT:
        case IDC_LEFT_DELETE:
        case IDC_LEFT_PROTECT:
        case IDC_LEFT_UNPROTECT:
        case IDC_MOVE_TO_LEFT:
        case IDC_RIGHT_DELETE:
        case IDC_RIGHT_PROTECT:
        case IDC_RIGHT_UNPROTECT: return progressRun(hwnd);
        case IDC_FUNCTIONS: return runPopup(hwnd, centreFunctionsDlgProc, IDD_CENTRE_FUNCTIONS);
        case IDC_LEFT_FUNCTIONS:
        case IDC_RIGHT_FUNCTIONS: return runPopup(hwnd, sideFunctionsDlgProc, IDD_SIDE_FUNCTIONS);
        case IDC_ABOUT: return showAbout(hwnd);
        case IDC_CONFIGURE: return configure(hwnd);
        default: return;  // IDC_SUMMARY among others
    }
}

// ---- messages -----------------------------------------------------------------------

MRESULT onCreate(HWND hwnd) {
    // The About box of a first start comes before the child windows and before the
    // main window is shown.
    if (!loadSettings(hwnd)) WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDC_ABOUT), 0);
    createChildWindows(hwnd);
    return 0;
}

MRESULT onSize(HWND hwnd, MPARAM mp2) {
    dismissPopup();
    layoutChildWindows(hwnd, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
    return 0;
}

MRESULT onCommand(HWND hwnd, MPARAM mp1) {
    dismissPopup();
    if (gCommandsClosed) return 0;
    appState().currentCommand = SHORT1FROMMP(mp1);
    runCommand(hwnd, SHORT1FROMMP(mp1));
    return 0;
}

// A retry put off while a job ran is carried out now, as the command it is; if
// another job has started meanwhile, it waits for that one's end.
MRESULT onRefreshEnded(HWND hwnd) {
    if (gChangeDirectoriesAfterRefresh)
        WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDC_CHANGE_DIR), MPFROM2SHORT(CMDSRC_OTHER, 0));
    return 0;
}

MRESULT onHelp() {
    showHelp();
    return 0;
}

MRESULT onContainerControl(MPARAM mp1, MPARAM mp2) {
    if (SHORT1FROMMP(mp1) != IDC_CONTAINER) return 0;
    dismissPopup();
    AppState& s = appState();
    if (!onEmphasisNotify(s.hwndContainer, mp1, mp2)) return 0;
    const bool anySelected = querySelectedRecord(s.hwndContainer, nullptr) != nullptr;
    if (anySelected && !s.copyButtonsEnabled) {
        enableCopyButtons(1);
        s.copyButtonsEnabled = 1;
    } else if (!anySelected && s.copyButtonsEnabled) {
        enableCopyButtons(0);
        s.copyButtonsEnabled = 0;
    }
    if (isTitleRefreshOn(s.hwndContainer)) updateTitle();
    return 0;
}

bool showsLeftFile(ULONG field) {
    return field == offsetof(CompareRow, leftName) || field == offsetof(CompareRow, leftSize) ||
           field == offsetof(CompareRow, leftDate) || field == offsetof(CompareRow, leftTime);
}

bool showsRightFile(ULONG field) {
    return field == offsetof(CompareRow, rightName) || field == offsetof(CompareRow, rightSize) ||
           field == offsetof(CompareRow, rightDate) || field == offsetof(CompareRow, rightTime);
}

// Answering 1 means "drawn by the owner": the view leaves the cell blank, so a side
// without a file shows nothing instead of a size, date and time of zero.
MRESULT answerCell(MPARAM mp2) {
    const auto* item = PVOIDFROMMP<OWNERITEM>(mp2);
    if (!item || !item->hItem) return 0;
    const auto* info = reinterpret_cast<const CNRDRAWITEMINFO*>(item->hItem);
    if (!info->pRecord || !info->pFieldInfo) return 0;
    const auto* row = reinterpret_cast<const CompareRow*>(info->pRecord);
    const ULONG field = info->pFieldInfo->offStruct;
    if (showsLeftFile(field)) return row->leftName ? 0 : 1;
    if (showsRightFile(field)) return row->rightName ? 0 : 1;
    return 0;
}

// A folder dropped on the left or right third becomes that side's directory; two
// folders become left and right. Anything else is refused with the alarm: files, one
// folder on the middle third, three or more, and every drop while a job, a run or a
// dialog is going on, since each of those reads the directories the drop would change.
//
// Whether a dropped path is a folder is asked on a thread: it may lie on a mount that
// does not answer. The desktop hears at once that the drop was taken; the comparison
// starts when the answers come, and a newer drop replaces one still waiting.
struct PendingDrop {
    std::string left, right;  // the directories the drop gives, once both are folders
    std::vector<std::string> dropped;
    std::vector<ULONG> checks;  // one per dropped path, until its answer comes
    bool allDirectories = true;
};
PendingDrop gPendingDrop;

void forgetPendingDrop() {
    for (ULONG ticket : gPendingDrop.checks) forgetDirectoryListing(ticket);
    gPendingDrop = PendingDrop{};
}

bool dropCanBeTaken(HWND hwnd) {
    const AppState& s = appState();
    return !isRefreshJobRunning() && !isOperationWorkerRunning() && !s.hwndPopup &&
           s.progressDialog.load() == nullptr && WinIsWindowEnabled(hwnd) &&
           WinIsWindowEnabled(s.hwndFrame);
}

std::string droppedDirectory(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The directories a drop of these paths at this place would give, before anything is
// known of what the paths name; false when its shape alone refuses it.
bool placeDrop(HWND hwnd, const DROPPATHS& drop, PendingDrop* placed) {
    const AppState& s = appState();
    if (drop.paths.empty() || drop.paths.size() > 2) return false;
    for (const std::string& path : drop.paths) {
        if (path.empty() || path.size() > kMaxPathLength) return false;
        placed->dropped.push_back(droppedDirectory(path));
    }
    placed->left = s.leftPath;
    placed->right = s.rightPath;
    if (drop.paths.size() == 2) {
        placed->left = placed->dropped[0];
        placed->right = placed->dropped[1];
        return true;
    }
    RECTL r{};
    WinQueryWindowRect(hwnd, &r);
    const LONG width = r.xRight - r.xLeft;
    const std::string& dropped = placed->dropped[0];
    if (drop.x < width / 3)
        placed->left = dropped;
    else if (drop.x >= width - width / 3)
        placed->right = dropped;
    else
        return false;
    // Without a directory on the other side yet, it gets the dropped one's parent.
    const std::size_t slash = dropped.rfind('/');
    const std::string parent =
        slash == 0 || slash == std::string::npos ? std::string(1, '/') : dropped.substr(0, slash);
    if (placed->left.empty()) placed->left = parent;
    if (placed->right.empty()) placed->right = parent;
    return true;
}

MRESULT onDropPaths(HWND hwnd, MPARAM mp1) {
    const auto* drop = PVOIDFROMMP<const DROPPATHS>(mp1);
    PendingDrop placed;
    if (!drop || !dropCanBeTaken(hwnd) || !placeDrop(hwnd, *drop, &placed)) {
        warningAlarm();
        return MRESULT(FALSE);
    }
    forgetPendingDrop();
    gPendingDrop = std::move(placed);
    for (const std::string& path : gPendingDrop.dropped)
        gPendingDrop.checks.push_back(startDirectoryCheck(hwnd, path));
    return MRESULT(TRUE);
}

// The dropped paths were looked at: once all have answered, they are compared, unless
// one is no folder or something that reads the directories began meanwhile.
MRESULT onDirectoryChecked(HWND hwnd, MPARAM mp1) {
    const ULONG ticket = LONGFROMMP(mp1);
    auto& checks = gPendingDrop.checks;
    const auto it = std::find(checks.begin(), checks.end(), ticket);
    if (it == checks.end()) return 0;
    checks.erase(it);
    DirectoryChoices check;
    if (!takeDirectoryListing(ticket, &check) || !check.isDirectory)
        gPendingDrop.allDirectories = false;
    if (!checks.empty()) return 0;
    const PendingDrop drop = std::move(gPendingDrop);
    gPendingDrop = PendingDrop{};
    if (!drop.allDirectories || !dropCanBeTaken(hwnd)) {
        warningAlarm();
        return 0;
    }
    AppState& s = appState();
    s.leftPath = drop.left;
    s.rightPath = drop.right;
    rememberRecentPair(drop.left, drop.right);
    startRefreshJob();
    return 0;
}

MRESULT onMouseMove() {
    WinSetPointer(HWND_DESKTOP, appState().ptrCurrent);
    return 0;
}

}  // namespace

void setCommandsClosed(bool closed) {
    gCommandsClosed = closed;
}

void dismissPopup() {
    AppState& s = appState();
    if (!s.hwndPopup) return;
    WinDismissDlg(s.hwndPopup, 0);
    s.hwndPopup = nullptr;
}

ULONG enableCopyButtons(ULONG enable) {
    const HWND client = appState().hwndClient;
    for (USHORT id : {IDC_COPY_TO_RIGHT, IDC_LEFT_FUNCTIONS, IDC_COPY_TO_LEFT, IDC_RIGHT_FUNCTIONS})
        WinEnableWindow(WinWindowFromID(client, id), enable ? TRUE : FALSE);
    return enable;
}

MRESULT mainWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_CREATE: return onCreate(hwnd);
        case WM_DESTROY: forgetPendingDrop(); return 0;
        case WM_SIZE: return onSize(hwnd, mp2);
        case WM_CALCVALIDRECTS: return CVR_ALIGNLEFT | CVR_ALIGNBOTTOM;
        case WM_COMMAND: return onCommand(hwnd, mp1);
        case WM_HELP: return onHelp();
        case WM_CONTROL: return onContainerControl(mp1, mp2);
        case WM_DRAWITEM: return answerCell(mp2);
        case WM_ERASEBACKGROUND: return 1;
        case WM_MOUSEMOVE: return onMouseMove();
        case WMU_REFRESH_ENDED: return onRefreshEnded(hwnd);
        case WM_DROPPATHS: return onDropPaths(hwnd, mp1);
        case WMU_DIRECTORY_LISTED: return onDirectoryChecked(hwnd, mp1);
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}
