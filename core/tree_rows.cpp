#include "core/tree_rows.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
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

constexpr std::size_t kPairsPerRound = 16384;
constexpr std::size_t kLeastPairsPerThread = 1024;
constexpr std::size_t kMostFillThreads = 8;

// One fill thread's share of the rows' making.
struct FillPart {
    MemoryBlocks texts;  // the paths of its rows, until the rows' texts take them
    ULONG differences = 0;
    std::vector<ContentCandidate> candidates;
    std::vector<std::pair<ULONG, CompareRow*>> shownRows;
};

// Sets the rows of pairs [from, end) (rowOf[i - base] of pair i, null where none) and gathers
// their differences and candidates.
void fillPart(const std::vector<const TreePair*>& pairs, std::size_t from, std::size_t end,
              USHORT mode, CompareRow* const* rowOf, std::size_t base, bool wantCandidates,
              FillPart* part) {
    DirectoryTexts directories(&part->texts);
    for (std::size_t i = from; i < end; ++i) {
        const ULONG ordinal = ULONG(i);
        const TreePair& pair = *pairs[i];
        CompareRow* const row = rowOf[i - base];
        if (isShown(mode, pair) && (!pair.bothSides() || pair.result != 0)) ++part->differences;
        if (row) fillTreeRow(row, pair, pair.marker, directories);
        if (!wantCandidates) continue;
        if (row && mode != MODE_ALL_FILES) part->shownRows.emplace_back(ordinal, row);
        if (pair.kinds[0] == TreeKind::file && pair.kinds[1] == TreeKind::file &&
            pair.entries[0]->cbFile == pair.entries[1]->cbFile) {
            const bool twin = pair.entries[0]->caseTwin || pair.entries[1]->caseTwin;
            ContentCandidate candidate{pair.entries[0], pair.entries[1], row,
                                       ordinal,         pair.result,     twin};
            candidate.directories[0] = directories.of(pair, 0);
            candidate.directories[1] = directories.of(pair, 1);
            candidate.treePair = &pair;
            part->candidates.push_back(candidate);
        }
    }
}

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

ULONG showTreeRows(TreeComparison* comparison, USHORT mode, ContentCandidates* candidates) {
    AppState& s = appState();
    const HWND container = s.hwndContainer;
    clearRows(container);
    // The rows point into the comparison's pairs and entries: they live as long as the
    // rows, and go with them.
    moveBlocks(&comparison->storage, &s.rowTexts);
    s.caseTwinCount = comparison->caseTwins;
    // Every pair in tree order, so that the contents pass can put a hidden pair back
    // in its place; the walk has laid them out so when it showed all files.
    if (comparison->rowsMode != MODE_ALL_FILES) orderTreeRows(comparison, MODE_ALL_FILES);
    const std::vector<const TreePair*>& pairs = comparison->rows;
    // Rows a round at a time: the main thread allocates them as one chain, threads of
    // the fill set them (their paths, sizes and dates: mostly waiting on memory), each a
    // stretch of the round's pairs, and the main thread puts the chain in as one. The
    // main thread's turns stay short, and it allocates the next round's chain while
    // this round's is filled.
    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostFillThreads);
    std::vector<FillPart> parts(threads);
    std::vector<CompareRow*> rows;  // per pair of the round: its row, or null
    ULONG differences = 0;
    struct Round {
        std::size_t first = 0, end = 0, shown = 0;
        CompareRow* chain = nullptr;
    };
    const auto plan = [&](std::size_t first) {
        Round round{first, std::min(pairs.size(), first + kPairsPerRound)};
        for (std::size_t i = round.first; i < round.end; ++i)
            round.shown += isShown(mode, *pairs[i]);
        return round;
    };
    const auto allocate = [&](Round& round) {
        if (round.shown)
            runOnMainThread([&] { round.chain = allocateRows(container, round.shown); });
    };
    Round current = plan(0);
    allocate(current);
    while (current.first < pairs.size()) {
        const std::size_t first = current.first;
        const std::size_t end = current.end;
        const std::size_t shown = current.shown;
        CompareRow* const chain = current.chain;
        if (shown && !chain) showWarning(HWND_DESKTOP, kProgramTitle, kIncompleteListingText);
        Round next = plan(end);
        // A thread that cannot be had leaves its work to this one.
        std::thread allocator;
        bool allocating = false;
        if (next.shown) {
            try {
                allocator = std::thread([&] { allocate(next); });
                allocating = true;
            } catch (const std::system_error&) {
            }
        }
        rows.assign(end - first, nullptr);
        CompareRow* row = chain;
        for (std::size_t i = first; i < end && row; ++i) {
            if (!isShown(mode, *pairs[i])) continue;
            rows[i - first] = row;
            row = reinterpret_cast<CompareRow*>(row->header.preccNextRecord);
        }
        // Stretches of a few thousand pairs: a small round is not worth a thread.
        const std::size_t used =
            std::min(threads, (end - first + kLeastPairsPerThread - 1) / kLeastPairsPerThread);
        const std::size_t stretch = (end - first + used - 1) / used;
        const auto fill = [&](std::size_t part) {
            const std::size_t from = first + part * stretch;
            fillPart(pairs, from, std::min(end, from + stretch), mode, rows.data(), first,
                     candidates != nullptr, &parts[part]);
        };
        {
            std::vector<std::thread> helpers;
            for (std::size_t part = 1; part < used; ++part) {
                try {
                    helpers.emplace_back(fill, part);
                } catch (const std::system_error&) {
                    fill(part);
                }
            }
            fill(0);
            for (std::thread& t : helpers) t.join();
        }
        if (allocating)
            allocator.join();
        else
            allocate(next);
        bool inserted = false;
        if (chain) runOnMainThread([&] { inserted = insertRows(container, chain, shown); });
        if (chain && !inserted) showWarning(HWND_DESKTOP, kProgramTitle, kIncompleteListingText);
        for (std::size_t part = 0; part < used; ++part) {
            FillPart& p = parts[part];
            differences += p.differences;
            p.differences = 0;
            if (!candidates) continue;
            // Rows the view refused are gone: no candidate points at one.
            for (ContentCandidate& c : p.candidates) {
                if (!inserted) c.row = nullptr;
                candidates->pairs.push_back(c);
            }
            if (inserted && mode != MODE_ALL_FILES)
                for (const auto& [ordinal, shownRow] : p.shownRows)
                    candidates->shownRows.emplace_hint(candidates->shownRows.end(), ordinal,
                                                       shownRow);
            p.candidates.clear();
            p.shownRows.clear();
        }
        current = next;
    }
    // The texts go with the rows.
    for (FillPart& p : parts) moveBlocks(&p.texts, &s.rowTexts);
    settleNewRows(container);
    return differences;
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
                                  visibleText(failure.reason).c_str());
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
