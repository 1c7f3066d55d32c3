// The operation list of a file function on the rows of whole trees, and the rules of
// the Select dialog on those rows.
//
// An item names its row by a chain of directories from the top and a name, each side
// in its own spelling, never by a path text: the worker opens the chain component by
// component below the directory it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/operation_list.h"
#include "core/tree_comparison.h"

// A directory of a row's chain, as both walks saw it; the items of a list share them.
struct OperationDirectory {
    std::shared_ptr<const OperationDirectory> parent;  // null for a directory of the top
    // Each side's own spelling; where a side has no such directory, the other side's,
    // which a copy or move gives the directory it makes there.
    std::string names[2];
    bool present[2] = {false, false};
    DirectoryIdentity listed[2];  // the directory the walk listed, where present
    std::uint16_t modes[2] = {0, 0};
    ULONG depth = 1;  // 1 for a directory of the top
};

// Rebuilds appState().operationList for command from the selected rows of a tree
// comparison, given in tree order (as comparison.rows holds them); returns the number
// of items. The comparison may go once the list is built.
//
// A directory on one side only stands for its whole subtree: for copy and move it is
// an item followed by the items of every directory and file below it, for delete one
// item (the directory goes as a whole), for protect and unprotect the files below it;
// open, edit and compare take files only. A row below a selected directory row is
// covered by it and not taken again. A directory and a file of one name, and a link to
// a directory, are items that the function refuses with its prompt and the reason.
LONG buildTreeOperationList(const TreeComparison& comparison,
                            const std::vector<const TreePair*>& selected, USHORT command);

// Whether a tree row meets a rule other than SEL_DESELECT_ALL, as rowMeetsRule holds
// for a row of one level.
bool treePairMeetsRule(USHORT rule, const TreePair& pair);

// The rows the comparison shows that a rule selects, in tree order.
std::vector<const TreePair*> treeRowsOfRule(const TreeComparison& comparison, USHORT rule);

// The directory that holds the item's entry: its chain's own for a file, the parent
// for a directory row; null for the top.
const OperationDirectory* containingDirectory(const OperationItem& item);
// The chain's path from the top in a side's spelling ("" for the top itself).
std::string directoryRelativePath(const OperationDirectory* directory, int side);
// The path from the top of the entry of that name in the item's directory on a side.
std::string itemRelativePath(const OperationItem& item, int side, const std::string& name);
