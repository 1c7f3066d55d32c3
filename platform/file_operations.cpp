// Copy, move, delete, open files and file information, over POSIX calls.
//
// A read-only file is one without any write bit. The check is always made on the mode
// bits, because access() and the kernel's own checks grant root everything.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure_reason.h"
#include "platform/files.h"
#include "platform/name_folding.h"
#include "platform/translation.h"
#include "platform/visible_text.h"

namespace {

// Every errno that becomes a result leaves its message as the thread's failure reason.
APIRET fromErrno(int error) {
    if (error != 0) setFailureReasonFromErrno(error);
    switch (error) {
        case 0: return NO_ERROR;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EEXIST:
        case ENOTEMPTY: return ERROR_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case EBUSY:
        case ETXTBSY: return ERROR_SHARING_VIOLATION;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF: return ERROR_INVALID_HANDLE;
        default: return ERROR_GEN_FAILURE;
    }
}

// A refusal of the program's own, with the reason a prompt shows for it.
APIRET refuse(const char* reason) {
    setFailureReason(reason);
    return ERROR_ACCESS_DENIED;
}

APIRET notFound() {
    setFailureReasonFromErrno(ENOENT);
    return ERROR_PATH_NOT_FOUND;
}

// Paths and names longer than the platform takes are refused, never cut.
APIRET checkPath(PCSZ path) {
    if (!path) return ERROR_INVALID_PARAMETER;
    if (*path == '\0') return notFound();
    std::size_t length = 0;
    std::size_t nameLength = 0;
    for (const char* p = path; *p; ++p) {
        if (++length > kMaxPathLength) return fromErrno(ENAMETOOLONG);
        nameLength = *p == '/' ? 0 : nameLength + 1;
        if (nameLength > kMaxNameLength) return fromErrno(ENAMETOOLONG);
    }
    return NO_ERROR;
}

// The program's own reasons for refusing; the system gives its own messages for the rest.
constexpr const char* kTargetReadOnly = TEXT_NOOP("the target is read-only");
constexpr const char* kFileReadOnly = TEXT_NOOP("the file is read-only");
constexpr const char* kTargetNotAFile = TEXT_NOOP("the target is not a regular file");
constexpr const char* kSourceNotAFile = TEXT_NOOP("the source is not a regular file");
constexpr const char* kNotAFile = TEXT_NOOP("it is not a regular file");
constexpr const char* kSameFile = TEXT_NOOP("source and target are the same file");
constexpr const char* kTargetExists = TEXT_NOOP("the target exists");
constexpr const char* kDanglingLink = TEXT_NOOP("the link points to nothing");
constexpr const char* kSourceChanged = TEXT_NOOP("the source changed while it was copied");
constexpr const char* kCopyStopped = TEXT_NOOP("the copy was stopped");

bool isReadOnly(mode_t mode) {
    return (mode & 0222) == 0;
}

// Closes its descriptor when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

struct SplitPath {
    std::string directory;
    std::string name;
};

SplitPath splitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    if (slash == 0) return {"/", path.substr(1)};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// The hidden name of a temporary file: ".folvex-", ten letters or digits, ".tmp".
constexpr char kTemporaryPrefix[] = ".folvex-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kTemporaryLetters = 10;

std::string temporaryName() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = kTemporaryPrefix;
    for (std::size_t i = 0; i < kTemporaryLetters; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return name + kTemporarySuffix;
}

bool isTemporaryName(const char* name) {
    const std::size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
    if (std::strlen(name) != prefix + kTemporaryLetters + suffix) return false;
    if (std::strncmp(name, kTemporaryPrefix, prefix) != 0) return false;
    if (std::strcmp(name + prefix + kTemporaryLetters, kTemporarySuffix) != 0) return false;
    for (std::size_t i = prefix; i < prefix + kTemporaryLetters; ++i)
        if (!std::islower(static_cast<unsigned char>(name[i])) &&
            !std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

std::atomic<bool> gUnnamedTemporaryFilesAllowed{true};

// For tests: called at each step of a publish (set while no copy runs).
std::function<void(PublishStep)> gPublishHook;

void publishStep(PublishStep step) {
    if (gPublishHook) gPublishHook(step);
}

// The time a FAT placeholder gets: older than anything a file system holds (FAT's own
// epoch is 1980-01-01 local time, so one day later fits every time zone), so that a
// placeholder a killed copy left behind always loses against the file it stands for.
constexpr std::time_t kPlaceholderTime = 315619200;  // 1980-01-02 00:00 UTC

// Removes the temporary files that copies killed before their end left in a
// directory. Each writer holds an flock on its file until the file is in its target's
// place or gone, so a lock that can be taken means its writer has ended. Nothing but
// regular files of the exact hidden pattern is touched; a file whose lock cannot be
// tried (a file system without locks) stays.
void removeDeadTemporaries(int directory) {
    const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        if (!isTemporaryName(entry->d_name)) continue;
        Descriptor file(::openat(directory, entry->d_name,
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened, named;
        if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
            continue;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Still the file that was opened under that name, not a new one.
        if (::fstatat(directory, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
            ::unlinkat(directory, entry->d_name, 0);
    }
    ::closedir(dir);
}

// Refuses a target whose name is taken. A file system that ignores letter case may
// hold the name in another case than the row's: the prompt then names the file that
// stands in the way, which the row does not show.
APIRET refuseTakenName(int directory, const std::string& name) {
    std::string holder;
    const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir && listing >= 0) ::close(listing);
    if (dir) {
        // The name as the program pairs it: exFAT and the like fold letters beyond ASCII.
        const std::string key = nameKey(name);
        const auto sameButCase = [&](const char* other) {
            return compareNameKeys(nameKey(other).c_str(), key.c_str()) == 0;
        };
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name == name) {
                holder.clear();
                break;
            }
            if (holder.empty() && sameButCase(entry->d_name)) holder = entry->d_name;
        }
        ::closedir(dir);
    }
    if (holder.empty()) return refuse(kTargetExists);
    const std::string reason =
        formatTranslated("the target exists as %s (its file system ignores letter case)",
                         visibleText(holder).c_str());
    return refuse(reason.c_str());
}

APIRET refuseTakenName(const std::string& target) {
    const SplitPath split = splitPath(target);
    Descriptor directory(::open(split.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid()) return refuse(kTargetExists);
    return refuseTakenName(directory.get(), split.name);
}

// Gives the file oldName the name newName without ever replacing what is there, in
// any letter case the file system folds: renameat2 with RENAME_NOREPLACE where the
// file system takes the flag, else a hard link and then the old name goes, else (FAT
// has neither) a placeholder made with O_EXCL that the file is then renamed over.
// Gives 0 or an errno value; EEXIST when the name is taken.
int renameWithoutReplacing(int oldDir, const char* oldName, int newDir, const char* newName) {
    if (::renameat2(oldDir, oldName, newDir, newName, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    if (::linkat(oldDir, oldName, newDir, newName, 0) == 0) {
        if (::unlinkat(oldDir, oldName, 0) == 0) return 0;
        const int error = errno;
        ::unlinkat(newDir, newName, 0);
        return error;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return errno;
    const int placeholder =
        ::openat(newDir, newName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (placeholder < 0) return errno;
    ::close(placeholder);
    // Set by name: some file systems (fusefat) ignore a time set through a descriptor.
    const struct timespec oldest[2] = {{kPlaceholderTime, 0}, {kPlaceholderTime, 0}};
    ::utimensat(newDir, newName, oldest, AT_SYMLINK_NOFOLLOW);
    publishStep(PublishStep::placeholderMade);
    if (::renameat(oldDir, oldName, newDir, newName) == 0) return 0;
    const int error = errno;
    ::unlinkat(newDir, newName, 0);
    return error;
}

// Some file systems give a file the current time when it is renamed (fusefat does):
// the times it had are put back, so that a copied or moved pair still compares equal.
void keepTimesAfterRename(int directory, const char* name, const struct stat& before) {
    struct stat now;
    if (::fstatat(directory, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode)) return;
    if (now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
        now.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
        return;
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(directory, name, times, AT_SYMLINK_NOFOLLOW);
}

// ---- copy ------------------------------------------------------------------------

// Content is copied in steps of this size, so that progress can be told and a Cancel
// is heard inside a large file.
constexpr std::size_t kCopyStep = std::size_t{1} << 20;
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

// False with errno set when a write fails.
bool writeAll(int out, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(out, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}

bool kernelCopyUnsupported(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF || error == EPERM;
}

// Copies the bytes [from, to) of in to the same place in out. copy_file_range copies
// inside the kernel; where it is refused for a pair of file systems (or answers 0 at
// once, as some do) plain reads and writes take over.
class RangeCopier {
  public:
    RangeCopier(int in, int out, const CopyGroup::Progress& progress,
                const CopyGroup::KeepGoing& keepGoing)
        : in_(in), out_(out), progress_(progress), keepGoing_(keepGoing) {}

    // Sets atEnd when the source ended before to (it shrank meanwhile).
    APIRET copy(off_t from, off_t to, bool* atEnd) {
        while (from < to) {
            if (keepGoing_ && !keepGoing_()) return refuseAs(ERROR_INTERRUPT, kCopyStopped);
            const std::size_t step = std::size_t(std::min<off_t>(to - from, off_t(kCopyStep)));
            ssize_t n = -1;
            if (useKernel_) {
                off_t inOffset = from, outOffset = from;
                n = ::copy_file_range(in_, &inOffset, out_, &outOffset, step, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && !kernelCopied_ && kernelCopyUnsupported(errno)) {
                    useKernel_ = false;
                    continue;
                }
                if (n == 0 && !kernelCopied_) {
                    useKernel_ = false;
                    continue;
                }
                if (n > 0) kernelCopied_ = true;
            } else {
                n = readAndWrite(from, step);
            }
            if (n < 0) return fromErrno(errno);
            if (n == 0) {
                *atEnd = true;
                return NO_ERROR;
            }
            // The disk starts on each step at once, while the next is copied, so that
            // the sync at the end has little left to wait for.
            ::sync_file_range(out_, from, n, SYNC_FILE_RANGE_WRITE);
            from += n;
            if (progress_) progress_(ULONGLONG(from));
        }
        return NO_ERROR;
    }

  private:
    // Gives the bytes copied, 0 at the source's end, -1 with errno on failure.
    ssize_t readAndWrite(off_t offset, std::size_t step) {
        if (!buffer_) {
            buffer_.reset(new (std::nothrow) char[kBufferSize]);
            if (!buffer_) {
                errno = ENOMEM;
                return -1;
            }
        }
        ssize_t n;
        do n = ::pread(in_, buffer_.get(), std::min(step, kBufferSize), offset);
        while (n < 0 && errno == EINTR);
        if (n <= 0) return n;
        return writeAll(out_, buffer_.get(), std::size_t(n), offset) ? n : -1;
    }

    static APIRET refuseAs(APIRET rc, const char* reason) {
        setFailureReason(reason);
        return rc;
    }

    int in_, out_;
    const CopyGroup::Progress& progress_;
    const CopyGroup::KeepGoing& keepGoing_;
    bool useKernel_ = true;
    bool kernelCopied_ = false;
    std::unique_ptr<char[]> buffer_;
};

// The content of the first size bytes. A reflink shares the blocks at once where the
// file system can. Otherwise only the data is copied, found with SEEK_DATA and
// SEEK_HOLE, and the holes stay holes: a sparse disk image stays small.
APIRET copyContent(int in, int out, off_t size, const CopyGroup::Progress& progress,
                   const CopyGroup::KeepGoing& keepGoing) {
    if (size == 0) return NO_ERROR;
    if (::ioctl(out, FICLONE, in) == 0) {
        if (progress) progress(ULONGLONG(size));
        return NO_ERROR;
    }
    RangeCopier copier(in, out, progress, keepGoing);
    off_t offset = 0;
    bool atEnd = false;
    // A file of one step is copied whole: looking for its holes costs two calls more,
    // each a round trip on a far side, to save at most one step of zeros.
    if (size <= off_t(kCopyStep)) {
        if (const APIRET rc = copier.copy(0, size, &atEnd)) return rc;
        offset = size;
    }
    while (offset < size && !atEnd) {
        off_t data = ::lseek(in, offset, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // only a hole is left
        off_t hole = data < 0 ? size : ::lseek(in, data, SEEK_HOLE);
        if (data < 0) data = offset;  // no hole search here: all of it is data
        if (hole < 0 || hole > size) hole = size;
        if (data >= size) break;
        if (const APIRET rc = copier.copy(data, hole, &atEnd)) return rc;
        offset = hole;
        if (progress) progress(ULONGLONG(offset));
    }
    // The source ended early: it was cut while it was read.
    if (atEnd) return refuse(kSourceChanged);
    // A hole at the end has no data to copy; the size covers it. (Only then: some file
    // systems refuse ftruncate, fusefat among them.)
    struct stat written;
    if (::fstat(out, &written) != 0) return fromErrno(errno);
    if (written.st_size < size && ::ftruncate(out, size) != 0) return fromErrno(errno);
    return NO_ERROR;
}

// The new content lives in a file of its own in the target's directory until it is
// complete. An unnamed file (O_TMPFILE) vanishes by itself when the copy fails or the
// process is killed; where the file system has none, a hidden named file is used,
// removed on failure, and locked for its whole life so that a later copy can tell a
// dead writer's file from a live one's.
class TemporaryFile {
  public:
    explicit TemporaryFile(int directory) : directory_(directory) {}
    ~TemporaryFile() {
        if (!name_.empty()) ::unlinkat(directory_, name_.c_str(), 0);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    APIRET create() {
        if (gUnnamedTemporaryFilesAllowed) {
            fd_.reset(::openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
            if (fd_.valid()) {
                // It gets a name for a moment when it replaces a target.
                ::flock(fd_.get(), LOCK_EX);
                return NO_ERROR;
            }
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
                return fromErrno(errno);
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName();
            fd_.reset(
                ::openat(directory_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (!fd_.valid()) {
                if (errno == EEXIST) continue;
                return fromErrno(errno);
            }
            // A copy cleaning this directory may have taken the file for a dead one
            // between its creation and the lock; then it is gone and another is made.
            struct stat opened, named;
            if (::flock(fd_.get(), LOCK_EX) == 0 && ::fstat(fd_.get(), &opened) == 0 &&
                (::fstatat(directory_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                 named.st_ino != opened.st_ino))
                continue;
            name_ = std::move(name);
            return NO_ERROR;
        }
        return fromErrno(EEXIST);
    }

    int fd() const { return fd_.get(); }

    // Puts the finished file in the target's place, replacing the old one atomically.
    APIRET publish(const std::string& target, bool replace) {
        publishStep(PublishStep::beforePublish);
        if (name_.empty()) {
            // An unnamed file takes the target's name directly when there is none yet;
            // a link never replaces anything.
            const APIRET rc = linkUnnamed(target);
            if (rc == NO_ERROR) return rc;
            if (!replace) return errno == EEXIST ? refuseTakenName(directory_, target) : rc;
            std::string name;
            for (int attempt = 0;; ++attempt) {
                name = temporaryName();
                const APIRET linked = linkUnnamed(name);
                if (linked == NO_ERROR) break;
                if (linked != ERROR_ACCESS_DENIED || attempt == 100) return linked;
            }
            name_ = std::move(name);
        }
        if (replace) {
            if (::renameat(directory_, name_.c_str(), directory_, target.c_str()) != 0)
                return fromErrno(errno);
        } else {
            // Nothing that appeared meanwhile, or that the file system takes for the
            // same name in another case, is overwritten.
            if (const int error =
                    renameWithoutReplacing(directory_, name_.c_str(), directory_, target.c_str()))
                return error == EEXIST ? refuseTakenName(directory_, target) : fromErrno(error);
        }
        name_.clear();
        return NO_ERROR;
    }

  private:
    APIRET linkUnnamed(const std::string& name) {
        char procPath[64];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd_.get());
        if (::linkat(AT_FDCWD, procPath, directory_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return NO_ERROR;
        // Without /proc, root can still link the descriptor itself.
        if (errno == ENOENT &&
            ::linkat(fd_.get(), "", directory_, name.c_str(), AT_EMPTY_PATH) == 0)
            return NO_ERROR;
        const int error = errno;
        const APIRET rc = fromErrno(error);
        errno = error;
        return rc;
    }

    int directory_;
    Descriptor fd_;
    std::string name_;
};

// The entry in a directory that an operation would replace: refused when it is a
// read-only file or not a regular file at all. A link counts as what it points to; a
// dangling link is taken as no file.
APIRET checkReplaceable(int directory, const char* name, bool* exists) {
    struct stat st;
    *exists = false;
    if (::fstatat(directory, name, &st, 0) != 0) {
        if (errno == ENOENT) return NO_ERROR;
        return fromErrno(errno);
    }
    *exists = true;
    if (!S_ISREG(st.st_mode)) return refuse(kTargetNotAFile);
    if (isReadOnly(st.st_mode)) return refuse(kTargetReadOnly);
    return NO_ERROR;
}

// ---- information ----------------------------------------------------------------

void stampFields(const struct statx_timestamp& stamp, FDATE* date, FTIME* time) {
    timeToFileDate(stamp.tv_sec, date, time);
}

bool sameStamp(const FDATE& a, const FTIME& at, const FDATE& b, const FTIME& bt) {
    return a.day == b.day && a.month == b.month && a.year == b.year && at.twosecs == bt.twosecs &&
           at.minutes == bt.minutes && at.hours == bt.hours;
}

bool zeroStamp(const FDATE& d, const FTIME& t) {
    return d.day == 0 && d.month == 0 && d.year == 0 && t.twosecs == 0 && t.minutes == 0 &&
           t.hours == 0;
}

struct timespec stampToTime(const FDATE& d, const FTIME& t) {
    std::tm tm{};
    // The year is counted from 1980 in sixteen bits; earlier years have wrapped.
    tm.tm_year = int(SHORT(d.year)) + 1980 - 1900;
    tm.tm_mon = int(d.month) - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = t.hours;
    tm.tm_min = t.minutes;
    tm.tm_sec = int(t.twosecs) * 2;
    tm.tm_isdst = -1;
    return {std::mktime(&tm), 0};
}

// Who the information is about: an open descriptor, or a path (links followed).
struct InfoTarget {
    int fd;
    const char* path;
};

bool queryStatx(const InfoTarget& target, struct statx* sx) {
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    if (target.path) return ::statx(AT_FDCWD, target.path, 0, mask, sx) == 0;
    return ::statx(target.fd, "", AT_EMPTY_PATH, mask, sx) == 0;
}

void fillStatus(const InfoTarget& target, const struct statx& sx, FILESTATUS3* fs) {
    *fs = FILESTATUS3{};
    // Not every file system keeps a birth time; the last write stands in for it.
    stampFields((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime, &fs->fdateCreation,
                &fs->ftimeCreation);
    stampFields(sx.stx_atime, &fs->fdateLastAccess, &fs->ftimeLastAccess);
    stampFields(sx.stx_mtime, &fs->fdateLastWrite, &fs->ftimeLastWrite);
    fs->cbFile = sx.stx_size;
    fs->cbFileAlloc = sx.stx_blocks * 512;
    ULONG attributes = FILE_NORMAL;
    if (isReadOnly(sx.stx_mode)) attributes |= FILE_READONLY;
    if (S_ISDIR(sx.stx_mode))
        attributes |= FILE_DIRECTORY;
    else if (!S_ISREG(sx.stx_mode))
        attributes |= FILE_SYSTEM;
    if (target.path) {
        const char* slash = std::strrchr(target.path, '/');
        const char* name = slash ? slash + 1 : target.path;
        if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            attributes |= FILE_HIDDEN;
    }
    fs->attrFile = attributes;
}

APIRET queryStatus(const InfoTarget& target, ULONG level, PVOID buffer, ULONG cbBuffer) {
    if (level != FIL_STANDARD) return ERROR_INVALID_LEVEL;
    if (!buffer) return ERROR_INVALID_PARAMETER;
    if (cbBuffer < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
    struct statx sx;
    if (!queryStatx(target, &sx)) return fromErrno(errno);
    fillStatus(target, sx, static_cast<FILESTATUS3*>(buffer));
    return NO_ERROR;
}

// The process's umask without changing it: /proc tells it; otherwise it is read by
// setting and restoring it, under a lock so that two readers cannot mix it up.
mode_t currentUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return mode_t(mask);
    }
    static std::mutex lock;
    std::lock_guard guard(lock);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// chmod +w: the write bits the umask allows. A umask that allows none would leave
// the file read-only, so the owner's bit is given then.
mode_t writeBitsToAdd() {
    const mode_t allowed = 0222 & ~currentUmask();
    return allowed ? allowed : S_IWUSR;
}

APIRET applyStatus(const InfoTarget& target, ULONG level, PVOID buffer, ULONG cbBuffer) {
    if (level != FIL_STANDARD) return ERROR_INVALID_LEVEL;
    if (!buffer) return ERROR_INVALID_PARAMETER;
    if (cbBuffer < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
    const FILESTATUS3& wanted = *static_cast<const FILESTATUS3*>(buffer);

    struct statx sx;
    if (!queryStatx(target, &sx)) return fromErrno(errno);
    // A file that has become something else since it was listed is left alone.
    if (!S_ISREG(sx.stx_mode)) return refuse(kNotAFile);
    FILESTATUS3 current;
    fillStatus(target, sx, &current);

    const mode_t mode = sx.stx_mode & 07777;
    const bool wantReadOnly = (wanted.attrFile & FILE_READONLY) != 0;
    if (wantReadOnly != isReadOnly(mode)) {
        const mode_t newMode = wantReadOnly ? (mode & ~mode_t(0222)) : (mode | writeBitsToAdd());
        const int rc = target.path ? ::chmod(target.path, newMode) : ::fchmod(target.fd, newMode);
        if (rc != 0) return fromErrno(errno);
    }

    // The packed fields hold whole two-second steps; writing them back unchanged would
    // round the file's times, so only a pair the caller changed is applied.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    bool setTimes = false;
    if (!zeroStamp(wanted.fdateLastAccess, wanted.ftimeLastAccess) &&
        !sameStamp(wanted.fdateLastAccess, wanted.ftimeLastAccess, current.fdateLastAccess,
                   current.ftimeLastAccess)) {
        times[0] = stampToTime(wanted.fdateLastAccess, wanted.ftimeLastAccess);
        setTimes = true;
    }
    if (!zeroStamp(wanted.fdateLastWrite, wanted.ftimeLastWrite) &&
        !sameStamp(wanted.fdateLastWrite, wanted.ftimeLastWrite, current.fdateLastWrite,
                   current.ftimeLastWrite)) {
        times[1] = stampToTime(wanted.fdateLastWrite, wanted.ftimeLastWrite);
        setTimes = true;
    }
    if (setTimes) {
        const int rc = target.path ? ::utimensat(AT_FDCWD, target.path, times, 0)
                                   : ::futimens(target.fd, times);
        if (rc != 0) return fromErrno(errno);
    }
    return NO_ERROR;
}

}  // namespace

// ---- copies made durable together --------------------------------------------------

namespace {

// One sync covers at most this many bytes, so that the bar does not stand still for
// long on a slow disk, and at most this many open temporary files.
constexpr ULONGLONG kGroupBytes = ULONGLONG{32} << 20;
constexpr std::size_t kGroupFiles = 256;
// Where a side is far away every call is a round trip: a group keeps this many files
// in flight there, as many as such servers answer at once without queueing.
constexpr std::size_t kFilesInFlight = 16;

std::size_t groupFileLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kGroupFiles;
    // The rest of the process keeps most of its descriptors.
    return std::clamp<std::size_t>(std::size_t(limit.rlim_cur / 4), 1, kGroupFiles);
}

constexpr const char* kChangedSinceListed = TEXT_NOOP("the file changed since it was listed");

// A directory that copies go to, opened once for the group's life.
struct TargetDirectory {
    std::string path;
    Descriptor fd;
    dev_t device = 0;
};

// The device and inode of a path or descriptor (path null) as the kernel holds them:
// an inode's identity never changes, so nothing need be asked of a far server, and a
// descriptor's path in /proc is not even looked up there.
bool identityOf(int fd, const char* path, struct stat* st) {
    struct statx sx;
    const int flags = AT_STATX_DONT_SYNC | (path ? 0 : AT_EMPTY_PATH);
    if (::statx(path ? AT_FDCWD : fd, path ? path : "", flags, STATX_INO, &sx) != 0) return false;
    if (!(sx.stx_mask & STATX_INO)) return path ? ::stat(path, st) == 0 : ::fstat(fd, st) == 0;
    st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st->st_ino = sx.stx_ino;
    return true;
}

constexpr char kDescriptorDirectory[] = "/proc/self/fd/";

struct PreparedCopy {
    APIRET rc = NO_ERROR;
    std::string reason;  // why it failed, given again at its commit
    std::shared_ptr<TargetDirectory> directory;
    std::string name;
    bool replace = false;
    bool synced = false;
    struct stat source {};     // as the copy began: its times are the copy's
    dev_t replacedDevice = 0;  // the file the copy replaces, if there is one
    ino_t replacedInode = 0;
    std::unique_ptr<TemporaryFile> temporary;
    // Kept for a copy prepared later than it was asked for.
    std::string sourcePath;
    std::string targetPath;
    ULONG options = 0;
    std::size_t index = 0;
    // It could read what a copy before it writes: it is prepared at its commit, once
    // those are in place.
    bool deferred = false;
    bool farTarget = false;  // the target's directory is far away
    // A source reached through a descriptor's path is read later than it was asked
    // for: through a descriptor of its own, since the caller may give that number to
    // another directory meanwhile.
    Descriptor sourceDirectory;
};

// What a copy replaces, as far as the copies after it need to know (a source that is
// one of these must wait for it).
struct ReplacedFile {
    dev_t directoryDevice = 0;
    bool known = false;  // device and inode; the directory's device is known before
    bool directoryKnown = false;
    dev_t device = 0;
    ino_t inode = 0;
};

std::atomic<bool> gCopiesInFlightEverywhere{false};

std::string directoryOf(const std::string& path) {
    return splitPath(path).directory;
}

}  // namespace

struct CopyGroup::Impl {
    // A deque, so that the helpers' references stay put while copies are added.
    std::deque<PreparedCopy> copies;
    ULONGLONG bytes = 0;
    // The size the caller gave full() for the copy it asks next: a copy handed to a
    // helper counts that until its own is known.
    ULONGLONG announcedBytes = 0;
    std::size_t fileLimit = groupFileLimit();
    // Every directory seen, kept so that leftovers are looked for once per directory.
    std::vector<std::shared_ptr<TargetDirectory>> directories;
    std::map<std::string, bool> farDirectories;
    KeepGoing keepGoing;

    // The helpers that prepare copies while the caller asks for more. mutex guards
    // what follows it.
    std::mutex mutex;
    std::condition_variable work, finished, identified;
    std::deque<PreparedCopy*> queue;
    std::vector<ReplacedFile> replaced;  // one per copy, by index
    std::size_t pending = 0;             // copies queued or being prepared
    bool ending = false;
    std::atomic<bool> stopping{false};
    std::vector<std::thread> helpers;
    bool handedAhead = false;
    // The caller's last question to readsFromGroup, which its prepare need not ask again.
    std::string lastAsked;
    bool lastAnswer = false;

    ~Impl() {
        stopping = true;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        work.notify_all();
        for (std::thread& helper : helpers) helper.join();
    }

    bool isFar(const std::string& directory) {
        if (gCopiesInFlightEverywhere) return true;
        const auto found = farDirectories.find(directory);
        if (found != farDirectories.end()) return found->second;
        return farDirectories[directory] = isFarDirectory(directory);
    }

    // Whether the next copy, from source to target, goes to a helper: not the first of
    // a group (it is the one the caller shows), nor one whose progress is told.
    bool goesAhead(PCSZ source, PCSZ target, const Progress& progress) {
        if (copies.empty() || progress || !source || !target) return false;
        return isFar(directoryOf(source)) || isFar(directoryOf(target));
    }

    APIRET openDirectory(const std::string& path, std::shared_ptr<TargetDirectory>* out) {
        struct stat named, opened;
        if (!identityOf(-1, path.c_str(), &named))
            return errno == ENOENT ? notFound() : fromErrno(errno);
        for (auto& d : directories) {
            if (d->path != path) continue;
            // Still the directory of that name: one put in its place meanwhile (or a
            // descriptor's number given to another directory) is another directory,
            // and a copy into the old one would be lost.
            if (identityOf(d->fd.get(), nullptr, &opened) && opened.st_ino == named.st_ino &&
                opened.st_dev == named.st_dev) {
                *out = d;
                return NO_ERROR;
            }
            d = std::make_shared<TargetDirectory>();  // the copies before keep theirs
            return openAs(path, d, out);
        }
        return openAs(path, directories.emplace_back(std::make_shared<TargetDirectory>()), out);
    }

    // Opens the directory into slot, removing what killed copies left there.
    APIRET openAs(const std::string& path, std::shared_ptr<TargetDirectory>& slot,
                  std::shared_ptr<TargetDirectory>* out) {
        slot->path = path;
        slot->fd.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A directory that may be entered but not listed still takes copies.
        if (!slot->fd.valid() && errno == EACCES)
            slot->fd.reset(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!slot->fd.valid()) {
            const int error = errno;
            slot->path.clear();
            return error == ENOENT ? notFound() : fromErrno(error);
        }
        struct stat opened;
        if (::fstat(slot->fd.get(), &opened) == 0) slot->device = opened.st_dev;
        removeDeadTemporaries(slot->fd.get());
        *out = slot;
        return NO_ERROR;
    }

    // The attributes of a file just opened, as the open's own look-up brought them: on a
    // far side a fresh query would be one more round trip per file. A local file system
    // has nothing to bring in; NFS checks the attributes at every open anyway.
    static bool statOpened(int fd, struct stat* st) {
        struct statx sx;
        if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_BASIC_STATS, &sx) != 0 ||
            (sx.stx_mask & STATX_BASIC_STATS) != STATX_BASIC_STATS)
            return ::fstat(fd, st) == 0;
        *st = {};
        st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        st->st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
        st->st_ino = sx.stx_ino;
        st->st_mode = sx.stx_mode;
        st->st_nlink = sx.stx_nlink;
        st->st_uid = sx.stx_uid;
        st->st_gid = sx.stx_gid;
        st->st_size = off_t(sx.stx_size);
        st->st_blksize = blksize_t(sx.stx_blksize);
        st->st_blocks = blkcnt_t(sx.stx_blocks);
        st->st_atim = {time_t(sx.stx_atime.tv_sec), long(sx.stx_atime.tv_nsec)};
        st->st_mtim = {time_t(sx.stx_mtime.tv_sec), long(sx.stx_mtime.tv_nsec)};
        st->st_ctim = {time_t(sx.stx_ctime.tv_sec), long(sx.stx_ctime.tv_nsec)};
        return true;
    }

    // Opens the source as the listing saw it: a file listed as a file is read without
    // following a link that took its place, one listed as a link must still be one.
    APIRET openSource(PCSZ source, ULONG options, Descriptor& in, struct stat& sourceStat) {
        if (options & DCPY_LISTED_LINK) {
            struct stat entry;
            if (::lstat(source, &entry) == 0 && !S_ISLNK(entry.st_mode))
                return refuse(kChangedSinceListed);
        }
        const int noFollow = (options & DCPY_LISTED_FILE) ? O_NOFOLLOW : 0;
        // O_NONBLOCK keeps a FIFO that took the file's place from blocking the open.
        in.reset(::open(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | noFollow));
        if (!in.valid()) return errno == ELOOP && noFollow ? refuse(kChangedSinceListed)
                                                           : fromErrno(errno);
        if (!statOpened(in.get(), &sourceStat)) return fromErrno(errno);
        if (!S_ISREG(sourceStat.st_mode))
            return refuse(noFollow ? kChangedSinceListed : kSourceNotAFile);
        return NO_ERROR;
    }

    APIRET prepare(PCSZ source, PCSZ target, ULONG options, const Progress& progress,
                   PreparedCopy& copy) {
        if (const APIRET rc = checkPath(source)) return rc;
        if (const APIRET rc = checkPath(target)) return rc;
        Descriptor in;
        if (const APIRET rc = openSource(source, options, in, copy.source)) return rc;
        const SplitPath split = splitPath(target);
        if (split.name.empty()) return notFound();
        if (const APIRET rc = openDirectory(split.directory, &copy.directory)) return rc;
        return prepareFrom(in, split.name, options, progress, keepGoing, copy);
    }

    // The rest of a copy once its source is open and its target's directory known.
    APIRET prepareFrom(Descriptor& in, const std::string& name, ULONG options,
                       const Progress& progress, const KeepGoing& goOn, PreparedCopy& copy) {
        const struct stat& sourceStat = copy.source;
        const int directory = copy.directory->fd.get();
        copy.name = name;

        bool exists = false;
        if (const APIRET rc = checkReplaceable(directory, name.c_str(), &exists)) return rc;
        // The same file reached twice (one directory under two names, a bind mount, a
        // hard link) is refused: a move done as copy then delete would delete the only
        // copy.
        struct stat targetStat;
        if (exists && ::fstatat(directory, name.c_str(), &targetStat, 0) == 0) {
            if (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino)
                return refuse(kSameFile);
            copy.replacedDevice = targetStat.st_dev;
            copy.replacedInode = targetStat.st_ino;
        }
        copy.replace = (options & DCPY_EXISTING) != 0;
        if (exists && !copy.replace) return refuseTakenName(directory, name);

        copy.temporary = std::make_unique<TemporaryFile>(directory);
        if (const APIRET rc = copy.temporary->create()) return rc;
        const int fd = copy.temporary->fd();
        if (const APIRET rc = copyContent(in.get(), fd, sourceStat.st_size, progress, goOn))
            return rc;
        // A source cut, grown or rewritten meanwhile gave a copy that is no file it ever
        // was (a cut one comes out zero-padded): the old target stays instead.
        struct stat after;
        if (::fstat(in.get(), &after) != 0) return fromErrno(errno);
        if (after.st_size != sourceStat.st_size ||
            after.st_mtim.tv_sec != sourceStat.st_mtim.tv_sec ||
            after.st_mtim.tv_nsec != sourceStat.st_mtim.tv_nsec ||
            after.st_ctim.tv_sec != sourceStat.st_ctim.tv_sec ||
            after.st_ctim.tv_nsec != sourceStat.st_ctim.tv_nsec)
            return refuse(kSourceChanged);
        // Some file systems keep no permission bits (fusefat has no chmod at all): the
        // copy then has the modes the file system gives every file.
        if (::fchmod(fd, sourceStat.st_mode & 0777) != 0 && errno != ENOSYS &&
            errno != EOPNOTSUPP && errno != EPERM)
            return fromErrno(errno);
        const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
        if (::futimens(fd, times) != 0) return fromErrno(errno);
        // The disk starts writing now; the sync of the group then waits for less.
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        return NO_ERROR;
    }

    // Whether the source is a link, missing, or a file that a copy of the group
    // replaces; each copy's own is waited for until it is known.
    bool readsFromCopies(PCSZ source) {
        if (copies.empty()) return false;
        struct stat entry, file;
        if (!source || ::lstat(source, &entry) != 0 || S_ISLNK(entry.st_mode)) return true;
        if (::stat(source, &file) != 0) return true;
        return replacedAmong(copies.size(), file);
    }

    // Whether one of the first count copies replaces the file: those in other file
    // systems cannot, the others are waited for until each knows what it replaces.
    bool replacedAmong(std::size_t count, const struct stat& file) {
        std::unique_lock<std::mutex> lock(mutex);
        for (std::size_t i = 0; i < count && i < replaced.size(); ++i) {
            if (replaced[i].directoryKnown && replaced[i].directoryDevice != file.st_dev) continue;
            identified.wait(lock, [&] { return replaced[i].known; });
            if (replaced[i].device == file.st_dev && replaced[i].inode == file.st_ino) return true;
        }
        return false;
    }

    void keepFailure(PreparedCopy& copy) {
        if (copy.rc == NO_ERROR) return;
        copy.reason = lastFailureReason();
        copy.temporary.reset();
    }

    // What the copy of that index replaces (device and inode 0: nothing), in a
    // directory of that device.
    void noteReplaced(std::size_t index, dev_t directoryDevice, dev_t device, ino_t inode) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            replaced[index] = {directoryDevice, true, true, device, inode};
        }
        identified.notify_all();
    }

    // The target's own identity, for a copy that replaces it later than it was asked.
    void noteTargetOf(const PreparedCopy& copy, int directory) {
        struct stat target;
        const bool exists = directory >= 0
                                ? ::fstatat(directory, copy.name.c_str(), &target, 0) == 0
                                : ::stat(copy.targetPath.c_str(), &target) == 0;
        if (exists)
            noteReplaced(copy.index, target.st_dev, target.st_dev, target.st_ino);
        else
            noteReplaced(copy.index, copy.directory ? copy.directory->device : 0, 0, 0);
    }

    // ---- copies handed to helpers

    void handAhead(PreparedCopy& copy) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(&copy);
            ++pending;
            if (helpers.size() < kFilesInFlight && helpers.size() < pending)
                helpers.emplace_back([this] { serve(); });
        }
        handedAhead = true;
        work.notify_one();
    }

    void serve() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return ending || !queue.empty(); });
            if (queue.empty()) return;
            PreparedCopy* copy = queue.front();
            queue.pop_front();
            lock.unlock();
            prepareAhead(*copy);
            lock.lock();
            --pending;
            finished.notify_all();
        }
    }

    void waitForHelpers() {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return pending == 0; });
    }

    // On a helper: the whole preparation of a copy, synced at its end, so that a far
    // side has many files' round trips in flight, syncs included.
    void prepareAhead(PreparedCopy& copy) {
        clearFailureReason();
        noteTargetOf(copy, copy.directory->fd.get());
        const KeepGoing goOn = [this] { return !stopping && (!keepGoing || keepGoing()); };
        if (!goOn()) {
            copy.rc = ERROR_INTERRUPT;
            setFailureReason(kCopyStopped);
            keepFailure(copy);
            return;
        }
        // A source that is a link, or missing, might be what a copy before it makes:
        // as when a group is cut before such a source, it is read once those are in
        // place. A file listed as a file is opened without following a link.
        const PCSZ source = copy.sourcePath.c_str();
        if (!(copy.options & DCPY_LISTED_FILE)) {
            struct stat entry;
            if (::lstat(source, &entry) != 0 || S_ISLNK(entry.st_mode)) {
                copy.deferred = true;
                return;
            }
        }
        Descriptor in;
        copy.rc = openSource(source, copy.options, in, copy.source);
        if (copy.rc == ERROR_FILE_NOT_FOUND || (copy.rc == NO_ERROR && replacedAmong(copy.index, copy.source))) {
            copy.rc = NO_ERROR;
            copy.deferred = true;
            return;
        }
        if (copy.rc == NO_ERROR)
            copy.rc = prepareFrom(in, copy.name, copy.options, {}, goOn, copy);
        if (copy.rc == NO_ERROR && ::fsync(copy.temporary->fd()) != 0) copy.rc = fromErrno(errno);
        copy.synced = copy.rc == NO_ERROR;
        keepFailure(copy);
    }
};

CopyGroup::CopyGroup() : impl_(std::make_unique<Impl>()) {}
CopyGroup::~CopyGroup() = default;

bool CopyGroup::full(ULONGLONG nextSize) const {
    impl_->announcedBytes = nextSize;
    const std::size_t count = impl_->copies.size();
    if (count == 0) return false;
    return count >= impl_->fileLimit || impl_->bytes + nextSize > kGroupBytes;
}

bool CopyGroup::readsFromGroup(PCSZ source) const {
    // Where the files are far, each look-up here would be a round trip taken one file
    // at a time: the copy's own preparation looks, and waits when it must.
    if (!impl_->copies.empty() && source) {
        const PreparedCopy& last = impl_->copies.back();
        if (impl_->isFar(directoryOf(source)) ||
            (last.directory && impl_->isFar(last.directory->path)))
            return false;
    }
    impl_->lastAnswer = impl_->readsFromCopies(source);
    impl_->lastAsked = source ? source : "";
    return impl_->lastAnswer;
}

APIRET CopyGroup::prepare(PCSZ source, PCSZ target, ULONG options, const Progress& progress) {
    Impl& impl = *impl_;
    clearFailureReason();
    const bool ahead = impl.goesAhead(source, target, progress);
    // A copy that could read what one before it writes waits for its commit, as it
    // would in a group of its own.
    const bool asked = source && !impl.copies.empty() && impl.lastAsked == source;
    const bool deferred = !ahead && (asked ? impl.lastAnswer : impl.readsFromCopies(source));
    impl.lastAsked.clear();
    PreparedCopy& copy = impl.copies.emplace_back();
    copy.index = impl.copies.size() - 1;
    copy.options = options;
    if (target) copy.targetPath = target;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        impl.replaced.emplace_back();
    }
    copy.sourcePath = source ? source : "";
    if (ahead) {
        copy.rc = checkPath(source);
        if (copy.rc == NO_ERROR) copy.rc = checkPath(target);
        const SplitPath split = splitPath(copy.targetPath);
        if (copy.rc == NO_ERROR && split.name.empty()) copy.rc = notFound();
        if (copy.rc == NO_ERROR) copy.rc = impl.openDirectory(split.directory, &copy.directory);
        if (copy.rc != NO_ERROR) {
            impl.keepFailure(copy);
            impl.noteReplaced(copy.index, 0, 0, 0);
            return copy.rc;
        }
        copy.name = split.name;
        copy.farTarget = impl.isFar(split.directory);
        if (copy.sourcePath.rfind(kDescriptorDirectory, 0) == 0) {
            const SplitPath from = splitPath(copy.sourcePath);
            copy.sourceDirectory.reset(::open(from.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (copy.sourceDirectory.valid())
                copy.sourcePath = kDescriptorDirectory + std::to_string(copy.sourceDirectory.get()) +
                                  "/" + from.name;
        }
        {
            std::lock_guard<std::mutex> lock(impl.mutex);
            impl.replaced[copy.index].directoryDevice = copy.directory->device;
            impl.replaced[copy.index].directoryKnown = true;
        }
        impl.bytes += impl.announcedBytes;
        impl.announcedBytes = 0;
        impl.handAhead(copy);
        return NO_ERROR;
    }
    if (deferred) {
        copy.deferred = true;
        impl.noteTargetOf(copy, -1);
        return NO_ERROR;
    }
    copy.rc = impl.prepare(source, target, options, progress, copy);
    impl.keepFailure(copy);
    if (copy.rc == NO_ERROR) impl.bytes += ULONGLONG(copy.source.st_size);
    impl.noteReplaced(copy.index, copy.directory ? copy.directory->device : 0, copy.replacedDevice,
                      copy.replacedInode);
    return copy.rc;
}

void CopyGroup::makeDurable() {
    impl_->waitForHelpers();
    // One fsync after another: the first commits the journal for all of them (the
    // writes were started as each copy was prepared), the others find little left.
    for (PreparedCopy& copy : impl_->copies) {
        if (copy.rc != NO_ERROR || copy.synced || !copy.temporary) continue;
        if (::fsync(copy.temporary->fd()) != 0) {
            copy.rc = fromErrno(errno);
            copy.reason = lastFailureReason();
            copy.temporary.reset();
        } else {
            copy.synced = true;
        }
    }
}

APIRET CopyGroup::commit(std::size_t index, bool durableName) {
    if (index >= impl_->copies.size()) return ERROR_INVALID_PARAMETER;
    impl_->waitForHelpers();
    PreparedCopy& copy = impl_->copies[index];
    if (copy.deferred) {
        // The copies before it are in place (or never will be): it reads its source now.
        copy.deferred = false;
        clearFailureReason();
        if (copy.directory) {
            // Into the directory held when it was asked for: the caller's path to it may
            // name another directory by now.
            Descriptor in;
            copy.rc = impl_->openSource(copy.sourcePath.c_str(), copy.options, in, copy.source);
            if (copy.rc == NO_ERROR)
                copy.rc = impl_->prepareFrom(in, copy.name, copy.options, {}, impl_->keepGoing, copy);
        } else {
            copy.rc = impl_->prepare(copy.sourcePath.c_str(), copy.targetPath.c_str(),
                                     copy.options, {}, copy);
        }
        if (copy.rc == NO_ERROR && ::fsync(copy.temporary->fd()) != 0) copy.rc = fromErrno(errno);
        copy.synced = copy.rc == NO_ERROR;
        impl_->keepFailure(copy);
    }
    // A copy that failed before tells its own reason now, at its turn.
    if (copy.rc != NO_ERROR) {
        setFailureReason(copy.reason.c_str());
        return copy.rc;
    }
    if (!copy.temporary) return ERROR_INVALID_PARAMETER;  // committed before
    // The content must be on disk before the name points at it, or a crash right after
    // the rename could leave an empty file in the old one's place.
    if (!copy.synced) makeDurable();
    if (copy.rc != NO_ERROR) return commit(index, durableName);
    const int directory = copy.directory->fd.get();
    bool exists = false;
    APIRET rc = NO_ERROR;
    // The target may have been made read-only while the content was copied. A copy
    // that replaces nothing needs no look on a far side, where each is a round trip
    // taken one file at a time here: its rename never replaces a name that is taken.
    if (copy.replace || !copy.farTarget) {
        rc = checkReplaceable(directory, copy.name.c_str(), &exists);
        if (rc == NO_ERROR && exists && !copy.replace) rc = refuseTakenName(directory, copy.name);
    }
    if (rc == NO_ERROR) rc = copy.temporary->publish(copy.name, copy.replace);
    copy.temporary.reset();
    if (rc == NO_ERROR) keepTimesAfterRename(directory, copy.name.c_str(), copy.source);
    if (rc == NO_ERROR && durableName && ::fsync(directory) != 0) rc = fromErrno(errno);
    return rc;
}

bool CopyGroup::manyInFlight() const {
    return impl_->handedAhead;
}

void CopyGroup::discard() {
    // Copies still being prepared stop at their next step; their temporaries go.
    impl_->stopping = true;
    impl_->waitForHelpers();
    impl_->stopping = false;
    impl_->copies.clear();
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->replaced.clear();
    }
    impl_->bytes = 0;
    impl_->announcedBytes = 0;
    impl_->handedAhead = false;
}

std::size_t CopyGroup::size() const {
    return impl_->copies.size();
}

void setCopiesInFlightEverywhere(bool everywhere) {
    gCopiesInFlightEverywhere = everywhere;
}

void setUnnamedTemporaryFilesAllowed(bool allowed) {
    gUnnamedTemporaryFilesAllowed = allowed;
}

void setPublishHook(std::function<void(PublishStep)> hook) {
    gPublishHook = std::move(hook);
}

void CopyGroup::setKeepGoing(KeepGoing keepGoing) {
    impl_->keepGoing = std::move(keepGoing);
}

void removeDeadTemporaryFiles(PCSZ directory) {
    if (!directory) return;
    Descriptor fd(::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) removeDeadTemporaries(fd.get());
}

// ---- copy, move, delete ----------------------------------------------------------

APIRET DosCopy(PCSZ source, PCSZ target, ULONG options) {
    CopyGroup group;
    if (const APIRET rc = group.prepare(source, target, options)) return rc;
    group.makeDurable();
    return group.commit(0);
}

APIRET DosMove(PCSZ source, PCSZ target) {
    return DosMove(source, target, DMOV_EXISTING);
}

APIRET DosMove(PCSZ source, PCSZ target, ULONG options) {
    if (const APIRET rc = checkPath(source)) return rc;
    if (const APIRET rc = checkPath(target)) return rc;
    struct stat sourceEntry, sourceStat, st;
    if (::lstat(source, &sourceEntry) != 0 || ::stat(source, &sourceStat) != 0)
        return fromErrno(errno);
    if (!S_ISREG(sourceStat.st_mode)) return refuse(kSourceNotAFile);
    const bool replace = (options & DMOV_EXISTING) != 0;
    if (::lstat(target, &st) == 0) {
        // A directory in the target's place is never replaced, nor a read-only file;
        // nor the source itself under another name (a hard link, a link to it): the
        // rename would do nothing, or put the link over its own file.
        if (::stat(target, &st) == 0) {
            if (!S_ISREG(st.st_mode)) return refuse(kTargetNotAFile);
            if (isReadOnly(st.st_mode)) return refuse(kTargetReadOnly);
            if (st.st_dev == sourceStat.st_dev && st.st_ino == sourceStat.st_ino)
                return refuse(kSameFile);
        }
        if (!replace) return refuseTakenName(target);
    } else if (errno != ENOENT) {
        return fromErrno(errno);
    }
    // A link moves as the file it shows: the target gets what a copy gives (a relative
    // link would dangle there), and then only the link goes.
    if (S_ISLNK(sourceEntry.st_mode)) {
        if (const APIRET rc = DosCopy(source, target, replace ? DCPY_EXISTING : 0)) return rc;
        return DosDelete(source);
    }
    if (replace) {
        if (::rename(source, target) != 0) return fromErrno(errno);
    } else if (const int error = renameWithoutReplacing(AT_FDCWD, source, AT_FDCWD, target)) {
        return error == EEXIST ? refuseTakenName(target) : fromErrno(error);
    }
    keepTimesAfterRename(AT_FDCWD, target, sourceStat);
    return NO_ERROR;
}

APIRET DosDelete(PCSZ path) {
    if (const APIRET rc = checkPath(path)) return rc;
    struct stat st;
    if (::stat(path, &st) != 0) {
        if (errno == ENOENT && ::lstat(path, &st) == 0) return refuse(kDanglingLink);
        return fromErrno(errno);
    }
    if (!S_ISREG(st.st_mode)) return refuse(kNotAFile);
    if (isReadOnly(st.st_mode)) return refuse(kFileReadOnly);
    if (::unlink(path) != 0) return fromErrno(errno);
    return NO_ERROR;
}

// ---- directories ---------------------------------------------------------------------

namespace {

// The path the kernel took to reach an open directory, "" when it cannot tell.
std::string pathOfDescriptor(int fd) {
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    std::string path(4096, '\0');
    const ssize_t n = ::readlink(procPath, path.data(), path.size());
    if (n <= 0 || std::size_t(n) >= path.size()) return {};
    path.resize(std::size_t(n));
    return path;
}

std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Whether the directory lists both names as entries of their own.
bool listsBoth(const std::string& directory, const std::string& first, const std::string& second) {
    DIR* dir = ::opendir(directory.empty() ? "/" : directory.c_str());
    if (!dir) return true;  // nothing shows them to be one
    bool sawFirst = false, sawSecond = false;
    while (const dirent* entry = ::readdir(dir)) {
        sawFirst = sawFirst || first == entry->d_name;
        sawSecond = sawSecond || second == entry->d_name;
    }
    ::closedir(dir);
    return sawFirst && sawSecond;
}

}  // namespace

BOOL queryDirectoryIdentity(PCSZ path, ULONGLONG* device, ULONGLONG* inode) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return FALSE;
    *device = ULONGLONG(st.st_dev);
    *inode = ULONGLONG(st.st_ino);
    return TRUE;
}

HeldDirectory::~HeldDirectory() {
    if (fd_ >= 0) ::close(fd_);
}

bool HeldDirectory::open(const std::string& path) {
    path_ = path;
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that may be entered but not listed is still worked in.
    if (fd_ < 0 && errno == EACCES) fd_ = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    device_ = ULONGLONG(st.st_dev);
    inode_ = ULONGLONG(st.st_ino);
    return true;
}

bool HeldDirectory::is(ULONGLONG device, ULONGLONG inode) const {
    return fd_ >= 0 && device == device_ && inode == inode_;
}

bool HeldDirectory::queryIdentity(ULONGLONG* device, ULONGLONG* inode) const {
    if (fd_ < 0) return false;
    *device = device_;
    *inode = inode_;
    return true;
}

std::string HeldDirectory::pathOf(const std::string& name) const {
    static const bool procThere = ::access("/proc/self/fd", X_OK) == 0;
    if (fd_ < 0 || !procThere) return joinPath(path_, name);
    return "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
}

bool HeldDirectory::holdsAsListed(const std::string& name, bool wasLink) const {
    struct stat st;
    if (fd_ < 0 || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    return S_ISLNK(st.st_mode) ? wasLink : !wasLink && S_ISREG(st.st_mode);
}

APIRET HeldDirectory::holdEntry(const std::string& name, HFILE* entry) const {
    *entry = fd_ >= 0 ? ::openat(fd_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)
                      : ::open(joinPath(path_, name).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    return *entry >= 0 ? NO_ERROR : fromErrno(errno);
}

std::string HeldDirectory::pathOfHeldEntry(HFILE entry, const std::string& name) const {
    static const bool procThere = ::access("/proc/self/fd", X_OK) == 0;
    if (entry < 0 || !procThere) return pathOf(name);
    return "/proc/self/fd/" + std::to_string(entry);
}

namespace {

// What a directory a file function acts on has become, when it is no longer one.
constexpr const char* kDirectoryChanged = TEXT_NOOP("the directory changed since it was listed");

struct timespec timeOfNs(LONGLONG ns) {
    return {std::time_t(ns / 1000000000), long(ns % 1000000000)};
}

// Looks through a directory tree for a read-only file, without following a link; the
// path from the top of the first one found, or "" when there is none.
std::string readOnlyFileBelow(int directory, const std::string& shown) {
    const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return {};
    }
    std::vector<std::string> subdirectories;
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        struct stat st;
        if (::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            subdirectories.emplace_back(name);
        } else if (S_ISREG(st.st_mode) && isReadOnly(st.st_mode)) {
            found = shown + "/" + name;
            break;
        }
    }
    ::closedir(dir);
    for (std::size_t i = 0; found.empty() && i < subdirectories.size(); ++i) {
        Descriptor below(::openat(directory, subdirectories[i].c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (below.valid()) found = readOnlyFileBelow(below.get(), shown + "/" + subdirectories[i]);
    }
    return found;
}

// Deletes what the subdirectory holds, then the subdirectory; 0 or an errno value.
int removeTreeAt(int parent, const char* name) {
    Descriptor directory(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.valid()) return errno;
    std::vector<std::string> names;
    {
        const int listing = ::openat(directory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!dir) {
            const int error = errno;
            if (listing >= 0) ::close(listing);
            return error;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const char* n = entry->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            names.emplace_back(n);
        }
        ::closedir(dir);
    }
    int error = 0;
    for (const std::string& entry : names) {
        struct stat st;
        if (::fstatat(directory.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        int rc = 0;
        if (S_ISDIR(st.st_mode))
            rc = removeTreeAt(directory.get(), entry.c_str());
        else if (S_ISREG(st.st_mode) && isReadOnly(st.st_mode))
            rc = EACCES;  // made read-only since the look before: it stays
        else if (::unlinkat(directory.get(), entry.c_str(), 0) != 0)
            rc = errno;
        if (rc && rc != ENOENT && !error) error = rc;
    }
    if (error) return error;
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

APIRET HeldDirectory::openBelow(const HeldDirectory& parent, const std::string& name) {
    if (fd_ >= 0) ::close(fd_);
    path_ = joinPath(parent.path_, name);
    fd_ = -1;
    if (parent.fd_ < 0) return fromErrno(EBADF);
    fd_ = ::openat(parent.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A directory that may be entered but not listed is still worked in.
    if (fd_ < 0 && errno == EACCES)
        fd_ = ::openat(parent.fd_, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        // A link or a file in its place is not the directory that was listed.
        if (errno == ELOOP || errno == ENOTDIR) return refuse(kDirectoryChanged);
        return fromErrno(errno);
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) return fromErrno(errno);
    device_ = ULONGLONG(st.st_dev);
    inode_ = ULONGLONG(st.st_ino);
    return NO_ERROR;
}

APIRET HeldDirectory::makeBelow(const HeldDirectory& parent, const std::string& name, ULONG mode) {
    if (const APIRET rc = checkPath(joinPath(parent.path_, name).c_str())) return rc;
    if (parent.fd_ < 0) return fromErrno(EBADF);
    if (::mkdirat(parent.fd_, name.c_str(), (mode_t(mode) & 07777) | S_IRWXU) != 0)
        return errno == EEXIST ? refuseTakenName(parent.fd_, name) : fromErrno(errno);
    if (const APIRET rc = openBelow(parent, name)) return rc;
    // The process's umask must not take bits the source has.
    ::fchmod(fd_, (mode_t(mode) & 07777) | S_IRWXU);
    return NO_ERROR;
}

bool HeldDirectory::queryTimes(LONGLONG* accessNs, LONGLONG* writeNs) const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    *accessNs = LONGLONG(st.st_atim.tv_sec) * 1000000000LL + st.st_atim.tv_nsec;
    *writeNs = LONGLONG(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

APIRET HeldDirectory::setModeAndTimes(ULONG mode, LONGLONG accessNs, LONGLONG writeNs) const {
    if (fd_ < 0) return fromErrno(EBADF);
    const struct timespec times[2] = {timeOfNs(accessNs), timeOfNs(writeNs)};
    if (::futimens(fd_, times) != 0) return fromErrno(errno);
    // Some file systems keep no permission bits (fusefat has no chmod at all).
    if (::fchmod(fd_, mode_t(mode) & 07777) != 0 && errno != ENOSYS && errno != EOPNOTSUPP &&
        errno != EPERM)
        return fromErrno(errno);
    return NO_ERROR;
}

bool HeldDirectory::holdsDirectory(const std::string& name) const {
    struct stat st;
    if (fd_ < 0 || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    return S_ISDIR(st.st_mode);
}

bool HeldDirectory::removeIfEmpty(const std::string& name) const {
    return fd_ >= 0 && ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0;
}

APIRET HeldDirectory::refuseReadOnlyFileIn(const std::string& name) const {
    if (fd_ < 0) return fromErrno(EBADF);
    Descriptor directory(::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.valid()) {
        if (errno == ELOOP || errno == ENOTDIR) return refuse(kDirectoryChanged);
        return fromErrno(errno);
    }
    const std::string readOnly = readOnlyFileBelow(directory.get(), name);
    if (readOnly.empty()) return NO_ERROR;
    const std::string reason =
        formatTranslated("it holds the read-only file %s", visibleText(readOnly).c_str());
    return refuse(reason.c_str());
}

APIRET HeldDirectory::removeTree(const std::string& name) const {
    // A read-only file is never deleted: a directory holding one is left whole.
    if (const APIRET rc = refuseReadOnlyFileIn(name)) return rc;
    return fromErrno(removeTreeAt(fd_, name.c_str()));
}

APIRET HeldDirectory::makeEntriesDurable() const {
    if (fd_ < 0) return fromErrno(EBADF);
    return ::fsync(fd_) == 0 ? NO_ERROR : fromErrno(errno);
}

std::string queryLinkText(PCSZ path) {
    if (!path) return {};
    std::string text(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path, text.data(), text.size());
        if (length < 0) return {};
        if (std::size_t(length) < text.size()) {
            text.resize(std::size_t(length));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

BOOL isSameDirectory(PCSZ first, PCSZ second) {
    if (!first || !second) return FALSE;
    Descriptor a(::open(first, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!a.valid()) a.reset(::open(first, O_PATH | O_DIRECTORY | O_CLOEXEC));
    Descriptor b(::open(second, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!b.valid()) b.reset(::open(second, O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat sa, sb;
    if (!a.valid() || !b.valid() || ::fstat(a.get(), &sa) != 0 || ::fstat(b.get(), &sb) != 0)
        return FALSE;
    if (sa.st_dev != sb.st_dev) return FALSE;
    if (sa.st_ino == sb.st_ino) return TRUE;
    // A file system that ignores letter case may give one directory other inode
    // numbers under two spellings (fusefat, exfat-fuse). Where the kernel's paths part,
    // the common parent tells: two spellings it does not list as two entries are one.
    const std::vector<std::string> pa = componentsOf(pathOfDescriptor(a.get()));
    const std::vector<std::string> pb = componentsOf(pathOfDescriptor(b.get()));
    if (pa.empty() || pb.empty() || pa.size() != pb.size()) return FALSE;
    std::string parent;
    for (std::size_t i = 0; i < pa.size(); ++i) {
        if (pa[i] != pb[i]) return listsBoth(parent, pa[i], pb[i]) ? FALSE : TRUE;
        parent += "/" + pa[i];
    }
    return FALSE;
}

// ---- open files and information ------------------------------------------------------

APIRET DosOpen(PCSZ path, HFILE* file, ULONG* action, ULONGLONG size, ULONG attributes,
               ULONG openFlags, ULONG openMode, PVOID) {
    if (const APIRET rc = checkPath(path)) return rc;
    if (!file) return ERROR_INVALID_PARAMETER;
    int access;
    switch (openMode & 0x7) {
        case OPEN_ACCESS_READONLY: access = O_RDONLY; break;
        case OPEN_ACCESS_WRITEONLY: access = O_WRONLY; break;
        case OPEN_ACCESS_READWRITE: access = O_RDWR; break;
        default: return ERROR_INVALID_PARAMETER;
    }
    const ULONG ifExists = openFlags & 0x0F;
    const ULONG ifNew = openFlags & 0xF0;
    if (ifExists == OPEN_ACTION_REPLACE_IF_EXISTS && access == O_RDONLY)
        return ERROR_INVALID_PARAMETER;

    struct stat st;
    const bool exists = ::stat(path, &st) == 0;
    if (!exists && errno != ENOENT) return fromErrno(errno);
    int flags = access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    ULONG result;
    if (exists) {
        if (!S_ISREG(st.st_mode)) return refuse(kNotAFile);
        if (ifExists != OPEN_ACTION_OPEN_IF_EXISTS && ifExists != OPEN_ACTION_REPLACE_IF_EXISTS) {
            fromErrno(EEXIST);
            return ERROR_OPEN_FAILED;
        }
        if (access != O_RDONLY && isReadOnly(st.st_mode)) return refuse(kFileReadOnly);
        if (ifExists == OPEN_ACTION_REPLACE_IF_EXISTS) {
            flags |= O_TRUNC;
            result = FILE_TRUNCATED;
        } else {
            result = FILE_EXISTED;
        }
    } else {
        if (ifNew != OPEN_ACTION_CREATE_IF_NEW) {
            setFailureReasonFromErrno(ENOENT);
            return ERROR_OPEN_FAILED;
        }
        flags |= O_CREAT | O_EXCL;
        result = FILE_CREATED;
    }
    const mode_t createMode = (attributes & FILE_READONLY) ? 0444 : 0666;
    const int fd = ::open(path, flags, createMode);
    if (fd < 0) return fromErrno(errno);
    // The name may have been given to something else between the check and the open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(kNotAFile);
    }
    // Regular files do not block; the flag was there only for the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (result != FILE_EXISTED && size > 0 && ::ftruncate(fd, off_t(size)) != 0) {
        const int error = errno;
        ::close(fd);
        return fromErrno(error);
    }
    *file = fd;
    if (action) *action = result;
    return NO_ERROR;
}

APIRET DosClose(HFILE file) {
    if (file < 0 || ::close(int(file)) != 0) return ERROR_INVALID_HANDLE;
    return NO_ERROR;
}

APIRET DosQueryFileInfo(HFILE file, ULONG level, PVOID buffer, ULONG cbBuffer) {
    if (file < 0) return ERROR_INVALID_HANDLE;
    return queryStatus({int(file), nullptr}, level, buffer, cbBuffer);
}

APIRET DosSetFileInfo(HFILE file, ULONG level, PVOID buffer, ULONG cbBuffer) {
    if (file < 0) return ERROR_INVALID_HANDLE;
    return applyStatus({int(file), nullptr}, level, buffer, cbBuffer);
}

APIRET DosQueryPathInfo(PCSZ path, ULONG level, PVOID buffer, ULONG cbBuffer) {
    if (const APIRET rc = checkPath(path)) return rc;
    return queryStatus({-1, path}, level, buffer, cbBuffer);
}

APIRET DosSetPathInfo(PCSZ path, ULONG level, PVOID buffer, ULONG cbBuffer, ULONG) {
    if (const APIRET rc = checkPath(path)) return rc;
    return applyStatus({-1, path}, level, buffer, cbBuffer);
}
