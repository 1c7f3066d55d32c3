// The files a file function works on: the selected rows of one side.
#pragma once

#include <string>

#include "core/app_state.h"
#include "platform/types.h"

struct OperationItem {
    OperationItem* next = nullptr;
    ULONGLONG size = 0;
    std::string name;  // without directory
};

// Rebuilds appState().operationList from the selected rows for
// appState().currentCommand; returns the number of items.
LONG buildOperationList(HWND container);
// Frees every item of the list.
void freeOperationList(OperationList* list);
