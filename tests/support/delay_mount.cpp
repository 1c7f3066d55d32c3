/*
 * Spawns the delay_fs daemon over a fresh temporary directory and talks to it from one test.
 * Requests go out as a number in the delay file plus a signal; answers come back as text lines on
 * a pipe, which waitForAnnouncement splits and filters for the other methods. The constructor
 * succeeds only after the daemon has announced its delay and the mount is visible. The destructor
 * works from whichever members were set, so it also cleans up after a constructor that returned
 * early.
 */
#include "tests/support/delay_mount.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs a program found on PATH, its output thrown away; true when it exited 0.
bool runQuietly(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Must follow the open of descriptor 1, since it copies whatever 1 refers to at that moment.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A program that cannot be started counts like one that failed, so unmount moves on to its
    // next means.
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A mounted directory lies on another device than its parent, so differing st_dev values tell a
// mount. A path that cannot be examined counts as not mounted.
bool isMountPoint(const std::string& path) {
    struct stat here, parent;
    if (stat(path.c_str(), &here) != 0) return false;
    if (stat((path + "/..").c_str(), &parent) != 0) return false;
    return here.st_dev != parent.st_dev;
}

std::string firstLineOf(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

DelayMount::DelayMount(long delayMicroseconds, bool wholeSecondTimes) {
#ifndef FOLVEX_DELAY_FS
    (void)delayMicroseconds;
    (void)wholeSecondTimes;
    error_ = "delay_fs was not built (install libfuse3-dev)";
#else
    // Checked before anything is created, so this failure leaves nothing to remove.
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        error_ = std::string("/dev/fuse: ") + std::strerror(errno);
        return;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "folvex-far-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        error_ = std::strerror(errno);
        return;
    }
    workDir_ = tmpl;
    source_ = workDir_ + "/source";
    root_ = workDir_ + "/far";
    delayFile_ = workDir_ + "/delay";
    const std::string log = workDir_ + "/log";
    if (mkdir(source_.c_str(), 0755) != 0 || mkdir(root_.c_str(), 0755) != 0) {
        error_ = std::strerror(errno);
        return;
    }
    // Has to exist before the spawn: no --delay-us is passed, so the daemon takes its first delay
    // from this file.
    std::ofstream(delayFile_) << delayMicroseconds << "\n";

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = std::strerror(errno);
        return;
    }
    // Kept in the member at once, so the destructor closes it even when the spawn fails.
    announcements_ = pipeFds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The copy at 3 does not inherit close-on-exec, so it stays open in the daemon while the
    // original pipe descriptors close.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    // The daemon takes its signals itself; none may stay blocked or ignored from here.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without these flags posix_spawn ignores the mask and the default set prepared above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> args = {FOLVEX_DELAY_FS, "--delay-file", delayFile_, "--ready-fd",
                                     "3", source_, root_};
    // Goes in before the last two arguments, giving "3", "--whole-second-times", source, mount
    // point.
    if (wholeSecondTimes) args.insert(args.end() - 2, "--whole-second-times");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&daemon_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // With the parent's write end closed, a daemon that dies gives end of file on the pipe instead
    // of a wait for the whole time-out.
    close(pipeFds[1]);
    if (spawned != 0) {
        // posix_spawn returns the error number itself. The pid is reset so that the destructor
        // signals and awaits no process.
        daemon_ = -1;
        error_ = std::string("delay_fs: ") + std::strerror(spawned);
        return;
    }
    // Warming takes a few hundred calls of 2 ms; a loaded machine may take far longer.
    if (!waitForDelay(delayMicroseconds, 120) || !isMountPoint(root_)) {
        const std::string why = firstLineOf(log);
        error_ = "delay_fs did not come up" + (why.empty() ? std::string() : ": " + why);
        return;
    }
    mounted_ = true;
#endif
}

// Lines with another prefix are consumed and dropped. With "delay 0\npeak 5 data 2\nde" pending
// and prefix "peak ", the result is "peak 5 data 2" and "de" stays for the next read. The deadline
// is fixed on entry, so interruptions and unrelated lines do not extend it.
std::string DelayMount::waitForAnnouncement(const std::string& prefix, int timeoutSeconds) {
    if (announcements_ < 0) return {};
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        std::size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (line.compare(0, prefix.size(), prefix) == 0) return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return {};
        pollfd p{announcements_, POLLIN, 0};
        const int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char buffer[256];
        const ssize_t n = read(announcements_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};  // the daemon is gone
        pending_.append(buffer, std::size_t(n));
    }
}

bool DelayMount::setDelay(long delayMicroseconds) {
    if (daemon_ <= 0) return false;
    const std::string next = delayFile_ + ".next";
    // The temporary stream closes at the end of this statement, so the text is complete before the
    // rename puts it in place and the daemon cannot read a half-written number.
    std::ofstream(next) << delayMicroseconds << "\n";
    if (rename(next.c_str(), delayFile_.c_str()) != 0) return false;
    if (kill(daemon_, SIGUSR1) != 0) return false;
    return waitForDelay(delayMicroseconds, 60);
}

// Older delay lines may still be queued: waiting for 500, "delay 2000" is skipped and "delay 500"
// accepted. The time-out applies to each line anew. The delay must not be negative, as the daemon
// turns it into 0 and announces that.
bool DelayMount::waitForDelay(long delayMicroseconds, int timeoutSeconds) {
    const std::string wanted = "delay " + std::to_string(delayMicroseconds);
    for (;;) {
        const std::string line = waitForAnnouncement("delay ", timeoutSeconds);
        if (line.empty()) return false;
        if (line == wanted) return true;
    }
}

bool DelayMount::askPeaks(int* calls, int* dataCalls) {
    if (daemon_ <= 0 || kill(daemon_, SIGUSR2) != 0) return false;
    const std::string line = waitForAnnouncement("peak ", 60);
    // An empty line after a time-out matches no field, so it yields false as well.
    return std::sscanf(line.c_str(), "peak %d data %d", calls, dataCalls) == 2;
}

int DelayMount::peakCallsInFlight() {
    int calls = -1, data = -1;
    return askPeaks(&calls, &data) ? calls : -1;
}

int DelayMount::peakDataCallsInFlight() {
    int calls = -1, data = -1;
    return askPeaks(&calls, &data) ? data : -1;
}

void DelayMount::unmount() {
    // A busy mount (a descriptor a failing test left open) goes lazily.
    if (runQuietly({"fusermount3", "-u", root_})) return;
    if (runQuietly({"fusermount3", "-u", "-z", root_})) return;
    // The result is not checked here; the destructor looks at the mount point again before
    // removing it.
    umount2(root_.c_str(), MNT_DETACH);
}

DelayMount::~DelayMount() {
    if (daemon_ > 0) {
        // Calls stuck in a long delay end at once, so the unmount does not wait on them.
        std::ofstream(delayFile_) << 0 << "\n";
        kill(daemon_, SIGUSR1);
    }
    if (!root_.empty() && isMountPoint(root_)) unmount();
    if (daemon_ > 0) {
        // The daemon may already have ended with the unmount; until it is reaped its pid stays
        // reserved, so the signal cannot reach another process.
        kill(daemon_, SIGTERM);
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        int status = 0;
        pid_t done = 0;
        // waitpid gives 0 while the daemon still runs, so this polls every 10 ms for up to 20
        // seconds before resorting to SIGKILL.
        while ((done = waitpid(daemon_, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done == 0) {
            kill(daemon_, SIGKILL);
            while (waitpid(daemon_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    // Closed only after the daemon has ended: SIGPIPE has its default action there, so an
    // announcement into a pipe without a reader would kill it.
    if (announcements_ >= 0) close(announcements_);
    if (workDir_.empty()) return;
    // Never walk into a mount that is still there.
    if (!isMountPoint(root_)) rmdir(root_.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(source_, ignored);
    std::filesystem::remove(delayFile_, ignored);
    std::filesystem::remove(workDir_ + "/log", ignored);
    // Removes only an empty directory, so a mount point that had to stay keeps its parent too.
    rmdir(workDir_.c_str());
}
