// Line alignment of the compare view: exact against a slow longest common subsequence,
// coarse but still a valid alignment past the cap, and stoppable.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "core/text_diff.h"

namespace {

// The views point into the strings of texts, so that vector has to outlive them; the tests keep it
// in a named variable until their checks are done.
std::vector<std::string_view> linesOf(const std::vector<std::string>& texts) {
    return {texts.begin(), texts.end()};
}

// An empty string gives no lines at all, not one empty line, which is how the cases with an empty
// side are made.
std::vector<std::string> lettersAsLines(const std::string& letters) {
    std::vector<std::string> lines;
    for (char c : letters) lines.emplace_back(1, c);
    return lines;
}

// Entry t[i][j] is the longest common length of a from i on and b from j on; the extra last row
// and column stay 0 for an empty rest. With a = "ab" and b = "b", t[1][0] is 1 by the match and
// t[0][0] takes it over. Time and memory grow with the product of the two lengths, so this serves
// short lists only.
std::size_t slowLcsLength(const std::vector<std::string_view>& a,
                          const std::vector<std::string_view>& b) {
    std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // The index is tested before it is lowered, so an unsigned i still reaches 0 and stops there,
    // and an empty side skips the loop and leaves the answer 0.
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    return t[0][0];
}

// The matches pair equal lines and climb on both sides; the rows hold every line of
// each side once, in order, and are unchanged exactly where a match is.
void expectValidAlignment(const std::vector<std::string_view>& a,
                          const std::vector<std::string_view>& b, const LineMatches& matches,
                          const TextDiff& diff) {
    for (std::size_t p = 0; p < matches.pairs.size(); ++p) {
        const auto [i, j] = matches.pairs[p];
        // A failed ASSERT leaves only this helper, not the test that called it; a caller that must
        // stop has to ask HasFatalFailure itself.
        ASSERT_EQ(a[i], b[j]);
        // Strictly greater on both sides means that no line is used twice and no two pairs cross.
        if (p > 0) {
            ASSERT_GT(i, matches.pairs[p - 1].first);
            ASSERT_GT(j, matches.pairs[p - 1].second);
        }
    }
    // The line number each side has to show next. A side's number moves on only in rows where that
    // side has a line, so a skipped, repeated or swapped line fails at its row.
    std::int32_t nextLeft = 0, nextRight = 0;
    std::size_t unchanged = 0;
    for (std::size_t r = 0; r < diff.rows.size(); ++r) {
        const DiffRow& row = diff.rows[r];
        if (row.left != DiffRow::kNoLine) {
            ASSERT_EQ(row.left, nextLeft++);
        }
        if (row.right != DiffRow::kNoLine) {
            ASSERT_EQ(row.right, nextRight++);
        }
        if (!row.changed) {
            ++unchanged;
            ASSERT_EQ(a[row.left], b[row.right]);
        }
        // A difference starts at a changed row with no changed row just before it: changed rows 1,
        // 2 and 5 give starts 1 and 5. Comparing for each row catches a missing start as well as a
        // surplus one. The binary search relies on the starts being in ascending order.
        const bool starts = row.changed && (r == 0 || !diff.rows[r - 1].changed);
        ASSERT_EQ(starts,
                  std::binary_search(diff.differenceStarts.begin(), diff.differenceStarts.end(), r))
            << "row " << r;
    }
    // Without these totals, rows that stop early would pass, since what they do hold is in order.
    EXPECT_EQ(nextLeft, std::int32_t(a.size()));
    EXPECT_EQ(nextRight, std::int32_t(b.size()));
    EXPECT_EQ(unchanged, matches.pairs.size());
}

// A newline ends a line rather than separating two, so "a" and "a\n" both give one line and "\n\n"
// gives two empty ones.
TEST(TextDiff, SplitsLinesAtNewlines) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty text", "", {}},
        {"one line without newline", "a", {"a"}},
        {"one line with newline", "a\n", {"a"}},
        {"last line without newline", "a\nb", {"a", "b"}},
        {"empty lines", "\n\n", {"", ""}},
        {"carriage return kept", "a\r\nb\r\n", {"a\r", "b\r"}},
    };
    for (const Case& c : cases) {
        const auto lines = splitLines(c.text);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.lines) << c.name;
    }
}

TEST(TextDiff, ClassicPairsGetTheirShortestAlignment) {
    struct Case {
        const char* name;
        std::string left, right;
        // How many lines the best alignment pairs. "abcabba" and "cbabac" share "baba", so 4; of
        // the moved block only one half can stay in order, also 4.
        std::size_t common;
    } cases[] = {
        {"both empty", "", "", 0},
        {"left empty", "", "abc", 0},
        {"right empty", "abc", "", 0},
        {"equal", "abcde", "abcde", 5},
        {"nothing shared", "abc", "xyz", 0},
        {"the textbook pair", "abcabba", "cbabac", 4},
        {"one line inserted in the middle", "abcdef", "abcXdef", 6},
        {"one line changed", "abcdef", "abXdef", 5},
        {"moved block", "abcdefgh", "efghabcd", 4},
        {"repeated lines", "aaaaab", "baaaaa", 5},
    };
    for (const Case& c : cases) {
        const auto leftTexts = lettersAsLines(c.left), rightTexts = lettersAsLines(c.right);
        const auto a = linesOf(leftTexts), b = linesOf(rightTexts);
        const LineMatches matches = matchLines(a, b);
        // Both functions run on the same input, so that the unchanged rows of one can be counted
        // against the pairs of the other.
        const TextDiff diff = diffLines(a, b);
        EXPECT_EQ(matches.pairs.size(), c.common) << c.name;
        EXPECT_FALSE(diff.coarse) << c.name;
        expectValidAlignment(a, b, matches, diff);
    }
}

TEST(TextDiff, ChangedLinesStandSideBySideAndEachRunIsOneDifference) {
    const std::vector<std::string> left = {"same", "old 1", "old 2", "same too", "end"};
    const std::vector<std::string> right = {"same", "new 1", "same too", "end", "added"};
    const TextDiff diff = diffLines(linesOf(left), linesOf(right));
    // Row 0 is "same", row 1 sets "old 1" beside "new 1", row 2 has "old 2" alone, rows 3 and 4
    // are the next equal lines, and row 5 has "added" alone on the right.
    ASSERT_EQ(diff.rows.size(), 6u);
    EXPECT_EQ(diff.rows[1].left, 1);
    EXPECT_EQ(diff.rows[1].right, 1);
    EXPECT_EQ(diff.rows[2].left, 2);
    EXPECT_EQ(diff.rows[2].right, DiffRow::kNoLine);
    EXPECT_EQ(diff.rows[5].left, DiffRow::kNoLine);
    EXPECT_EQ(diff.rows[5].right, 4);
    EXPECT_EQ(diff.differenceStarts, (std::vector<std::size_t>{1, 5}));
}

TEST(TextDiff, RandomPairsMatchTheLongestCommonSubsequence) {
    // A fixed seed gives the same rounds in each run, so a reported round number can be
    // reproduced.
    std::mt19937 random(20270102);
    for (int round = 0; round < 3000; ++round) {
        const int alphabet = 1 + int(random() % 6);
        const auto make = [&](int length) {
            std::vector<std::string> lines;
            for (int i = 0; i < length; ++i)
                lines.push_back(std::string(1, char('a' + random() % alphabet)));
            return lines;
        };
        auto leftTexts = make(int(random() % 40));
        // Half the rounds edit a copy, as real file pairs are.
        std::vector<std::string> rightTexts;
        if (round % 2 == 0) {
            rightTexts = make(int(random() % 40));
        } else {
            rightTexts = leftTexts;
            for (int edits = int(random() % 6); edits > 0; --edits) {
                // The test for empty avoids a remainder by zero, and 0 is still a valid place to
                // insert. The letters made above go no further than f, so an inserted "z" or a
                // changed "y" cannot match a left line.
                const std::size_t at = rightTexts.empty() ? 0 : random() % rightTexts.size();
                switch (random() % 3) {
                    case 0: rightTexts.insert(rightTexts.begin() + at, "z"); break;
                    case 1:
                        if (!rightTexts.empty()) rightTexts.erase(rightTexts.begin() + at);
                        break;
                    default:
                        if (!rightTexts.empty()) rightTexts[at] = "y";
                        break;
                }
            }
        }
        const auto a = linesOf(leftTexts), b = linesOf(rightTexts);
        const LineMatches matches = matchLines(a, b);
        // Several alignments can be equally long, so only the length is held against the slow one;
        // the pairs themselves are checked for validity below.
        ASSERT_EQ(matches.pairs.size(), slowLcsLength(a, b)) << "round " << round;
        ASSERT_FALSE(matches.coarse);
        expectValidAlignment(a, b, matches, diffLines(a, b));
        if (HasFatalFailure()) FAIL() << "round " << round;
    }
}

// Few distinct lines shuffled: far more edits than the cap allows.
std::vector<std::string> scrambled(std::mt19937& random, int length) {
    std::vector<std::string> lines;
    for (int i = 0; i < length; ++i) lines.push_back(std::to_string(random() % 4));
    return lines;
}

TEST(TextDiff, PastTheCapTheAlignmentIsCoarseButValid) {
    std::mt19937 random(7);
    const auto leftTexts = scrambled(random, 6000), rightTexts = scrambled(random, 5000);
    const auto a = linesOf(leftTexts), b = linesOf(rightTexts);
    const LineMatches matches = matchLines(a, b);
    const TextDiff diff = diffLines(a, b);
    EXPECT_TRUE(diff.coarse);
    // An alignment with no pairs would be valid too, so a real share is asked for: more than half
    // of the shorter side's 5000 lines.
    EXPECT_GT(matches.pairs.size(), 2500u);
    expectValidAlignment(a, b, matches, diff);
}

TEST(TextDiff, LinesOnOneSideOnlyKeepLargeUnrelatedFilesExact) {
    std::vector<std::string> leftTexts, rightTexts;
    for (int i = 0; i < 20000; ++i) {
        leftTexts.push_back("left " + std::to_string(i));
        rightTexts.push_back("right " + std::to_string(i));
    }
    // The only line both sides have, far down on the left and near the top on the right. It splits
    // the rest into one difference before it and one after, hence two starts. The other 39998
    // lines have no partner, yet the result must not be coarse.
    leftTexts[10000] = rightTexts[5] = "shared";
    const auto a = linesOf(leftTexts), b = linesOf(rightTexts);
    const TextDiff diff = diffLines(a, b);
    EXPECT_FALSE(diff.coarse);
    expectValidAlignment(a, b, matchLines(a, b), diff);
    EXPECT_EQ(diff.differenceStarts.size(), 2u);
}

TEST(TextDiff, ARaisedStopFlagEndsTheSearch) {
    std::mt19937 random(11);
    const auto leftTexts = scrambled(random, 4000), rightTexts = scrambled(random, 4000);
    // Raised before the call, so the outcome does not hang on timing; a stopped search gives no
    // rows at all instead of some of them.
    std::atomic<bool> stop{true};
    const TextDiff diff = diffLines(linesOf(leftTexts), linesOf(rightTexts), &stop);
    EXPECT_TRUE(diff.stopped);
    EXPECT_TRUE(diff.rows.empty());
}

}  // namespace
