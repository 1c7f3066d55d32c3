// The byte-for-byte comparison of the contents pass against cmp(1) over the same
// equal pairs, with the page cache warm (every file is read once before timing), as a
// user gets it: `folvex --compare --contents LEFT RIGHT` and cmp, both whole processes:
//   content-compare-2x1g   one pair of equal 1 GiB files against `cmp -s`;
//   content-compare-10k    10,000 pairs of small equal files against a loop that runs
//                          `cmp -s` for each pair.
// The same with compareFileContents called in this process, one pair at a time, for
// information (the lines named ...-in-process).
//
//   bench_contents [--dir=PATH] [--rounds=N]
//
// The files are built once under PATH (default build-bench/fixtures) and reused. Each
// ratio (ours over cmp's time) is the median over rounds that run the two in turn, in
// alternating order.
#include <fcntl.h>
#include <sys/stat.h>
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
#include <vector>

#include "bench/bench_support.h"
#include "platform/file_contents.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Pair {
    std::string left, right;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_contents: %s\n", what.c_str());
    std::exit(1);
}

void writeRandomFile(const std::string& path, std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) fail("cannot write " + path);
    for (std::size_t written = 0; written < size;) {
        for (auto& word : block) word = random();
        const std::size_t n = std::min(size - written, block.size() * sizeof(block[0]));
        if (std::fwrite(block.data(), 1, n, out) != n) fail("cannot write " + path);
        written += n;
    }
    if (std::fclose(out) != 0) fail("cannot write " + path);
}

// Built once: a finished set is marked and reused.
std::vector<Pair> buildPairs(const std::string& dir, std::size_t count, std::size_t size) {
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < count; ++i)
        pairs.push_back({dir + "/left/" + std::to_string(i), dir + "/right/" + std::to_string(i)});
    if (fs::exists(dir + ".complete")) return pairs;
    std::fprintf(stderr, "building %zu pairs of %zu bytes in %s...\n", count, size, dir.c_str());
    fs::remove_all(dir);
    fs::create_directories(dir + "/left");
    fs::create_directories(dir + "/right");
    for (std::size_t i = 0; i < count; ++i) {
        writeRandomFile(pairs[i].left, size, unsigned(i + 1));
        writeRandomFile(pairs[i].right, size, unsigned(i + 1));
    }
    FILE* done = std::fopen((dir + ".complete").c_str(), "w");
    if (done) std::fclose(done);
    return pairs;
}

double timeOurs(const std::vector<Pair>& pairs) {
    const auto start = Clock::now();
    for (const Pair& p : pairs)
        if (compareFileContents(p.left.c_str(), p.right.c_str(), nullptr, nullptr) !=
            CONTENTS_EQUAL)
            fail("a pair compared unequal: " + p.left);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The whole program over the two directories of the pairs: every pair is equal.
double timeWholeProgram(const std::string& dir) {
    const auto start = Clock::now();
    const int status =
        runProgram({FOLVEX_PROGRAM, "--compare", "--contents", dir + "/left", dir + "/right"}, true);
    if (status != 0) fail("folvex --compare --contents found a difference or failed");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double timeCmp(const std::vector<Pair>& pairs) {
    const auto start = Clock::now();
    for (const Pair& p : pairs) {
        const int status = runProgram({"cmp", "-s", p.left, p.right});
        if (status < 0) fail("cannot run cmp");
        if (status != 0) fail("cmp found a difference");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ours against cmp in rounds of alternating order; prints the median of the
// per-round ratios under label.
void measureAgainstCmp(const std::string& label, const std::vector<Pair>& pairs, int rounds,
                       double target, const std::function<double()>& ours) {
    std::vector<double> ratios, oursTimes, cmpTimes;
    for (int round = 0; round < rounds; ++round) {
        double a, b;
        if (round % 2) {
            b = timeCmp(pairs);
            a = ours();
        } else {
            a = ours();
            b = timeCmp(pairs);
        }
        ratios.push_back(a / b);
        oursTimes.push_back(a);
        cmpTimes.push_back(b);
    }
    std::printf("  %s: ours %.1f ms, cmp %.1f ms, %zu pairs, cache warm (medians of %d rounds)\n",
                label.c_str(), median(oursTimes) * 1e3, median(cmpTimes) * 1e3, pairs.size(),
                rounds);
    if (target > 0)
        std::printf("%s: ratio %.2f (target %.2f)\n", label.c_str(), median(ratios), target);
    else
        std::printf("%s: ratio %.2f (for information)\n", label.c_str(), median(ratios));
    std::fflush(stdout);
}

void measure(const char* label, const std::string& dir, const std::vector<Pair>& pairs,
             int rounds, double target) {
    timeOurs(pairs);  // warms the cache and checks the pairs
    timeCmp(pairs);
    timeWholeProgram(dir);
    measureAgainstCmp(label, pairs, rounds, target, [&] { return timeWholeProgram(dir); });
    measureAgainstCmp(std::string(label) + "-in-process", pairs, rounds, 0.0,
                      [&] { return timeOurs(pairs); });
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = defaultFixtureDirectory();
    int rounds = 5;
    for (int i = 1; i < argc; ++i) readBenchOption(argv[i], &dir, &rounds);
    // As a script on a server runs it: no display of any kind.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    measure("content-compare-2x1g", dir + "/contents-1g",
            buildPairs(dir + "/contents-1g", 1, std::size_t(1) << 30), rounds, 1.00);
    // A round of the cmp loop takes seconds (a process per pair): fewer rounds.
    measure("content-compare-10k", dir + "/contents-10k",
            buildPairs(dir + "/contents-10k", 10000, 4096), std::max(1, rounds / 2), 0.0);
    return 0;
}
