// Byte-for-byte comparison of two files, for the background contents pass, and what
// the storage under a path allows of several reads at once.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/types.h"

constexpr LONG CONTENTS_DIFFER = 0;
constexpr LONG CONTENTS_EQUAL = 1;
constexpr LONG CONTENTS_UNREADABLE = -1;  // either file could not be opened or read
constexpr LONG CONTENTS_STOPPED = -2;     // keepGoing said no

// One side's directory, held open for a whole pass: each file is opened from it, so
// that its path is not walked again (on a far side every component is a round trip),
// and read as its storage wants (far sides in large steps, with read-ahead). Where the
// directory cannot be opened, files are reached by their joined paths.
class ContentDirectory {
  public:
    explicit ContentDirectory(const std::string& path);
    ~ContentDirectory();
    ContentDirectory(const ContentDirectory&) = delete;
    ContentDirectory& operator=(const ContentDirectory&) = delete;

    const std::string& path() const { return path_; }
    // On a network or FUSE file system, or answering slower than a local disk.
    bool far() const { return far_; }
    // On a spinning disk (never asked of a far side: it goes by the link).
    bool rotational() const { return rotational_; }
    int descriptor() const { return fd_; }

  private:
    std::string path_;
    int fd_ = -1;
    bool far_ = false;
    bool rotational_ = false;
};

// How many pairs to read at once between two sides: many where either is far (every
// open and read is a round trip there, whatever the other side's disk), one where a
// spinning disk would make its head jump between files, and otherwise a few: enough
// to hide the latency of small files, few enough not to scatter a solid-state disk's
// reads.
int pairsInFlight(const ContentDirectory& left, const ContentDirectory& right);

// Reads both files in large steps and compares them. keepGoing is asked before every
// step: it may hold the caller (to leave the disk to others) and returns false to
// stop. Every step read adds the bytes of both files to *bytesRead. A name may hold
// '/': it is then a path below its directory.
LONG compareFileContents(const ContentDirectory& leftDirectory, PCSZ leftName,
                         const ContentDirectory& rightDirectory, PCSZ rightName,
                         const std::function<bool()>& keepGoing,
                         std::atomic<ULONGLONG>* bytesRead);
// The same for two paths, read as local files.
LONG compareFileContents(PCSZ left, PCSZ right, const std::function<bool()>& keepGoing,
                         std::atomic<ULONGLONG>* bytesRead);

// For tests: runs on the reading thread before each pair's files are opened (nullptr
// for none).
void setContentOpenHook(std::function<void()> hook);

// TRUE when the path lies on a spinning disk, where reads of several files at once
// make the head jump between them; FALSE for solid-state, memory and network storage.
BOOL onRotationalStorage(PCSZ path);
