#include "core/scan.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/shared_boxes.h"
#include "core/status_texts.h"
#include "platform/visible_text.h"
#include "platform/window.h"

namespace {

constexpr std::size_t kEntryHeaderSize = offsetof(FileEntry, achName);

inline int compareFolded(const char* a, const char* b) {
    return compareNameKeys(a, b);
}

bool isAscii(const char* name) {
    for (const auto* c = reinterpret_cast<const unsigned char*>(name); *c; ++c)
        if (*c >= 0x80) return false;
    return true;
}

std::uint64_t foldedPrefix(const char* name) {
    std::uint64_t prefix = 0;
    int i = 0;
    for (; i < 8 && name[i]; ++i)
        prefix = (prefix << 8) | foldAsciiLetter(static_cast<unsigned char>(name[i]));
    return prefix << (8 * (8 - i));
}

bool sortsBefore(const NameSortItem& a, const NameSortItem& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    // Equal prefixes: either both names ended inside them (equal names), or the rest
    // decides. A name ends inside its prefix exactly when the last byte is zero.
    if ((a.prefix & 0xFF) == 0) return false;
    return compareFolded(entryKey(*a.entry) + 8, entryKey(*b.entry) + 8) < 0;
}

// Short runs sorted in place first, then merged pairwise between the two arrays; an
// item of the later run goes first only when it sorts strictly before, so equal
// names keep the order found.
void mergeSort(NameSortItem* items, NameSortItem* spare, std::size_t count) {
    constexpr std::size_t kRun = 32;
    for (std::size_t low = 0; low < count; low += kRun) {
        const std::size_t high = std::min(low + kRun, count);
        for (std::size_t j = low + 1; j < high; ++j) {
            const NameSortItem item = items[j];
            std::size_t k = j;
            for (; k > low && sortsBefore(item, items[k - 1]); --k) items[k] = items[k - 1];
            items[k] = item;
        }
    }
    NameSortItem* from = items;
    NameSortItem* to = spare;
    for (std::size_t width = kRun; width < count; width *= 2) {
        for (std::size_t low = 0; low < count; low += 2 * width) {
            const std::size_t middle = std::min(low + width, count);
            const std::size_t high = std::min(low + 2 * width, count);
            std::size_t a = low, b = middle, out = low;
            while (a < middle && b < high)
                to[out++] = sortsBefore(from[b], from[a]) ? from[b++] : from[a++];
            while (a < middle) to[out++] = from[a++];
            while (b < high) to[out++] = from[b++];
        }
        std::swap(from, to);
    }
    if (from != items) std::memcpy(items, from, count * sizeof(NameSortItem));
}

std::atomic<long> gAllocationLimit{-1};

std::size_t entrySize(const FileEntry& entry) {
    std::size_t size = kEntryHeaderSize + entry.cchName + 1;
    if (entry.keyFollows) size += std::strlen(entryKey(entry)) + 1;
    return size;
}

// Copies the sorted entries into blocks of their own in name order, then gives the old
// blocks back. Each later walk through the list (the twins, the pairing, the rows'
// texts) then reads memory in order, instead of jumping to another place for every
// entry. Without room for the copies the list stays as it is.
void layOutInOrder(FileListHead* head) {
    MemoryBlocks ordered;
    FileEntry* first = nullptr;
    FileEntry** link = &first;
    for (const FileEntry* entry = head->next; entry; entry = entry->next) {
        const std::size_t size = entrySize(*entry);
        auto* copy = static_cast<FileEntry*>(allocateFromBlocks(&ordered, size));
        if (!copy) return;
        std::memcpy(static_cast<void*>(copy), entry, size);
        copy->next = nullptr;
        *link = copy;
        link = &copy->next;
    }
    head->next = first;
    releaseBlocks(&head->entries);
    head->entries = std::move(ordered);
}

std::string unreachable(const std::string& directory) {
    return formatText("Couldn't get to %s directory.", visibleText(directory).c_str());
}

}  // namespace

int compareNames(const char* a, const char* b) {
    // Nearly every name is ASCII, and an ASCII name is its own key.
    if (isAscii(a) && isAscii(b)) return compareFolded(a, b);
    return compareFolded(nameKey(a).c_str(), nameKey(b).c_str());
}

int compareEntryNames(const FileEntry& a, const FileEntry& b) {
    return compareFolded(entryKey(a), entryKey(b));
}

ULONG insertSorted(FileListHead* head, FileEntry* entry) {
    FileEntry** link = &head->next;
    while (*link && compareEntryNames(*entry, **link) >= 0) link = &(*link)->next;
    entry->next = *link;
    *link = entry;
    return 1;
}

// A stable sort of an array of the entries, then the links laid anew in its order:
// the list is never walked node by node while sorting. The two arrays come from
// blocks of their own, given back to the system at once when the sort is done.
void sortFileList(FileListHead* head) {
    std::size_t count = 0;
    for (const FileEntry* e = head->next; e; e = e->next) ++count;
    if (count < 2) return;
    MemoryBlocks arrays;
    auto* items =
        static_cast<NameSortItem*>(allocateFromBlocks(&arrays, count * sizeof(NameSortItem)));
    auto* spare =
        static_cast<NameSortItem*>(allocateFromBlocks(&arrays, count * sizeof(NameSortItem)));
    if (!items || !spare) {
        // Without room for the arrays, the slow way, which needs none.
        FileEntry* entry = head->next;
        head->next = nullptr;
        while (entry) {
            FileEntry* next = entry->next;
            insertSorted(head, entry);
            entry = next;
        }
        return;
    }
    std::size_t i = 0;
    for (FileEntry* e = head->next; e; e = e->next) items[i++] = {foldedPrefix(entryKey(*e)), e};
    mergeSort(items, spare, count);
    FileEntry** link = &head->next;
    for (i = 0; i < count; ++i) {
        *link = items[i].entry;
        link = &items[i].entry->next;
    }
    *link = nullptr;
}

NameSortItem nameSortItem(FileEntry* entry) {
    return {foldedPrefix(entryKey(*entry)), entry};
}

void sortByName(NameSortItem* items, NameSortItem* spare, std::size_t count) {
    mergeSort(items, spare, count);
}

ULONG markCaseTwins(FileEntry* first) {
    ULONG marked = 0;
    for (FileEntry* entry = first; entry && entry->next; entry = entry->next) {
        FileEntry* next = entry->next;
        if (compareEntryNames(*entry, *next) != 0) continue;
        if (!entry->caseTwin) ++marked;
        entry->caseTwin = 1;
        next->caseTwin = 1;
        ++marked;
    }
    return marked;
}

FileEntry* allocateFileEntry(FileListHead* head, const FILEFINDBUF3& found) {
    long limit = gAllocationLimit.load(std::memory_order_relaxed);
    if (limit == 0) return nullptr;
    if (limit > 0) gAllocationLimit.store(limit - 1, std::memory_order_relaxed);
    // The key is made once here, on the scan's thread, so that sorting and pairing a
    // million names never fold one twice.
    const std::string_view name(found.achName, found.cchName);
    std::string key;
    if (needsUnicodeKey(name)) key = nameKey(name);
    const bool keyFollows = !key.empty() && key != name;
    const std::size_t keySize = keyFollows ? key.size() + 1 : 0;
    auto* entry = static_cast<FileEntry*>(
        allocateFromBlocks(&head->entries, kEntryHeaderSize + found.cchName + 1 + keySize));
    if (!entry) return nullptr;
    entry->next = nullptr;
    entry->fdateLastWrite = found.fdateLastWrite;
    entry->ftimeLastWrite = found.ftimeLastWrite;
    entry->nsLastWrite = found.nsLastWrite;
    entry->caseTwin = 0;
    entry->keyFollows = keyFollows ? 1 : 0;
    entry->isLink = (found.attrFile & FILE_LINK) ? 1 : 0;
    entry->cbFile = found.cbFile;
    entry->cchName = found.cchName;
    std::memcpy(entry->achName, found.achName, found.cchName);
    entry->achName[found.cchName] = '\0';
    if (keyFollows) std::memcpy(entry->achName + found.cchName + 1, key.c_str(), keySize);
    return entry;
}

void releaseFileList(FileListHead* head) {
    head->next = nullptr;
    releaseBlocks(&head->entries);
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
    std::string failure;
    const ULONG result = listDirectory(head, directory, fileMask, fileCount, byteCount, &failure);
    if (!result) reportScanFailure(failure);
    return result;
}

void reportScanFailure(const std::string& failure) {
    showWarning(HWND_DESKTOP, kProgramTitle, failure.c_str());
    WinPostMsg(appState().hwndClient, WM_COMMAND, MPFROMSHORT(IDC_CHANGE_DIR), MPVOID);
}

ULONG listDirectory(FileListHead* head, const std::string& directory, const std::string& fileMask,
                    ULONG* fileCount, ULONGLONG* byteCount, std::string* failure) {
    return listDirectory(head, directory, fileMask, fileCount, byteCount, failure, nullptr);
}

ULONG listDirectory(FileListHead* head, const std::string& directory, const std::string& fileMask,
                    ULONG* fileCount, ULONGLONG* byteCount, std::string* failure,
                    ListingProgress* progress, SkippedEntries* skipped) {
    // Nothing the previous merge left is kept.
    releaseFileList(head);
    head->listed = DirectoryIdentity{};
    *fileCount = 0;
    *byteCount = 0;
    if (skipped) *skipped = SkippedEntries{};

    // The directory is never made current: that would hold it busy (a stick could not
    // be unmounted) and two scans at once would fight over it. It is checked for what
    // entering it needs instead, and searched by its full path.
    const std::string pattern = joinPath(directory, fileMask);
    // A search that does not fit the platform's path limit is as unreachable as a
    // directory that cannot be entered.
    if (directory.size() > kMaxPathLength || pattern.size() > kMaxPathLength ||
        !canEnterDirectory(directory)) {
        *failure = unreachable(directory);
        return 0;
    }

    // Which directory is listed, before and after: a name that led elsewhere meanwhile
    // gives a listing no run may act on.
    head->listed.known = queryDirectoryIdentity(directory.c_str(), &head->listed.device,
                                                &head->listed.inode) == TRUE;

    FILEFINDBUF3 found;
    HDIR hdir = HDIR_CREATE;
    ULONG count = 1;
    // The directory and the mask go apart: a '/' in the mask must not lead the search
    // into another directory.
    APIRET rc = findFirstInDirectory(directory.c_str(), fileMask.c_str(), &hdir, FILE_NORMAL,
                                     &found, sizeof found, &count, FIL_STANDARD);
    // Nothing matching is an empty directory; a directory that can be entered but not
    // read must not pass for an empty one.
    if (rc != NO_ERROR && rc != ERROR_NO_MORE_FILES) {
        *failure = unreachable(directory);
        return 0;
    }
    // The entries are linked in the order found and sorted once at the end: the same
    // list as inserting each in turn, without a walk from the head each time.
    bool failed = false;
    FileEntry** tail = &head->next;
    const bool opened = rc == NO_ERROR;
    while (rc == NO_ERROR) {
        *fileCount += 1;
        *byteCount += found.cbFile;
        FileEntry* entry = allocateFileEntry(head, found);
        if (!entry) {
            *failure = "Memory allocation failed.";
            failed = true;
            break;
        }
        // The year comes counted from 1980 and is held counted from 1900.
        entry->fdateLastWrite.year = static_cast<USHORT>(entry->fdateLastWrite.year + 80);
        *tail = entry;
        tail = &entry->next;
        if (progress) {
            progress->files.store(*fileCount, std::memory_order_relaxed);
            if (progress->stop.load(std::memory_order_relaxed)) {
                failure->clear();
                failed = true;
                break;
            }
        }
        count = 1;
        rc = DosFindNext(hdir, &found, sizeof found, &count);
    }
    if (opened) DosFindClose(hdir);
    if (skipped && !failed) *skipped = lastSearchSkipped();
    ULONGLONG device = 0, inode = 0;
    if (!queryDirectoryIdentity(directory.c_str(), &device, &inode) ||
        device != head->listed.device || inode != head->listed.inode)
        head->listed = DirectoryIdentity{0, 0, true};
    sortFileList(head);
    layOutInOrder(head);
    return failed ? 0 : 1;
}
