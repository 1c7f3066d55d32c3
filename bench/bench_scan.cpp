// The directory scan against a plain listing of the same directory: readdir, fstatat
// for each entry, and a stable sort of the names in the program's name order.
//
//   bench_scan [--dir=PATH] [--rounds=N] [Google Benchmark flags]
//
// The directories (10,000 and 100,000 files) are built once under PATH (default
// build-bench/fixtures) and reused by later runs. The ratio lines come from rounds
// that run the reference and the scan in turn, in alternating order, after a warm-up;
// each ratio is the median over the rounds. The Google Benchmark report that follows
// gives the times of each on its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/app_state.h"
#include "core/scan.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    const char* label;
    std::size_t files;
    int rounds;
    double target;  // 0: shown for information only
    std::string directory;
    bool accented = false;  // every name holds letters beyond ASCII
};

std::vector<Fixture> gFixtures = {{"scan-10k", 10000, 31, 0.0, {}},
                                  {"scan-100k", 100000, 11, 1.30, {}}};
// The same names behind an accented word, written decomposed as a Mac writes them:
// each needs its Unicode key. Measured against the ASCII directory, not the reference.
Fixture gAccented{"scan-100k-accented", 100000, 11, 0.0, {}, true};

// Builds the directory unless a finished one is there from an earlier run.
void buildDirectory(const Fixture& fixture) {
    const std::string marker = fixture.directory + ".complete";
    if (fs::exists(marker)) return;
    std::fprintf(stderr, "building %s (%zu files)...\n", fixture.directory.c_str(), fixture.files);
    fs::remove_all(fixture.directory);
    fs::create_directories(fixture.directory);
    std::mt19937 random(unsigned(fixture.files));
    const int dirFd = open(fixture.directory.c_str(), O_RDONLY | O_DIRECTORY);
    for (std::size_t i = 0; i < fixture.files; ++i) {
        const std::string plain = makeName(random, i);
        const std::string name = fixture.accented ? "Re\xCC\x81sume\xCC\x81-" + plain : plain;
        const off_t size = off_t(random() % 200000);
        // Times spread over forty years, so that every date field varies; the last
        // access comes later, as on a disk in use.
        const time_t when = time_t(820000000 + random() % 1260000000u);
        const time_t read = when + time_t(random() % 10000000);
        createFile(dirFd, name, size, when, read);
    }
    close(dirFd);
    FILE* done = std::fopen(marker.c_str(), "w");
    if (done) std::fclose(done);
}

std::size_t scanListing(const std::string& directory, FileListHead& head) {
    ULONG files = 0;
    ULONGLONG bytes = 0;
    if (!scanDirectory(&head, directory, &files, &bytes)) {
        std::fprintf(stderr, "scan of %s failed\n", directory.c_str());
        std::exit(1);
    }
    benchmark::DoNotOptimize(bytes);
    return files;
}

using Clock = std::chrono::steady_clock;

// Times one run; what the run leaves behind is released outside the timing.
double timeReference(const std::string& directory) {
    const auto start = Clock::now();
    std::vector<std::string> names = referenceListing(directory);
    const auto end = Clock::now();
    benchmark::DoNotOptimize(names.data());
    return std::chrono::duration<double>(end - start).count();
}

double timeScan(const std::string& directory) {
    FileListHead head;
    const auto start = Clock::now();
    scanListing(directory, head);
    const auto end = Clock::now();
    releaseFileList(&head);
    return std::chrono::duration<double>(end - start).count();
}

void measureRatio(const Fixture& fixture) {
    // The scan must list exactly what the reference lists, in the same order.
    FileListHead head;
    const std::size_t scanned = scanListing(fixture.directory, head);
    const std::vector<std::string> names = referenceListing(fixture.directory);
    std::size_t i = 0;
    for (const FileEntry* e = head.next; e; e = e->next, ++i) {
        if (i >= names.size() || names[i] != e->achName) {
            std::fprintf(stderr, "%s: scan and reference differ at %zu\n", fixture.label, i);
            std::exit(1);
        }
    }
    releaseFileList(&head);
    if (scanned != names.size() || i != names.size()) {
        std::fprintf(stderr, "%s: scan found %zu files, reference %zu\n", fixture.label, scanned,
                     names.size());
        std::exit(1);
    }

    for (int warm = 0; warm < 2; ++warm) {
        timeReference(fixture.directory);
        timeScan(fixture.directory);
    }
    std::vector<double> ratios, scanTimes, referenceTimes;
    for (int round = 0; round < fixture.rounds; ++round) {
        double reference, scan;
        if (round % 2) {
            scan = timeScan(fixture.directory);
            reference = timeReference(fixture.directory);
        } else {
            reference = timeReference(fixture.directory);
            scan = timeScan(fixture.directory);
        }
        ratios.push_back(scan / reference);
        scanTimes.push_back(scan);
        referenceTimes.push_back(reference);
    }
    std::printf("  %s: scan %.2f ms, reference %.2f ms, %zu files (medians of %d rounds)\n",
                fixture.label, median(scanTimes) * 1e3, median(referenceTimes) * 1e3, names.size(),
                fixture.rounds);
    if (fixture.target > 0)
        std::printf("%s: ratio %.2f (target %.2f)\n", fixture.label, median(ratios),
                    fixture.target);
    else
        std::printf("%s: ratio %.2f (for information)\n", fixture.label, median(ratios));
    std::fflush(stdout);
}

// What Unicode keys cost: the scan of the accented directory against the scan of the
// ASCII one, in alternating rounds.
void measureAccentedCost(const Fixture& ascii) {
    for (int warm = 0; warm < 2; ++warm) {
        timeScan(ascii.directory);
        timeScan(gAccented.directory);
    }
    std::vector<double> ratios;
    for (int round = 0; round < gAccented.rounds; ++round) {
        const bool accentedFirst = round % 2;
        const double first = timeScan(accentedFirst ? gAccented.directory : ascii.directory);
        const double second = timeScan(accentedFirst ? ascii.directory : gAccented.directory);
        ratios.push_back(accentedFirst ? first / second : second / first);
    }
    std::printf("%s: ratio %.2f against %s (for information)\n", gAccented.label, median(ratios),
                ascii.label);
    std::fflush(stdout);
}

void BM_Scan(benchmark::State& state, const Fixture* fixture) {
    for (auto _ : state) {
        FileListHead head;
        scanListing(fixture->directory, head);
        state.PauseTiming();
        releaseFileList(&head);
        state.ResumeTiming();
    }
}

void BM_Reference(benchmark::State& state, const Fixture* fixture) {
    for (auto _ : state) {
        std::vector<std::string> names = referenceListing(fixture->directory);
        state.PauseTiming();
        names = {};
        state.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = defaultFixtureDirectory();
    int rounds = 0;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i)
        if (!readBenchOption(argv[i], &base, &rounds)) rest.push_back(argv[i]);
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;

    for (Fixture& fixture : gFixtures) {
        fixture.directory = base + "/" + std::to_string(fixture.files);
        if (rounds > 0) fixture.rounds = rounds;
        buildDirectory(fixture);
    }
    gAccented.directory = base + "/" + std::to_string(gAccented.files) + "-accented";
    if (rounds > 0) gAccented.rounds = rounds;
    buildDirectory(gAccented);
    appState().fileMask = "*";
    for (const Fixture& fixture : gFixtures) measureRatio(fixture);
    measureAccentedCost(gFixtures.back());

    for (const Fixture& fixture : gFixtures) {
        benchmark::RegisterBenchmark((std::string("scan/") + fixture.label).c_str(), BM_Scan,
                                     &fixture)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("reference/") + fixture.label).c_str(),
                                     BM_Reference, &fixture)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
