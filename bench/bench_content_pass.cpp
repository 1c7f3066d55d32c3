// The contents pass over many rows, as a script runs it, measured from outside:
//   content-compare-2x1m-rows  the whole process of
//                              `folvex --compare --contents --show mismatches L R`
//                              over the same run without --contents, on two
//                              directories of 1,000,000 small files each. Every pair
//                              has one size; a third have equal times and other
//                              contents (rows the pass brings in), the rest are newer
//                              on the left with equal contents (rows it takes out).
//
//   bench_content_pass [--dir=PATH] [--rounds=N]
//
// The directories are built once under PATH (default build-bench/fixtures) and
// reused. The ratio is the median of the per-round ratios, the two runs alternating
// in order. The target is ours: the pass re-marks rows in batches of one walk each,
// so the ratio stays the same from 100,000 rows to a million.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kFiles = 1000000;
constexpr double kRatioTarget = 8.00;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_content_pass: %s\n", what.c_str());
    std::exit(1);
}

void writeSmallFile(int dirFd, const std::string& name, const std::string& text, time_t modified) {
    const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) fail("cannot write " + name);
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    if (futimens(fd, times) != 0 || close(fd) != 0) fail("cannot set the time of " + name);
}

// Built once: a finished pair of directories is marked and reused.
void buildDirectories(const std::string& left, const std::string& right) {
    const std::string done = left + "/../content-pass-2x1m.done";
    if (fs::exists(done)) return;
    fs::remove_all(left);
    fs::remove_all(right);
    fs::create_directories(left);
    fs::create_directories(right);
    const int leftFd = open(left.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int rightFd = open(right.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (leftFd < 0 || rightFd < 0) fail("cannot open the fixture directories");
    const time_t noon = 1717243200;  // 2024-06-01 12:00 UTC
    char name[32], text[16];
    for (std::size_t i = 0; i < kFiles; ++i) {
        std::snprintf(name, sizeof name, "file%07zu.dat", i);
        std::snprintf(text, sizeof text, "%08zu", i);
        const bool differs = i % 3 == 0;
        writeSmallFile(leftFd, name, text, differs ? noon : noon + 60);
        if (differs) text[0] = 'x';
        writeSmallFile(rightFd, name, text, noon);
    }
    close(leftFd);
    close(rightFd);
    if (FILE* mark = std::fopen(done.c_str(), "w")) std::fclose(mark);
}

double runWhole(const std::vector<std::string>& arguments, int expectedStatus) {
    const auto start = Clock::now();
    if (const int status = runProgram(arguments, true); status != expectedStatus)
        fail("folvex exited with " + std::to_string(status) + ", not " + std::to_string(expectedStatus));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = defaultFixtureDirectory();
    int rounds = 3;
    for (int i = 1; i < argc; ++i) readBenchOption(argv[i], &dir, &rounds);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");

    const std::string left = dir + "/pass1m-left";
    const std::string right = dir + "/pass1m-right";
    buildDirectories(left, right);
    const std::vector<std::string> byTimes = {FOLVEX_PROGRAM, "--compare", "--show", "mismatches",
                                              "--format",     "csv",       left,     right};
    std::vector<std::string> byContents = byTimes;
    byContents.insert(byContents.begin() + 2, "--contents");

    // Untimed, for warm caches on both.
    runWhole(byTimes, 1);
    runWhole(byContents, 1);
    std::vector<double> ratios, withoutSeconds, withSeconds;
    for (int round = 0; round < rounds; ++round) {
        double without = 0, with = 0;
        if (round % 2 == 0) {
            without = runWhole(byTimes, 1);
            with = runWhole(byContents, 1);
        } else {
            with = runWhole(byContents, 1);
            without = runWhole(byTimes, 1);
        }
        withoutSeconds.push_back(without);
        withSeconds.push_back(with);
        ratios.push_back(with / without);
    }
    std::printf("folvex --compare --contents: %.2f s, without --contents: %.2f s "
                "(medians of %d rounds)\n",
                median(withSeconds), median(withoutSeconds), rounds);
    std::printf("content-compare-2x1m-rows: ratio %.2f (target %.2f)\n", median(ratios),
                kRatioTarget);
    return 0;
}
