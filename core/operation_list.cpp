/*
 * Turns the selected rows of a container into the linked list in appState().operationList. The
 * current command decides the side, the side decides which half of each row supplies an item, and
 * rows without a file there are left out. The first selected row decides whether the tree builder
 * takes over the whole selection. Each rebuild here frees the former list first, so item pointers
 * kept from it are then invalid.
 */
#include "core/operation_list.h"

#include <new>

#include "core/compare_merge.h"
#include "core/selection_tracking.h"
#include "core/tree_rows.h"

namespace {

using Side = OperationSide;

}  // namespace

OperationSide sideOfCommand(USHORT command) {
    switch (command) {
        case IDC_COMPARE: return Side::pair;
        // A copy or move belongs to the side it reads from, so copying to the right works on left
        // files.
        case IDC_COPY_TO_RIGHT:
        case IDC_LEFT_OPEN:
        case IDC_LEFT_EDIT:
        case IDC_MOVE_TO_RIGHT:
        case IDC_LEFT_DELETE:
        case IDC_LEFT_PROTECT:
        case IDC_LEFT_UNPROTECT: return Side::left;
        case IDC_COPY_TO_LEFT:
        case IDC_RIGHT_OPEN:
        case IDC_RIGHT_EDIT:
        case IDC_MOVE_TO_LEFT:
        case IDC_RIGHT_DELETE:
        case IDC_RIGHT_PROTECT:
        case IDC_RIGHT_UNPROTECT: return Side::right;
        default: return Side::none;
    }
}

namespace {

// The name and size a row gives for the side, or false when it gives no file.
bool fileOfRow(Side side, const CompareRow& row, const char** name, const char** partner,
               ULONGLONG* size, bool* isLink) {
    switch (side) {
        // A compare needs both files, then shares the left case: the item carries the left name,
        // size and link flag, with the right name as partner.
        case Side::pair:
            if (!row.leftName || !row.rightName) return false;
            [[fallthrough]];
        case Side::left:
            if (!row.leftName) return false;
            *name = row.leftName;
            *partner = row.rightName;
            *size = row.leftSize;
            *isLink = row.leftIsLink;
            return true;
        case Side::right:
            if (!row.rightName) return false;
            *name = row.rightName;
            *partner = row.leftName;
            *size = row.rightSize;
            *isLink = row.rightIsLink;
            return true;
        default: return false;
    }
}

}  // namespace

void freeOperationList(OperationList* list) {
    OperationItem* item = list->first;
    while (item) {
        // Read before the delete, since the link lives in the item being freed.
        OperationItem* next = item->next;
        delete item;
        item = next;
    }
    // The builder appends at first and adds to byteTotal, so both must start from zero.
    list->first = nullptr;
    list->byteTotal = 0;
}

LONG buildOperationList(HWND container) {
    // A tree's rows name their files by their directory chains, never by their texts.
    if (const MINIRECORDCORE* first = querySelectedRecord(container, nullptr);
        first && reinterpret_cast<const CompareRow*>(first)->treePair)
        return buildTreeRowsOperationList(container);
    OperationList& list = appState().operationList;
    freeOperationList(&list);
    const Side side = sideOfCommand(appState().currentCommand);
    LONG count = 0;
    // Points at the link to fill next, first the list's head and then the last item's next, so
    // items keep selection order and an empty list needs no special case.
    OperationItem** tail = &list.first;
    try {
        for (MINIRECORDCORE* record = querySelectedRecord(container, nullptr); record;
             record = querySelectedRecord(container, record)) {
            const char* name = nullptr;
            const char* partner = nullptr;
            ULONGLONG size = 0;
            bool isLink = false;
            // With Side::none every row is skipped and the count stays 0.
            if (!fileOfRow(side, *reinterpret_cast<CompareRow*>(record), &name, &partner, &size,
                           &isLink))
                continue;
            auto* item = new OperationItem;
            item->size = size;
            item->name = name;
            // A std::string must not be assigned a null pointer; without a partner the name stays
            // empty.
            if (partner) item->partnerName = partner;
            item->isLink = isLink;
            *tail = item;
            tail = &(*tail)->next;
            ++count;
            list.byteTotal += size;
        }
    } catch (const std::bad_alloc&) {
        // A list short of some selected files would let a function skip them unseen:
        // nothing runs instead.
        freeOperationList(&list);
        return 0;
    }
    return count;
}
