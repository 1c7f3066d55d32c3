/*
 * Starts the program, turns its command line into a first action, runs the message loop and takes
 * everything down again. A given pair of directories is walked before any window exists; then the
 * shared AppState is reset, the window and help are made, and the arguments are read a second time
 * to start the comparison or ask for directories. The dialog request is posted to the client
 * window, so it waits for the message loop. Shutdown runs the other way: commands are closed,
 * threads ended, then semaphores, windows and queue released.
 */
#include "ui/startup.h"

#include <cstdint>
#include <vector>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/content_pass.h"
#include "core/operation_list.h"
#include "core/refresh_job.h"
#include "core/scan.h"
#include "core/shared_boxes.h"
#include "core/status_texts.h"
#include "ops/operation_worker.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/help.h"
#include "platform/threads.h"
#include "platform/translation.h"
#include "platform/visible_text.h"
#include "platform/window.h"
#include "resources/program_resources.h"
#include "settings/profile_settings.h"
#include "resources/resource_ids.h"
#include "settings/profile_settings.h"
#include "ui/main_window.h"

namespace {

constexpr PCSZ kClassName = "Folvex";
constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON |
                              FCF_MAXBUTTON | FCF_SHELLPOSITION | FCF_TASKLIST | FCF_NOBYTEALIGN |
                              FCF_ICON | FCF_ACCELTABLE;
// Pins the combined styles to one value, so adding or dropping a flag stops the build until this
// number is changed too.
static_assert(kFrameFlags == 0xDC3B);

constexpr PCSZ kRemovalKeyword = "REMOVE_FOLVEX_NOW";
constexpr ULONG kHelpTableId = 258;

// Drops "." components, doubled separators and a trailing separator, so that the
// directory joins to its file names as every other path does. ".." stays: without
// the file system it cannot be resolved safely (a link may stand before it).
std::string tidyPath(const std::string& path) {
    // Splits at each '/' and joins the kept parts again: "/a//./b/" gives the parts a and b, so
    // "/a/b". The result always starts with '/', so the caller must pass a full path; one without
    // any parts becomes "/".
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    std::string tidy;
    for (const std::string& part : parts) tidy += "/" + part;
    return tidy.empty() ? "/" : tidy;
}

void refuseLongDirectory(const std::string& directory) {
    // The excerpt is limited twice: to the first 60 bytes of the path, then to 60 bytes of what
    // visibleText makes of them.
    const std::string text = formatText(
        "The directory given on the command line is %zu characters long; a path may have at "
        "most %zu.\n\n%.60s...",
        directory.size(), kMaxPathLength, visibleText(directory.substr(0, 60)).c_str());
    showWarning(HWND_DESKTOP, kProgramTitle, text.c_str());
}

StartRequest compareTwoDirectories(const char* left, const char* right) {
    AppState& s = appState();
    const std::string leftPath = commandLineDirectory(left);
    // The right argument is not looked at once the left is refused, so the user gets one warning
    // rather than two.
    const std::string rightPath = leftPath.empty() ? std::string() : commandLineDirectory(right);
    if (leftPath.empty() || rightPath.empty()) {
        // Refused: the user picks the directories instead.
        WinPostMsg(s.hwndClient, WM_COMMAND, MPFROMSHORT(IDC_CHANGE_DIR), 0);
        return StartRequest::chooseDirectories;
    }
    s.leftPath = leftPath;
    s.rightPath = rightPath;
    startRefreshJob();
    return StartRequest::compare;
}

// The directory that holds path ("/" for "/" itself).
std::string parentOf(const std::string& path) {
    // "/a/b" gives "/a"; "/a" has its slash at 0 and gives "/", where a plain substr would give an
    // empty path.
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// One folder, as a file manager's "Open with" hands it over: the user picks its
// partner, starting from the folder's own parent on the right.
StartRequest chooseAPartnerFor(const char* argument) {
    AppState& s = appState();
    const std::string directory = commandLineDirectory(argument);
    // A refused directory leaves the committed paths as they were, and the dialog is still opened.
    // Otherwise both paths change inside one critical section, since a refresh job may read them
    // as a pair.
    if (!directory.empty()) {
        DosEnterCritSec();
        s.leftPath = directory;
        s.rightPath = parentOf(directory);
        DosExitCritSec();
    }
    WinPostMsg(s.hwndClient, WM_COMMAND, MPFROMSHORT(IDC_CHANGE_DIR), 0);
    return StartRequest::chooseDirectories;
}

StartRequest oneArgument(const char* argument) {
    // Zero means the argument matches the keyword; any other argument is taken as a directory.
    // Answering no leaves an empty window with no dialog requested.
    if (compareNames(argument, kRemovalKeyword) != 0) return chooseAPartnerFor(argument);
    if (!askYesNo(HWND_DESKTOP, kProgramTitle, TEXT_NOOP("Remove Folvex Settings ?")))
        return StartRequest::emptyWindow;
    removeSettings();
    return StartRequest::endProgram;
}

void closeMainWindow() {
    AppState& s = appState();
    // The rows own their texts; the view frees only the records.
    if (s.hwndContainer) clearRows(s.hwndContainer);
    WinDestroyWindow(s.hwndFrame);
    s.hwndFrame = s.hwndClient = s.hwndContainer = nullptr;
}

}  // namespace

void prepareAppState() {
    // The reset comes first because everything below fills fields of the fresh state, and the band
    // height reads summaryLines from it.
    resetAppState();
    setCommandsClosed(false);
    AppState& s = appState();
    s.settings.editorProgram = "E.EXE";
    s.settings.compareProgram = "Sidediff.EXE";
    // Both events start unposted, so a wait blocks until some thread posts them.
    DosCreateEventSem(nullptr, &s.proceedEvent, 0, FALSE);
    DosCreateEventSem(nullptr, &s.workerEndedEvent, 0, FALSE);
    s.ptrArrow = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
    s.ptrWait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
    s.ptrCurrent = s.ptrArrow;
    s.hwndPopup = nullptr;
    // Read once: a later change of the system's metrics shows after a restart.
    s.cyMenu = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
    // With a menu height of 20 and a dialog frame of 4, a row is 2 * 4 + 20 = 28; two summary
    // lines then make the top band 2 * 20 + 2 * 28 = 96.
    s.cyRow = 2 * WinQuerySysValue(HWND_DESKTOP, SV_CYDLGFRAME) + s.cyMenu;
    s.cyTopBand = s.summaryLines * s.cyMenu + 2 * s.cyRow;
}

HWND createMainWindow(HAB hab) {
    AppState& s = appState();
    WinRegisterClass(hab, kClassName, mainWindowProc, CS_SIZEREDRAW, 4);
    ULONG flags = kFrameFlags;
    HWND client = nullptr;
    // The style of 0 leaves the frame hidden until folvexMain shows it. The window procedure
    // already gets messages during this call, before hwndFrame and hwndClient are stored, so it
    // must not rely on them while being created.
    s.hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, kClassName, kProgramTitle, 0,
                                     NULLHANDLE, ID_FOLVEX, &client);
    s.hwndClient = client;
    return s.hwndFrame;
}

void createHelp(HAB hab) {
    AppState& s = appState();
    HELPINIT init{};
    init.cb = 44;
    init.ulReturnCode = 0;
    init.pszTutorialName = nullptr;
    // A high word of 0xFFFF marks the value as a resource id in the low word, not an address: id
    // 258 gives 0xFFFF0102.
    init.phtHelpTable = reinterpret_cast<PVOID>(std::uintptr_t{0xFFFF0000u | kHelpTableId});
    init.hmodHelpTableModule = NULLHANDLE;
    init.hmodAccelActionBarModule = NULLHANDLE;
    init.idAccelTable = 0;
    init.idActionBar = 0;
    init.pszHelpWindowTitle = TEXT_NOOP("Folvex Help");
    init.fShowPanelId = 0;
    init.pszHelpLibraryName = "Folvex.hlp";
    s.hwndHelp = WinCreateHelpInstance(hab, &init);
    // Help is tied to the frame, so the main window must exist by now. Without a help instance the
    // user is warned and the program goes on.
    if (s.hwndHelp) {
        WinAssociateHelpInstance(s.hwndHelp, s.hwndFrame);
        return;
    }
    WinAlarm(HWND_DESKTOP, WA_NOTE);
    showWarning(HWND_DESKTOP, kProgramTitle, TEXT_NOOP("Could not initialize help sytem."));
}

namespace {

// A directory named on the command line, as a full path.
std::string fullDirectoryPath(const std::string& argument) {
    // With "/home/u" as current directory, "docs" becomes "/home/u/docs", and "" or "." becomes
    // "/home/u". Unlike in the dialog's path fields, "~" is not expanded here and ".." is kept.
    const std::string absolute = !argument.empty() && argument[0] == '/'
                                     ? argument
                                     : queryCurrentDirectory() + "/" + argument;
    return tidyPath(absolute);
}

}  // namespace

void walkAheadOfTheWindow(int argc, const char* const* argv) {
    // Three entries mean the program name and two directories; with any other count there is
    // nothing to walk yet.
    if (argc != 3) return;
    // What is set here is set anew once the window is made.
    loadComparisonChoices();
    AppState& s = appState();
    s.leftPath = fullDirectoryPath(argv[1]);
    s.rightPath = fullDirectoryPath(argv[2]);
    // A path over the limit just skips the early walk. No window system is up to show a warning,
    // which comes later from commandLineDirectory.
    if (s.leftPath.size() <= kMaxPathLength && s.rightPath.size() <= kMaxPathLength)
        startWalkAhead();
}

std::string commandLineDirectory(const std::string& argument) {
    const std::string directory = fullDirectoryPath(argument);
    // An empty result means the user has already been told of the refusal, so callers need no
    // message of their own.
    if (directory.size() > kMaxPathLength) {
        refuseLongDirectory(directory);
        return {};
    }
    return directory;
}

StartRequest interpretCommandLine(int argc, const char* const* argv) {
    if (argc == 3) return compareTwoDirectories(argv[1], argv[2]);
    if (argc == 2) return oneArgument(argv[1]);
    // No arguments, or more than two, lead to the directory dialog; surplus arguments are not
    // read.
    WinPostMsg(appState().hwndClient, WM_COMMAND, MPFROMSHORT(IDC_CHANGE_DIR), 0);
    return StartRequest::chooseDirectories;
}

void runMessageLoop(HAB hab) {
    QMSG qmsg{};
    while (WinGetMsg(hab, &qmsg, nullptr, 0, 0)) WinDispatchMsg(hab, &qmsg);
}

void shutDown(HAB hab, HMQ hmq) {
    AppState& s = appState();
    // Nothing a running thread uses may go first; the waits keep serving messages, so
    // a worker's prompt can still be answered.
    setCommandsClosed(true);
    // Jobs are told to stop before the wait, so that it need not last for a whole scan.
    stopRefreshJobs();
    waitForRefreshJob();
    // A reader stuck on a mount that no longer answers is not waited for.
    leaveContentPass();
    // The worker's end is awaited before its event is closed and the operation list freed below.
    if (isOperationWorkerRunning()) DosWaitEventSem(s.workerEndedEvent, SEM_INDEFINITE_WAIT);

    freeOperationList(&s.operationList);
    DosCloseEventSem(s.proceedEvent);
    DosCloseEventSem(s.workerEndedEvent);
    s.proceedEvent = s.workerEndedEvent = 0;
    if (s.hwndHelp) WinDestroyHelpInstance(s.hwndHelp);
    s.hwndHelp = nullptr;
    // Windows go before the message queue they depend on, and the queue before the anchor block.
    closeMainWindow();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

int folvexMain(int argc, const char* const* argv) {
    // Runs ahead of all window set-up so that the walk gains that time; prepareAppState later
    // resets the state it filled.
    walkAheadOfTheWindow(argc, argv);
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    registerProgramResources();
    prepareAppState();
    createMainWindow(hab);
    WinShowWindow(appState().hwndFrame, TRUE);
    createHelp(hab);
    // After the settings are removed the process ends right here, without entering the message
    // loop or shutDown.
    if (interpretCommandLine(argc, argv) == StartRequest::endProgram) DosExit(EXIT_PROCESS, 0);
    WinSetFocus(HWND_DESKTOP, appState().hwndContainer);
    runMessageLoop(hab);
    shutDown(hab, hmq);
    return 0;
}
