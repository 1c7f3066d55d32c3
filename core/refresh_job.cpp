#include "core/refresh_job.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/content_pass.h"
#include "core/scan.h"
#include "core/selection_tracking.h"
#include "core/status_texts.h"
#include "core/tree_comparison.h"
#include "core/tree_rows.h"
#include "platform/file_systems.h"
#include "platform/threads.h"
#include "platform/translation.h"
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
// The running job's listing is to stop (a new refresh, the directory dialog, closing).
std::atomic<bool> gStopWanted{false};

// A listing that takes longer than this shows its progress.
constexpr auto kProgressAfter = std::chrono::milliseconds(500);
constexpr auto kProgressEvery = std::chrono::milliseconds(200);
// How often a tree's rows are made of what its walk has done meanwhile.
constexpr auto kFollowEvery = std::chrono::milliseconds(2);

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
    ULONG includeSubdirectories;
    ULONG showHidden;
    std::string excludePatterns;
};

ComparisonInputs takeComparisonInputs() {
    const AppState& s = appState();
    DosEnterCritSec();
    ComparisonInputs inputs{s.leftPath,         s.rightPath,
                            s.fileMask,         s.screeningMode,
                            s.compareBySize,    s.exactTimes,
                            s.compareContents,  s.includeSubdirectories,
                            s.showHidden,       s.excludePatterns};
    DosExitCritSec();
    return inputs;
}

// One side's listing on a thread of its own. The job waits for it, or, once the
// listing is stopped, leaves it behind: a call to a directory far away cannot be
// interrupted, so the thread ends whenever that call returns, and the last owner of
// the record frees what was found.
struct SideListing {
    SideScan scan;
    FileListHead list;
    ListingProgress progress;
    bool finished = false;  // under listingsMutex()

    ~SideListing() { releaseFileList(&list); }
};

// Never destroyed: a listing left behind may still end after the program's exit
// has begun.
std::mutex& listingsMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::condition_variable& listingsChanged() {
    static auto* changed = new std::condition_variable;
    return *changed;
}
// The listings whose threads have not yet taken them, by the number handed to the thread.
std::unordered_map<ULONG, std::shared_ptr<SideListing>>& listingsStarting() {
    static auto* listings = new std::unordered_map<ULONG, std::shared_ptr<SideListing>>;
    return *listings;
}
ULONG gNextListing = 1;

void listSide(SideListing* listing) {
    SideScan& side = listing->scan;
    side.result = listDirectory(&listing->list, side.path, side.mask, &side.files, &side.bytes,
                                &side.failure, &listing->progress, &side.skipped);
}

void listSideThread(ULONG number) {
    std::shared_ptr<SideListing> listing;
    {
        std::lock_guard lock(listingsMutex());
        auto it = listingsStarting().find(number);
        listing = std::move(it->second);
        listingsStarting().erase(it);
    }
    listSide(listing.get());
    {
        std::lock_guard lock(listingsMutex());
        listing->finished = true;
    }
    listingsChanged().notify_all();
}

std::shared_ptr<SideListing> startListing(const SideScan& side) {
    auto listing = std::make_shared<SideListing>();
    listing->scan = side;
    ULONG number;
    {
        std::lock_guard lock(listingsMutex());
        number = gNextListing++;
        listingsStarting().emplace(number, listing);
    }
    if (DosCreateThread(nullptr, listSideThread, number, CREATE_READY, kThreadStackSize) !=
        NO_ERROR) {
        {
            std::lock_guard lock(listingsMutex());
            listingsStarting().erase(number);
        }
        // No thread to be had: listed here, and then not stoppable.
        listSide(listing.get());
        listing->finished = true;
    }
    return listing;
}

// What a finished listing found goes to its side's record and list.
void takeListing(SideListing& listing, SideScan* side) {
    FileListHead* head = side->list;
    *side = listing.scan;
    side->list = head;
    releaseFileList(head);
    head->next = listing.list.next;
    listing.list.next = nullptr;
    moveBlocks(&listing.list.entries, &head->entries);
}

bool bothFinished(const SideListing& left, const SideListing& right) {
    return left.finished && right.finished;
}

void showListingProgress(const SideListing& left, const SideListing& right, std::string* shown) {
    const std::string text =
        formatText("Listing... %lu files left / %lu files right",
                   static_cast<unsigned long>(left.progress.files.load(std::memory_order_relaxed)),
                   static_cast<unsigned long>(right.progress.files.load(std::memory_order_relaxed)));
    if (text == *shown) return;
    *shown = text;
    WinSetWindowText(control(IDC_SUMMARY), text.c_str());
}

// Lists both sides at once, each on a thread of its own. With showProgress, the summary
// shows the counts once the listing takes longer than a moment. Returns false when
// the listing was stopped first; the sides are then left as they were.
bool listBothSidesStoppably(SideScan* left, SideScan* right, bool showProgress) {
    const std::shared_ptr<SideListing> leftListing = startListing(*left);
    const std::shared_ptr<SideListing> rightListing = startListing(*right);
    const auto start = std::chrono::steady_clock::now();
    std::string shown;
    std::unique_lock lock(listingsMutex());
    while (!bothFinished(*leftListing, *rightListing)) {
        if (gStopWanted.load()) {
            leftListing->progress.stop = true;
            rightListing->progress.stop = true;
            return false;
        }
        listingsChanged().wait_for(lock, kProgressEvery);
        if (showProgress && std::chrono::steady_clock::now() - start >= kProgressAfter &&
            !bothFinished(*leftListing, *rightListing)) {
            lock.unlock();
            showListingProgress(*leftListing, *rightListing, &shown);
            lock.lock();
        }
    }
    lock.unlock();
    takeListing(*leftListing, left);
    takeListing(*rightListing, right);
    return true;
}

// A stopped listing keeps the rows shown: their summaries come back, and the centre
// says what happened.
void endStoppedListing(const std::string& leftInfo, const std::string& rightInfo) {
    WinSetWindowText(control(IDC_LEFT_INFO), leftInfo.c_str());
    WinSetWindowText(control(IDC_RIGHT_INFO), rightInfo.c_str());
    WinSetWindowText(control(IDC_SUMMARY), TEXT_NOOP("Listing stopped."));
    // The rows kept may hold a selection: its buttons come back as it has them.
    runOnMainThread([] {
        AppState& s = appState();
        if (!querySelectedRecord(s.hwndContainer, nullptr)) return;
        for (USHORT id : {IDC_COPY_TO_RIGHT, IDC_LEFT_FUNCTIONS, IDC_COPY_TO_LEFT,
                          IDC_RIGHT_FUNCTIONS})
            WinEnableWindow(control(id), TRUE);
        s.copyButtonsEnabled = 1;
    });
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

// The rows the held pass changes are about to go: it stops, and its note with it.
void endHeldContentPass() {
    stopContentPass();
    releaseContentPass();
    DosEnterCritSec();
    appState().contentsNote.clear();
    DosExitCritSec();
}

// Merges the lists into the rows, then the title and summary; the contents follow
// in the background.
void showComparison(const ComparisonInputs& inputs) {
    AppState& s = appState();
    ContentCandidates candidates;
    s.differenceCount =
        mergeIntoRows(inputs.screeningMode, inputs.compareBySize, chooseJobTolerance(inputs),
                      inputs.compareContents ? &candidates : nullptr);
    updateTitle();
    DosEnterCritSec();
    s.treeNote.clear();
    DosExitCritSec();
    updateSummary(s.hwndClient, inputs.fileMask, inputs.screeningMode);
    // The listing is up as without the pass; the contents follow in the background.
    if (inputs.compareContents)
        startContentPass(std::move(candidates), inputs.leftPath, inputs.rightPath, inputs.fileMask,
                         inputs.screeningMode);
}

// ---- whole trees --------------------------------------------------------------------

// A walk of both trees on a thread of its own, which the job waits for or, once
// stopped, leaves behind as it leaves a listing: the last owner frees what was found.
struct TreeWalkRun {
    ComparisonInputs inputs;  // what it was started for
    TreeCompareOptions options;
    TreeComparison comparison;
    TreeWalkProgress progress;
    DirectoryIdentity identities[2];  // the tops', taken before the walk
    std::string toleranceNote;        // the summary's line on the time rule
    std::atomic<bool> stop{false};
    bool compared = false;
    bool finished = false;  // under listingsMutex()
};

std::unordered_map<ULONG, std::shared_ptr<TreeWalkRun>>& treeWalksStarting() {
    static auto* walks = new std::unordered_map<ULONG, std::shared_ptr<TreeWalkRun>>;
    return *walks;
}

// The identity of a top directory across its walk, for a run to check it acts on the
// directory that was listed; unknown-but-moved when the name led elsewhere meanwhile.
DirectoryIdentity identityBefore(const std::string& path) {
    DirectoryIdentity identity;
    identity.known = queryDirectoryIdentity(path.c_str(), &identity.device, &identity.inode) == TRUE;
    return identity;
}

void confirmIdentity(const std::string& path, DirectoryIdentity* identity) {
    ULONGLONG device = 0, inode = 0;
    if (!identity->known) return;
    if (!queryDirectoryIdentity(path.c_str(), &device, &inode) || device != identity->device ||
        inode != identity->inode)
        *identity = DirectoryIdentity{0, 0, true};
}

// The walk's looks at the tops come first, on the walk's own thread: a directory that
// does not answer holds that thread alone, not the window nor the job.
void walkTrees(TreeWalkRun* run) {
    const ComparisonInputs& inputs = run->inputs;
    run->options.tolerance = chooseTimeTolerance(inputs.leftPath, inputs.rightPath,
                                                 inputs.exactTimes, inputs.compareBySize,
                                                 &run->toleranceNote);
    run->identities[0] = identityBefore(inputs.leftPath);
    run->identities[1] = identityBefore(inputs.rightPath);
    run->compared = compareTrees(run->options, &run->comparison);
}

void walkTreesThread(ULONG number) {
    std::shared_ptr<TreeWalkRun> run;
    {
        std::lock_guard lock(listingsMutex());
        auto it = treeWalksStarting().find(number);
        run = std::move(it->second);
        treeWalksStarting().erase(it);
    }
    walkTrees(run.get());
    {
        std::lock_guard lock(listingsMutex());
        run->finished = true;
    }
    listingsChanged().notify_all();
}

// Without a thread to be had, walks here (and then not stoppably) when walkHere holds;
// false when it did not walk at all.
bool startTreeWalk(const std::shared_ptr<TreeWalkRun>& run, bool walkHere = true) {
    ULONG number;
    {
        std::lock_guard lock(listingsMutex());
        number = gNextListing++;
        treeWalksStarting().emplace(number, run);
    }
    if (DosCreateThread(nullptr, walkTreesThread, number, CREATE_READY, kThreadStackSize) ==
        NO_ERROR)
        return true;
    {
        std::lock_guard lock(listingsMutex());
        treeWalksStarting().erase(number);
    }
    if (!walkHere) return false;
    walkTrees(run.get());
    run->finished = true;
    return true;
}

void showTreeProgress(const TreeWalkRun& run, std::string* shown) {
    const std::string text =
        treeListingProgressText(run.progress.files.load(std::memory_order_relaxed),
                                run.progress.directories.load(std::memory_order_relaxed));
    if (text == *shown) return;
    *shown = text;
    WinSetWindowText(control(IDC_SUMMARY), text.c_str());
}

// Walks both trees, making their rows as the walk goes, the summary showing how far
// once it takes longer than a moment. False when the walk was stopped first.
bool walkTreesStoppably(const std::shared_ptr<TreeWalkRun>& run, TreeRowMaker* rows) {
    const auto start = std::chrono::steady_clock::now();
    auto shownAt = start;
    std::string shown;
    std::unique_lock lock(listingsMutex());
    while (!run->finished) {
        if (gStopWanted.load()) {
            run->stop = true;
            return false;
        }
        lock.unlock();
        rows->makeRows(run->comparison, false);
        const auto now = std::chrono::steady_clock::now();
        if (now - start >= kProgressAfter && now - shownAt >= kProgressEvery) {
            showTreeProgress(*run, &shown);
            shownAt = now;
        }
        lock.lock();
        if (!run->finished && !gStopWanted.load()) listingsChanged().wait_for(lock, kFollowEvery);
    }
    lock.unlock();
    rows->makeRows(run->comparison, true);
    return true;
}

// The tree's rows, summaries and notes; the contents follow in the background.
void showTreeComparison(const ComparisonInputs& inputs, TreeWalkRun& run, TreeRowMaker& rows,
                        const DirectoryIdentity* identities) {
    AppState& s = appState();
    TreeComparison& comparison = run.comparison;
    if (!run.compared) reportScanFailure(comparison.topFailure);
    const TreeSideTotals none;
    WinSetWindowText(control(IDC_LEFT_INFO),
                     treeSideInfo(inputs.leftPath, comparison.top ? comparison.top->totals[0] : none)
                         .c_str());
    WinSetWindowText(control(IDC_RIGHT_INFO),
                     treeSideInfo(inputs.rightPath, comparison.top ? comparison.top->totals[1] : none)
                         .c_str());
    ContentCandidates candidates;
    releaseFileList(&s.leftList);
    releaseFileList(&s.rightList);
    // A run acts only in the tops the walk listed; a name that led elsewhere meanwhile
    // gives a listing no run may act on.
    s.leftList.listed = identities[0];
    s.rightList.listed = identities[1];
    if (comparison.top && identities[0].device)
        s.leftList.listed = comparison.top->identities[TREE_LEFT];
    if (comparison.top && identities[1].device)
        s.rightList.listed = comparison.top->identities[TREE_RIGHT];
    if (comparison.top) {
        s.differenceCount =
            rows.showRows(&comparison, inputs.compareContents ? &candidates : nullptr);
    } else {
        clearRows(s.hwndContainer);
        s.differenceCount = 0;
    }
    recordSkippedEntries(SkippedEntries{}, SkippedEntries{});
    const std::string note = treeSummaryNote(comparison);
    DosEnterCritSec();
    s.treeNote = note;
    DosExitCritSec();
    updateTitle();
    updateSummary(s.hwndClient, inputs.fileMask, inputs.screeningMode);
    if (inputs.compareContents && !candidates.pairs.empty())
        startContentPass(std::move(candidates), inputs.leftPath, inputs.rightPath, inputs.fileMask,
                         inputs.screeningMode);
}

ExcludePatterns excludesOf(const ComparisonInputs& inputs) {
    ExcludePatterns patterns;
    addExcludePatterns(&patterns, inputs.excludePatterns);
    return patterns;
}

bool wantsTree(const ComparisonInputs& inputs) {
    return inputs.includeSubdirectories || inputs.showHidden || !excludesOf(inputs).empty();
}

// A walk of both trees made ready for a job's inputs, not yet started; what it needs of
// the disk it finds once started.
std::shared_ptr<TreeWalkRun> prepareTreeWalk(const ComparisonInputs& inputs) {
    auto run = std::make_shared<TreeWalkRun>();
    run->inputs = inputs;
    TreeCompareOptions& options = run->options;
    options.paths[0] = inputs.leftPath;
    options.paths[1] = inputs.rightPath;
    options.fileMask = inputs.fileMask;
    options.recursive = inputs.includeSubdirectories != 0;
    options.hidden = inputs.showHidden != 0;
    options.excludes = excludesOf(inputs);
    options.compareBySize = inputs.compareBySize != 0;
    // Every pair laid out: the rows shown are chosen from them, and the contents pass
    // puts a hidden pair back in its place among them.
    options.screeningMode = MODE_ALL_FILES;
    options.stop = &run->stop;
    options.progress = &run->progress;
    options.layOutRows = false;
    return run;
}

// Whether a walk started for one job's inputs finds what another's ask for.
bool walksAlike(const ComparisonInputs& a, const ComparisonInputs& b) {
    return a.leftPath == b.leftPath && a.rightPath == b.rightPath && a.fileMask == b.fileMask &&
           a.compareBySize == b.compareBySize && a.exactTimes == b.exactTimes &&
           a.includeSubdirectories == b.includeSubdirectories && a.showHidden == b.showHidden &&
           a.excludePatterns == b.excludePatterns;
}

// The walk that start-up began before the window was made; null once a job has taken
// it or it was stopped.
std::mutex gWalkAheadMutex;
std::shared_ptr<TreeWalkRun> gWalkAhead;

// The walk ahead, which no later job finds once taken.
std::shared_ptr<TreeWalkRun> takeWalkAhead() {
    std::lock_guard lock(gWalkAheadMutex);
    return std::move(gWalkAhead);
}

// The walk ahead when it walks what the job's inputs ask for; stopped otherwise.
std::shared_ptr<TreeWalkRun> walkAheadFor(const ComparisonInputs& inputs) {
    std::shared_ptr<TreeWalkRun> ahead = takeWalkAhead();
    if (!ahead || (wantsTree(inputs) && walksAlike(ahead->inputs, inputs))) return ahead;
    ahead->stop = true;
    return nullptr;
}

// A refresh of whole trees (or of one level with hidden names or exclusions): the
// tree walk in place of the two listings, or the walk ahead where it walks the same.
// Returns false when it was stopped.
bool refreshTrees(const ComparisonInputs& inputs, std::shared_ptr<TreeWalkRun> run) {
    if (!run) {
        run = prepareTreeWalk(inputs);
        startTreeWalk(run);
    }
    TreeRowMaker rows(appState().hwndContainer, inputs.screeningMode, inputs.compareContents != 0);
    if (!walkTreesStoppably(run, &rows)) return false;
    DosEnterCritSec();
    appState().timeToleranceNote = run->toleranceNote;
    DosExitCritSec();
    confirmIdentity(inputs.leftPath, &run->identities[0]);
    confirmIdentity(inputs.rightPath, &run->identities[1]);
    endHeldContentPass();
    showTreeComparison(inputs, *run, rows, run->identities);
    return true;
}

// Under gJobMutex: only a running job's listing is stopped.
void requestStopLocked() {
    if (!gRunning) return;
    {
        // Under the listings' lock, so that a job about to wait cannot miss the wake-up.
        std::lock_guard lock(listingsMutex());
        gStopWanted = true;
    }
    listingsChanged().notify_all();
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
        gStopWanted = false;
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
    const std::shared_ptr<SideListing> leftListing = startListing(*left);
    const std::shared_ptr<SideListing> rightListing = startListing(*right);
    {
        std::unique_lock lock(listingsMutex());
        listingsChanged().wait(lock, [&] { return bothFinished(*leftListing, *rightListing); });
    }
    takeListing(*leftListing, left);
    takeListing(*rightListing, right);
}

void runRefreshJob(ULONG) {
    AppState& s = appState();
    const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
    s.ptrCurrent = s.ptrWait;
    const ComparisonInputs inputs = takeComparisonInputs();
    std::shared_ptr<TreeWalkRun> ahead = walkAheadFor(inputs);
    // Its rows stay until the merge, or for good when the listing is stopped.
    holdContentPass();
    auto* text = new std::string;

    // Kept for a listing that is stopped: its rows stay, and so do their summaries.
    const std::string leftInfo = WinQueryWindowText(control(IDC_LEFT_INFO));
    const std::string rightInfo = WinQueryWindowText(control(IDC_RIGHT_INFO));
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
    if (wantsTree(inputs)) {
        if (!refreshTrees(inputs, std::move(ahead))) endStoppedListing(leftInfo, rightInfo);
    } else if (!listBothSidesStoppably(&left, &right, true)) {
        endStoppedListing(leftInfo, rightInfo);
    } else {
        endHeldContentPass();
        // The left side's report comes first, as if the scans had run one after the other.
        reportSide(left, IDC_LEFT_INFO, text);
        reportSide(right, IDC_RIGHT_INFO, text);
        recordSkippedEntries(left.skipped, right.skipped);
        showComparison(inputs);
    }

    // A listing that was stopped kept the rows: their pass goes on.
    releaseContentPass();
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
        // The listing under way is of no use any more.
        gWanted = true;
        requestStopLocked();
        return 1;
    }
    gStopWanted = false;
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

void stopRefreshListing() {
    std::lock_guard lock(gJobMutex);
    requestStopLocked();
}

void stopRefreshJobs() {
    {
        std::lock_guard lock(gJobMutex);
        gWanted = false;
        requestStopLocked();
    }
    if (std::shared_ptr<TreeWalkRun> ahead = takeWalkAhead()) ahead->stop = true;
}

void startWalkAhead() {
    const ComparisonInputs inputs = takeComparisonInputs();
    if (!wantsTree(inputs) || inputs.leftPath.empty() || inputs.rightPath.empty()) return;
    std::shared_ptr<TreeWalkRun> run = prepareTreeWalk(inputs);
    {
        std::lock_guard lock(gWalkAheadMutex);
        if (gWalkAhead) return;
        gWalkAhead = run;
    }
    if (startTreeWalk(run, false)) return;
    std::lock_guard lock(gWalkAheadMutex);
    gWalkAhead.reset();
}

void waitForRefreshJob() {
    DosWaitEventSem(idleEvent(), SEM_INDEFINITE_WAIT);
}
