#include "platform/file_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Large enough that a read costs little beside the copy out of the page cache, small
// enough that a stop is seen at once.
constexpr std::size_t kStepBytes = 1 << 20;

// Opens a file for the pass: a FIFO or device put in a file's place since the listing
// must not hold the open (or a read) for good, so the open does not block, only a
// regular file is kept, and reads block again as a file's do.
int openRegularFile(PCSZ path, struct stat* st) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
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
    posix_fadvise(a.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    posix_fadvise(b.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::unique_ptr<char[]> bufferA(new char[kStepBytes]);
    const std::unique_ptr<char[]> bufferB(new char[kStepBytes]);
    for (;;) {
        if (keepGoing && !keepGoing()) return CONTENTS_STOPPED;
        const ssize_t na = readStep(a.get(), bufferA.get(), kStepBytes);
        const ssize_t nb = readStep(b.get(), bufferB.get(), kStepBytes);
        if (na < 0 || nb < 0) return CONTENTS_UNREADABLE;
        if (bytesRead) *bytesRead += ULONGLONG(na) + ULONGLONG(nb);
        // A file that grew or shrank since the look at its size differs.
        if (na != nb || std::memcmp(bufferA.get(), bufferB.get(), std::size_t(na)) != 0)
            return CONTENTS_DIFFER;
        if (na == 0) return CONTENTS_EQUAL;
    }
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
