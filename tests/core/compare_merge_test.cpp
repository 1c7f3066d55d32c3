// Pairing, markers, screening and the fields of the rows, from real directories
// through the real details view.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/scan.h"
#include "core/selection_tracking.h"
#include "platform/window.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/comparison_window.h"
#include "tests/support/temp_tree.h"

namespace {

// Noon is an even second and so starts a two-second unit. The marker cases count on this: kNoon
// and kNoon + 1 are equal times, while kNoon + 1 and kNoon + 2 are not. With an odd base second
// both results would turn round.
const std::time_t kNoon = localTime(2021, 6, 15, 12, 0, 0);

// A test puts files into left_ and right_, calls compare() and reads the rows back from the
// container through cnr(). The two trees are real directories, so names, sizes and times pass
// through the same scan and merge as in the program. Tests that need an exact entry order fill the
// lists in appState() themselves and call mergeIntoRows() directly.
class CompareMergeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetAppState();
        window_ = createComparisonWindow();
        // Message boxes are answered with OK and their texts kept, so a test can check the
        // warnings and none waits for a user. The handler holds this, which is why TearDown() must
        // take it out again before the fixture is gone.
        setMessageBoxHandler([this](const MessageBoxRequest& request) {
            warnings_.push_back(request.text);
            return MBID_OK;
        });
    }
    void TearDown() override {
        // The rows go first, while the container's handle is still valid;
        // destroyComparisonWindow() ends that.
        clearRows(window_.container);
        setMessageBoxHandler(nullptr);
        destroyComparisonWindow(&window_);
    }

    // Scans both trees and merges them; returns the difference count.
    ULONG compare(USHORT mode, ULONG bySize = 0) {
        // mergeIntoRows() has no parameters: mode, comparison and lists all reach it through
        // appState(), so they must be set before the call. A test may call compare() again, since
        // a merge leaves both lists empty and the next scan fills them anew.
        AppState& s = appState();
        s.screeningMode = mode;
        s.compareBySize = bySize;
        s.leftPath = left_.root();
        s.rightPath = right_.root();
        // Both scans are given the same two totals, which no test here reads.
        ULONG files = 0;
        ULONGLONG bytes = 0;
        scanDirectory(&s.leftList, s.leftPath, &files, &bytes);
        scanDirectory(&s.rightList, s.rightPath, &files, &bytes);
        return mergeIntoRows();
    }
    HWND cnr() const { return window_.container; }

    ComparisonWindow window_;
    TempTree left_, right_;
    std::vector<std::string> warnings_;
};

TEST_F(CompareMergeTest, TwoEmptyDirectoriesGiveNoRows) {
    EXPECT_EQ(compare(MODE_ALL_FILES), 0u);
    EXPECT_EQ(rowsOf(cnr()).size(), 0u);
}

TEST_F(CompareMergeTest, NamesDifferingInCaseOnlyPairWithEachSidesOwnCase) {
    left_.addFile(fileOf("README.TXT", 5, kNoon));
    right_.addFile(fileOf("readme.txt", 5, kNoon));
    left_.addFile(fileOf("Mixed_Name", 1, kNoon));
    right_.addFile(fileOf("mIXED_nAME", 1, kNoon));
    compare(MODE_ALL_FILES);
    // README.TXT was added first, yet Mixed_Name is expected first: rows follow the names and not
    // the order in which the files were made.
    const std::vector<RowView> expected = {{"Mixed_Name", "  ", "mIXED_nAME"},
                                           {"README.TXT", "  ", "readme.txt"}};
    EXPECT_EQ(rowViewsOf(cnr()), expected) << describeRows(rowViewsOf(cnr()));
}

// One screening mode with the count and the rows it must give for the same three files, none of
// which has a partner.
struct ModeCase {
    const char* name;
    USHORT mode;
    ULONG differences;
    std::vector<RowView> rows;
};

class OneSidedRowsTest : public CompareMergeTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(OneSidedRowsTest, InterleaveInNameOrderAndCountPerMode) {
    left_.addFiles({fileOf("a.txt", 1, kNoon), fileOf("c.txt", 1, kNoon)});
    right_.addFile(fileOf("b.txt", 1, kNoon));
    // Every file here is one-sided, so a mode that shows such rows counts 3, and
    // MODE_COMMON_MISMATCHES, which wants a name on both sides, shows and counts none.
    EXPECT_EQ(compare(GetParam().mode), GetParam().differences);
    EXPECT_EQ(rowViewsOf(cnr()), GetParam().rows) << describeRows(rowViewsOf(cnr()));
}

// A one-sided row has a blank marker although it counts as a difference, so the marker alone does
// not tell an equal pair from a missing partner.
const std::vector<RowView> kInterleaved = {
    {"a.txt", "  ", ""}, {"", "  ", "b.txt"}, {"c.txt", "  ", ""}};

// The last argument turns the case name into a part of the test's name. GoogleTest takes only
// letters, digits and underscores there, and the names within a suite must differ.
INSTANTIATE_TEST_SUITE_P(
    Modes, OneSidedRowsTest,
    ::testing::Values(ModeCase{"AllFiles", MODE_ALL_FILES, 3, kInterleaved},
                      ModeCase{"AllMismatches", MODE_ALL_MISMATCHES, 3, kInterleaved},
                      ModeCase{"CommonMismatches", MODE_COMMON_MISMATCHES, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The marker points away from the newer file, or the larger one when bySize is 1: ">>" for the
// left, "<<" for the right. "<>" means equal times but other sizes, and two blanks mean equal.
struct MarkerCase {
    const char* name;
    ULONG bySize;
    std::time_t leftTime, rightTime;
    ULONGLONG leftSize, rightSize;
    const char* marker;
};

class MarkerTest : public CompareMergeTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerTest, PairGetsItsMarker) {
    const MarkerCase& c = GetParam();
    // The names differ in case, so each marker case also needs the pairing across case to work. If
    // it failed, there would be two one-sided rows instead of one.
    left_.addFile(fileOf("f", c.leftSize, c.leftTime));
    right_.addFile(fileOf("F", c.rightSize, c.rightTime));
    // MODE_ALL_FILES shows the pair in either case, so only the count tells equal from different:
    // 0 for a blank marker, 1 for any other.
    const bool differs = std::strcmp(c.marker, "  ") != 0;
    EXPECT_EQ(compare(MODE_ALL_FILES, c.bySize), differs ? 1u : 0u);
    const std::vector<RowView> expected = {{"f", c.marker, "F"}};
    EXPECT_EQ(rowViewsOf(cnr()), expected);
}

// The times compare by unit and not by distance. 12:00:02 against 12:00:01 gives ">>", as the
// second falls back to 12:00:00, while 12:00:01 against 12:00:00 is no difference. By size the
// dates have no say: 20 against 10 bytes gives ">>" though the right file is a minute newer.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerTest,
    ::testing::Values(MarkerCase{"LeftNewer", 0, kNoon + 60, kNoon, 1, 1, ">>"},
                      MarkerCase{"RightNewer", 0, kNoon, kNoon + 3600, 1, 1, "<<"},
                      MarkerCase{"LeftNewerByAYear", 0, kNoon, kNoon - 365 * 86400, 1, 1, ">>"},
                      MarkerCase{"SameTime", 0, kNoon, kNoon, 9, 9, "  "},
                      // Files of other sizes are never equal, whatever their times say;
                      // 38,416 against 38,418 bytes as a real pair had it.
                      MarkerCase{"SameTimeOtherSizes", 0, kNoon, kNoon, 38416, 38418, "<>"},
                      // 12:00:00 and 12:00:01 fall in the same two-second unit.
                      MarkerCase{"OneSecondApartInOneUnit", 0, kNoon, kNoon + 1, 1, 1, "  "},
                      MarkerCase{"OneUnitOtherSizes", 0, kNoon + 1, kNoon, 2, 1, "<>"},
                      MarkerCase{"OneSecondApartAcrossUnits", 0, kNoon + 2, kNoon + 1, 1, 1, ">>"},
                      MarkerCase{"LeftLarger", 1, kNoon, kNoon + 60, 20, 10, ">>"},
                      MarkerCase{"RightLarger", 1, kNoon + 60, kNoon, 10, 20, "<<"},
                      MarkerCase{"EqualSizeOtherDates", 1, kNoon, kNoon + 86400, 10, 10, "  "},
                      // Sizes beyond 32 bits compare in full (sparse files).
                      MarkerCase{"LargerAbove4GiB", 1, kNoon, kNoon, 5ull << 30, (5ull << 30) - 1,
                                 ">>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Equal pairs are hidden by the two mismatch modes, whatever the comparison left out;
// by date, equal times with other sizes are no equal pair.
struct HiddenCase {
    const char* name;
    USHORT mode;
    ULONG bySize;
};

class HiddenEqualPairTest : public CompareMergeTest,
                            public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(HiddenEqualPairTest, EqualPairIsNotShownAndNotCounted) {
    // Equal by size but of other dates, equal by date but of other sizes.
    left_.addFiles({fileOf("same", 5, kNoon), fileOf("sized", 10, kNoon), fileOf("timed", 10, kNoon),
                    fileOf("zdiff", 1, kNoon + 60)});
    right_.addFiles({fileOf("same", 5, kNoon), fileOf("sized", 10, kNoon + 86400),
                     fileOf("timed", 99, kNoon), fileOf("zdiff", 2, kNoon)});
    const ULONG bySize = GetParam().bySize;
    // By date "same" drops out. "sized" is a day newer on the right, "timed" has equal times but
    // 10 against 99 bytes, and "zdiff" is a minute newer on the left.
    std::vector<RowView> expected = {
        {"sized", "<<", "sized"}, {"timed", "<>", "timed"}, {"zdiff", ">>", "zdiff"}};
    // By size "sized" drops out too, with 10 bytes on both sides. "zdiff" turns from ">>" to "<<",
    // because its left file is newer but has 1 byte against 2.
    if (bySize) expected = {{"timed", "<<", "timed"}, {"zdiff", "<<", "zdiff"}};
    EXPECT_EQ(compare(GetParam().mode, bySize), expected.size());
    EXPECT_EQ(rowViewsOf(cnr()), expected) << describeRows(rowViewsOf(cnr()));
}

// Both mismatch modes must give the same rows here, since each of the four names exists on both
// sides and the modes part only over one-sided files.
INSTANTIATE_TEST_SUITE_P(
    Modes, HiddenEqualPairTest,
    ::testing::Values(HiddenCase{"AllMismatchesBySize", MODE_ALL_MISMATCHES, 1},
                      HiddenCase{"AllMismatchesByDate", MODE_ALL_MISMATCHES, 0},
                      HiddenCase{"CommonMismatchesBySize", MODE_COMMON_MISMATCHES, 1},
                      HiddenCase{"CommonMismatchesByDate", MODE_COMMON_MISMATCHES, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompareMergeTest, RowsHoldFullYearsAndTimesToTheSecondUnit) {
    left_.addFile(fileOf("old", 3, localTime(1996, 5, 17, 12, 34, 56)));
    right_.addFile(fileOf("old", 4, localTime(2030, 1, 2, 23, 59, 59)));
    compare(MODE_ALL_FILES);
    const std::vector<CompareRow*> rows = rowsOf(cnr());
    // ASSERT rather than EXPECT, because the next line reads rows[0] and must not run on an empty
    // list.
    ASSERT_EQ(rows.size(), 1u);
    const CompareRow& row = *rows[0];
    EXPECT_EQ(row.leftSize, 3u);
    EXPECT_EQ(row.leftDate.day, 17);
    EXPECT_EQ(row.leftDate.month, 5);
    EXPECT_EQ(row.leftDate.year, 1996);
    EXPECT_EQ(row.leftTime.hours, 12);
    EXPECT_EQ(row.leftTime.minutes, 34);
    EXPECT_EQ(row.leftTime.seconds, 56);
    EXPECT_EQ(row.rightDate.year, 2030);
    // An odd second shows as the even second of its unit.
    EXPECT_EQ(row.rightTime.seconds, 58);
    // The right file is the newer one, 2030 against 1996. Its year has to survive the stored date
    // for this marker to come out.
    EXPECT_STREQ(row.marker, "<<");
}

TEST_F(CompareMergeTest, OneSidedRowLeavesTheOtherSideZero) {
    right_.addFile(fileOf("only", 7, kNoon));
    compare(MODE_ALL_FILES);
    const std::vector<CompareRow*> rows = rowsOf(cnr());
    ASSERT_EQ(rows.size(), 1u);
    // The missing side's name is a null pointer and not an empty string, so code that reads a
    // row's names must test for null first. The row views show it as "".
    EXPECT_EQ(rows[0]->leftName, nullptr);
    EXPECT_EQ(rows[0]->leftSize, 0u);
    EXPECT_EQ(rows[0]->leftDate.year, 0);
    EXPECT_EQ(rows[0]->leftTime.hours, 0);
    EXPECT_EQ(rows[0]->rightSize, 7u);
}

TEST_F(CompareMergeTest, NoRowIsSelectedAfterAMerge) {
    left_.addFiles({fileOf("a", 1, kNoon), fileOf("b", 1, kNoon), fileOf("c", 1, kNoon)});
    compare(MODE_ALL_FILES);
    for (CompareRow* row : rowsOf(cnr())) setRowSelected(cnr(), row, true);
    // Makes sure that there was a selection to lose; without it the zero counts below would prove
    // nothing.
    ASSERT_EQ(querySelectedCount(cnr()), 3);
    compare(MODE_ALL_FILES);
    // Three rows and not six: the second merge replaces the rows of the first.
    EXPECT_EQ(rowsOf(cnr()).size(), 3u);
    EXPECT_TRUE(selectedRowsOf(cnr()).empty());
    EXPECT_EQ(querySelectedCount(cnr()), 0);
    // The frame's title shows the selected count as well, so it has to follow when a merge drops
    // the selection.
    EXPECT_EQ(WinQueryWindowText(window_.frame), "Folvex - 0 selected");
}

TEST_F(CompareMergeTest, ListsAreConsumed) {
    left_.addFiles({fileOf("a", 1, kNoon), fileOf("b", 1, kNoon)});
    right_.addFile(fileOf("b", 1, kNoon));
    // The equal pair "b" is hidden in this mode and never becomes a row, yet its entries must
    // leave the lists just as that of "a" does.
    compare(MODE_ALL_MISMATCHES);
    EXPECT_EQ(appState().leftList.next, nullptr);
    EXPECT_EQ(appState().rightList.next, nullptr);
}

// A refused row is reported once, the rest still arrive, and it still counts.
struct RefuseSecondInsert {
    // A window procedure is a plain function pointer and cannot carry state, so the former
    // procedure and the counter are static. They outlive a test, and whoever uses them must set
    // both anew.
    static inline PFNWP previous = nullptr;
    static inline int inserts = 0;
    static MRESULT proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
        // The counter moves only for CM_INSERTRECORD, as && stops at any other message. The second
        // insert gets 0, the container's refusal, and never reaches the real procedure; the third
        // passes again. This needs one insert message for each row.
        if (msg == CM_INSERTRECORD && ++inserts == 2) return 0;
        return previous(hwnd, msg, mp1, mp2);
    }
};

TEST_F(CompareMergeTest, RefusedRowIsReportedAndTheRestGoOn) {
    left_.addFiles({fileOf("a", 1, kNoon), fileOf("b", 1, kNoon), fileOf("c", 1, kNoon)});
    RefuseSecondInsert::inserts = 0;
    RefuseSecondInsert::previous = WinSubclassWindow(cnr(), RefuseSecondInsert::proc);
    // The count is 3 with only two rows on show: it tells how the directories differ, not how many
    // inserts worked.
    EXPECT_EQ(compare(MODE_ALL_FILES), 3u);
    EXPECT_EQ(warnings_, std::vector<std::string>{"Incomplete file listing ! "});
    const std::vector<RowView> expected = {{"a", "  ", ""}, {"c", "  ", ""}};
    EXPECT_EQ(rowViewsOf(cnr()), expected) << describeRows(rowViewsOf(cnr()));
}

// Lists built from entries in the order a directory gave them, since the order of
// names that fold alike follows the directory.
void appendEntries(FileListHead* head, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        FILEFINDBUF3 found{};
        std::snprintf(found.achName, sizeof found.achName, "%s", name.c_str());
        // The length is in bytes, not letters, so a composed "é" counts as two. The cast to UCHAR
        // limits names to 255 bytes.
        found.cchName = UCHAR(name.size());
        // All entries share one date and have zero time and size, so any two that pair are equal
        // and only the names decide the rows.
        found.fdateLastWrite = FDATE{1, 1, 121};
        FileEntry* entry = allocateFileEntry(head, found);
        // A failed ASSERT leaves only this helper, not the test that called it, and it compiles
        // only because the helper returns void.
        ASSERT_NE(entry, nullptr);
        insertSorted(head, entry);
    }
}

// "Café résumé.txt" composed (NFC) and decomposed (NFD).
const char* const kCafeComposed = "Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9.txt";
// Here each accented letter is a plain "e" followed by the combining accent CC 81. It reads the
// same as the composed name but shares no accented byte with it, so a byte comparison would never
// pair the two.
const char* const kCafeDecomposed = "Cafe\xCC\x81 re\xCC\x81sume\xCC\x81.txt";

// The two lists and the rows they must give. The order within a list matters, since twins keep it
// in the rows.
struct TwinCase {
    const char* name;
    std::vector<std::string> left, right;  // in directory order
    std::vector<RowView> rows;
};
// GoogleTest finds this function through the type's namespace and prints the case by its name,
// instead of dumping the bytes of the struct.
void PrintTo(const TwinCase& c, std::ostream* os) {
    *os << c.name;
}

class CaseTwinTest : public CompareMergeTest, public ::testing::WithParamInterface<TwinCase> {};

// A row never shows a file that pairs better elsewhere: the same name pairs first,
// another letter case only where the folded name is alone on both sides.
TEST_P(CaseTwinTest, SameNamePairsFirstFoldedOnlyWhenAloneOnBothSides) {
    // The lists are filled by hand, since a real directory does not promise the order in which it
    // gives its names.
    AppState& s = appState();
    s.screeningMode = MODE_ALL_FILES;
    appendEntries(&s.leftList, GetParam().left);
    appendEntries(&s.rightList, GetParam().right);
    mergeIntoRows();
    EXPECT_EQ(rowViewsOf(cnr()), GetParam().rows) << describeRows(rowViewsOf(cnr()));
}

// With README and readme on the left and ReadMe on the right, no name matches exactly and the
// folded name is not alone on the left, so all three stay apart. The cue goes by the row's own
// side, which is why ReadMe has none. Composed and decomposed spellings of the same letters pair
// ahead of another case. Names that are not UTF-8 fold only their ASCII letters: ABC pairs with
// abc before the same FF byte, but C4 does not pair with E4.
INSTANTIATE_TEST_SUITE_P(
    Names, CaseTwinTest,
    // A row whose name has a case twin on its own side carries the cue behind its marker.
    ::testing::Values(
        TwinCase{"ExactPartnerWinsOverEarlierTwin",
                 {"README", "readme"},
                 {"readme"},
                 {{"README", "   Aa", ""}, {"readme", "   Aa", "readme"}}},
        TwinCase{"CrosswiseTwinsPairByExactName",
                 {"A", "a"},
                 {"a", "A"},
                 {{"A", "   Aa", "A"}, {"a", "   Aa", "a"}}},
        TwinCase{"StaleTwinStaysOnItsOwnRow",
                 {"a.txt"},
                 {"A.txt", "a.txt"},
                 {{"", "   Aa", "A.txt"}, {"a.txt", "   Aa", "a.txt"}}},
        TwinCase{"LoneNamesPairAcrossCase",
                 {"README.TXT"},
                 {"readme.txt"},
                 {{"README.TXT", "  ", "readme.txt"}}},
        TwinCase{"NoExactPartnerAndTwinsOnOneSide",
                 {"README", "readme"},
                 {"ReadMe"},
                 {{"README", "   Aa", ""}, {"readme", "   Aa", ""}, {"", "  ", "ReadMe"}}},
        TwinCase{"TwinsOnOneSideOnly",
                 {"b", "x", "X"},
                 {"b", "y"},
                 {{"b", "  ", "b"}, {"x", "   Aa", ""}, {"X", "   Aa", ""}, {"", "  ", "y"}}},
        // As a Mac writes names: decomposed on one side, composed on the other.
        TwinCase{"ComposedAndDecomposedNamesPair",
                 {kCafeComposed},
                 {kCafeDecomposed},
                 {{kCafeComposed, "  ", kCafeDecomposed}}},
        TwinCase{"OtherSpellingPairsWhereItIsAloneOnEachSide",
                 {kCafeComposed, "CAF\xC3\x89 R\xC3\x89SUM\xC3\x89.txt"},
                 {kCafeDecomposed},
                 {{kCafeComposed, "   Aa", kCafeDecomposed},
                  {"CAF\xC3\x89 R\xC3\x89SUM\xC3\x89.txt", "   Aa", ""}}},
        TwinCase{"TwoSpellingsOnOneSideLeaveTheOtherCaseUnpaired",
                 {"\xC3\xA9", "e\xCC\x81"},
                 {"\xC3\x89"},
                 {{"\xC3\xA9", "   Aa", ""}, {"e\xCC\x81", "   Aa", ""}, {"", "  ", "\xC3\x89"}}},
        TwinCase{"LettersBeyondAsciiFoldCase",
                 {"\xC3\x84pfel.txt"},
                 {"\xC3\xA4pfel.txt"},
                 {{"\xC3\x84pfel.txt", "  ", "\xC3\xA4pfel.txt"}}},
        TwinCase{
            "SharpSFoldsToSs", {"Stra\u00DFe"}, {"STRASSE"}, {{"Stra\u00DFe", "  ", "STRASSE"}}},
        TwinCase{"FinalSigmaFoldsToSigma",
                 {"\xCE\xBF\xCF\x82"},
                 {"\xCE\x9F\xCE\xA3"},
                 {{"\xCE\xBF\xCF\x82", "  ", "\xCE\x9F\xCE\xA3"}}},
        TwinCase{"DotlessIStaysApartFromI",
                 {"\xC4\xB1.txt"},
                 {"I.txt"},
                 {{"", "  ", "I.txt"}, {"\xC4\xB1.txt", "  ", ""}}},
        TwinCase{"RowsFollowCodePointsNotTheLocale",
                 {"\xC3\x84pfel", "Zebra"},
                 {"apfel"},
                 {{"", "  ", "apfel"}, {"Zebra", "  ", ""}, {"\xC3\x84pfel", "  ", ""}}},
        TwinCase{"NamesThatAreNotUtf8KeepByteRules",
                 {"\xC4pfel", "ABC\xFF"},
                 {"\xE4pfel", "abc\xFF"},
                 {{"ABC\xFF", "  ", "abc\xFF"}, {"\xC4pfel", "  ", ""}, {"", "  ", "\xE4pfel"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Built from entries rather than files: 70,000 one-sided rows.
TEST_F(CompareMergeTest, DifferenceCountIsNotCutTo16Bits) {
    AppState& s = appState();
    s.screeningMode = MODE_ALL_FILES;
    // tail points at the link that the next entry goes into, at first the head's own, so each
    // append takes one step however long the list is.
    FileEntry** tail = &s.leftList.next;
    for (int i = 0; i < 70000; ++i) {
        FILEFINDBUF3 found{};
        // Six digits with leading zeros make the counting order the name order. The entries can
        // thus be linked at the end without insertSorted(), and the list is still sorted as the
        // merge expects.
        std::snprintf(found.achName, sizeof found.achName, "f%06d", i);
        found.cchName = UCHAR(std::strlen(found.achName));
        found.fdateLastWrite = FDATE{1, 1, 41};
        FileEntry* entry = allocateFileEntry(&s.leftList, found);
        ASSERT_NE(entry, nullptr);
        *tail = entry;
        tail = &entry->next;
    }
    // Cut to 16 bits, 70,000 would come back as 4,464 (70,000 - 65,536).
    EXPECT_EQ(mergeIntoRows(), 70000u);
    EXPECT_EQ(rowsOf(cnr()).size(), 70000u);
}

}  // namespace
