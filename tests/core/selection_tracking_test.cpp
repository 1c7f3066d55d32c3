// The selected-row count on the details view, the title-refresh switch, and the two
// status texts.
#include <gtest/gtest.h>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/selection_tracking.h"
#include "core/status_texts.h"
#include "platform/container.h"
#include "platform/controls.h"
#include "platform/window.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/comparison_window.h"
#include "tests/support/message_recorder.h"

namespace {

// Five unselected equal pairs in a new window, so each test starts from a count of 0 and knows its
// rows by index.
class SelectionTrackingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetAppState();
        window_ = createComparisonWindow();
        for (const char* name : {"a", "b", "c", "d", "e"})
            rows_.push_back(addRow(cnr(), name, "  ", name));
    }
    void TearDown() override {
        clearRows(cnr());
        destroyComparisonWindow(&window_);
    }
    HWND cnr() const { return window_.container; }
    // The count reaches the user through the frame's title, so tests read it there as well as from
    // the record.
    std::string title() const { return WinQueryWindowText(window_.frame); }

    ComparisonWindow window_;
    std::vector<CompareRow*> rows_;
};

TEST_F(SelectionTrackingTest, RecordIsAttachedWithItsKnownValues) {
    // The record hangs on the container's user window word, which is how it is found from the
    // window handle alone. The test reads the fields directly, so a change of layout or start
    // values shows up here.
    auto* record = static_cast<SelectionTracking*>(WinQueryWindowPtr(cnr(), QWL_USER));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->cb, 24u);
    EXPECT_EQ(record->tag, 0xDADECACDu);
    EXPECT_EQ(record->flags.load(), 1u | TITLE_REFRESH);  // style 0 is held as 1
    EXPECT_EQ(record->value, 0u);
    // The container's earlier window procedure must be kept, since messages have to be passed on
    // to it.
    EXPECT_NE(record->previousProc, nullptr);
}

TEST_F(SelectionTrackingTest, CountFollowsSelectDeselectAndClearing) {
    // Three selections give 3, one deselection gives 2, and the title must follow each step.
    for (int i : {0, 2, 4}) setRowSelected(cnr(), rows_[i], true);
    EXPECT_EQ(querySelectedCount(cnr()), 3);
    EXPECT_EQ(title(), "Folvex - 3 selected");

    setRowSelected(cnr(), rows_[2], false);
    EXPECT_EQ(querySelectedCount(cnr()), 2);
    EXPECT_EQ(title(), "Folvex - 2 selected");

    // Selecting a selected row again is no change of state.
    setRowSelected(cnr(), rows_[0], true);
    EXPECT_EQ(querySelectedCount(cnr()), 2);

    // Clearing removes rows 0 and 4 while they are still selected, so removal itself must lower
    // the count; no deselection comes first.
    clearRows(cnr());
    EXPECT_EQ(querySelectedCount(cnr()), 0);
    EXPECT_EQ(title(), "Folvex - 0 selected");
}

TEST_F(SelectionTrackingTest, RemovingAnUnselectedRowKeepsTheCount) {
    setRowSelected(cnr(), rows_[3], true);
    setRowSelected(cnr(), rows_[4], true);
    // CM_REMOVERECORD takes an array of record pointers, so the address of a one-element pointer
    // variable is passed, not the record.
    MINIRECORDCORE* unselected = &rows_[0]->header;
    // CMA_FREE also releases the record, so rows_[0] must not be used after this call. TearDown is
    // unaffected because it goes through the container and not through rows_.
    WinSendMsg(cnr(), CM_REMOVERECORD, MPFROMP(&unselected), MPFROM2SHORT(1, CMA_FREE));
    EXPECT_EQ(querySelectedCount(cnr()), 2);
    MINIRECORDCORE* selected = &rows_[3]->header;
    WinSendMsg(cnr(), CM_REMOVERECORD, MPFROMP(&selected), MPFROM2SHORT(1, CMA_FREE));
    EXPECT_EQ(querySelectedCount(cnr()), 1);
}

TEST_F(SelectionTrackingTest, RowsInsertedSelectedCountOnlyWhenTheContainerTakesThem) {
    // CM_ALLOCRECORD is told only the bytes beyond MINIRECORDCORE, hence the subtraction; passing
    // the full size of CompareRow would ask for too much.
    auto* row = PVOIDFROMMR<CompareRow>(
        WinSendMsg(cnr(), CM_ALLOCRECORD,
                   MPFROMLONG(ULONG(sizeof(CompareRow) - sizeof(MINIRECORDCORE))), MPFROMSHORT(1)));
    ASSERT_NE(row, nullptr);
    // The attribute is set before insertion, so the row never changes from unselected to selected
    // inside the container. The count has to come from the insertion.
    row->header.flRecordAttr = CRA_SELECTED;
    RECORDINSERT insert{};
    insert.cb = sizeof insert;
    insert.pRecordOrder = recordOrder(CMA_END);
    insert.zOrder = CMA_TOP;
    insert.cRecordsInsert = 1;
    // The container's answer decides: nonzero means the record was taken and may be counted, 0
    // means it was refused.
    ASSERT_NE(WinSendMsg(cnr(), CM_INSERTRECORD, MPFROMP(row), MPFROMP(&insert)), 0u);
    EXPECT_EQ(querySelectedCount(cnr()), 1);
    // The same record a second time is refused, and does not count again.
    EXPECT_EQ(WinSendMsg(cnr(), CM_INSERTRECORD, MPFROMP(row), MPFROMP(&insert)), 0u);
    EXPECT_EQ(querySelectedCount(cnr()), 1);
    // One entry shows that the refused insertion left no second copy in the list either.
    EXPECT_EQ(selectedRowsOf(cnr()), std::vector<CompareRow*>{row});
}

TEST_F(SelectionTrackingTest, RemovalRequestsThatRemoveNothingOrEverythingKeepTheCountTrue) {
    setRowSelected(cnr(), rows_[1], true);
    setRowSelected(cnr(), rows_[2], true);
    // A null record pointer names no row, so the request fails with -1 and both selected rows must
    // stay counted.
    MINIRECORDCORE* stranger = nullptr;
    EXPECT_EQ(WinSendMsg(cnr(), CM_REMOVERECORD, MPFROMP(&stranger), MPFROM2SHORT(1, 0)),
              MRESULT(-1));
    EXPECT_EQ(querySelectedCount(cnr()), 2);
    // Count 0 removes every row (without freeing: the fixture's clearRows has nothing left).
    std::vector<CompareRow*> rows = rowsOf(cnr());
    // Without CMA_FREE the records leave the view but stay allocated. The pointers were gathered
    // beforehand because the container can no longer list them, and the loop below frees each one.
    WinSendMsg(cnr(), CM_REMOVERECORD, 0, MPFROM2SHORT(0, 0));
    EXPECT_EQ(querySelectedCount(cnr()), 0);
    for (CompareRow* row : rows) {
        MINIRECORDCORE* record = &row->header;
        WinSendMsg(cnr(), CM_FREERECORD, MPFROMP(&record), MPFROMSHORT(1));
    }
}

// While clearRows removes the rows the switch is off, and the frame hears one
// title afterwards, not one per row.
struct RemovalWatch {
    // A window procedure is a plain function without an object, so what it needs is held in static
    // members, and a test must clear the list before use.
    static inline PFNWP previous = nullptr;
    static inline std::vector<ULONG> switchDuringRemoval;
    static MRESULT proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
        // The switch is read before the message is passed on, so the value is the one in force
        // when the removal starts.
        if (msg == CM_REMOVERECORD) switchDuringRemoval.push_back(isTitleRefreshOn(hwnd));
        return previous(hwnd, msg, mp1, mp2);
    }
};

TEST_F(SelectionTrackingTest, TitleIsWrittenOnceAfterAllRowsAreRemoved) {
    for (CompareRow* row : rows_) setRowSelected(cnr(), row, true);
    RemovalWatch::switchDuringRemoval.clear();
    // Subclassing on top of the tracking procedure lets this one see each removal first. It is
    // done after the rows are selected, as is the recording, so the five title changes from
    // selecting are not in the result.
    RemovalWatch::previous = WinSubclassWindow(cnr(), RemovalWatch::proc);
    recordMessagesOf({window_.frame});
    clearRecordedMessages();

    clearRows(cnr());
    stopRecording();

    // Five zeros mean one removal message for each of the five rows, every one with the switch
    // off.
    EXPECT_EQ(RemovalWatch::switchDuringRemoval, std::vector<ULONG>(5, 0u));
    // The switch must be on again afterwards, or later selections would no longer reach the title.
    EXPECT_TRUE(isTitleRefreshOn(cnr()));
    const std::vector<RecordedMessage> expected = {textMessage(0, "Folvex - 0 selected")};
    EXPECT_EQ(recordedMessages(), expected) << describeMessages(recordedMessages());
}

TEST_F(SelectionTrackingTest, SuspendAndResumeReturnTheFlagsBefore) {
    EXPECT_EQ(suspendTitleRefresh(cnr()), 1u | TITLE_REFRESH);
    EXPECT_FALSE(isTitleRefreshOn(cnr()));
    // Suspending twice does not nest: the second call finds the switch already off and returns
    // just 1, and the single resume below turns it on again.
    EXPECT_EQ(suspendTitleRefresh(cnr()), 1u);
    EXPECT_EQ(resumeTitleRefresh(cnr()), 1u);
    EXPECT_TRUE(isTitleRefreshOn(cnr()));
}

TEST_F(SelectionTrackingTest, OnlyEmphasisNotificationsAreAnswered) {
    // CRA_CURSORED as the changed emphasis says that only the cursor moved, not the selection.
    NOTIFYRECORDEMPHASIS notice{cnr(), &rows_[0]->header, CRA_CURSORED};
    EXPECT_EQ(onEmphasisNotify(cnr(), MPFROM2SHORT(IDC_CONTAINER, CN_ENTER), MPFROMP(&notice)), 0u);
    // A cursor change is an emphasis notification that leaves the count alone.
    EXPECT_EQ(onEmphasisNotify(cnr(), MPFROM2SHORT(IDC_CONTAINER, CN_EMPHASIS), MPFROMP(&notice)),
              1u);
    EXPECT_EQ(querySelectedCount(cnr()), 0);
}

TEST(SelectionTrackingWithoutRecord, OperationsReadZeroAndOff) {
    resetAppState();
    ComparisonWindow window = createComparisonWindow();
    // Created directly, this container has no tracking record, unlike the one inside the
    // comparison window. As a child of the client it is destroyed along with the window at the
    // end.
    const HWND bare =
        WinCreateWindow(window.client, WC_CONTAINER, nullptr, CCS_MULTIPLESEL | CCS_MINIRECORDCORE,
                        0, 0, 0, 0, nullptr, HWND_TOP, IDC_CONTAINER + 1, nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    CompareRow* row = addRow(bare, "a", "  ", nullptr);
    setRowSelected(bare, row, true);
    // The notice reports a real selection change, yet with no record to hold a count the handler
    // must still answer 1 and the count must read 0.
    NOTIFYRECORDEMPHASIS notice{bare, &row->header, CRA_SELECTED};
    EXPECT_EQ(onEmphasisNotify(bare, MPFROM2SHORT(IDC_CONTAINER, CN_EMPHASIS), MPFROMP(&notice)),
              1u);
    EXPECT_EQ(querySelectedCount(bare), 0);
    EXPECT_EQ(isTitleRefreshOn(bare), 0u);
    EXPECT_EQ(suspendTitleRefresh(bare), 0u);
    EXPECT_EQ(resumeTitleRefresh(bare), 0u);
    appState().hwndContainer = bare;
    // Clearing also suspends and resumes the title, so it must work without a record and still
    // remove the row.
    clearRows(bare);
    EXPECT_EQ(queryRecord(bare, nullptr), nullptr);
    destroyComparisonWindow(&window);
}

// ---- the centre summary -------------------------------------------------------------

struct SummaryCase {
    const char* name;
    const char* mask;
    USHORT mode;
    // Wider than 16 bits on purpose: cut to a USHORT, the 70000 of the last case would show as
    // 4464.
    ULONG differences;
    // The full text with its line breaks. The noun stays plural even for one difference.
    const char* expected;
};

class SummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTest, ShowsMaskModeAndDifferencesOnThreeLines) {
    resetAppState();
    ComparisonWindow window = createComparisonWindow();
    appState().fileMask = GetParam().mask;
    appState().screeningMode = GetParam().mode;
    appState().differenceCount = GetParam().differences;
    // The text is built from the application state, so mask, mode and count must be set before
    // this call.
    updateSummary(window.client);
    EXPECT_EQ(WinQueryWindowText(WinWindowFromID(window.client, IDC_SUMMARY)), GetParam().expected);
    destroyComparisonWindow(&window);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SummaryTest,
    ::testing::Values(SummaryCase{"AllFiles", "*", MODE_ALL_FILES, 3,
                                  "*\nAll files\n3 differences"},
                      SummaryCase{"AllMismatches", "*.txt", MODE_ALL_MISMATCHES, 0,
                                  "*.txt\nAll mismatches\n0 differences"},
                      SummaryCase{"CommonMismatches", "a?c", MODE_COMMON_MISMATCHES, 1,
                                  "a?c\nAll common mismatches\n1 differences"},
                      SummaryCase{"CountAbove16Bits", "*", MODE_ALL_FILES, 70000,
                                  "*\nAll files\n70000 differences"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
