// Copies through the progress dialog and the real worker, against what a careful
// shell user does to get the same files durably on disk: `cp -p` of the files, then
// an fsync of each copy. Also a sparse file's copy: how much it allocates.
//
//   bench_copy [--dir=PATH] [--rounds=N]
//
// The sources are built once under PATH (default: the benchmarks' fixtures folder) and
// reused; PATH must be on a real disk (an fsync on tmpfs costs nothing). Before every timed copy
// the target is emptied and the file system synced, so that no run pays for another's
// writes. Ratios are medians over rounds that alternate the order of the two copies.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/app_state.h"
#include "core/operation_list.h"
#include "ops/progress_dialog.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "ui/startup.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kSmallFilesTarget = 1.30;
constexpr double kLargeFileTarget = 1.00;

double seconds(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

void writeData(const std::string& path, std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<char> block(std::min<std::size_t>(size, 1 << 20));
    for (auto& c : block) c = char(random());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(block.size(), size - done);
        if (write(fd, block.data(), n) != ssize_t(n)) {
            std::perror(path.c_str());
            std::exit(1);
        }
        block[done % block.size()] ^= 1;  // no two blocks alike
        done += n;
    }
    const struct timespec times[2] = {{1600000000, 0}, {1500000000, 0}};
    futimens(fd, times);
    close(fd);
}

// The three source directories, built once.
void buildSources(const std::string& base) {
    const std::string marker = base + "/copy-sources.complete";
    if (fs::exists(marker)) return;
    std::fprintf(stderr, "building the copy sources under %s...\n", base.c_str());
    for (const char* d : {"/copy-1000x4k", "/copy-1x1g", "/copy-sparse"}) {
        fs::remove_all(base + d);
        fs::create_directories(base + d);
    }
    std::mt19937 random(7);
    for (int i = 0; i < 1000; ++i)
        writeData(base + "/copy-1000x4k/" + makeName(random, std::size_t(i)), 4096, unsigned(i));
    writeData(base + "/copy-1x1g/large.bin", std::size_t{1} << 30, 1);
    // 5 GiB with 4 KiB of data in the middle.
    const std::string sparse = base + "/copy-sparse/sparse.img";
    const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, off_t(5) << 30) != 0 ||
        pwrite(fd, "data", 4, off_t(5) << 29) != 4) {
        std::perror(sparse.c_str());
        std::exit(1);
    }
    close(fd);
    ::sync();
    FILE* done = std::fopen(marker.c_str(), "w");
    if (done) std::fclose(done);
}

void syncFileSystemOf(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

void emptyDirectory(const std::string& directory) {
    fs::remove_all(directory);
    fs::create_directories(directory);
    syncFileSystemOf(directory);
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(directory)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The reference: cp -p of every file, then an fsync of each copy.
double timeReference(const std::string& source, const std::string& target) {
    emptyDirectory(target);
    const auto start = Clock::now();
    const std::string from = source + "/.";
    if (runProgram({"cp", "-pr", from, target}) < 0) {
        std::fprintf(stderr, "cp could not be run\n");
        std::exit(1);
    }
    for (const auto& e : fs::directory_iterator(target)) {
        const int fd = open(e.path().c_str(), O_RDONLY);
        fsync(fd);
        close(fd);
    }
    return seconds(start, Clock::now());
}

// The copy as a user runs it: the progress dialog over the operation list of every
// file, started at once; the dialog closes itself when the worker is done.
double timeFolvex(const std::string& source, const std::string& target) {
    emptyDirectory(target);
    AppState& s = appState();
    freeOperationList(&s.operationList);
    OperationItem** tail = &s.operationList.first;
    s.operationList.byteTotal = 0;
    for (const std::string& name : namesIn(source)) {
        auto* item = new OperationItem;
        item->name = name;
        item->size = fs::file_size(source + "/" + name);
        s.operationList.byteTotal += item->size;
        *tail = item;
        tail = &item->next;
    }
    s.currentCommand = IDC_COPY_TO_RIGHT;
    s.leftPath = source;
    s.rightPath = target;
    QTimer::singleShot(
        0, [] { WinSendMsg(appState().progressDialog, WM_COMMAND, MPFROMSHORT(DID_OK), 0); });
    const auto start = Clock::now();
    WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, progressDialogProc, NULLHANDLE, IDD_PROGRESS, nullptr);
    const double elapsed = seconds(start, Clock::now());
    if (s.succeededCount != namesIn(source).size()) {
        std::fprintf(stderr, "the copy of %s failed\n", source.c_str());
        std::exit(1);
    }
    return elapsed;
}

// The copy as a script runs it: the whole program, which lists both sides first.
double timeWholeProgram(const std::string& source, const std::string& target) {
    emptyDirectory(target);
    const auto start = Clock::now();
    const int status = runProgram(
        {FOLVEX_PROGRAM, "--sync", "--rule", "left", "--copy-to-right", source, target}, true);
    const double elapsed = seconds(start, Clock::now());
    if (status != 0) {
        std::fprintf(stderr, "folvex --sync of %s failed\n", source.c_str());
        std::exit(1);
    }
    return elapsed;
}

void compareRounds(const std::string& label, const std::string& source, const std::string& target,
                   int rounds, double target_,
                   const std::function<double(const std::string&, const std::string&)>& ours) {
    std::vector<double> oursTimes, references, ratios;
    ours(source, target);  // warms the caches and the code
    for (int round = 0; round < rounds; ++round) {
        double folvex = 0, reference = 0;
        if (round % 2) {
            folvex = ours(source, target);
            reference = timeReference(source, target);
        } else {
            reference = timeReference(source, target);
            folvex = ours(source, target);
        }
        oursTimes.push_back(folvex);
        references.push_back(reference);
        ratios.push_back(folvex / reference);
    }
    std::printf("  %s: Folvex %.1f ms, cp -p then fsync of each copy %.1f ms (medians of %d)\n",
                label.c_str(), median(oursTimes) * 1e3, median(references) * 1e3, rounds);
    if (target_ > 0)
        std::printf("%s: ratio %.2f (target %.2f)\n", label.c_str(), median(ratios), target_);
    else
        std::printf("%s: ratio %.2f (for information)\n", label.c_str(), median(ratios));
    std::fflush(stdout);
}

// The whole program against cp as a user meets them; the worker in this process for
// information.
void compare(const char* label, const std::string& source, const std::string& target, int rounds,
             double target_) {
    compareRounds(label, source, target, rounds, target_, timeWholeProgram);
    compareRounds(std::string(label) + "-in-process", source, target, rounds, 0.0, timeFolvex);
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = defaultFixtureDirectory();
    int rounds = 7;
    for (int i = 1; i < argc; ++i) readBenchOption(argv[i], &base, &rounds);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    buildSources(base);
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    registerProgramResources();
    prepareAppState();

    const std::string target = base + "/copy-target";
    compare("copy-1000x4k", base + "/copy-1000x4k", target, rounds, kSmallFilesTarget);
    compare("copy-1x1g", base + "/copy-1x1g", target, std::max(1, rounds / 2), kLargeFileTarget);

    const double sparseTime = timeFolvex(base + "/copy-sparse", target);
    struct stat st {};
    stat((target + "/sparse.img").c_str(), &st);
    std::printf("  copy-sparse-5g: %.1f ms, %lld bytes long\n", sparseTime * 1e3,
                static_cast<long long>(st.st_size));
    std::printf("copy-sparse-5g: allocated %lld KB\n", static_cast<long long>(st.st_blocks) / 2);
    fs::remove_all(target);

    freeOperationList(&appState().operationList);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
