// The refresh job in its own thread: what its controls hear and in which order, what
// a failed scan leaves, and that a second refresh never overlaps a running one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/refresh_job.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/comparison_window.h"
#include "tests/support/message_recorder.h"
#include "tests/support/temp_tree.h"

namespace {

const std::time_t kNoon = localTime(2022, 3, 4, 12, 0, 0);
const USHORT kControls[] = {IDC_LEFT_INFO,      IDC_SUMMARY,      IDC_RIGHT_INFO,
                            IDC_FUNCTIONS,      IDC_CHANGE_DIR,   IDC_COPY_TO_RIGHT,
                            IDC_LEFT_FUNCTIONS, IDC_COPY_TO_LEFT, IDC_RIGHT_FUNCTIONS};

// Serves the main thread's messages until done() holds or the time is up.
void serveMessagesUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    HEV never = 0;
    DosCreateEventSem(nullptr, &never, 0, FALSE);
    for (int waited = 0; !done() && waited < timeoutMs; waited += 5) DosWaitEventSem(never, 5);
    DosCloseEventSem(never);
}

class RefreshJobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetAppState();
        window_ = createComparisonWindow();
        std::vector<HWND> controls;
        for (USHORT id : kControls) controls.push_back(control(id));
        recordMessagesOf(controls);
        clearRecordedMessages();
        setMessageBoxHandler([this](const MessageBoxRequest& request) {
            warnings_.push_back(request.text);
            if (onWarning_) onWarning_();
            return MBID_OK;
        });
        appState().leftPath = left_.root();
        appState().rightPath = right_.root();
    }
    void TearDown() override {
        waitForRefreshJob();
        stopRecording();
        setMessageBoxHandler(nullptr);
        clearRows(window_.container);
        destroyComparisonWindow(&window_);
    }
    HWND control(USHORT id) const { return WinWindowFromID(window_.client, id); }
    std::string text(USHORT id) const { return WinQueryWindowText(control(id)); }
    void refresh() {
        ASSERT_EQ(startRefreshJob(), 1u);
        waitForRefreshJob();
        EXPECT_EQ(isRefreshJobRunning(), 0u);
    }
    int changeDirCommands() const {
        int n = 0;
        for (USHORT c : receivedCommands()) n += c == IDC_CHANGE_DIR;
        return n;
    }

    // What the controls received, less the progress a slow listing shows (a loaded
    // machine may take longer than a moment for any listing).
    static std::vector<RecordedMessage> jobMessages() {
        std::vector<RecordedMessage> messages;
        for (const RecordedMessage& m : recordedMessages())
            if (!(m.id == IDC_SUMMARY && m.text.rfind("Listing... ", 0) == 0)) messages.push_back(m);
        return messages;
    }

    // What one job sends to the controls, with the three texts it writes.
    static std::vector<RecordedMessage> jobSequence(const std::string& leftSummary,
                                                    const std::string& rightSummary,
                                                    const std::string& centreSummary) {
        std::vector<RecordedMessage> m = {textMessage(IDC_LEFT_INFO, " "),
                                          textMessage(IDC_SUMMARY, " "),
                                          textMessage(IDC_RIGHT_INFO, " ")};
        for (USHORT id :
             {IDC_FUNCTIONS, IDC_CHANGE_DIR, IDC_SUMMARY, IDC_COPY_TO_RIGHT, IDC_LEFT_FUNCTIONS,
              IDC_LEFT_INFO, IDC_COPY_TO_LEFT, IDC_RIGHT_FUNCTIONS, IDC_RIGHT_INFO})
            m.push_back(enableMessage(id, FALSE));
        m.push_back(textMessage(IDC_LEFT_INFO, leftSummary));
        m.push_back(textMessage(IDC_RIGHT_INFO, rightSummary));
        m.push_back(textMessage(IDC_SUMMARY, centreSummary));
        for (USHORT id :
             {IDC_FUNCTIONS, IDC_CHANGE_DIR, IDC_SUMMARY, IDC_LEFT_INFO, IDC_RIGHT_INFO})
            m.push_back(enableMessage(id, TRUE));
        return m;
    }

    ComparisonWindow window_;
    TempTree left_, right_;
    std::vector<std::string> warnings_;
    std::function<void()> onWarning_;
};

TEST_F(RefreshJobTest, BlanksDisablesAndEnablesInItsOrder) {
    left_.addFiles({fileOf("a", 10, kNoon), fileOf("b", 20, kNoon)});
    right_.addFiles({fileOf("b", 20, kNoon), fileOf("c", 5, kNoon)});
    appState().copyButtonsEnabled = 1;
    const std::string startDirectory = queryCurrentDirectory();

    refresh();

    const auto expected =
        jobSequence(left_.root() + "\n2 files\n30 bytes", right_.root() + "\n2 files\n25 bytes",
                    "*\nAll files\n2 differences");
    EXPECT_EQ(jobMessages(), expected) << "received:\n"
                                       << describeMessages(jobMessages()) << "expected:\n"
                                       << describeMessages(expected);
    const std::vector<RowView> rows = {{"a", "  ", ""}, {"b", "  ", "b"}, {"", "  ", "c"}};
    EXPECT_EQ(rowViewsOf(window_.container), rows);
    EXPECT_EQ(appState().copyButtonsEnabled, 0u);
    for (USHORT id : {IDC_COPY_TO_RIGHT, IDC_LEFT_FUNCTIONS, IDC_COPY_TO_LEFT, IDC_RIGHT_FUNCTIONS})
        EXPECT_FALSE(WinIsWindowEnabled(control(id))) << id;
    EXPECT_EQ(appState().ptrCurrent.load(), appState().ptrArrow);
    EXPECT_EQ(WinQueryWindowText(window_.frame), "Folvex - 0 selected");
    EXPECT_TRUE(warnings_.empty());
    // Neither scan held on to its directory.
    EXPECT_EQ(queryCurrentDirectory(), startDirectory);
}

// The failed scan's warning holds the job in the middle: the state seen there is the
// state of a running job.
TEST_F(RefreshJobTest, LeftDirectoryThatCannotBeEntered) {
    const std::string missing = left_.root() + "/missing";
    appState().leftPath = missing;
    right_.addFiles({fileOf("r1", 3, kNoon), fileOf("r2", 4, kNoon)});
    std::vector<std::string> textsMeanwhile;
    std::vector<BOOL> enabledMeanwhile;
    bool waitPointerMeanwhile = false;
    onWarning_ = [&] {
        for (USHORT id : {IDC_LEFT_INFO, IDC_SUMMARY, IDC_RIGHT_INFO})
            textsMeanwhile.push_back(text(id));
        for (USHORT id : kControls) enabledMeanwhile.push_back(WinIsWindowEnabled(control(id)));
        waitPointerMeanwhile = appState().ptrCurrent.load() == appState().ptrWait;
        EXPECT_TRUE(isRefreshJobRunning());
    };

    refresh();
    serveMessagesUntil([&] { return changeDirCommands() > 0; });

    EXPECT_EQ(warnings_, std::vector<std::string>{"Couldn't get to " + missing + " directory."});
    EXPECT_EQ(textsMeanwhile, std::vector<std::string>(3, " "));
    EXPECT_EQ(enabledMeanwhile, std::vector<BOOL>(9, FALSE));
    EXPECT_TRUE(waitPointerMeanwhile);
    EXPECT_EQ(text(IDC_LEFT_INFO), missing + "\n0 files\n0 bytes");
    EXPECT_EQ(text(IDC_RIGHT_INFO), right_.root() + "\n2 files\n7 bytes");
    const std::vector<RowView> rows = {{"", "  ", "r1"}, {"", "  ", "r2"}};
    EXPECT_EQ(rowViewsOf(window_.container), rows);
    EXPECT_EQ(changeDirCommands(), 1);
}

// The Select Directories dialog that a failed scan opens may commit new values while
// the job still runs: the job goes on with what it took at its start.
TEST_F(RefreshJobTest, ValuesCommittedWhileTheJobRunsWaitForTheNextJob) {
    const std::string missing = left_.root() + "/missing";
    appState().leftPath = missing;
    right_.addFiles({fileOf("r1", 3, kNoon), fileOf("r2", 4, kNoon)});
    TempTree other;
    onWarning_ = [&] {
        // As the dialog's OK commits them, between the two scans.
        DosEnterCritSec();
        appState().rightPath = other.root();
        appState().fileMask = "nothing*";
        appState().screeningMode = MODE_COMMON_MISMATCHES;
        DosExitCritSec();
    };

    refresh();

    EXPECT_EQ(text(IDC_RIGHT_INFO), right_.root() + "\n2 files\n7 bytes");
    const std::vector<RowView> rows = {{"", "  ", "r1"}, {"", "  ", "r2"}};
    EXPECT_EQ(rowViewsOf(window_.container), rows);
    EXPECT_EQ(text(IDC_SUMMARY), "*\nAll files\n2 differences");
}

// Asked for while a job runs (here: while its warning is up), the second job starts
// only after the first has ended: the controls hear two whole sequences one after
// the other.
TEST_F(RefreshJobTest, SecondRequestStartsOnlyAfterTheRunningJob) {
    const std::string missing = left_.root() + "/missing";
    appState().leftPath = missing;
    right_.addFile(fileOf("r", 1, kNoon));
    onWarning_ = [&] {
        if (warnings_.size() == 1) {
            EXPECT_EQ(startRefreshJob(), 1u);
        }
    };

    refresh();

    const auto one =
        jobSequence(missing + "\n0 files\n0 bytes", right_.root() + "\n1 files\n1 bytes",
                    "*\nAll files\n1 differences");
    std::vector<RecordedMessage> expected = one;
    expected.insert(expected.end(), one.begin(), one.end());
    EXPECT_EQ(jobMessages(), expected) << describeMessages(jobMessages());
    EXPECT_EQ(warnings_.size(), 2u);
}

// A failed scan posts IDC_CHANGE_DIR; confirmed at once, its refresh must not overlap
// the job that posted it, whenever the post is served.
TEST_F(RefreshJobTest, RetryPostedByAFailedScanNeverOverlaps) {
    const std::string missing = left_.root() + "/missing";
    appState().leftPath = missing;
    right_.addFile(fileOf("r", 1, kNoon));
    bool restarted = false;
    setCommandHandler([&](USHORT command) {
        if (command == IDC_CHANGE_DIR && !restarted) {
            restarted = true;
            startRefreshJob();
        }
    });

    refresh();
    serveMessagesUntil([&] { return changeDirCommands() == 2 && !isRefreshJobRunning(); });
    waitForRefreshJob();

    const auto one =
        jobSequence(missing + "\n0 files\n0 bytes", right_.root() + "\n1 files\n1 bytes",
                    "*\nAll files\n1 differences");
    std::vector<RecordedMessage> expected = one;
    expected.insert(expected.end(), one.begin(), one.end());
    EXPECT_EQ(jobMessages(), expected) << describeMessages(jobMessages());
}

struct SummaryCase {
    const char* name;
    std::vector<TreeFile> leftFiles;
    const char* leftCounts;
    const char* centre;
};

class RefreshJobSummaryTest : public RefreshJobTest,
                              public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(RefreshJobSummaryTest, DirectorySummariesShowCountsAsTheyAre) {
    left_.addFiles(GetParam().leftFiles);
    refresh();
    EXPECT_EQ(text(IDC_LEFT_INFO), left_.root() + GetParam().leftCounts);
    EXPECT_EQ(text(IDC_RIGHT_INFO), right_.root() + "\n0 files\n0 bytes");
    EXPECT_EQ(text(IDC_SUMMARY), GetParam().centre);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshJobSummaryTest,
    ::testing::Values(
        SummaryCase{"EmptyDirectories", {}, "\n0 files\n0 bytes", "*\nAll files\n0 differences"},
        // Sparse files: a total beyond 32 bits is shown whole and unsigned.
        SummaryCase{"TotalAbove4GiB",
                    {fileOf("big1", 3ull << 30, kNoon), fileOf("big2", 3ull << 30, kNoon)},
                    "\n2 files\n6442450944 bytes",
                    "*\nAll files\n2 differences"},
        // Names that are one file where case is ignored are counted under the rest.
        SummaryCase{"CaseTwins",
                    {fileOf("README", 1, kNoon), fileOf("readme", 1, kNoon),
                     fileOf("ReadMe.txt", 1, kNoon)},
                    "\n3 files\n3 bytes",
                    "*\nAll files\n3 differences\n2 names differ only in case"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
