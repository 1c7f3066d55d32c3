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
#include <mutex>
#include <string>

#include "platform/files.h"

namespace {

// Large enough that a read costs little beside the copy out of the page cache, small
// enough that both steps stay in the core's caches and a stop is seen at once.
constexpr std::size_t kStepBytes = 64 << 10;
// Far away every read is a round trip, whatever its size: large steps, so that a
// megabyte costs one, and the steps after the next asked for ahead, so that the link
// carries them while this one is compared.
constexpr std::size_t kFarStepBytes = 1 << 20;
constexpr std::size_t kFarStepsAhead = 2;

// Each reading thread keeps its two buffers: a pass reads a million small pairs, and
// fresh buffers for each would cost a mapping and its page faults every time.
char* stepBuffer(int which, std::size_t size) {
    thread_local std::unique_ptr<char[]> buffers[2];
    thread_local std::size_t sizes[2] = {0, 0};
    if (sizes[which] < size) {
        buffers[which].reset(new char[size]);
        sizes[which] = size;
    }
    return buffers[which].get();
}

bool onRotationalDevice(dev_t device) {
    if (major(device) == 0) return false;
    const std::string queues = "/sys/dev/block/" + std::to_string(major(device)) + ":" +
                               std::to_string(minor(device));
    // A partition has no queue of its own: its disk's is one level up.
    for (const char* queue : {"/queue/rotational", "/../queue/rotational"}) {
        std::ifstream file(queues + queue);
        int rotational = 0;
        if (file >> rotational) return rotational != 0;
    }
    return false;
}

struct FileFacts {
    bool regular = false;
    ULONGLONG size = 0;
    ULONGLONG device = 0;
    ULONGLONG inode = 0;
};

// What the open just learnt of the file. Far away the open's own look-up brought the
// attributes, so they are taken as they stand rather than fetched again: a file's
// type never changes, and a size that moved since shows in the reads.
bool queryFacts(int fd, bool far, FileFacts* facts) {
    struct statx sx {};
    const int flags = AT_EMPTY_PATH | (far ? AT_STATX_DONT_SYNC : AT_STATX_SYNC_AS_STAT);
    if (statx(fd, "", flags, STATX_TYPE | STATX_SIZE | STATX_INO, &sx) != 0) return false;
    facts->regular = S_ISREG(sx.stx_mode);
    facts->size = sx.stx_size;
    facts->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    facts->inode = sx.stx_ino;
    return true;
}

// Opens a file for the pass: a FIFO or device put in a file's place since the listing
// must not hold the open (or a read) for good, so the open does not block, only a
// regular file is kept, and reads block again as a file's do.
int openRegularFile(int directory, PCSZ name, bool far, FileFacts* facts) {
    const int fd = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    // Of the flags F_SETFL sets, this open asked for O_NONBLOCK alone.
    if (!queryFacts(fd, far, facts) || !facts->regular || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class Descriptor {
  public:
    Descriptor(int directory, PCSZ name, bool far, FileFacts* facts)
        : fd_(openRegularFile(directory, name, far, facts)) {}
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

// Asks a far side for the bytes from offset on, as far as the file goes.
void readAhead(int fd, bool far, ULONGLONG offset, ULONGLONG length, ULONGLONG size) {
    if (!far || offset >= size) return;
    posix_fadvise(fd, off_t(offset), off_t(std::min(length, size - offset)),
                  POSIX_FADV_WILLNEED);
}

std::mutex gOpenHookMutex;
std::function<void()> gOpenHook;
std::atomic<bool> gOpenHookSet{false};

void runOpenHook() {
    if (!gOpenHookSet.load(std::memory_order_acquire)) return;
    std::function<void()> hook;
    {
        std::lock_guard lock(gOpenHookMutex);
        hook = gOpenHook;
    }
    if (hook) hook();
}

struct Side {
    int directory;
    PCSZ name;
    bool far;
};

LONG compareOpenedFiles(const Side& left, const Side& right,
                        const std::function<bool()>& keepGoing,
                        std::atomic<ULONGLONG>* bytesRead) {
    runOpenHook();
    FileFacts fa, fb;
    Descriptor a(left.directory, left.name, left.far, &fa);
    Descriptor b(right.directory, right.name, right.far, &fb);
    if (a.get() < 0 || b.get() < 0) return CONTENTS_UNREADABLE;
    if (fa.size != fb.size) return CONTENTS_DIFFER;
    // The same file reached twice (a link, a bind mount) is equal without a read.
    if (fa.device == fb.device && fa.inode == fb.inode) return CONTENTS_EQUAL;
    const ULONGLONG size = fa.size;
    const bool far = left.far || right.far;
    const std::size_t step = far ? kFarStepBytes : kStepBytes;
    if (far) {
        readAhead(a.get(), left.far, 0, kFarStepsAhead * step, size);
        readAhead(b.get(), right.far, 0, kFarStepsAhead * step, size);
    } else if (size > step) {
        posix_fadvise(a.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        posix_fadvise(b.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }

    // The sizes are known: each file is read to its size and no further, so that a
    // small pair costs one read each.
    char* const bufferA = stepBuffer(0, step);
    char* const bufferB = stepBuffer(1, step);
    for (ULONGLONG offset = 0; offset < size;) {
        if (keepGoing && !keepGoing()) return CONTENTS_STOPPED;
        const std::size_t want = std::size_t(std::min<ULONGLONG>(size - offset, step));
        const ssize_t na = readStep(a.get(), bufferA, want);
        const ssize_t nb = readStep(b.get(), bufferB, want);
        if (na < 0 || nb < 0) return CONTENTS_UNREADABLE;
        if (bytesRead) *bytesRead += ULONGLONG(na) + ULONGLONG(nb);
        // A file that shrank since the look at its size differs.
        if (std::size_t(na) != want || std::size_t(nb) != want) return CONTENTS_DIFFER;
        const ULONGLONG ahead = offset + kFarStepsAhead * step;
        readAhead(a.get(), left.far, ahead, step, size);
        readAhead(b.get(), right.far, ahead, step, size);
        if (std::memcmp(bufferA, bufferB, want) != 0) return CONTENTS_DIFFER;
        offset += want;
    }
    return CONTENTS_EQUAL;
}

}  // namespace

// Every question goes to the descriptor: far away each path walked again would cost
// round trips before the first pair is read.
ContentDirectory::ContentDirectory(const std::string& path)
    : path_(path), fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ < 0) {
        far_ = isFarDirectory(path);
        rotational_ = !far_ && onRotationalStorage(path.c_str());
        return;
    }
    far_ = isFarDirectory(fd_);
    rotational_ = !far_ && fstat(fd_, &st) == 0 && onRotationalDevice(st.st_dev);
}

ContentDirectory::~ContentDirectory() {
    if (fd_ >= 0) close(fd_);
}

int pairsInFlight(const ContentDirectory& left, const ContentDirectory& right) {
    if (left.far() || right.far()) return 16;
    return left.rotational() || right.rotational() ? 1 : 4;
}

LONG compareFileContents(const ContentDirectory& leftDirectory, PCSZ leftName,
                         const ContentDirectory& rightDirectory, PCSZ rightName,
                         const std::function<bool()>& keepGoing,
                         std::atomic<ULONGLONG>* bytesRead) {
    // A directory that could not be held is walked to by its path, for each file.
    std::string leftPath, rightPath;
    Side left{leftDirectory.descriptor(), leftName, leftDirectory.far()};
    Side right{rightDirectory.descriptor(), rightName, rightDirectory.far()};
    if (left.directory < 0) {
        leftPath = joinPath(leftDirectory.path(), leftName);
        left = {AT_FDCWD, leftPath.c_str(), left.far};
    }
    if (right.directory < 0) {
        rightPath = joinPath(rightDirectory.path(), rightName);
        right = {AT_FDCWD, rightPath.c_str(), right.far};
    }
    return compareOpenedFiles(left, right, keepGoing, bytesRead);
}

LONG compareFileContents(PCSZ left, PCSZ right, const std::function<bool()>& keepGoing,
                         std::atomic<ULONGLONG>* bytesRead) {
    return compareOpenedFiles({AT_FDCWD, left, false}, {AT_FDCWD, right, false}, keepGoing,
                              bytesRead);
}

void setContentOpenHook(std::function<void()> hook) {
    std::lock_guard lock(gOpenHookMutex);
    gOpenHookSet = hook != nullptr;
    gOpenHook = std::move(hook);
}

BOOL onRotationalStorage(PCSZ path) {
    struct stat st {};
    if (!path || stat(path, &st) != 0) return FALSE;
    return onRotationalDevice(st.st_dev) ? TRUE : FALSE;
}
