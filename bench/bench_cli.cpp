// The command line's comparison as a script runs it, measured from outside: the whole
// process of `folvex --compare --format csv L R` against the whole process of
// `rsync -rtn --itemize-changes L/ R/` (the usual tool's dry run, which lists the same
// two directories and tells what differs) on the same two directories of 100,000
// files each, in the same run. Both write to /dev/null; no display is set.
//
//   bench_cli [--dir=PATH] [--rounds=N]
//
// The directories are built once under PATH (default build-bench/fixtures) and
// reused. The ratio is of the medians over rounds that alternate the order of the two.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFiles = 100000;
constexpr double kRatioTarget = 1.00;

// The exit status of the whole process, or -1; its time in *seconds.
int runWhole(const std::vector<std::string>& arguments, double* seconds) {
    const auto start = Clock::now();
    const int status = runProgram(arguments, true);
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return status;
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
    return 0;
}
