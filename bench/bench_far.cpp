// Directories far away: the FUSE bed that waits 1 ms before every call (no kernel
// caching, listings without attributes, calls served concurrently) on the left, a
// local directory on the right.
//
//   far-listing-10k       `folvex --compare` (whole process) against a reference that
//                         keeps 64 look-ups in flight from a thread pool, plus the merge
//   far-tree-10k-in-1k-dirs
//                         `folvex --compare -r` of a tree of 10,000 files in 1,000
//                         directories on the bed against a local one, against a
//                         reference walk with 64 directories in flight (a shared queue
//                         of directories, readdir and fstatat of each), plus the merge
//   far-contents-100x1m   `folvex --compare --contents` against 16 pairs read at once
//   far-copy-1000x4k      `folvex --sync --rule left --copy-to-right` against 16 files
//                         copied at once (synced, then renamed into place, as ours are);
//                         the same onto the bed, for information
//   far-listing-10k-sshfs the same listing through sshfs to an sshd on the loopback
//                         address (caches off), for information: a real client's
//                         round trips instead of the bed's set delay
//   far-main-thread-worst-wait
//                         the window's longest wait for the main thread while a far
//                         listing runs, and while Select Directories lists a directory
//                         of the bed at 2 s a call
//
//   bench_far [--dir=PATH] [--rounds=N] [--only=LINE]
//
// Each ratio is the median of per-round ratios, the two sides alternating in order.
// Where FUSE does not work, each line says it was skipped and why.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <mutex>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/app_state.h"
#include "core/refresh_job.h"
#include "core/scan.h"
#include "platform/dialogs.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "settings/profile_settings.h"
#include "tests/support/delay_mount.h"
#include "tests/support/sshfs_mount.h"
#include "ui/select_directories_dialog.h"
#include "ui/startup.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kDelayUs = 1000;
constexpr double kRatioTarget = 1.50;
constexpr double kWaitTargetMs = 50;
const char* const kLines[] = {"far-listing-10k", "far-tree-10k-in-1k-dirs", "far-contents-100x1m", "far-copy-1000x4k",
                              "far-main-thread-worst-wait"};

double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs work on `threads` threads that take the indexes 0..count-1 in turn.
void inParallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < count;) work(i);
        });
    for (std::thread& t : pool) t.join();
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return names;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
    return names;
}

// Looks every name of the directory up once through the mount: the kernel looks up a
// name it has never seen one at a time per directory, which no network file system
// does; the measured runs then meet names the kernel knows, as on a second listing.
void warmNames(const std::string& directory) {
    const std::vector<std::string> names = namesIn(directory);
    inParallel(names.size(), 16, [&](std::size_t i) {
        struct stat st;
        stat((directory + "/" + names[i]).c_str(), &st);
    });
}

// The reference listing of a far directory: one readdir, then 64 look-ups in flight,
// then the stable sort in the program's name order.
std::vector<std::string> referenceFarListing(const std::string& directory) {
    std::vector<std::string> names = namesIn(directory);
    const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    std::vector<off_t> sizes(names.size());
    inParallel(names.size(), 64, [&](std::size_t i) {
        struct stat st;
        if (fstatat(dirFd, names[i].c_str(), &st, 0) == 0) sizes[i] = st.st_size;
    });
    close(dirFd);
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return compareNames(a.c_str(), b.c_str()) < 0;
    });
    return names;
}

std::size_t referenceFarComparison(const std::string& far, const std::string& local) {
    return pairSortedNames(referenceFarListing(far), referenceListing(local));
}

bool sameBytes(const std::string& a, const std::string& b) {
    const int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int fb = open(b.c_str(), O_RDONLY | O_CLOEXEC);
    bool same = fa >= 0 && fb >= 0;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (same) {
        const ssize_t na = read(fa, ba.data(), ba.size());
        const ssize_t nb = read(fb, bb.data(), bb.size());
        if (na != nb || na < 0) same = false;
        if (na <= 0) break;
        same = same && std::memcmp(ba.data(), bb.data(), std::size_t(na)) == 0;
    }
    if (fa >= 0) close(fa);
    if (fb >= 0) close(fb);
    return same;
}

// A copy as ours makes it: into a temporary beside the target, synced, then renamed.
void referenceCopy(const std::string& from, const std::string& toDirectory, const std::string& name) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    const std::string temporary = toDirectory + "/.tmp-" + name;
    const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    char buffer[65536];
    for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;)
        if (write(out, buffer, std::size_t(n)) != n) break;
    fsync(out);
    close(out);
    close(in);
    rename(temporary.c_str(), (toDirectory + "/" + name).c_str());
}

void writeFile(const std::string& path, std::size_t size, char fill) {
    const std::string bytes(size, fill);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    close(fd);
}

void setTime(const std::string& path, time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Alternates the two in order round by round; the median of their per-round ratios.
double medianRatio(int rounds, const std::function<double()>& ours,
                   const std::function<double()>& reference, const char* line) {
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double a = 0, b = 0;
        if (round % 2 == 0) {
            a = ours();
            b = reference();
        } else {
            b = reference();
            a = ours();
        }
        std::printf("  %s round %d: folvex %.3f s, reference %.3f s\n", line, round + 1, a, b);
        ratios.push_back(a / b);
    }
    return median(ratios);
}

const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

void farListing(DelayMount& far, const std::string& base, int rounds) {
    const std::string left = far.sourcePath("listing");
    const std::string right = base + "/far-right-10k";
    fs::remove_all(right);
    buildComparisonDirectories(left, right, 10000);
    fs::remove(left + ".complete");
    far.setDelay(0);
    warmNames(far.path("listing"));
    far.setDelay(kDelayUs);
    const std::vector<std::string> folvex = {FOLVEX_PROGRAM, "--compare", "--format", "csv",
                                             far.path("listing"), right};
    const double ratio = medianRatio(
        rounds, [&] { return secondsOf([&] { runProgram(folvex, true); }); },
        [&] { return secondsOf([&] { referenceFarComparison(far.path("listing"), right); }); },
        "far-listing-10k");
    std::printf("far-listing-10k: ratio %.2f (target %.2f)\n", ratio, kRatioTarget);
}

void farListingSshfs(const std::string& base, int rounds) {
    SshfsMount far;
    if (!far.mounted()) {
        std::printf("far-listing-10k-sshfs: skipped (sshfs cannot be set up: %s)\n",
                    far.error().c_str());
        return;
    }
    const std::string right = base + "/far-right-10k-sshfs";
    fs::remove_all(right);
    buildComparisonDirectories(far.sourcePath("listing"), right, 10000);
    const std::string left = far.path("listing");
    const std::vector<std::string> folvex = {FOLVEX_PROGRAM, "--compare", "--format", "csv", left,
                                             right};
    // The server's disk caches warm for both, as on a second listing.
    referenceFarComparison(left, right);
    const double ratio = medianRatio(
        rounds, [&] { return secondsOf([&] { runProgram(folvex, true); }); },
        [&] { return secondsOf([&] { referenceFarComparison(left, right); }); },
        "far-listing-10k-sshfs");
    std::printf("far-listing-10k-sshfs: ratio %.2f (for information)\n", ratio);
    std::fflush(stdout);
    fs::remove_all(right);
}

// A walk that keeps its threads' worth of requests of any kind in flight: each look-up
// of a directory's entries is a task of its own in the shared queue, taken before any
// further directory, so that the first levels of a tree are not looked up one at a
// time. For information beside the walk with a queue of directories.
class WideReferenceWalk {
  public:
    std::size_t run(const std::string& left, const std::string& right, unsigned threads) {
        tops_[0] = left;
        tops_[1] = right;
        auto top = std::make_shared<Level>();
        top->present[0] = top->present[1] = true;
        push([this, top] { list(top); }, false);
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back([this] { work(); });
        for (std::thread& t : pool) t.join();
        return paired_;
    }

  private:
    // One directory of both trees.
    struct Level {
        std::shared_ptr<Level> parent;  // held until this level is open
        std::string name;
        bool present[2] = {false, false};
        int fds[2] = {-1, -1};
        std::vector<std::string> names[2];
        std::vector<char> directories[2];
        std::atomic<std::size_t> pending{0};
        ~Level() {
            for (int fd : fds)
                if (fd >= 0) close(fd);
        }
    };
    using LevelRef = std::shared_ptr<Level>;

    void push(std::function<void()> task, bool first) {
        {
            std::lock_guard lock(mutex_);
            ++outstanding_;
            if (first)
                queue_.push_front(std::move(task));
            else
                queue_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return outstanding_ == 0 || !queue_.empty(); });
                if (queue_.empty()) return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
            bool done = false;
            {
                std::lock_guard lock(mutex_);
                done = --outstanding_ == 0;
            }
            if (done) wake_.notify_all();
        }
    }

    void list(const LevelRef& level) {
        std::size_t count = 0;
        for (int s = 0; s < 2; ++s) {
            if (!level->present[s]) continue;
            level->fds[s] = level->parent
                                ? openat(level->parent->fds[s], level->name.c_str(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                : open(tops_[s].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (level->fds[s] < 0) continue;
            DIR* dir = fdopendir(fcntl(level->fds[s], F_DUPFD_CLOEXEC, 0));
            if (!dir) continue;
            while (const dirent* e = readdir(dir))
                if (e->d_name[0] != '.') level->names[s].push_back(e->d_name);
            closedir(dir);
            level->directories[s].assign(level->names[s].size(), 0);
            count += level->names[s].size();
        }
        level->parent.reset();
        level->pending = count + 1;
        for (int s = 0; s < 2; ++s)
            for (std::size_t i = 0; i < level->names[s].size(); ++i)
                push(
                    [this, level, s, i] {
                        struct stat st;
                        if (fstatat(level->fds[s], level->names[s][i].c_str(), &st,
                                    AT_SYMLINK_NOFOLLOW) == 0)
                            level->directories[s][i] = S_ISDIR(st.st_mode);
                        if (--level->pending == 0) finish(level);
                    },
                    true);
        if (--level->pending == 0) finish(level);
    }

    // Both sides looked up: sorted, merged, and the subdirectories queued.
    void finish(const LevelRef& level) {
        const auto byName = [](const std::string& a, const std::string& b) {
            return compareNames(a.c_str(), b.c_str()) < 0;
        };
        std::vector<std::string> sorted[2], directories[2];
        for (int s = 0; s < 2; ++s) {
            sorted[s] = level->names[s];
            std::sort(sorted[s].begin(), sorted[s].end(), byName);
            for (std::size_t i = 0; i < level->names[s].size(); ++i)
                if (level->directories[s][i]) directories[s].push_back(level->names[s][i]);
            std::sort(directories[s].begin(), directories[s].end(), byName);
        }
        const std::size_t paired = pairSortedNames(sorted[0], sorted[1]);
        {
            std::lock_guard lock(mutex_);
            paired_ += paired;
        }
        auto x = directories[0].begin();
        auto y = directories[1].begin();
        while (x != directories[0].end() || y != directories[1].end()) {
            const int order = x == directories[0].end()   ? 1
                              : y == directories[1].end() ? -1
                                                          : compareNames(x->c_str(), y->c_str());
            auto child = std::make_shared<Level>();
            child->parent = level;
            child->name = order <= 0 ? *x : *y;
            if (order <= 0) child->present[0] = true, ++x;
            if (order >= 0) child->present[1] = true, ++y;
            push([this, child] { list(child); }, false);
        }
    }

    std::string tops_[2];
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::size_t outstanding_ = 0;
    std::size_t paired_ = 0;
};

// Every name of the tree looked up once through the mount, as warmNames does.
void warmTree(const std::string& directory) {
    warmNames(directory);
    for (const std::string& name : namesIn(directory)) {
        struct stat st;
        const std::string path = directory + "/" + name;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) warmTree(path);
    }
}

// 1,000 directories ten to a parent (depth 3), 10 files in each.
constexpr TreeShape kFarTree = {1000, 10, 10};
constexpr unsigned kFarTreeInFlight = 64;

void farTree(DelayMount& far, const std::string& base, int rounds) {
    const std::string right = base + "/far-tree-right";
    fs::remove_all(right);
    buildTreePair(far.sourcePath("tree"), right, kFarTree, 19);
    far.setDelay(0);
    warmTree(far.path("tree"));
    far.setDelay(kDelayUs);
    const std::vector<std::string> folvex = {FOLVEX_PROGRAM, "--compare", "-r", "--format",
                                             "csv", far.path("tree"), right};
    // The trees differ: a run that works exits 1.
    if (runProgram(folvex, true) != 1) {
        std::printf("far-tree-10k-in-1k-dirs: folvex --compare -r did not run as expected\n");
        return;
    }
    const double ratio = medianRatio(
        rounds, [&] { return secondsOf([&] { runProgram(folvex, true); }); },
        [&] {
            return secondsOf(
                [&] { referenceTreeComparison(far.path("tree"), right, kFarTreeInFlight); });
        },
        "far-tree-10k-in-1k-dirs");
    std::printf("far-tree-10k-in-1k-dirs: ratio %.2f (target %.2f)\n", ratio, kRatioTarget);
    const double wide = medianRatio(
        rounds, [&] { return secondsOf([&] { runProgram(folvex, true); }); },
        [&] {
            return secondsOf([&] {
                WideReferenceWalk().run(far.path("tree"), right, kFarTreeInFlight);
            });
        },
        "far-tree-10k-in-1k-dirs-wide");
    std::printf("far-tree-10k-in-1k-dirs against look-ups in flight too: ratio %.2f (for "
                "information)\n",
                wide);
}

void farContents(DelayMount& far, const std::string& base, int rounds) {
    const std::string left = far.sourcePath("contents");
    const std::string right = base + "/far-contents-right";
    fs::create_directories(left);
    fs::remove_all(right);
    fs::create_directories(right);
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "file" + std::to_string(i) + ".bin";
        writeFile(left + "/" + name, 1 << 20, char('a' + i % 26));
        writeFile(right + "/" + name, 1 << 20, char('a' + i % 26));
        // Equal contents under other times: the contents decide every pair.
        setTime(left + "/" + name, 1700000600);
        setTime(right + "/" + name, 1700000000);
        names.push_back(name);
    }
    far.setDelay(0);
    warmNames(far.path("contents"));
    far.setDelay(kDelayUs);
    const std::vector<std::string> folvex = {FOLVEX_PROGRAM, "--compare", "--contents",
                                             far.path("contents"), right};
    const double ratio = medianRatio(
        rounds, [&] { return secondsOf([&] { runProgram(folvex, true); }); },
        [&] {
            return secondsOf([&] {
                inParallel(names.size(), 16, [&](std::size_t i) {
                    sameBytes(far.path("contents/" + names[i]), right + "/" + names[i]);
                });
            });
        },
        "far-contents-100x1m");
    std::printf("far-contents-100x1m: ratio %.2f (target %.2f)\n", ratio, kRatioTarget);
    // What of our time is the listing and the start of the program, which the
    // reference does not pay: the same run without --contents.
    std::vector<double> listing;
    std::vector<std::string> withoutContents = folvex;
    withoutContents.erase(withoutContents.begin() + 2);
    for (int round = 0; round < rounds; ++round)
        listing.push_back(secondsOf([&] { runProgram(withoutContents, true); }));
    std::printf("  far-contents-100x1m: the same run without --contents %.3f s (for information)\n",
                median(listing));
}

void farCopy(DelayMount& far, const std::string& base, int rounds) {
    const std::string left = far.sourcePath("copy");
    const std::string right = base + "/far-copy-right";
    fs::create_directories(left);
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        names.push_back("small" + std::to_string(i) + ".txt");
        writeFile(left + "/" + names.back(), 4096, char('a' + i % 26));
    }
    far.setDelay(0);
    warmNames(far.path("copy"));
    far.setDelay(kDelayUs);
    const auto emptyRight = [&] {
        fs::remove_all(right);
        fs::create_directories(right);
    };
    const std::vector<std::string> folvex = {FOLVEX_PROGRAM, "--sync", "--rule", "left",
                                             "--copy-to-right", far.path("copy"), right};
    const double ratio = medianRatio(
        rounds,
        [&] {
            emptyRight();
            return secondsOf([&] { runProgram(folvex, true); });
        },
        [&] {
            emptyRight();
            return secondsOf([&] {
                inParallel(names.size(), 16, [&](std::size_t i) {
                    referenceCopy(far.path("copy/" + names[i]), right, names[i]);
                });
            });
        },
        "far-copy-1000x4k");
    std::printf("far-copy-1000x4k: ratio %.2f (target %.2f)\n", ratio, kRatioTarget);

    // The other way: the same files from a local directory onto the bed.
    const std::string local = base + "/far-copy-local";
    fs::remove_all(local);
    fs::create_directories(local);
    for (std::size_t i = 0; i < names.size(); ++i) writeFile(local + "/" + names[i], 4096, char('a' + i % 26));
    const auto emptyFar = [&] {
        far.setDelay(0);
        fs::remove_all(far.sourcePath("copy-onto"));
        fs::create_directories(far.sourcePath("copy-onto"));
        far.setDelay(kDelayUs);
    };
    const std::vector<std::string> onto = {FOLVEX_PROGRAM, "--sync", "--rule", "left",
                                           "--copy-to-right", local, far.path("copy-onto")};
    const double ontoRatio = medianRatio(
        rounds,
        [&] {
            emptyFar();
            return secondsOf([&] { runProgram(onto, true); });
        },
        [&] {
            emptyFar();
            return secondsOf([&] {
                inParallel(names.size(), 16, [&](std::size_t i) {
                    referenceCopy(local + "/" + names[i], far.path("copy-onto"), names[i]);
                });
            });
        },
        "far-copy-onto-1000x4k");
    std::printf("far-copy-onto-1000x4k: ratio %.2f (for information)\n", ontoRatio);
}

// ---- the main thread's longest wait ------------------------------------------------

constexpr ULONG WMU_PROBE = WM_USER + 72;
std::atomic<long long> gWorstWaitUs{0};

long long nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

MRESULT probeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WMU_PROBE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    const long long waited = nowUs() - static_cast<long long>(mp1);
    if (waited > gWorstWaitUs) gWorstWaitUs = waited;
    return 0;
}

// Serves the main thread until done() holds, for at most timeoutMs.
void serveUntil(const std::function<bool()>& done, int timeoutMs) {
    HEV never = 0;
    DosCreateEventSem(nullptr, &never, 0, FALSE);
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && Clock::now() < end) DosWaitEventSem(never, 5);
    DosCloseEventSem(never);
}

void farMainThreadWait(DelayMount& far, const std::string& base) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string profile = base + "/far-profile";
    fs::create_directories(profile);
    setenv("XDG_CONFIG_HOME", profile.c_str(), 1);
    const HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    registerProgramResources();
    prepareAppState();
    AppState& s = appState();
    s.settings.pointSize = 10;
    std::strcpy(s.settings.fontAttrs.szFacename, "DejaVu Sans");
    storeSettings();
    createMainWindow(hab);
    WinSetWindowPos(s.hwndFrame, HWND_TOP, 0, 0, 1200, 800, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    WinRegisterClass(hab, "FolvexFarProbe", probeProc, 0, 0);
    const HWND probe = WinCreateWindow(HWND_OBJECT, "FolvexFarProbe", "", 0, 0, 0, 0, 0, nullptr,
                                       HWND_TOP, 1, nullptr, nullptr);
    std::atomic<bool> probing{true};
    std::thread poster([&] {
        while (probing) {
            WinPostMsg(probe, WMU_PROBE, MPARAM(nowUs()), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // The window during a far listing of 10,000 files.
    s.leftPath = far.path("listing");
    s.rightPath = base + "/far-right-10k";
    startRefreshJob();
    serveUntil([] { return !isRefreshJobRunning(); }, 600000);
    serveUntil([] { return false; }, 100);
    const double listingMs = gWorstWaitUs / 1e3;

    // Select Directories opened on a directory of the bed at 2 s a call.
    gWorstWaitUs = 0;
    far.setDelay(2000000);
    s.leftPath = far.path("listing");
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, s.hwndFrame, selectDirectoriesDlgProc, 0,
                                IDD_SELECT_DIRECTORIES, nullptr);
    WinShowWindow(dlg, TRUE);
    serveUntil([] { return false; }, 3000);
    WinDestroyWindow(dlg);
    serveUntil([] { return false; }, 100);
    const double dialogMs = gWorstWaitUs / 1e3;
    probing = false;
    poster.join();
    far.setDelay(0);
    std::printf("  far listing %.1f ms, Select Directories on the bed at 2 s a call %.1f ms\n",
                listingMs, dialogMs);
    std::printf("far-main-thread-worst-wait: %.1f ms (target %.0f)\n", std::max(listingMs, dialogMs),
                kWaitTargetMs);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = defaultFixtureDirectory();
    int rounds = 3;
    std::string only;  // --only=LINE: that line alone
    for (int i = 1; i < argc; ++i)
        if (!readBenchOption(argv[i], &base, &rounds) && std::strncmp(argv[i], "--only=", 7) == 0)
            only = argv[i] + 7;
    const auto wanted = [&](const char* line) { return only.empty() || only == line; };
    fs::create_directories(base);
    for (const std::string& name : kNoDisplay) unsetenv(name.c_str());

    // A mount of its own, up and down before the bed's.
    if (wanted("far-listing-10k-sshfs")) farListingSshfs(base, rounds);

    auto mount = std::make_unique<DelayMount>(kDelayUs);
    DelayMount& far = *mount;
    if (!far.mounted()) {
        for (const char* line : kLines)
            std::printf("%s: skipped (the FUSE bed cannot be mounted: %s)\n", line,
                        far.error().c_str());
        return 0;
    }
    // The window's wait is measured on the listing's directories.
    if (wanted("far-listing-10k") || wanted("far-main-thread-worst-wait"))
        farListing(far, base, rounds);
    if (wanted("far-tree-10k-in-1k-dirs")) farTree(far, base, rounds);
    if (wanted("far-contents-100x1m")) farContents(far, base, rounds);
    if (wanted("far-copy-1000x4k")) farCopy(far, base, rounds);
    std::fflush(stdout);
    if (wanted("far-main-thread-worst-wait")) farMainThreadWait(far, base);
    // The window's threads may still hold the bed: the mount goes with the fixture,
    // and the process ends without taking the window down.
    far.setDelay(0);
    std::fflush(nullptr);
    mount.reset();
    _exit(0);
}
