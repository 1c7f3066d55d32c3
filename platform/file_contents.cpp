#include "platform/file_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Large enough that a read costs little beside the copy out of the page cache, small
// enough that both steps stay in the core's caches and a stop is seen at once.
constexpr std::size_t kStepBytes = 64 << 10;

// Each reading thread keeps its two buffers: a pass reads a million small pairs, and
// fresh buffers for each would cost a mapping and its page faults every time.
char* stepBuffer(int which) {
    thread_local std::unique_ptr<char[]> buffers[2];
    if (!buffers[which]) buffers[which].reset(new char[kStepBytes]);
    return buffers[which].get();
}

// Opens a file for the pass: a FIFO or device put in a file's place since the listing
// must not hold the open (or a read) for good, so the open does not block, only a
// regular file is kept, and reads block again as a file's do.
int openRegularFile(PCSZ path, struct stat* st) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    // Of the flags F_SETFL sets, this open asked for O_NONBLOCK alone.
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class Descriptor {
  public:
    Descriptor(PCSZ path, struct stat* st) : fd_(openRegularFile(path, st)) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Fills buffer as far as the file goes; -1 on a read error.
ssize_t readStep(int fd, char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += std::size_t(n);
    }
    return ssize_t(got);
}

}  // namespace

LONG compareFileContents(PCSZ left, PCSZ right, const std::function<bool()>& keepGoing,
                         std::atomic<ULONGLONG>* bytesRead) {
    struct stat sa {};
    struct stat sb {};
    Descriptor a(left, &sa);
    Descriptor b(right, &sb);
    if (a.get() < 0 || b.get() < 0) return CONTENTS_UNREADABLE;
    if (sa.st_size != sb.st_size) return CONTENTS_DIFFER;
    // The same file reached twice (a link, a bind mount) is equal without a read.
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return CONTENTS_EQUAL;
    if (std::size_t(sa.st_size) > kStepBytes) {
        posix_fadvise(a.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        posix_fadvise(b.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }

    // The sizes are known: each file is read to its size and no further, so that a
    // small pair costs one read each.
    char* const bufferA = stepBuffer(0);
    char* const bufferB = stepBuffer(1);
    for (ULONGLONG left = ULONGLONG(sa.st_size); left > 0;) {
        if (keepGoing && !keepGoing()) return CONTENTS_STOPPED;
        const std::size_t want = std::size_t(std::min<ULONGLONG>(left, kStepBytes));
        const ssize_t na = readStep(a.get(), bufferA, want);
        const ssize_t nb = readStep(b.get(), bufferB, want);
        if (na < 0 || nb < 0) return CONTENTS_UNREADABLE;
        if (bytesRead) *bytesRead += ULONGLONG(na) + ULONGLONG(nb);
        // A file that shrank since the look at its size differs.
        if (std::size_t(na) != want || std::size_t(nb) != want ||
            std::memcmp(bufferA, bufferB, want) != 0)
            return CONTENTS_DIFFER;
        left -= want;
    }
    return CONTENTS_EQUAL;
}

BOOL onRotationalStorage(PCSZ path) {
    struct stat st {};
    if (!path || stat(path, &st) != 0 || major(st.st_dev) == 0) return FALSE;
    const std::string device = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                               std::to_string(minor(st.st_dev));
    // A partition has no queue of its own: its disk's is one level up.
    for (const char* queue : {"/queue/rotational", "/../queue/rotational"}) {
        std::ifstream file(device + queue);
        int rotational = 0;
        if (file >> rotational) return rotational ? TRUE : FALSE;
    }
    return FALSE;
}
