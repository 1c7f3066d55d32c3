// The current directory and directory searches.
//
// There are no drives: the process's current directory is the current drive and
// directory at once. A search lists one directory through a DIR stream of its own,
// so that searches never share state and never depend on the current directory
// once they are open.
//
// Nearly all the time of listing a large directory is the look-up of each entry
// (fstatat). A search reads the directory in batches of names and looks a batch up
// with a few helper threads of its own while it hands out the batch before it, in
// the order the directory gave.
//
// A directory far away (a network or FUSE mount, or one whose first look-ups take
// longer than a local disk's) answers each look-up after a round trip: there the
// time goes in waiting, not in work, so a search keeps many look-ups in flight, each
// helper taking two names at a time. On a local disk more helpers than a few only
// contend for the same cached inodes.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/name_folding.h"

namespace {

// The part of a result record in front of its name; a record takes this much room
// plus the name and its terminator.
constexpr std::size_t kRecordHeaderSize = offsetof(FILEFINDBUF3, achName);

// Names per batch, and per piece of a batch that one thread looks up at a time.
constexpr std::size_t kBatchNames = 4096;
constexpr std::size_t kPieceNames = 256;

// A far directory: look-ups in flight, and names per helper step.
constexpr unsigned kFarLookUpsInFlight = 64;
constexpr std::size_t kFarPieceNames = 2;
// The first look-ups of a search that tell a far directory by their time, and the
// average above which it counts as far (a local disk answers a cached look-up in a
// few microseconds, a disk seek in well under this).
constexpr std::size_t kProbeLookUps = 4;
constexpr std::chrono::microseconds kFarLookUpAverage{300};

// statfs magic numbers of network and FUSE file systems.
constexpr long kFarFileSystemTypes[] = {
    0x6969,               // NFS
    0x517B,               // SMB
    long(0xFE534D42),     // SMB2
    long(0xFF534D42),     // CIFS
    0x65735546,           // FUSE
    0x01021997,           // 9P
    0x00C36400,           // Ceph
    0x5346414F,           // AFS
    0x6B414653,           // kAFS
    0x73757245,           // Coda
    0x0BD00BD0,           // Lustre
    0x47504653,           // GPFS
    0x013111A8,           // IBRIX
    0x19830326,           // FhGFS
};

// Why a name looked up was passed over.
enum class Passed : unsigned char { no, directory, other };

// What the look-up of one name found.
struct LookedUp {
    bool fits = false;  // a file or directory that the search asks for
    Passed passed = Passed::no;
    bool isDirectory = false;
    bool isLink = false;  // the name is a symbolic link (what it points to was looked up)
    bool readOnly = false;
    std::int64_t modified = 0;
    std::int64_t modifiedNs = 0;  // to the nanosecond
    std::int64_t accessed = 0;
    ULONGLONG size = 0;
    ULONGLONG allocated = 0;
};

// Names read from the directory (those the search could want, by name and type), and
// what their look-ups found.
struct Batch {
    std::vector<char> names;  // each name with its terminating zero
    std::vector<std::uint32_t> starts;
    std::vector<unsigned char> types;  // d_type of each name
    std::vector<LookedUp> found;
    std::size_t pieceNames = kPieceNames;
    std::size_t firstLookedUp = 0;  // names before this one were looked up already
    std::size_t pieces = 0;
    std::atomic<std::size_t> nextPiece{0};
    std::size_t handedOut = 0;

    std::size_t size() const { return starts.size(); }
    const char* name(std::size_t i) const { return names.data() + starts[i]; }
};

// The helpers of one search. A batch is published under the lock; a helper takes
// pieces of it until none is left and then reports itself idle under the lock, so
// that once the publisher has seen every helper idle nobody touches the batch.
struct LookUpHelpers {
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    Batch* batch = nullptr;
    std::uint64_t generation = 0;
    int busy = 0;
    bool stopping = false;
};

struct DirectorySearch {
    DIR* dir = nullptr;
    int dirFd = -1;
    std::string mask;
    bool matchAll = false;  // the mask "*": no name needs to be looked at
    bool wantFiles = false;
    bool wantDirectories = false;
    SkippedEntries skipped;  // counted by a file search only
    // An entry found but not yet handed out (the caller's buffer was too small): kept
    // so that it is neither lost nor looked up a second time.
    bool havePending = false;
    FILEFINDBUF3 pending{};

    Batch batches[2];
    int current = 0;           // the batch being handed out
    bool started = false;      // the first batch has been read
    bool nextInFlight = false;  // the other batch is read and being looked up
    bool endOfDirectory = false;
    bool far = false;  // see kFarLookUpsInFlight
    LookUpHelpers helpers;

    ~DirectorySearch() {
        {
            std::lock_guard lock(helpers.mutex);
            helpers.stopping = true;
        }
        helpers.wake.notify_all();
        for (std::thread& t : helpers.threads) t.join();
        if (dir) closedir(dir);
    }
};

// What the last search that ended on this thread passed over.
thread_local SkippedEntries tLastSkipped;

// Never destroyed: a listing that was stopped and left behind in a call to a far
// directory may still end its search after the program's exit has begun.
std::mutex& gSearchesMutex = *new std::mutex;
std::unordered_map<HDIR, std::unique_ptr<DirectorySearch>>& gSearches =
    *new std::unordered_map<HDIR, std::unique_ptr<DirectorySearch>>;
HDIR gNextHandle = 16;

DirectorySearch* findSearch(HDIR hdir) {
    std::lock_guard lock(gSearchesMutex);
    const auto it = gSearches.find(hdir);
    return it == gSearches.end() ? nullptr : it->second.get();
}

APIRET errorFromErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        default: return ERROR_PATH_NOT_FOUND;
    }
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Entries that cannot be what the search asks for, told by the directory's own type
// field alone. Links and entries of unknown type must be looked up.
bool excludedByType(const DirectorySearch& search, unsigned char type) {
    switch (type) {
        case DT_REG: return !search.wantFiles;
        case DT_DIR: return !search.wantDirectories;
        case DT_LNK:
        case DT_UNKNOWN: return false;
        default:  // FIFOs, devices, sockets: never listed
            return true;
    }
}

// The hidden temporaries that copies leave while they run (".folvex-....tmp").
bool isOwnTemporary(const char* name) {
    return std::strncmp(name, ".folvex-", 8) == 0;
}

// A file search counts what it passes over that the mask would have let through.
void countPassedOver(DirectorySearch& search, const char* name, ULONG SkippedEntries::*kind) {
    if (search.wantDirectories) return;
    if (!search.matchAll && !matchesFileMask(name, search.mask.c_str())) return;
    ++(search.skipped.*kind);
}

// Reads up to a batch of names that the search could want, judged by name and type.
void readBatch(DirectorySearch& search, Batch& batch) {
    batch.names.clear();
    batch.starts.clear();
    batch.types.clear();
    batch.handedOut = 0;
    while (batch.starts.size() < kBatchNames) {
        const dirent* entry = readdir(search.dir);
        if (!entry) {
            search.endOfDirectory = true;
            break;
        }
        const char* name = entry->d_name;
        // Names that begin with '.' are hidden; a directory search still lists the
        // directory itself and its parent.
        if (name[0] == '.' && !(search.wantDirectories && isDotOrDotDot(name))) {
            if (!isDotOrDotDot(name) && !isOwnTemporary(name))
                countPassedOver(search, name, &SkippedEntries::hidden);
            continue;
        }
        if (excludedByType(search, entry->d_type)) {
            countPassedOver(search, name,
                            entry->d_type == DT_DIR ? &SkippedEntries::directories
                                                    : &SkippedEntries::others);
            continue;
        }
        if (!search.matchAll && !matchesFileMask(name, search.mask.c_str())) continue;
        const std::size_t length = std::strlen(name);
        if (length > kMaxNameLength) continue;
        batch.starts.push_back(std::uint32_t(batch.names.size()));
        batch.types.push_back(entry->d_type);
        batch.names.insert(batch.names.end(), name, name + length + 1);
    }
    batch.found.assign(batch.size(), LookedUp{});
    batch.pieceNames = search.far ? kFarPieceNames : kPieceNames;
    batch.firstLookedUp = 0;
    batch.pieces = (batch.size() + batch.pieceNames - 1) / batch.pieceNames;
    batch.nextPiece.store(0, std::memory_order_relaxed);
}

bool onFarFileSystemType(int fd) {
    struct statfs st;
    if (fstatfs(fd, &st) != 0) return false;
    return std::find(std::begin(kFarFileSystemTypes), std::end(kFarFileSystemTypes),
                     long(st.f_type)) != std::end(kFarFileSystemTypes);
}

// Links are followed: a link counts as what it points to, a dangling one as nothing.
void lookUp(const DirectorySearch& search, Batch& batch, std::size_t i) {
    struct stat st;
    LookedUp& out = batch.found[i];
    if (fstatat(search.dirFd, batch.name(i), &st, 0) != 0) {
        out.passed = Passed::other;
        return;
    }
    const bool isDirectory = S_ISDIR(st.st_mode);
    if (isDirectory ? !search.wantDirectories : !(S_ISREG(st.st_mode) && search.wantFiles)) {
        out.passed = isDirectory ? Passed::directory : Passed::other;
        return;
    }
    out.fits = true;
    out.isDirectory = isDirectory;
    // Only a file system that gives no type costs a second look-up.
    const unsigned char type = batch.types[i];
    struct stat own;
    out.isLink = type == DT_LNK ||
                 (type == DT_UNKNOWN &&
                  fstatat(search.dirFd, batch.name(i), &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISLNK(own.st_mode));
    out.readOnly = (st.st_mode & 0222) == 0;
    out.modified = st.st_mtim.tv_sec;
    out.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    out.accessed = st.st_atim.tv_sec;
    out.size = isDirectory ? 0 : ULONGLONG(st.st_size);
    out.allocated = ULONGLONG(st.st_blocks) * 512;
}

void lookUpPieces(const DirectorySearch& search, Batch& batch) {
    for (std::size_t piece; (piece = batch.nextPiece.fetch_add(1)) < batch.pieces;) {
        const std::size_t begin = batch.firstLookedUp + piece * batch.pieceNames;
        const std::size_t end = std::min(batch.size(), begin + batch.pieceNames);
        for (std::size_t i = begin; i < end; ++i) lookUp(search, batch, i);
    }
}

// Looks up the first names of the first batch on this thread and times them: a
// directory whose type does not give it away is far when they average too long. The
// rest of the batch is then cut into pieces for the number of helpers that suits.
void probeFirstLookUps(DirectorySearch& search, Batch& batch) {
    const std::size_t probes = std::min(kProbeLookUps, batch.size());
    if (probes == 0) return;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < probes; ++i) lookUp(search, batch, i);
    const auto spent = std::chrono::steady_clock::now() - start;
    if (spent > kFarLookUpAverage * probes) search.far = true;
    batch.firstLookedUp = probes;
    batch.pieceNames = search.far ? kFarPieceNames : kPieceNames;
    batch.pieces = (batch.size() - probes + batch.pieceNames - 1) / batch.pieceNames;
}

void helperLoop(DirectorySearch* search) {
    LookUpHelpers& h = search->helpers;
    std::uint64_t seen = 0;
    for (;;) {
        Batch* batch = nullptr;
        {
            std::unique_lock lock(h.mutex);
            h.wake.wait(lock, [&] { return h.stopping || h.generation != seen; });
            if (h.stopping) return;
            seen = h.generation;
            // Woken late: the batch may already be finished without this helper.
            batch = h.batch;
            if (!batch) continue;
            ++h.busy;
        }
        lookUpPieces(*search, *batch);
        {
            std::lock_guard lock(h.mutex);
            --h.busy;
        }
        h.idle.notify_all();
    }
}

// Starts the look-ups of a batch: by the helpers when the batch is large enough to
// share (they are started with the first such batch), else at once on this thread.
void startLookUps(DirectorySearch& search, Batch& batch) {
    LookUpHelpers& h = search.helpers;
    if (batch.pieces > 1 && h.threads.empty()) {
        // Two directories are listed at once; a machine of two cores gets no helpers
        // for a local disk. A far one waits, whatever the cores: this thread is one of
        // the look-ups in flight.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned local = std::min(3u, cores > 2 ? cores / 2 - 1 : 0u);
        const unsigned count = search.far ? kFarLookUpsInFlight - 1 : local;
        for (unsigned i = 0; i < count; ++i) h.threads.emplace_back(helperLoop, &search);
    }
    if (batch.pieces <= 1 || h.threads.empty()) {
        lookUpPieces(search, batch);
        return;
    }
    {
        std::lock_guard lock(h.mutex);
        h.batch = &batch;
        ++h.generation;
    }
    h.wake.notify_all();
}

// Joins in, then waits until no helper works on the batch any more.
void finishLookUps(DirectorySearch& search, Batch& batch) {
    lookUpPieces(search, batch);
    LookUpHelpers& h = search.helpers;
    std::unique_lock lock(h.mutex);
    h.idle.wait(lock, [&] { return h.busy == 0; });
    if (h.batch == &batch) h.batch = nullptr;
}

void fillRecord(const Batch& batch, std::size_t i, FILEFINDBUF3& out) {
    const LookedUp& found = batch.found[i];
    out.oNextEntryOffset = 0;
    // Linux keeps no creation time that stat reports: the last write stands in.
    timeToFileDate(LONGLONG(found.modified), &out.fdateLastWrite, &out.ftimeLastWrite);
    out.nsLastWrite = LONGLONG(found.modifiedNs);
    out.fdateCreation = out.fdateLastWrite;
    out.ftimeCreation = out.ftimeLastWrite;
    if (found.accessed == found.modified) {
        out.fdateLastAccess = out.fdateLastWrite;
        out.ftimeLastAccess = out.ftimeLastWrite;
    } else {
        timeToFileDate(LONGLONG(found.accessed), &out.fdateLastAccess, &out.ftimeLastAccess);
    }
    out.cbFile = found.size;
    out.cbFileAlloc = found.allocated;
    out.attrFile = (found.isDirectory ? FILE_DIRECTORY : FILE_NORMAL) |
                   (found.readOnly ? FILE_READONLY : 0) | (found.isLink ? FILE_LINK : 0);
    const std::size_t length = std::strlen(batch.name(i));
    out.cchName = static_cast<UCHAR>(length);
    std::memcpy(out.achName, batch.name(i), length + 1);
}

// Finds the next entry that fits the search and fills search.pending with it. While
// one batch is handed out, the next is being looked up.
APIRET findNextEntry(DirectorySearch& search) {
    if (!search.started) {
        search.started = true;
        forgetLocalTimeDays();
        search.far = onFarFileSystemType(search.dirFd);
        readBatch(search, search.batches[0]);
        if (!search.far) probeFirstLookUps(search, search.batches[0]);
        startLookUps(search, search.batches[0]);
        finishLookUps(search, search.batches[0]);
        search.current = 0;
    }
    for (;;) {
        Batch& batch = search.batches[search.current];
        if (!search.nextInFlight && !search.endOfDirectory) {
            Batch& next = search.batches[1 - search.current];
            readBatch(search, next);
            startLookUps(search, next);
            search.nextInFlight = true;
        }
        while (batch.handedOut < batch.size()) {
            const std::size_t i = batch.handedOut++;
            if (!batch.found[i].fits) {
                if (batch.found[i].passed != Passed::no && !search.wantDirectories)
                    ++(batch.found[i].passed == Passed::directory ? search.skipped.directories
                                                                  : search.skipped.others);
                continue;
            }
            fillRecord(batch, i, search.pending);
            search.havePending = true;
            return NO_ERROR;
        }
        if (!search.nextInFlight) return ERROR_NO_MORE_FILES;
        Batch& next = search.batches[1 - search.current];
        finishLookUps(search, next);
        search.nextInFlight = false;
        search.current = 1 - search.current;
    }
}

// Hands the pending entry (finding one first if needed) to the caller: one entry per
// call, however many were asked for (a count left at 0 by a failed call asks for one).
APIRET deliverEntry(DirectorySearch& search, PVOID buffer, ULONG cbBuffer, ULONG* count) {
    if (!buffer) {
        *count = 0;
        return ERROR_INVALID_PARAMETER;
    }
    if (!search.havePending) {
        const APIRET rc = findNextEntry(search);
        if (rc != NO_ERROR) {
            *count = 0;
            return rc;
        }
    }
    const std::size_t size = kRecordHeaderSize + search.pending.cchName + 1;
    if (cbBuffer < size) {
        *count = 0;
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(buffer, &search.pending, size);
    search.havePending = false;
    *count = 1;
    return NO_ERROR;
}

}  // namespace

// ---- current directory ---------------------------------------------------------

APIRET DosSetDefaultDisk(ULONG) {
    return NO_ERROR;
}

APIRET DosSetCurrentDir(PCSZ path) {
    if (!path) return ERROR_INVALID_PARAMETER;
    if (std::strlen(path) > kMaxPathLength) return ERROR_FILENAME_EXCED_RANGE;
    return chdir(path) == 0 ? NO_ERROR : errorFromErrno(errno);
}

APIRET DosQueryCurrentDisk(ULONG* drive, ULONG* driveMap) {
    if (drive) *drive = 3;
    if (driveMap) *driveMap = 1u << 2;
    return NO_ERROR;
}

APIRET DosQueryCurrentDir(ULONG drive, PCHAR buffer, ULONG* cbBuffer) {
    if (!cbBuffer || (drive != 0 && drive != 3)) return ERROR_INVALID_PARAMETER;
    const std::string current = queryCurrentDirectory();
    if (current.empty()) return ERROR_PATH_NOT_FOUND;
    const std::string relative = current.substr(1);
    const ULONG needed = ULONG(relative.size() + 1);
    if (!buffer || *cbBuffer < needed) {
        *cbBuffer = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(buffer, relative.c_str(), needed);
    return NO_ERROR;
}

std::string queryCurrentDirectory() {
    char buffer[kMaxPathLength + 1];
    // getcwd marks a directory that is gone or out of reach with a leading "(".
    if (!getcwd(buffer, sizeof buffer) || buffer[0] != '/') return {};
    return buffer;
}

bool canEnterDirectory(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // What chdir asks of the calling process: search permission, for its effective ids.
    return faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

bool isFarDirectory(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool far = isFarDirectory(fd);
    close(fd);
    return far;
}

bool isFarDirectory(int descriptor) {
    if (onFarFileSystemType(descriptor)) return true;
    const auto start = std::chrono::steady_clock::now();
    struct stat st;
    for (std::size_t i = 0; i < kProbeLookUps; ++i) fstatat(descriptor, ".", &st, 0);
    return std::chrono::steady_clock::now() - start > kFarLookUpAverage * kProbeLookUps;
}

// ---- directory search ----------------------------------------------------------

APIRET DosFindFirst(PCSZ pattern, HDIR* hdir, ULONG attributes, PVOID buffer, ULONG cbBuffer,
                    ULONG* count, ULONG level) {
    if (!pattern) return ERROR_INVALID_PARAMETER;
    // The mask is what follows the last '/'.
    const char* slash = std::strrchr(pattern, '/');
    std::string directory;
    if (!slash)
        directory = ".";
    else if (slash == pattern)
        directory = "/";
    else
        directory.assign(pattern, slash);
    if (std::strlen(pattern) > kMaxPathLength) {
        if (count) *count = 0;
        return ERROR_FILENAME_EXCED_RANGE;
    }
    return findFirstInDirectory(directory.c_str(), slash ? slash + 1 : pattern, hdir, attributes,
                                buffer, cbBuffer, count, level);
}

APIRET findFirstInDirectory(PCSZ directory, PCSZ mask, HDIR* hdir, ULONG attributes,
                            PVOID buffer, ULONG cbBuffer, ULONG* count, ULONG level) {
    if (!directory || !mask || !hdir || !count) return ERROR_INVALID_PARAMETER;
    *count = 0;
    if (level != FIL_STANDARD) return ERROR_INVALID_PARAMETER;
    const bool root = std::strcmp(directory, "/") == 0;
    if (std::strlen(directory) + (root ? 0 : 1) + std::strlen(mask) > kMaxPathLength)
        return ERROR_FILENAME_EXCED_RANGE;
    // A handle that names an open search starts that search anew under the same handle.
    const HDIR reused = (*hdir != HDIR_CREATE && DosFindClose(*hdir) == NO_ERROR) ? *hdir : 0;

    auto search = std::make_unique<DirectorySearch>();
    search->mask = mask;
    search->matchAll = search->mask == "*";
    search->wantDirectories = (attributes & FILE_DIRECTORY) != 0;
    search->wantFiles = (attributes & MUST_HAVE_DIRECTORY) == 0;

    search->dir = opendir(directory);
    if (!search->dir) return errorFromErrno(errno);
    search->dirFd = dirfd(search->dir);

    const APIRET rc = deliverEntry(*search, buffer, cbBuffer, count);
    // A search that found nothing is over; one whose first entry did not fit stays
    // open, so that a larger buffer can still take it.
    if (rc != NO_ERROR && rc != ERROR_BUFFER_OVERFLOW) {
        tLastSkipped = search->skipped;
        return rc;
    }
    std::lock_guard lock(gSearchesMutex);
    const HDIR handle = reused ? reused : gNextHandle++;
    gSearches.emplace(handle, std::move(search));
    *hdir = handle;
    return rc;
}

APIRET DosFindNext(HDIR hdir, PVOID buffer, ULONG cbBuffer, ULONG* count) {
    if (!count) return ERROR_INVALID_PARAMETER;
    DirectorySearch* search = findSearch(hdir);
    if (!search) {
        *count = 0;
        return ERROR_INVALID_HANDLE;
    }
    return deliverEntry(*search, buffer, cbBuffer, count);
}

SkippedEntries lastSearchSkipped() {
    return tLastSkipped;
}

APIRET DosFindClose(HDIR hdir) {
    std::unique_ptr<DirectorySearch> search;
    {
        std::lock_guard lock(gSearchesMutex);
        const auto it = gSearches.find(hdir);
        if (it == gSearches.end()) return ERROR_INVALID_HANDLE;
        search = std::move(it->second);
        gSearches.erase(it);
    }
    tLastSkipped = search->skipped;
    return NO_ERROR;
}

bool matchesFileMask(const char* name, const char* mask) {
    return matchesNameMask(name, mask);
}
