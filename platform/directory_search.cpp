// The current directory and directory searches.
//
// There are no drives: the process's current directory is the current drive and
// directory at once. A search lists one directory through a DIR stream of its own,
// so that searches never share state and never depend on the current directory
// once they are open.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/files.h"

namespace {

// The part of a result record in front of its name; a record takes this much room
// plus the name and its terminator.
constexpr std::size_t kRecordHeaderSize = offsetof(FILEFINDBUF3, achName);

struct DirectorySearch {
    DIR* dir = nullptr;
    int dirFd = -1;
    std::string mask;
    bool matchAll = false;  // the mask "*": no name needs to be looked at
    bool wantFiles = false;
    bool wantDirectories = false;
    // An entry found but not yet handed out (the caller's buffer was too small): kept
    // so that it is neither lost nor looked up a second time.
    bool havePending = false;
    FILEFINDBUF3 pending{};

    ~DirectorySearch() {
        if (dir) closedir(dir);
    }
};

std::mutex gSearchesMutex;
std::unordered_map<HDIR, std::unique_ptr<DirectorySearch>> gSearches;
HDIR gNextHandle = 16;

DirectorySearch* findSearch(HDIR hdir) {
    std::lock_guard lock(gSearchesMutex);
    const auto it = gSearches.find(hdir);
    return it == gSearches.end() ? nullptr : it->second.get();
}

inline unsigned char foldLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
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

// Reads on until an entry fits the search and fills search.pending with it.
APIRET findNextEntry(DirectorySearch& search) {
    for (;;) {
        const dirent* entry = readdir(search.dir);
        if (!entry) return ERROR_NO_MORE_FILES;
        const char* name = entry->d_name;
        // Names that begin with '.' are hidden; a directory search still lists the
        // directory itself and its parent.
        if (name[0] == '.' && !(search.wantDirectories && isDotOrDotDot(name))) continue;
        if (excludedByType(search, entry->d_type)) continue;
        if (!search.matchAll && !matchesFileMask(name, search.mask.c_str())) continue;

        // Links are followed: a link counts as what it points to, a dangling one as
        // nothing at all.
        struct stat st;
        if (fstatat(search.dirFd, name, &st, 0) != 0) continue;
        const bool isDirectory = S_ISDIR(st.st_mode);
        if (isDirectory ? !search.wantDirectories : !(S_ISREG(st.st_mode) && search.wantFiles))
            continue;

        const std::size_t length = std::strlen(name);
        if (length > kMaxNameLength) continue;
        FILEFINDBUF3& out = search.pending;
        out.oNextEntryOffset = 0;
        // Linux keeps no creation time that stat reports: the last write stands in.
        timeToFileDate(LONGLONG(st.st_mtim.tv_sec), &out.fdateLastWrite, &out.ftimeLastWrite);
        out.nsLastWrite = LONGLONG(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        out.fdateCreation = out.fdateLastWrite;
        out.ftimeCreation = out.ftimeLastWrite;
        if (st.st_atim.tv_sec == st.st_mtim.tv_sec) {
            out.fdateLastAccess = out.fdateLastWrite;
            out.ftimeLastAccess = out.ftimeLastWrite;
        } else {
            timeToFileDate(LONGLONG(st.st_atim.tv_sec), &out.fdateLastAccess, &out.ftimeLastAccess);
        }
        out.cbFile = isDirectory ? 0 : ULONGLONG(st.st_size);
        out.cbFileAlloc = ULONGLONG(st.st_blocks) * 512;
        out.attrFile = (isDirectory ? FILE_DIRECTORY : FILE_NORMAL) |
                       ((st.st_mode & 0222) == 0 ? FILE_READONLY : 0);
        out.cchName = static_cast<UCHAR>(length);
        std::memcpy(out.achName, name, length + 1);
        search.havePending = true;
        return NO_ERROR;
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
    if (rc != NO_ERROR && rc != ERROR_BUFFER_OVERFLOW) return rc;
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

APIRET DosFindClose(HDIR hdir) {
    std::unique_ptr<DirectorySearch> search;
    {
        std::lock_guard lock(gSearchesMutex);
        const auto it = gSearches.find(hdir);
        if (it == gSearches.end()) return ERROR_INVALID_HANDLE;
        search = std::move(it->second);
        gSearches.erase(it);
    }
    return NO_ERROR;
}

// Greedy matching: a '*' first takes nothing, and on a mismatch the last '*' takes
// one byte more. No recursion, and at most name length times mask length steps.
bool matchesFileMask(const char* name, const char* mask) {
    const auto* n = reinterpret_cast<const unsigned char*>(name);
    const auto* m = reinterpret_cast<const unsigned char*>(mask);
    const unsigned char* starMask = nullptr;
    const unsigned char* starName = nullptr;
    while (*n) {
        if (*m == '*') {
            while (*m == '*') ++m;
            if (!*m) return true;
            starMask = m;
            starName = n;
        } else if (*m && (*m == '?' || foldLetter(*m) == foldLetter(*n))) {
            ++m;
            ++n;
        } else if (starMask) {
            m = starMask;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (*m == '*') ++m;
    return *m == '\0';
}
