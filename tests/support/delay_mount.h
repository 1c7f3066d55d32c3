// A directory far away for one test or benchmark: the delay_fs bed (a pass-through
// FUSE file system that waits before every call) mounted on a fresh temporary
// directory over a fresh source directory. Where FUSE does not work here (no
// /dev/fuse, no libfuse 3 at build time, a mount refused) the fixture is not mounted
// and error() says why; tests skip then.
//
// The destructor always takes the mount down (fusermount3 -u, else -u -z, else a
// lazy detach), ends the daemon and removes the directories.
#pragma once

#include <sys/types.h>

#include <string>

class DelayMount {
  public:
    // With wholeSecondTimes the bed reports times without their fraction of a second,
    // as sshfs does.
    explicit DelayMount(long delayMicroseconds = 1000, bool wholeSecondTimes = false);
    ~DelayMount();
    DelayMount(const DelayMount&) = delete;
    DelayMount& operator=(const DelayMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // The mount point: the far side.
    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    // The directory the bed passes through to, for building fixtures without delay.
    const std::string& source() const { return source_; }
    std::string sourcePath(const std::string& relative) const { return source_ + "/" + relative; }

    // Every call from now on (calls already waiting too) waits this long; returns
    // once the daemon has taken the new delay, false when it did not answer.
    bool setDelay(long delayMicroseconds);
    // The most calls the bed served at once since the last question (or its start);
    // -1 when the daemon did not answer.
    int peakCallsInFlight();
    // The same for the calls on files' contents (open, read, write, flush, close, sync);
    // asking either question starts both counts anew.
    int peakDataCallsInFlight();

  private:
    // The next line the daemon writes that begins with prefix, or "" after the timeout.
    std::string waitForAnnouncement(const std::string& prefix, int timeoutSeconds);
    bool waitForDelay(long delayMicroseconds, int timeoutSeconds);
    // The daemon's "peak N data M" line; false when it did not answer.
    bool askPeaks(int* calls, int* dataCalls);
    void unmount();

    std::string workDir_;
    std::string source_;
    std::string root_;
    std::string delayFile_;
    std::string error_;
    std::string pending_;  // what the daemon wrote past the last whole line
    pid_t daemon_ = -1;
    int announcements_ = -1;  // read end of the daemon's pipe
    bool mounted_ = false;
};

// Skips the calling test when the bed could not be mounted.
#define SKIP_UNLESS_DELAY_MOUNTED(mount)                                              \
    do {                                                                              \
        if (!(mount).mounted())                                                       \
            GTEST_SKIP() << "skipped: the FUSE bed cannot be mounted: " << (mount).error(); \
    } while (0)
