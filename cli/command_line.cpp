// The command line without a window: the options, the usage text, and the comparison
// that --compare prints and --sync works on, made by the same scan and merge as the
// window's, into a details view that exists without a screen.
#include "cli/command_line.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/content_pass.h"
#include "core/operation_list.h"
#include "core/refresh_job.h"
#include "core/scan.h"
#include "core/selection_tracking.h"
#include "platform/console.h"
#include "platform/container.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "settings/profile_settings.h"
#include "cli/console_run.h"
#include "ui/startup.h"

#ifndef FOLVEX_VERSION
#define FOLVEX_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage = R"(Usage: folvex [LEFT RIGHT]
       folvex REMOVE_FOLVEX_NOW
       folvex --compare [-r] [--hidden] [--exclude PATTERNS] [--mask M] [--by-size]
                        [--exact-times] [--contents] [--show all|mismatches|common]
                        [--format text|json|csv] LEFT RIGHT
       folvex --sync --rule RULE ACTION [--dry-run] [--stop-on-error]
                     [--delete-permanently] [--mask M] [--by-size] [--exact-times] [--contents]
                     [--show all|mismatches|common] LEFT RIGHT
       folvex --help | --version

Compares two directories side by side and keeps them in step.

  folvex LEFT RIGHT        opens the window and compares LEFT with RIGHT at once
  folvex                   opens the window and asks for the two directories
  folvex REMOVE_FOLVEX_NOW removes the program's settings from the profile, after
                           asking

Without a window (no display needed; prompts go to standard error):
  --compare     prints the comparison as the window's details view holds it: one row
                per name (left name, size, date, time, marker, right ones), then the
                two directory summaries and the difference count.
                Exit status: 0 no differences, 1 differences, 2 an error.
  --sync        selects the rows of RULE as the Select dialog does and runs ACTION
                on the selected files, one line per file and a last line with what
                succeeded and failed. A failure prompt is answered Yes (go on).
                Exit status: 0 all succeeded, 1 some failed, 2 nothing could start.

Comparison options (both forms):
  --mask M      only files whose names match M (* and ?, case ignored; default *)
  --by-size     compares by size instead of date and time (>> then means larger)
  --exact-times compares times in two-second steps as they stand; without it, times
                a FAT or other coarse side cannot keep exactly (or keeps in local
                time, an hour off after a clock change) count as equal, as the
                window's "Exact times" does
  --contents    compares the contents of every pair of equal size, as the window's
                "Compare contents" does: equal contents count as equal whatever
                the times, different ones under equal times are marked <>
  -r, --recursive
                compares the whole trees: one row per path from the top (files of
                a directory before its subdirectories); a directory on one side
                only is a row ending in '/' with its files and bytes, followed by
                its contents; a directory and a file of one name are marked ><;
                a link to a directory is a row ending in " ->" and never entered
  --hidden      compares names beginning with '.' too
  --exclude PATTERNS
                passes over what matches one of the ';'-separated patterns
                (".git;node_modules;*.o;build/"): a pattern without '/' matches a
                name at any depth, one with '/' a path from the top, and one
                ending in '/' directories only; may be given more than once
  --show all         every row (the default)
  --show mismatches  every row but equal pairs
  --show common      only pairs whose files differ
  --format text|json|csv
                text is aligned for a terminal, with dates and sizes in your
                locale; json and csv have ISO 8601 times and sizes in bytes.

Sync options:
  --rule RULE   the rows to select, by the Select dialog's rules:
                  left         All SOURCE (every row with a left file)
                  right        All TARGET (every row with a right file)
                  left-only    All SOURCE not in TARGET
                  right-only   All TARGET not in SOURCE
                  left-newer   All SOURCE newer than TARGET (marker >>)
                  right-newer  All TARGET newer than SOURCE (marker <<)
                  equal        All SOURCE equal to TARGET
                  none         Deselect all (nothing is done)
  ACTION        one of --copy-to-right, --copy-to-left, --move-to-right,
                --move-to-left, --delete-left, --delete-right, --protect-left,
                --protect-right, --unprotect-left, --unprotect-right
  --dry-run     prints the files ACTION would work on and touches nothing; a file
                a delete would keep (no trash can take it) is listed as
                "would fail NAME", and the dry run then exits 1
  --stop-on-error
                answers No to the first failure prompt: the run ends there
  --delete-permanently
                deletes for good the files that no trash can take, and every file
                when the Configuration dialog turned "Delete to trash" off

Where deleted files go: to the trash of their own file system, as a file manager
puts them: files of the home file system to ~/.local/share/Trash, files of another
mounted file system to .Trash-UID (or .Trash/UID) at its top, from where a file
manager restores them. A trash is used only when it is your own directory. Without
--delete-permanently a file that no trash can take is kept and reported
"failed NAME" with the reason, and the run exits 1.

Examples:
  folvex --compare ~/work /media/backup/work
  folvex --compare --show mismatches --format csv src dst > differences.csv
  folvex --sync --rule left-newer --copy-to-right ~/work /media/backup/work
  folvex --sync --rule right-only --delete-right --dry-run ~/work /media/backup/work

LEFT is SOURCE and RIGHT is TARGET in the rule names; a relative directory counts
from the current one. Settings: $XDG_CONFIG_HOME/Folvex/profile.ini.
)";

struct NamedValue {
    const char* name;
    USHORT value;
};

constexpr NamedValue kRules[] = {
    {"left", SEL_ALL_LEFT},         {"right", SEL_ALL_RIGHT},
    {"left-only", SEL_LEFT_ONLY},   {"right-only", SEL_RIGHT_ONLY},
    {"left-newer", SEL_LEFT_NEWER}, {"right-newer", SEL_RIGHT_NEWER},
    {"equal", SEL_EQUAL},           {"none", SEL_DESELECT_ALL},
};

constexpr NamedValue kShows[] = {
    {"all", MODE_ALL_FILES},
    {"mismatches", MODE_ALL_MISMATCHES},
    {"common", MODE_COMMON_MISMATCHES},
};

constexpr NamedValue kActions[] = {
    {"--copy-to-right", IDC_COPY_TO_RIGHT},   {"--copy-to-left", IDC_COPY_TO_LEFT},
    {"--move-to-right", IDC_MOVE_TO_RIGHT},   {"--move-to-left", IDC_MOVE_TO_LEFT},
    {"--delete-left", IDC_LEFT_DELETE},       {"--delete-right", IDC_RIGHT_DELETE},
    {"--protect-left", IDC_LEFT_PROTECT},     {"--protect-right", IDC_RIGHT_PROTECT},
    {"--unprotect-left", IDC_LEFT_UNPROTECT}, {"--unprotect-right", IDC_RIGHT_UNPROTECT},
};

template <std::size_t N>
std::optional<USHORT> lookUp(const NamedValue (&table)[N], const std::string& name) {
    for (const NamedValue& entry : table)
        if (name == entry.name) return entry.value;
    return std::nullopt;
}

enum class Form { help, version, compare, sync };

std::optional<Form> formOf(const char* argument) {
    if (std::strcmp(argument, "--help") == 0) return Form::help;
    if (std::strcmp(argument, "--version") == 0) return Form::version;
    if (std::strcmp(argument, "--compare") == 0) return Form::compare;
    if (std::strcmp(argument, "--sync") == 0) return Form::sync;
    return std::nullopt;
}

int refuse(const std::string& why) {
    writeConsole(ConsoleStream::error,
                 "folvex: " + why + "\nTry 'folvex --help' for more information.\n");
    return kExitError;
}

// Reads the options after --compare or --sync; returns the exit status of a wrong
// command line, or -1 when the request is complete.
int parseRequest(int argc, const char* const* argv, ConsoleRequest* request) {
    std::vector<std::string> directories;
    bool ruleGiven = false;
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        std::string argument = argv[i];
        if (!optionsEnded && argument == "-r") argument = "--recursive";
        if (optionsEnded || argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            directories.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> attached;
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            attached = argument.substr(equals + 1);
            argument.erase(equals);
        }
        auto value = [&]() -> std::optional<std::string> {
            if (attached) return attached;
            if (i + 1 < argc) return std::string(argv[++i]);
            return std::nullopt;
        };
        auto noValue = [&] { return !attached; };

        if (argument == "--mask") {
            const auto mask = value();
            if (!mask || mask->empty()) return refuse("--mask needs a pattern");
            request->fileMask = *mask;
        } else if (argument == "--show") {
            const auto show = value();
            const auto mode = show ? lookUp(kShows, *show) : std::nullopt;
            if (!mode) return refuse("--show takes all, mismatches or common");
            request->screeningMode = *mode;
        } else if (argument == "--by-size" && noValue()) {
            request->compareBySize = 1;
        } else if (argument == "--exact-times" && noValue()) {
            request->exactTimes = 1;
        } else if (argument == "--contents" && noValue()) {
            request->compareContents = 1;
        } else if (argument == "--recursive" && noValue()) {
            request->recursive = true;
        } else if (argument == "--hidden" && noValue()) {
            request->hidden = true;
        } else if (argument == "--exclude") {
            const auto patterns = value();
            if (!patterns || patterns->empty()) return refuse("--exclude needs a pattern");
            request->excludes.push_back(*patterns);
        } else if (argument == "--format" && !request->sync) {
            const auto format = value();
            if (format && *format == "text")
                request->format = OutputFormat::text;
            else if (format && *format == "json")
                request->format = OutputFormat::json;
            else if (format && *format == "csv")
                request->format = OutputFormat::csv;
            else
                return refuse("--format takes text, json or csv");
        } else if (argument == "--rule" && request->sync) {
            const auto name = value();
            const auto rule = name ? lookUp(kRules, *name) : std::nullopt;
            if (!rule)
                return refuse(
                    "--rule takes left, right, left-only, right-only, left-newer, "
                    "right-newer, equal or none");
            request->selectionRule = *rule;
            ruleGiven = true;
        } else if (argument == "--dry-run" && request->sync && noValue()) {
            request->dryRun = true;
        } else if (argument == "--stop-on-error" && request->sync && noValue()) {
            request->stopOnError = true;
        } else if (argument == "--delete-permanently" && request->sync && noValue()) {
            request->deletePermanently = true;
        } else if (const auto action = lookUp(kActions, argument);
                   action && request->sync && noValue()) {
            if (request->command && request->command != *action)
                return refuse("--sync takes one action");
            request->command = *action;
        } else {
            return refuse("unknown option '" + std::string(argv[i]) + "' for " + argv[1]);
        }
    }
    if (directories.size() != 2) return refuse(std::string(argv[1]) + " needs LEFT and RIGHT");
    if (request->sync && !ruleGiven) return refuse("--sync needs --rule RULE");
    if (request->sync && !request->command)
        return refuse("--sync needs an action such as --copy-to-right");
    if (request->sync && request->wantsTree())
        return refuse("--recursive, --hidden and --exclude work with --compare only");
    request->leftArgument = directories[0];
    request->rightArgument = directories[1];
    return -1;
}

MRESULT consoleOwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_CONTROL:
            // The selected count stays right, as the main window keeps it.
            if (SHORT1FROMMP(mp1) == IDC_CONTAINER)
                onEmphasisNotify(appState().hwndContainer, mp1, mp2);
            return 0;
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// The details view without a screen: an object window with no widget, owned by a
// window that hears its selection notifications as the main window does.
HWND createConsoleContainer() {
    WinRegisterClass(0, "FolvexConsole", consoleOwnerProc, 0, 0);
    const HWND owner = WinCreateWindow(HWND_OBJECT, "FolvexConsole", "", 0, 0, 0, 0, 0, nullptr,
                                       HWND_TOP, 0, nullptr, nullptr);
    const HWND container =
        WinCreateWindow(HWND_OBJECT, WC_CONTAINER, nullptr, CCS_MULTIPLESEL | CCS_MINIRECORDCORE, 0,
                        0, 0, 0, owner, HWND_TOP, IDC_CONTAINER, nullptr, nullptr);
    if (container) installSelectionTracking(container, 0, 0);
    return container;
}

void destroyConsoleContainer(HWND container) {
    if (!container) return;
    const HWND owner = WinQueryWindow(container, QW_OWNER);
    clearRows(container);
    WinDestroyWindow(container);
    if (owner) WinDestroyWindow(owner);
}

// Scans both directories and merges them into the container's rows, as the refresh
// job does. False when a directory could not be read (the scan has said why).
bool compareDirectories(const ConsoleRequest& request, ConsoleComparison* comparison) {
    AppState& s = appState();
    s.fileMask = request.fileMask;
    s.screeningMode = request.screeningMode;
    s.compareBySize = request.compareBySize;
    s.exactTimes = request.exactTimes;
    s.compareContents = request.compareContents;
    s.leftPath = commandLineDirectory(request.leftArgument);
    s.rightPath = s.leftPath.empty() ? std::string() : commandLineDirectory(request.rightArgument);
    if (s.leftPath.empty() || s.rightPath.empty()) return false;

    SideScan left, right;
    left.list = &s.leftList;
    left.path = s.leftPath;
    left.mask = s.fileMask;
    right.list = &s.rightList;
    right.path = s.rightPath;
    right.mask = s.fileMask;
    listBothSides(&left, &right);
    // Each side that could not be read is told, the left one first.
    for (const SideScan* side : {&left, &right})
        if (!side->result) reportScanFailure(side->failure);
    comparison->left = DirectorySummary{left.path, left.files, left.bytes};
    comparison->right = DirectorySummary{right.path, right.files, right.bytes};
    // The merge consumes the lists whatever happened.
    const TimeTolerance tolerance = chooseTimeTolerance(left.path, right.path, s.exactTimes,
                                                        s.compareBySize, &s.timeToleranceNote);
    ContentCandidates candidates;
    comparison->differences = mergeIntoRows(s.screeningMode, s.compareBySize, tolerance,
                                            s.compareContents ? &candidates : nullptr);
    s.differenceCount = comparison->differences;
    // The window shows the rows first and the contents as they come in; a script
    // waits for the whole pass, which corrects rows and the count.
    if (s.compareContents && left.result && right.result) {
        startContentPass(std::move(candidates), left.path, right.path, s.fileMask, s.screeningMode);
        waitForContentPass();
        comparison->differences = s.differenceCount;
    }
    return left.result && right.result;
}

int runWithoutScreen(const ConsoleRequest& request) {
    const HAB hab = WinInitialize(WI_NOSCREEN);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    prepareAppState();
    loadCommandLineSettings();
    setConsoleAnswer(request.stopOnError ? MBID_NO : MBID_YES);
    AppState& s = appState();

    if (request.wantsTree()) {
        const int status = runTreeCommandLine(request);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        return status;
    }
    ConsoleComparison comparison;
    comparison.container = createConsoleContainer();
    s.hwndContainer = comparison.container;
    int status = kExitError;
    if (!comparison.container) {
        writeConsole(ConsoleStream::error, "folvex: the comparison could not be set up\n");
    } else if (compareDirectories(request, &comparison)) {
        if (request.sync) {
            status = runConsoleSync(request, comparison);
        } else {
            writeComparison(request, comparison);
            status = comparison.differences ? kExitDifferences : kExitNoDifferences;
        }
    }

    destroyConsoleContainer(comparison.container);
    s.hwndContainer = nullptr;
    freeOperationList(&s.operationList);
    DosCloseEventSem(s.proceedEvent);
    DosCloseEventSem(s.workerEndedEvent);
    s.proceedEvent = s.workerEndedEvent = 0;
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return status;
}

}  // namespace

bool isConsoleCommandLine(int argc, const char* const* argv) {
    return argc >= 2 && formOf(argv[1]).has_value();
}

int runConsoleCommandLine(int argc, const char* const* argv) {
    switch (*formOf(argv[1])) {
        case Form::help: writeConsole(ConsoleStream::output, kUsage); return 0;
        case Form::version:
            writeConsole(ConsoleStream::output, "folvex " FOLVEX_VERSION "\n");
            return 0;
        case Form::compare:
        case Form::sync: break;
    }
    ConsoleRequest request;
    request.sync = *formOf(argv[1]) == Form::sync;
    if (const int wrong = parseRequest(argc, argv, &request); wrong >= 0) return wrong;
    return runWithoutScreen(request);
}
