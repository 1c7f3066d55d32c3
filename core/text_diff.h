// Line differences of two texts, for Folvex's own compare view.
//
// Lines are compared as whole byte strings. The alignment is Myers' O(ND) search with
// the linear-space split into middle snakes. Lines that occur on one side only cannot
// match anything and are taken out before the search, which keeps unrelated files cheap.
// Each search is capped at 8 * sqrt(lines) edits; past the cap the part is split in its
// middle and aligned piece by piece, and the result says it was aligned coarsely.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// One row of the side-by-side view: a line of each side, or kNoLine where that side has
// a gap. A row is changed unless both sides hold the same line there.
struct DiffRow {
    static constexpr std::int32_t kNoLine = -1;
    std::int32_t left = kNoLine;
    std::int32_t right = kNoLine;
    bool changed = false;
};

struct TextDiff {
    std::vector<DiffRow> rows;
    // The first row of each run of changed rows, in order.
    std::vector<std::size_t> differenceStarts;
    bool coarse = false;   // some part passed its cap and was aligned by halves
    bool stopped = false;  // the stop flag was raised; rows are empty then
};

// The lines of a text: split at '\n'; a final line without its newline counts, an
// empty text has no lines. A '\r' before the '\n' is kept as part of the line.
std::vector<std::string_view> splitLines(std::string_view text);

// The matched line pairs (left index, right index) of a longest common subsequence
// (exact unless coarse is set), ascending. Checks *stop now and then, when given.
struct LineMatches {
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    bool coarse = false;
    bool stopped = false;
};
LineMatches matchLines(const std::vector<std::string_view>& left,
                       const std::vector<std::string_view>& right,
                       const std::atomic<bool>* stop = nullptr);

// The rows of the side-by-side view: matched lines side by side, and between two
// matches the unmatched lines of both sides paired off as changed rows.
TextDiff diffLines(const std::vector<std::string_view>& left,
                   const std::vector<std::string_view>& right,
                   const std::atomic<bool>* stop = nullptr);
