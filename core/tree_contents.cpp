// The contents pass of a tree comparison, for a script that waits for all of it.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "core/scan.h"
#include "core/tree_comparison.h"
#include "platform/file_contents.h"
#include "platform/files.h"

namespace {

// One pair to compare. Its contents field is written by the one thread that drew its index and
// read after the join, so it needs no lock.
struct ContentJob {
    TreePair* pair;
    std::string names[2];  // below each side's top
    LONG contents = CONTENTS_UNREADABLE;
};

}  // namespace

ULONG compareTreeContents(const TreeCompareOptions& options, TreeComparison* comparison) {
    std::vector<ContentJob> jobs;
    for (TreeNode* node : comparison->nodes)
        for (ULONG i = 0; i < node->pairCount; ++i) {
            TreePair& pair = node->pairs[i];
            // bothSides() comes first because the size test dereferences both entries. Pairs of
            // unequal size keep the result they already have.
            if (!pair.bothSides() || pair.kinds[0] != TreeKind::file ||
                pair.kinds[1] != TreeKind::file ||
                pair.entries[0]->cbFile != pair.entries[1]->cbFile)
                continue;
            ContentJob job{&pair, {}};
            // Each side gets its own path, as the two spellings of a name may differ.
            for (int s = 0; s < 2; ++s)
                job.names[s] = sideRelativePath(pair, TreeSide(s));
            jobs.push_back(std::move(job));
        }
    const ContentDirectory left(options.paths[0]);
    const ContentDirectory right(options.paths[1]);
    const int readers = pairsInFlight(left, right);
    std::atomic<std::size_t> next{0};
    std::atomic<ULONGLONG> bytesRead{0};
    const auto keepGoing = [&] { return !(options.stop && options.stop->load()); };
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < readers; ++i)
            threads.emplace_back([&] {
                // The shared counter hands out each index once: with 3 jobs and 2 readers, 0, 1
                // and 2 are compared, and drawing 3 and 4 ends the threads. The vector must not
                // grow meanwhile.
                for (std::size_t j; (j = next++) < jobs.size();)
                    jobs[j].contents =
                        compareFileContents(left, jobs[j].names[0].c_str(), right,
                                            jobs[j].names[1].c_str(), keepGoing, &bytesRead);
            });
        for (std::thread& t : threads) t.join();
    }
    ULONG unreadable = 0;
    for (ContentJob& job : jobs) {
        TreePair& pair = *job.pair;
        // Differing contents with a nonzero result, say 1, fall through all three branches: the
        // result stays and nothing is counted as unreadable.
        if (job.contents == CONTENTS_EQUAL)
            pair.result = 0;
        else if (job.contents == CONTENTS_DIFFER && pair.result == 0)
            pair.result = RESULT_CONTENTS_DIFFER;
        else if (job.contents != CONTENTS_DIFFER)
            ++unreadable;
        const bool twin = pair.entries[0]->caseTwin || pair.entries[1]->caseTwin;
        pair.marker = markerFor(pair.result, twin);
    }
    // Must follow the loop, since the rows and the difference count depend on the new results.
    orderTreeRows(comparison, options.screeningMode);
    return unreadable;
}
