#include "core/tree_rows.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/app_state.h"
#include "core/scan.h"
#include "core/selection_tracking.h"
#include "core/shared_boxes.h"
#include "core/status_texts.h"
#include "core/tree_operation.h"
#include "platform/translation.h"
#include "platform/visible_text.h"
#include "platform/window.h"

namespace {

bool isShown(USHORT mode, const TreePair& pair) {
    switch (mode) {
        case MODE_COMMON_MISMATCHES: return pair.bothSides() && pair.result != 0;
        case MODE_ALL_MISMATCHES: return !pair.bothSides() || pair.result != 0;
        default: return true;
    }
}

char* keptText(MemoryBlocks* texts, const std::string& text) {
    auto* copy = static_cast<char*>(allocateFromBlocks(texts, text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Each directory's path on both sides, made once for all of its rows and kept with
// the rows (the contents pass names its files by them).
class DirectoryTexts {
  public:
    // The texts go into texts, which the rows' texts take over in the end.
    explicit DirectoryTexts(MemoryBlocks* texts) : texts_(texts) {}
    MemoryBlocks* texts() const { return texts_; }
    const char* of(const TreePair& pair, int side) {
        if (pair.directory != directory_) {
            directory_ = pair.directory;
            for (int s = 0; s < 2; ++s) {
                prefix_[s] = nodeRelativePath(*directory_, TreeSide(s));
                kept_[s] = prefix_[s].empty() ? nullptr : keptText(texts_, prefix_[s]);
                if (!prefix_[s].empty()) prefix_[s] += '/';
            }
        }
        return kept_[side];
    }
    const std::string& prefix(int side) const { return prefix_[side]; }

  private:
    MemoryBlocks* texts_;
    const TreeNode* directory_ = nullptr;
    std::string prefix_[2];
    const char* kept_[2] = {nullptr, nullptr};
};

// What a side of a tree row shows: its path from the top, a directory's with '/' (and,
// on a directory row, the files it holds) and the bytes of what it holds.
void showSide(const TreePair& pair, int side, DirectoryTexts& directories, const char** name,
              ULONGLONG* size) {
    const FileEntry* entry = pair.entries[side];
    if (!entry) return;
    directories.of(pair, side);
    const std::string& prefix = directories.prefix(side);
    if (pair.kinds[side] != TreeKind::directory) {
        if (pair.kinds[side] == TreeKind::directoryLink) *size = 0;
        // At the top the row shows the entry's own name, as on one level; below it, the
        // path is made once, straight into the rows' room.
        if (prefix.empty()) return;
        auto* path = static_cast<char*>(
            allocateFromBlocks(directories.texts(), prefix.size() + entry->cchName + 1));
        if (!path) return;
        std::memcpy(path, prefix.data(), prefix.size());
        std::memcpy(path + prefix.size(), entry->achName, entry->cchName + 1u);
        *name = path;
        return;
    }
    // The directory's own last-write time stays beside it; its size is what it holds.
    std::string text = prefix + entry->achName + '/';
    *size = 0;
    if (pair.isDirectoryRow()) {
        const TreeSideTotals totals = directoryRowTotals(pair);
        *size = totals.bytes;
        text =
            formatText(totals.files == 1 ? TEXT_NOOP("%s (%lu file)") : TEXT_NOOP("%s (%lu files)"),
                       text.c_str(), static_cast<unsigned long>(totals.files));
    }
    if (const char* kept = keptText(directories.texts(), text)) *name = kept;
}

void fillTreeRow(CompareRow* row, const TreePair& pair, const char* marker,
                 DirectoryTexts& directories) {
    fillCompareRow(row, pair.entries[0], pair.entries[1], marker);
    row->treePair = &pair;
    showSide(pair, 0, directories, &row->leftName, &row->leftSize);
    showSide(pair, 1, directories, &row->rightName, &row->rightSize);
}

// The rows of a group, allocated as one chain; null when the container has no room.
CompareRow* allocateRows(HWND container, std::size_t count) {
    return PVOIDFROMMR<CompareRow>(WinSendMsg(
        container, CM_ALLOCRECORD, MPFROMLONG(ULONG(sizeof(CompareRow) - sizeof(MINIRECORDCORE))),
        MPFROMSHORT(USHORT(count))));
}

// Puts the chain from first in at the end, all or none; frees it when refused.
bool insertRows(HWND container, CompareRow* first, std::size_t count) {
    RECORDINSERT insert{};
    insert.cb = sizeof(RECORDINSERT);
    insert.pRecordOrder = recordOrder(CMA_END);
    insert.fInvalidateRecord = FALSE;
    insert.zOrder = CMA_TOP;
    insert.cRecordsInsert = ULONG(count);
    if (WinSendMsg(container, CM_INSERTRECORD, MPFROMP(first), MPFROMP(&insert))) return true;
    std::vector<MINIRECORDCORE*> records;
    for (MINIRECORDCORE* r = &first->header; r && records.size() < count; r = r->preccNextRecord)
        records.push_back(r);
    for (MINIRECORDCORE* record : records)
        WinSendMsg(container, CM_FREERECORD, MPFROMP(&record), MPFROMSHORT(1));
    return false;
}

// Gives records that are not in the view back to it, in one turn of the main thread.
void freeRecords(HWND container, std::vector<MINIRECORDCORE*>& records) {
    if (records.empty()) return;
    runOnMainThread([&] {
        WinSendMsg(container, CM_FREERECORD, MPFROMP(records.data()),
                   MPFROMSHORT(USHORT(records.size())));
    });
}

// Records are asked of the container this many at a time.
constexpr std::size_t kRowsPerChain = 16384;
static_assert(kRowsPerChain <= 0xFFFF, "the view counts a request's records in 16 bits");

std::string countText(ULONGLONG count, const char* one, const char* many) {
    return formatText(count == 1 ? one : many, static_cast<unsigned long>(count));
}

// Groups of three digits, as the issue's own wording shows them.
std::string groupedNumber(ULONGLONG number) {
    std::string digits = std::to_string(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

}  // namespace

CompareRow* newTreeRow(HWND container, const TreePair& pair, const char* marker) {
    DirectoryTexts directories(&appState().rowTexts);
    CompareRow* row = allocateRows(container, 1);
    if (row) fillTreeRow(row, pair, marker, directories);
    return row;
}

// What the maker has made so far.
struct TreeRowMaker::State {
    struct Chain {
        CompareRow* first;
        std::size_t used;  // the rows made of it, from the first on
        std::size_t size;
    };
    // A row made, with the chain it came from: a chain the view refuses is freed.
    struct MadeRow {
        CompareRow* row;
        std::size_t chain;
    };

    explicit State(HWND container, USHORT mode, bool wantCandidates)
        : container(container), mode(mode), wantCandidates(wantCandidates), directories(&texts) {}

    CompareRow* nextRow();
    void take(const TreePair& pair);

    const HWND container;
    const USHORT mode;
    const bool wantCandidates;
    MemoryBlocks texts;  // the rows' paths, until the rows' texts take them
    DirectoryTexts directories;
    std::optional<TreeOrderCursor> cursor;
    bool visited = false;                // the whole tree is made
    std::vector<const TreePair*> order;  // every pair in tree order
    std::vector<Chain> chains;
    CompareRow* free = nullptr;  // the last chain's next record
    bool outOfRoom = false;      // the view had no records to give
    std::vector<std::pair<CompareRow*, const TreePair*>> directoryRows;
    ULONG differences = 0;
    std::vector<ContentCandidate> candidates;
    std::vector<std::size_t> candidateChains;          // per candidate: its row's chain
    std::vector<std::pair<ULONG, MadeRow>> shownRows;  // by ordinal
};

TreeRowMaker::TreeRowMaker(HWND container, USHORT screeningMode, bool wantCandidates)
    : state_(std::make_unique<State>(container, screeningMode, wantCandidates)) {}

TreeRowMaker::~TreeRowMaker() {
    // Rows made and never put in: nothing else would free them. A chain a turn of the
    // main thread, which stays free for the user meanwhile.
    std::vector<MINIRECORDCORE*> records;
    for (const State::Chain& chain : state_->chains) {
        records.clear();
        for (MINIRECORDCORE* r = &chain.first->header; r && records.size() < chain.size;
             r = r->preccNextRecord)
            records.push_back(r);
        freeRecords(state_->container, records);
    }
}

CompareRow* TreeRowMaker::State::nextRow() {
    if (chains.empty() || chains.back().used == chains.back().size) {
        if (outOfRoom) return nullptr;
        CompareRow* first = nullptr;
        runOnMainThread([&] { first = allocateRows(container, kRowsPerChain); });
        if (!first) {
            outOfRoom = true;
            return nullptr;
        }
        chains.push_back({first, 0, kRowsPerChain});
        free = first;
    }
    CompareRow* row = free;
    free = reinterpret_cast<CompareRow*>(row->header.preccNextRecord);
    ++chains.back().used;
    return row;
}

void TreeRowMaker::State::take(const TreePair& pair) {
    const auto ordinal = ULONG(order.size());
    order.push_back(&pair);
    const bool shown = isShown(mode, pair);
    if (shown && (!pair.bothSides() || pair.result != 0)) ++differences;
    CompareRow* const row = shown ? nextRow() : nullptr;
    // A directory row shows what its subtree holds: known once the walk is over.
    if (row && pair.isDirectoryRow())
        directoryRows.emplace_back(row, &pair);
    else if (row)
        fillTreeRow(row, pair, pair.marker, directories);
    if (!wantCandidates) return;
    const std::size_t chain = chains.size() - 1;
    if (row && mode != MODE_ALL_FILES) shownRows.push_back({ordinal, {row, chain}});
    if (pair.kinds[0] == TreeKind::file && pair.kinds[1] == TreeKind::file &&
        pair.entries[0]->cbFile == pair.entries[1]->cbFile) {
        const bool twin = pair.entries[0]->caseTwin || pair.entries[1]->caseTwin;
        ContentCandidate candidate{pair.entries[0], pair.entries[1], row,
                                   ordinal,         pair.result,     twin};
        candidate.directories[0] = directories.of(pair, 0);
        candidate.directories[1] = directories.of(pair, 1);
        candidate.treePair = &pair;
        candidates.push_back(candidate);
        candidateChains.push_back(chain);
    }
}

void TreeRowMaker::makeRows(const TreeComparison& comparison, bool walkOver) {
    State& m = *state_;
    if (m.visited) return;
    if (!m.cursor) {
        const TreeNode* top = walkTop(comparison);
        if (!top) return;
        m.cursor.emplace(top);
    }
    const auto files = [&](const TreeNode* node) {
        for (ULONG i = 0; i < node->pairCount; ++i)
            if (!node->pairs[i].subtree) m.take(node->pairs[i]);
    };
    m.visited = m.cursor->visit(walkOver, files, [&](const TreePair& pair) {
        if (pair.isDirectoryRow()) m.take(pair);
    });
}

ULONG TreeRowMaker::showRows(TreeComparison* comparison, ContentCandidates* candidates) {
    AppState& s = appState();
    State& m = *state_;
    makeRows(*comparison, true);
    clearRows(m.container);
    // The rows point into the comparison's pairs and entries: they live as long as the
    // rows, and go with them.
    moveBlocks(&comparison->storage, &s.rowTexts);
    s.caseTwinCount = comparison->caseTwins;
    // Every pair in tree order, so that the contents pass can put a hidden pair back in
    // its place.
    comparison->rows = std::move(m.order);
    comparison->rowsMode = MODE_ALL_FILES;
    for (const auto& [row, pair] : m.directoryRows)
        fillTreeRow(row, *pair, pair->marker, m.directories);
    // The last chain's records beyond the rows made go back.
    std::vector<MINIRECORDCORE*> unused;
    if (!m.chains.empty()) {
        const State::Chain& last = m.chains.back();
        for (CompareRow* r = m.free; r && unused.size() < last.size - last.used;
             r = reinterpret_cast<CompareRow*>(r->header.preccNextRecord))
            unused.push_back(&r->header);
    }
    freeRecords(m.container, unused);
    // A chain per turn of the main thread, which stays free for the user meanwhile.
    std::vector<char> inserted(m.chains.size(), 0);
    for (std::size_t i = 0; i < m.chains.size(); ++i) {
        const State::Chain& chain = m.chains[i];
        if (chain.used)
            runOnMainThread(
                [&] { inserted[i] = insertRows(m.container, chain.first, chain.used); });
    }
    // Put in or freed, the records are the view's now.
    bool incomplete = m.outOfRoom;
    for (std::size_t i = 0; i < m.chains.size(); ++i)
        if (m.chains[i].used && !inserted[i]) incomplete = true;
    m.chains.clear();
    if (candidates) {
        // Rows the view refused are gone: no candidate points at one.
        for (std::size_t i = 0; i < m.candidates.size(); ++i) {
            ContentCandidate& c = m.candidates[i];
            if (c.row && !inserted[m.candidateChains[i]]) c.row = nullptr;
            candidates->pairs.push_back(c);
        }
        for (const auto& [ordinal, made] : m.shownRows)
            if (inserted[made.chain])
                candidates->shownRows.emplace_hint(candidates->shownRows.end(), ordinal, made.row);
    }
    if (incomplete) showWarning(HWND_DESKTOP, kProgramTitle, kIncompleteListingText);
    // The texts go with the rows.
    moveBlocks(&m.texts, &s.rowTexts);
    settleNewRows(m.container);
    return m.differences;
}

std::string treeSideInfo(const std::string& path, const TreeSideTotals& totals) {
    return formatText(totals.directories == 1
                          ? TEXT_NOOP("%s\n%llu files, %llu directory\n%llu bytes")
                          : TEXT_NOOP("%s\n%llu files, %llu directories\n%llu bytes"),
                      visibleText(path).c_str(), static_cast<unsigned long long>(totals.files),
                      static_cast<unsigned long long>(totals.directories),
                      static_cast<unsigned long long>(totals.bytes));
}

std::string treeSummaryNote(const TreeComparison& comparison) {
    const TreeSkipped all = bothSidesSkipped(comparison);
    struct Kind {
        ULONGLONG count;
        const char* one;
        const char* many;
    };
    const Kind kinds[] = {
        {all.excludedDirectories, TEXT_NOOP("%lu excluded directory"),
         TEXT_NOOP("%lu excluded directories")},
        {all.excludedFiles, TEXT_NOOP("%lu excluded file"), TEXT_NOOP("%lu excluded files")},
        {all.hiddenDirectories, TEXT_NOOP("%lu hidden directory"),
         TEXT_NOOP("%lu hidden directories")},
        {all.hiddenFiles, TEXT_NOOP("%lu hidden file"), TEXT_NOOP("%lu hidden files")},
        {all.subdirectories, TEXT_NOOP("%lu subdirectory"), TEXT_NOOP("%lu subdirectories")},
        {all.other, TEXT_NOOP("%lu other entry"), TEXT_NOOP("%lu other entries")},
        {comparison.failures.size(), TEXT_NOOP("%lu path that could not be read"),
         TEXT_NOOP("%lu paths that could not be read")},
    };
    std::string counts;
    for (const Kind& kind : kinds) {
        if (!kind.count) continue;
        if (!counts.empty()) counts += ", ";
        counts += countText(kind.count, kind.one, kind.many);
    }
    if (counts.empty()) return counts;
    std::string note = formatText("not compared: %s", counts.c_str());
    // The first few paths that could not be read, by name: the user goes to look.
    constexpr std::size_t kNamedFailures = 3;
    for (std::size_t i = 0; i < comparison.failures.size() && i < kNamedFailures; ++i) {
        const TreeFailure& failure = comparison.failures[i];
        note += "\n" + formatText(failure.side == TREE_LEFT ? TEXT_NOOP("left %s: %s")
                                                            : TEXT_NOOP("right %s: %s"),
                                  visibleText(failure.path).c_str(),
                                  visibleText(translateText(failure.reason)).c_str());
    }
    return note;
}

std::string treeListingProgressText(ULONGLONG files, ULONGLONG directories) {
    return formatText("listing: %s files in %s directories", groupedNumber(files).c_str(),
                      groupedNumber(directories).c_str());
}

LONG buildTreeRowsOperationList(HWND container) {
    std::vector<const TreePair*> selected;
    for (MINIRECORDCORE* record = querySelectedRecord(container, nullptr); record;
         record = querySelectedRecord(container, record))
        if (const TreePair* pair = reinterpret_cast<const CompareRow*>(record)->treePair)
            selected.push_back(pair);
    // The rows hold the pairs, in tree order; the comparison that made them has passed
    // its nodes, pairs and entries on to them.
    const TreeComparison shown;
    return buildTreeOperationList(shown, selected, appState().currentCommand);
}
