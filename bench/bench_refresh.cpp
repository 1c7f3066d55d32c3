// The whole refresh of two directories of 100,000 files each (both scans, the merge
// into the details view, the view caught up) against a plain listing of both
// directories (readdir, fstatat and a stable sort, as the scan benchmark runs it);
// SEL_ALL_LEFT over the rows against the refresh that built them; and the peak
// memory of one refresh in a fresh process.
//
//   bench_refresh [--dir=PATH] [--rounds=N]
//
// The directories are built once under PATH (default build-bench/fixtures) and reused.
// Ratios are medians over rounds that alternate the order of what they compare.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/refresh_job.h"
#include "core/scan.h"
#include "core/selection_rules.h"
#include "core/selection_tracking.h"
#include "platform/threads.h"
#include "platform/window.h"
// The benchmark builds without the tests; it takes the tests' small main window whole,
// so that it measures the same client, controls, columns and selection update.
#include "tests/support/comparison_window.cpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFiles = 100000;
constexpr double kRefreshTarget = 2.50;
constexpr double kSelectTarget = 1.00;

double seconds(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

double timeReference(const std::string& left, const std::string& right) {
    const auto start = Clock::now();
    std::vector<std::string> a = referenceListing(left);
    std::vector<std::string> b = referenceListing(right);
    const auto end = Clock::now();
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    return seconds(start, end);
}

// Serves the main thread's messages for a moment, so that what the view was asked
// to repaint is painted.
void letTheViewCatchUp() {
    static HEV never = [] {
        HEV hev = 0;
        DosCreateEventSem(nullptr, &hev, 0, FALSE);
        return hev;
    }();
    DosWaitEventSem(never, 1);
}

// One refresh job, from its start until the view has caught up.
double timeRefresh() {
    const auto start = Clock::now();
    startRefreshJob();
    waitForRefreshJob();
    letTheViewCatchUp();
    return seconds(start, Clock::now());
}

// Clearing the view is the refresh's own first step; for a refresh "into an empty
// view" it is done beforehand, outside the timing.
void emptyTheView() {
    clearRows(appState().hwndContainer);
    letTheViewCatchUp();
}

double timeSelectAllLeft() {
    AppState& s = appState();
    s.selectionRule = SEL_DESELECT_ALL;
    applySelectionRule(s.hwndContainer);
    letTheViewCatchUp();
    s.selectionRule = SEL_ALL_LEFT;
    const auto start = Clock::now();
    applySelectionRule(s.hwndContainer);
    letTheViewCatchUp();
    return seconds(start, Clock::now());
}

std::size_t rowCount() {
    return std::size_t(WinSendMsg(appState().hwndContainer, CM_QUERYRECORDCOUNT, 0, 0));
}

void setUp(const std::string& left, const std::string& right) {
    AppState& s = appState();
    s.leftPath = left;
    s.rightPath = right;
    s.fileMask = "*";
    s.screeningMode = MODE_ALL_FILES;
    createComparisonWindow(1200, 800);
}

long peakRssKb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child of the memory measurement: one window, one refresh, then the peak.
int measureMemoryInThisProcess(const std::string& left, const std::string& right) {
    setUp(left, right);
    const long before = peakRssKb();
    timeRefresh();
    const long after = peakRssKb();
    std::printf("%ld %ld %zu\n", before, after, rowCount());
    return 0;
}

// Runs the measurement in a fresh process, started while this one is still small
// (the peak of a process survives its exec). Returns the lines to print.
std::string measureMemory(const char* self, const std::string& base) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "refresh-2x100k-peak-rss: no pipe\n";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string dirArg = "--dir=" + base;
    char* argv[] = {const_cast<char*>(self), const_cast<char*>("--memory-child"),
                    const_cast<char*>(dirArg.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return "refresh-2x100k-peak-rss: could not start the measuring process\n";
    }
    char buffer[128] = {};
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer - 1);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long before = 0, after = 0;
    std::size_t rows = 0;
    if (n <= 0 || std::sscanf(buffer, "%ld %ld %zu", &before, &after, &rows) != 3) {
        return "refresh-2x100k-peak-rss: the measuring process failed\n";
    }
    char lines[256];
    std::snprintf(lines, sizeof lines,
                  "  peak RSS %.1f MB with the window up, %.1f MB after the refresh (%zu rows)\n"
                  "refresh-2x100k-peak-rss: %.0f MB\n",
                  double(before) / 1024, double(after) / 1024, rows, double(after) / 1024);
    return lines;
}

// How long a message posted to the main thread waits at most while a refresh runs:
// a thread posts one every millisecond with its time; the window notes the delay.
std::atomic<long long> gLongestWaitUs{0};

long long nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

MRESULT probeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_USER + 7) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    const long long waited = nowUs() - static_cast<long long>(mp1);
    if (waited > gLongestWaitUs) gLongestWaitUs = waited;
    return 0;
}

double longestWaitDuringRefresh() {
    WinRegisterClass(0, "FolvexBenchProbe", probeProc, 0, 0);
    const HWND probe = WinCreateWindow(HWND_OBJECT, "FolvexBenchProbe", "", 0, 0, 0, 0, 0, nullptr,
                                       HWND_TOP, 1, nullptr, nullptr);
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop) {
            WinPostMsg(probe, WM_USER + 7, MPARAM(nowUs()), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    gLongestWaitUs = 0;
    timeRefresh();
    stop = true;
    poster.join();
    letTheViewCatchUp();
    WinDestroyWindow(probe);
    return double(gLongestWaitUs) / 1000;
}

void printRatio(const char* label, double ratio, double target) {
    std::printf("%s: ratio %.2f (target %.2f)\n", label, ratio, target);
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = defaultFixtureDirectory();
    int rounds = 7;
    bool memoryChild = false;
    for (int i = 1; i < argc; ++i) {
        if (readBenchOption(argv[i], &base, &rounds)) continue;
        if (std::strcmp(argv[i], "--memory-child") == 0) memoryChild = true;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string left = base + "/refresh-left";
    const std::string right = base + "/refresh-right";
    std::string memoryLines;
    if (!memoryChild) {
        buildComparisonDirectories(left, right, kFiles);
        memoryLines = measureMemory(argv[0], base);
    }
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    if (memoryChild) return measureMemoryInThisProcess(left, right);
    setUp(left, right);

    // Warm the file system caches and the allocator on both sides.
    timeReference(left, right);
    timeRefresh();
    std::printf("  %zu rows from %zu + %zu files\n", rowCount(), kFiles, kFiles);

    std::vector<double> references, intoEmpty, intoFull, selects;
    std::vector<double> emptyRatios, fullRatios, selectRatios;
    for (int round = 0; round < rounds; ++round) {
        double reference = 0, empty = 0, full = 0;
        if (round % 2) {
            emptyTheView();
            empty = timeRefresh();
            full = timeRefresh();
            reference = timeReference(left, right);
        } else {
            reference = timeReference(left, right);
            emptyTheView();
            empty = timeRefresh();
            full = timeRefresh();
        }
        const double select = timeSelectAllLeft();
        references.push_back(reference);
        intoEmpty.push_back(empty);
        intoFull.push_back(full);
        selects.push_back(select);
        emptyRatios.push_back(empty / reference);
        fullRatios.push_back(full / reference);
        selectRatios.push_back(select / full);
    }
    std::printf(
        "  reference %.1f ms, refresh into an empty view %.1f ms, into a full view %.1f ms, "
        "SEL_ALL_LEFT %.1f ms (%zu selected; medians of %d rounds)\n",
        median(references) * 1e3, median(intoEmpty) * 1e3, median(intoFull) * 1e3,
        median(selects) * 1e3, std::size_t(querySelectedCount(appState().hwndContainer)), rounds);
    std::printf("  a message posted to the main thread during a refresh waited %.1f ms at most\n",
                longestWaitDuringRefresh());
    printRatio("refresh-2x100k-empty", median(emptyRatios), kRefreshTarget);
    printRatio("refresh-2x100k", median(fullRatios), kRefreshTarget);
    printRatio("select-all-100k", median(selectRatios), kSelectTarget);
    std::fflush(stdout);

    std::fputs(memoryLines.c_str(), stdout);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
