// The operation worker: one file function, file by file, over the operation list.
//
// Thread rules. The worker talks to the progress dialog only by posting; prompts are
// shown by the main thread while the worker waits for the answer. continueFlag is
// read only at the loop test, so a Cancel given while a prompt is up stays in force
// whatever the answer. The list and its names are read for the whole run, which is
// why a second run is refused until this one has signalled its end.
#include "ops/operation_worker.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/app_state.h"
#include "core/compare_program.h"
#include "core/operation_list.h"
#include "core/shared_boxes.h"
#include "core/tree_operation.h"
#include "ops/compare_window.h"
#include "platform/failure_reason.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "platform/translation.h"
#include "platform/visible_text.h"
#include "platform/window.h"

namespace {

enum class Action { Compare, Copy, Move, Delete, Protect, Unprotect, Open, Edit };

struct Direction {
    USHORT command;
    bool fromLeft;  // the source directory is the left one
    Action action;
};

constexpr Direction kDirections[] = {
    {IDC_COMPARE, true, Action::Compare},
    {IDC_COPY_TO_RIGHT, true, Action::Copy},
    {IDC_COPY_TO_LEFT, false, Action::Copy},
    {IDC_LEFT_OPEN, true, Action::Open},
    {IDC_LEFT_EDIT, true, Action::Edit},
    {IDC_MOVE_TO_RIGHT, true, Action::Move},
    {IDC_LEFT_DELETE, true, Action::Delete},
    {IDC_LEFT_PROTECT, true, Action::Protect},
    {IDC_LEFT_UNPROTECT, true, Action::Unprotect},
    {IDC_RIGHT_OPEN, false, Action::Open},
    {IDC_RIGHT_EDIT, false, Action::Edit},
    {IDC_MOVE_TO_LEFT, false, Action::Move},
    {IDC_RIGHT_DELETE, false, Action::Delete},
    {IDC_RIGHT_PROTECT, false, Action::Protect},
    {IDC_RIGHT_UNPROTECT, false, Action::Unprotect},
};

const Direction* findDirection(USHORT command) {
    for (const Direction& d : kDirections)
        if (d.command == command) return &d;
    return nullptr;
}

bool isCounted(Action action) {
    return action != Action::Compare && action != Action::Open && action != Action::Edit;
}

bool changesFiles(Action action) {
    return action == Action::Copy || action == Action::Move || action == Action::Delete;
}

// What a run works with, taken once when it starts.
struct RunSetup {
    USHORT command = 0;
    std::string leftPath;
    std::string rightPath;
    std::string editorProgram;
    std::string compareProgram;
    ULONG deleteToTrash = 1;
    int deletePermanently = -1;  // as AppState holds it
    ULONG moveByCopy = 0;
    HWND progressDialog = nullptr;
    // The directories the listing read, checked before the run acts on them.
    DirectoryIdentity leftListed;
    DirectoryIdentity rightListed;
};

RunSetup takeRunSetup() {
    const AppState& app = appState();
    RunSetup setup;
    setup.command = app.currentCommand;
    setup.leftPath = app.leftPath;
    setup.rightPath = app.rightPath;
    setup.editorProgram = app.settings.editorProgram;
    setup.compareProgram = app.settings.compareProgram;
    setup.deleteToTrash = app.settings.deleteToTrash;
    setup.deletePermanently = app.deletePermanently;
    setup.moveByCopy = app.moveByCopy;
    setup.leftListed = app.leftList.listed;
    setup.rightListed = app.rightList.listed;
    setup.progressDialog = app.progressDialog.load();
    return setup;
}

std::atomic<bool> gWorkerRunning{false};
// Written by the starter before the thread exists and read by that thread once; the
// running flag keeps the next starter away until then.
RunSetup gPreparedRun;
bool gRunPrepared = false;

// Whole trees: the directories from a held top down to the current item's, on one
// side, each opened below the one before it.
struct HeldChain {
    const HeldDirectory* top = nullptr;
    int side = 0;  // 0 left, 1 right
    std::vector<const OperationDirectory*> path;
    std::vector<std::unique_ptr<HeldDirectory>> levels;

    // The directory held at that depth: the top at 0.
    const HeldDirectory& at(std::size_t depth) const { return depth ? *levels[depth - 1] : *top; }
};

// A directory the run made on the target side: once its contents are in place it gets
// the source directory's mode and times.
struct MadeDirectory {
    const OperationDirectory* directory;
    ULONG mode;
    LONGLONG accessNs;
    LONGLONG writeNs;
};

// The per-run buffers and records.
struct RunBuffers {
    // The paths prompts show and external programs get, and the paths the file
    // functions act on: through the directories opened once for the run.
    std::string sourcePath;
    std::string targetPath;
    std::string sourceEntry;
    std::string targetEntry;
    HeldDirectory sourceDirectory;
    HeldDirectory targetDirectory;
    // A directory of the run is not the one the listing read (it was replaced, or a
    // link put in its place): the run acts on neither.
    bool directoryChanged = false;
    // The files come from a listing, which saw which of them were links.
    bool entriesListed = false;
    // The directories that hold the current item's entries on each side: the run's
    // own on one level, a directory of a chain in a tree.
    const HeldDirectory* sourceHeld = nullptr;
    const HeldDirectory* targetHeld = nullptr;
    HeldChain sourceChain;
    HeldChain targetChain;
    // Why the current item's directories could not be reached ("" when they are held).
    std::string unreachable;
    std::vector<MadeDirectory> made;
    std::unordered_map<const OperationDirectory*, DirectoryIdentity> madeAs;
    // A move: the source directories it empties go, and what it makes is made durable
    // before a source file goes.
    bool moving = false;
    std::string messageText;
    std::string sessionArguments;
    STARTDATA startData{};
    FILESTATUS3 status{};
    // Where no trash can take a file, the user is asked once per run whether such
    // files are deleted permanently: -1 not asked yet, then the answer.
    int deletePermanently = -1;
    // The run's copies; it also remembers which directories were cleaned of the
    // leftovers of killed copies.
    CopyGroup copies;
    // The current file's copy was stopped by a Cancel: nobody is asked about it.
    bool stopped = false;
    // Source and target are one directory, perhaps under two spellings: a copy or move
    // of a name onto itself there would do nothing, or replace the file with itself,
    // and report it done.
    bool sameDirectory = false;
};

// While one file's content is copied the dialog is told the bytes done a few times a
// second, not per block.
constexpr auto kFileBytesInterval = std::chrono::milliseconds(200);

CopyGroup::Progress fileBytesReporter(HWND progressDialog) {
    if (!progressDialog) return {};
    return [progressDialog, last = std::chrono::steady_clock::now()](ULONGLONG done) mutable {
        const auto now = std::chrono::steady_clock::now();
        if (now - last < kFileBytesInterval) return;
        last = now;
        WinPostMsg(progressDialog, WMU_OPERATION_FILE_BYTES, 0, MPFROMSIZE(done));
    };
}

template <typename... Texts>
std::string formatText(const char* english, const Texts&... texts) {
    const std::string translated = translateFormat(english);
    const char* format = translated.c_str();
    const int length = std::snprintf(nullptr, 0, format, texts.c_str()...);
    if (length <= 0) return {};
    std::string text(std::size_t(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, texts.c_str()...);
    return text;
}

bool fitsPlatform(const std::string& path, const std::string& name) {
    return path.size() <= kMaxPathLength && name.size() <= kMaxNameLength;
}

bool isRegularFile(const std::string& path) {
    FILESTATUS3 status{};
    if (DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status) != NO_ERROR)
        return false;
    if ((status.attrFile & (FILE_DIRECTORY | FILE_SYSTEM)) == 0) return true;
    setFailureReason("it is not a regular file");
    return false;
}

// xdg-open, the editor of last resort, opens one file and refuses a second argument.
bool takesOneFile(const std::string& program) {
    const std::size_t slash = program.rfind('/');
    return program.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos,
                           "xdg-open") == 0;
}

// Edit and compare: the program gets the two paths as two arguments. The selected
// file must still be there; the other one need not exist.
bool startSession(RunBuffers& run, const std::string& program, bool partnerShown) {
    if (!isRegularFile(run.sourcePath)) return false;
    run.sessionArguments = run.sourcePath + " " + run.targetPath;
    run.startData.PgmName = program.c_str();
    run.startData.PgmInputs = run.sessionArguments.c_str();
    run.startData.PgmArguments = {run.sourcePath, run.targetPath};
    // A row without a file on the other side hands the program none there: what the
    // path reaches now (a file that came since the scan, or one that a case-blind file
    // system finds under another case) is a file of no row or of another row.
    FILESTATUS3 status{};
    const bool otherExists =
        DosQueryPathInfo(run.targetPath.c_str(), FIL_STANDARD, &status, sizeof status) == NO_ERROR;
    if (takesOneFile(program) || (!partnerShown && otherExists))
        run.startData.PgmArguments.pop_back();
    ULONG sessionId = 0;
    PID pid = 0;
    return DosStartSession(&run.startData, &sessionId, &pid) == NO_ERROR;
}

// A row that shows a file on the other side replaces that file; one that shows none
// replaces nothing, whatever is found there now (a file that appeared since the scan,
// or one a case-blind file system takes for the same name).
ULONG copyOptions(bool replace) {
    return replace ? DCPY_EXISTING : 0;
}

// What the listing saw at the source, for the copy to check as it opens it.
ULONG listedKind(const RunBuffers& run, const OperationItem& item) {
    if (!run.entriesListed) return 0;
    return item.isLink ? DCPY_LISTED_LINK : DCPY_LISTED_FILE;
}

// One file copied as a group of its own (copies of a copy run go by larger groups).
APIRET copyOneFile(RunBuffers& run, const RunSetup& setup, bool replace, bool durableName) {
    run.copies.discard();
    if (run.copies.prepare(run.sourceEntry.c_str(), run.targetEntry.c_str(), copyOptions(replace),
                           fileBytesReporter(setup.progressDialog)) == ERROR_INTERRUPT) {
        run.copies.discard();
        run.stopped = true;
        return ERROR_INTERRUPT;
    }
    run.copies.makeDurable();
    const APIRET rc = run.copies.commit(0, durableName);
    run.copies.discard();
    return rc;
}

// The copy of a move: the source goes only once its copy and the copy's name are on
// disk, so that a crash cannot leave the file in neither directory.
APIRET copyThenDelete(RunBuffers& run, const RunSetup& setup, bool replace) {
    const APIRET rc = copyOneFile(run, setup, replace, /*durableName=*/true);
    if (rc != NO_ERROR) return rc;
    return DosDelete(run.sourceEntry.c_str());
}

APIRET moveFile(RunBuffers& run, const RunSetup& setup, bool replace) {
    if (setup.moveByCopy) return copyThenDelete(run, setup, replace);
    const APIRET rc =
        DosMove(run.sourceEntry.c_str(), run.targetEntry.c_str(), replace ? DMOV_EXISTING : 0);
    if (rc == ERROR_NOT_SAME_DEVICE) return copyThenDelete(run, setup, replace);
    return rc;
}

// Delete goes to the trash unless the user turned that off. The delete that ends a
// move done as copy then delete is no deletion of the user's: it unlinks. Nothing is
// deleted for good without a yes: the user's in the window, or the script's given
// before the run; a script's No also keeps the trash on whatever the settings say.
APIRET deleteFile(RunBuffers& run, const RunSetup& setup, const OperationItem& item) {
    // A directory goes for good only through the descriptors held, and only with what
    // it holds now.
    const auto deleteForGood = [&] {
        return item.kind == OperationKind::directory ? run.sourceHeld->removeTree(item.name)
                                                     : DosDelete(run.sourceEntry.c_str());
    };
    // A read-only file is never deleted, nor taken to the trash inside its directory.
    if (item.kind == OperationKind::directory)
        if (const APIRET rc = run.sourceHeld->refuseReadOnlyFileIn(item.name)) return rc;
    if (!setup.deleteToTrash && setup.deletePermanently != 0) return deleteForGood();
    const APIRET rc = DosDeleteToTrash(run.sourceEntry.c_str(), run.sourcePath.c_str());
    if (rc != ERROR_NO_TRASH) return rc;
    if (run.deletePermanently < 0) run.deletePermanently = setup.deletePermanently;
    if (run.deletePermanently < 0) {
        const std::string question = formatText(
            "%s cannot be moved to the trash: %s. Delete it, and every other such file of "
            "this run, permanently ?",
            visibleText(run.sourcePath), lastFailureReason());
        run.deletePermanently = askYesNo(HWND_DESKTOP, kProgramTitle, question.c_str()) ? 1 : 0;
    }
    return run.deletePermanently ? deleteForGood() : rc;
}

// The path protect and unprotect act on: a file listed as a file is reached without
// following a link, so a link that took its place after the listing carries no change
// out of the tree (it is no regular file, and is refused as one); a file listed as a
// link is reached through it, as the row showed it.
struct ProtectedPath {
    HFILE entry = -1;
    std::string path;
    ~ProtectedPath() {
        if (entry >= 0) DosClose(entry);
    }
};

APIRET holdProtectedPath(const RunBuffers& run, const OperationItem& item, ProtectedPath* held) {
    held->path = run.sourceEntry;
    if (item.isLink) return NO_ERROR;
    const APIRET rc = run.sourceHeld->holdEntry(item.name, &held->entry);
    if (rc == NO_ERROR) held->path = run.sourceHeld->pathOfHeldEntry(held->entry, item.name);
    return rc;
}

APIRET protectFile(RunBuffers& run, const OperationItem& item) {
    ProtectedPath held;
    APIRET rc = holdProtectedPath(run, item, &held);
    if (rc != NO_ERROR) return rc;
    HFILE file = -1;
    ULONG action = 0;
    rc = DosOpen(held.path.c_str(), &file, &action, 0, 0,
                 OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                 OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE, nullptr);
    if (rc != NO_ERROR) return rc;
    rc = DosQueryFileInfo(file, FIL_STANDARD, &run.status, sizeof run.status);
    if (rc == NO_ERROR) {
        run.status.attrFile |= FILE_READONLY;
        rc = DosSetFileInfo(file, FIL_STANDARD, &run.status, sizeof run.status);
    }
    DosClose(file);
    return rc;
}

APIRET unprotectFile(RunBuffers& run, const OperationItem& item) {
    ProtectedPath held;
    APIRET rc = holdProtectedPath(run, item, &held);
    if (rc != NO_ERROR) return rc;
    rc = DosQueryPathInfo(held.path.c_str(), FIL_STANDARD, &run.status, sizeof run.status);
    if (rc != NO_ERROR) return rc;
    run.status.attrFile &= ~FILE_READONLY;
    return DosSetPathInfo(held.path.c_str(), FIL_STANDARD, &run.status, sizeof run.status, 0);
}

bool openFile(RunBuffers& run) {
    run.sessionArguments = run.sourcePath;
    const HOBJECT object = WinQueryObject(run.sessionArguments.c_str());
    if (!object) return false;
    return WinSetObjectData(object, "OPEN=DEFAULT") == TRUE;
}

// A path the platform cannot take is refused for that file, never cut.
bool pathsFit(const RunBuffers& run, Action action, const std::string& name) {
    if (!fitsPlatform(run.sourcePath, name)) return false;
    const bool usesTarget = action == Action::Copy || action == Action::Move ||
                            action == Action::Edit || action == Action::Compare;
    return !usesTarget || fitsPlatform(run.targetPath, name);
}

// A file that became a link, stopped being one or became another kind since the
// listing is not the file its row showed: the function leaves it alone.
bool entryAsListed(const RunBuffers& run, Action action, const OperationItem& item) {
    if (!run.entriesListed || !isCounted(action)) return true;
    if (item.kind == OperationKind::directory) {
        if (run.sourceHeld->holdsDirectory(item.name)) return true;
        setFailureReason("the directory changed since it was listed");
        return false;
    }
    if (run.sourceHeld->holdsAsListed(item.name, item.isLink)) return true;
    setFailureReason("the file changed since it was listed");
    return false;
}

bool carryOut(RunBuffers& run, const RunSetup& setup, Action action, const OperationItem& item) {
    if (!pathsFit(run, action, item.name)) {
        setFailureReason("the path is too long");
        return false;
    }
    const bool replace = !item.partnerName.empty();
    if (run.directoryChanged && isCounted(action)) {
        setFailureReason("the directory changed since it was listed");
        return false;
    }
    if (!item.refusal.empty()) {
        setFailureReason(item.refusal.c_str());
        return false;
    }
    if (!run.unreachable.empty()) {
        setFailureReason(run.unreachable.c_str());
        return false;
    }
    if (!entryAsListed(run, action, item)) return false;
    // A name onto itself in one directory is the file itself, whatever inode numbers
    // the file system gives its two spellings.
    const bool ontoItself = item.partnerName.empty() || item.partnerName == item.name;
    if (run.sameDirectory && ontoItself && (action == Action::Copy || action == Action::Move)) {
        setFailureReason("source and target are the same file");
        return false;
    }
    // A directory row of a copy or move is in place once its directory is held on
    // both sides (setPaths made it); its files are items of their own.
    if (item.kind == OperationKind::directory && action != Action::Delete) {
        if (item.incomplete.empty()) return true;
        setFailureReason(item.incomplete.c_str());
        return false;
    }
    switch (action) {
        case Action::Compare:
            if (compareUsesOwnView(setup.compareProgram)) {
                runOnMainThread([&] { openCompareWindow(run.sourcePath, run.targetPath); });
                return true;
            }
            return startSession(run, setup.compareProgram, true);
        // A copy run takes its files by groups (copyItems); this is one on its own.
        case Action::Copy: return copyOneFile(run, setup, replace, false) == NO_ERROR;
        case Action::Move: return moveFile(run, setup, replace) == NO_ERROR;
        case Action::Delete: return deleteFile(run, setup, item) == NO_ERROR;
        case Action::Protect: return protectFile(run, item) == NO_ERROR;
        case Action::Unprotect: return unprotectFile(run, item) == NO_ERROR;
        case Action::Open: return openFile(run);
        case Action::Edit: return startSession(run, setup.editorProgram, replace);
    }
    return false;
}

std::string failurePrompt(const RunBuffers& run, const RunSetup& setup, Action action) {
    // The real bytes stay with the file functions; the prompt shows what a reader can see.
    const std::string source = visibleText(run.sourcePath);
    const std::string target = visibleText(run.targetPath);
    switch (action) {
        case Action::Compare:
            return formatText("Couldn't compare %s and %s with %s. Continue with remaining files ?",
                              source, target, visibleText(setup.compareProgram));
        case Action::Copy:
            return formatText("Couldn't copy %s to %s. Continue with remaining files ?", source,
                              target);
        case Action::Move:
            return formatText("Couldn't move %s to %s. Continue with remaining files ?", source,
                              target);
        case Action::Delete:
            return formatText("Couldn't delete %s. Continue with remaining files ?", source);
        case Action::Protect:
            return formatText("Couldn't protect %s. Continue with remaining files ?", source);
        case Action::Unprotect:
            return formatText("Couldn't remove protection on %s. Continue with remaining files ?",
                              source);
        case Action::Open:
            return formatText("Couldn't open %s. Continue with remaining files ?", source);
        case Action::Edit:
            return formatText("Couldn't edit %s with %s. Continue with remaining files ?", source,
                              visibleText(setup.editorProgram));
    }
    return {};
}

void reportBefore(const RunSetup& setup, const OperationItem& item) {
    if (setup.progressDialog)
        WinPostMsg(setup.progressDialog, WMU_OPERATION_PROGRESS, MPFROMP(shownNameOf(item).c_str()),
                   MPFROMSIZE(item.size));
}

void reportAfter(const RunSetup& setup, const OperationItem& item) {
    if (setup.progressDialog)
        WinPostMsg(setup.progressDialog, WMU_OPERATION_PROGRESS, 0, MPFROMSIZE(item.size));
}

// Leaves the deepest directory of a chain. A move leaves behind no directory of the
// source that it emptied and made on the target: it moved that directory. One it could
// not make there stays, empty or not: its move failed.
void leaveDirectory(RunBuffers& run, HeldChain& chain) {
    const OperationDirectory* directory = chain.path.back();
    chain.levels.pop_back();
    chain.path.pop_back();
    if (run.moving && &chain == &run.sourceChain && run.madeAs.count(directory))
        chain.at(chain.path.size()).removeIfEmpty(directory->names[chain.side]);
}

// Holds the directories from the top down to directory on the chain's side, each opened
// below the one before it without following a link, and each the directory the walk
// listed (or the run made). Where the walk found none on a copy's or move's target
// side, the directory is made with its source's mode. False, with the reason, when one
// cannot be reached; the chain then holds those above it.
bool reachDirectory(RunBuffers& run, HeldChain& chain, const OperationDirectory* directory,
                    bool makeMissing) {
    std::vector<const OperationDirectory*> wanted;
    for (const OperationDirectory* d = directory; d; d = d->parent.get()) wanted.push_back(d);
    std::reverse(wanted.begin(), wanted.end());
    std::size_t common = 0;
    while (common < chain.path.size() && common < wanted.size() &&
           chain.path[common] == wanted[common])
        ++common;
    while (chain.path.size() > common) leaveDirectory(run, chain);
    const int side = chain.side;
    for (std::size_t i = common; i < wanted.size(); ++i) {
        const OperationDirectory* d = wanted[i];
        const HeldDirectory& parent = chain.at(i);
        auto held = std::make_unique<HeldDirectory>();
        DirectoryIdentity expected = d->listed[side];
        // What the run made is on the target side only: the source's directory of the
        // same row is still the one the walk listed.
        const auto made =
            &chain == &run.targetChain ? run.madeAs.find(d) : run.madeAs.end();
        if (made != run.madeAs.end()) expected = made->second;
        if (d->present[side] || made != run.madeAs.end()) {
            if (held->openBelow(parent, d->names[side]) != NO_ERROR) return false;
            if (expected.known && !held->is(expected.device, expected.inode)) {
                setFailureReason("the directory changed since it was listed");
                return false;
            }
        } else if (makeMissing && run.sourceChain.path.size() > i &&
                   run.sourceChain.path[i] == d) {
            const HeldDirectory& source = *run.sourceChain.levels[i];
            MadeDirectory record{d, d->modes[1 - side], 0, 0};
            if (!source.queryTimes(&record.accessNs, &record.writeNs)) {
                setFailureReason("the source directory cannot be read");
                return false;
            }
            if (held->makeBelow(parent, d->names[side], record.mode) != NO_ERROR) return false;
            // A move deletes its source files once their copies' names are on disk: the
            // directory that holds such a name must be there too.
            if (run.moving) parent.makeEntriesDurable();
            DirectoryIdentity identity;
            identity.known = held->queryIdentity(&identity.device, &identity.inode);
            run.madeAs.emplace(d, identity);
            run.made.push_back(record);
        } else {
            setFailureReasonFromErrno(ENOENT);
            return false;
        }
        chain.path.push_back(d);
        chain.levels.push_back(std::move(held));
    }
    return true;
}

// The paths of the item on both sides, from its chain and its name; for a function
// that changes files, the directories that hold its entries, reached through the ones
// held. An item whose directories cannot be reached gets no entries (and fails).
void setPaths(RunBuffers& run, const OperationItem& item, const std::string& sourceDir,
              const std::string& targetDir, Action action) {
    const std::string& targetName = item.partnerName.empty() ? item.name : item.partnerName;
    const int sourceSide = run.sourceChain.side, targetSide = run.targetChain.side;
    run.sourcePath = joinPath(sourceDir, itemRelativePath(item, sourceSide, item.name));
    run.targetPath = joinPath(targetDir, itemRelativePath(item, targetSide, targetName));
    run.unreachable.clear();
    const OperationDirectory* holder = containingDirectory(item);
    const std::size_t depth = holder ? holder->depth : 0;
    if (isCounted(action)) {
        clearFailureReason();
        // A directory row is reached itself, so that one put in its place is refused;
        // a copy or move makes it on the target side.
        const bool usesTarget = action == Action::Copy || action == Action::Move;
        if (!reachDirectory(run, run.sourceChain, item.directory.get(), false) ||
            (usesTarget &&
             // A refused row makes nothing.
             !reachDirectory(run, run.targetChain, item.directory.get(),
                             !run.sameDirectory && item.refusal.empty()))) {
            run.unreachable = lastFailureReason();
            if (run.unreachable.empty()) run.unreachable = "the directory cannot be reached";
            // What the chains held below the failure is gone; nothing of this item is used.
            run.sourceHeld = run.sourceChain.top;
            run.targetHeld = run.targetChain.top;
            run.sourceEntry.clear();
            run.targetEntry.clear();
            return;
        }
    }
    // Open, edit and compare hand a program the paths themselves.
    if (depth > run.sourceChain.path.size()) {
        run.sourceEntry = run.sourcePath;
        run.targetEntry = run.targetPath;
        return;
    }
    run.sourceHeld = &run.sourceChain.at(depth);
    run.targetHeld = &run.targetChain.at(std::min(depth, run.targetChain.path.size()));
    run.sourceEntry = run.sourceHeld->pathOf(item.name);
    run.targetEntry = run.targetHeld->pathOf(targetName);
}

// Once the run's files are in place: the source directories a move emptied go, and
// each directory the run made gets its source's mode and times, the deepest first, so
// that nothing made in it afterwards changes its time again.
void finishDirectories(RunBuffers& run) {
    while (!run.sourceChain.path.empty()) leaveDirectory(run, run.sourceChain);
    for (auto it = run.made.rbegin(); it != run.made.rend(); ++it) {
        if (!reachDirectory(run, run.targetChain, it->directory, false)) continue;
        run.targetChain.levels.back()->setModeAndTimes(it->mode, it->accessNs, it->writeNs);
    }
    while (!run.targetChain.path.empty()) leaveDirectory(run, run.targetChain);
}

// Counts a success; asks on a failure, where No ends the run after this file.
void settle(RunBuffers& run, const RunSetup& setup, Action action, OperationItem& item,
            bool succeeded) {
    AppState& app = appState();
    // Before the report that the file is done, so that whoever hears it knows how it went.
    item.succeeded = succeeded;
    if (run.stopped) {
        run.stopped = false;
        return;
    }
    if (succeeded) {
        if (isCounted(action)) {
            ++app.succeededCount;
            app.diskChanged = 1;
        }
        return;
    }
    // The prompt's own text, then why on a line of its own.
    run.messageText = failurePrompt(run, setup, action);
    const std::string reason = lastFailureReason();
    if (!reason.empty()) run.messageText += "\n" + reason;
    // Yes leaves the flag alone, so that a Cancel given meanwhile stays in force.
    if (!askYesNo(HWND_DESKTOP, kProgramTitle, run.messageText.c_str())) app.continueFlag = 0;
}

// The file boundary: a paused dialog holds the worker here, after the last file too,
// so that the end of the run waits for Resume or Cancel. True while the run goes on.
bool passFileBoundary(const RunSetup& setup) {
    if (setup.progressDialog) DosWaitEventSem(appState().proceedEvent, SEM_INDEFINITE_WAIT);
    return appState().continueFlag != 0;
}

// What the view shows of the two files of a row: whether each is there, its size and
// its last-write time. A function that fails half-way (a move whose copy was made and
// whose delete failed, inside DosMove for a link) has still changed it.
using ShownFiles = std::array<ULONGLONG, 4>;

ShownFiles shownFiles(const RunBuffers& run) {
    ShownFiles shown{};
    const std::string* paths[] = {&run.sourceEntry, &run.targetEntry};
    for (int i = 0; i < 2; ++i) {
        FILESTATUS3 status{};
        if (DosQueryPathInfo(paths[i]->c_str(), FIL_STANDARD, &status, sizeof status) != NO_ERROR)
            continue;
        const FDATE& d = status.fdateLastWrite;
        const FTIME& t = status.ftimeLastWrite;
        shown[2 * i] = status.cbFile + 1;
        const ULONGLONG minutes =
            (((ULONGLONG(d.year) * 13 + d.month) * 32 + d.day) * 24 + t.hours) * 60 + t.minutes;
        shown[2 * i + 1] = minutes * 30 + t.twosecs;
    }
    return shown;
}


// One file: report it, carry out the action, ask on failure, report it again.
void handleItem(RunBuffers& run, const RunSetup& setup, const Direction& direction,
                OperationItem& item, const std::string& sourceDir, const std::string& targetDir) {
    reportBefore(setup, item);
    setPaths(run, item, sourceDir, targetDir, direction.action);
    const bool watched = changesFiles(direction.action);
    const ShownFiles before = watched ? shownFiles(run) : ShownFiles{};
    clearFailureReason();
    const bool succeeded = carryOut(run, setup, direction.action, item);
    settle(run, setup, direction.action, item, succeeded);
    if (!succeeded && watched && shownFiles(run) != before) appState().diskChanged = 1;
    reportAfter(setup, item);
}

// Puts the group's copy in place; a move then deletes its source, once the new name
// is durable, so that a crash cannot leave the file in neither directory.
bool commitCopy(RunBuffers& run, Action action, std::size_t index) {
    if (action != Action::Move) return run.copies.commit(index) == NO_ERROR;
    if (run.copies.commit(index, /*durableName=*/true) != NO_ERROR) return false;
    if (DosDelete(run.sourceEntry.c_str()) == NO_ERROR) return true;
    // The copy is there all the same: the view no longer shows what is on disk.
    appState().diskChanged = 1;
    return false;
}

// Copies go by groups, so that one sync makes a whole group durable instead of one per
// file. The files of a group are prepared ahead of the one the dialog shows, while it
// shows the first of them; then each is put in place, reported, and asked about in
// list order at its own turn, with the file boundary after each as for any function.
// A file counts as done when it is in place. A run that stops inside a group (No,
// Cancel) leaves the rest of that group's temporary files to vanish. A move between
// file systems goes the same way: each source goes once its copy's name is durable.
void copyItems(RunBuffers& run, const RunSetup& setup, const Direction& direction,
               OperationItem* item, const std::string& sourceDir, const std::string& targetDir) {
    const Action action = direction.action;
    const AppState& app = appState();
    std::vector<OperationItem*> group;
    const auto groupable = [](const OperationItem& i) {
        return i.kind == OperationKind::file && i.refusal.empty();
    };
    while (item) {
        // A directory row, or a row the function refuses, goes on its own.
        if (!groupable(*item)) {
            handleItem(run, setup, direction, *item, sourceDir, targetDir);
            item = item->next;
            if (!passFileBoundary(setup)) break;
            continue;
        }
        group.clear();
        run.copies.discard();
        reportBefore(setup, *item);
        // The first file always, as when files go one by one; no more once a Cancel came,
        // nor one that could read what an earlier copy of the group writes.
        for (OperationItem* next = item; next; next = next->next) {
            if (!group.empty() && !groupable(*next)) break;
            setPaths(run, *next, sourceDir, targetDir, action);
            if (!group.empty() && (!app.continueFlag || run.copies.full(next->size) ||
                                   run.copies.readsFromGroup(run.sourceEntry.c_str())))
                break;
            // The bar moves inside the file the dialog shows.
            const auto progress =
                group.empty() ? fileBytesReporter(setup.progressDialog) : CopyGroup::Progress{};
            group.push_back(next);
            // A path that does not fit is refused by the copy too, and fails at its turn.
            run.copies.prepare(run.sourceEntry.c_str(), run.targetEntry.c_str(),
                               copyOptions(!next->partnerName.empty()) | listedKind(run, *next),
                               progress);
        }
        // A Cancel while the group was prepared puts none of it in place, and nobody
        // is asked about the file whose copy it stopped.
        if (!app.continueFlag) break;
        run.copies.makeDurable();
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (i > 0) reportBefore(setup, *group[i]);
            setPaths(run, *group[i], sourceDir, targetDir, action);
            clearFailureReason();
            bool copied = false;
            if (!pathsFit(run, Action::Copy, group[i]->name))
                setFailureReason("the path is too long");
            else if (!run.unreachable.empty())
                setFailureReason(run.unreachable.c_str());
            // Copies in flight on a far side checked their sources as they opened them:
            // another look here would be one more round trip per file.
            else if (run.copies.manyInFlight() || entryAsListed(run, action, *group[i]))
                copied = commitCopy(run, action, i);
            settle(run, setup, action, *group[i], copied);
            reportAfter(setup, *group[i]);
            if (!passFileBoundary(setup)) {
                run.copies.discard();
                return;
            }
        }
        item = group.back()->next;
    }
    run.copies.discard();
}

// Opens the run's directories once; false when one the function works in is not the
// directory the listing read. A run set up without a listing has nothing to check.
bool holdDirectories(RunBuffers& run, const RunSetup& setup, const Direction& direction) {
    const std::string& sourceDir = direction.fromLeft ? setup.leftPath : setup.rightPath;
    const std::string& targetDir = direction.fromLeft ? setup.rightPath : setup.leftPath;
    const DirectoryIdentity& sourceListed = direction.fromLeft ? setup.leftListed : setup.rightListed;
    const DirectoryIdentity& targetListed = direction.fromLeft ? setup.rightListed : setup.leftListed;
    const bool sourceOpen = run.sourceDirectory.open(sourceDir);
    const bool targetOpen = run.targetDirectory.open(targetDir);
    const auto changed = [](bool open, const HeldDirectory& held, const DirectoryIdentity& listed) {
        return listed.known && (!open || !held.is(listed.device, listed.inode));
    };
    run.entriesListed = sourceListed.known;
    if (!isCounted(direction.action)) return true;
    const bool usesTarget = direction.action == Action::Copy || direction.action == Action::Move;
    return !changed(sourceOpen, run.sourceDirectory, sourceListed) &&
           !(usesTarget && changed(targetOpen, run.targetDirectory, targetListed));
}

void signalEndWithoutRun(HWND progressDialog) {
    AppState& app = appState();
    DosEnterCritSec();
    if (progressDialog) WinPostMsg(progressDialog, WMU_OPERATION_DONE, 0, 0);
    app.continueFlag = 0;
    DosPostEventSem(app.workerEndedEvent);
    gWorkerRunning = false;
    DosExitCritSec();
}

}  // namespace

void operationWorkerMain(ULONG) {
    AppState& app = appState();
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);

    // A thread started without startOperationWorker takes its setup here.
    RunSetup setup;
    if (gRunPrepared) {
        setup = std::move(gPreparedRun);
        gRunPrepared = false;
    } else {
        gWorkerRunning = true;
        setup = takeRunSetup();
    }
    app.ptrCurrent = app.ptrWait;

    auto run = std::make_unique<RunBuffers>();
    // With a progress dialog the dialog raised the flag before the thread was created,
    // and a Cancel that came before the thread ran must stay in force.
    if (!setup.progressDialog) app.continueFlag = 1;
    app.succeededCount = 0;
    app.diskChanged = 0;
    run->startData.Length = 24;

    const Direction* direction = findDirection(setup.command);
    // A Cancel is heard inside a large file too.
    run->copies.setKeepGoing([] { return appState().continueFlag != 0; });
    if (direction) {
        const std::string& sourceDir = direction->fromLeft ? setup.leftPath : setup.rightPath;
        const std::string& targetDir = direction->fromLeft ? setup.rightPath : setup.leftPath;
        // What killed copies left goes before any run that changes files, whether or
        // not it copies into those directories: a leftover is no file of the user's.
        if (isCounted(direction->action) && app.continueFlag) {
            removeDeadTemporaryFiles(sourceDir.c_str());
            removeDeadTemporaryFiles(targetDir.c_str());
        }
        OperationItem* item = app.continueFlag ? app.operationList.first : nullptr;
        run->directoryChanged = !holdDirectories(*run, setup, *direction);
        run->sourceChain.top = run->sourceHeld = &run->sourceDirectory;
        run->targetChain.top = run->targetHeld = &run->targetDirectory;
        run->sourceChain.side = direction->fromLeft ? 0 : 1;
        run->targetChain.side = 1 - run->sourceChain.side;
        run->moving = direction->action == Action::Move;
        run->sameDirectory = (direction->action == Action::Copy ||
                              direction->action == Action::Move) &&
                             isSameDirectory(sourceDir.c_str(), targetDir.c_str());
        const bool byCopies = direction->action == Action::Copy ||
                              (direction->action == Action::Move && setup.moveByCopy);
        if (byCopies && !run->sameDirectory && !run->directoryChanged) {
            copyItems(*run, setup, *direction, item, sourceDir, targetDir);
        } else {
            while (item) {
                handleItem(*run, setup, *direction, *item, sourceDir, targetDir);
                item = item->next;
                if (!passFileBoundary(setup)) break;
            }
        }
        finishDirectories(*run);
    }

    app.ptrCurrent = app.ptrArrow;
    // Nothing else of the process enters this section until the end is signalled, so a
    // Cancel waiting for workerEndedEvent finds the worker detached and finished.
    DosEnterCritSec();
    run.reset();
    if (setup.progressDialog) WinPostMsg(setup.progressDialog, WMU_OPERATION_DONE, 0, 0);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    app.continueFlag = 0;
    DosPostEventSem(app.workerEndedEvent);
    // Cleared last: a new run started any earlier could have its flag and its ended
    // event undone by the two lines above.
    gWorkerRunning = false;
    DosExitCritSec();
    DosExit(EXIT_THREAD, 0);
}

APIRET startOperationWorker() {
    if (gWorkerRunning.exchange(true)) return ERROR_BUSY;
    gPreparedRun = takeRunSetup();
    gRunPrepared = true;
    TID tid = 0;
    const APIRET rc = DosCreateThread(&tid, operationWorkerMain, 0, CREATE_READY, kThreadStackSize);
    if (rc != NO_ERROR) {
        gRunPrepared = false;
        signalEndWithoutRun(gPreparedRun.progressDialog);
    }
    return rc;
}

bool isOperationWorkerRunning() {
    return gWorkerRunning;
}
