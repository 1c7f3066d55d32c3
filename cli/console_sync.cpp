// What --sync does after the comparison: the rule selects rows as the Select dialog
// does, the operation list is built from them, and the operation worker runs over it
// as it runs under the progress dialog. A report window stands where the dialog would:
// it hears the worker's messages, writes one line per file, keeps a status line on a
// terminal, and lets the worker on at every file boundary.
#include <chrono>
#include <string>

#include "core/app_state.h"
#include "core/operation_list.h"
#include "core/selection_rules.h"
#include "core/status_texts.h"
#include "core/tree_operation.h"
#include "ops/operation_worker.h"
#include "ops/progress_dialog.h"
#include "platform/console.h"
#include "platform/failure_reason.h"
#include "platform/file_systems.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "cli/console_run.h"
#include "ui/startup.h"

namespace {

using Clock = std::chrono::steady_clock;

// A run shows its status line only when it lasts longer than this, and redraws it
// no more often than every refresh interval.
constexpr auto kStatusDelay = std::chrono::seconds(1);
constexpr auto kStatusRefresh = std::chrono::milliseconds(100);

struct FunctionWords {
    USHORT command;
    const char* verb;   // "copy": what a dry run lists
    const char* done;   // "copied": a file that worked, and the count in the last line
    const char* doing;  // "Copying": the status line
};

constexpr FunctionWords kWords[] = {
    {IDC_COPY_TO_RIGHT, "copy", "copied", "Copying"},
    {IDC_COPY_TO_LEFT, "copy", "copied", "Copying"},
    {IDC_MOVE_TO_RIGHT, "move", "moved", "Moving"},
    {IDC_MOVE_TO_LEFT, "move", "moved", "Moving"},
    {IDC_LEFT_DELETE, "delete", "deleted", "Deleting"},
    {IDC_RIGHT_DELETE, "delete", "deleted", "Deleting"},
    {IDC_LEFT_PROTECT, "protect", "protected", "Protecting"},
    {IDC_RIGHT_PROTECT, "protect", "protected", "Protecting"},
    {IDC_LEFT_UNPROTECT, "unprotect", "unprotected", "Unprotecting"},
    {IDC_RIGHT_UNPROTECT, "unprotect", "unprotected", "Unprotecting"},
};

const FunctionWords& wordsFor(USHORT command) {
    for (const FunctionWords& words : kWords)
        if (words.command == command) return words;
    return kWords[0];
}

bool isMove(USHORT command) {
    return command == IDC_MOVE_TO_RIGHT || command == IDC_MOVE_TO_LEFT;
}

// The directory a delete takes its files from; "" for the other functions.
std::string deletedFrom(USHORT command) {
    const AppState& s = appState();
    if (command == IDC_LEFT_DELETE) return s.leftPath;
    if (command == IDC_RIGHT_DELETE) return s.rightPath;
    return {};
}

// The report window's state; one run at a time.
struct SyncReport {
    const FunctionWords* words = nullptr;
    const OperationItem* current = nullptr;  // the file the worker reported last
    ULONG files = 0;
    ULONG started = 0;
    ULONG succeeded = 0;
    ULONG failed = 0;
    ULONGLONG bytesDone = 0;
    ULONGLONG bytesTotal = 0;
    Clock::time_point start;
    Clock::time_point lastStatus;
};
SyncReport gReport;

void showProgress() {
    const Clock::time_point now = Clock::now();
    if (now - gReport.start < kStatusDelay || now - gReport.lastStatus < kStatusRefresh) return;
    gReport.lastStatus = now;
    setConsoleStatus(formatText(
        "%s %lu of %lu files, %lu%%: %s", gReport.words->doing,
        static_cast<unsigned long>(gReport.started), static_cast<unsigned long>(gReport.files),
        static_cast<unsigned long>(progressArmPosition(gReport.bytesDone, gReport.bytesTotal)),
        terminalText(shownNameOf(*gReport.current)).c_str()));
}

// The worker reports a file before its function (mp1 its name) and after it (mp1 0);
// it sets the item's outcome before the second report.
void onProgress(MPARAM mp1, MPARAM mp2) {
    const OperationList& list = appState().operationList;
    if (mp1) {
        gReport.current = gReport.current ? gReport.current->next : list.first;
        ++gReport.started;
        if (gReport.current) showProgress();
        return;
    }
    gReport.bytesDone += SIZEFROMMP(mp2);
    if (!gReport.current) return;
    const bool succeeded = gReport.current->succeeded;
    ++(succeeded ? gReport.succeeded : gReport.failed);
    writeConsole(ConsoleStream::output, std::string(succeeded ? gReport.words->done : "failed") +
                                            " " + terminalText(shownNameOf(*gReport.current)) + "\n");
}

MRESULT syncReportProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WMU_OPERATION_PROGRESS: onProgress(mp1, mp2); return 0;
        case WMU_OPERATION_DONE: WinPostMsg(hwnd, WM_QUIT, 0, 0); return 0;
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

std::string lastLine() {
    std::string line =
        formatText("%lu %s, %lu failed", static_cast<unsigned long>(gReport.succeeded),
                   gReport.words->done, static_cast<unsigned long>(gReport.failed));
    const ULONG left = gReport.files - gReport.succeeded - gReport.failed;
    if (left) line += formatText(", %lu not attempted", static_cast<unsigned long>(left));
    return line + "\n";
}

// A delete that may not delete for good says which files no trash would take: the
// run would keep them and fail them.
bool wouldFail(const std::string& directory, int side, const OperationItem& item,
               bool deletePermanently) {
    if (directory.empty() || deletePermanently) return false;
    const std::string path = joinPath(directory, itemRelativePath(item, side, item.name));
    return DosQueryTrash(path.c_str()) == ERROR_NO_TRASH;
}

// A tree's dry run counts directories among what it would do.
bool listsDirectories() {
    for (const OperationItem* item = appState().operationList.first; item; item = item->next)
        if (item->kind == OperationKind::directory) return true;
    return false;
}

int listOnly(const ConsoleRequest& request, const FunctionWords& words, LONG count) {
    const std::string directory = deletedFrom(request.command);
    const int side = request.command == IDC_RIGHT_DELETE ? 1 : 0;
    long failing = 0;
    for (const OperationItem* item = appState().operationList.first; item; item = item->next) {
        const std::string name = terminalText(shownNameOf(*item));
        const bool fails = wouldFail(directory, side, *item, request.deletePermanently);
        if (fails) {
            ++failing;
            writeConsole(ConsoleStream::error,
                         name + ": " + terminalText(lastFailureReason()) + "\n");
        }
        writeConsole(ConsoleStream::output,
                     std::string("would ") + (fails ? "fail" : words.verb) + " " + name + "\n");
    }
    const long willDo = long(count) - failing;
    const bool entries = listsDirectories();
    std::string last = formatText("%ld %s would be %s", willDo,
                                  willDo == 1 ? (entries ? "entry" : "file")
                                              : (entries ? "entries" : "files"),
                                  words.done);
    if (failing) last += formatText(", %ld would fail", failing);
    writeConsole(ConsoleStream::output, last + " (dry run: nothing was changed)\n");
    if (failing)
        writeConsole(ConsoleStream::error,
                     "folvex: no trash can take the files that would fail; they are kept "
                     "unless --delete-permanently is given\n");
    return failing ? kExitSomeFailed : kExitAllSucceeded;
}

// Runs the worker with the report window as its progress dialog and serves its
// messages until it has ended.
int runWorker(const FunctionWords& words, LONG count) {
    AppState& s = appState();
    WinRegisterClass(0, "FolvexSyncReport", syncReportProc, 0, 0);
    const HWND report = WinCreateWindow(HWND_OBJECT, "FolvexSyncReport", "", 0, 0, 0, 0, 0, nullptr,
                                        HWND_TOP, 0, nullptr, nullptr);
    gReport = SyncReport{};
    gReport.words = &words;
    gReport.files = ULONG(count);
    gReport.bytesTotal = s.operationList.byteTotal;
    gReport.start = Clock::now();

    // As the progress dialog sets up a run, except that nothing pauses it: the file
    // boundaries stay open.
    s.moveByCopy =
        isMove(s.currentCommand) && !onSameFileSystem(s.leftPath.c_str(), s.rightPath.c_str()) ? 1
                                                                                               : 0;
    s.succeededCount = 0;
    s.progressDialog = report;
    s.continueFlag = 1;
    DosResetEventSem(s.workerEndedEvent, nullptr);
    DosPostEventSem(s.proceedEvent);
    const APIRET rc = startOperationWorker();
    // The worker posts WMU_OPERATION_DONE also when its thread could not be made.
    runMessageLoop(0);
    DosWaitEventSem(s.workerEndedEvent, SEM_INDEFINITE_WAIT);
    s.progressDialog = nullptr;
    WinDestroyWindow(report);
    setConsoleStatus("");

    if (rc != NO_ERROR) {
        writeConsole(ConsoleStream::error, "folvex: the file function could not be started\n");
        return kExitError;
    }
    writeConsole(ConsoleStream::output, lastLine());
    return gReport.succeeded == gReport.files ? kExitAllSucceeded : kExitSomeFailed;
}

}  // namespace

int runConsoleSync(const ConsoleRequest& request, const ConsoleComparison& comparison) {
    AppState& s = appState();
    s.selectionRule = request.selectionRule;
    applySelectionRule(comparison.container);
    s.currentCommand = request.command;
    return runOperationListSync(request, buildOperationList(comparison.container));
}

int runOperationListSync(const ConsoleRequest& request, LONG count) {
    AppState& s = appState();
    const FunctionWords& words = wordsFor(request.command);
    // A script deletes for good only when it asked to; the window asks instead.
    s.deletePermanently = request.deletePermanently ? 1 : 0;
    if (request.dryRun) return listOnly(request, words, count);
    if (count == 0) {
        writeConsole(ConsoleStream::output, formatText("0 %s, 0 failed\n", words.done));
        return kExitAllSucceeded;
    }
    return runWorker(words, count);
}
