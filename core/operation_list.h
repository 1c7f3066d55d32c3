// The files a file function works on: the selected rows of one side.
#pragma once

#include <memory>
#include <string>

#include "core/app_state.h"
#include "platform/types.h"

struct OperationDirectory;

// What a row of a whole tree stands for; one level has files only.
enum class OperationKind : UCHAR { file, directory };

struct OperationItem {
    OperationItem* next = nullptr;
    ULONGLONG size = 0;
    std::string name;  // without directory
    // The row's file on the other side, in its own letter case; empty when the row has
    // none. A copy or move replaces exactly this file, and nothing when there is none:
    // a copy of README onto a partner readme replaces readme, and a README without a
    // partner never replaces a file found there (a case-blind target holds one).
    std::string partnerName;
    // The listing saw the file as a symbolic link: a function refuses it once it is
    // one no more, or once a file became one.
    bool isLink = false;
    // Whole trees. The directory the file is in, or for a directory row the directory
    // itself; null on one level and for a file at the top of a tree. Every path of the
    // row is made from this chain and the name.
    std::shared_ptr<const OperationDirectory> directory;
    OperationKind kind = OperationKind::file;
    // The row's path from the top as reports show it ("src/main.c", "src/old/"); empty
    // on one level, where the name stands alone.
    std::string shownName;
    // Why the function leaves the row alone (a directory and a file of one name, a link
    // to a directory); it is refused with its prompt and this reason.
    std::string refusal;
    // A directory row whose listing left part of it out: the function makes the
    // directory and carries what was listed, and the row fails with this reason.
    std::string incomplete;
    // Written by the operation worker before it reports the file done, so that
    // whoever hears that report knows how this file went.
    bool succeeded = false;
};

// What reports and the progress dialog call the item.
inline const std::string& shownNameOf(const OperationItem& item) {
    return item.shownName.empty() ? item.name : item.shownName;
}

// Which side of a selected row a command works on: the left or the right file, or
// both (compare); none for a command that is no file function.
enum class OperationSide { none, left, right, pair };
OperationSide sideOfCommand(USHORT command);

// Rebuilds appState().operationList from the selected rows for
// appState().currentCommand; returns the number of items.
LONG buildOperationList(HWND container);
// Frees every item of the list.
void freeOperationList(OperationList* list);
