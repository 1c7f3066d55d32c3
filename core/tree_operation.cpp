#include "core/tree_operation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "core/compare_merge.h"
#include "core/scan.h"
#include "core/selection_rules.h"
#include "platform/translation.h"

namespace {

constexpr const char* kClashReason =
    TEXT_NOOP("the name is a directory on one side and something else on the other");
constexpr const char* kDirectoryLinkReason = TEXT_NOOP("it is a link to a directory");

enum class Expansion {
    none,       // the row alone
    whole,      // the directory and everything below it (copy, move)
    filesOnly,  // the files below it (protect, unprotect)
};

Expansion expansionOf(USHORT command) {
    switch (command) {
        case IDC_COPY_TO_RIGHT:
        case IDC_COPY_TO_LEFT:
        case IDC_MOVE_TO_RIGHT:
        case IDC_MOVE_TO_LEFT: return Expansion::whole;
        case IDC_LEFT_PROTECT:
        case IDC_RIGHT_PROTECT:
        case IDC_LEFT_UNPROTECT:
        case IDC_RIGHT_UNPROTECT: return Expansion::filesOnly;
        default: return Expansion::none;
    }
}

bool isDelete(USHORT command) {
    return command == IDC_LEFT_DELETE || command == IDC_RIGHT_DELETE;
}

class ListBuilder {
  public:
    ListBuilder(USHORT command, int side, OperationList* list,
                const std::vector<TreeFailure>& failures);

    void addRow(const TreePair& pair);
    LONG count() const { return count_; }

  private:
    std::shared_ptr<const OperationDirectory> directoryOf(const TreeNode* node);
    OperationItem& append(const TreePair& pair, const TreeNode* node, OperationKind kind);
    void addFile(const TreePair& pair);
    void addRefused(const TreePair& pair, const char* reason);
    void addSubtree(const TreePair& directoryRow, bool withDirectories);
    void appendDirectory(const TreePair& pair);

    USHORT command_;
    int side_;
    int other_;
    OperationList* list_;
    OperationItem** tail_ = &list_->first;
    LONG count_ = 0;
    std::unordered_map<const TreeNode*, std::shared_ptr<const OperationDirectory>> directories_;
    // What the walk could not list on the source side, by its path from the top, and
    // by the path of the directory it is in.
    std::unordered_map<std::string, const TreeFailure*> unlisted_;
    std::unordered_map<std::string, std::vector<const TreeFailure*>> unlistedIn_;
};

ListBuilder::ListBuilder(USHORT command, int side, OperationList* list,
                         const std::vector<TreeFailure>& failures)
    : command_(command), side_(side), other_(1 - side), list_(list) {
    for (const TreeFailure& failure : failures) {
        if (failure.side != side_) continue;
        unlisted_.emplace(failure.path, &failure);
        const std::size_t slash = failure.path.rfind('/');
        unlistedIn_[slash == std::string::npos ? std::string() : failure.path.substr(0, slash)]
            .push_back(&failure);
    }
}

std::shared_ptr<const OperationDirectory> ListBuilder::directoryOf(const TreeNode* node) {
    if (!node || !node->parent) return nullptr;
    if (const auto found = directories_.find(node); found != directories_.end())
        return found->second;
    auto directory = std::make_shared<OperationDirectory>();
    directory->parent = directoryOf(node->parent);
    directory->depth = node->depth;
    for (int s = 0; s < 2; ++s) {
        directory->names[s] = node->name(TreeSide(s));
        directory->present[s] = node->pair->kinds[s] == TreeKind::directory;
        directory->listed[s] = node->identities[s];
        directory->modes[s] = node->pair->modes[s];
    }
    directories_.emplace(node, directory);
    return directory;
}

OperationItem& ListBuilder::append(const TreePair& pair, const TreeNode* node, OperationKind kind) {
    auto* item = new OperationItem;
    *tail_ = item;
    tail_ = &item->next;
    ++count_;
    const FileEntry& entry = *pair.entries[side_];
    item->name = entry.achName;
    item->kind = kind;
    item->directory = directoryOf(node);
    item->shownName = sideRelativePath(pair, TreeSide(side_));
    if (kind == OperationKind::directory) item->shownName += '/';
    return *item;
}

void ListBuilder::addFile(const TreePair& pair) {
    OperationItem& item = append(pair, pair.directory, OperationKind::file);
    const FileEntry& entry = *pair.entries[side_];
    item.size = entry.cbFile;
    item.isLink = entry.isLink != 0;
    if (const FileEntry* partner = pair.entries[other_]) item.partnerName = partner->achName;
    list_->byteTotal += item.size;
}

void ListBuilder::addRefused(const TreePair& pair, const char* reason) {
    append(pair, pair.directory, OperationKind::file).refusal = reason;
}

// A directory that a copy or move makes on the other side. One the walk could not
// read is refused: an empty directory in its place would pass for a copy of it. One
// whose listing left an entry out (a path past the system's limit) is made and gets
// what was listed, and fails all the same, naming what it could not carry.
void ListBuilder::appendDirectory(const TreePair& pair) {
    OperationItem& item = append(pair, pair.subtree, OperationKind::directory);
    if (unlisted_.empty() || !pair.subtree) return;
    const std::string path = nodeRelativePath(*pair.subtree, TreeSide(side_));
    if (const auto own = unlisted_.find(path); own != unlisted_.end()) {
        item.refusal = own->second->reason;
        return;
    }
    const auto in = unlistedIn_.find(path);
    if (in == unlistedIn_.end()) return;
    // A subdirectory that could not be read is a row of its own, which fails itself.
    const TreeNode& node = *pair.subtree;
    for (const TreeFailure* failure : in->second) {
        const std::string name = failure->path.substr(failure->path.rfind('/') + 1);
        const bool isRow = std::any_of(node.pairs, node.pairs + node.pairCount, [&](const TreePair& p) {
            return p.entries[side_] && name == p.entries[side_]->achName;
        });
        if (isRow) continue;
        item.incomplete = name + ": " + failure->reason;
        return;
    }
}

// The directories and files below a one-sided directory in tree order (a directory's
// files, then each subdirectory with what is below it).
void ListBuilder::addSubtree(const TreePair& directoryRow, bool withDirectories) {
    const auto addFiles = [&](const TreeNode* node) {
        for (ULONG i = 0; i < node->pairCount; ++i) {
            const TreePair& pair = node->pairs[i];
            if (pair.subtree || !pair.entries[side_]) continue;
            if (pair.kinds[side_] == TreeKind::directoryLink)
                addRefused(pair, kDirectoryLinkReason);
            else if (pair.kinds[side_] == TreeKind::file)
                addFile(pair);
        }
    };
    if (!directoryRow.subtree) return;
    visitInTreeOrder(directoryRow.subtree, addFiles, [&](const TreePair& pair) {
        if (withDirectories) appendDirectory(pair);
    });
}

void ListBuilder::addRow(const TreePair& pair) {
    if (!pair.entries[side_]) return;
    if (pair.isClash()) return addRefused(pair, kClashReason);
    switch (pair.kinds[side_]) {
        case TreeKind::file: return addFile(pair);
        case TreeKind::directoryLink: return addRefused(pair, kDirectoryLinkReason);
        case TreeKind::directory: break;
        case TreeKind::none: return;
    }
    if (isDelete(command_)) {
        OperationItem& item = append(pair, pair.subtree, OperationKind::directory);
        item.size = directoryRowTotals(pair).bytes;
        list_->byteTotal += item.size;
        return;
    }
    switch (expansionOf(command_)) {
        case Expansion::whole:
            appendDirectory(pair);
            return addSubtree(pair, true);
        case Expansion::filesOnly: return addSubtree(pair, false);
        case Expansion::none: return;  // open, edit and compare take files
    }
}

// Whether a directory row above the pair is among the selected ones.
bool isCovered(const TreePair& pair, const std::unordered_set<const TreePair*>& directoryRows) {
    for (const TreeNode* node = pair.directory; node && node->pair; node = node->parent)
        if (directoryRows.count(node->pair)) return true;
    return false;
}

}  // namespace

LONG buildTreeOperationList(const TreeComparison& comparison, const std::vector<const TreePair*>& selected,
                            USHORT command) {
    OperationList& list = appState().operationList;
    freeOperationList(&list);
    const OperationSide side = sideOfCommand(command);
    if (side == OperationSide::none) return 0;
    try {
        // Rows below a directory row that stands for its subtree are taken with it.
        const int source = side == OperationSide::right ? TREE_RIGHT : TREE_LEFT;
        std::unordered_set<const TreePair*> directoryRows;
        if (isDelete(command) || expansionOf(command) != Expansion::none)
            for (const TreePair* pair : selected)
                if (pair->isDirectoryRow() && pair->kinds[source] == TreeKind::directory)
                    directoryRows.insert(pair);
        ListBuilder builder(command, source, &list, comparison.failures);
        for (const TreePair* pair : selected) {
            // Compare takes pairs of files only.
            if (side == OperationSide::pair && (!pair->bothSides() || pair->isClash() ||
                                                pair->kinds[TREE_LEFT] != TreeKind::file))
                continue;
            if (!directoryRows.empty() && isCovered(*pair, directoryRows)) continue;
            builder.addRow(*pair);
        }
        return builder.count();
    } catch (const std::bad_alloc&) {
        // A list short of some selected rows would let a function skip them unseen:
        // nothing runs instead.
        freeOperationList(&list);
        return 0;
    }
}

bool treePairMeetsRule(USHORT rule, const TreePair& pair) {
    CompareRow row{};
    row.leftName = pair.entries[TREE_LEFT] ? pair.entries[TREE_LEFT]->achName : nullptr;
    row.rightName = pair.entries[TREE_RIGHT] ? pair.entries[TREE_RIGHT]->achName : nullptr;
    row.marker = pair.marker;
    return rowMeetsRule(rule, row);
}

std::vector<const TreePair*> treeRowsOfRule(const TreeComparison& comparison, USHORT rule) {
    std::vector<const TreePair*> rows;
    if (rule == SEL_DESELECT_ALL) return rows;
    for (const TreePair* pair : comparison.rows)
        if (treePairMeetsRule(rule, *pair)) rows.push_back(pair);
    return rows;
}

const OperationDirectory* containingDirectory(const OperationItem& item) {
    if (!item.directory) return nullptr;
    return item.kind == OperationKind::directory ? item.directory->parent.get()
                                                 : item.directory.get();
}

std::string directoryRelativePath(const OperationDirectory* directory, int side) {
    std::vector<const std::string*> names;
    for (const OperationDirectory* d = directory; d; d = d->parent.get())
        names.push_back(&d->names[side]);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty()) path += '/';
        path += **it;
    }
    return path;
}

std::string itemRelativePath(const OperationItem& item, int side, const std::string& name) {
    std::string path = directoryRelativePath(containingDirectory(item), side);
    return path.empty() ? name : path + "/" + name;
}
