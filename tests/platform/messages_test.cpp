// Sends, posts and waits across threads, and message boxes asked from workers.
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/threads.h"
#include "platform/window.h"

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

}  // namespace
