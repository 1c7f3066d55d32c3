// The files a file function works on: the selected rows of one side.
#pragma once

#include <string>

#include "core/app_state.h"
#include "platform/types.h"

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
    // Written by the operation worker before it reports the file done, so that
    // whoever hears that report knows how this file went.
    bool succeeded = false;
};

// Rebuilds appState().operationList from the selected rows for
// appState().currentCommand; returns the number of items.
LONG buildOperationList(HWND container);
// Frees every item of the list.
void freeOperationList(OperationList* list);
