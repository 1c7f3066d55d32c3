// The directory scan: one directory into a list of file entries in name order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/app_state.h"
#include "platform/files.h"
#include "platform/name_folding.h"
#include "platform/types.h"

// One file found by the scan. Allocated with room for its name only (the name
// array is cut to cchName + 1 bytes), in the blocks of its list, which the merge
// hands on to the rows.
struct FileEntry {
    FileEntry* next;
    FDATE fdateLastWrite;  // year counted from 1900
    FTIME ftimeLastWrite;
    LONGLONG nsLastWrite;  // exact, for the tolerant time comparison
    ULONGLONG cbFile;
    UCHAR cchName;
    // 1 when a name of its own list differs from it only in letter case or in its
    // Unicode normalization (its key is the same).
    UCHAR caseTwin;
    // 1 when the name's Unicode key (nameKey) follows the name's terminating zero; an
    // ASCII name, or one that is not UTF-8, is its own key.
    UCHAR keyFollows;
    // 1 when the name is a symbolic link; the size and times are its target's.
    UCHAR isLink;
    CHAR achName[kMaxNameLength + 1];
};

// What the entry is ordered and paired by, for compareNameKeys.
inline const char* entryKey(const FileEntry& entry) {
    return entry.keyFollows ? entry.achName + entry.cchName + 1 : entry.achName;
}

// The name order of the whole program: the names' keys (nameKey) by code point, so
// "README" and "readme", "Äpfel" and "äpfel", a composed and a decomposed "Café" sort
// as equal; names that are not UTF-8 by their bytes with only 'A'-'Z' folded.
int compareNames(const char* a, const char* b);
// The same for two entries, from their stored keys.
int compareEntryNames(const FileEntry& a, const FileEntry& b);

// Links entry in at its place in name order (behind equal names); returns 1.
ULONG insertSorted(FileListHead* head, FileEntry* entry);

// Scans directory for files matching appState().fileMask into head; 1 when the
// directory could be entered and every entry stored. Counts are 64-bit and never wrap.
// A failure is shown and IDC_CHANGE_DIR posted (reportScanFailure). The process's
// current directory is neither used nor changed.
ULONG scanDirectory(FileListHead* head, const std::string& directory, ULONG* fileCount,
                    ULONGLONG* byteCount);
// The same with the mask a refresh job took at its start.
ULONG scanDirectory(FileListHead* head, const std::string& directory, const std::string& fileMask,
                    ULONG* fileCount, ULONGLONG* byteCount);

// The scan without its report, safe to run for two directories at once: on failure
// returns 0 with the message for reportScanFailure in *failure.
ULONG listDirectory(FileListHead* head, const std::string& directory, const std::string& fileMask,
                    ULONG* fileCount, ULONGLONG* byteCount, std::string* failure);

// What a running listing shows of itself, and how it is asked to stop.
struct ListingProgress {
    std::atomic<ULONG> files{0};
    std::atomic<bool> stop{false};
};
// The same, counting into progress as it goes; a stop ends it after the entry in hand
// with 0 and no failure text. *skipped, when given, gets what the listing passed over.
ULONG listDirectory(FileListHead* head, const std::string& directory, const std::string& fileMask,
                    ULONG* fileCount, ULONGLONG* byteCount, std::string* failure,
                    ListingProgress* progress, SkippedEntries* skipped = nullptr);
// Shows a scan's failure in the shared warning box and posts IDC_CHANGE_DIR.
void reportScanFailure(const std::string& failure);

// Sorts a list linked in the order found into name order in O(n log n), equal names
// in the order found: the same list that insertSorted gives entry by entry.
void sortFileList(FileListHead* head);

// Sorting moves 16-byte items, not the entries: the first eight folded bytes of the
// name, in an order that compares as the names do, decide most comparisons without
// touching the entry at all.
struct NameSortItem {
    std::uint64_t prefix;
    FileEntry* entry;
};
NameSortItem nameSortItem(FileEntry* entry);
// Sorts the items into name order, equal names in the order given, as sortFileList
// does; spare is room for as many items (unused for 32 or fewer).
void sortByName(NameSortItem* items, NameSortItem* spare, std::size_t count);

// Marks the entries of a list in name order whose name has a twin that differs from it
// only in letter case; returns how many are marked.
ULONG markCaseTwins(FileEntry* first);

// An entry in head's blocks, not yet linked; null when the memory cannot be had.
FileEntry* allocateFileEntry(FileListHead* head, const FILEFINDBUF3& found);
// Empties the list and gives its entries' memory back.
void releaseFileList(FileListHead* head);
// For tests: allocateFileEntry fails once this many more entries have been
// allocated; negative (the start value) for no limit.
void setFileEntryAllocationLimit(long entries);
