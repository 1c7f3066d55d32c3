/*
 * Fills a container with comparison rows for tests and reads them back as rows, as a selection or
 * as plain text. Rows are allocated by the container, while their names are copied into the row
 * texts of the application state. Reading walks the container's records from a null start until
 * null comes back.
 */
#include "tests/support/comparison_rows.h"

#include <cstring>

#include "core/app_state.h"
#include "core/memory_blocks.h"
#include "core/selection_tracking.h"
#include "platform/container.h"
#include "platform/window.h"

namespace {

// Held where the merge's rows keep their names, and given back with them by clearRows.
const char* copyOrNull(const char* text) {
    // Null stays null, so a side without a file remains different from an empty name.
    if (!text) return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(allocateFromBlocks(&appState().rowTexts, size));
    std::memcpy(copy, text, size);
    return copy;
}

}  // namespace

CompareRow* addRow(HWND container, const char* left, const char* marker, const char* right,
                   ULONGLONG leftSize, ULONGLONG rightSize) {
    // The container is asked only for the bytes beyond its own record header, which CompareRow
    // must therefore begin with.
    auto* row = PVOIDFROMMR<CompareRow>(
        WinSendMsg(container, CM_ALLOCRECORD,
                   MPFROMLONG(ULONG(sizeof(CompareRow) - sizeof(MINIRECORDCORE))), MPFROMSHORT(1)));
    if (!row) return nullptr;
    row->leftName = copyOrNull(left);
    row->marker = copyOrNull(marker);
    row->rightName = copyOrNull(right);
    // A side without a name gets size 0, whatever the caller passed.
    row->leftSize = left ? leftSize : 0;
    row->rightSize = right ? rightSize : 0;
    RECORDINSERT insert{};
    insert.cb = sizeof(RECORDINSERT);
    // Appends behind the last record, so rows stand in the order of the calls.
    insert.pRecordOrder = recordOrder(CMA_END);
    insert.zOrder = CMA_TOP;
    insert.cRecordsInsert = 1;
    WinSendMsg(container, CM_INSERTRECORD, MPFROMP(row), MPFROMP(&insert));
    return row;
}

std::vector<CompareRow*> rowsOf(HWND container) {
    std::vector<CompareRow*> rows;
    for (MINIRECORDCORE* r = queryRecord(container, nullptr); r; r = queryRecord(container, r))
        rows.push_back(reinterpret_cast<CompareRow*>(r));
    return rows;
}

std::vector<CompareRow*> selectedRowsOf(HWND container) {
    std::vector<CompareRow*> rows;
    for (MINIRECORDCORE* r = querySelectedRecord(container, nullptr); r;
         r = querySelectedRecord(container, r))
        rows.push_back(reinterpret_cast<CompareRow*>(r));
    return rows;
}

void setRowSelected(HWND container, CompareRow* row, bool selected) {
    WinSendMsg(container, CM_SETRECORDEMPHASIS, MPFROMP(row),
               MPFROM2SHORT(selected ? TRUE : FALSE, CRA_SELECTED));
}

// A null name becomes "" here, so views cannot tell it from an empty one.
std::vector<RowView> rowViewsOf(HWND container) {
    std::vector<RowView> views;
    for (CompareRow* row : rowsOf(container))
        views.push_back({row->leftName ? row->leftName : "", row->marker ? row->marker : "",
                         row->rightName ? row->rightName : ""});
    return views;
}

std::string describeRows(const std::vector<RowView>& rows) {
    std::string out;
    for (const RowView& r : rows)
        out += "  [" + r.left + "] [" + r.marker + "] [" + r.right + "]\n";
    return out.empty() ? "  (no rows)\n" : out;
}
