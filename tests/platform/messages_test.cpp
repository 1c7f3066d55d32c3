// Sends, posts and waits across threads, and message boxes asked from workers.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/message_queue_internal.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "resources/resource_ids.h"
#include "tests/support/window_driver.h"
#include "window_test_support.h"

namespace {

struct Recorder {
    std::vector<ULONG> messages;
    std::thread::id lastThread;
};
Recorder gRecorder;

MRESULT recordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg >= WM_USER) {
        gRecorder.messages.push_back(msg);
        gRecorder.lastThread = std::this_thread::get_id();
        return mp1 + mp2;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class MessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gRecorder = {};
        WinRegisterClass(0, "RecordingWindow", recordingProc, 0, 0);
        window_ = WinCreateWindow(HWND_OBJECT, "RecordingWindow", "", 0, 0, 0, 0, 0, nullptr,
                                  HWND_TOP, 1, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        WinDestroyWindow(window_);
        setMessageBoxHandler(nullptr);
    }
    HWND window_ = nullptr;
};

TEST_F(MessagesTest, SendOnMainThreadCallsProcedureAtOnce) {
    EXPECT_EQ(WinSendMsg(window_, WM_USER + 5, 2, 3), 5u);
    EXPECT_EQ(gRecorder.messages, std::vector<ULONG>{WM_USER + 5});
}

TEST_F(MessagesTest, SendsFromWorkerRunOnMainThreadWhileItWaits) {
    HEV done = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &done, 0, FALSE), NO_ERROR);
    std::atomic<long> sum{0};
    std::thread worker([&] {
        const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
        for (int i = 0; i < 2000; ++i) sum += long(WinSendMsg(window_, WM_USER + 1, MPARAM(i), 1));
        WinDestroyMsgQueue(hmq);
        DosPostEventSem(done);
    });
    // The main thread waits here, and the wait keeps serving the worker's sends.
    EXPECT_EQ(DosWaitEventSem(done, SEM_INDEFINITE_WAIT), NO_ERROR);
    worker.join();
    EXPECT_EQ(sum.load(), 2000L * 1999 / 2 + 2000);
    EXPECT_EQ(gRecorder.messages.size(), 2000u);
    EXPECT_EQ(gRecorder.lastThread, std::this_thread::get_id());
    DosCloseEventSem(done);
}

std::atomic<int> gWakeHookRuns{0};
void armTheWakeAgainOnce() {
    if (gWakeHookRuns++ == 0) wakeMainThread();
}

// A sender may arm the wake just as the main thread drains the last one; that wake is
// not lost, or no later send would ever wake the main thread.
TEST_F(MessagesTest, AWakeArmedWhileTheLastIsDrainedIsNotLost) {
    gWakeHookRuns = 0;
    setWakeDrainedHook(armTheWakeAgainOnce);
    wakeMainThread();
    waitOnMainThreadFor([] { return gWakeHookRuns.load() > 0; }, 20000);
    setWakeDrainedHook(nullptr);
    ASSERT_GT(gWakeHookRuns.load(), 0) << "the wake never reached the main thread";

    std::atomic<bool> answered{false};
    std::thread worker([&] {
        const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
        WinSendMsg(window_, WM_USER + 2, 1, 1);
        WinDestroyMsgQueue(hmq);
        answered = true;
    });
    waitOnMainThreadFor([&] { return answered.load(); }, 20000);
    const bool answeredInTime = answered.load();
    // A lost wake leaves the sender waiting: serve it by hand, so that the test ends.
    while (!answered.load()) {
        serveCrossThreadCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    EXPECT_TRUE(answeredInTime) << "the send was never served";
    EXPECT_EQ(gRecorder.messages, std::vector<ULONG>{WM_USER + 2});
}

// A long stream of sends must not keep the main thread from its own events: its
// timers still fire while the stream lasts. The worker stops once they have.
TEST_F(MessagesTest, TimersFireDuringAThreadsLongStreamOfSends) {
    std::atomic<int> ticks{0};
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    std::atomic<bool> done{false};
    std::atomic<long> sends{0};
    std::thread worker([&] {
        const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ticks.load() < 20 && std::chrono::steady_clock::now() < giveUp) {
            for (int i = 0; i < 1000; ++i) WinSendMsg(window_, WM_NULL, 0, 0);
            sends += 1000;
        }
        WinDestroyMsgQueue(hmq);
        done = true;
        wakeMainThread();
    });
    waitOnMainThread([&] { return done.load(); });
    worker.join();
    EXPECT_GE(ticks.load(), 20) << "after " << sends.load() << " sends";
}

TEST_F(MessagesTest, PostsArriveInOrderThroughTheMessageLoop) {
    std::thread worker([&] {
        for (ULONG i = 1; i <= 3; ++i) WinPostMsg(window_, WM_USER + i, 0, 0);
        WinPostMsg(nullptr, WM_QUIT, 0, 0);
    });
    worker.join();
    QMSG qmsg;
    const HAB hab = WinInitialize(0);
    while (WinGetMsg(hab, &qmsg, nullptr, 0, 0)) WinDispatchMsg(hab, &qmsg);
    EXPECT_EQ(gRecorder.messages, (std::vector<ULONG>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
}

TEST_F(MessagesTest, PostToDestroyedWindowIsDropped) {
    HWND other = WinCreateWindow(HWND_OBJECT, "RecordingWindow", "", 0, 0, 0, 0, 0, nullptr,
                                 HWND_TOP, 2, nullptr, nullptr);
    WinPostMsg(other, WM_USER + 9, 0, 0);
    WinDestroyWindow(other);
    EXPECT_FALSE(WinPostMsg(other, WM_USER + 9, 0, 0));
    // The heap often hands the next window the same address: the queued post must
    // still not reach it.
    HWND successor = WinCreateWindow(HWND_OBJECT, "RecordingWindow", "", 0, 0, 0, 0, 0, nullptr,
                                     HWND_TOP, 3, nullptr, nullptr);
    HEV never = 0;
    DosCreateEventSem(nullptr, &never, 0, FALSE);
    DosWaitEventSem(never, 50);  // lets the queued post come and go
    DosCloseEventSem(never);
    EXPECT_TRUE(gRecorder.messages.empty());
    WinDestroyWindow(successor);
}

TEST_F(MessagesTest, WorkerMessageBoxIsShownByMainThreadAndAnswered) {
    std::thread::id boxThread;
    std::string boxText;
    setMessageBoxHandler([&](const MessageBoxRequest& request) {
        boxThread = std::this_thread::get_id();
        boxText = request.text;
        EXPECT_FALSE(request.fromMainThread);
        EXPECT_EQ(request.style, MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE);
        return MBID_YES;
    });
    HEV done = 0;
    DosCreateEventSem(nullptr, &done, 0, FALSE);
    ULONG answer = 0;
    std::thread worker([&] {
        const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
        answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Go on ?", "Folvex", 0, 0x4014);
        WinDestroyMsgQueue(hmq);
        DosPostEventSem(done);
    });
    DosWaitEventSem(done, SEM_INDEFINITE_WAIT);
    worker.join();
    EXPECT_EQ(answer, MBID_YES);
    EXPECT_EQ(boxThread, std::this_thread::get_id());
    EXPECT_EQ(boxText, "Go on ?");
    DosCloseEventSem(done);
}

// A box open on the main thread must not stop a second worker's sends.
TEST_F(MessagesTest, SendsAreServedWhileAWorkersBoxIsUp) {
    HEV secondDone = 0, bothDone = 0;
    DosCreateEventSem(nullptr, &secondDone, 0, FALSE);
    DosCreateEventSem(nullptr, &bothDone, 0, FALSE);
    setMessageBoxHandler([&](const MessageBoxRequest&) {
        // While "the box is up", the main thread waits for the other worker.
        DosWaitEventSem(secondDone, SEM_INDEFINITE_WAIT);
        return MBID_NO;
    });
    std::thread asker([&] {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "?", "Folvex", 0, 0x4014);
        DosPostEventSem(bothDone);
    });
    std::thread sender([&] {
        for (int i = 0; i < 100; ++i) WinSendMsg(window_, WM_USER + 2, 0, 0);
        DosPostEventSem(secondDone);
    });
    DosWaitEventSem(bothDone, SEM_INDEFINITE_WAIT);
    asker.join();
    sender.join();
    EXPECT_EQ(gRecorder.messages.size(), 100u);
    DosCloseEventSem(secondDone);
    DosCloseEventSem(bothDone);
}

TEST(EventSemaphores, ManualResetReleasesEveryWaiterUntilReset) {
    HEV ev = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &ev, 0, FALSE), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(ev, 0), ERROR_TIMEOUT);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            DosWaitEventSem(ev, SEM_INDEFINITE_WAIT);
            ++released;
        });
    EXPECT_EQ(DosPostEventSem(ev), NO_ERROR);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released, 3);
    EXPECT_EQ(DosWaitEventSem(ev, 0), NO_ERROR);  // stays posted
    EXPECT_EQ(DosPostEventSem(ev), ERROR_ALREADY_POSTED);
    ULONG count = 0;
    EXPECT_EQ(DosResetEventSem(ev, &count), NO_ERROR);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(DosResetEventSem(ev, &count), ERROR_ALREADY_RESET);
    EXPECT_EQ(DosWaitEventSem(ev, 10), ERROR_TIMEOUT);
    DosCloseEventSem(ev);
}

std::atomic<ULONG> gThreadArg{0};
HEV gThreadDone = 0;
void exitingThread(ULONG arg) {
    gThreadArg = arg;
    DosPostEventSem(gThreadDone);
    DosExit(EXIT_THREAD, 0);
    gThreadArg = 999;  // not reached
}

TEST(Threads, CreatedThreadRunsAndExitsThroughDosExit) {
    DosCreateEventSem(nullptr, &gThreadDone, 0, FALSE);
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, exitingThread, 42, CREATE_READY, 2048000), NO_ERROR);
    DosWaitEventSem(gThreadDone, SEM_INDEFINITE_WAIT);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(gThreadArg.load(), 42u);
    DosCloseEventSem(gThreadDone);
}

// The main thread entering the critical section while a worker inside it sends to
// the main thread must not deadlock.
TEST_F(MessagesTest, CriticalSectionOnMainThreadKeepsServingSends) {
    std::atomic<bool> inside{false};
    std::thread worker([&] {
        DosEnterCritSec();
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WinSendMsg(window_, WM_USER + 3, 0, 0);
        DosExitCritSec();
    });
    while (!inside) std::this_thread::yield();
    DosEnterCritSec();
    DosExitCritSec();
    worker.join();
    EXPECT_EQ(gRecorder.messages, std::vector<ULONG>{WM_USER + 3});
}

// ---- what waits while the main thread runs a nested loop -------------------------------

// Each test program runs once with Qt's GLib event dispatcher and once with its plain
// one (QT_NO_GLIB=1); they deliver queued events differently inside nested loops.
TEST(EventDispatcher, IsTheOneTheEnvironmentAsksFor) {
    const std::string name = QAbstractEventDispatcher::instance()->metaObject()->className();
    EXPECT_EQ(name.find("Glib") != std::string::npos, qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        << name;
}

enum class NestedLoop { Wait, Dialog, MessageBox };
enum class Behind { WorkersSend, Post };

struct NestedLoopCase {
    const char* name;
    NestedLoop loop;
    Behind behind;
};
void PrintTo(const NestedLoopCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr ULONG kRunsNestedLoop = WM_USER + 1;
constexpr ULONG kQueuedBehind = WM_USER + 2;

struct Nesting {
    NestedLoop loop = NestedLoop::Wait;
    bool inside = false;
    bool arrivedInside = false;
    std::atomic<bool> arrived{false};
};
Nesting gNesting;

// Presses key in the modal window once it is up and what was queued has arrived, or
// after a few seconds in any case, so that a failing case ends.
void closeModalWithKeyWhenArrived(Qt::Key key) {
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    whenReady(
        [since] {
            QWidget* modal = QApplication::activeModalWidget();
            return modal && modal->isVisible() && (gNesting.arrived || since->elapsed() > 5000);
        },
        [key] { QTest::keyClick(QApplication::activeModalWidget()->windowHandle(), key); });
}

void runNestedLoop() {
    switch (gNesting.loop) {
        case NestedLoop::Wait:
            waitOnMainThreadFor([] { return gNesting.arrived.load(); }, 5000);
            break;
        case NestedLoop::Dialog:
            closeModalWithKeyWhenArrived(Qt::Key_Escape);
            WinDlgBox(HWND_DESKTOP, nullptr, recordingDlgProc, NULLHANDLE, IDD_ABOUT, nullptr);
            break;
        case NestedLoop::MessageBox:
            closeModalWithKeyWhenArrived(Qt::Key_Return);
            WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Nested", "Folvex", 0,
                          MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE);
            break;
    }
}

MRESULT nestingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case kRunsNestedLoop:
            gNesting.inside = true;
            runNestedLoop();
            gNesting.inside = false;
            return 0;
        case kQueuedBehind:
            gNesting.arrivedInside = gNesting.inside;
            gNesting.arrived = true;
            return 0;
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

class NestedLoopTest : public ::testing::TestWithParam<NestedLoopCase> {
  protected:
    void SetUp() override {
        gNesting.loop = GetParam().loop;
        gNesting.inside = gNesting.arrivedInside = gNesting.arrived = false;
        messageLog() = {};
        WinRegisterClass(0, "NestingWindow", nestingProc, 0, 0);
        window_ = WinCreateWindow(HWND_OBJECT, "NestingWindow", "", 0, 0, 0, 0, 0, nullptr,
                                  HWND_TOP, 1, nullptr, nullptr);
    }
    void TearDown() override { WinDestroyWindow(window_); }
    HWND window_ = nullptr;
};

// A worker posts a message whose procedure runs a nested loop, and right behind it
// sends to the main thread or posts again, all before the main thread looks. What
// waits behind the post must arrive inside that nested loop, as it would in any other.
TEST_P(NestedLoopTest, WhatIsQueuedBehindAPostArrivesInTheLoopItsProcedureRuns) {
    std::atomic<bool> queued{false};
    std::thread worker([&] {
        const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
        WinPostMsg(window_, kRunsNestedLoop, 0, 0);
        if (GetParam().behind == Behind::WorkersSend) {
            queued = true;
            WinSendMsg(window_, kQueuedBehind, 0, 0);
        } else {
            WinPostMsg(window_, kQueuedBehind, 0, 0);
            queued = true;
        }
        WinDestroyMsgQueue(hmq);
        WinPostMsg(nullptr, WM_QUIT, 0, 0);
    });
    // Not looking meanwhile: the sender spins, wakes the main thread and sleeps.
    while (!queued) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    QMSG qmsg;
    const HAB hab = WinInitialize(0);
    while (WinGetMsg(hab, &qmsg, nullptr, 0, 0)) WinDispatchMsg(hab, &qmsg);
    worker.join();
    EXPECT_TRUE(gNesting.arrived);
    EXPECT_TRUE(gNesting.arrivedInside) << "it came only after the nested loop had ended";
}

INSTANTIATE_TEST_SUITE_P(
    Loops, NestedLoopTest,
    ::testing::Values(NestedLoopCase{"WaitWithASend", NestedLoop::Wait, Behind::WorkersSend},
                      NestedLoopCase{"DialogWithASend", NestedLoop::Dialog, Behind::WorkersSend},
                      NestedLoopCase{"MessageBoxWithASend", NestedLoop::MessageBox,
                                     Behind::WorkersSend},
                      NestedLoopCase{"WaitWithAPost", NestedLoop::Wait, Behind::Post},
                      NestedLoopCase{"DialogWithAPost", NestedLoop::Dialog, Behind::Post},
                      NestedLoopCase{"MessageBoxWithAPost", NestedLoop::MessageBox, Behind::Post}),
    [](const auto& info) { return std::string(info.param.name); });

// A worker's real message box, answered with a key: while it is up, another worker's
// stream of sends goes through, and only then is the box answered.
TEST_F(MessagesTest, SendsGoThroughWhileAWorkersRealBoxIsUp) {
    std::atomic<int> sent{0};
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    whenReady(
        [&, since] {
            QWidget* modal = QApplication::activeModalWidget();
            return modal && modal->isVisible() && (sent == 200 || since->elapsed() > 60000);
        },
        // To the box itself, not through the window system: a loaded machine may not have
        // made it the active window yet, and a key sent there would be lost.
        [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); }, 90000);
    std::atomic<bool> boxUp{false};
    std::atomic<ULONG> answer{0};
    std::thread asker([&] {
        const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
        boxUp = true;
        answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Go on ?", "Folvex", 0, 0x4014);
        WinDestroyMsgQueue(hmq);
    });
    std::thread sender([&] {
        const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
        while (!boxUp) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; i < 200; ++i) {
            WinSendMsg(window_, WM_USER + 2, 0, 0);
            ++sent;
            // Gaps long enough for the main thread to stop looking between two sends.
            if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        WinDestroyMsgQueue(hmq);
    });
    // On a loaded machine a press can reach the box before it has taken the focus, and is
    // lost: press again once the sends are through, so that the test ends either way.
    for (int tries = 0; answer == 0 && tries < 60; ++tries) {
        if (waitFor([&] { return answer != 0; }, 2000)) break;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && (sent == 200 || since->elapsed() > 60000)) QTest::keyClick(modal->windowHandle(), Qt::Key_Return);
    }
    // Sends still under way wait for this thread: serve them before joining, or the join
    // would wait on a sender that waits on it.
    const bool sendsDone = waitFor([&] { return sent == 200; }, 120000);
    ASSERT_TRUE(sendsDone) << "only " << sent << " of 200 sends went through";
    ASSERT_NE(answer.load(), 0u);
    asker.join();
    sender.join();
    EXPECT_EQ(answer.load(), MBID_YES);
    EXPECT_EQ(gRecorder.messages.size(), 200u);
}

}  // namespace
