// Last-write times compared with the tolerance that coarse or local-time file systems
// call for: the edges of the rule, the summary's reason, and exact times carried from
// real files through the scan into the markers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/scan.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/comparison_window.h"
#include "tests/support/temp_tree.h"

namespace {

constexpr LONGLONG kSecond = 1000000000LL;
constexpr LONGLONG kMs = 1000000LL;
// An even number of whole seconds, so a time one second later lies in the middle of a two-second
// unit.
constexpr LONGLONG kNoonNs = 1623758400LL * kSecond;

FileSystemKind kindOf(const char* name) {
    return fileSystemKindOfType(name);
}

// The expected results are seen from the left: 0 for equal, -1 where the right is newer by more
// than the rule allows. No apartNs is negative; the older right side is covered by the swapped
// call in the test.
struct EdgeCase {
    const char* name;
    LONGLONG apartNs;  // right is this much newer
    SHORT fat;         // under the FAT rule: two seconds and the hour
    SHORT share;       // under the SMB rule: two seconds, no hour
};

class ToleranceEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(ToleranceEdgeTest, TimesApartCompareByTheRule) {
    const EdgeCase& c = GetParam();
    // The coarse file system is on the right here and on the left for the share, so either side
    // alone must bring in its rule.
    const TimeTolerance fat = timeToleranceFor(kindOf("ext4"), kindOf("vfat"), nullptr);
    const TimeTolerance share = timeToleranceFor(kindOf("cifs"), kindOf("ext4"), nullptr);
    EXPECT_EQ(compareExactTimes(kNoonNs, kNoonNs + c.apartNs, fat), c.fat);
    // Swapping the times has to turn the sign round and leave 0 as it is. The cast is needed
    // because negating a SHORT gives an int.
    EXPECT_EQ(compareExactTimes(kNoonNs + c.apartNs, kNoonNs, fat), SHORT(-c.fat));
    EXPECT_EQ(compareExactTimes(kNoonNs, kNoonNs + c.apartNs, share), c.share);
}

// The limit is open near zero but closed around the hour: 1.99 s is equal and 2 s is not, while
// 3598 s and 3602 s are equal and 3597.99 s and 3603 s are not. Only a single hour is allowed for,
// so two hours differ. The share rule has no hour, so all cases from 2 s up are -1 there.
INSTANTIATE_TEST_SUITE_P(
    Edges, ToleranceEdgeTest,
    ::testing::Values(EdgeCase{"Same", 0, 0, 0},
                      EdgeCase{"OneSecond99", 1990 * kMs, 0, 0},
                      EdgeCase{"TwoSeconds", 2 * kSecond, -1, -1},
                      EdgeCase{"Hour", 3600 * kSecond, 0, -1},
                      EdgeCase{"HourLess2Seconds", 3598 * kSecond, 0, -1},
                      EdgeCase{"HourLess2Point01Seconds", 3597990 * kMs, -1, -1},
                      EdgeCase{"HourAnd2Seconds", 3602 * kSecond, 0, -1},
                      EdgeCase{"HourAnd3Seconds", 3603 * kSecond, -1, -1},
                      EdgeCase{"TwoHours", 7200 * kSecond, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoteCase {
    const char* name;
    const char* left;
    const char* right;
    const char* note;
};

class ToleranceNoteTest : public ::testing::TestWithParam<NoteCase> {};

TEST_P(ToleranceNoteTest, SummarySaysWhichRuleHoldsAndWhy) {
    // Starts with text, so that a pair of exact file systems has to empty the note and not just
    // leave it alone.
    std::string note = "stale";
    const TimeTolerance t =
        timeToleranceFor(kindOf(GetParam().left), kindOf(GetParam().right), &note);
    EXPECT_EQ(note, GetParam().note);
    // The note and the tolerance must agree: a resolution of 0 goes with an empty note, and any
    // other with a reason.
    EXPECT_EQ(t.resolutionNs == 0, note.empty());
}

// With two coarse sides the allowances add up: cifs alone brings no hour, as ShareOnly shows, so
// in BothCoarse the hour comes from the left, and both sides are named.
INSTANTIATE_TEST_SUITE_P(
    Sides, ToleranceNoteTest,
    ::testing::Values(
        NoteCase{"BothExact", "ext4", "ntfs3", ""},
        NoteCase{"RightFat", "ext4", "vfat", "times within 2 s or 1 h apart count as equal:\nright is vfat"},
        NoteCase{"LeftExfat", "exfat", "btrfs", "times within 2 s or 1 h apart count as equal:\nleft is exfat"},
        NoteCase{"BothCoarse", "fuse.fusefat", "cifs",
                 "times within 2 s or 1 h apart count as equal:\nleft is fuse.fusefat, right is cifs"},
        NoteCase{"ShareOnly", "ext4", "cifs", "times within 2 s apart count as equal:\nright is cifs"},
        NoteCase{"OldHfs", "hfs", "ext4", "times within 1 s or 1 h apart count as equal:\nleft is hfs"}),
    [](const auto& info) { return std::string(info.param.name); });

// Exact times travel from real files through the scan: the packed two-second fields
// alone would get 1.99 s and the hour wrong.
class TolerantMergeTest : public ::testing::Test {
  protected:
    // The lists and counters live in one global state, so what an earlier test left there has to
    // go before a new window is made.
    void SetUp() override {
        resetAppState();
        window_ = createComparisonWindow();
    }
    // The rows are cleared while the container that holds them still exists.
    void TearDown() override {
        clearRows(window_.container);
        destroyComparisonWindow(&window_);
    }
    static void put(TempTree& tree, const std::string& name, LONGLONG ns, ULONGLONG size = 1) {
        tree.addFile(fileOf(name, size, 0));
        // utimensat takes the access time first and the modification time second; both are set
        // alike. The nanoseconds are split into whole seconds and the rest, so 1.99 s becomes 1
        // and 990000000. This replaces the time of 0 the file was made with.
        const timespec times[2] = {{ns / kSecond, long(ns % kSecond)}, {ns / kSecond, long(ns % kSecond)}};
        ASSERT_EQ(utimensat(AT_FDCWD, tree.path(name).c_str(), times, 0), 0);
    }
    // Both scans must be done before the merge, which works from the two lists they fill. The
    // files stay on disk, so a test can call this again with another tolerance.
    std::vector<RowView> compare(const TimeTolerance& tolerance) {
        AppState& s = appState();
        ULONG files = 0;
        ULONGLONG bytes = 0;
        scanDirectory(&s.leftList, left_.root(), "*", &files, &bytes);
        scanDirectory(&s.rightList, right_.root(), "*", &files, &bytes);
        mergeIntoRows(MODE_ALL_FILES, 0, tolerance);
        return rowViewsOf(window_.container);
    }
    ComparisonWindow window_;
    TempTree left_, right_;
};

TEST_F(TolerantMergeTest, ExactTimesFromTheScanDecideAtTheEdges) {
    // Starting on an odd second, so that 1.99 s later is in the next two-second unit.
    const LONGLONG base = kNoonNs + kSecond;
    // The names begin with a to e, so that the rows come back in the order of this table.
    const std::vector<std::pair<const char*, LONGLONG>> pairs = {
        {"a-1.99s", 1990 * kMs}, {"b-2s", 2 * kSecond}, {"c-3598s", 3598 * kSecond},
        {"d-3603s", 3603 * kSecond}, {"e-3600s-16-43-bytes", 3600 * kSecond}};
    for (const auto& [name, apart] : pairs) {
        // An hourly job's log, 16 bytes and then 43: the allowance makes no equal of it.
        const bool log = name[0] == 'e';
        put(left_, name, base, log ? 16 : 1);
        put(right_, name, base + apart, log ? 43 : 1);
    }
    // Blank means equal and "<<" a newer right side. 3598 s falls within two seconds of the hour
    // and 3603 s does not. The last pair's times are within the allowance, but 16 against 43 bytes
    // still makes it "<>".
    const std::vector<RowView> tolerant = {{"a-1.99s", "  ", "a-1.99s"},
                                           {"b-2s", "<<", "b-2s"},
                                           {"c-3598s", "  ", "c-3598s"},
                                           {"d-3603s", "<<", "d-3603s"},
                                           {"e-3600s-16-43-bytes", "<>", "e-3600s-16-43-bytes"}};
    const TimeTolerance fat = timeToleranceFor(kindOf("ext4"), kindOf("vfat"), nullptr);
    // The second comparison, in the message, runs only if the first one fails.
    EXPECT_EQ(compare(fat), tolerant) << describeRows(compare(fat));
    // In two-second units every one of them is newer on the right.
    for (const RowView& row : compare(TimeTolerance{})) EXPECT_EQ(row.marker, "<<") << row.left;
}

TEST_F(TolerantMergeTest, CaseTwinsCarryTheirCueOnTheirOwnSide) {
    // README pairs with README and leaves readme alone; solo and Solo differ in case but have no
    // twin on their own side, so they pair. That makes three rows.
    for (const char* name : {"README", "readme", "solo"}) put(left_, name, kNoonNs);
    put(right_, "Solo", kNoonNs);
    put(right_, "README", kNoonNs);
    const std::vector<RowView> rows = compare(TimeTolerance{});
    ASSERT_EQ(rows.size(), 3u) << describeRows(rows);
    for (const RowView& row : rows) {
        const bool twin = row.left == "README" || row.left == "readme";
        // The first two characters of a marker are the comparison and the cue follows them. The
        // size is tested first, since substr throws for a start past the end.
        EXPECT_EQ(row.marker.size() > 2 && row.marker.substr(2) == kCaseTwinCue, twin)
            << describeRows(rows);
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the marker begins with two blanks.
        EXPECT_TRUE(row.marker.rfind("  ", 0) == 0) << describeRows(rows);
    }
    EXPECT_EQ(appState().caseTwinCount.load(), 2u);
}

}  // namespace
