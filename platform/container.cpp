// The container control's window procedure: records, columns, emphasis and the
// catch-up of the view.
//
// A refresh sends hundreds of thousands of requests one by one from a worker
// thread, so every request on rows is O(1) (removing a row from the middle is the
// exception) and none of them touches the view: the view is told once, when the
// program invalidates (catchUp).
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/container_internal.h"
#include "platform/window_internal.h"

namespace {

// Counts the records that allocRecords has handed out and that are not freed yet, in all
// containers together, inserted or not.
std::size_t gLiveRecords = 0;

// Null until newState has run for the window, and null again once freeClassData has deleted the
// state; containerProc checks for that first.
ContainerState* stateOf(HWND hwnd) {
    return static_cast<ContainerState*>(hwnd->classData);
}

// A record and its prefix are one block of memory: the program only ever gets the address behind
// the prefix, and the prefix is found again by stepping back from there.
MINIRECORDCORE* recordOfPrefix(RecordPrefix* prefix) {
    return reinterpret_cast<MINIRECORDCORE*>(reinterpret_cast<char*>(prefix) +
                                             sizeof(RecordPrefix));
}

// An order parameter is either the address of a real record or column or a small constant such as
// CMA_FIRST cast to a pointer, so it is compared as a number and never followed here.
bool isOrder(const void* p, ULONG cma) {
    return reinterpret_cast<std::uintptr_t>(p) == cma;
}

// Values up to 0xFFFF are order constants or null and not addresses, so they are turned away
// before the prefix is read. For a larger value the memory in front of it must be readable, since
// the magic is looked up there.
bool isOwnAllocation(MINIRECORDCORE* record) {
    return record && reinterpret_cast<std::uintptr_t>(record) > 0xFFFF &&
           prefixOf(record)->magic == RecordPrefix::kMagic;
}

// The owner is set when a record is inserted and cleared when it is removed, so this answers in
// O(1) whether the record is in this very container, without searching the rows.
bool isInsertedHere(const ContainerState* s, MINIRECORDCORE* record) {
    return isOwnAllocation(record) && prefixOf(record)->owner == s;
}

// The same test as for records, on the prefix that allocFields puts in front of a column.
bool isOwnField(FIELDINFO* field) {
    return field && reinterpret_cast<std::uintptr_t>(field) > 0xFFFF &&
           fieldPrefixOf(field)->magic == FieldPrefix::kMagic;
}

// The size of the whole block: prefix, record and the program's own bytes behind it. Allocation
// and release both compute it here, so the two always agree for the same cbData.
std::size_t recordSize(std::size_t cbData) {
    return sizeof(RecordPrefix) + sizeof(MINIRECORDCORE) + cbData;
}

// The magic is cleared so that the block no longer passes as a record, but cbData has to stay
// intact until the size for the release has been worked out from it.
void freeRecordMemory(MINIRECORDCORE* record) {
    RecordPrefix* prefix = prefixOf(record);
    prefix->magic = 0;
    freeRecordMemoryOf(prefix, recordSize(prefix->cbData));
    --gLiveRecords;
}

// The block came from calloc at the prefix, so the prefix and not the column's own address goes to
// free.
void freeFieldMemory(FIELDINFO* field) {
    FieldPrefix* prefix = fieldPrefixOf(field);
    prefix->magic = 0;
    std::free(prefix);
}

// A slot is an index into s->records, counting the emptied places before s->front. The parameter
// must not be below s->front, because those places hold null and have no prefix to write to.
void renumberFrom(ContainerState* s, std::size_t first) {
    for (std::size_t i = first; i < s->records.size(); ++i) prefixOf(s->records[i])->slot = i;
    // Slots moved: widen the bounds rather than track them through the move.
    s->firstSelectedHint = s->front;
    // Both bounds are inclusive slots. Too wide a range only costs nextSelectedFrom a longer walk;
    // too narrow a one would make it miss selected rows.
    s->lastSelectedHint = s->records.empty() ? 0 : s->records.size() - 1;
}

// Rows moved under the view's feet: one repaint shows it, and it is asked for only
// once until the next catch-up.
void markStructureDirty(ContainerState* s) {
    if (s->structureDirty) return;
    s->structureDirty = true;
    if (s->view) repaintRow(s->view, std::size_t(-1));
}

// The row at s->front has no record before it, so there is no link to mend in that case.
void relinkAround(ContainerState* s, std::size_t slot) {
    // The record before slot points to the record at slot (or nothing past the end).
    if (slot > s->front) {
        MINIRECORDCORE* next = slot < s->records.size() ? s->records[slot] : nullptr;
        s->records[slot - 1]->preccNextRecord = next;
    }
}

// The value is copied byte by byte with memcpy because offStruct need not be aligned for an
// eight-byte number. A column that does not fit into the record's data counts as 0.
ULONGLONG numberIn(const MINIRECORDCORE* record, const FIELDINFO* field) {
    ULONGLONG value = 0;
    if (fieldFits(record, field->offStruct, sizeof value))
        std::memcpy(&value, reinterpret_cast<const char*>(record) + field->offStruct, sizeof value);
    return value;
}

// The largest value only grows here, and removing a row does not lower it: with rows 5 and 900, it
// stays 900 after the second is gone. Take it as an upper bound for the present rows, not as their
// exact maximum.
void noteNumbers(ContainerState* s, const MINIRECORDCORE* record) {
    for (FIELDINFO* field : s->numberColumns) {
        FieldPrefix* prefix = fieldPrefixOf(field);
        prefix->largest = std::max(prefix->largest, numberIn(record, field));
    }
}

// The number columns, each with the largest value of the rows there are now when
// it has just become one.
void refreshNumberColumns(ContainerState* s) {
    s->numberColumns.clear();
    for (FIELDINFO* field : s->columns) {
        FieldPrefix* prefix = fieldPrefixOf(field);
        // One is added to the offset so that a number column at offset 0 (kind 1) differs from a
        // column that is no number column (kind 0).
        const ULONG kind = field->flData & CFA_ULONG ? field->offStruct + 1 : 0;
        // All rows are scanned only when a column becomes a number column or its offset changes.
        // After that noteNumbers keeps the value up to date with each inserted row, so a catch-up
        // does not pay for the scan again.
        if (kind && prefix->numberKindSeen != kind) {
            prefix->largest = 0;
            for (std::size_t i = s->front; i < s->records.size(); ++i)
                prefix->largest = std::max(prefix->largest, numberIn(s->records[i], field));
        }
        // This is stored for kind 0 too: a column that stops being a number column and later
        // becomes one again must be scanned afresh, since noteNumbers passed it over in between.
        prefix->numberKindSeen = kind;
        if (kind) s->numberColumns.push_back(field);
    }
}

// Called when the last row has gone, the one moment at which the largest value is known without a
// scan. numberKindSeen stays, so the rows that follow are counted by noteNumbers alone.
void forgetNumbers(ContainerState* s) {
    for (FIELDINFO* field : s->numberColumns) fieldPrefixOf(field)->largest = 0;
}

// Drops the places that removals at the front left empty, so that afterwards slot and row number
// are the same. With front 3 and 10 slots, 7 remain and the record in slot 5 moves to slot 2. This
// touches every row, which is why it waits for a catch-up instead of running with each removal.
void compactRecords(ContainerState* s) {
    if (s->front == 0) return;
    const std::size_t removed = s->front;
    s->records.erase(s->records.begin(), s->records.begin() + std::ptrdiff_t(removed));
    s->front = 0;
    for (std::size_t i = 0; i < s->records.size(); ++i) prefixOf(s->records[i])->slot = i;
    // The bounds move with the slots.
    s->firstSelectedHint = s->firstSelectedHint > removed ? s->firstSelectedHint - removed : 0;
    // A bound that lay within the dropped places becomes 0; otherwise it moves down by as many
    // slots as its record did.
    s->lastSelectedHint = s->lastSelectedHint > removed ? s->lastSelectedHint - removed : 0;
}

// Brings slots, number columns and the published row count in order before the view is called, so
// that whatever the view asks for in answer is already settled.
void catchUp(ContainerState* s) {
    compactRecords(s);
    refreshNumberColumns(s);
    // Rows appended at the end set no dirty flag, so the count is compared as well: 100 rows
    // published and 105 present means a change. This must be worked out before the next two lines
    // overwrite both values.
    const bool rowsChanged = s->structureDirty || s->publishedRows != s->liveCount();
    s->structureDirty = false;
    s->publishedRows = s->liveCount();
    if (s->view) catchUpView(s->view, rowsChanged);
}

// The notice lives on this stack frame, so the owner may use it only while it handles the message.
// Its answer may remove or even free the record, so a caller must not touch the record after this
// returns.
void notifyOwner(ContainerState* s, MINIRECORDCORE* record, ULONG emphasis) {
    HWND owner = s->hwnd->owner;
    if (!owner || !WinIsWindow(0, owner)) return;
    NOTIFYRECORDEMPHASIS notice{s->hwnd, record, emphasis};
    WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(USHORT(s->hwnd->id), CN_EMPHASIS), MPFROMP(&notice));
}

// Does nothing without a view, or for a record that is not in this container, for which
// rowOfRecord returns -1.
void repaintRecord(ContainerState* s, MINIRECORDCORE* record) {
    if (!s->view) return;
    const long row = rowOfRecord(s, record);
    if (row >= 0) repaintRow(s->view, std::size_t(row));
}

// ---- records ------------------------------------------------------------------

// Allocates count items linked through their member next, all or none: when one
// allocation fails, those made before it are freed again.
template <typename T, typename AllocOne>
T* allocChain(std::size_t count, T* T::*next, AllocOne allocOne, void (*freeOne)(T*)) {
    // A count of 0 gives null, which the caller cannot tell from a failed allocation.
    T* first = nullptr;
    T* last = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        T* item = allocOne();
        if (!item) {
            for (T* p = first; p;) {
                // The link is part of the item, so it has to be read before the item is freed.
                T* following = p->*next;
                freeOne(p);
                p = following;
            }
            return nullptr;
        }
        if (last)
            last->*next = item;
        else
            first = item;
        last = item;
    }
    return first;
}

// Frees the items of an array only when every one of them may be freed.
template <typename T, typename Freeable>
BOOL freeAllOrNone(T** array, std::size_t count, Freeable freeable, void (*freeOne)(T*)) {
    // The first pass only checks and the second only frees, so a refusal in the middle leaves the
    // whole array untouched. A count of 0 with an array given succeeds.
    if (!array) return FALSE;
    for (std::size_t i = 0; i < count; ++i)
        if (!freeable(array[i])) return FALSE;
    for (std::size_t i = 0; i < count; ++i) freeOne(array[i]);
    return TRUE;
}

// mp1 = bytes of own data, mp2 = count; the records come linked by preccNextRecord.
MRESULT allocRecords(MPARAM mp1, MPARAM mp2) {
    const std::size_t cbData = LONGFROMMP(mp1);
    // The count is the low 16 bits of the parameter, so one request can bring 65535 records at
    // most.
    const std::size_t count = SHORT1FROMMP(mp2);
    return MRFROMP(allocChain(
        count, &MINIRECORDCORE::preccNextRecord,
        [cbData]() -> MINIRECORDCORE* {
            void* memory = allocateRecordMemory(recordSize(cbData));
            if (!memory) return nullptr;
            // Counted only once the memory is there, because freeRecordMemory counts down, also
            // for the records that allocChain gives back after a later failure.
            ++gLiveRecords;
            auto* prefix = static_cast<RecordPrefix*>(memory);
            prefix->magic = RecordPrefix::kMagic;
            prefix->cbData = ULONG(cbData);
            MINIRECORDCORE* record = recordOfPrefix(prefix);
            record->cb = sizeof(MINIRECORDCORE);
            return record;
        },
        freeRecordMemory));
}

// mp1 = MINIRECORDCORE** array, mp2 = count; only records that are not inserted.
MRESULT freeRecords(MPARAM mp1, MPARAM mp2) {
    // A record that still has an owner is refused: freeing it would leave a dangling pointer in
    // that container's rows.
    return freeAllOrNone(
        PVOIDFROMMP<MINIRECORDCORE*>(mp1), SHORT1FROMMP(mp2),
        [](MINIRECORDCORE* r) { return isOwnAllocation(r) && !prefixOf(r)->owner; },
        freeRecordMemory);
}

// The program may set emphasis before it inserts a record. A selected one is counted here; a
// cursor mark is dropped, since s->cursor alone says where the cursor is. The record must already
// be in its final slot, because the bounds are taken from it.
void countSelectedIn(ContainerState* s, std::size_t slot) {
    MINIRECORDCORE* record = s->records[slot];
    record->flRecordAttr &= ~CRA_CURSORED;
    if (!(record->flRecordAttr & CRA_SELECTED)) return;
    if (s->selectedCount == 0) {
        s->firstSelectedHint = s->lastSelectedHint = slot;
    } else {
        s->firstSelectedHint = std::min(s->firstSelectedHint, slot);
        s->lastSelectedHint = std::max(s->lastSelectedHint, slot);
    }
    ++s->selectedCount;
}

// mp1 = the first record, mp2 = RECORDINSERT*; cRecordsInsert records linked by
// preccNextRecord. Returns the number of records, 0 when refused.
MRESULT insertRecords(ContainerState* s, MPARAM mp1, MPARAM mp2) {
    auto* first = PVOIDFROMMP<MINIRECORDCORE>(mp1);
    const auto* insert = PVOIDFROMMP<RECORDINSERT>(mp2);
    if (!insert || insert->cRecordsInsert == 0 || insert->pRecordParent) return 0;

    // One record per request is the common case: it needs no list on the heap.
    MINIRECORDCORE* single[1];
    std::vector<MINIRECORDCORE*> several;
    const std::size_t n = insert->cRecordsInsert;
    if (n > 1) several.resize(n);
    MINIRECORDCORE** const batch = n > 1 ? several.data() : single;
    MINIRECORDCORE* record = first;
    std::size_t taken = 0;
    // Since each record is claimed as it is taken, giving up means releasing exactly the first
    // `taken` of them; the rows have not been touched by then.
    auto undo = [&] {
        for (std::size_t i = 0; i < taken; ++i) prefixOf(batch[i])->owner = nullptr;
        return MRESULT(0);
    };
    // The whole chain is collected before any row changes, as the links it is followed by are
    // rewritten further down. A chain that ends too early yields null, which fails the first test
    // and undoes the request.
    for (; taken < n; ++taken) {
        if (!isOwnAllocation(record) || prefixOf(record)->owner) return undo();
        prefixOf(record)->owner = s;  // also catches a record that the chain repeats
        batch[taken] = record;
        record = record->preccNextRecord;
    }

    std::size_t slot;
    if (isOrder(insert->pRecordOrder, CMA_END)) {
        slot = s->records.size();
    } else if (isOrder(insert->pRecordOrder, CMA_FIRST)) {
        slot = s->front;
    } else {
        // The records of the batch already have this container as owner but no valid slot yet, so
        // isInsertedHere alone would accept one of them as the place to insert after. The search
        // through the batch rules that out.
        MINIRECORDCORE* after = insert->pRecordOrder;
        if (!isInsertedHere(s, after) || std::find(batch, batch + n, after) != batch + n)
            return undo();
        slot = prefixOf(after)->slot + 1;
    }

    // Appending moves no record. An empty container lands here too, even with CMA_FIRST, as front
    // and size are both 0 then.
    if (slot == s->records.size()) {
        for (std::size_t i = 0; i < n; ++i) {
            prefixOf(batch[i])->slot = slot + i;
            s->records.push_back(batch[i]);
        }
    } else if (slot == s->front && s->front >= n) {
        // Room left by removals at the front: no record moves.
        s->front -= n;
        // With front 5 and two new records, front becomes 3 and the batch fills slots 3 and 4; the
        // old first row keeps slot 5.
        slot = s->front;
        for (std::size_t i = 0; i < n; ++i) {
            prefixOf(batch[i])->slot = slot + i;
            s->records[slot + i] = batch[i];
        }
    } else {
        // The costly case: every record from the slot on moves, and renumberFrom must follow
        // before anything reads a slot again.
        s->records.insert(s->records.begin() + std::ptrdiff_t(slot), batch, batch + n);
        renumberFrom(s, slot);
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Links are set from the final order of the rows, and for the last one to null, whatever
        // the program's chain held behind its last record.
        batch[i]->preccNextRecord =
            slot + i + 1 < s->records.size() ? s->records[slot + i + 1] : nullptr;
        countSelectedIn(s, slot + i);
        noteNumbers(s, batch[i]);
    }
    // The row in front of the batch still points to its old successor; this turns it to the first
    // new record.
    relinkAround(s, slot);

    // Rows added behind those already published need no mark: the view learns of them at the next
    // catch-up through the count. A place further up shifts rows the view already shows, so that
    // does need one.
    if (slot != s->records.size() - n || s->publishedRows > s->liveCount() - n)
        markStructureDirty(s);
    if (insert->fInvalidateRecord) catchUp(s);
    return MRFROMLONG(ULONG(s->liveCount()));
}

// The slots and links of every row from `first` on, after rows moved.
void relinkFrom(ContainerState* s, std::size_t first) {
    // The renumbering also widens the selection bounds, which callers rely on after they have
    // moved rows.
    renumberFrom(s, first);
    // Starts one row earlier, because that row's link leads into the part that moved: with first 4
    // and front 0, the links are rewritten from slot 3 on. It never goes below front, where the
    // places hold null.
    const std::size_t from = std::max(s->front, first > 0 ? first - 1 : 0);
    for (std::size_t i = from; i < s->records.size(); ++i)
        s->records[i]->preccNextRecord = i + 1 < s->records.size() ? s->records[i + 1] : nullptr;
}

// Puts a list of records in at their places in one walk: a contents pass that brings
// back thousands of rows scattered over a million must not move the rows once per row.
MRESULT insertRecordList(ContainerState* s, MPARAM mp1) {
    const auto* list = PVOIDFROMMP<RECORDLISTINSERT>(mp1);
    if (!list || list->cRecords == 0 || !list->apRecords || !list->apRecordOrder) return 0;
    const std::size_t n = list->cRecords;
    // Where each goes, as the slot of the old row it goes before; checked before any
    // record of the list counts as inserted, so that none can follow another of them.
    std::vector<std::pair<std::size_t, std::size_t>> places(n);  // slot, index in list
    for (std::size_t i = 0; i < n; ++i) {
        MINIRECORDCORE* after = list->apRecordOrder[i];
        std::size_t slot;
        if (isOrder(after, CMA_END))
            slot = s->records.size();
        else if (isOrder(after, CMA_FIRST))
            slot = s->front;
        else if (isInsertedHere(s, after))
            slot = prefixOf(after)->slot + 1;
        else
            return 0;
        // A record that follows the row in slot 4 gets place 5, which means before the old row
        // that is in slot 5 now. Places count in the old rows throughout, so they stay valid until
        // the merge.
        places[i] = {slot, i};
    }
    std::size_t taken = 0;
    for (; taken < n; ++taken) {
        MINIRECORDCORE* record = list->apRecords[taken];
        if (!isOwnAllocation(record) || prefixOf(record)->owner) break;
        prefixOf(record)->owner = s;  // also catches a record that the list repeats
    }
    // A refused record undoes the claims made before it, so the list goes in whole or not at all.
    if (taken < n) {
        for (std::size_t i = 0; i < taken; ++i) prefixOf(list->apRecords[i])->owner = nullptr;
        return 0;
    }
    // The sort has to be stable: several records with the same place, for example all after one
    // row, keep the order they have in the list.
    std::stable_sort(places.begin(), places.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // Rows before the smallest place do not move, so they are copied as a block and keep their
    // slots. The emptied places at the front are among them, since no place is below front.
    const std::size_t firstSlot = places.front().first;
    std::vector<MINIRECORDCORE*> merged;
    merged.reserve(s->records.size() + n);
    merged.insert(merged.end(), s->records.begin(),
                  s->records.begin() + std::ptrdiff_t(firstSlot));
    std::size_t next = 0;
    // The loop runs one past the last old row so that records meant for the end are taken as well.
    // With old rows A B C, X after A (place 1) and Y at the end (place 3), it starts behind A and
    // adds X B, then C, then Y.
    for (std::size_t slot = firstSlot; slot <= s->records.size(); ++slot) {
        for (; next < n && places[next].first == slot; ++next)
            merged.push_back(list->apRecords[places[next].second]);
        if (slot < s->records.size()) merged.push_back(s->records[slot]);
    }
    s->records.swap(merged);
    // This must come before the selection is counted: countSelectedIn needs the new slots, and the
    // renumbering would otherwise overwrite the bounds it sets.
    relinkFrom(s, firstSlot);
    for (std::size_t i = 0; i < n; ++i) {
        MINIRECORDCORE* record = list->apRecords[i];
        countSelectedIn(s, prefixOf(record)->slot);
        noteNumbers(s, record);
    }
    markStructureDirty(s);
    if (list->fInvalidateRecord) catchUp(s);
    return MRFROMLONG(ULONG(s->liveCount()));
}

// Takes a removed record's marks off the control: selection count, cursor, anchor.
void forgetRecord(ContainerState* s, MINIRECORDCORE* record) {
    // The selected bit stays on the record itself, so it counts again if the record is inserted
    // once more. The bounds are not narrowed, as they only have to enclose the selected rows.
    if (record->flRecordAttr & CRA_SELECTED) --s->selectedCount;
    if (s->cursor == record) {
        record->flRecordAttr &= ~CRA_CURSORED;
        s->cursor = nullptr;
    }
    if (s->anchor == record) s->anchor = nullptr;
}

// Removes several records in one walk from the first of them.
void removeMany(ContainerState* s, MINIRECORDCORE** array, std::size_t count, bool freeIt) {
    // The caller has checked that all records are in the control, so one that fails the test below
    // can only be a repeat whose owner was cleared a moment ago.
    std::size_t first = s->records.size();
    std::vector<MINIRECORDCORE*> removed;
    removed.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        MINIRECORDCORE* record = array[i];
        if (!isInsertedHere(s, record)) continue;  // named twice
        first = std::min(first, prefixOf(record)->slot);
        forgetRecord(s, record);
        // Clearing the owner is what marks the record for the walk below, which keeps only rows
        // that still belong to this container.
        prefixOf(record)->owner = nullptr;
        removed.push_back(record);
    }
    // Kept rows slide down over the gaps. With slots 0 to 6 and the records in 3 and 5 removed,
    // slot 4 moves to 3 and 6 to 4, leaving 5 slots.
    std::size_t kept = first;
    for (std::size_t slot = first; slot < s->records.size(); ++slot)
        if (prefixOf(s->records[slot])->owner == s) s->records[kept++] = s->records[slot];
    s->records.resize(kept);
    // Only emptied places are left, so they go too. The selection bounds may stay stale: with
    // nothing selected, the next selected row sets both anew.
    if (s->front == s->records.size()) {
        s->records.clear();
        s->front = 0;
        forgetNumbers(s);
    } else {
        // This also covers removals from the end only: no row moves then, but the new last row has
        // its link set to null.
        relinkFrom(s, std::max(first, s->front));
    }
    // The memory is released last, since the walk above still reads the prefixes of the removed
    // records. Records that are kept come back to the program unlinked and may be inserted or
    // freed again.
    for (MINIRECORDCORE* record : removed) {
        record->preccNextRecord = nullptr;
        if (freeIt) freeRecordMemory(record);
    }
}

void removeOne(ContainerState* s, MINIRECORDCORE* record, bool freeIt) {
    RecordPrefix* prefix = prefixOf(record);
    const std::size_t slot = prefix->slot;
    forgetRecord(s, record);
    // The row before is linked past the record while the record's own link is still there to copy.
    if (slot > s->front) s->records[slot - 1]->preccNextRecord = record->preccNextRecord;

    // Removing the first row moves nothing: its place becomes null and front steps over it, so
    // taking rows from the front one after another costs O(1) each. compactRecords clears the
    // places away later.
    if (slot == s->front) {
        s->records[slot] = nullptr;
        ++s->front;
    } else if (slot + 1 == s->records.size()) {
        s->records.pop_back();
    } else {
        // Only a removal from the middle shifts the rows behind it and has to renumber them.
        s->records.erase(s->records.begin() + std::ptrdiff_t(slot));
        renumberFrom(s, slot);
    }
    // For the last row left, the branch above has just raised front to the size, so the empty list
    // is reset here and new rows start at slot 0 again.
    if (s->front == s->records.size()) {
        s->records.clear();
        s->front = 0;
        forgetNumbers(s);
    }
    prefix->owner = nullptr;
    record->preccNextRecord = nullptr;
    if (freeIt) freeRecordMemory(record);
}

// mp1 = MINIRECORDCORE** array, mp2 = MPFROM2SHORT(count, CMA_FREE | CMA_INVALIDATE);
// count 0 removes every record. Returns the records left, or -1 when a record of
// the array is not in the control (then nothing is removed).
MRESULT removeRecords(ContainerState* s, MPARAM mp1, MPARAM mp2) {
    auto** array = PVOIDFROMMP<MINIRECORDCORE*>(mp1);
    const std::size_t count = SHORT1FROMMP(mp2);
    const USHORT flags = SHORT2FROMMP(mp2);
    const bool freeIt = (flags & CMA_FREE) != 0;
    // Takes the last row each time, the end at which a removal moves no other record, so clearing
    // takes time in proportion to the rows.
    if (count == 0) {
        while (s->liveCount() > 0) removeOne(s, s->records.back(), freeIt);
    } else {
        if (!array) return MRESULT(-1);
        for (std::size_t i = 0; i < count; ++i)
            if (!isInsertedHere(s, array[i])) return MRESULT(-1);
        if (count == 1)
            removeOne(s, array[0], freeIt);
        else
            removeMany(s, array, count, freeIt);
    }
    markStructureDirty(s);
    if (flags & CMA_INVALIDATE) catchUp(s);
    return MRFROMLONG(ULONG(s->liveCount()));
}

// mp1 = record or 0, mp2 = MPFROM2SHORT(CMA_FIRST | CMA_LAST | CMA_NEXT | CMA_PREV, order).
MRESULT queryRecord(ContainerState* s, MPARAM mp1, MPARAM mp2) {
    auto* record = PVOIDFROMMP<MINIRECORDCORE>(mp1);
    switch (SHORT1FROMMP(mp2)) {
        // The first row is at front and not at index 0, where a removal may have left null.
        case CMA_FIRST: return MRFROMP(s->liveCount() ? s->records[s->front] : nullptr);
        case CMA_LAST: return MRFROMP(s->liveCount() ? s->records.back() : nullptr);
        // The next record comes from the link and the previous one from the slot, as records carry
        // no backward link. A record that is not in this container gets 0, the same answer as at
        // the end of the rows.
        case CMA_NEXT: return isInsertedHere(s, record) ? MRFROMP(record->preccNextRecord) : 0;
        case CMA_PREV: {
            if (!isInsertedHere(s, record)) return 0;
            const std::size_t slot = prefixOf(record)->slot;
            return MRFROMP(slot > s->front ? s->records[slot - 1] : nullptr);
        }
        default: return 0;
    }
}

// mp1 = CMA_FIRST (as a pointer value) or the last record found, mp2 = emphasis.
MRESULT queryRecordEmphasis(ContainerState* s, MPARAM mp1, MPARAM mp2) {
    auto* after = PVOIDFROMMP<MINIRECORDCORE>(mp1);
    const ULONG emphasis = SHORT1FROMMP(mp2);
    const bool fromFirst = !after || isOrder(after, CMA_FIRST);
    if (!fromFirst && !isInsertedHere(s, after)) return 0;
    // The search starts behind the record given, so a program can pass each result back in to walk
    // through all matches until it gets 0.
    const std::size_t from = fromFirst ? s->front : prefixOf(after)->slot + 1;
    if (emphasis == CRA_SELECTED) return MRFROMP(nextSelectedFrom(s, from));
    if (emphasis == CRA_CURSORED) {
        // There is one cursor at most, so it is found only if it lies at or behind the start;
        // passing it back in therefore ends the walk.
        if (!s->cursor || prefixOf(s->cursor)->slot < from) return 0;
        return MRFROMP(s->cursor);
    }
    // A mask of 0 would match every record, so it is answered with nothing. For other masks all
    // bits asked for must be set, and the rows are searched one by one.
    if (emphasis == 0) return 0;
    for (std::size_t i = from; i < s->records.size(); ++i)
        if ((s->records[i]->flRecordAttr & emphasis) == emphasis) return MRFROMP(s->records[i]);
    return 0;
}

// mp1 = record, mp2 = MPFROM2SHORT(on, emphasis).
MRESULT setRecordEmphasis(ContainerState* s, MPARAM mp1, MPARAM mp2) {
    auto* record = PVOIDFROMMP<MINIRECORDCORE>(mp1);
    if (!isInsertedHere(s, record)) return FALSE;
    const bool on = SHORT1FROMMP(mp2) != 0;
    const ULONG emphasis = SHORT2FROMMP(mp2);
    // The cursor goes through setCursorRecord so that the old row loses its mark. Switching it off
    // on a row that does not have it leaves the real cursor alone.
    if (emphasis & CRA_CURSORED) {
        if (on)
            setCursorRecord(s, record);
        else if (s->cursor == record)
            setCursorRecord(s, nullptr);
    }
    // The remaining bits have no count or bounds to keep in step, so they are set directly and
    // repainted only if something really changed.
    const ULONG other = emphasis & ~(CRA_SELECTED | CRA_CURSORED);
    if (other) {
        const ULONG before = record->flRecordAttr;
        record->flRecordAttr = on ? (before | other) : (before & ~other);
        if (record->flRecordAttr != before) repaintRecord(s, record);
    }
    // Last, since the owner's answer to the notification may remove the record.
    if (emphasis & CRA_SELECTED) setRecordSelected(s, record, on);
    return TRUE;
}

// mp1 = MINIRECORDCORE** array, mp2 = MPFROM2SHORT(count, flags); count 0: every row.
MRESULT invalidateRecords(ContainerState* s, MPARAM mp1, MPARAM mp2) {
    auto** array = PVOIDFROMMP<MINIRECORDCORE*>(mp1);
    const std::size_t count = SHORT1FROMMP(mp2);
    // Single rows can be repainted only while the view knows the rows as they are now. If rows
    // came, went or moved since the last catch-up, their numbers no longer match what it shows,
    // and a full catch-up takes the place of the single repaints.
    if (count == 0 || !array || s->structureDirty || s->publishedRows != s->liveCount()) {
        catchUp(s);
        return TRUE;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (isInsertedHere(s, array[i])) repaintRecord(s, array[i]);
    return TRUE;
}

MRESULT queryRecordCount(ContainerState* s) {
    return MRFROMLONG(ULONG(s->liveCount()));
}

// ---- columns ----------------------------------------------------------------

// mp1 = count; the descriptions come linked by pNextFieldInfo.
MRESULT allocFields(MPARAM mp1) {
    return MRFROMP(allocChain(
        SHORT1FROMMP(mp1), &FIELDINFO::pNextFieldInfo,
        []() -> FIELDINFO* {
            // The memory comes zeroed, so a new column has no owner, no number kind seen and no
            // successor; allocChain sets the links between the columns and leaves the last one
            // null.
            void* memory = std::calloc(1, sizeof(FieldPrefix) + sizeof(FIELDINFO));
            if (!memory) return nullptr;
            auto* prefix = static_cast<FieldPrefix*>(memory);
            prefix->magic = FieldPrefix::kMagic;
            auto* field = reinterpret_cast<FIELDINFO*>(prefix + 1);
            field->cb = sizeof(FIELDINFO);
            return field;
        },
        freeFieldMemory));
}

// Takes an array in mp1 and its count in mp2; a column that is still inserted in a container makes
// the whole request fail.
MRESULT freeFields(MPARAM mp1, MPARAM mp2) {
    return freeAllOrNone(
        PVOIDFROMMP<FIELDINFO*>(mp1), SHORT1FROMMP(mp2),
        [](FIELDINFO* f) { return isOwnField(f) && !fieldPrefixOf(f)->owner; }, freeFieldMemory);
}

// The links are derived from the order in s->columns, so they are rewritten after each change to
// it and are never the source of the order while a column is inserted.
void relinkColumns(ContainerState* s) {
    for (std::size_t i = 0; i < s->columns.size(); ++i)
        s->columns[i]->pNextFieldInfo = i + 1 < s->columns.size() ? s->columns[i + 1] : nullptr;
}

// Compares addresses only and never follows the pointer, so null or a column of another container
// simply yields -1.
long columnIndexOf(const ContainerState* s, const FIELDINFO* field) {
    auto it = std::find(s->columns.begin(), s->columns.end(), field);
    return it == s->columns.end() ? -1 : long(it - s->columns.begin());
}

// mp1 = the first column, mp2 = FIELDINFOINSERT*. Returns the number of columns.
MRESULT insertFields(ContainerState* s, MPARAM mp1, MPARAM mp2) {
    auto* first = PVOIDFROMMP<FIELDINFO>(mp1);
    const auto* insert = PVOIDFROMMP<FIELDINFOINSERT>(mp2);
    if (!insert || insert->cFieldInfoInsert == 0) return 0;
    std::vector<FIELDINFO*> batch;
    FIELDINFO* field = first;
    // Unlike with records, nothing is claimed while the chain is checked, so a refusal here or at
    // the order below needs no undoing. Repeats are therefore looked up in the batch instead of
    // being seen by their owner.
    for (ULONG i = 0; i < insert->cFieldInfoInsert; ++i) {
        if (!isOwnField(field) || fieldPrefixOf(field)->owner ||
            std::find(batch.begin(), batch.end(), field) != batch.end())
            return 0;
        batch.push_back(field);
        field = field->pNextFieldInfo;
    }
    std::size_t at;
    if (isOrder(insert->pFieldInfoOrder, CMA_END)) {
        at = s->columns.size();
    } else if (isOrder(insert->pFieldInfoOrder, CMA_FIRST)) {
        at = 0;
    } else {
        // A column of the batch is not in s->columns yet, so naming one as the place to insert
        // after is refused here.
        const long index = columnIndexOf(s, insert->pFieldInfoOrder);
        if (index < 0) return 0;
        at = std::size_t(index) + 1;
    }
    for (FIELDINFO* f : batch) fieldPrefixOf(f)->owner = s;
    // Qt's models must announce a change before it happens and close it afterwards, with both ends
    // inclusive: three columns at 2 are announced as 2 to 4. Links and number columns are settled
    // in between, before the view can ask again.
    if (s->model) s->model->beginColumnsInserted(int(at), int(at + batch.size() - 1));
    s->columns.insert(s->columns.begin() + std::ptrdiff_t(at), batch.begin(), batch.end());
    relinkColumns(s);
    refreshNumberColumns(s);
    if (s->model) s->model->endColumnsInserted();
    if (s->view) applyColumnVisibility(s->view);
    if (insert->fInvalidateFieldInfo) catchUp(s);
    return MRFROMLONG(ULONG(s->columns.size()));
}

// mp1 = FIELDINFO** array, mp2 = MPFROM2SHORT(count, CMA_FREE | CMA_INVALIDATE); count 0
// removes every column. Returns the columns left, or -1.
MRESULT removeFields(ContainerState* s, MPARAM mp1, MPARAM mp2) {
    auto** array = PVOIDFROMMP<FIELDINFO*>(mp1);
    const std::size_t count = SHORT1FROMMP(mp2);
    const USHORT flags = SHORT2FROMMP(mp2);
    std::vector<FIELDINFO*> gone;
    if (count == 0) {
        // A copy is needed, because the loop below erases from s->columns while it goes through
        // this list.
        gone = s->columns;
    } else {
        if (!array) return MRESULT(-1);
        for (std::size_t i = 0; i < count; ++i) {
            if (columnIndexOf(s, array[i]) < 0) return MRESULT(-1);
            if (std::find(gone.begin(), gone.end(), array[i]) == gone.end())
                gone.push_back(array[i]);
        }
    }
    // Emptied before any column is freed, so that no pointer to freed memory stays behind;
    // refreshNumberColumns fills it again from the columns that are left.
    s->numberColumns.clear();
    for (FIELDINFO* field : gone) {
        // The index is looked up anew for each column, since every erase shifts those behind it.
        // The columns need not be next to each other, so each one is announced to the model on its
        // own.
        const int index = int(columnIndexOf(s, field));
        if (s->model) s->model->beginColumnsRemoved(index, index);
        s->columns.erase(s->columns.begin() + index);
        if (s->model) s->model->endColumnsRemoved();
        fieldPrefixOf(field)->owner = nullptr;
        // Makes the column scan all rows when it is inserted again: the rows may have changed
        // meanwhile, or it may go into another container.
        fieldPrefixOf(field)->numberKindSeen = 0;
        field->pNextFieldInfo = nullptr;
        if (flags & CMA_FREE) freeFieldMemory(field);
    }
    relinkColumns(s);
    refreshNumberColumns(s);
    if (flags & CMA_INVALIDATE) catchUp(s);
    return MRFROMLONG(ULONG(s->columns.size()));
}

// mp1 = column or 0, mp2 = CMA_FIRST | CMA_LAST | CMA_NEXT | CMA_PREV.
MRESULT queryField(ContainerState* s, MPARAM mp1, MPARAM mp2) {
    auto* field = PVOIDFROMMP<FIELDINFO>(mp1);
    if (s->columns.empty()) return 0;
    // An unknown or null column gives -1, which makes both CMA_NEXT and CMA_PREV return 0.
    const long index = columnIndexOf(s, field);
    switch (SHORT1FROMMP(mp2)) {
        case CMA_FIRST: return MRFROMP(s->columns.front());
        case CMA_LAST: return MRFROMP(s->columns.back());
        case CMA_NEXT:
            return index >= 0 && std::size_t(index + 1) < s->columns.size()
                       ? MRFROMP(s->columns[std::size_t(index + 1)])
                       : 0;
        case CMA_PREV: return index > 0 ? MRFROMP(s->columns[std::size_t(index - 1)]) : 0;
        default: return 0;
    }
}

// The program changes a column's fields directly and then calls this. The catch-up takes in a
// changed number flag or offset; after it the titles and the visible columns are brought up to
// date.
MRESULT invalidateFields(ContainerState* s) {
    catchUp(s);
    if (s->model) s->model->titlesChanged();
    if (s->view) applyColumnVisibility(s->view);
    return TRUE;
}

// ---- the control ------------------------------------------------------------

// mp1 = CNRINFO*, mp2 = what to take from it (CMA_FLWINDOWATTR).
MRESULT setCnrInfo(ContainerState* s, MPARAM mp1, MPARAM mp2) {
    const auto* info = PVOIDFROMMP<CNRINFO>(mp1);
    if (!info) return FALSE;
    // Parts of the structure other than the window attributes are ignored, though the request
    // still returns TRUE. The attributes are kept in the state as well, so they can be queried
    // when there is no view.
    if (LONGFROMMP(mp2) & CMA_FLWINDOWATTR) {
        s->windowAttr = info->flWindowAttr;
        if (s->view) applyWindowAttributes(s->view, s->windowAttr);
    }
    return TRUE;
}

// mp1 = CNRINFO*, mp2 = its size. Returns the bytes filled.
MRESULT queryCnrInfo(ContainerState* s, MPARAM mp1, MPARAM mp2) {
    auto* info = PVOIDFROMMP<CNRINFO>(mp1);
    // A caller with a shorter structure gets just its first bytes, and the return value says how
    // many; nothing is written beyond the size it gave.
    const std::size_t size = std::min<std::size_t>(LONGFROMMP(mp2), sizeof(CNRINFO));
    if (!info || size == 0) return 0;
    CNRINFO full{sizeof(CNRINFO), s->windowAttr, ULONG(s->liveCount()), ULONG(s->columns.size())};
    std::memcpy(info, &full, size);
    return MRFROMLONG(ULONG(size));
}

// When both selection styles are set, CCS_MULTIPLESEL wins.
ContainerState* newState(HWND hwnd) {
    auto* s = new ContainerState;
    s->hwnd = hwnd;
    if (hwnd->style & CCS_MULTIPLESEL)
        s->selection = SelectionKind::Multiple;
    else if (hwnd->style & CCS_EXTENDSEL)
        s->selection = SelectionKind::Extended;
    hwnd->classData = s;
    // The state outlives WM_DESTROY, which only empties it, and is deleted through this function.
    // Setting classData to null makes stateOf report that it is gone.
    hwnd->freeClassData = [](HWND h) {
        delete static_cast<ContainerState*>(h->classData);
        h->classData = nullptr;
    };
    return s;
}

// The peer may have made the state already, so it is created only if it is missing; a second one
// would lose the first with all it holds.
MRESULT createContainer(HWND hwnd) {
    if (!stateOf(hwnd)) newState(hwnd);
    return 0;
}

// The records and columns still inserted go with the control; the view must not
// look at them afterwards.
MRESULT destroyContainer(ContainerState* s) {
    if (s->model) s->model->detach();
    if (s->view) detachContainerView(s->view);
    // Starts at front because the places before it hold null. Record pointers that the program
    // still keeps for these rows are invalid from here on; records it never inserted stay its own
    // to free.
    for (std::size_t i = s->front; i < s->records.size(); ++i) {
        prefixOf(s->records[i])->owner = nullptr;
        freeRecordMemory(s->records[i]);
    }
    s->records.clear();
    s->front = 0;
    s->selectedCount = 0;
    s->cursor = s->anchor = nullptr;
    for (FIELDINFO* field : s->columns) freeFieldMemory(field);
    s->columns.clear();
    s->numberColumns.clear();
    return 0;
}

MRESULT containerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    ContainerState* s = stateOf(hwnd);
    // Before the state exists only WM_CREATE has a meaning of its own here; any other message gets
    // the default treatment, so the handlers below can rely on `s`.
    if (!s) {
        if (msg == WM_CREATE) return createContainer(hwnd);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    switch (msg) {
        case CM_ALLOCRECORD: return allocRecords(mp1, mp2);
        case CM_FREERECORD: return freeRecords(mp1, mp2);
        case CM_INSERTRECORD: return insertRecords(s, mp1, mp2);
        case CM_INSERTRECORDLIST: return insertRecordList(s, mp1);
        case CM_REMOVERECORD: return removeRecords(s, mp1, mp2);
        case CM_QUERYRECORD: return queryRecord(s, mp1, mp2);
        case CM_QUERYRECORDEMPHASIS: return queryRecordEmphasis(s, mp1, mp2);
        case CM_SETRECORDEMPHASIS: return setRecordEmphasis(s, mp1, mp2);
        case CM_INVALIDATERECORD: return invalidateRecords(s, mp1, mp2);
        case CM_QUERYRECORDCOUNT: return queryRecordCount(s);
        case CM_ALLOCDETAILFIELDINFO: return allocFields(mp1);
        case CM_FREEDETAILFIELDINFO: return freeFields(mp1, mp2);
        case CM_INSERTDETAILFIELDINFO: return insertFields(s, mp1, mp2);
        case CM_REMOVEDETAILFIELDINFO: return removeFields(s, mp1, mp2);
        case CM_QUERYDETAILFIELDINFO: return queryField(s, mp1, mp2);
        case CM_INVALIDATEDETAILFIELDINFO: return invalidateFields(s);
        case CM_SETCNRINFO: return setCnrInfo(s, mp1, mp2);
        case CM_QUERYCNRINFO: return queryCnrInfo(s, mp1, mp2);
        // The state is already there, so nothing is left to create.
        case WM_CREATE: return 0;
        case WM_DESTROY: return destroyContainer(s);
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Ties the Qt widget of a container to its window. The state belongs to the window and not to this
// object, so it can exist with or without a view.
class ContainerPeer : public WindowPeer {
  public:
    ContainerPeer(HWND hwnd, QWidget* parent) {
        ContainerState* s = stateOf(hwnd) ? stateOf(hwnd) : newState(hwnd);
        view_ = createContainerView(s, parent);
    }
    // Qt deletes child widgets along with their parent. If that came first, the QPointer is null
    // by now and the delete does nothing.
    ~ContainerPeer() override { delete view_.data(); }
    QWidget* widget() const override { return view_; }
    void fontChanged(HWND hwnd, const QFont& font) override {
        if (ContainerState* s = stateOf(hwnd); s && s->view) applyFont(s->view, font);
    }

  private:
    QPointer<QWidget> view_;
};

}  // namespace

// ---- shared with the model and the view -------------------------------------------

long rowOfRecord(const ContainerState* s, MINIRECORDCORE* record) {
    // Row numbers count from the first row present, slots from the start of the vector: slot 7
    // with front 3 is row 4.
    if (!isInsertedHere(s, record)) return -1;
    return long(prefixOf(record)->slot - s->front);
}

MINIRECORDCORE* nextSelectedFrom(ContainerState* s, std::size_t from) {
    if (s->selectedCount == 0 || s->records.empty()) return nullptr;
    // While anything is selected, the two bounds enclose every selected slot, so only the part of
    // them from `from` on is searched.
    const std::size_t begin = std::max({from, s->front, s->firstSelectedHint});
    const std::size_t end = std::min(s->lastSelectedHint + 1, s->records.size());
    for (std::size_t i = begin; i < end; ++i) {
        if (s->records[i]->flRecordAttr & CRA_SELECTED) {
            // The lower bound may rise only when the search began at or below it, or at the first
            // row: then nothing selected lies before the row just found. A search that began
            // further on has not looked at the rows before it.
            if (from <= s->firstSelectedHint || from == s->front) s->firstSelectedHint = i;
            return s->records[i];
        }
    }
    // Nothing selected from `from` on: the upper bound can come down to there.
    if (from > s->front && from - 1 < s->lastSelectedHint) s->lastSelectedHint = from - 1;
    return nullptr;
}

bool setRecordSelected(ContainerState* s, MINIRECORDCORE* record, bool selected) {
    if (!isInsertedHere(s, record)) return false;
    const bool was = (record->flRecordAttr & CRA_SELECTED) != 0;
    // No change means no repaint and no notification, so an owner that keeps a count by the
    // notifications does not count a row twice.
    if (was == selected) return false;
    const std::size_t slot = prefixOf(record)->slot;
    if (selected) {
        record->flRecordAttr |= CRA_SELECTED;
        if (s->selectedCount == 0) {
            s->firstSelectedHint = s->lastSelectedHint = slot;
        } else {
            s->firstSelectedHint = std::min(s->firstSelectedHint, slot);
            s->lastSelectedHint = std::max(s->lastSelectedHint, slot);
        }
        ++s->selectedCount;
    } else {
        // The bounds stay as they are, since finding the next selected row would need a search;
        // nextSelectedFrom tightens them when it walks there anyway.
        record->flRecordAttr &= ~CRA_SELECTED;
        --s->selectedCount;
    }
    // The repaint comes before the notification, because afterwards the record may no longer
    // exist.
    repaintRecord(s, record);
    // The attribute is already set: the owner counts by it.
    notifyOwner(s, record, CRA_SELECTED);
    return true;
}

void setCursorRecord(ContainerState* s, MINIRECORDCORE* record) {
    // Null is allowed and takes the cursor away; a record from elsewhere is ignored, and the
    // cursor stays where it is.
    if (record && !isInsertedHere(s, record)) return;
    if (s->cursor == record) return;
    if (MINIRECORDCORE* old = s->cursor) {
        old->flRecordAttr &= ~CRA_CURSORED;
        repaintRecord(s, old);
    }
    // The cursor is moved before the new row is repainted and scrolled to, so the state is
    // consistent when the view is called. No CN_EMPHASIS goes out here, so the owner does not hear
    // of cursor moves from this function.
    s->cursor = record;
    if (record) {
        record->flRecordAttr |= CRA_CURSORED;
        repaintRecord(s, record);
        if (s->view) scrollToRow(s->view, std::size_t(rowOfRecord(s, record)));
    }
}

// Asks the owner to paint a cell and returns true when it answers with anything but 0. Both `info`
// and `item` are on the stack and are valid only during the message.
bool ownerDrawsCell(ContainerState* s, MINIRECORDCORE* record, int column, const QRect& cell) {
    HWND owner = s->hwnd->owner;
    if (!owner || !WinIsWindow(0, owner) || column < 0 || std::size_t(column) >= s->columns.size())
        return false;
    CNRDRAWITEMINFO info{record, s->columns[std::size_t(column)]};
    const LONG height = s->hwnd->cy;
    OWNERITEM item{};
    item.hwnd = s->hwnd;
    item.fsState = (record->flRecordAttr & CRA_SELECTED) ? 1u : 0u;
    item.fsAttribute = record->flRecordAttr;
    // Qt counts y downwards and includes the last pixel, while this rectangle counts y upwards
    // from the window's bottom edge and excludes its right and top ends. In a window 100 high, a
    // cell with top 10 and bottom 29 becomes 70 to 90.
    item.rclItem =
        RECTL{cell.left(), height - cell.bottom() - 1, cell.right() + 1, height - cell.top()};
    item.idItem = column;
    item.hItem = reinterpret_cast<std::uintptr_t>(&info);
    return WinSendMsg(owner, WM_DRAWITEM, MPFROMSHORT(USHORT(s->hwnd->id)), MPFROMP(&item)) != 0;
}

// Covers records that are allocated but not inserted, so it is not the sum of the containers' row
// counts.
std::size_t liveContainerRecords() {
    return gLiveRecords;
}

// The procedure and the peer are registered separately: records and columns work through the
// procedure alone, and the peer adds the widget where a window has one.
void registerContainerClass() {
    registerBuiltinClass(WC_CONTAINER, containerProc, [](HWND hwnd, QWidget* parent) {
        return std::unique_ptr<WindowPeer>(new ContainerPeer(hwnd, parent));
    });
}
