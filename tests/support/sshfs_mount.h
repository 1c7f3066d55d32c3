// A directory far away through a real network client: an sshd of the fixture's own on
// the loopback address (a free port, host and user keys made fresh, key login only, no
// system configuration read) and a fresh temporary directory mounted from it by sshfs
// with its caches off. Where sshd, sshfs or FUSE are missing or the mount does not come
// up, the fixture is not mounted and error() says why; tests skip then.
//
// The destructor always takes the mount down, ends sshfs and sshd (with the sessions
// they started) and removes the directories.
#pragma once

#include <sys/types.h>

#include <string>

class SshfsMount {
  public:
    SshfsMount();
    ~SshfsMount();
    SshfsMount(const SshfsMount&) = delete;
    SshfsMount& operator=(const SshfsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // The mount point: the far side.
    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    // The directory sshd serves, for building fixtures without the round trips.
    const std::string& source() const { return source_; }
    std::string sourcePath(const std::string& relative) const { return source_ + "/" + relative; }

  private:
    bool startSshd();
    bool startSshfs();
    void unmount();

    std::string workDir_;
    std::string source_;
    std::string root_;
    std::string error_;
    int port_ = 0;
    pid_t sshd_ = -1;
    pid_t sshfs_ = -1;
    bool mounted_ = false;
};

// Skips the calling test when the sshfs mount could not be set up.
#define SKIP_UNLESS_SSHFS_MOUNTED(mount)                                           \
    do {                                                                           \
        if (!(mount).mounted())                                                    \
            GTEST_SKIP() << "skipped: sshfs cannot be set up: " << (mount).error(); \
    } while (0)
