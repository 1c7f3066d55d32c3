// The directory scan: one directory into a list of file entries in name order.
#pragma once

#include <string>

#include "core/app_state.h"
#include "platform/files.h"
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
    UCHAR caseTwin;  // 1 when a name of its own list differs from it only in case
    CHAR achName[kMaxNameLength + 1];
};

// The name order of the whole program: bytes compared after folding 'A'-'Z' to
// 'a'-'z' and nothing else.
int compareNames(const char* a, const char* b);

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
// Shows a scan's failure in the shared warning box and posts IDC_CHANGE_DIR.
void reportScanFailure(const std::string& failure);

// Sorts a list linked in the order found into name order in O(n log n), equal names
// in the order found: the same list that insertSorted gives entry by entry.
void sortFileList(FileListHead* head);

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
