// The process-wide state: one instance, set up by start-up, read and written by
// every part of the program.
#pragma once

#include <atomic>
#include <string>

#include "core/memory_blocks.h"
#include "platform/fonts.h"
#include "platform/files.h"
#include "platform/types.h"

struct FileEntry;
struct OperationItem;

// ---- command ids ------------------------------------------------------------------
constexpr USHORT IDC_CONTAINER = 257;
constexpr USHORT IDC_CHANGE_DIR = 2001;
constexpr USHORT IDC_SELECT = 2002;
constexpr USHORT IDC_COMPARE = 2003;
constexpr USHORT IDC_SUMMARY = 2004;
constexpr USHORT IDC_HELP = 2005;
constexpr USHORT IDC_LEFT_INFO = 2010;
constexpr USHORT IDC_RIGHT_INFO = 2020;
constexpr USHORT IDC_COPY_TO_RIGHT = 2100;
constexpr USHORT IDC_COPY_TO_LEFT = 2101;
constexpr USHORT IDC_FUNCTIONS = 2130;
constexpr USHORT IDC_LEFT_FUNCTIONS = 2131;
constexpr USHORT IDC_LEFT_OPEN = 2132;
constexpr USHORT IDC_LEFT_EDIT = 2133;
constexpr USHORT IDC_MOVE_TO_RIGHT = 2134;
constexpr USHORT IDC_LEFT_DELETE = 2135;
constexpr USHORT IDC_LEFT_PROTECT = 2136;
constexpr USHORT IDC_LEFT_UNPROTECT = 2137;
constexpr USHORT IDC_RIGHT_FUNCTIONS = 2141;
constexpr USHORT IDC_RIGHT_OPEN = 2142;
constexpr USHORT IDC_RIGHT_EDIT = 2143;
constexpr USHORT IDC_MOVE_TO_LEFT = 2144;
constexpr USHORT IDC_RIGHT_DELETE = 2145;
constexpr USHORT IDC_RIGHT_PROTECT = 2146;
constexpr USHORT IDC_RIGHT_UNPROTECT = 2147;
constexpr USHORT IDC_ABOUT = 3000;
constexpr USHORT IDC_CONFIGURE = 4000;

// ---- screening modes and selection rules (ids of their radio buttons) ----------------
constexpr USHORT MODE_COMMON_MISMATCHES = 1008;
constexpr USHORT MODE_ALL_MISMATCHES = 1009;
constexpr USHORT MODE_ALL_FILES = 1010;

constexpr USHORT SEL_DESELECT_ALL = 1101;
constexpr USHORT SEL_EQUAL = 1102;
constexpr USHORT SEL_LEFT_NEWER = 1103;
constexpr USHORT SEL_RIGHT_NEWER = 1104;
constexpr USHORT SEL_LEFT_ONLY = 1105;
constexpr USHORT SEL_RIGHT_ONLY = 1106;
constexpr USHORT SEL_ALL_LEFT = 1107;
constexpr USHORT SEL_ALL_RIGHT = 1108;

// ---- program messages --------------------------------------------------------------
constexpr ULONG WMU_OPERATION_DONE = 0x1000 + 1;
constexpr ULONG WMU_OPERATION_PROGRESS = 0x1000 + 2;
// Inside one large file: mp2 is the bytes of the current file done so far (mp1 0). The
// worker posts it a few times a second while it copies a file; the dialog's bar moves
// with it.
constexpr ULONG WMU_OPERATION_FILE_BYTES = 0x1000 + 3;
// Posted by the refresh job to the main client window once the last job has ended.
constexpr ULONG WMU_REFRESH_ENDED = 0x1000 + 4;
// Posted by a listing of the Select Directories dialog once it is done (mp1: its ticket).
constexpr ULONG WMU_DIRECTORY_LISTED = 0x1000 + 5;

// Lines of text the three summaries above the details view always hold; the band
// grows while the centre summary holds notes below them (AppState::summaryLines).
constexpr LONG kSummaryLines = 3;

// Every thread the program starts gets this much stack.
constexpr ULONG kThreadStackSize = 2048000;

// ---- records ------------------------------------------------------------------
// The head of a scan list. Its entries live in its blocks, which the merge hands on
// to the rows (they show the entries' names) and clearRows gives back.
// The directory a listing read, by device and inode, for a run to check that it acts
// on that directory still. known without a device: the name led elsewhere while it
// was listed, and no run may trust the listing.
struct DirectoryIdentity {
    ULONGLONG device = 0;
    ULONGLONG inode = 0;
    bool known = false;
};

struct FileListHead {
    FileEntry* next = nullptr;
    MemoryBlocks entries;
    DirectoryIdentity listed;  // set by each listing; kept by the merge
};

struct OperationList {
    OperationItem* first = nullptr;
    ULONGLONG byteTotal = 0;
};

struct Settings {
    std::string editorProgram;
    std::string compareProgram;
    FATTRS fontAttrs{};
    USHORT pointSize = 0;
    ULONG deleteToTrash = 1;  // Delete moves files to the trash; 0: it unlinks them
};

struct AppState {
    // Paths. Held as text without a length cut; the platform's limits are checked
    // where a path enters the program.
    std::string leftPath;
    std::string rightPath;
    std::string editLeftPath;
    std::string editRightPath;
    std::string fileMask = "*";

    // Modes.
    USHORT screeningMode = MODE_ALL_FILES;
    ULONG compareBySize = 0;
    ULONG exactTimes = 0;       // no time tolerance, whatever the file systems
    ULONG compareContents = 0;  // a background pass compares pairs of equal size
    // Whole trees: subdirectories walked, names beginning with '.' shown, and the
    // ';'-separated patterns of what is left out. Any of them makes a refresh walk
    // the tree; without them it lists the one level as always.
    ULONG includeSubdirectories = 0;
    ULONG showHidden = 0;
    std::string excludePatterns;
    USHORT selectionRule = SEL_LEFT_NEWER;
    USHORT currentCommand = 0;

    // Comparison.
    FileListHead leftList;
    FileListHead rightList;
    // What the rows of the details view point into: the scan entries of the last merge.
    MemoryBlocks rowTexts;
    std::atomic<ULONG> differenceCount{0};  // written by the refresh job
    std::atomic<ULONG> caseTwinCount{0};    // names with a case twin on their own side
    // The summary's line on tolerant time comparison ("" for exact times); written by
    // the refresh job inside the critical section.
    std::string timeToleranceNote;
    // What the last listing of each side passed over; written by the refresh job
    // inside the critical section.
    SkippedEntries leftSkipped;
    SkippedEntries rightSkipped;
    // A tree comparison's lines for the summary, in place of the skipped entries: what
    // was excluded or hidden, and the directories that could not be read ("" on one
    // level); written by the refresh job inside the critical section.
    std::string treeNote;
    // The summary's line on the contents pass: its progress, its outcome, or that it
    // was stopped ("" without a pass); written inside the critical section.
    std::string contentsNote;

    // Operations.
    OperationList operationList;
    std::atomic<ULONG> continueFlag{0};
    std::atomic<ULONG> succeededCount{0};
    // Set by the worker when its run changed anything on disk, a file that failed in
    // part among them (a move whose copy was made but whose delete failed).
    std::atomic<ULONG> diskChanged{0};
    ULONG moveByCopy = 0;
    // The answer to "delete permanently ?" given before the run, for files no trash
    // can take: -1 asks (the window), 0 keeps them and uses the trash even where the
    // settings turned it off (a script that did not ask to delete for good), 1 deletes
    // them (a script that did).
    int deletePermanently = -1;
    ULONG refreshAfter = 0;
    std::atomic<HWND> progressDialog{nullptr};
    HEV proceedEvent = 0;
    HEV workerEndedEvent = 0;

    // Settings (loaded from the user profile).
    Settings settings;

    // Windows.
    HWND hwndFrame = nullptr;
    HWND hwndClient = nullptr;
    HWND hwndContainer = nullptr;
    HWND hwndHelp = nullptr;
    HWND hwndPopup = nullptr;
    ULONG copyButtonsEnabled = 0;

    // Pointers: ptrCurrent is written by the worker threads and read on every mouse move.
    HPOINTER ptrArrow = 0;
    HPOINTER ptrWait = 0;
    std::atomic<HPOINTER> ptrCurrent{0};

    // Layout, in pixels.
    LONG cyMenu = 0;
    LONG cyRow = 0;
    LONG cyTopBand = 0;
    // Lines the summaries have room for: kSummaryLines, or the centre summary's lines
    // while it holds more (notes on times, case twins, contents). Main thread only.
    LONG summaryLines = kSummaryLines;
    LONG cxColumn = 0;
};

// The one instance.
AppState& appState();
// Puts every field back to its start value (tests use it between cases).
void resetAppState();
