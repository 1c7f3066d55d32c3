// A small tmpfs mounted for one test: a second file system for moves across devices,
// and a full disk on demand. Mounting needs root; tests skip where it fails.
#pragma once

#include <string>

class TmpfsMount {
  public:
    // size as mount(8) takes it, e.g. "1m".
    explicit TmpfsMount(const std::string& size);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    // Why the mount failed, for the skip message.
    const std::string& error() const { return error_; }
    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  private:
    std::string root_;
    std::string error_;
    bool mounted_ = false;
};

// Skips the calling test when the mount is not there.
#define SKIP_UNLESS_MOUNTED(mount)                                                    \
    do {                                                                              \
        if (!(mount).mounted())                                                       \
            GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << (mount).error(); \
    } while (0)
