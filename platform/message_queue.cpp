// The main thread's message machinery: cross-thread sends, posts, the message loop
// and the main thread's waits, on top of Qt's event loop.
//
// A send from another thread is handed to the main thread through that thread's
// own slot, one cache line that holds the whole request and its result, and the
// sender waits; the main thread serves the slots whenever its wake descriptor
// fires (in its loop, in modal dialogs and message boxes, in waitOnMainThread).
// Posted messages travel as Qt events, so they are delivered in every event loop
// as well.
//
// Speed: a refresh makes hundreds of thousands of sends. While a stream of sends
// lasts, both sides spin instead of sleeping, so that a send costs two cache-line
// transfers and no thread switch; the main thread goes back to Qt after every
// serving budget, so that input, painting and timers are still served.
//
// Waking: gServing is set while the main thread serves or has a resumption queued;
// a sender that finds it clear sets it and arms the wake, so that at most one wake
// is on its way while a stream lasts. A sender whose request is not taken up within
// its spin arms the wake anyway before it sleeps: the main thread may be inside a
// nested loop (a message box opened by a request) that only its event sources reach.
//
// The wake is an eventfd watched by a socket notifier, not a posted event: it stays
// readable until the main thread drains it, and every loop polls it anew. A posted
// event would not do: under Qt's GLib dispatcher a loop nested inside the delivery of
// one posted event does not deliver the events queued behind it until something new
// is posted, so a wake queued there could sleep as long as the nested loop lasts.
// For the same reason a posted message whose procedure runs a nested loop arms the
// wake for the posted messages behind it.
#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/message_queue_internal.h"
#include "platform/window_internal.h"

namespace {

// One request and its answer, in one cache line. The sender fills it and makes
// seq odd; the main thread carries it out and makes seq even again. Nothing else
// is written to the line, so a round trip moves it twice and no more.
struct alignas(128) SendSlot {
    std::atomic<std::uint32_t> seq{0};
    std::atomic<std::uint32_t> sleeping{0};
    std::atomic<bool> owned{false};
    const std::function<void()>* fn = nullptr;  // a call, or else the message below
    HWND hwnd = nullptr;
    ULONG msg = 0;
    MPARAM mp1 = 0;
    MPARAM mp2 = 0;
    MRESULT result = 0;
};

bool isRequest(std::uint32_t seq) {
    return (seq & 1) != 0;
}

// Every thread that sends gets a slot of its own for its lifetime; more threads
// than slots share the queue below.
constexpr int kSlots = 32;
SendSlot gSlots[kSlots];
std::atomic<int> gSlotLimit{0};  // slots [0, limit) have been handed out
// Main thread only: the slots whose request is being carried out (one that opened
// a nested loop must not be carried out again from inside it).
bool gRunning[kSlots];

std::mutex gOverflowMutex;
std::deque<SendSlot*> gOverflow;
std::atomic<int> gOverflowCount{0};

std::thread::id gMainThreadId;
std::atomic<bool> gMainThreadSet{false};
std::atomic<bool> gServing{false};
std::atomic<bool> gQuitPosted{false};
QTimer* gQuitNudge = nullptr;
// The wake descriptor has been written and not yet drained. There is never more than
// one wake on its way: each would get a serving budget of its own before Qt had its
// next turn.
std::atomic<bool> gWakeArmed{false};
int gWakeFd = -1;
// Posted messages queued and not yet delivered.
std::atomic<long> gPostsPending{0};

// How long the main thread serves before it lets Qt handle input, painting and
// timers, and how long either side spins before it stops looking or sleeps.
constexpr std::chrono::microseconds kServeBudget{5000};
constexpr int kMainSpinRounds = 4000;
constexpr int kSenderSpinRounds = 20000;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// The slot's sequence word doubles as the futex a sleeping sender waits on.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
void futexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected,
            nullptr, nullptr, 0);
}
void futexWake(std::atomic<std::uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr,
            nullptr, 0);
}

// Qt hands events between threads under locks that ThreadSanitizer cannot see. A
// lock of ours around the hand-over, taken again when the event arrives, makes it
// visible; it is held only for the post itself.
std::mutex gPostMutex;

void postToMain(QObject* receiver, QEvent* event) {
    std::lock_guard lock(gPostMutex);
    QCoreApplication::postEvent(receiver, event);
}

const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kQuitEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessage : public QEvent {
  public:
    PostedMessage(HWND h, ULONG m, MPARAM p1, MPARAM p2)
        : QEvent(kPostedMessageEvent), qmsg{h, m, p1, p2}, serial(windowSerial(h)) {}
    QMSG qmsg;
    std::uint64_t serial;
};

void armWake() {
    if (gWakeFd < 0 || gWakeArmed.exchange(true)) return;
    const std::uint64_t one = 1;
    while (::write(gWakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

class Dispatcher : public QObject {
  public:
    bool event(QEvent* e) override {
        { std::lock_guard lock(gPostMutex); }
        if (e->type() == kPostedMessageEvent) {
            // The procedure may run a nested loop: the messages behind this one must
            // still reach it.
            if (gPostsPending.fetch_sub(1) > 1) armWake();
            const auto* posted = static_cast<PostedMessage*>(e);
            const QMSG& q = posted->qmsg;
            if (windowSerial(q.hwnd) == posted->serial) WinSendMsg(q.hwnd, q.msg, q.mp1, q.mp2);
            return true;
        }
        if (e->type() == kQuitEvent) {
            gQuitPosted = true;
            // Qt's plain dispatcher delivers posted events and then sleeps until the next
            // one, and a single wake may be used up by a nested loop: the message loop is
            // woken until it has seen the quit.
            if (gQuitNudge) gQuitNudge->start();
            return true;
        }
        return QObject::event(e);
    }
};

Dispatcher* gDispatcher = nullptr;
QSocketNotifier* gWakeNotifier = nullptr;

void (*gWakeDrainedHook)() = nullptr;

// Drained before serving: a sender that arms it meanwhile is seen by the serving. The
// flag is cleared only after the drain: cleared first, a wake armed in between would
// be drained with the old one and leave the flag set with nothing to read, and no
// sender would ever wake the main thread again.
void onWake() {
    std::uint64_t count = 0;
    while (::read(gWakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    if (gWakeDrainedHook) gWakeDrainedHook();
    gWakeArmed.store(false);
    if (gPostsPending.load() > 0) QCoreApplication::sendPostedEvents(gDispatcher);
    serveCrossThreadCalls();
}

void postWake() {
    armWake();
}

// ---- the sender's side ------------------------------------------------------------

struct SlotHandle {
    SendSlot* slot = nullptr;
    ~SlotHandle() {
        if (slot) slot->owned.store(false, std::memory_order_release);
    }
};
thread_local SlotHandle tSlot;

SendSlot* ownSlot() {
    if (tSlot.slot) return tSlot.slot;
    for (int i = 0; i < kSlots; ++i) {
        bool taken = false;
        if (!gSlots[i].owned.compare_exchange_strong(taken, true, std::memory_order_acq_rel))
            continue;
        int limit = gSlotLimit.load();
        while (limit < i + 1 && !gSlotLimit.compare_exchange_weak(limit, i + 1)) {
        }
        tSlot.slot = &gSlots[i];
        return tSlot.slot;
    }
    return nullptr;
}

void waitForAnswer(SendSlot* slot, std::uint32_t request) {
    const std::uint32_t answered = request + 1;
    for (int i = 0; i < kSenderSpinRounds; ++i) {
        if (slot->seq.load(std::memory_order_acquire) == answered) return;
        cpuRelax();
    }
    // The main thread is busy elsewhere, maybe inside a nested loop that only an
    // event reaches: wake it, then sleep until the answer comes.
    postWake();
    slot->sleeping.store(1);
    while (slot->seq.load() == request) futexWait(&slot->seq, request);
    slot->sleeping.store(0, std::memory_order_relaxed);
}

// Hands the filled slot to the main thread and waits for the answer.
void exchange(SendSlot* slot, bool overflow) {
    const std::uint32_t request = slot->seq.load(std::memory_order_relaxed) + 1;
    slot->seq.store(request);
    if (overflow) {
        std::lock_guard lock(gOverflowMutex);
        gOverflow.push_back(slot);
        gOverflowCount.fetch_add(1);
    }
    // Pairs with the main thread clearing gServing and then looking once more.
    if (!gServing.load() && !gServing.exchange(true)) postWake();
    waitForAnswer(slot, request);
}

template <typename Fill>
MRESULT sendThroughSlot(Fill fill) {
    SendSlot* slot = ownSlot();
    SendSlot local;
    const bool overflow = slot == nullptr;
    if (overflow) slot = &local;
    fill(slot);
    exchange(slot, overflow);
    return slot->result;
}

// ---- the main thread's side ---------------------------------------------------------

void carryOut(SendSlot* slot, std::uint32_t request) {
    if (slot->fn) {
        (*slot->fn)();
    } else {
        HWND hwnd = slot->hwnd;
        slot->result = WinIsWindow(0, hwnd) && hwnd->proc
                           ? hwnd->proc(hwnd, slot->msg, slot->mp1, slot->mp2)
                           : 0;
    }
    slot->seq.store(request + 1);
    if (slot->sleeping.load()) futexWake(&slot->seq);
}

// Carries out every request waiting now.
bool serveWaiting() {
    bool served = false;
    const int limit = gSlotLimit.load(std::memory_order_acquire);
    for (int i = 0; i < limit; ++i) {
        SendSlot* slot = &gSlots[i];
        const std::uint32_t seq = slot->seq.load(std::memory_order_acquire);
        if (!isRequest(seq) || gRunning[i]) continue;
        gRunning[i] = true;
        carryOut(slot, seq);
        gRunning[i] = false;
        served = true;
    }
    while (gOverflowCount.load(std::memory_order_acquire) > 0) {
        SendSlot* slot = nullptr;
        {
            std::lock_guard lock(gOverflowMutex);
            if (gOverflow.empty()) break;
            slot = gOverflow.front();
            gOverflow.pop_front();
            gOverflowCount.fetch_sub(1);
        }
        carryOut(slot, slot->seq.load(std::memory_order_acquire));
        served = true;
    }
    return served;
}

bool anyWaiting() {
    const int limit = gSlotLimit.load();
    for (int i = 0; i < limit; ++i)
        if (isRequest(gSlots[i].seq.load()) && !gRunning[i]) return true;
    return gOverflowCount.load() > 0;
}

// Comes back to serving after Qt has had its turn; gServing stays set meanwhile,
// so that no sender needs to wake us.
void resumeLater() {
    postWake();
}

}  // namespace

void initMainThread() {
    gMainThreadId = std::this_thread::get_id();
    gMainThreadSet = true;
    if (!gDispatcher) gDispatcher = new Dispatcher;
    if (gWakeFd < 0) {
        gWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        gWakeNotifier = new QSocketNotifier(gWakeFd, QSocketNotifier::Read);
        QObject::connect(gWakeNotifier, &QSocketNotifier::activated, [] { onWake(); });
    }
    if (!gQuitNudge) {
        gQuitNudge = new QTimer;
        gQuitNudge->setInterval(10);
    }
}

void setWakeDrainedHook(void (*hook)()) {
    gWakeDrainedHook = hook;
}

bool isMainThreadSet() {
    return gMainThreadSet;
}

BOOL WinIsMainThread() {
    return gMainThreadSet && std::this_thread::get_id() == gMainThreadId;
}

// Serves waiting sends; once it has served one, it keeps looking for the next one
// of a stream for a moment. Re-entrant: a request that opens a message box runs a
// nested loop, which serves further sends through this same procedure.
void serveCrossThreadCalls() {
    gServing.store(true);
    const auto deadline = std::chrono::steady_clock::now() + kServeBudget;
    bool stream = false;
    int idleRounds = 0;
    unsigned served = 0;
    for (;;) {
        if (serveWaiting()) {
            stream = true;
            idleRounds = 0;
            // Reading the clock costs a tenth of a short request; look every few.
            if (++served % 8 == 0 && std::chrono::steady_clock::now() > deadline) {
                resumeLater();
                return;
            }
            continue;
        }
        if (stream && ++idleRounds < kMainSpinRounds) {
            cpuRelax();
            continue;
        }
        // A sender that saw gServing set has not woken us: look once more after
        // clearing it, and go on if one came meanwhile.
        gServing.store(false);
        if (!anyWaiting()) return;
        gServing.store(true);
        idleRounds = 0;
    }
}

namespace {

// The main thread's waits serve first and then let Qt run; while the wake is armed,
// Qt's turn comes first (its loop serves then), or a stream of sends would get two
// budgets for each turn of Qt's.
void serveUnlessWakeArmed() {
    if (!gWakeArmed.load()) serveCrossThreadCalls();
}

}  // namespace

void runOnMainThread(const std::function<void()>& fn) {
    if (WinIsMainThread() || !gMainThreadSet) {
        fn();
        return;
    }
    sendThroughSlot([&](SendSlot* slot) { slot->fn = &fn; });
}

MRESULT sendFromOtherThread(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return sendThroughSlot([&](SendSlot* slot) {
        slot->fn = nullptr;
        slot->hwnd = hwnd;
        slot->msg = msg;
        slot->mp1 = mp1;
        slot->mp2 = mp2;
        slot->result = 0;
    });
}

void wakeMainThread() {
    postWake();
}

void waitOnMainThread(const std::function<bool()>& done) {
    if (!WinIsMainThread()) {
        while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    while (!done()) {
        serveUnlessWakeArmed();
        if (done()) break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void waitOnMainThreadFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    // A timer wakes the wait at the deadline; it is started anew when it fired early.
    QTimer wakeAtDeadline;
    wakeAtDeadline.setSingleShot(true);
    wakeAtDeadline.setTimerType(Qt::PreciseTimer);
    for (;;) {
        serveUnlessWakeArmed();
        if (done()) return;
        const qint64 left = timeoutMs - elapsed.elapsed();
        if (left <= 0) return;
        if (!wakeAtDeadline.isActive()) wakeAtDeadline.start(int(left));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (!gDispatcher) return FALSE;
    if (msg == WM_QUIT) {
        postToMain(gDispatcher, new QEvent(kQuitEvent));
        return TRUE;
    }
    if (!WinIsWindow(0, hwnd)) return FALSE;
    gPostsPending.fetch_add(1);
    postToMain(gDispatcher, new PostedMessage(hwnd, msg, mp1, mp2));
    return TRUE;
}

BOOL WinPostQueueMsg(HMQ, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_QUIT) return WinPostMsg(nullptr, WM_QUIT, mp1, mp2);
    return FALSE;
}

BOOL WinGetMsg(HAB, QMSG* qmsg, HWND, ULONG, ULONG) {
    if (!gQuitPosted) {
        serveUnlessWakeArmed();
        if (!gQuitPosted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (gQuitPosted.exchange(false)) {
        if (gQuitNudge) gQuitNudge->stop();
        *qmsg = QMSG{nullptr, WM_QUIT, 0, 0};
        return FALSE;
    }
    *qmsg = QMSG{nullptr, WM_NULL, 0, 0};
    return TRUE;
}

MRESULT WinDispatchMsg(HAB, const QMSG* qmsg) {
    if (!qmsg || qmsg->msg == WM_NULL || !WinIsWindow(0, qmsg->hwnd)) return 0;
    return WinSendMsg(qmsg->hwnd, qmsg->msg, qmsg->mp1, qmsg->mp2);
}
