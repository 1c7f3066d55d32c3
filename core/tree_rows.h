// A tree comparison shown in the details view: one row per pair in tree order, each
// naming its path from the top, and the summaries' texts for a tree.
#pragma once

#include <memory>
#include <string>

#include "core/compare_merge.h"
#include "core/tree_comparison.h"

// The rows of a tree comparison, made while its walk runs, in tree order as far as the
// walk has come, and put in at once when it is over: the rows of a million files are
// ready almost as soon as their walk. Made on one thread, the job's; the container's
// records are asked of the main thread.
class TreeRowMaker {
  public:
    // wantCandidates: the contents pass will want every pair of files of equal size.
    TreeRowMaker(HWND container, USHORT screeningMode, bool wantCandidates);
    // Frees the rows made and never put in.
    ~TreeRowMaker();
    TreeRowMaker(const TreeRowMaker&) = delete;
    TreeRowMaker& operator=(const TreeRowMaker&) = delete;

    // Makes the rows of what the walk of comparison is done with; once walkOver (the
    // walk has ended), of all of it.
    void makeRows(const TreeComparison& comparison, bool walkOver);
    // Once the walk is over: replaces the container's rows with the rows made and
    // returns the difference count of the rows shown. The comparison's nodes, pairs and
    // entries pass to appState().rowTexts, which the rows point into; candidates (unless
    // null) gets every pair of files of equal size.
    ULONG showRows(TreeComparison* comparison, ContentCandidates* candidates);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// A row of the pair with that marker, allocated by the container and not inserted (as
// newCompareRow makes one); null when the container has no room.
CompareRow* newTreeRow(HWND container, const TreePair& pair, const char* marker);

// A side's summary: its path, its files and directories, its bytes.
std::string treeSideInfo(const std::string& path, const TreeSideTotals& totals);

// The summary's lines on what the walk passed over and what it could not read, in the
// user's language ("" when there is nothing to say).
std::string treeSummaryNote(const TreeComparison& comparison);

// "listing: 123,456 files in 4,567 directories", while a walk runs.
std::string treeListingProgressText(ULONGLONG files, ULONGLONG directories);

// Rebuilds appState().operationList from the selected tree rows for
// appState().currentCommand, as the tree's file functions take them; returns the
// number of items.
LONG buildTreeRowsOperationList(HWND container);
