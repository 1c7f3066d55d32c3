// The main thread's message machinery: cross-thread sends, posts, the message loop
// and the main thread's waits, on top of Qt's event loop.
//
// A send from another thread is queued here and the sender waits; the main thread
// serves the queue whenever Qt delivers the wake event (in its loop, in modal
// dialogs and message boxes, in waitOnMainThread). Posted messages travel as Qt
// events, so they are delivered in every event loop as well.
//
// Speed: a refresh makes hundreds of thousands of sends. Both sides spin briefly
// before sleeping, so that a stream of sends passes without a thread switch each,
// and the main thread goes back to Qt at least every few milliseconds so that input
// and painting are still served.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/message_queue_internal.h"
#include "platform/window_internal.h"

namespace {

struct CrossThreadCall {
    const std::function<void()>* fn;
    std::atomic<std::uint32_t> done{0};
};

std::thread::id gMainThreadId;
std::atomic<bool> gMainThreadSet{false};

std::mutex gCallMutex;
std::deque<CrossThreadCall*> gCalls;
std::atomic<int> gCallCount{0};
std::atomic<bool> gWakePending{false};
std::atomic<bool> gQuitPosted{false};

// How long the main thread serves sends before it lets Qt handle input and
// painting, and how long either side spins before it sleeps.
constexpr std::chrono::microseconds kServeBudget{8000};
constexpr int kMainSpinRounds = 4000;
constexpr int kSenderSpinRounds = 20000;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Qt hands events between threads under locks that ThreadSanitizer cannot see. A
// lock of ours around the hand-over, taken again when the event arrives, makes it
// visible; it is held only for the post itself.
std::mutex gPostMutex;

void postToMain(QObject* receiver, QEvent* event) {
    std::lock_guard lock(gPostMutex);
    QCoreApplication::postEvent(receiver, event);
}

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kQuitEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessage : public QEvent {
public:
    PostedMessage(HWND h, ULONG m, MPARAM p1, MPARAM p2)
        : QEvent(kPostedMessageEvent), qmsg{h, m, p1, p2}, serial(windowSerial(h)) {}
    QMSG qmsg;
    std::uint64_t serial;
};

class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override {
        { std::lock_guard lock(gPostMutex); }
        if (e->type() == kWakeEvent) {
            serveCrossThreadCalls();
            return true;
        }
        if (e->type() == kPostedMessageEvent) {
            const auto* posted = static_cast<PostedMessage*>(e);
            const QMSG& q = posted->qmsg;
            if (windowSerial(q.hwnd) == posted->serial)
                WinSendMsg(q.hwnd, q.msg, q.mp1, q.mp2);
            return true;
        }
        if (e->type() == kQuitEvent) {
            gQuitPosted = true;
            return true;
        }
        return QObject::event(e);
    }
};

Dispatcher* gDispatcher = nullptr;

void postWake() {
    if (gDispatcher) postToMain(gDispatcher, new QEvent(kWakeEvent));
}

CrossThreadCall* popCall() {
    std::lock_guard lock(gCallMutex);
    if (gCalls.empty()) return nullptr;
    CrossThreadCall* call = gCalls.front();
    gCalls.pop_front();
    gCallCount.fetch_sub(1, std::memory_order_relaxed);
    return call;
}

}  // namespace

void initMainThread() {
    gMainThreadId = std::this_thread::get_id();
    gMainThreadSet = true;
    if (!gDispatcher) gDispatcher = new Dispatcher;
}

bool isMainThreadSet() { return gMainThreadSet; }

BOOL WinIsMainThread() {
    return gMainThreadSet && std::this_thread::get_id() == gMainThreadId;
}

// Serves queued sends. Re-entrant: a call that opens a message box runs a nested
// loop, which serves further sends through this same procedure.
void serveCrossThreadCalls() {
    gWakePending.store(false);
    const auto deadline = std::chrono::steady_clock::now() + kServeBudget;
    bool servedAny = false;
    for (;;) {
        CrossThreadCall* call = popCall();
        if (!call) {
            if (!servedAny) return;
            // Wait a moment for the next send of a stream before going back to Qt.
            int rounds = 0;
            while (gCallCount.load(std::memory_order_acquire) == 0 && rounds < kMainSpinRounds) {
                cpuRelax();
                ++rounds;
            }
            if (gCallCount.load(std::memory_order_acquire) == 0) return;
            continue;
        }
        (*call->fn)();
        servedAny = true;
        call->done.store(1, std::memory_order_release);
        call->done.notify_one();
        if (std::chrono::steady_clock::now() > deadline) {
            // Let Qt serve input and painting; the rest of the stream comes after.
            if (gCallCount.load() > 0 && !gWakePending.exchange(true)) postWake();
            return;
        }
    }
}

void runOnMainThread(const std::function<void()>& fn) {
    if (WinIsMainThread() || !gMainThreadSet) {
        fn();
        return;
    }
    CrossThreadCall call{&fn};
    {
        std::lock_guard lock(gCallMutex);
        gCalls.push_back(&call);
        gCallCount.fetch_add(1, std::memory_order_release);
    }
    if (!gWakePending.exchange(true)) postWake();
    for (int i = 0; i < kSenderSpinRounds; ++i) {
        if (call.done.load(std::memory_order_acquire)) return;
        cpuRelax();
    }
    while (!call.done.load(std::memory_order_acquire)) call.done.wait(0);
}

void wakeMainThread() { postWake(); }

void waitOnMainThread(const std::function<bool()>& done) {
    if (!WinIsMainThread()) {
        while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    while (!done()) {
        serveCrossThreadCalls();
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
        serveCrossThreadCalls();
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
    postToMain(gDispatcher, new PostedMessage(hwnd, msg, mp1, mp2));
    return TRUE;
}

BOOL WinPostQueueMsg(HMQ, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_QUIT) return WinPostMsg(nullptr, WM_QUIT, mp1, mp2);
    return FALSE;
}

BOOL WinGetMsg(HAB, QMSG* qmsg, HWND, ULONG, ULONG) {
    if (!gQuitPosted) {
        serveCrossThreadCalls();
        if (!gQuitPosted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (gQuitPosted.exchange(false)) {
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
