// The comparison of two whole trees: the directory nodes that both walks found, each
// holding the pairs of entries of its own level, and the rows in tree order. A row's
// path is its chain of directory nodes and its name; no path is stored per row.
//
// Tree order: a directory's files (and its links and clashes) in name order first,
// then each subdirectory in name order, a directory on one side only as a row of its
// own followed by its contents. A directory on both sides has no row.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/memory_blocks.h"
#include "core/tree_patterns.h"
#include "platform/types.h"

struct FileEntry;
struct TreeComparison;
struct TreeNode;

// What a side of a pair is; none where that side has no entry of the name.
enum class TreeKind : UCHAR { none, file, directory, directoryLink };

enum TreeSide { TREE_LEFT = 0, TREE_RIGHT = 1 };

// A directory and a file (or a link to a directory) of one name: no function writes
// through such a pair.
inline constexpr const char* MARKER_TREE_CLASH = "><";
constexpr SHORT RESULT_TREE_CLASH = 3;

struct TreePair {
    const TreeNode* directory;  // the directory both entries are in
    const FileEntry* entries[2];
    TreeNode* subtree;  // the pair's own directory, where it is walked
    const char* marker;
    SHORT result;
    TreeKind kinds[2];
    std::uint16_t modes[2];  // permission bits, for the directories a sync makes

    bool bothSides() const { return entries[0] && entries[1]; }
    bool isDirectoryRow() const;  // a directory on one side only
    bool isClash() const { return result == RESULT_TREE_CLASH; }
};

struct TreeSideTotals {
    ULONGLONG files = 0;
    ULONGLONG directories = 0;
    ULONGLONG bytes = 0;
};

struct TreeNode {
    const TreeNode* parent;  // null at the top
    const TreePair* pair;    // the pair that names this directory in its parent
    ULONG depth;             // 0 at the top
    TreePair* pairs;
    ULONG pairCount;
    // Of the whole subtree below and in this directory.
    TreeSideTotals totals[2];
    bool listed;  // false when a side could not be read: the directory has no pairs
    bool walked;  // see isWalked
    // Each side's directory as the walk opened it, so that a file function can tell
    // when another directory (or a link) took its place afterwards.
    DirectoryIdentity identities[2];

    const char* name(TreeSide side) const;
};

// True once the walk is done with the directory: its pairs, and their subtrees, are in
// place. Safe to ask while the walk runs.
bool isWalked(const TreeNode& node);
// The top directory's node once the walk has made it; null before. Safe to ask while
// the walk runs.
const TreeNode* walkTop(const TreeComparison& comparison);

// A place in the tree order, from which the order is visited on without recursion (a
// tree may be a thousand deep): filesOf(node) for each directory's own level, first
// the top's, and directory(pair) for each subdirectory's pair before what is below
// it. A walk still running is followed as far as the directories it is done with go.
class TreeOrderCursor {
  public:
    explicit TreeOrderCursor(const TreeNode* top) : top_(top) {}

    // Visits on as far as the walk has come, or to the end once the walk is over;
    // true when the whole tree has been visited.
    template <typename FilesOf, typename Directory>
    bool visit(bool walkOver, FilesOf filesOf, Directory directory) {
        const auto ready = [walkOver](const TreeNode* node) { return walkOver || isWalked(*node); };
        if (!started_) {
            if (!ready(top_)) return false;
            started_ = true;
            filesOf(top_);
            stack_.push_back({top_, 0});
        }
        while (!stack_.empty()) {
            Place& place = stack_.back();
            const TreeNode* node = place.node;
            while (place.next < node->pairCount && !node->pairs[place.next].subtree) ++place.next;
            if (place.next == node->pairCount) {
                stack_.pop_back();
                continue;
            }
            const TreePair& pair = node->pairs[place.next];
            if (!ready(pair.subtree)) return false;
            ++place.next;
            directory(pair);
            filesOf(pair.subtree);
            stack_.push_back({pair.subtree, 0});
        }
        return true;
    }

  private:
    struct Place {
        const TreeNode* node;
        ULONG next;  // the next subdirectory pair to look at
    };
    const TreeNode* top_;
    bool started_ = false;
    std::vector<Place> stack_;
};

// Visits a directory's whole subtree in tree order, as TreeOrderCursor does.
template <typename FilesOf, typename Directory>
void visitInTreeOrder(const TreeNode* top, FilesOf filesOf, Directory directory) {
    TreeOrderCursor(top).visit(true, filesOf, directory);
}

// What a side's walk passed over ("not compared").
struct TreeSkipped {
    ULONGLONG excludedFiles = 0;
    ULONGLONG excludedDirectories = 0;
    ULONGLONG hiddenFiles = 0;
    ULONGLONG hiddenDirectories = 0;
    ULONGLONG subdirectories = 0;  // one level only: the directories not walked
    ULONGLONG other = 0;           // devices, sockets, FIFOs, dangling links
};

// A directory or entry that could not be compared, by its path from the top.
struct TreeFailure {
    TreeSide side;
    std::string path;
    std::string reason;
};

// How far a walk has come, for a window that shows it while the walk runs: counted
// as each directory's listing is paired, both sides together.
struct TreeWalkProgress {
    std::atomic<ULONGLONG> files{0};
    std::atomic<ULONGLONG> directories{0};
};

struct TreeCompareOptions {
    std::string paths[2];
    std::string fileMask = "*";
    bool recursive = true;  // false: the top level only
    bool hidden = false;
    ExcludePatterns excludes;
    bool compareBySize = false;
    TimeTolerance tolerance;
    USHORT screeningMode = MODE_ALL_FILES;
    unsigned threads = 0;  // 0: chosen from the cores
    const std::atomic<bool>* stop = nullptr;
    TreeWalkProgress* progress = nullptr;
    // False where whoever follows the walk lays out the rows itself.
    bool layOutRows = true;
};

struct TreeComparison {
    TreeNode* top = nullptr;
    // The rows the screening mode shows, in tree order, and that mode.
    std::vector<const TreePair*> rows;
    USHORT rowsMode = MODE_ALL_FILES;
    TreeSkipped skipped[2];
    std::vector<TreeFailure> failures;  // in path order
    std::string topFailure;             // the message when a top could not be opened
    ULONG differences = 0;
    ULONG caseTwins = 0;
    bool stopped = false;
    // Every node, pair and entry.
    MemoryBlocks storage;
    std::vector<TreeNode*> nodes;

    TreeComparison() = default;
    TreeComparison(const TreeComparison&) = delete;
    TreeComparison& operator=(const TreeComparison&) = delete;
};

// Walks both trees at once, on several threads with a shared stack of directories,
// and pairs them level by level. False, with topFailure, when a top cannot be opened;
// a subdirectory that cannot be read is a failure of its own, and the rest is listed.
bool compareTrees(const TreeCompareOptions& options, TreeComparison* comparison);

// Lays out the rows the screening mode shows in tree order anew and counts the
// differences among them, after results changed.
void orderTreeRows(TreeComparison* comparison, USHORT screeningMode);

// Compares the contents of every pair of files of equal size, several pairs at once
// (one where a side spins), as the one-level contents pass does: equal contents make
// the pair equal whatever its times, other contents under equal times mark it "<>",
// and a pair that cannot be read keeps its marker. Then lays the rows out anew.
// Returns the pairs that could not be read.
ULONG compareTreeContents(const TreeCompareOptions& options, TreeComparison* comparison);

// The path from the top: the left side's spelling where it has the entry.
std::string relativePath(const TreePair& pair);
// The path of side's own entry (the names a side's directories have there).
std::string sideRelativePath(const TreePair& pair, TreeSide side);
std::string nodeRelativePath(const TreeNode& node, TreeSide side);

// The files and bytes a one-sided directory row stands for.
TreeSideTotals directoryRowTotals(const TreePair& pair);

// What both sides' walks passed over, added up.
TreeSkipped bothSidesSkipped(const TreeComparison& comparison);

// The "not compared" note of both sides ("" when nothing was passed over): what was
// excluded or hidden, and the directories that could not be read.
std::string treeNotComparedNote(const TreeComparison& comparison);

// For tests: called on a walker thread after a directory has been listed and before
// its subdirectories are opened, with the directory's path from the top.
void setTreeWalkHook(std::function<void(const std::string& directory)> hook);
