// Whole trees from the command line, measured from outside: the whole process of
// `folvex --compare -r --format csv L R` against the whole process of
// `rsync -rn --itemize-changes L/ R/` on two trees of 1,000,000 files in 50,000
// directories (depth up to 8, about 5% of the files differing), in alternating
// rounds; the ratio is the median of the per-round ratios. Then the peak memory of
// our process, beside the bytes the comparison's rows themselves hold.
//
//   bench_tree [--dir=PATH] [--rounds=N]
//
// The trees are built once under PATH (default build-bench/fixtures) and reused.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/tree_comparison.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kDirectories = 50000;
constexpr std::size_t kFilesPerDirectory = 20;
constexpr std::size_t kBranching = 4;  // 50,000 directories four to a parent: depth 8
constexpr double kRatioTarget = 0.50;
constexpr double kMemoryTarget = 1.20;
constexpr time_t kBase = 1700000000;

// The relative path of directory i of the tree (0 is the top).
std::string directoryPath(std::size_t i) {
    std::string path;
    while (i != 0) {
        path = "dir" + std::to_string(i) + (path.empty() ? "" : "/" + path);
        i = (i - 1) / kBranching;
    }
    return path;
}

void makeDirectories(const std::string& top) {
    mkdir(top.c_str(), 0755);
    for (std::size_t i = 1; i < kDirectories; ++i) {
        const std::string path = top + "/" + directoryPath(i);
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror(path.c_str());
            std::exit(1);
        }
    }
}

// Per file: 95% alike, 2% newer on the left, 1.5% on the left only, 1.5% on the right
// only.
void buildTrees(const std::string& left, const std::string& right) {
    const std::string done = left + "/.built";
    if (access(done.c_str(), F_OK) == 0 && access((right + "/.built").c_str(), F_OK) == 0) return;
    std::printf("building two trees of %zu files in %zu directories...\n",
                kDirectories * kFilesPerDirectory, kDirectories);
    std::fflush(stdout);
    makeDirectories(left);
    makeDirectories(right);
    std::mt19937 random(18);
    for (std::size_t d = 0; d < kDirectories; ++d) {
        const std::string relative = directoryPath(d);
        const std::string l = relative.empty() ? left : left + "/" + relative;
        const std::string r = relative.empty() ? right : right + "/" + relative;
        const int lfd = open(l.c_str(), O_RDONLY | O_DIRECTORY);
        const int rfd = open(r.c_str(), O_RDONLY | O_DIRECTORY);
        if (lfd < 0 || rfd < 0) std::exit(1);
        for (std::size_t f = 0; f < kFilesPerDirectory; ++f) {
            const std::string name = makeName(random, d * kFilesPerDirectory + f);
            const off_t size = off_t(random() % 5000);
            const time_t when = kBase - time_t(random() % 10000000);
            const unsigned roll = random() % 1000;
            if (roll < 20) {
                createFile(lfd, name, size, when + 3600, when);
                createFile(rfd, name, size, when, when);
            } else if (roll < 35) {
                createFile(lfd, name, size, when, when);
            } else if (roll < 50) {
                createFile(rfd, name, size, when, when);
            } else {
                createFile(lfd, name, size, when, when);
                createFile(rfd, name, size, when, when);
            }
        }
        close(lfd);
        close(rfd);
    }
    for (const std::string& top : {left, right}) {
        const int fd = open((top + "/.built").c_str(), O_WRONLY | O_CREAT, 0644);
        close(fd);
    }
}

// Runs a whole process with its output thrown away; its exit status (-1 when it did
// not exit), its time and its peak resident memory in KiB.
int runMeasured(const std::vector<std::string>& arguments, double* seconds, long* peakKiB) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (peakKiB) *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = defaultFixtureDirectory();
    int rounds = 5;
    for (int i = 1; i < argc; ++i) readBenchOption(argv[i], &dir, &rounds);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");

    mkdir(dir.c_str(), 0755);
    const std::string left = dir + "/tree1m-left";
    const std::string right = dir + "/tree1m-right";
    buildTrees(left, right);
    const std::vector<std::string> folvex = {FOLVEX_PROGRAM, "--compare", "-r", "--format",
                                             "csv",          left,        right};
    const std::vector<std::string> rsync = {"rsync", "-rn", "--itemize-changes", left + "/",
                                            right + "/"};

    double seconds = 0;
    long peak = 0;
    // Untimed runs first: both meet warm caches, and both must work.
    if (runMeasured(folvex, &seconds, &peak) != 1 || runMeasured(rsync, &seconds, nullptr) != 0) {
        std::fprintf(stderr, "tree-compare-2x1m: folvex or rsync did not run as expected\n");
        return 1;
    }
    std::vector<double> ratios, ours, theirs;
    long peakKiB = 0;
    for (int round = 0; round < rounds; ++round) {
        double a = 0, b = 0;
        long p = 0;
        if (round % 2 == 0) {
            runMeasured(folvex, &a, &p);
            runMeasured(rsync, &b, nullptr);
        } else {
            runMeasured(rsync, &b, nullptr);
            runMeasured(folvex, &a, &p);
        }
        peakKiB = std::max(peakKiB, p);
        ours.push_back(a);
        theirs.push_back(b);
        ratios.push_back(a / b);
    }
    std::printf(
        "folvex --compare -r --format csv: %.3f s, rsync -rn --itemize-changes: %.3f s "
        "(medians of %d rounds)\n",
        median(ours), median(theirs), rounds);
    std::printf("tree-compare-2x1m: ratio %.2f (target %.2f)\n", median(ratios), kRatioTarget);

    // The rows' own bytes: the comparison made in this process, as the program makes it.
    TreeCompareOptions options;
    options.paths[0] = left;
    options.paths[1] = right;
    TreeComparison comparison;
    if (!compareTrees(options, &comparison)) {
        std::fprintf(stderr, "tree-1m-peak-rss: %s\n", comparison.topFailure.c_str());
        return 1;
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
    return 0;
}
