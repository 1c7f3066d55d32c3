// Pairs two lists of entries in name order into the files of each row: a name pairs
// with the same name where one exists, then with the same name in another Unicode
// normalization where that spelling is alone on each side, and in another letter case
// only where the name is alone on both sides. Works on any two sorted lists (one
// directory's), whatever shows the rows.
#pragma once

#include <deque>
#include <utility>

struct FileEntry;

// The files of one row: either side may be missing.
using RowFiles = std::pair<FileEntry*, FileEntry*>;

// Where a pairing of two lists stands. The lists are read, never changed.
struct NamePairing {
    FileEntry* left = nullptr;
    FileEntry* right = nullptr;
    std::deque<RowFiles> pending;  // the rest of a group of names that fold alike
};

// Starts the pairing of two lists sorted by compareEntryNames.
NamePairing startNamePairing(FileEntry* left, FileEntry* right);

// The files of the next row, in the order of both lists, a left file before a right
// one within names that fold alike; false when both lists are done.
bool nextRowFiles(NamePairing* pairing, RowFiles* row);
