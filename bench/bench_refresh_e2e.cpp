// The program as a user starts it, `folvex LEFT RIGHT`, measured from outside: from
// the start of the process until the comparison is painted, against a plain
// comparison of the same two directories (readdir, fstatat and a stable sort of each,
// one after the other, then the merge of the two lists). Also the peak memory of that
// process against what its rows hold, and the longest time the main thread left a
// message waiting, from the window's creation until the view is painted and the
// program's threads have been idle for a while.
//
// With subdirectories included, the same on two trees of 1,000,000 files in 50,000
// directories (the tree benchmarks' pair), against a parallel reference walk of both
// trees (readdir and fstatat, a shared queue of directories, then the merge) on as many
// threads as the window's walk takes: tree-refresh-e2e-2x1m.
//
//   bench_refresh_e2e [--dir=PATH] [--rounds=N] [--offscreen] [--only=2x100k|2x1m|tree-2x1m]
//
// The program runs on a real X display: under Xvfb, started here when no DISPLAY is
// set (Qt's offscreen platform paints without the helper threads of the X one; pass
// --offscreen to compare). Directories of 2 x 100,000 and 2 x 1,000,000 files are
// built once under PATH (default build-bench/fixtures) and reused.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/refresh_job.h"
#include "core/selection_tracking.h"
#include "core/tree_comparison.h"
#include "platform/container.h"
#include "platform/container_internal.h"
#include "platform/window.h"
#include "resources/program_resources.h"
#include "settings/profile_settings.h"
#include "ui/startup.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kRatioTarget = 0.80;
constexpr double kTreeRatioTarget = 1.20;
constexpr double kWaitTargetMs = 50;
constexpr double kMemoryTarget = 1.20;  // peak memory against what the rows hold
// How long the program is watched after its view is painted: the threads that the
// paint and the job's end set going must have finished their work.
constexpr auto kQuietTime = std::chrono::milliseconds(1500);
constexpr ULONG WMU_PROBE = WM_USER + 71;
constexpr ULONG WMU_PAINTED = WM_USER + 72;

long long nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// As many threads as the window's walk of a local tree takes.
unsigned treeWalkThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

// How long the measured process waits for its view to be painted before it gives up.
constexpr auto kPaintTimeout = std::chrono::minutes(10);

// ---- the measured process ----------------------------------------------------------

std::atomic<long long> gWorstWaitUs{0};
std::atomic<long long> gWorstWaitEndUs{0};
std::atomic<long long> gMergeStartUs{0};  // the first catch-up of an emptied view
std::atomic<long long> gJobEndUs{0};
std::atomic<long long> gInvalidatedUs{0};  // the last catch-up of a view with rows
std::atomic<long long> gPaintedUs{0};
long long gStartUs = 0;

// VmRSS or VmHWM of this process, in kB.
long memoryKb(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kb = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n + 1);
    std::fclose(status);
    return kb;
}
std::atomic<long> gRssBeforeKb{0};
std::atomic<long> gRssAtMergeKb{0};
std::atomic<long> gHwmAtMergeKb{0};
long long gJobStartUs = 0;
std::atomic<bool> gPaintAsked{false};
PFNWP gClientProc = nullptr;
PFNWP gContainerProc = nullptr;
HWND gProbe = nullptr;

MRESULT probeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WMU_PROBE) {
        const long long waited = nowUs() - static_cast<long long>(mp1);
        if (waited > gWorstWaitUs) {
            gWorstWaitUs = waited;
            gWorstWaitEndUs = nowUs();
        }
        return 0;
    }
    // Posted by the first cell drawn after the catch-up: it arrives once that paint
    // is over.
    if (msg == WMU_PAINTED) {
        gPaintedUs = nowUs();
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT watchedClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_DRAWITEM && gInvalidatedUs && !gPaintAsked.exchange(true))
        WinPostMsg(gProbe, WMU_PAINTED, 0, 0);
    return gClientProc(hwnd, msg, mp1, mp2);
}

MRESULT watchedContainerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    const MRESULT result = gContainerProc(hwnd, msg, mp1, mp2);
    if (msg == CM_INVALIDATEDETAILFIELDINFO && !gMergeStartUs) {
        gMergeStartUs = nowUs();
        gRssAtMergeKb = memoryKb("VmRSS");
        gHwmAtMergeKb = memoryKb("VmHWM");
    }
    if (msg == CM_INVALIDATEDETAILFIELDINFO && WinSendMsg(hwnd, CM_QUERYRECORDCOUNT, 0, 0)) {
        gInvalidatedUs = nowUs();
        gPaintAsked = false;
        gPaintedUs = 0;
    }
    return result;
}

// The rows' own data: their records and the texts they show.
struct RowBytes {
    std::size_t rows = 0;
    std::size_t bytes = 0;
};

RowBytes rowBytes() {
    RowBytes total;
    const HWND container = appState().hwndContainer;
    for (MINIRECORDCORE* r = queryRecord(container, nullptr); r; r = queryRecord(container, r)) {
        const auto* row = reinterpret_cast<const CompareRow*>(r);
        ++total.rows;
        total.bytes += sizeof(CompareRow);
        if (row->leftName) total.bytes += std::strlen(row->leftName) + 1;
        if (row->rightName) total.bytes += std::strlen(row->rightName) + 1;
    }
    return total;
}

// The memory the rows hold as allocated: the records (blocks and headers included),
// the container's index of them, and the blocks their names live in.
std::size_t rowMemoryBytes(std::size_t rows) {
    return recordMemoryBytes() + rows * sizeof(MINIRECORDCORE*) + appState().rowTexts.bytesTaken;
}

// Runs the program's own start-up on the two directories with the probes attached,
// prints "painted-us worst-wait-us peak-kB rows row-bytes rows-hold-kB rss-end-kB"
// (all 0 when the view was not painted in time, or the profile prepared for the run
// says otherwise about subdirectories) and ends the process. With tree, the window
// includes subdirectories; its rows are only counted.
int runMeasuredProgram(const char* left, const char* right, bool tree) {
    gStartUs = nowUs();
    const char* const argv[] = {"folvex", left, right};
    walkAheadOfTheWindow(3, argv);
    const HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    registerProgramResources();
    prepareAppState();
    AppState& s = appState();
    createMainWindow(hab);
    if (s.includeSubdirectories != (tree ? 1 : 0)) {
        std::printf("0 0 0 0 0 0 0\n");
        std::fflush(stdout);
        _exit(0);
    }
    WinSetWindowPos(s.hwndFrame, HWND_TOP, 0, 0, 1200, 800, SWP_MOVE | SWP_SIZE);
    WinShowWindow(s.hwndFrame, TRUE);

    WinRegisterClass(hab, "FolvexBenchProbe", probeProc, 0, 0);
    gProbe = WinCreateWindow(HWND_OBJECT, "FolvexBenchProbe", "", 0, 0, 0, 0, 0, nullptr, HWND_TOP,
                             1, nullptr, nullptr);
    gClientProc = WinSubclassWindow(s.hwndClient, watchedClientProc);
    gContainerProc = WinSubclassWindow(s.hwndContainer, watchedContainerProc);

    std::thread poster([] {
        for (;;) {
            WinPostMsg(gProbe, WMU_PROBE, MPARAM(nowUs()), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    poster.detach();
    std::thread watcher([tree] {
        // The job is started before the loop runs; wait for its end and the paint.
        const auto giveUp = Clock::now() + kPaintTimeout;
        while (isRefreshJobRunning() || !gPaintedUs) {
            if (Clock::now() > giveUp) {
                std::printf("0 0 0 0 0 0 0\n");
                std::fflush(stdout);
                _exit(0);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const long long endUs = std::max<long long>(gPaintedUs, nowUs());
        gJobEndUs = nowUs();
        std::this_thread::sleep_for(kQuietTime);
        // Where the longest wait fell, for the log.
        const long long startUs = gStartUs;
        std::fprintf(
            stderr,
            "    worst wait %.1f ms ended at %.0f ms; job started %.0f ms, merge from %.0f "
            "to %.0f ms, painted %.0f ms, job ended %.0f ms\n",
            gWorstWaitUs / 1e3, (gWorstWaitEndUs - startUs) / 1e3, (gJobStartUs - startUs) / 1e3,
            (gMergeStartUs - startUs) / 1e3, (gInvalidatedUs - startUs) / 1e3,
            (gPaintedUs - startUs) / 1e3, (gJobEndUs - startUs) / 1e3);
        std::fprintf(stderr,
                     "    RSS %.1f MB before the job, %.1f MB at the merge (peak %.1f), %.1f MB at "
                     "the end (peak %.1f)\n",
                     gRssBeforeKb / 1024.0, gRssAtMergeKb / 1024.0, gHwmAtMergeKb / 1024.0,
                     memoryKb("VmRSS") / 1024.0, memoryKb("VmHWM") / 1024.0);
        // Walking the rows holds the main thread: the probe's figure is taken first.
        const long long worstWaitUs = gWorstWaitUs;
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        const long endKb = memoryKb("VmRSS");
        RowBytes bytes;
        std::size_t heldBytes = 0;
        runOnMainThread([&] {
            if (tree) {
                bytes.rows = ULONG(WinSendMsg(appState().hwndContainer, CM_QUERYRECORDCOUNT, 0, 0));
                return;
            }
            bytes = rowBytes();
            heldBytes = rowMemoryBytes(bytes.rows);
        });
        std::printf("%lld %lld %ld %zu %zu %ld %ld\n", endUs, worstWaitUs, usage.ru_maxrss,
                    bytes.rows, bytes.bytes, long(heldBytes / 1024), endKb);
        std::fflush(stdout);
        _exit(0);
    });
    watcher.detach();

    gJobStartUs = nowUs();
    gRssBeforeKb = memoryKb("VmRSS");
    interpretCommandLine(3, argv);
    WinSetFocus(HWND_DESKTOP, s.hwndContainer);
    runMessageLoop(hab);
    return 1;
}

// Writes the profile the measured runs start with, as a user's earlier session left it:
// complete (no About box of a first start), and with subdirectories included or not. A
// start only reads it.
int prepareProfile(bool tree) {
    const HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    prepareAppState();
    AppState& s = appState();
    s.settings.pointSize = 10;
    std::strcpy(s.settings.fontAttrs.szFacename, "DejaVu Sans");
    storeSettings();
    s.includeSubdirectories = tree ? 1 : 0;
    storeComparisonChoices();
    _exit(0);
}

// ---- the measuring process ---------------------------------------------------------

struct Run {
    double seconds = 0;
    double worstWaitMs = 0;
    double peakMb = 0;
    std::size_t rows = 0;
    double rowMb = 0;   // the rows' own data: records and the names they show
    double heldMb = 0;  // the memory the rows hold, as allocated
    double endMb = 0;   // resident once the refresh has ended
    bool ok = false;
};

// Runs the profile's preparation to its end.
bool runPreparation(bool tree) {
    char* argv[] = {const_cast<char*>("bench_refresh_e2e"), const_cast<char*>("--prepare-profile"),
                    const_cast<char*>(tree ? "--tree" : nullptr), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Run runProgram(const std::string& left, const std::string& right, bool tree) {
    Run run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char* argv[] = {const_cast<char*>("bench_refresh_e2e"), const_cast<char*>("--program"),
                    const_cast<char*>(left.c_str()), const_cast<char*>(right.c_str()),
                    const_cast<char*>(tree ? "--tree" : nullptr), nullptr};
    pid_t pid = 0;
    const long long startUs = nowUs();
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return run;
    }
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long long endUs = 0, waitUs = 0;
    long peakKb = 0, heldKb = 0, endKb = 0;
    std::size_t rows = 0, bytes = 0;
    if (std::sscanf(out.c_str(), "%lld %lld %ld %zu %zu %ld %ld", &endUs, &waitUs, &peakKb, &rows,
                    &bytes, &heldKb, &endKb) != 7 ||
        endUs == 0)
        return run;
    run.heldMb = double(heldKb) / 1024;
    run.endMb = double(endKb) / 1024;
    run.seconds = double(endUs - startUs) / 1e6;
    run.worstWaitMs = double(waitUs) / 1e3;
    run.peakMb = double(peakKb) / 1024;
    run.rows = rows;
    run.rowMb = double(bytes) / (1024 * 1024);
    run.ok = true;
    return run;
}

double timeReference(const std::string& left, const std::string& right, bool tree) {
    const auto start = Clock::now();
    if (tree)
        referenceTreeComparison(left, right, treeWalkThreads());
    else
        referenceComparison(left, right);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A display of our own, as the end-to-end tests start one. Returns Xvfb's pid, or 0.
pid_t startXvfb() {
    for (int n = 150; n < 200; ++n) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (fs::exists(lock)) continue;
        const std::string display = ":" + std::to_string(n);
        char* argv[] = {const_cast<char*>("Xvfb"),         const_cast<char*>(display.c_str()),
                        const_cast<char*>("-screen"),      const_cast<char*>("0"),
                        const_cast<char*>("1280x1024x24"), const_cast<char*>("-nolisten"),
                        const_cast<char*>("tcp"),          nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return 0;
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        for (int i = 0; i < 100 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (fs::exists(socket)) {
            setenv("DISPLAY", display.c_str(), 1);
            return pid;
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return 0;
}

struct Size {
    const char* label;  // for --only
    const char* line;
    const char* folder;
    std::size_t files;
    int rounds;
    bool tree;
};

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--prepare-profile") == 0)
        return prepareProfile(argc == 3 && std::strcmp(argv[2], "--tree") == 0);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--program") == 0)
        return runMeasuredProgram(argv[2], argv[3], argc == 5 && std::strcmp(argv[4], "--tree") == 0);

    std::string base = defaultFixtureDirectory();
    int rounds = 0;
    bool offscreen = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (readBenchOption(argv[i], &base, &rounds)) continue;
        if (std::strcmp(argv[i], "--offscreen") == 0)
            offscreen = true;
        else if (std::strncmp(argv[i], "--only=", 7) == 0)
            only = argv[i] + 7;
    }
    pid_t xvfb = 0;
    if (offscreen) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) xvfb = startXvfb();
        if (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) {
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        } else {
            std::printf("  no X display and no Xvfb: measured offscreen\n");
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
    }
    std::printf("  platform %s\n", std::getenv("QT_QPA_PLATFORM"));
    const std::string profile = base + "/e2e-profile";
    fs::create_directories(profile);
    setenv("XDG_CONFIG_HOME", profile.c_str(), 1);
    const std::string runtime = base + "/e2e-runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 0);

    const Size sizes[] = {
        {"2x100k", "refresh-e2e-2x100k", "refresh", 100000, rounds ? rounds : 7, false},
        {"2x1m", "refresh-e2e-2x1m", "refresh1m", 1000000, rounds ? rounds : 3, false},
        {"tree-2x1m", "tree-refresh-e2e-2x1m", "tree1m", 1000000, rounds ? rounds : 3, true}};
    int status = 0;
    for (const Size& size : sizes) {
        if (!only.empty() && only != size.label) continue;
        const std::string left = base + "/" + size.folder + "-left";
        const std::string right = base + "/" + size.folder + "-right";
        if (size.tree)
            buildMillionFileTrees(left, right);
        else
            buildComparisonDirectories(left, right, size.files);
        if (!runPreparation(size.tree)) {
            std::printf("%s: the profile could not be prepared\n", size.line);
            status = 1;
            continue;
        }
        // Warm the caches.
        timeReference(left, right, size.tree);
        const Run first = runProgram(left, right, size.tree);
        // A window that lists one level of the trees shows a few rows: not the line.
        if (size.tree && first.ok && first.rows < size.files) {
            std::printf("%s: skipped (the window showed %zu rows of a tree of %zu files)\n",
                        size.line, first.rows, size.files);
            continue;
        }
        std::vector<double> ratios, references, programs;
        Run worst;
        double worstWait = 0, peak = 0;
        for (int round = 0; round < size.rounds; ++round) {
            double reference = 0;
            Run run;
            if (round % 2) {
                run = runProgram(left, right, size.tree);
                reference = timeReference(left, right, size.tree);
            } else {
                reference = timeReference(left, right, size.tree);
                run = runProgram(left, right, size.tree);
            }
            if (!run.ok) {
                std::printf("%s: the program failed\n", size.line);
                status = 1;
                break;
            }
            references.push_back(reference);
            programs.push_back(run.seconds);
            ratios.push_back(run.seconds / reference);
            worstWait = std::max(worstWait, run.worstWaitMs);
            peak = std::max(peak, run.peakMb);
            worst = run;
        }
        if (ratios.empty()) continue;
        if (size.tree) {
            std::printf(
                "  %s: reference walk on %u threads %.0f ms, folvex %.0f ms (medians of %d "
                "rounds), %zu rows; longest main-thread wait %.1f ms, peak RSS %.1f MB\n",
                size.label, treeWalkThreads(), median(references) * 1e3, median(programs) * 1e3,
                int(ratios.size()), worst.rows, worstWait, peak);
            std::printf("%s: ratio %.2f (target %.2f)\n", size.line, median(ratios),
                        kTreeRatioTarget);
            std::fflush(stdout);
            continue;
        }
        std::printf(
            "  %s: reference %.0f ms, folvex %.0f ms (medians of %d rounds), %zu rows; longest "
            "main-thread wait %.1f ms, peak RSS %.1f MB; the rows hold %.1f MB (their own data "
            "%.1f MB)\n",
            size.label, median(references) * 1e3, median(programs) * 1e3, int(ratios.size()),
            worst.rows, worstWait, peak, worst.heldMb, worst.rowMb);
        std::printf("%s: ratio %.2f (target %.2f)\n", size.line, median(ratios), kRatioTarget);
        if (size.files == 1000000) {
            std::printf(
                "refresh-2x1m-peak-rss: %.0f MB (the rows hold %.0f MB: %.2f x, target "
                "%.2f; their own data %.0f MB)\n",
                peak, worst.heldMb, peak / worst.heldMb, kMemoryTarget, worst.rowMb);
            std::printf("main-thread-worst-wait-2x1m: %.1f ms (target %.0f)\n", worstWait,
                        kWaitTargetMs);
        }
        std::fflush(stdout);
    }
    if (xvfb) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return status;
}
