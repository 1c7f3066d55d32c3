// The window while a directory far away does not answer: the FUSE bed's delay raised
// to minutes. Skipped where FUSE does not work.
#include <gtest/gtest.h>

#include <QApplication>
#include <fstream>
#include <string>

#include "core/app_state.h"
#include "core/refresh_job.h"
#include "platform/window.h"
#include "tests/support/delay_mount.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/window_driver.h"

namespace {

constexpr long kMinutes = 10 * 60 * 1000000L;
// Generous: the machine may be loaded and the build sanitized.
constexpr int kLongWaitMs = 120000;

class FarDirectoryRefreshTest : public MainWindowFixture {
  protected:
    std::string text(USHORT id) const { return WinQueryWindowText(WinWindowFromID(client(), id)); }
    bool listingShown() const { return text(IDC_SUMMARY).rfind("Listing... ", 0) == 0; }
};

TEST_F(FarDirectoryRefreshTest, ListingThatDoesNotAnswerCanBeStoppedAndKeepsTheRows) {
    DelayMount far(0);
    SKIP_UNLESS_DELAY_MOUNTED(far);
    std::ofstream(far.sourcePath("a.txt")) << "far";
    right_.addFile({"b.txt", 1, 0});
    AppState& s = appState();
    s.leftPath = far.root();
    s.rightPath = right_.root();
    startRefreshJob();
    waitForIdle();
    ASSERT_EQ(rowOf("a.txt"), 0);
    const std::string leftInfo = text(IDC_LEFT_INFO);
    const std::string rightInfo = text(IDC_RIGHT_INFO);

    ASSERT_TRUE(far.setDelay(kMinutes));
    startRefreshJob();
    const std::string progress = "Listing... 0 files left / 1 files right";
    ASSERT_TRUE(waitFor([&] { return text(IDC_SUMMARY) == progress; }, kLongWaitMs))
        << text(IDC_SUMMARY);

    // The window answers keys meanwhile.
    bool selectShown = false;
    whenDialogShows(
        [&](QWidget* dialog) {
            selectShown = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
        },
        kLongWaitMs);
    activateMainWindow();
    pressKey(frame(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return selectShown && !QApplication::activeModalWidget(); },
                        kLongWaitMs));
    EXPECT_TRUE(isRefreshJobRunning());

    stopRefreshListing();
    ASSERT_TRUE(waitFor([] { return !isRefreshJobRunning(); }, kLongWaitMs));
    serveFor(20);
    EXPECT_EQ(text(IDC_SUMMARY), "Listing stopped.");
    EXPECT_EQ(text(IDC_LEFT_INFO), leftInfo);
    EXPECT_EQ(text(IDC_RIGHT_INFO), rightInfo);
    EXPECT_EQ(rowOf("a.txt"), 0);
    EXPECT_EQ(rowOf("b.txt"), 1);
    EXPECT_TRUE(enabled(IDC_CHANGE_DIR));

    // A new refresh stops the listing under way and lists anew; closing stops that.
    startRefreshJob();
    ASSERT_TRUE(waitFor([&] { return listingShown(); }, kLongWaitMs));
    startRefreshJob();
    EXPECT_TRUE(isRefreshJobRunning());
    stopRefreshJobs();
    ASSERT_TRUE(waitFor([] { return !isRefreshJobRunning(); }, kLongWaitMs));
    EXPECT_EQ(rowOf("a.txt"), 0);
}

}  // namespace
