#include "core/scan.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/shared_boxes.h"
#include "platform/window.h"

namespace {

constexpr std::size_t kEntryHeaderSize = offsetof(FileEntry, achName);

// Only 'A'-'Z' fold; every other byte, 128-255 included, stays as it is.
struct FoldTable {
    unsigned char map[256];
    constexpr FoldTable() : map() {
        for (int c = 0; c < 256; ++c)
            map[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
};
constexpr FoldTable kFold;

inline int compareFolded(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && kFold.map[*x] == kFold.map[*y]) {
        ++x;
        ++y;
    }
    return int(kFold.map[*x]) - int(kFold.map[*y]);
}

// Merges two sorted runs; on equal names the earlier run goes first, which keeps
// the sort stable.
FileEntry* mergeRuns(FileEntry* earlier, FileEntry* later) {
    FileEntry* result = nullptr;
    FileEntry** link = &result;
    while (earlier && later) {
        if (compareFolded(later->achName, earlier->achName) < 0) {
            *link = later;
            link = &later->next;
            later = later->next;
        } else {
            *link = earlier;
            link = &earlier->next;
            earlier = earlier->next;
        }
    }
    *link = earlier ? earlier : later;
    return result;
}

std::atomic<long> gAllocationLimit{-1};

void failScan(const std::string& text) {
    showWarning(HWND_DESKTOP, kProgramTitle, text.c_str());
}

// The search takes a full path, so that a relative one (which the program does not
// hand in, but a caller might) is made absolute before the current directory moves.
std::string absolutePath(const std::string& directory) {
    if (!directory.empty() && directory.front() == '/') return directory;
    return joinPath(queryCurrentDirectory(), directory);
}

bool enterDirectory(const std::string& directory) {
    if (directory.size() > kMaxPathLength) return false;
    DosSetDefaultDisk(3);
    return DosSetCurrentDir(directory.c_str()) == NO_ERROR;
}

}  // namespace

int compareNames(const char* a, const char* b) {
    return compareFolded(a, b);
}

ULONG insertSorted(FileListHead* head, FileEntry* entry) {
    FileEntry** link = &head->next;
    while (*link && compareFolded(entry->achName, (*link)->achName) >= 0) link = &(*link)->next;
    entry->next = *link;
    *link = entry;
    return 1;
}

// A bottom-up merge sort: bins[i] holds a sorted run of 2^i entries, filled like a
// binary counter, so every entry takes part in log2(n) merges and the runs being
// merged are the ones touched last.
void sortFileList(FileListHead* head) {
    FileEntry* bins[64] = {};
    int used = 0;
    FileEntry* entry = head->next;
    while (entry) {
        FileEntry* carry = entry;
        entry = entry->next;
        carry->next = nullptr;
        int i = 0;
        for (; bins[i]; ++i) {
            carry = mergeRuns(bins[i], carry);
            bins[i] = nullptr;
        }
        bins[i] = carry;
        if (i >= used) used = i + 1;
    }
    // Higher bins hold entries found earlier.
    FileEntry* sorted = nullptr;
    for (int i = 0; i < used; ++i)
        if (bins[i]) sorted = mergeRuns(bins[i], sorted);
    head->next = sorted;
}

FileEntry* allocateFileEntry(const FILEFINDBUF3& found) {
    long limit = gAllocationLimit.load(std::memory_order_relaxed);
    if (limit == 0) return nullptr;
    if (limit > 0) gAllocationLimit.store(limit - 1, std::memory_order_relaxed);
    auto* entry = static_cast<FileEntry*>(std::malloc(kEntryHeaderSize + found.cchName + 1));
    if (!entry) return nullptr;
    entry->next = nullptr;
    entry->fdateLastWrite = found.fdateLastWrite;
    entry->ftimeLastWrite = found.ftimeLastWrite;
    entry->cbFile = found.cbFile;
    entry->cchName = found.cchName;
    std::memcpy(entry->achName, found.achName, found.cchName);
    entry->achName[found.cchName] = '\0';
    return entry;
}

void freeFileEntry(FileEntry* entry) {
    std::free(entry);
}

void setFileEntryAllocationLimit(long entries) {
    gAllocationLimit.store(entries, std::memory_order_relaxed);
}

ULONG scanDirectory(FileListHead* head, const std::string& directory, ULONG* fileCount,
                    ULONGLONG* byteCount) {
    return scanDirectory(head, directory, appState().fileMask, fileCount, byteCount);
}

ULONG scanDirectory(FileListHead* head, const std::string& directory, const std::string& fileMask,
                    ULONG* fileCount, ULONGLONG* byteCount) {
    // The previous merge has freed the entries already.
    head->next = nullptr;
    *fileCount = 0;
    *byteCount = 0;

    const std::string fullPath = absolutePath(directory);
    const std::string pattern = joinPath(fullPath, fileMask);
    bool failed = false;
    // A search that does not fit the platform's path limit is as unreachable as a
    // directory that cannot be entered.
    if (pattern.size() > kMaxPathLength || !enterDirectory(fullPath)) {
        failScan("Couldn't get to " + directory + " directory.");
        failed = true;
    }

    if (!failed) {
        FILEFINDBUF3 found;
        HDIR hdir = HDIR_CREATE;
        ULONG count = 1;
        // The directory and the mask go apart: a '/' in the mask must not lead the
        // search into another directory.
        APIRET rc = findFirstInDirectory(fullPath.c_str(), fileMask.c_str(), &hdir, FILE_NORMAL,
                                         &found, sizeof found, &count, FIL_STANDARD);
        // Nothing matching is an empty directory; a directory that was entered but
        // cannot be read must not pass for an empty one.
        if (rc != NO_ERROR && rc != ERROR_NO_MORE_FILES) {
            failScan("Couldn't get to " + directory + " directory.");
            failed = true;
        }
        // The entries are linked in the order found and sorted once at the end: the
        // same list as inserting each in turn, without a walk from the head each time.
        FileEntry** tail = &head->next;
        const bool opened = rc == NO_ERROR;
        while (rc == NO_ERROR) {
            *fileCount += 1;
            *byteCount += found.cbFile;
            FileEntry* entry = allocateFileEntry(found);
            if (!entry) {
                failScan("Memory allocation failed.");
                failed = true;
                break;
            }
            // The year comes counted from 1980 and is held counted from 1900.
            entry->fdateLastWrite.year = static_cast<USHORT>(entry->fdateLastWrite.year + 80);
            *tail = entry;
            tail = &entry->next;
            count = 1;
            rc = DosFindNext(hdir, &found, sizeof found, &count);
        }
        if (opened) DosFindClose(hdir);
        sortFileList(head);
    }

    if (failed) WinPostMsg(appState().hwndClient, WM_COMMAND, MPFROMSHORT(IDC_CHANGE_DIR), MPVOID);
    return failed ? 0 : 1;
}
