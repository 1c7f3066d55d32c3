// Rows of the details view made by hand, for tests of what reads them (selection
// rules, operation list, tracking), and a plain copy of the rows for comparisons.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/compare_merge.h"
#include "platform/types.h"

// Inserts a row at the end; a null name leaves that side empty. The texts are heap
// copies, as the merge makes them, so that clearRows frees them.
CompareRow* addRow(HWND container, const char* left, const char* marker, const char* right,
                   ULONGLONG leftSize = 0, ULONGLONG rightSize = 0);

std::vector<CompareRow*> rowsOf(HWND container);
std::vector<CompareRow*> selectedRowsOf(HWND container);
void setRowSelected(HWND container, CompareRow* row, bool selected);

// What a row shows, in a form that compares and prints well.
struct RowView {
    std::string left;  // "" when the side is missing
    std::string marker;
    std::string right;
    bool operator==(const RowView&) const = default;
};
inline void PrintTo(const RowView& r, std::ostream* os) {
    *os << "[" << r.left << "] [" << r.marker << "] [" << r.right << "]";
}
std::vector<RowView> rowViewsOf(HWND container);
std::string describeRows(const std::vector<RowView>& rows);
