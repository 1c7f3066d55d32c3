// The walk of two trees at once. Worker threads share one heap of directories: a
// worker takes the one that comes first in tree order, lists both sides of it, pairs
// them and puts in the subdirectories it found. Taking the first keeps the walk deep
// rather than wide, so that few directories are held open while their subdirectories
// wait, and lets the rows be made in tree order close behind the walk.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/name_pairing.h"
#include "core/scan.h"
#include "core/tree_comparison.h"
#include "platform/files.h"
#include "platform/translation.h"
#include "platform/tree_listing.h"

namespace {

// Folvex's own temporary files: never shown, never counted.
constexpr const char kTemporaryPrefix[] = ".folvex-";
constexpr unsigned kMostThreads = 8;
constexpr unsigned kFarThreads = 64;

std::mutex gHookMutex;
std::function<void(const std::string&)> gHook;
std::atomic<bool> gHookSet{false};

// The directory's place in tree order: the index of its pair in each directory down
// from the top (the top itself is 0).
using TreePlace = std::shared_ptr<const std::vector<ULONG>>;

struct WalkJob {
    TreeNode* node;
    TreeDirectoryRef parents[2];  // null at the top, or where a side has no directory
    TreePlace place;
};

// A listed directory's subdirectories that wait to be walked, as one entry of the
// heap: the first of them in tree order stands for them all. A walker takes them one
// by one from the top of the heap, and the heap is put in order again only when the
// last is taken.
struct WaitingSubdirectory {
    TreeNode* node;
    ULONG pair;     // its pair's index in its parent
    bool sides[2];  // where it is a directory
};
struct WaitingSubdirectories {
    TreeDirectoryRef directories[2];  // the parent's sides, where a subdirectory is there
    TreePlace place;                  // the parent's
    // In order, with what taking one needs at hand, so that the lock is held for no
    // look into the parent's pairs.
    std::vector<WaitingSubdirectory> waiting;
    std::size_t next = 0;  // the one to take next

    ULONG nextPair() const { return waiting[next].pair; }
};

// The heap's order: the subdirectories whose next one comes first in tree order on
// top; the next one's place is the directory's with its pair index added.
bool comesLater(const WaitingSubdirectories& a, const WaitingSubdirectories& b) {
    const std::vector<ULONG>& x = *a.place;
    const std::vector<ULONG>& y = *b.place;
    const std::size_t common = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < common; ++i)
        if (x[i] != y[i]) return x[i] > y[i];
    if (x.size() == y.size()) return a.nextPair() > b.nextPair();
    // One directory lies below the other: below its next subdirectory or not.
    if (x.size() < y.size()) return a.nextPair() != y[common] ? a.nextPair() > y[common] : false;
    return x[common] != b.nextPair() ? x[common] > b.nextPair() : true;
}

// What one side of a directory gave: its entries as a list for the pairing.
struct SideEntry {
    FileEntry* entry;
    TreeKind kind;
    std::uint16_t mode;
    const TreeListedEntry* listed;
};

// A worker's own room, handed to the comparison when the walk ends.
struct Walker {
    FileListHead pool;    // the entries
    MemoryBlocks blocks;  // nodes and pairs
    TreeListing listings[2];
    std::vector<SideEntry> sides[2];
    std::vector<TreePair> scratch;
    WaitingSubdirectories found;  // the subdirectories of the directory last walked
    std::vector<NameSortItem> sortItems, sortSpare;  // a side's names on their way to order
    std::vector<TreeNode*> nodes;
    std::vector<TreeFailure> failures;
    TreeSkipped skipped[2];
    ULONG caseTwins = 0;
    bool outOfMemory = false;
};

// What the name filter of a listing needs.
struct FilterContext {
    const TreeCompareOptions* options;
    PathAbove above;
    TreeSkipped* skipped;
};

bool isTemporaryName(const char* name) {
    return std::strncmp(name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) == 0;
}

// Names judged before any look-up: hidden names and name patterns.
bool keepName(const char* name, unsigned char type, void* context) {
    auto& c = *static_cast<FilterContext*>(context);
    if (isTemporaryName(name)) return false;
    const bool directory = typeIsSurelyDirectory(type);
    if (name[0] == '.' && !c.options->hidden) {
        ++(directory ? c.skipped->hiddenDirectories : c.skipped->hiddenFiles);
        return false;
    }
    // Directory-only patterns wait for the look-up unless the type field already
    // tells; the others are judged now.
    const bool known = directory || typeIsSurelyNotDirectory(type);
    if (isExcluded(c.options->excludes, c.above, name, directory) &&
        (known || !hasDirectoryOnlyPatterns(c.options->excludes) ||
         isExcluded(c.options->excludes, c.above, name, false))) {
        ++(directory ? c.skipped->excludedDirectories : c.skipped->excludedFiles);
        return false;
    }
    return true;
}

class TreeWalk {
  public:
    TreeWalk(const TreeCompareOptions& options, TreeComparison* comparison)
        : options_(options), comparison_(comparison) {
        for (int s = 0; s < 2; ++s) topLength_ = std::max(topLength_, options.paths[s].size());
        matchAll_ = options.fileMask == "*";
        anchoredPatterns_ =
            std::any_of(options.excludes.patterns.begin(), options.excludes.patterns.end(),
                        [](const ExcludePattern& p) { return p.anchored; });
    }

    bool run();

  private:
    void work(Walker* walker);
    void walkDirectory(Walker* walker, WalkJob& job);
    bool listSide(Walker* walker, WalkJob& job, TreeSide side, TreeDirectoryRef* directory);
    void gatherSide(Walker* walker, TreeNode* node, TreeSide side);
    void pairLevel(Walker* walker, TreeNode* node);
    void collectSubdirectories(Walker* walker, const WalkJob& parent,
                               const TreeDirectoryRef* directories);
    void addFailure(Walker* walker, TreeSide side, const TreeNode& node, const char* name,
                    const std::string& reason);
    std::size_t directoryPathLength(const TreeNode& node) const;

    const TreeCompareOptions& options_;
    TreeComparison* comparison_;
    std::size_t topLength_ = 0;
    bool matchAll_ = true;
    bool anchoredPatterns_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<WaitingSubdirectories> heap_;
    unsigned busy_ = 0;
    bool finished_ = false;
};

// The longer top's path joined to the directory's path from the top, with the '/'
// that a name would follow.
std::size_t TreeWalk::directoryPathLength(const TreeNode& node) const {
    std::size_t length = topLength_ + 1;
    for (const TreeNode* n = &node; n->parent; n = n->parent)
        length += std::strlen(n->name(TREE_LEFT)) + 1;
    return length;
}

void TreeWalk::addFailure(Walker* walker, TreeSide side, const TreeNode& node, const char* name,
                          const std::string& reason) {
    std::string path = nodeRelativePath(node, side);
    if (name) path += (path.empty() ? "" : "/") + std::string(name);
    walker->failures.push_back({side, std::move(path), reason});
}

// Opens and lists one side of the job's directory; false after telling why not.
bool TreeWalk::listSide(Walker* walker, WalkJob& job, TreeSide side, TreeDirectoryRef* directory) {
    TreeNode* node = job.node;
    int error = node->parent ? openTreeSubdirectory(*job.parents[side], node->name(side), directory)
                             : openTreeTop(options_.paths[side], directory);
    // The parent stays open only as long as some waiting job needs it.
    job.parents[side].reset();
    const auto fail = [&](int why) {
        if (!node->parent && comparison_->topFailure.empty())
            comparison_->topFailure = "Couldn't get to " + options_.paths[side] + " directory.";
        else
            addFailure(walker, side, *node, nullptr, treeErrorText(why));
        return false;
    };
    if (error) return fail(error);
    std::vector<const char*> names;
    if (anchoredPatterns_) {
        for (const TreeNode* n = node; n->parent; n = n->parent) names.push_back(n->name(side));
        std::reverse(names.begin(), names.end());
    }
    FilterContext context{&options_, {names.data(), names.size()}, &walker->skipped[side]};
    error = listTreeDirectory(**directory, keepName, &context, &walker->listings[side]);
    if (error) return fail(error);
    // Directory-only patterns that the type field could not settle.
    if (hasDirectoryOnlyPatterns(options_.excludes)) {
        auto& entries = walker->listings[side].entries;
        const auto excluded = [&](const TreeListedEntry& e) {
            const bool directory =
                e.kind == TreeListedKind::directory || e.kind == TreeListedKind::directoryLink;
            if (!directory ||
                !isExcluded(options_.excludes, context.above, walker->listings[side].name(e), true))
                return false;
            ++walker->skipped[side].excludedDirectories;
            return true;
        };
        entries.erase(std::remove_if(entries.begin(), entries.end(), excluded), entries.end());
    }
    return true;
}

// The entries of one side as a list in name order, with their kinds beside them.
void TreeWalk::gatherSide(Walker* walker, TreeNode* node, TreeSide side) {
    const TreeListing& listing = walker->listings[side];
    std::vector<SideEntry>& out = walker->sides[side];
    out.clear();
    TreeSkipped& skipped = walker->skipped[side];
    FILEFINDBUF3 found{};
    const std::size_t directoryLength = directoryPathLength(*node);
    for (const TreeListedEntry& listed : listing.entries) {
        const char* name = listing.name(listed);
        TreeKind kind = TreeKind::none;
        switch (listed.kind) {
            case TreeListedKind::file:
                if (!matchAll_ && !matchesFileMask(name, options_.fileMask.c_str())) continue;
                kind = TreeKind::file;
                break;
            case TreeListedKind::directory: kind = TreeKind::directory; break;
            case TreeListedKind::directoryLink: kind = TreeKind::directoryLink; break;
            case TreeListedKind::other: ++skipped.other; continue;
        }
        if (kind != TreeKind::file && !options_.recursive) {
            ++skipped.subdirectories;
            continue;
        }
        const std::size_t length = std::strlen(name);
        // A path the file functions could not name is refused whole, never cut.
        if (directoryLength + length > kMaxPathLength) {
            addFailure(walker, side, *node, name,
                       TEXT_NOOP("the path is longer than the system allows"));
            continue;
        }
        timeToFileDate(listed.modifiedSeconds, &found.fdateLastWrite, &found.ftimeLastWrite);
        found.nsLastWrite = listed.modifiedNs;
        found.cbFile = listed.size;
        found.attrFile = listed.isLink ? FILE_LINK : 0;
        found.cchName = UCHAR(length);
        std::memcpy(found.achName, name, length + 1);
        FileEntry* entry = allocateFileEntry(&walker->pool, found);
        if (!entry) {
            walker->outOfMemory = true;
            return;
        }
        // The year comes counted from 1980 and is held counted from 1900, as the scan does.
        entry->fdateLastWrite.year = USHORT(entry->fdateLastWrite.year + 80);
        out.push_back({entry, kind, std::uint16_t(listed.mode), &listed});
    }
}

void TreeWalk::pairLevel(Walker* walker, TreeNode* node) {
    FileEntry* lists[2] = {nullptr, nullptr};
    for (int s = 0; s < 2; ++s) {
        std::vector<SideEntry>& side = walker->sides[s];
        std::vector<NameSortItem>& items = walker->sortItems;
        items.clear();
        for (const SideEntry& e : side) items.push_back(nameSortItem(e.entry));
        if (items.size() > walker->sortSpare.size()) walker->sortSpare.resize(items.size());
        sortByName(items.data(), walker->sortSpare.data(), items.size());
        FileEntry** tail = &lists[s];
        for (const NameSortItem& item : items) {
            *tail = item.entry;
            tail = &item.entry->next;
        }
        *tail = nullptr;
        walker->caseTwins += markCaseTwins(lists[s]);
        // The kinds are found again by the entry's address; the entries were made one
        // after another, so the list is nearly always in that order already.
        const auto byAddress = [](const SideEntry& a, const SideEntry& b) {
            return a.entry < b.entry;
        };
        if (!std::is_sorted(side.begin(), side.end(), byAddress))
            std::sort(side.begin(), side.end(), byAddress);
    }
    const auto infoOf = [&](int s, const FileEntry* entry) -> const SideEntry* {
        if (!entry) return nullptr;
        const std::vector<SideEntry>& side = walker->sides[s];
        const auto it = std::lower_bound(
            side.begin(), side.end(), entry,
            [](const SideEntry& e, const FileEntry* key) { return e.entry < key; });
        return &*it;
    };
    walker->scratch.clear();
    const bool bySize = options_.compareBySize;
    NamePairing pairing = startNamePairing(lists[0], lists[1]);
    for (RowFiles files; nextRowFiles(&pairing, &files);) {
        FileEntry* left = files.first;
        FileEntry* right = files.second;
        TreePair pair{};
        pair.directory = node;
        pair.entries[0] = left;
        pair.entries[1] = right;
        for (int s = 0; s < 2; ++s)
            if (const SideEntry* info = infoOf(s, pair.entries[s])) {
                pair.kinds[s] = info->kind;
                pair.modes[s] = info->mode;
            }
        const bool twin = (left && left->caseTwin) || (right && right->caseTwin);
        if (left && right && pair.kinds[0] != pair.kinds[1]) {
            pair.result = RESULT_TREE_CLASH;
            pair.marker = MARKER_TREE_CLASH;
        } else {
            if (left && right && pair.kinds[0] == TreeKind::file)
                pair.result = pairResult(*left, *right, bySize, options_.tolerance);
            pair.marker = markerFor(pair.result, twin);
            if (pair.kinds[0] == TreeKind::directory || pair.kinds[1] == TreeKind::directory) {
                auto* child =
                    static_cast<TreeNode*>(allocateFromBlocks(&walker->blocks, sizeof(TreeNode)));
                if (!child) {
                    walker->outOfMemory = true;
                    return;
                }
                *child = TreeNode{};
                child->parent = node;
                child->depth = node->depth + 1;
                // The directory the listing looked up is the one its open must reach:
                // a directory put in its place meanwhile is refused by the file functions.
                for (int s = 0; s < 2; ++s)
                    if (pair.kinds[s] == TreeKind::directory) {
                        const TreeListedEntry& listed = *infoOf(s, pair.entries[s])->listed;
                        child->identities[s] = {listed.device, listed.inode, true};
                    }
                pair.subtree = child;
            }
        }
        walker->scratch.push_back(pair);
    }
    node->pairCount = ULONG(walker->scratch.size());
    node->pairs = static_cast<TreePair*>(allocateFromBlocks(
        &walker->blocks, sizeof(TreePair) * std::max<std::size_t>(1, node->pairCount)));
    if (!node->pairs) {
        walker->outOfMemory = true;
        node->pairCount = 0;
        return;
    }
    std::copy(walker->scratch.begin(), walker->scratch.end(), node->pairs);
    // The directory's own totals now, while its entries are at hand; what its
    // subdirectories hold is added once the walk is over.
    for (TreePair* p = node->pairs; p != node->pairs + node->pairCount; ++p) {
        p->directory = node;
        if (p->subtree) p->subtree->pair = p;
        for (int s = 0; s < 2; ++s) {
            if (p->kinds[s] == TreeKind::file) {
                node->totals[s].files += 1;
                node->totals[s].bytes += p->entries[s]->cbFile;
            } else if (p->kinds[s] == TreeKind::directory) {
                node->totals[s].directories += 1;
            }
        }
    }
}

// The subdirectories the walker found in the job's directory, for the heap.
void TreeWalk::collectSubdirectories(Walker* walker, const WalkJob& parent,
                                     const TreeDirectoryRef* directories) {
    const TreeNode* node = parent.node;
    WaitingSubdirectories& found = walker->found;
    found = WaitingSubdirectories{{}, parent.place, {}, 0};
    for (ULONG i = 0; i < node->pairCount; ++i) {
        const TreePair& pair = node->pairs[i];
        if (!pair.subtree) continue;
        WaitingSubdirectory& waiting =
            found.waiting.emplace_back(WaitingSubdirectory{pair.subtree, i, {}});
        for (int s = 0; s < 2; ++s) waiting.sides[s] = pair.kinds[s] == TreeKind::directory;
        // A side stays open only where a subdirectory is to be opened below it.
        for (int s = 0; s < 2; ++s)
            if (waiting.sides[s]) found.directories[s] = directories[s];
    }
}

void TreeWalk::walkDirectory(Walker* walker, WalkJob& job) {
    TreeNode* node = job.node;
    walker->nodes.push_back(node);
    TreeDirectoryRef directories[2];
    bool present[2];
    bool listed = true;
    for (int s = 0; s < 2; ++s) {
        walker->listings[s].clear();
        present[s] = !node->parent || node->pair->kinds[s] == TreeKind::directory;
        if (present[s] && !listSide(walker, job, TreeSide(s), &directories[s])) listed = false;
        // A subdirectory's identity came with its parent's listing; a top's is asked.
        DirectoryIdentity& identity = node->identities[s];
        if (!directories[s])
            identity = DirectoryIdentity{};
        else if (!node->parent)
            identity.known = directories[s]->identity(&identity.device, &identity.inode);
    }
    // A side that could not be read would make the other side's entries look as if
    // they were on one side only, and a sync would act on that: neither is paired.
    if (!listed) return;
    node->listed = true;
    for (int s = 0; s < 2; ++s) gatherSide(walker, node, TreeSide(s));
    if (walker->outOfMemory) return;
    pairLevel(walker, node);
    if (TreeWalkProgress* progress = options_.progress) {
        ULONGLONG files = 0;
        for (int s = 0; s < 2; ++s)
            for (const SideEntry& e : walker->sides[s]) files += e.kind == TreeKind::file;
        progress->files.fetch_add(files, std::memory_order_relaxed);
        progress->directories.fetch_add(1, std::memory_order_relaxed);
    }
    if (gHookSet.load(std::memory_order_acquire)) {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(gHookMutex);
            hook = gHook;
        }
        if (hook) hook(nodeRelativePath(*node, TREE_LEFT));
    }
    collectSubdirectories(walker, job, directories);
}

void TreeWalk::work(Walker* walker) {
    bool holding = false;  // busy_ counts a job this walker took
    bool stopped = false;  // that job was not walked: the walk is to stop
    for (;;) {
        WalkJob job;
        TreePlace above;
        ULONG index = 0;
        WaitingSubdirectories taken;  // the last of a directory's, let go outside the lock
        std::size_t found = 0;
        bool last = false;
        {
            // What the last job found goes in and the next job is taken at one holding
            // of the lock.
            std::unique_lock lock(mutex_);
            if (holding) {
                found = walker->found.waiting.size();
                if (found) {
                    heap_.push_back(std::move(walker->found));
                    std::push_heap(heap_.begin(), heap_.end(), comesLater);
                }
                if (stopped) heap_.clear();
                last = --busy_ == 0 && heap_.empty();
                if (last) finished_ = true;
                holding = false;
            }
            if (!last) {
                wake_.wait(lock, [&] { return finished_ || !heap_.empty(); });
                if (!heap_.empty()) {
                    WaitingSubdirectories& first = heap_.front();
                    const WaitingSubdirectory& next = first.waiting[first.next];
                    index = next.pair;
                    above = first.place;
                    job.node = next.node;
                    for (int s = 0; s < 2; ++s)
                        if (next.sides[s]) job.parents[s] = first.directories[s];
                    // The directory's next subdirectory still comes first in tree order:
                    // nothing below the one just taken has been listed yet.
                    if (++first.next == first.waiting.size()) {
                        std::pop_heap(heap_.begin(), heap_.end(), comesLater);
                        taken = std::move(heap_.back());
                        heap_.pop_back();
                    }
                    ++busy_;
                    holding = true;
                }
            }
        }
        walker->found = WaitingSubdirectories{};
        taken = WaitingSubdirectories{};
        // Of the subdirectories just found, this walker has taken one itself.
        const std::size_t forOthers = holding && found ? found - 1 : found;
        if (last)
            wake_.notify_all();
        else if (forOthers == 1)
            wake_.notify_one();
        else if (forOthers > 1)
            wake_.notify_all();
        if (!holding) return;
        auto place = std::make_shared<std::vector<ULONG>>();
        place->reserve(above->size() + 1);
        place->assign(above->begin(), above->end());
        place->push_back(index);
        job.place = std::move(place);
        stopped = (options_.stop && options_.stop->load(std::memory_order_relaxed)) ||
                  walker->outOfMemory;
        if (!stopped) walkDirectory(walker, job);
        // Whoever follows the walk may read the directory's pairs from now on.
        std::atomic_ref<bool>(job.node->walked).store(true, std::memory_order_release);
    }
}

bool TreeWalk::run() {
    raiseOpenFileLimit();
    forgetLocalTimeDays();
    auto* top = static_cast<TreeNode*>(allocateFromBlocks(&comparison_->storage, sizeof(TreeNode)));
    if (!top) {
        comparison_->topFailure = "Memory allocation failed.";
        return false;
    }
    *top = TreeNode{};
    std::atomic_ref<TreeNode*>(comparison_->top).store(top, std::memory_order_release);
    // The top waits alone, as if it were the first subdirectory of nothing.
    heap_.push_back(WaitingSubdirectories{
        {}, std::make_shared<const std::vector<ULONG>>(), {{top, 0, {false, false}}}, 0});

    unsigned count = options_.threads;
    // Far away, a directory's listing is mostly waiting: many more are kept in flight.
    if (count == 0 && (isFarDirectory(options_.paths[0]) || isFarDirectory(options_.paths[1])))
        count = kFarThreads;
    if (count == 0) count = std::clamp(std::thread::hardware_concurrency(), 2u, kMostThreads);
    std::vector<Walker> walkers(count);
    {
        std::vector<std::thread> threads;
        // The first directory alone decides whether the tops open; the rest share.
        for (unsigned i = 0; i < count; ++i)
            threads.emplace_back([this, &walkers, i] { work(&walkers[i]); });
        for (std::thread& t : threads) t.join();
    }

    bool outOfMemory = false;
    for (Walker& walker : walkers) {
        moveBlocks(&walker.pool.entries, &comparison_->storage);
        moveBlocks(&walker.blocks, &comparison_->storage);
        walker.pool.next = nullptr;
        comparison_->nodes.insert(comparison_->nodes.end(), walker.nodes.begin(),
                                  walker.nodes.end());
        for (TreeFailure& f : walker.failures) comparison_->failures.push_back(std::move(f));
        for (int s = 0; s < 2; ++s) {
            TreeSkipped& to = comparison_->skipped[s];
            const TreeSkipped& from = walker.skipped[s];
            to.excludedFiles += from.excludedFiles;
            to.excludedDirectories += from.excludedDirectories;
            to.hiddenFiles += from.hiddenFiles;
            to.hiddenDirectories += from.hiddenDirectories;
            to.subdirectories += from.subdirectories;
            to.other += from.other;
        }
        comparison_->caseTwins += walker.caseTwins;
        outOfMemory = outOfMemory || walker.outOfMemory;
    }
    comparison_->stopped = options_.stop && options_.stop->load();
    if (outOfMemory && comparison_->topFailure.empty())
        comparison_->topFailure = "Memory allocation failed.";
    std::sort(comparison_->failures.begin(), comparison_->failures.end(),
              [](const TreeFailure& a, const TreeFailure& b) {
                  return a.path != b.path ? a.path < b.path : a.side < b.side;
              });
    return comparison_->topFailure.empty();
}

// Each directory's totals (its own, counted by the walk) go to its parent, deepest
// first.
void addUpTotals(TreeComparison* comparison) {
    std::vector<TreeNode*>& nodes = comparison->nodes;
    std::sort(nodes.begin(), nodes.end(),
              [](const TreeNode* a, const TreeNode* b) { return a->depth > b->depth; });
    for (TreeNode* node : nodes) {
        if (TreeNode* parent = const_cast<TreeNode*>(node->parent))
            for (int s = 0; s < 2; ++s) {
                parent->totals[s].files += node->totals[s].files;
                parent->totals[s].directories += node->totals[s].directories;
                parent->totals[s].bytes += node->totals[s].bytes;
            }
    }
}

bool isShown(USHORT mode, const TreePair& pair) {
    switch (mode) {
        case MODE_COMMON_MISMATCHES: return pair.bothSides() && pair.result != 0;
        case MODE_ALL_MISMATCHES: return !pair.bothSides() || pair.result != 0;
        default: return true;
    }
}

}  // namespace

// The rows in tree order.
void orderTreeRows(TreeComparison* comparison, USHORT mode) {
    comparison->rows.clear();
    comparison->rowsMode = mode;
    comparison->differences = 0;
    // Every pair but those of directories on both sides is a row: room for all at once.
    if (mode == MODE_ALL_FILES) {
        std::size_t pairs = 0;
        for (const TreeNode* node : comparison->nodes) pairs += node->pairCount;
        comparison->rows.reserve(pairs);
    }
    const auto add = [&](const TreePair& pair) {
        if (!isShown(mode, pair)) return;
        comparison->rows.push_back(&pair);
        if (!pair.bothSides() || pair.result != 0) ++comparison->differences;
    };
    const auto addFiles = [&](const TreeNode* node) {
        for (ULONG i = 0; i < node->pairCount; ++i)
            if (!node->pairs[i].subtree) add(node->pairs[i]);
    };
    visitInTreeOrder(comparison->top, addFiles, [&](const TreePair& pair) {
        if (pair.isDirectoryRow()) add(pair);
    });
}

namespace {

std::string joinNames(std::vector<const char*>& names) {
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty()) path += '/';
        path += *it;
    }
    return path;
}

}  // namespace

bool isWalked(const TreeNode& node) {
    return std::atomic_ref<bool>(const_cast<bool&>(node.walked)).load(std::memory_order_acquire);
}

const TreeNode* walkTop(const TreeComparison& comparison) {
    return std::atomic_ref<TreeNode*>(const_cast<TreeNode*&>(comparison.top))
        .load(std::memory_order_acquire);
}

bool TreePair::isDirectoryRow() const {
    return !bothSides() && (kinds[0] == TreeKind::directory || kinds[1] == TreeKind::directory);
}

const char* TreeNode::name(TreeSide side) const {
    if (!pair) return "";
    const FileEntry* entry = pair->entries[side] ? pair->entries[side] : pair->entries[1 - side];
    return entry->achName;
}

bool compareTrees(const TreeCompareOptions& options, TreeComparison* comparison) {
    TreeWalk walk(options, comparison);
    if (!walk.run()) return false;
    addUpTotals(comparison);
    if (options.layOutRows) orderTreeRows(comparison, options.screeningMode);
    return true;
}

std::string nodeRelativePath(const TreeNode& node, TreeSide side) {
    std::vector<const char*> names;
    for (const TreeNode* n = &node; n->parent; n = n->parent) names.push_back(n->name(side));
    return joinNames(names);
}

std::string sideRelativePath(const TreePair& pair, TreeSide side) {
    const FileEntry* entry = pair.entries[side] ? pair.entries[side] : pair.entries[1 - side];
    std::string path = nodeRelativePath(*pair.directory, side);
    return path.empty() ? std::string(entry->achName) : path + "/" + entry->achName;
}

std::string relativePath(const TreePair& pair) {
    return sideRelativePath(pair, pair.entries[TREE_LEFT] ? TREE_LEFT : TREE_RIGHT);
}

TreeSideTotals directoryRowTotals(const TreePair& pair) {
    if (!pair.subtree) return {};
    const TreeSide side = pair.kinds[TREE_LEFT] == TreeKind::directory ? TREE_LEFT : TREE_RIGHT;
    return pair.subtree->totals[side];
}

TreeSkipped bothSidesSkipped(const TreeComparison& comparison) {
    TreeSkipped all;
    for (const TreeSkipped& s : comparison.skipped) {
        all.excludedFiles += s.excludedFiles;
        all.excludedDirectories += s.excludedDirectories;
        all.hiddenFiles += s.hiddenFiles;
        all.hiddenDirectories += s.hiddenDirectories;
        all.subdirectories += s.subdirectories;
        all.other += s.other;
    }
    return all;
}

std::string treeNotComparedNote(const TreeComparison& comparison) {
    const TreeSkipped all = bothSidesSkipped(comparison);
    std::vector<std::string> parts;
    const auto part = [&](ULONGLONG count, const char* one, const char* many) {
        if (count) parts.push_back(std::to_string(count) + " " + (count == 1 ? one : many));
    };
    part(all.excludedDirectories, "excluded directory", "excluded directories");
    part(all.excludedFiles, "excluded file", "excluded files");
    part(all.hiddenDirectories, "hidden directory", "hidden directories");
    part(all.hiddenFiles, "hidden file", "hidden files");
    part(all.subdirectories, "subdirectory", "subdirectories");
    part(all.other, "other entry", "other entries");
    part(comparison.failures.size(), "path that could not be read", "paths that could not be read");
    if (parts.empty()) return {};
    std::string note = "not compared: ";
    for (std::size_t i = 0; i < parts.size(); ++i) note += (i ? ", " : "") + parts[i];
    return note;
}

void setTreeWalkHook(std::function<void(const std::string& directory)> hook) {
    std::lock_guard lock(gHookMutex);
    gHookSet.store(bool(hook), std::memory_order_release);
    gHook = std::move(hook);
}
