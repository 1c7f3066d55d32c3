// What a request to the container costs when a worker thread sends it, against the
// same request made on the main thread, where a send is a plain call.
//
// A refresh fills the view with 2 x 100,000 rows, each an alloc and an insert sent
// from the refresh job, and empties it again one row per request: the round trip
// of one cross-thread send is what decides how long that takes.
//
//   bench_container                      every benchmark
//   bench_container --benchmark_filter=CrossThreadCost
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/compare_merge.h"
#include "platform/container.h"
#include "platform/window.h"

namespace {

constexpr int kRows = 200'000;

// The rows are the details view's own records.
using Row = CompareRow;

char gName[] = "some-file-name.txt";
char gMarker[] = ">>";

// What the runs found, for the lines printed at the end; negative when not run.
struct Findings {
    double sendNs = -1, mainSendNs = -1, roundTripNs = -1, sendRatio = -1;
    double requestNs = -1, workerMs = -1, mainMs = -1, longestGapMs = -1, catchUpMs = -1;
};
Findings gFound;

HWND gOwner = nullptr;
HWND gContainer = nullptr;
HWND gSink = nullptr;

MRESULT ownerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_DRAWITEM || msg == WM_CONTROL) return 0;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT sinkProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER) return 1;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void addColumn(const char* title, ULONG data, ULONG offset) {
    auto* field =
        PVOIDFROMMR<FIELDINFO>(WinSendMsg(gContainer, CM_ALLOCDETAILFIELDINFO, MPFROMLONG(1), 0));
    field->flData = data;
    field->flTitle = CFA_CENTER;
    field->pTitleData = const_cast<char*>(title);
    field->offStruct = offset;
    FIELDINFOINSERT insert{sizeof(FIELDINFOINSERT), fieldOrder(CMA_END), FALSE, 1};
    WinSendMsg(gContainer, CM_INSERTDETAILFIELDINFO, MPFROMP(field), MPFROMP(&insert));
}

// A shown window with the program's nine columns, so that painting and layout
// take their part while the rows stream in.
void setUpWindows() {
    WinRegisterClass(0, "BenchOwner", ownerProc, 0, 0);
    WinRegisterClass(0, "BenchSink", sinkProc, 0, 0);
    gOwner = WinCreateWindow(HWND_DESKTOP, "BenchOwner", "", 0, 0, 0, 1000, 600, nullptr, HWND_TOP,
                             1, nullptr, nullptr);
    gContainer = WinCreateWindow(gOwner, WC_CONTAINER, nullptr,
                                 CCS_MULTIPLESEL | CCS_MINIRECORDCORE | WS_VISIBLE, 0, 0, 1000, 600,
                                 gOwner, HWND_TOP, 257, nullptr, nullptr);
    gSink = WinCreateWindow(HWND_OBJECT, "BenchSink", "", 0, 0, 0, 0, 0, nullptr, HWND_TOP, 2,
                            nullptr, nullptr);
    CNRINFO info{sizeof(CNRINFO), CV_DETAIL | CA_DETAILSVIEWTITLES, 0, 0};
    WinSendMsg(gContainer, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR));
    const ULONG text = 0x8C09, size = 0x2040A, date = 0x240A, time = 0x440A;
    addColumn("File", text, offsetof(Row, leftName));
    addColumn("Size", size, offsetof(Row, leftSize));
    addColumn("Date", date, offsetof(Row, leftDate));
    addColumn("Time", time, offsetof(Row, leftTime));
    addColumn(">>", text, offsetof(Row, marker));
    addColumn("File", text, offsetof(Row, rightName));
    addColumn("Size", size, offsetof(Row, rightSize));
    addColumn("Date", date, offsetof(Row, rightDate));
    addColumn("Time", time, offsetof(Row, rightTime));
    WinShowWindow(gOwner, TRUE);
    QApplication::processEvents();
}

// The merge's part: one alloc and one insert per row, no redraw, one catch-up.
void fillRows() {
    RECORDINSERT insert{sizeof(RECORDINSERT), recordOrder(CMA_END), nullptr, FALSE, CMA_TOP, 1};
    for (int i = 0; i < kRows; ++i) {
        auto* row = PVOIDFROMMR<Row>(WinSendMsg(gContainer, CM_ALLOCRECORD,
                                                MPFROMLONG(sizeof(Row) - sizeof(MINIRECORDCORE)),
                                                MPFROMSHORT(1)));
        row->leftName = row->rightName = gName;
        row->marker = gMarker;
        row->leftSize = row->rightSize = ULONGLONG(i) * 1000;
        row->leftDate = row->rightDate = CDATE{15, 6, 2024};
        row->leftTime = row->rightTime = CTIME{12, 34, 56, 0};
        WinSendMsg(gContainer, CM_INSERTRECORD, MPFROMP(row), MPFROMP(&insert));
    }
    WinSendMsg(gContainer, CM_INVALIDATEDETAILFIELDINFO, 0, 0);
}

// clearRows's part: walk from the first row, find the next, remove this one.
void emptyRows() {
    auto query = [](MINIRECORDCORE* r, USHORT cmd) {
        return PVOIDFROMMR<MINIRECORDCORE>(
            WinSendMsg(gContainer, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(cmd, CMA_ITEMORDER)));
    };
    for (MINIRECORDCORE* r = query(nullptr, CMA_FIRST); r;) {
        MINIRECORDCORE* next = query(r, CMA_NEXT);
        WinSendMsg(gContainer, CM_REMOVERECORD, MPFROMP(&r), MPFROM2SHORT(1, CMA_FREE));
        r = next;
    }
    WinSendMsg(gContainer, CM_INVALIDATEDETAILFIELDINFO, 0, 0);
}

void noOpSends(int count) {
    for (int i = 0; i < count; ++i) WinSendMsg(gSink, WM_USER, 0, 0);
}

// How well the main thread keeps serving its own events during a stream of sends:
// the longest gap between two ticks of a 1 ms timer.
class GapMeter {
  public:
    GapMeter() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) maxGap_ = std::max(maxGap_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    double maxGapMs() const { return double(maxGap_) / 1e6; }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 maxGap_ = 0;
};

// Runs work on a worker thread with a message queue while the main thread waits,
// serving its sends; returns the wall time in seconds.
template <typename Work>
double onWorker(Work work) {
    std::atomic<bool> done{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
        work();
        WinDestroyMsgQueue(hmq);
        done = true;
        wakeMainThread();
    });
    waitOnMainThread([&] { return done.load(); });
    const auto end = std::chrono::steady_clock::now();
    worker.join();
    return std::chrono::duration<double>(end - start).count();
}

template <typename Work>
double onMain(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The per-send cost of the refresh's requests: the same fill and empty once on the
// main thread and once from a worker, in each iteration; the difference divided by
// the sends is what crossing the thread adds to each.
void BM_CrossThreadCost(benchmark::State& state) {
    constexpr double kSends = 4.0 * kRows;  // alloc + insert, query next + remove
    double mainSeconds = 0, workerSeconds = 0, maxGap = 0;
    for (auto _ : state) {
        const double onMainThread = onMain(fillRows) + onMain(emptyRows);
        GapMeter gaps;
        const double fromWorker = onWorker(fillRows) + onWorker(emptyRows);
        maxGap = std::max(maxGap, gaps.maxGapMs());
        state.SetIterationTime(fromWorker);
        mainSeconds += onMainThread;
        workerSeconds += fromWorker;
    }
    const double n = double(state.iterations());
    state.counters["main_ms"] = mainSeconds / n * 1e3;
    state.counters["worker_ms"] = workerSeconds / n * 1e3;
    state.counters["ratio"] = workerSeconds / mainSeconds;
    state.counters["ns_per_send"] = (workerSeconds - mainSeconds) / n / kSends * 1e9;
    state.counters["max_gap_ms"] = maxGap;
    gFound.workerMs = workerSeconds / n * 1e3;
    gFound.mainMs = mainSeconds / n * 1e3;
    gFound.requestNs = (workerSeconds - mainSeconds) / n / kSends * 1e9;
    gFound.longestGapMs = maxGap;
}
BENCHMARK(BM_CrossThreadCost)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The 200,000 rows of a refresh in, and out again, from one side.
void BM_FillContainer(benchmark::State& state) {
    const bool worker = state.range(0) != 0;
    for (auto _ : state) {
        state.SetIterationTime(worker ? onWorker(fillRows) : onMain(fillRows));
        emptyRows();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FillContainer)
    ->ArgName("worker")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_EmptyContainer(benchmark::State& state) {
    const bool worker = state.range(0) != 0;
    for (auto _ : state) {
        fillRows();
        state.SetIterationTime(worker ? onWorker(emptyRows) : onMain(emptyRows));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_EmptyContainer)
    ->ArgName("worker")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One plain send that does nothing: the bare round trip.
void BM_NoOpSend(benchmark::State& state) {
    constexpr int kSends = 200'000;
    const bool worker = state.range(0) != 0;
    auto work = [] { noOpSends(kSends); };
    double seconds = 0;
    for (auto _ : state) {
        const double t = worker ? onWorker(work) : onMain(work);
        state.SetIterationTime(t);
        seconds += t;
    }
    state.counters["ns_per_send"] = seconds / double(state.iterations()) / kSends * 1e9;
    if (!worker) gFound.mainSendNs = state.counters["ns_per_send"];
}
BENCHMARK(BM_NoOpSend)
    ->ArgName("worker")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What no send can beat: one cache line handed from one thread to another and
// back, with both spinning. A send that costs about this much has no fat left.
alignas(128) std::atomic<std::uint32_t> gTripSeq{0};

// The side that starts each trip; the other echoes with echoTrips.
void startTrips(int trips) {
    for (int i = 0; i < trips; ++i) {
        const std::uint32_t request = gTripSeq.load(std::memory_order_relaxed) + 1;
        gTripSeq.store(request, std::memory_order_release);
        while (gTripSeq.load(std::memory_order_acquire) != request + 1) {
        }
    }
}

void echoTrips(int trips) {
    for (int i = 0; i < trips; ++i) {
        std::uint32_t v;
        while (((v = gTripSeq.load(std::memory_order_acquire)) & 1) == 0) {
        }
        gTripSeq.store(v + 1, std::memory_order_release);
    }
}

// A send from a worker against the round trip between the same two threads, in
// rounds that alternate the two: both meet the same placement of the threads and the
// same load of the machine, which two runs apart do not (one core or two, a busy
// neighbour). The ratio is the median of the rounds' ratios.
void BM_SendAgainstRoundTrip(benchmark::State& state) {
    constexpr int kRounds = 41;
    constexpr int kPerRound = 20'000;
    enum Phase { idle, sends, sendsDone, trips, quit };
    std::vector<double> sendNs, tripNs, ratios;
    for (auto _ : state) {
        std::atomic<int> phase{idle};
        double sendSeconds = 0;
        std::thread worker([&] {
            const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
            for (;;) {
                int now;
                while ((now = phase.load()) == idle || now == sendsDone) std::this_thread::yield();
                if (now == quit) break;
                if (now == trips) {
                    echoTrips(kPerRound);
                } else {
                    const auto start = std::chrono::steady_clock::now();
                    noOpSends(kPerRound);
                    sendSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                                start)
                                      .count();
                }
                phase.store(now == trips ? idle : sendsDone);
                wakeMainThread();
            }
            WinDestroyMsgQueue(hmq);
        });
        double total = 0;
        for (int round = 0; round < kRounds; ++round) {
            phase.store(sends);
            waitOnMainThread([&] { return phase.load() == sendsDone; });
            phase.store(trips);
            const auto start = std::chrono::steady_clock::now();
            startTrips(kPerRound);
            const double tripSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            while (phase.load() != idle) std::this_thread::yield();
            sendNs.push_back(sendSeconds / kPerRound * 1e9);
            tripNs.push_back(tripSeconds / kPerRound * 1e9);
            ratios.push_back(sendSeconds / tripSeconds);
            total += sendSeconds + tripSeconds;
        }
        phase.store(quit);
        worker.join();
        state.SetIterationTime(total);
    }
    state.counters["send_ns"] = gFound.sendNs = median(sendNs);
    state.counters["trip_ns"] = gFound.roundTripNs = median(tripNs);
    state.counters["ratio"] = gFound.sendRatio = median(ratios);
}
BENCHMARK(BM_SendAgainstRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The one moment of a refresh that holds the main thread for long: the view
// catching up with 200,000 new rows (model reset, column widths).
void BM_CatchUp(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptyRows();
        RECORDINSERT insert{sizeof(RECORDINSERT), recordOrder(CMA_END), nullptr, FALSE, CMA_TOP, 1};
        for (int i = 0; i < kRows; ++i) {
            auto* row = PVOIDFROMMR<Row>(
                WinSendMsg(gContainer, CM_ALLOCRECORD,
                           MPFROMLONG(sizeof(Row) - sizeof(MINIRECORDCORE)), MPFROMSHORT(1)));
            row->leftName = row->rightName = gName;
            row->marker = gMarker;
            row->leftDate = row->rightDate = CDATE{15, 6, 2024};
            WinSendMsg(gContainer, CM_INSERTRECORD, MPFROMP(row), MPFROMP(&insert));
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        WinSendMsg(gContainer, CM_INVALIDATEDETAILFIELDINFO, 0, 0);
        // The layout and the paint that follow the catch-up.
        QApplication::processEvents();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    emptyRows();
    gFound.catchUpMs = seconds / double(state.iterations()) * 1e3;
}

// The target line that ./bench.sh shows, and what the runs found besides.
void printFindings() {
    const Findings& f = gFound;
    if (f.sendRatio >= 0)
        std::printf("cross-thread-send: ratio %.2f (target 2.00)\n", f.sendRatio);
    if (f.sendNs >= 0)
        std::printf(
            "  a send from a worker that does nothing: %.0f ns (on the main thread: %.0f ns; "
            "a cache line's round trip between the same two threads: %.0f ns; medians of "
            "alternating rounds)\n",
            f.sendNs, f.mainSendNs, f.roundTripNs);
    if (f.workerMs >= 0)
        std::printf(
            "  %d rows allocated, inserted, walked and removed, one request each, from a "
            "worker: %.0f ms (the same on the main thread: %.0f ms); %.0f ns per request "
            "above the main thread's own work\n",
            kRows, f.workerMs, f.mainMs, f.requestNs);
    if (f.longestGapMs >= 0)
        std::printf("  meanwhile the main thread's 1 ms timer waited %.1f ms at most\n",
                    f.longestGapMs);
    if (f.catchUpMs >= 0)
        std::printf("  the view catching up with %d new rows, with its layout and paint: %.1f ms\n",
                    kRows, f.catchUpMs);
}
BENCHMARK(BM_CatchUp)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    setUpWindows();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printFindings();
    WinDestroyWindow(gOwner);
    WinDestroyWindow(gSink);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
