// A pass-through FUSE file system that waits a settable delay before every call: a
// directory far away, for the tests and benchmarks.
//
//   delay_fs [--delay-us N] [--delay-file FILE] [--ready-fd N] [--whole-second-times]
//            SOURCE MOUNTPOINT
//
// --whole-second-times reports every time without its fraction of a second, as SFTP
// (sshfs) and other network file systems do.
// Nothing is cached by the kernel (entry, attribute and negative timeouts are 0) and
// listings carry no attributes (READDIRPLUS off), so every look-up is a round trip, as
// on a network file system. Calls are served concurrently by libfuse's multithreaded
// loop, warmed before the mount is announced ready, since the loop only grows its
// threads on demand.
//
// SIGUSR1 reads the delay anew from --delay-file; calls already waiting take the new
// delay at once. After warming, and after every change of the delay, a line
// "delay N\n" is written to --ready-fd. SIGUSR2 writes "peak N data M\n": the most
// calls in flight at once since the last SIGUSR2, and the most of them that opened,
// read, wrote or closed files. SIGTERM, SIGINT or SIGHUP detach the mount
// and end the daemon at once: unmounting in an orderly way could wait for a call the
// daemon itself would have to serve.
#define FUSE_USE_VERSION 312

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int gSourceFd = -1;
std::string gMountPoint;
std::string gDelayFile;
int gReadyFd = -1;
bool gWholeSecondTimes = false;

std::mutex gDelayMutex;
std::condition_variable gDelayChanged;
long gDelayUs = 0;

struct InFlight {
    std::atomic<int> now{0};
    std::atomic<int> peak{0};
};
InFlight gCalls;
InFlight gDataCalls;

// Counts a call in flight for its whole life, delay included.
class CallInFlight {
  public:
    explicit CallInFlight(InFlight& counter) : counter_(counter) {
        const int now = counter.now.fetch_add(1) + 1;
        int peak = counter.peak.load();
        while (now > peak && !counter.peak.compare_exchange_weak(peak, now)) {
        }
    }
    ~CallInFlight() { counter_.now.fetch_sub(1); }

  private:
    InFlight& counter_;
};

// Waits the current delay, counted from the call's start; a change of the delay
// wakes the waiters, who then wait out the new one.
#define delayCall()               \
    CallInFlight inFlight(gCalls); \
    waitTheDelay()
// A call on a file's contents: counted apart as well.
#define delayDataCall()                       \
    CallInFlight dataInFlight(gDataCalls); \
    delayCall()

void waitTheDelay() {
    const Clock::time_point start = Clock::now();
    std::unique_lock lock(gDelayMutex);
    for (;;) {
        const Clock::time_point end = start + std::chrono::microseconds(gDelayUs);
        if (Clock::now() >= end) return;
        gDelayChanged.wait_until(lock, end);
    }
}

void setDelay(long us) {
    {
        std::lock_guard lock(gDelayMutex);
        gDelayUs = us < 0 ? 0 : us;
    }
    gDelayChanged.notify_all();
}

long currentDelay() {
    std::lock_guard lock(gDelayMutex);
    return gDelayUs;
}

void announce(const std::string& line) {
    if (gReadyFd < 0) return;
    if (write(gReadyFd, line.data(), line.size()) < 0) {
        // The fixture is gone; nobody listens any more.
    }
}

void announceDelay() {
    announce("delay " + std::to_string(currentDelay()) + "\n");
}

// The path relative to the source directory; the root is the directory itself.
const char* relative(const char* path) {
    return path[1] ? path + 1 : ".";
}

int fail() {
    return -errno;
}

void* fsInit(fuse_conn_info* conn, fuse_config* cfg) {
    conn->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
    // Without it the kernel serves one look-up per directory at a time.
    if (conn->capable & FUSE_CAP_PARALLEL_DIROPS) conn->want |= FUSE_CAP_PARALLEL_DIROPS;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->use_ino = 1;
    cfg->hard_remove = 1;
    return nullptr;
}

int fsGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
    delayCall();
    const int rc = fi ? fstat(int(fi->fh), st)
                      : fstatat(gSourceFd, relative(path), st, AT_SYMLINK_NOFOLLOW);
    if (rc != 0) return fail();
    if (gWholeSecondTimes) st->st_atim.tv_nsec = st->st_mtim.tv_nsec = st->st_ctim.tv_nsec = 0;
    return 0;
}

int fsAccess(const char* path, int mask) {
    delayCall();
    return faccessat(gSourceFd, relative(path), mask, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : fail();
}

int fsReadlink(const char* path, char* buffer, size_t size) {
    delayCall();
    const ssize_t n = readlinkat(gSourceFd, relative(path), buffer, size - 1);
    if (n < 0) return fail();
    buffer[n] = '\0';
    return 0;
}

int fsOpendir(const char* path, fuse_file_info* fi) {
    delayCall();
    const int fd = openat(gSourceFd, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail();
    DIR* dir = fdopendir(fd);
    if (!dir) {
        const int error = errno;
        close(fd);
        return -error;
    }
    fi->fh = reinterpret_cast<uint64_t>(dir);
    return 0;
}

// The whole directory in one call (offset 0 throughout), names and types only.
int fsReaddir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
              fuse_readdir_flags) {
    delayCall();
    DIR* dir = reinterpret_cast<DIR*>(fi->fh);
    rewinddir(dir);
    while (const dirent* entry = readdir(dir)) {
        struct stat st{};
        st.st_ino = entry->d_ino;
        st.st_mode = mode_t(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags(0)) != 0) break;
    }
    return 0;
}

int fsReleasedir(const char*, fuse_file_info* fi) {
    delayCall();
    closedir(reinterpret_cast<DIR*>(fi->fh));
    return 0;
}

int fsMknod(const char* path, mode_t mode, dev_t rdev) {
    delayCall();
    return mknodat(gSourceFd, relative(path), mode, rdev) == 0 ? 0 : fail();
}

int fsMkdir(const char* path, mode_t mode) {
    delayCall();
    return mkdirat(gSourceFd, relative(path), mode) == 0 ? 0 : fail();
}

int fsUnlink(const char* path) {
    delayCall();
    return unlinkat(gSourceFd, relative(path), 0) == 0 ? 0 : fail();
}

int fsRmdir(const char* path) {
    delayCall();
    return unlinkat(gSourceFd, relative(path), AT_REMOVEDIR) == 0 ? 0 : fail();
}

int fsSymlink(const char* target, const char* path) {
    delayCall();
    return symlinkat(target, gSourceFd, relative(path)) == 0 ? 0 : fail();
}

int fsRename(const char* from, const char* to, unsigned int flags) {
    delayCall();
    return renameat2(gSourceFd, relative(from), gSourceFd, relative(to), flags) == 0 ? 0 : fail();
}

int fsLink(const char* from, const char* to) {
    delayCall();
    return linkat(gSourceFd, relative(from), gSourceFd, relative(to), 0) == 0 ? 0 : fail();
}

int fsChmod(const char* path, mode_t mode, fuse_file_info* fi) {
    delayCall();
    const int rc = fi ? fchmod(int(fi->fh), mode) : fchmodat(gSourceFd, relative(path), mode, 0);
    return rc == 0 ? 0 : fail();
}

int fsChown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    delayCall();
    const int rc = fi ? fchown(int(fi->fh), uid, gid)
                      : fchownat(gSourceFd, relative(path), uid, gid, AT_SYMLINK_NOFOLLOW);
    return rc == 0 ? 0 : fail();
}

int fsTruncate(const char* path, off_t size, fuse_file_info* fi) {
    delayCall();
    if (fi) return ftruncate(int(fi->fh), size) == 0 ? 0 : fail();
    const int fd = openat(gSourceFd, relative(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return fail();
    const int rc = ftruncate(fd, size) == 0 ? 0 : fail();
    close(fd);
    return rc;
}

int fsUtimens(const char* path, const timespec times[2], fuse_file_info* fi) {
    delayCall();
    const int rc = fi ? futimens(int(fi->fh), times)
                      : utimensat(gSourceFd, relative(path), times, AT_SYMLINK_NOFOLLOW);
    return rc == 0 ? 0 : fail();
}

int fsOpen(const char* path, fuse_file_info* fi) {
    delayDataCall();
    const int fd = openat(gSourceFd, relative(path), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0) return fail();
    fi->fh = uint64_t(fd);
    return 0;
}

int fsCreate(const char* path, mode_t mode, fuse_file_info* fi) {
    delayDataCall();
    const int fd = openat(gSourceFd, relative(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return fail();
    fi->fh = uint64_t(fd);
    return 0;
}

int fsRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    delayDataCall();
    const ssize_t n = pread(int(fi->fh), buffer, size, offset);
    return n < 0 ? fail() : int(n);
}

int fsWrite(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    delayDataCall();
    const ssize_t n = pwrite(int(fi->fh), buffer, size, offset);
    return n < 0 ? fail() : int(n);
}

int fsStatfs(const char*, struct statvfs* st) {
    delayCall();
    return fstatvfs(gSourceFd, st) == 0 ? 0 : fail();
}

int fsFlush(const char*, fuse_file_info*) {
    delayDataCall();
    return 0;
}

int fsRelease(const char*, fuse_file_info* fi) {
    delayDataCall();
    close(int(fi->fh));
    return 0;
}

int fsFsync(const char*, int dataOnly, fuse_file_info* fi) {
    delayDataCall();
    const int rc = dataOnly ? fdatasync(int(fi->fh)) : fsync(int(fi->fh));
    return rc == 0 ? 0 : fail();
}

int fsFallocate(const char*, int mode, off_t offset, off_t length, fuse_file_info* fi) {
    delayCall();
    return fallocate(int(fi->fh), mode, offset, length) == 0 ? 0 : fail();
}

fuse_operations makeOperations() {
    fuse_operations ops{};
    ops.init = fsInit;
    ops.getattr = fsGetattr;
    ops.access = fsAccess;
    ops.readlink = fsReadlink;
    ops.opendir = fsOpendir;
    ops.readdir = fsReaddir;
    ops.releasedir = fsReleasedir;
    ops.mknod = fsMknod;
    ops.mkdir = fsMkdir;
    ops.unlink = fsUnlink;
    ops.rmdir = fsRmdir;
    ops.symlink = fsSymlink;
    ops.rename = fsRename;
    ops.link = fsLink;
    ops.chmod = fsChmod;
    ops.chown = fsChown;
    ops.truncate = fsTruncate;
    ops.utimens = fsUtimens;
    ops.open = fsOpen;
    ops.create = fsCreate;
    ops.read = fsRead;
    ops.write = fsWrite;
    ops.statfs = fsStatfs;
    ops.flush = fsFlush;
    ops.release = fsRelease;
    ops.fsync = fsFsync;
    ops.fallocate = fsFallocate;
    return ops;
}

void readDelayFile() {
    if (gDelayFile.empty()) return;
    FILE* f = std::fopen(gDelayFile.c_str(), "r");
    if (!f) return;
    long us = 0;
    if (std::fscanf(f, "%ld", &us) == 1) setDelay(us);
    std::fclose(f);
}

void detachMount() {
    if (umount2(gMountPoint.c_str(), MNT_DETACH) == 0) return;
    // Not root: the setuid helper detaches it.
    const char* argv[] = {"fusermount3", "-u", "-z", "-q", gMountPoint.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// The signals are blocked in every thread and taken here one at a time.
void signalLoop(sigset_t signals) {
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) continue;
        if (signal == SIGUSR1) {
            readDelayFile();
            announceDelay();
            continue;
        }
        if (signal == SIGUSR2) {
            const int calls = gCalls.peak.exchange(gCalls.now.load());
            const int data = gDataCalls.peak.exchange(gDataCalls.now.load());
            announce("peak " + std::to_string(calls) + " data " + std::to_string(data) + "\n");
            continue;
        }
        setDelay(0);
        detachMount();
        _exit(0);
    }
}

// Many concurrent calls of at least a millisecond each, so that the loop starts the
// threads a far listing will want; then the delay asked for, announced.
void warmUp(long delayUs) {
    setDelay(std::max(delayUs, 2000L));
    const std::string root = gMountPoint + "/.";
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> callers;
        for (int i = 0; i < 128; ++i)
            callers.emplace_back([&root] {
                struct stat st;
                stat(root.c_str(), &st);
            });
        for (std::thread& t : callers) t.join();
    }
    setDelay(delayUs);
    gCalls.peak.store(0);
    gDataCalls.peak.store(0);
    announceDelay();
}

int usage() {
    std::fprintf(stderr,
                 "usage: delay_fs [--delay-us N] [--delay-file FILE] [--ready-fd N] "
                 "[--whole-second-times] SOURCE MOUNTPOINT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long delayUs = 0;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--delay-us" && i + 1 < argc)
            delayUs = std::atol(argv[++i]);
        else if (arg == "--delay-file" && i + 1 < argc)
            gDelayFile = argv[++i];
        else if (arg == "--ready-fd" && i + 1 < argc)
            gReadyFd = std::atoi(argv[++i]);
        else if (arg == "--whole-second-times")
            gWholeSecondTimes = true;
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else
            positional.push_back(arg);
    }
    if (positional.size() != 2) return usage();
    gMountPoint = positional[1];
    gSourceFd = open(positional[0].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (gSourceFd < 0) {
        std::fprintf(stderr, "delay_fs: %s: %s\n", positional[0].c_str(), std::strerror(errno));
        return 1;
    }
    if (!gDelayFile.empty()) {
        FILE* f = std::fopen(gDelayFile.c_str(), "r");
        if (f) {
            std::fscanf(f, "%ld", &delayUs);
            std::fclose(f);
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    char argv0[] = "delay_fs";
    char optionFlag[] = "-o";
    char options[] = "fsname=delayfs,subtype=delayfs";
    char* fuseArgv[] = {argv0, optionFlag, options, nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
    const fuse_operations ops = makeOperations();
    fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (!fs) return 1;
    if (fuse_mount(fs, gMountPoint.c_str()) != 0) {
        std::fprintf(stderr, "delay_fs: cannot mount on %s\n", gMountPoint.c_str());
        return 1;
    }
    std::thread(signalLoop, signals).detach();
    std::thread(warmUp, delayUs).detach();

    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_idle_threads(config, 256);
    fuse_loop_cfg_set_max_threads(config, 512);
    const int rc = fuse_loop_mt(fs, config);
    fuse_loop_cfg_destroy(config);
    fuse_unmount(fs);
    fuse_destroy(fs);
    return rc == 0 ? 0 : 1;
}
