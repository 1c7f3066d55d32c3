// Whole trees from the command line, measured from outside, whole processes in
// alternating rounds; each ratio is the median of the per-round ratios.
//
//   tree-compare-2x1m         `folvex --compare -r --format csv L R` against
//                             `rsync -rn --itemize-changes L/ R/` on two trees of
//                             1,000,000 files in 50,000 directories (depth up to 8,
//                             about 5% of the files differing)
//   tree-1m-peak-rss          our process's peak memory there, beside the bytes the
//                             comparison's rows themselves hold
//   tree-copy-10k-in-1k-dirs  `folvex --sync -r --rule left-only --copy-to-right` of
//                             10,000 files of 4 KiB in 1,000 directories into an empty
//                             tree, against `cp -a` plus an fsync of each copied file
//
//   bench_tree [--dir=PATH] [--rounds=N] [--only=LINE]
//
// The trees are built once under PATH (default build-bench/fixtures, which must be on
// a real disk: an fsync on tmpfs costs nothing) and reused.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/tree_comparison.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRatioTarget = 0.50;
constexpr double kMemoryTarget = 1.20;

// tree-compare-2x1m and tree-1m-peak-rss; false when a run failed.
bool treeCompare(const std::string& dir, int rounds) {
    const std::string left = dir + "/tree1m-left";
    const std::string right = dir + "/tree1m-right";
    buildMillionFileTrees(left, right);
    const std::vector<std::string> folvex = {FOLVEX_PROGRAM, "--compare", "-r", "--format",
                                             "csv",          left,        right};
    const std::vector<std::string> rsync = {"rsync", "-rn", "--itemize-changes", left + "/",
                                            right + "/"};

    double seconds = 0;
    long peak = 0;
    // Untimed runs first: both meet warm caches, and both must work.
    if (runMeasured(folvex, &seconds, &peak) != 1 || runMeasured(rsync, &seconds, nullptr) != 0) {
        std::fprintf(stderr, "tree-compare-2x1m: folvex or rsync did not run as expected\n");
        return false;
    }
    const AlternatingRounds timed = timeAlternately(folvex, rsync, rounds);
    const long peakKiB = timed.oursPeakKiB;
    std::printf(
        "folvex --compare -r --format csv: %.3f s, rsync -rn --itemize-changes: %.3f s "
        "(medians of %d rounds)\n",
        timed.oursMedian, timed.theirsMedian, rounds);
    std::printf("tree-compare-2x1m: ratio %.2f (target %.2f)\n", timed.ratioMedian, kRatioTarget);

    // For information: the same process against the parallel reference walk of both
    // trees on as many threads as the program's walk takes, which the window's line
    // measures against too.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    const auto timeWalk = [&] {
        const auto start = Clock::now();
        referenceTreeComparison(left, right, threads);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<double> walkRatios;
    for (int round = 0; round < rounds; ++round) {
        double a = 0, b = 0;
        if (round % 2) {
            runMeasured(folvex, &a, nullptr);
            b = timeWalk();
        } else {
            b = timeWalk();
            runMeasured(folvex, &a, nullptr);
        }
        walkRatios.push_back(a / b);
    }
    std::printf("tree-compare-2x1m against the reference walk on %u threads: ratio %.2f (for "
                "information)\n",
                threads, median(walkRatios));

    // The rows' own bytes: the comparison made in this process, as the program makes it.
    TreeCompareOptions options;
    options.paths[0] = left;
    options.paths[1] = right;
    TreeComparison comparison;
    if (!compareTrees(options, &comparison)) {
        std::fprintf(stderr, "tree-1m-peak-rss: %s\n", comparison.topFailure.c_str());
        return false;
    }
    const double rowsBytes = double(comparison.storage.bytesTaken) +
                             double(comparison.rows.capacity() * sizeof(void*)) +
                             double(comparison.nodes.capacity() * sizeof(void*));
    const double peakMB = double(peakKiB) / 1024.0;
    const double rowsMB = rowsBytes / (1024.0 * 1024.0);
    std::printf(
        "rows: %zu, their own bytes %.1f MB; the process's peak %.1f MB (%.2f times, target "
        "%.2f)\n",
        comparison.rows.size(), rowsMB, peakMB, peakMB / rowsMB, kMemoryTarget);
    std::printf("tree-1m-peak-rss: %.0f MB\n", peakMB);
    return true;
}

// ---- tree-copy-10k-in-1k-dirs --------------------------------------------------------

// 1,000 directories ten to a parent (depth 3), ten files of 4 KiB in each.
constexpr TreeShape kCopyTree = {1000, 10, 10};
constexpr std::size_t kCopyFileBytes = 4096;
constexpr double kCopyTarget = 1.30;

void writeDataFile(int dirFd, const std::string& name, std::mt19937& random) {
    std::vector<char> bytes(kCopyFileBytes);
    for (char& c : bytes) c = char(random());
    const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        std::perror(name.c_str());
        std::exit(1);
    }
    const struct timespec times[2] = {{1600000000, 0}, {1500000000, 0}};
    futimens(fd, times);
    close(fd);
}

// The source tree, built once; its directories get times of their own, which a copy
// must put back.
void buildCopySource(const std::string& top) {
    const std::string marker = top + ".complete";
    if (access(marker.c_str(), F_OK) == 0) return;
    std::fprintf(stderr, "building %s...\n", top.c_str());
    std::filesystem::remove_all(top);
    std::mt19937 random(20);
    mkdir(top.c_str(), 0755);
    for (std::size_t d = 1; d < kCopyTree.directories; ++d)
        mkdir((top + "/" + treeDirectoryPath(kCopyTree, d)).c_str(), 0755);
    for (std::size_t d = 0; d < kCopyTree.directories; ++d) {
        const std::string relative = treeDirectoryPath(kCopyTree, d);
        const std::string path = relative.empty() ? top : top + "/" + relative;
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
        for (std::size_t f = 0; f < kCopyTree.filesPerDirectory; ++f)
            writeDataFile(fd, makeName(random, d * kCopyTree.filesPerDirectory + f), random);
        close(fd);
    }
    for (std::size_t d = kCopyTree.directories; d-- > 0;) {
        const std::string relative = treeDirectoryPath(kCopyTree, d);
        const std::string path = relative.empty() ? top : top + "/" + relative;
        const struct timespec times[2] = {{1650000000, 0}, {time_t(1550000000 + d), 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    ::sync();
    const int done = open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    close(done);
}

void syncFileSystemOf(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

// An empty target on a synced file system: no run pays for another's writes.
void emptyTarget(const std::string& target) {
    std::filesystem::remove_all(target);
    mkdir(target.c_str(), 0755);
    syncFileSystemOf(target);
}

// Calls each(path) for every regular file below top; returns their number.
std::size_t forEachFile(const std::string& top, const std::function<void(const char*)>& each) {
    std::size_t files = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(top, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file(error)) {
            ++files;
            each(it->path().c_str());
        }
    return files;
}

double timeCpReference(const std::string& source, const std::string& target) {
    emptyTarget(target);
    const auto start = Clock::now();
    if (runProgram({"cp", "-a", source + "/.", target}) != 0) {
        std::fprintf(stderr, "cp -a could not copy %s\n", source.c_str());
        std::exit(1);
    }
    forEachFile(target, [](const char* path) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        fsync(fd);
        close(fd);
    });
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The whole program's copy; 0 when it did not copy every file.
double timeFolvexCopy(const std::vector<std::string>& folvex, const std::string& target,
                      int* status) {
    emptyTarget(target);
    double seconds = 0;
    *status = runMeasured(folvex, &seconds, nullptr);
    const std::size_t copied = forEachFile(target, [](const char*) {});
    return *status == 0 && copied == kCopyTree.directories * kCopyTree.filesPerDirectory ? seconds
                                                                                         : 0;
}

// `folvex --sync -r` of a tree into an empty one against `cp -a` plus an fsync of each
// copied file, whole processes, alternating; false when a run failed.
bool treeCopy(const std::string& dir, int rounds) {
    const char* const line = "tree-copy-10k-in-1k-dirs";
    const std::string source = dir + "/tree-copy-10k";
    const std::string target = dir + "/tree-copy-target";
    buildCopySource(source);
    const std::vector<std::string> folvex = {FOLVEX_PROGRAM, "--sync",        "-r",  "--rule",
                                             "left-only",    "--copy-to-right", source, target};
    int status = 0;
    // Untimed runs first: warm caches, and a program that cannot copy trees is told.
    if (timeFolvexCopy(folvex, target, &status) == 0) {
        std::printf("%s: skipped (folvex --sync -r did not copy the tree: exit status %d)\n",
                    line, status);
        std::filesystem::remove_all(target);
        return status == 2;  // 2: this build refuses the options
    }
    timeCpReference(source, target);
    std::vector<double> ratios, ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        double a = 0, b = 0;
        if (round % 2 == 0) {
            a = timeFolvexCopy(folvex, target, &status);
            b = timeCpReference(source, target);
        } else {
            b = timeCpReference(source, target);
            a = timeFolvexCopy(folvex, target, &status);
        }
        if (a == 0) {
            std::printf("%s: folvex --sync -r failed in round %d (exit status %d)\n", line,
                        round + 1, status);
            return false;
        }
        std::printf("  %s round %d: folvex %.3f s, cp -a and fsync %.3f s\n", line, round + 1, a,
                    b);
        ours.push_back(a);
        theirs.push_back(b);
        ratios.push_back(a / b);
    }
    std::filesystem::remove_all(target);
    std::printf("  %s: folvex --sync -r %.3f s, cp -a then fsync of each file %.3f s (medians of "
                "%d rounds)\n",
                line, median(ours), median(theirs), rounds);
    std::printf("%s: ratio %.2f (target %.2f)\n", line, median(ratios), kCopyTarget);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = defaultFixtureDirectory();
    int rounds = 5;
    std::string only;  // --only=LINE: that line alone
    for (int i = 1; i < argc; ++i)
        if (!readBenchOption(argv[i], &dir, &rounds) && std::strncmp(argv[i], "--only=", 7) == 0)
            only = argv[i] + 7;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    mkdir(dir.c_str(), 0755);
    bool ok = true;
    if (only.empty() || only == "tree-compare-2x1m") ok = treeCompare(dir, rounds) && ok;
    std::fflush(stdout);
    if (only.empty() || only == "tree-copy-10k-in-1k-dirs") ok = treeCopy(dir, rounds) && ok;
    return ok ? 0 : 1;
}
