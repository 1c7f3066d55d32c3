// The directory scan: one directory into a list of file entries in name order.
#pragma once

#include <string>

#include "core/app_state.h"
#include "platform/files.h"
#include "platform/types.h"

// One file found by the scan. Allocated with room for its name only (the name
// array is cut to cchName + 1 bytes), owned by its list until the merge frees it
// with freeFileEntry.
struct FileEntry {
    FileEntry* next;
    FDATE fdateLastWrite;  // year counted from 1900
    FTIME ftimeLastWrite;
    ULONGLONG cbFile;
    UCHAR cchName;
    CHAR achName[kMaxNameLength + 1];
};

// The name order of the whole program: bytes compared after folding 'A'-'Z' to
// 'a'-'z' and nothing else.
int compareNames(const char* a, const char* b);

// Links entry in at its place in name order (behind equal names); returns 1.
ULONG insertSorted(FileListHead* head, FileEntry* entry);

// Scans directory for files matching appState().fileMask into head; 1 when the
// directory was entered and every entry stored. Counts are 64-bit and never wrap.
ULONG scanDirectory(FileListHead* head, const std::string& directory, ULONG* fileCount,
                    ULONGLONG* byteCount);

// Sorts a list linked in the order found into name order in O(n log n), equal names
// in the order found: the same list that insertSorted gives entry by entry.
void sortFileList(FileListHead* head);

// Null when the memory cannot be had.
FileEntry* allocateFileEntry(const FILEFINDBUF3& found);
void freeFileEntry(FileEntry* entry);
// For tests: allocateFileEntry fails once this many more entries have been
// allocated; negative (the start value) for no limit.
void setFileEntryAllocationLimit(long entries);
