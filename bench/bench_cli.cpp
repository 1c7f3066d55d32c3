// The command line's comparison as a script runs it, measured from outside: the whole
// process of `folvex --compare` against the whole process of the usual tool's dry run,
// rsync with --itemize-changes, which lists the same two directories and tells what
// differs. Both write to /dev/null; no display is set.
//
//   cli-compare-2x100k          csv at 2 x 100,000 files against `rsync -rtn`; the
//                               ratio of the medians over the rounds
//   cli-compare-text-2x1m       text at 2 x 1,000,000 files against `rsync -rn`, the
//                               median of the per-round ratios
//   cli-compare-2x1m-peak-rss   the most memory a text run took there, beside the
//                               bytes the rows themselves hold
//
//   bench_cli [--dir=PATH] [--rounds=N]
//
// The 2 x 100,000 directories are built once under PATH (default build-bench/fixtures)
// and reused. The 2 x 1,000,000 pair is built afresh in a temporary directory for each
// run and removed after it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/refresh_job.h"
#include "platform/console.h"
#include "platform/container.h"
#include "platform/container_internal.h"
#include "platform/window.h"
#include "ui/startup.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFiles = 100000;
constexpr double kRatioTarget = 1.00;
constexpr std::size_t kLargeFiles = 1000000;
constexpr double kTextRatioTarget = 1.00;

// The exit status of the whole process, or -1; its time in *seconds.
int runWhole(const std::vector<std::string>& arguments, double* seconds) {
    const auto start = Clock::now();
    const int status = runProgram(arguments, true);
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return status;
}

// The bytes the rows hold, as the program's own comparison makes them in this process:
// the records (blocks and headers included), the container's index of them and the
// blocks their names live in.
double rowBytesOf(const std::string& left, const std::string& right, std::size_t* rows) {
    const HAB hab = WinInitialize(WI_NOSCREEN);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    prepareAppState();
    AppState& s = appState();
    s.hwndContainer = WinCreateWindow(HWND_OBJECT, WC_CONTAINER, nullptr, CCS_MINIRECORDCORE, 0,
                                      0, 0, 0, nullptr, HWND_TOP, IDC_CONTAINER, nullptr, nullptr);
    SideScan sides[2];
    sides[0].list = &s.leftList;
    sides[0].path = left;
    sides[1].list = &s.rightList;
    sides[1].path = right;
    for (SideScan& side : sides) side.mask = "*";
    listBothSides(&sides[0], &sides[1]);
    mergeIntoRows(MODE_ALL_FILES, 0);
    *rows = std::size_t(LONGFROMMR(WinSendMsg(s.hwndContainer, CM_QUERYRECORDCOUNT, 0, 0)));
    const double bytes = double(recordMemoryBytes() + *rows * sizeof(MINIRECORDCORE*) +
                                s.rowTexts.bytesTaken);
    clearRows(s.hwndContainer);
    WinDestroyWindow(s.hwndContainer);
    s.hwndContainer = nullptr;
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return bytes;
}

// The text form at 2 x 1,000,000 files against rsync, and its peak memory. Returns 1
// when a run did not go as expected.
int measureLargeText(int rounds) {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/folvex-bench-cli-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string top = pattern;
    const std::string left = top + "/left";
    const std::string right = top + "/right";
    const auto built = Clock::now();
    buildComparisonDirectories(left, right, kLargeFiles);
    std::printf("built 2 x %zu files in %.0f s\n", kLargeFiles,
                std::chrono::duration<double>(Clock::now() - built).count());
    std::fflush(stdout);

    const std::vector<std::string> folvex = {FOLVEX_PROGRAM, "--compare", left, right};
    const std::vector<std::string> rsync = {"rsync", "-rn", "--itemize-changes", left + "/",
                                            right + "/"};
    int failed = 0;
    double seconds = 0;
    long peak = 0;
    // Untimed runs first: both meet warm caches, and both must work.
    if (runMeasured(folvex, &seconds, &peak) != 1 || runMeasured(rsync, &seconds, nullptr) != 0) {
        std::fprintf(stderr, "cli-compare-text-2x1m: folvex or rsync did not run as expected\n");
        failed = 1;
    }
    if (!failed) {
        const AlternatingRounds timed = timeAlternately(folvex, rsync, rounds);
        const long peakKiB = std::max(peak, timed.oursPeakKiB);
        std::printf(
            "folvex --compare (text): %.3f s, rsync -rn --itemize-changes: %.3f s (medians of %d "
            "rounds)\n",
            timed.oursMedian, timed.theirsMedian, rounds);
        std::printf("cli-compare-text-2x1m: ratio %.2f (target %.2f)\n", timed.ratioMedian,
                    kTextRatioTarget);
        std::size_t rows = 0;
        const double rowsMB = rowBytesOf(left, right, &rows) / (1024.0 * 1024.0);
        const double peakMB = double(peakKiB) / 1024.0;
        std::printf("rows: %zu, their own bytes %.1f MB; the process's peak %.1f MB (%.2f times)\n",
                    rows, rowsMB, peakMB, peakMB / rowsMB);
        std::printf("cli-compare-2x1m-peak-rss: %.0f MB\n", peakMB);
    }
    std::error_code ignored;
    fs::remove_all(top, ignored);
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = defaultFixtureDirectory();
    int rounds = 7;
    for (int i = 1; i < argc; ++i) readBenchOption(argv[i], &dir, &rounds);
    // As a script on a server runs it: no display of any kind.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");

    const std::string left = dir + "/cmp100k-left";
    const std::string right = dir + "/cmp100k-right";
    buildComparisonDirectories(left, right, kFiles);
    const std::vector<std::string> folvex = {FOLVEX_PROGRAM, "--compare", "--format",
                                             "csv",          left,        right};
    const std::vector<std::string> rsync = {"rsync", "-rtn", "--itemize-changes", left + "/",
                                            right + "/"};

    // One untimed run of each, so that both meet the same warm caches; it also checks
    // that both work: the pair differs (folvex 1), rsync succeeds (0).
    double seconds = 0;
    if (runWhole(folvex, &seconds) != 1 || runWhole(rsync, &seconds) != 0) {
        std::fprintf(stderr, "cli-compare-2x100k: folvex or rsync did not run as expected\n");
        return 1;
    }
    std::vector<double> ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        double a = 0, b = 0;
        if (round % 2 == 0) {
            runWhole(folvex, &a);
            runWhole(rsync, &b);
        } else {
            runWhole(rsync, &b);
            runWhole(folvex, &a);
        }
        ours.push_back(a);
        theirs.push_back(b);
    }
    const double folvexSeconds = median(ours), rsyncSeconds = median(theirs);
    std::printf(
        "folvex --compare --format csv: %.3f s, rsync -rtn --itemize-changes: %.3f s "
        "(medians of %d rounds)\n",
        folvexSeconds, rsyncSeconds, rounds);
    std::printf("cli-compare-2x100k: ratio %.2f (target %.2f)\n", folvexSeconds / rsyncSeconds,
                kRatioTarget);
    std::fflush(stdout);
    return measureLargeText(rounds < 7 ? rounds : 5);
}
