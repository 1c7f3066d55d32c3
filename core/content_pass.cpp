#include "core/content_pass.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/app_state.h"
#include "core/scan.h"
#include "core/selection_tracking.h"
#include "core/shared_boxes.h"
#include "core/status_texts.h"
#include "core/tree_rows.h"
#include "platform/file_contents.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace {

constexpr ULONG kReportEveryMs = 200;
constexpr ULONG kPauseStepMs = 50;

struct PairJob {
    // Names are copied now: the entries go with the rows at the next refresh, while a
    // stopped worker may still be finishing its step.
    std::string leftName;
    std::string rightName;
    ULONGLONG size;
    std::size_t candidate;  // index into the candidates
};

struct Result {
    std::size_t candidate;
    LONG contents;  // CONTENTS_EQUAL, CONTENTS_DIFFER or CONTENTS_UNREADABLE
};

struct ContentPass {
    ContentCandidates candidates;
    std::string leftPath;
    std::string rightPath;
    // Opened by the pass's first reader before it starts the others.
    std::unique_ptr<ContentDirectory> left;
    std::unique_ptr<ContentDirectory> right;
    std::vector<PairJob> jobs;  // smallest first
    std::string fileMask;
    USHORT mode = MODE_ALL_FILES;
    ULONGLONG totalBytes = 0;  // of both sides

    std::atomic<bool> stopped{false};
    std::atomic<std::size_t> nextJob{0};
    std::atomic<int> workersLeft{0};
    std::atomic<ULONGLONG> bytesRead{0};
    std::atomic<ULONG> pairsDone{0};
    HEV stopEvent = 0;  // posted on stop, so that pauses end at once
    HEV doneEvent = 0;  // posted when the last worker has ended

    std::mutex resultsMutex;
    std::vector<Result> results;

    // Main thread only: what the results have made of the rows so far.
    ULONG differing = 0;
    ULONG unreadable = 0;
    // Rows the screening mode takes out or brings in, by candidate, not yet done: they
    // go in batches, each one walk over the rows, so that the pass stays linear.
    std::vector<std::size_t> leaving;
    std::vector<std::size_t> coming;
    std::chrono::steady_clock::time_point lastFlush = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration lastFlushCost{};

    ContentPass() {
        DosCreateEventSem(nullptr, &stopEvent, 0, FALSE);
        DosCreateEventSem(nullptr, &doneEvent, 0, FALSE);
    }
    // The last owner closes the events: a reader stuck in a far read may be it, long
    // after the window has gone.
    ~ContentPass() {
        DosCloseEventSem(stopEvent);
        DosCloseEventSem(doneEvent);
    }
    ContentPass(const ContentPass&) = delete;
    ContentPass& operator=(const ContentPass&) = delete;
};

// The pass whose results may still reach the rows; main thread only, so that a stop
// and a batch of results never cross.
std::shared_ptr<ContentPass> gCurrent;

// While the refresh job lists, the pass holds still: no reads, no row changes. Set on
// the main thread, so that no batch of results crosses it; read by the readers too.
std::atomic<bool> gHeld{false};

// The pass's threads, counted. What a reader left stuck in a far read still touches
// when it ends is never destroyed, so that it may end after the program's exit has
// begun.
struct ThreadCount {
    int running = 0;
    HEV idle = 0;  // posted while none runs
};
struct PassThreads {
    std::mutex mutex;
    ThreadCount all;
    ThreadCount reporters;  // the threads that reach the windows
};

PassThreads& passThreads() {
    static PassThreads* const threads = [] {
        auto* t = new PassThreads;
        DosCreateEventSem(nullptr, &t->all.idle, 0, TRUE);
        DosCreateEventSem(nullptr, &t->reporters.idle, 0, TRUE);
        return t;
    }();
    return *threads;
}

void countStarted(ThreadCount& count) {
    if (count.running++ == 0) DosResetEventSem(count.idle, nullptr);
}

void countEnded(ThreadCount& count) {
    if (--count.running == 0) DosPostEventSem(count.idle);
}

void threadStarted(bool reporter) {
    PassThreads& t = passThreads();
    std::lock_guard lock(t.mutex);
    countStarted(t.all);
    if (reporter) countStarted(t.reporters);
}

void threadEnded(bool reporter) {
    PassThreads& t = passThreads();
    std::lock_guard lock(t.mutex);
    if (reporter) countEnded(t.reporters);
    countEnded(t.all);
}

// The threads of a pass get it through here, by the ticket their thread argument
// carries: DosCreateThread takes no pointer, and the threads of the last pass may not
// have taken theirs yet when the next pass hands over its own.
struct HandOver {
    std::mutex mutex;
    ULONG lastTicket = 0;
    std::map<ULONG, std::shared_ptr<ContentPass>> passes;
};

HandOver& handOvers() {
    static HandOver* const handOver = new HandOver;
    return *handOver;
}

ULONG handOver(const std::shared_ptr<ContentPass>& pass) {
    HandOver& h = handOvers();
    std::lock_guard lock(h.mutex);
    const ULONG ticket = ++h.lastTicket;
    h.passes.emplace(ticket, pass);
    return ticket;
}

std::shared_ptr<ContentPass> takeHandedOver(ULONG ticket) {
    HandOver& h = handOvers();
    std::lock_guard lock(h.mutex);
    return std::move(h.passes.extract(ticket).mapped());
}

// A file function that changes files runs under its progress dialog, and a refresh
// lists: the pass leaves the disk to them and goes on afterwards.
bool keepGoing(ContentPass& pass) {
    while (!pass.stopped && (gHeld.load() || appState().progressDialog.load() != nullptr))
        DosWaitEventSem(pass.stopEvent, kPauseStepMs);
    return !pass.stopped;
}

bool startThread(const std::shared_ptr<ContentPass>& pass, PFNTHREAD body, bool reporter) {
    const ULONG ticket = handOver(pass);
    threadStarted(reporter);
    if (DosCreateThread(nullptr, body, ticket, CREATE_READY, kThreadStackSize) == NO_ERROR)
        return true;
    takeHandedOver(ticket);
    threadEnded(reporter);
    return false;
}

void compareWorker(ULONG ticket);

void comparePairs(ContentPass& pass) {
    for (;;) {
        const std::size_t index = pass.nextJob++;
        if (index >= pass.jobs.size() || !keepGoing(pass)) break;
        const PairJob& job = pass.jobs[index];
        const LONG contents = compareFileContents(
            *pass.left, job.leftName.c_str(), *pass.right, job.rightName.c_str(),
            [&] { return keepGoing(pass); }, &pass.bytesRead);
        if (contents == CONTENTS_STOPPED) break;
        {
            std::lock_guard lock(pass.resultsMutex);
            pass.results.push_back({job.candidate, contents});
        }
        ++pass.pairsDone;
    }
    if (--pass.workersLeft == 0) DosPostEventSem(pass.doneEvent);
}

// The first reader opens both directories, and only then are the others started, as
// many as the storage wants. The opens are here rather than in the refresh job: far
// away they are round trips, and one that never answers may hold only a thread that
// nobody waits for.
void firstWorker(ULONG ticket) {
    const std::shared_ptr<ContentPass> pass = takeHandedOver(ticket);
    pass->left = std::make_unique<ContentDirectory>(pass->leftPath);
    pass->right = std::make_unique<ContentDirectory>(pass->rightPath);
    const int workers = pairsInFlight(*pass->left, *pass->right);
    pass->workersLeft += workers - 1;
    // Those not started count as ended; this one still counts itself.
    for (int i = 1; i < workers; ++i)
        if (!startThread(pass, compareWorker, false)) --pass->workersLeft;
    comparePairs(*pass);
    threadEnded(false);
}

void compareWorker(ULONG ticket) {
    const std::shared_ptr<ContentPass> pass = takeHandedOver(ticket);
    comparePairs(*pass);
    threadEnded(false);
}

std::string withThousands(ULONGLONG n) {
    std::string digits = std::to_string(n);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(std::size_t(at), ",");
    return digits;
}

// "2.1 of 9.8 GB", in the unit the total reads best in.
std::string bytesOfTotal(ULONGLONG done, ULONGLONG total) {
    if (total < 1000)
        return formatText("%llu of %llu bytes", static_cast<unsigned long long>(done),
                          static_cast<unsigned long long>(total));
    const double unit = total >= 1e9 ? 1e9 : total >= 1e6 ? 1e6 : 1e3;
    const char* name = total >= 1e9 ? "GB" : total >= 1e6 ? "MB" : "kB";
    return formatText("%.1f of %.1f %s", double(done) / unit, double(total) / unit, name);
}

void setProgressNote(const std::string& note) {
    DosEnterCritSec();
    appState().contentsNote = note;
    DosExitCritSec();
}

void showProgress(const ContentPass& pass, bool finished) {
    const ULONG pairs = ULONG(pass.jobs.size());
    std::string note;
    if (finished) {
        note = formatText("contents compared: %s pairs, %s differ", withThousands(pairs).c_str(),
                          withThousands(pass.differing).c_str());
        if (pass.unreadable)
            note += formatText(", %s unreadable", withThousands(pass.unreadable).c_str());
    } else {
        note =
            formatText("comparing contents: %s of %s pairs, %s",
                       withThousands(pass.pairsDone.load()).c_str(), withThousands(pairs).c_str(),
                       bytesOfTotal(pass.bytesRead.load(), pass.totalBytes).c_str());
    }
    setProgressNote(note);
}

// Whether the screening mode shows a pair with this result.
bool pairShown(USHORT mode, SHORT result) {
    return mode == MODE_ALL_FILES || result != 0;
}

// The container takes at most this many records in one removal request.
constexpr std::size_t kRemovalsPerRequest = 0xFFFF;

// Main thread: the rows the mode now hides leave (a row the user selected stays until
// the next refresh), and the rows it now shows come in at their places.
void flushRowChanges(ContentPass& pass) {
    const HWND container = appState().hwndContainer;
    auto& shown = pass.candidates.shownRows;
    std::vector<MINIRECORDCORE*> removed;
    for (std::size_t index : pass.leaving) {
        ContentCandidate& c = pass.candidates.pairs[index];
        if (!c.row || (c.row->header.flRecordAttr & CRA_SELECTED)) continue;
        shown.erase(c.ordinal);
        removed.push_back(&c.row->header);
        c.row = nullptr;
    }
    for (std::size_t at = 0; at < removed.size(); at += kRemovalsPerRequest) {
        const std::size_t count = std::min(kRemovalsPerRequest, removed.size() - at);
        WinSendMsg(container, CM_REMOVERECORD, MPFROMP(removed.data() + at),
                   MPFROM2SHORT(USHORT(count), CMA_FREE));
    }
    pass.leaving.clear();

    // In the merge's order, each after the row shown before it; several after one row
    // keep that order in the list.
    std::sort(pass.coming.begin(), pass.coming.end(), [&](std::size_t a, std::size_t b) {
        return pass.candidates.pairs[a].ordinal < pass.candidates.pairs[b].ordinal;
    });
    std::vector<MINIRECORDCORE*> records, orders;
    std::vector<std::size_t> placed;
    for (std::size_t index : pass.coming) {
        ContentCandidate& c = pass.candidates.pairs[index];
        const char* marker = markerFor(c.result, c.caseTwin);
        CompareRow* row = c.treePair ? newTreeRow(container, *c.treePair, marker)
                                     : newCompareRow(container, c.left, c.right, marker);
        if (!row) continue;
        const auto after = shown.lower_bound(c.ordinal);
        records.push_back(&row->header);
        orders.push_back(after == shown.begin() ? recordOrder(CMA_FIRST)
                                                : &std::prev(after)->second->header);
        placed.push_back(index);
    }
    pass.coming.clear();
    if (records.empty()) return;
    RECORDLISTINSERT list{sizeof(RECORDLISTINSERT), ULONG(records.size()), records.data(),
                          orders.data(), FALSE};
    if (!WinSendMsg(container, CM_INSERTRECORDLIST, MPFROMP(&list), 0)) {
        for (MINIRECORDCORE* record : records)
            WinSendMsg(container, CM_FREERECORD, MPFROMP(&record), MPFROMSHORT(1));
        showWarning(HWND_DESKTOP, kProgramTitle, kIncompleteListingText);
        return;
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        ContentCandidate& c = pass.candidates.pairs[placed[i]];
        c.row = reinterpret_cast<CompareRow*>(records[i]);
        shown[c.ordinal] = c.row;
    }
}

// Whether the rows waiting to leave or come in go now: at the end, when they are an
// eighth of the rows, or when the last batch cost at most a twentieth of the time
// since. A batch walks every row once, so this keeps the walks linear in all.
bool timeToFlush(const ContentPass& pass, bool finished) {
    const std::size_t waiting = pass.leaving.size() + pass.coming.size();
    if (waiting == 0) return false;
    if (finished) return true;
    const auto rows = std::size_t(
        LONGFROMMR(WinSendMsg(appState().hwndContainer, CM_QUERYRECORDCOUNT, 0, 0)));
    if (waiting >= rows / 8) return true;
    return pass.lastFlushCost * 20 <= std::chrono::steady_clock::now() - pass.lastFlush;
}

// Main thread: the results so far become markers, rows in or out, and the count.
// False while the pass is held: the results wait.
bool applyResults(ContentPass& pass, bool finished) {
    if (gCurrent.get() != &pass || pass.stopped) return true;
    if (gHeld) return false;
    std::vector<Result> batch;
    {
        std::lock_guard lock(pass.resultsMutex);
        batch.swap(pass.results);
    }
    AppState& s = appState();
    const HWND container = s.hwndContainer;
    LONG countChange = 0;
    for (const Result& r : batch) {
        ContentCandidate& c = pass.candidates.pairs[r.candidate];
        if (r.contents == CONTENTS_UNREADABLE) {
            ++pass.unreadable;
            continue;
        }
        SHORT now = 0;
        if (r.contents == CONTENTS_DIFFER) {
            ++pass.differing;
            now = c.result != 0 ? c.result : RESULT_CONTENTS_DIFFER;
        }
        if (now == c.result) continue;
        countChange += (now != 0 ? 1 : 0) - (c.result != 0 ? 1 : 0);
        c.result = now;
        if (c.row) {
            // Shown with its new marker until its batch takes it out.
            c.row->marker = markerFor(now, c.caseTwin);
            if (!pairShown(pass.mode, now)) pass.leaving.push_back(r.candidate);
        } else if (pass.mode != MODE_ALL_FILES && pairShown(pass.mode, now)) {
            // Hidden by the mode until now (a pair whose row the view refused stays out).
            pass.coming.push_back(r.candidate);
        }
    }
    if (timeToFlush(pass, finished)) {
        const auto start = std::chrono::steady_clock::now();
        flushRowChanges(pass);
        pass.lastFlush = std::chrono::steady_clock::now();
        pass.lastFlushCost = pass.lastFlush - start;
    }
    if (!batch.empty()) {
        s.differenceCount = ULONG(LONG(s.differenceCount.load()) + countChange);
        WinSendMsg(container, CM_INVALIDATERECORD, 0, MPFROM2SHORT(0, 0));
    }
    showProgress(pass, finished);
    updateSummary(s.hwndClient, pass.fileMask, pass.mode);
    if (finished) gCurrent.reset();
    return true;
}

// Brings the results to the rows until the pass is done. It never touches the disk,
// so the end of the program may wait for it; a stop wakes it at once.
void reporter(ULONG ticket) {
    const std::shared_ptr<ContentPass> pass = takeHandedOver(ticket);
    const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
    for (;;) {
        const bool finished = DosWaitEventSem(pass->doneEvent, kReportEveryMs) == NO_ERROR;
        if (pass->stopped) break;
        bool applied = true;
        runOnMainThread([&] { applied = applyResults(*pass, finished); });
        if (!applied)
            DosWaitEventSem(pass->stopEvent, kPauseStepMs);
        else if (finished)
            break;
    }
    DosEnterCritSec();
    WinDestroyMsgQueue(hmq);
    DosExitCritSec();
    threadEnded(true);
}

// A tree's pair lies in a directory below the top: its name is then a path from there.
std::string nameBelow(const char* directory, const char* name) {
    return directory ? joinPath(directory, name) : std::string(name);
}

}  // namespace

void startContentPass(ContentCandidates&& candidates, const std::string& leftPath,
                      const std::string& rightPath, const std::string& fileMask,
                      USHORT screeningMode) {
    auto pass = std::make_shared<ContentPass>();
    pass->candidates = std::move(candidates);
    pass->leftPath = leftPath;
    pass->rightPath = rightPath;
    pass->fileMask = fileMask;
    pass->mode = screeningMode;
    const auto& pairs = pass->candidates.pairs;
    pass->jobs.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        pass->jobs.push_back({nameBelow(pairs[i].directories[0], pairs[i].left->achName),
                              nameBelow(pairs[i].directories[1], pairs[i].right->achName),
                              pairs[i].left->cbFile, i});
        pass->totalBytes += 2 * pairs[i].left->cbFile;
    }
    // Largest pairs last: the many small ones settle first, each in a moment.
    std::stable_sort(pass->jobs.begin(), pass->jobs.end(),
                     [](const PairJob& a, const PairJob& b) { return a.size < b.size; });
    runOnMainThread([&] {
        gCurrent = pass;
        showProgress(*pass, false);
        updateSummary(appState().hwndClient, fileMask, screeningMode);
    });
    pass->workersLeft = 1;
    if (!startThread(pass, firstWorker, false)) {
        pass->workersLeft = 0;
        DosPostEventSem(pass->doneEvent);
    }
    if (!startThread(pass, reporter, true)) stopContentPass();
}

void stopContentPass() {
    runOnMainThread([] {
        if (!gCurrent) return;
        const std::shared_ptr<ContentPass> pass = std::move(gCurrent);
        pass->stopped = true;
        // Wakes the readers' pauses and the reporter's wait.
        DosPostEventSem(pass->stopEvent);
        DosPostEventSem(pass->doneEvent);
        const std::string note = formatText("contents pass stopped: %s of %s pairs compared",
                                            withThousands(pass->pairsDone.load()).c_str(),
                                            withThousands(pass->jobs.size()).c_str());
        setProgressNote(note);
    });
}

void holdContentPass() {
    runOnMainThread([] { gHeld = true; });
}

void releaseContentPass() {
    runOnMainThread([] { gHeld = false; });
}

ULONG isContentPassRunning() {
    PassThreads& t = passThreads();
    std::lock_guard lock(t.mutex);
    return t.all.running > 0 ? 1 : 0;
}

void waitForContentPass() {
    DosWaitEventSem(passThreads().all.idle, SEM_INDEFINITE_WAIT);
}

void leaveContentPass() {
    stopContentPass();
    DosWaitEventSem(passThreads().reporters.idle, SEM_INDEFINITE_WAIT);
}
