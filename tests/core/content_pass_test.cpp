// The contents pass behind a refresh: markers, screening and the count follow the
// contents, rows change without losing the user's selection, the pass holds still
// while a file function runs and stops for a new refresh.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/content_pass.h"
#include "core/refresh_job.h"
#include "core/selection_tracking.h"
#include "platform/window.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/comparison_window.h"
#include "tests/support/file_helpers.h"
#include "tests/support/temp_tree.h"

namespace {

// Runs a refresh with the contents comparison switched on and checks how the rows, the count and
// the summary change once the pass has read the files. The fixture fills two trees with pairs
// whose times and contents disagree in different ways. refresh() waits for the refresh job only,
// and finishPass() then waits for the pass and serves messages before the rows are read. Setting
// progressDialog in the application state holds the pass, which lets a test look at the rows by
// times first; it must be cleared again before anything waits for the pass.
const std::time_t kNoon = localTime(2024, 2, 3, 12, 0, 0);

// Serves the main thread's messages until done() holds or the time is up.
bool serveUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    // Nobody posts this semaphore. Each wait simply runs out after 5 ms, so the default limit
    // allows 2000 rounds.
    HEV never = 0;
    DosCreateEventSem(nullptr, &never, 0, FALSE);
    for (int waited = 0; !done() && waited < timeoutMs; waited += 5) DosWaitEventSem(never, 5);
    DosCloseEventSem(never);
    // Asked once more, so that a condition met during the last wait still counts. A done() that
    // always returns false turns the function into a plain wait that serves messages.
    return done();
}

class ContentPassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetAppState();
        window_ = createComparisonWindow();
        AppState& s = appState();
        s.leftPath = left_.root();
        s.rightPath = right_.root();
        s.compareContents = 1;
        // Same size everywhere but "size": the contents decide.
        put("same-left-newer", "aaaa", "aaaa", kNoon + 60, kNoon);
        put("same-right-newer", "bbbb", "bbbb", kNoon, kNoon + 60);
        // Only the case of the last letter differs, so the contents must be compared to the end
        // and without folding.
        put("other-same-time", "cccc", "cccC", kNoon, kNoon);
        put("other-left-newer", "dddd", "Dddd", kNoon + 60, kNoon);
        put("equal", "eeee", "eeee", kNoon, kNoon);
        // The sizes already tell these two apart, so the pass does not count them. That leaves
        // five pairs of 4 bytes on each side, the 40 bytes of the summary.
        put("size", "ffff", "ff", kNoon + 60, kNoon);
        left_.addFile({"left-only", 1, kNoon});
    }
    // The order matters. A held pass would not end, so the hold is lifted first. The refresh job
    // can start a pass, so it is waited for before the pass is stopped. The rows are cleared only
    // when neither is at work on them any more.
    void TearDown() override {
        appState().progressDialog = nullptr;
        waitForRefreshJob();
        stopContentPass();
        waitForContentPass();
        clearRows(window_.container);
        destroyComparisonWindow(&window_);
    }
    void put(const std::string& name, const std::string& left, const std::string& right,
             std::time_t leftTime, std::time_t rightTime) {
        left_.addFile({name, 0, leftTime, 0644, left});
        right_.addFile({name, 0, rightTime, 0644, right});
    }
    void refresh(USHORT mode) {
        appState().screeningMode = mode;
        ASSERT_EQ(startRefreshJob(), 1u);
        waitForRefreshJob();
    }
    void finishPass() {
        waitForContentPass();
        serveUntil([] { return false; }, 20);
    }
    std::vector<RowView> rows() const { return rowViewsOf(window_.container); }
    std::string summary() const {
        return WinQueryWindowText(WinWindowFromID(window_.client, IDC_SUMMARY));
    }
    CompareRow* rowNamed(const std::string& name) const {
        for (CompareRow* row : rowsOf(window_.container))
            if (row->leftName && name == row->leftName) return row;
        // The tests use the result without a check, so they ask only for names that exist on the
        // left and are shown in the current mode.
        return nullptr;
    }

    ComparisonWindow window_;
    TempTree left_, right_;
};

TEST_F(ContentPassTest, AllFilesShowTheContentsVerdict) {
    refresh(MODE_ALL_FILES);
    finishPass();
    // "<>" marks other contents under equal times, where neither side is newer. The two "same"
    // pairs lose the arrows their times alone would give them.
    const std::vector<RowView> expected = {{"equal", "  ", "equal"},
                                           {"left-only", "  ", ""},
                                           {"other-left-newer", ">>", "other-left-newer"},
                                           {"other-same-time", "<>", "other-same-time"},
                                           {"same-left-newer", "  ", "same-left-newer"},
                                           {"same-right-newer", "  ", "same-right-newer"},
                                           {"size", ">>", "size"}};
    EXPECT_EQ(rows(), expected) << describeRows(rows());
    // The 4 are left-only, size and the two "other" pairs; only the last two were found by reading
    // contents.
    EXPECT_EQ(summary(),
              "*\nAll files\n4 differences\ncontents compared: 5 pairs, 2 differ");
    EXPECT_EQ(appState().summaryLines, 4) << "the band grows to the summary's lines";
}

TEST_F(ContentPassTest, MismatchesFollowTheContentsAndKeepTheSelection) {
    // A file function runs: the pass holds still until it is over.
    appState().progressDialog = window_.frame;
    refresh(MODE_ALL_MISMATCHES);
    const std::vector<RowView> byTimes = {{"left-only", "  ", ""},
                                          {"other-left-newer", ">>", "other-left-newer"},
                                          {"same-left-newer", ">>", "same-left-newer"},
                                          {"same-right-newer", "<<", "same-right-newer"},
                                          {"size", ">>", "size"}};
    EXPECT_EQ(rows(), byTimes) << describeRows(rows());
    EXPECT_EQ(summary(), "*\nAll mismatches\n5 differences\n"
                         "comparing contents: 0 of 5 pairs, 0 of 40 bytes");
    // That nothing happens can only be shown by giving the pass time to act, here 300 ms with
    // messages served.
    serveUntil([] { return false; }, 300);
    EXPECT_EQ(rows(), byTimes) << "the pass went on during a file function";

    // One selected row will turn out equal, the other stays a difference. same-right-newer is left
    // unselected and must disappear.
    setRowSelected(window_.container, rowNamed("same-left-newer"), true);
    setRowSelected(window_.container, rowNamed("size"), true);
    appState().progressDialog = nullptr;
    finishPass();
    // Equal contents leave the mismatches, but not from under the user's selection;
    // other contents under equal times come in at their place.
    const std::vector<RowView> byContents = {{"left-only", "  ", ""},
                                             {"other-left-newer", ">>", "other-left-newer"},
                                             {"other-same-time", "<>", "other-same-time"},
                                             {"same-left-newer", "  ", "same-left-newer"},
                                             {"size", ">>", "size"}};
    EXPECT_EQ(rows(), byContents) << describeRows(rows());
    std::vector<std::string> selected;
    for (CompareRow* row : selectedRowsOf(window_.container)) selected.push_back(row->leftName);
    EXPECT_EQ(selected, (std::vector<std::string>{"same-left-newer", "size"}));
    EXPECT_EQ(querySelectedCount(window_.container), 2);
    // Five rows are shown but 4 are counted: same-left-newer stays only because it is selected and
    // is no difference any more.
    EXPECT_EQ(appState().differenceCount.load(), 4u);
}

TEST_F(ContentPassTest, ANewRefreshStopsThePass) {
    // Held from the start, the pass is certain to be still running when the second refresh comes.
    appState().progressDialog = window_.frame;
    refresh(MODE_ALL_FILES);
    ASSERT_TRUE(isContentPassRunning());
    // The second refresh starts no pass of its own, so a running pass seen after it can only be
    // the first one.
    appState().compareContents = 0;
    refresh(MODE_ALL_FILES);
    appState().progressDialog = nullptr;
    EXPECT_TRUE(serveUntil([] { return !isContentPassRunning(); }));
    serveUntil([] { return false; }, 300);
    // The rows of the second refresh, by times alone, and no word of the stopped pass.
    EXPECT_EQ(rowNamed("same-left-newer")->marker, std::string(">>"));
    EXPECT_EQ(rowNamed("other-same-time")->marker, std::string("  "));
    // By times alone other-same-time is equal and both "same" pairs differ, which makes 5 with
    // left-only, other-left-newer and size.
    EXPECT_EQ(summary(), "*\nAll files\n5 differences");
    EXPECT_EQ(appState().summaryLines, kSummaryLines);
}

// Rows the mode hid come in at their own places, also several after one shown row and
// before the first; rows that leave go together, the first and the last among them.
TEST(ContentPassRowsTest, RowsComeAndGoAtTheirPlacesInOneBatch) {
    resetAppState();
    ComparisonWindow window = createComparisonWindow();
    TempTree left, right;
    const auto put = [&](const std::string& name, const char* l, const char* r, bool newer) {
        left.addFile({name, 0, newer ? kNoon + 60 : kNoon, 0644, l});
        right.addFile({name, 0, kNoon, 0644, r});
    };
    put("a-in", "1", "2", false);
    put("b-out", "3", "3", true);
    put("c-in", "4", "5", false);
    put("d-in", "6", "7", false);
    left.addFile({"e-left-only", 1, kNoon});
    put("f-in", "8", "9", false);
    put("g-in", "a", "b", false);
    put("h-stays", "c", "d", true);
    put("i-out", "e", "e", true);
    AppState& s = appState();
    s.leftPath = left.root();
    s.rightPath = right.root();
    s.compareContents = 1;
    s.screeningMode = MODE_ALL_MISMATCHES;
    ASSERT_EQ(startRefreshJob(), 1u);
    waitForRefreshJob();
    waitForContentPass();
    serveUntil([] { return false; }, 20);
    const std::vector<RowView> expected = {
        {"a-in", "<>", "a-in"}, {"c-in", "<>", "c-in"}, {"d-in", "<>", "d-in"},
        {"e-left-only", "  ", ""}, {"f-in", "<>", "f-in"}, {"g-in", "<>", "g-in"},
        {"h-stays", ">>", "h-stays"}};
    EXPECT_EQ(rowViewsOf(window.container), expected) << describeRows(rowViewsOf(window.container));
    EXPECT_EQ(s.differenceCount.load(), 7u);
    clearRows(window.container);
    destroyComparisonWindow(&window);
}

// Files change under a held pass: it reads what they hold then. A file it cannot read
// (deleted, or a FIFO in its place) leaves its pair as the times said, never equal.
TEST_F(ContentPassTest, FilesChangedWhileThePassHoldsAreReadAsTheyAreNow) {
    put("grown", "gggg", "gggg", kNoon, kNoon);
    put("rewritten", "hhhh", "hhhh", kNoon, kNoon);
    put("fifo", "iiii", "iiii", kNoon + 60, kNoon);
    put("deleted", "jjjj", "jjjj", kNoon + 60, kNoon);
    appState().progressDialog = window_.frame;
    refresh(MODE_ALL_FILES);
    writeFile(left_.path("grown"), "gggg and more");
    writeFile(right_.path("rewritten"), "HHHH");
    ASSERT_EQ(unlink(left_.path("fifo").c_str()), 0);
    ASSERT_EQ(mkfifo(left_.path("fifo").c_str(), 0644), 0);
    ASSERT_EQ(unlink(right_.path("deleted").c_str()), 0);
    appState().progressDialog = nullptr;

    if (!serveUntil([] { return !isContentPassRunning(); }, 60000)) {
        // A writer lets a stuck open of the FIFO go, so that the test ends.
        const int writer = open(left_.path("fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) close(writer);
        FAIL() << "the pass waits on the FIFO";
    }
    finishPass();
    EXPECT_EQ(rowNamed("grown")->marker, std::string("<>"));
    EXPECT_EQ(rowNamed("rewritten")->marker, std::string("<>"));
    EXPECT_EQ(rowNamed("fifo")->marker, std::string(">>"));
    EXPECT_EQ(rowNamed("deleted")->marker, std::string(">>"));
    EXPECT_EQ(summary(), "*\nAll files\n8 differences\n"
                         "contents compared: 9 pairs, 4 differ, 2 unreadable");
}

}  // namespace
