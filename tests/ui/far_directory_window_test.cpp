// The window while a directory far away does not answer: the FUSE bed's delay raised
// to minutes. Skipped where FUSE does not work.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <sys/stat.h>

#include <utime.h>

#include <atomic>
#include <fstream>
#include <string>

#include "core/app_state.h"
#include "core/content_pass.h"
#include "core/refresh_job.h"
#include "platform/file_contents.h"
#include "platform/window.h"
#include "resources/resource_ids.h"
#include "settings/profile_settings.h"
#include "tests/support/child_process.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/config_home.h"
#include "tests/support/delay_mount.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/temp_tree.h"
#include "tests/support/window_driver.h"
#include "tests/ui/dialog_input.h"
#include "ui/directory_listing.h"
#include "ui/main_window.h"
#include "ui/select_directories_dialog.h"
#include "ui/startup.h"

namespace {

constexpr long kMinutes = 10 * 60 * 1000000L;
// Generous: the machine may be loaded and the build sanitized.
constexpr int kLongWaitMs = 120000;

class FarDirectoryRefreshTest : public MainWindowFixture {
  protected:
    void TearDown() override {
        setContentOpenHook(nullptr);
        MainWindowFixture::TearDown();
    }
    std::string text(USHORT id) const { return WinQueryWindowText(WinWindowFromID(client(), id)); }
    bool listingShown() const { return text(IDC_SUMMARY).rfind("Listing... ", 0) == 0; }
    std::string markerOf(const std::string& name) const {
        for (const RowView& row : rowViewsOf(container()))
            if (row.left == name) return row.marker;
        return "(no row)";
    }
    // One pair of equal contents, the far file newer: ">>" until its contents are read.
    void addNewerPairOfEqualContents(DelayMount& far, const std::string& name) {
        std::ofstream(far.sourcePath(name)) << "same bytes";
        const utimbuf newer{1700000600, 1700000600};
        utime(far.sourcePath(name).c_str(), &newer);
        right_.addFile({name, 0, 1700000000, 0644, "same bytes"});
    }
    // The contents pass's first open of a pair raises the bed's delay to minutes
    // first: the pass is then stuck in that open, as on a mount whose server is gone.
    void stickTheFirstContentsOpen(DelayMount& far) {
        stuck_ = 0;
        setContentOpenHook([this, &far] {
            int idle = 0;
            if (!stuck_.compare_exchange_strong(idle, 1)) return;
            far.setDelay(kMinutes);
            stuck_ = 2;
        });
    }
    bool contentsOpenStuck() const { return stuck_.load() == 2; }
    // Compares the far pair with its contents, the pass left in its first open: true
    // once the refresh has ended and the reader waits on the mount.
    bool refreshWithTheContentsStuck(DelayMount& far) {
        addNewerPairOfEqualContents(far, "same.bin");
        AppState& s = appState();
        s.leftPath = far.root();
        s.rightPath = right_.root();
        s.compareContents = 1;
        stickTheFirstContentsOpen(far);
        startRefreshJob();
        return waitFor([&] { return contentsOpenStuck() && !isRefreshJobRunning(); },
                       kLongWaitMs);
    }

  private:
    std::atomic<int> stuck_{0};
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
    clickRow(rowOf("a.txt"));
    ASSERT_TRUE(enabled(IDC_COPY_TO_RIGHT));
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

    // Ctrl+D stops the listing; the dialog opens once the job has ended, and lists the
    // far side on a thread of its own meanwhile.
    bool dialogAfterTheJob = false;
    bool listingInPlace = false;
    bool directoriesShown = false;
    whenDialogShows(
        [&](QWidget* dialog) {
            directoriesShown = true;
            dialogAfterTheJob = !isRefreshJobRunning();
            for (QListWidget* list : dialog->findChildren<QListWidget*>())
                if (!list->findItems("listing...", Qt::MatchExactly).isEmpty())
                    listingInPlace = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
        },
        kLongWaitMs);
    activateMainWindow();
    pressKey(frame(), Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(waitFor(
        [&] {
            return directoriesShown && !isRefreshJobRunning() && !QApplication::activeModalWidget();
        },
        kLongWaitMs));
    serveFor(20);
    EXPECT_TRUE(dialogAfterTheJob);
    EXPECT_TRUE(listingInPlace);
    EXPECT_EQ(text(IDC_SUMMARY), "Listing stopped.");
    EXPECT_EQ(text(IDC_LEFT_INFO), leftInfo);
    EXPECT_EQ(text(IDC_RIGHT_INFO), rightInfo);
    EXPECT_EQ(rowOf("a.txt"), 0);
    EXPECT_EQ(rowOf("b.txt"), 1);
    EXPECT_TRUE(enabled(IDC_CHANGE_DIR));
    EXPECT_EQ(selectedCount(), 1);
    EXPECT_TRUE(enabled(IDC_COPY_TO_RIGHT)) << "the kept selection's buttons stay usable";

    // A new refresh stops the listing under way and lists anew; closing stops that.
    startRefreshJob();
    ASSERT_TRUE(waitFor([&] { return listingShown(); }, kLongWaitMs));
    startRefreshJob();
    EXPECT_TRUE(isRefreshJobRunning());
    stopRefreshJobs();
    ASSERT_TRUE(waitFor([] { return !isRefreshJobRunning(); }, kLongWaitMs));
    EXPECT_EQ(rowOf("a.txt"), 0);
}

// Folders handed over on the command line are not looked at by the window itself: one
// that does not answer opens the directory choice, or the listing, at once.
TEST_F(FarDirectoryRefreshTest, FoldersHandedOverOnTheCommandLineNeverHoldTheWindow) {
    DelayMount far(0);
    SKIP_UNLESS_DELAY_MOUNTED(far);
    ASSERT_TRUE(far.setDelay(kMinutes));
    const std::string farRoot = far.root();
    std::string shownLeft;
    bool listingInPlace = false;
    whenDialogShows(
        [&](QWidget* dialog) {
            shownLeft = appState().editLeftPath;
            for (QListWidget* list : dialog->findChildren<QListWidget*>())
                if (!list->findItems("listing...", Qt::MatchExactly).isEmpty())
                    listingInPlace = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
        },
        kLongWaitMs);
    const char* one[] = {"folvex", farRoot.c_str(), nullptr};
    EXPECT_EQ(interpretCommandLine(2, one), StartRequest::chooseDirectories);
    ASSERT_TRUE(waitFor([&] { return !shownLeft.empty() && !QApplication::activeModalWidget(); },
                        kLongWaitMs));
    EXPECT_EQ(shownLeft, farRoot);
    EXPECT_TRUE(listingInPlace);

    const std::string near = right_.root();
    const char* two[] = {"folvex", farRoot.c_str(), near.c_str(), nullptr};
    EXPECT_EQ(interpretCommandLine(3, two), StartRequest::compare);
    ASSERT_TRUE(waitFor([&] { return listingShown(); }, kLongWaitMs)) << text(IDC_SUMMARY);
    stopRefreshJobs();
    ASSERT_TRUE(waitFor([] { return !isRefreshJobRunning(); }, kLongWaitMs));

    // Nor does the walk of whole trees that starts before the window look at them here:
    // this returns at once, and the window's refresh shows how far it has come.
    AppState& s = appState();
    s.includeSubdirectories = 1;
    storeComparisonChoices();
    walkAheadOfTheWindow(3, two);
    EXPECT_EQ(interpretCommandLine(3, two), StartRequest::compare);
    const bool walking =
        waitFor([&] { return text(IDC_SUMMARY).rfind("listing: ", 0) == 0; }, kLongWaitMs);
    EXPECT_TRUE(walking) << text(IDC_SUMMARY);
    stopRefreshJobs();
    ASSERT_TRUE(waitFor([] { return !isRefreshJobRunning(); }, kLongWaitMs));
    s.includeSubdirectories = 0;
    storeComparisonChoices();
}

// Closing the window while the contents pass waits on a mount that no longer answers:
// the window goes at once, and the reader ends on its own once the call returns.
TEST_F(FarDirectoryRefreshTest, ClosingDoesNotWaitForAContentsPassStuckInAFarCall) {
    DelayMount far(0);
    SKIP_UNLESS_DELAY_MOUNTED(far);
    ASSERT_TRUE(refreshWithTheContentsStuck(far));
    EXPECT_EQ(markerOf("same.bin"), ">>");

    const HAB hab = WinInitialize(0);
    shutDown(hab, WinCreateMsgQueue(hab, 0));
    EXPECT_EQ(appState().hwndFrame, nullptr);
    EXPECT_TRUE(isContentPassRunning()) << "the reader is still in its call";

    ASSERT_TRUE(far.setDelay(0));
    EXPECT_TRUE(waitFor([] { return !isContentPassRunning(); }, kLongWaitMs));
    WinCreateMsgQueue(hab, 0);
    setCommandsClosed(false);
}

// A refresh whose listing is stopped keeps the rows, and the contents pass it held
// goes on with them: the far pair's marker still comes out of its contents.
TEST_F(FarDirectoryRefreshTest, StoppedListingLetsTheContentsPassFinishOnTheKeptRows) {
    DelayMount far(0);
    SKIP_UNLESS_DELAY_MOUNTED(far);
    ASSERT_TRUE(refreshWithTheContentsStuck(far));
    ASSERT_EQ(markerOf("same.bin"), ">>");

    // A new refresh lists, the bed does not answer, and Ctrl+D stops the listing.
    startRefreshJob();
    ASSERT_TRUE(waitFor([&] { return listingShown(); }, kLongWaitMs)) << text(IDC_SUMMARY);
    bool directoriesShown = false;
    whenDialogShows(
        [&](QWidget* dialog) {
            directoriesShown = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
        },
        kLongWaitMs);
    activateMainWindow();
    pressKey(frame(), Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(waitFor(
        [&] {
            return directoriesShown && !isRefreshJobRunning() && !QApplication::activeModalWidget();
        },
        kLongWaitMs));
    EXPECT_EQ(markerOf("same.bin"), ">>") << "the kept row, not yet compared";

    // The mount answers again: the pass compares the pair and re-marks the kept row.
    ASSERT_TRUE(far.setDelay(0));
    EXPECT_TRUE(waitFor([&] { return markerOf("same.bin") == "  "; }, kLongWaitMs));
    waitForIdle();
    EXPECT_NE(text(IDC_SUMMARY).find("contents compared: 1 pairs, 0 differ"), std::string::npos)
        << text(IDC_SUMMARY);
}

// The dialog opens at once on a directory that does not answer, shows "listing..."
// there, takes input on the other side, and fills the list once the answer comes.
TEST(FarDirectoryDialog, ListsOnAThreadAndAnswersMeanwhile) {
    DelayMount far(0);
    SKIP_UNLESS_DELAY_MOUNTED(far);
    ScopedConfigHome config;
    TempTree near;
    near.addDirectory("sub/inner");
    mkdir(far.sourcePath("remote").c_str(), 0755);
    resetAppState();
    AppState& s = appState();
    s.leftPath = far.root();
    s.rightPath = near.root();
    ASSERT_TRUE(far.setDelay(kMinutes));
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, nullptr, selectDirectoriesDlgProc, 0,
                                IDD_SELECT_DIRECTORIES, nullptr);
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(showActive(dlg));
    const HWND leftDirs = WinWindowFromID(dlg, IDC_LEFT_DIRS);
    char first[64] = "";
    WinSendMsg(leftDirs, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof first), MPFROMP(first));
    EXPECT_STREQ(first, "listing...");

    ASSERT_TRUE(doubleClickItem(dlg, IDC_RIGHT_DIRS, "sub"));
    EXPECT_EQ(s.editRightPath, near.path("sub"));
    EXPECT_EQ(listItems(dlg, IDC_RIGHT_DIRS), (std::vector<std::string>{"..", "inner"}));

    ASSERT_TRUE(far.setDelay(0));
    EXPECT_EQ(listItems(dlg, IDC_LEFT_DIRS), (std::vector<std::string>{"..", "remote"}));
    WinDestroyWindow(dlg);
    resetAppState();
}

// A typed path on a mount that does not answer is looked at on a thread: the dialog
// takes keys meanwhile, the list follows once the answer comes, and an answer for a
// text typed over since is dropped.
TEST(FarDirectoryDialog, ATypedPathIsLookedAtOnAThread) {
    DelayMount far(0);
    SKIP_UNLESS_DELAY_MOUNTED(far);
    ScopedConfigHome config;
    TempTree near;
    near.addDirectory("sub/inner");
    mkdir(far.sourcePath("remote").c_str(), 0755);
    resetAppState();
    AppState& s = appState();
    s.leftPath = near.root();
    s.rightPath = near.root();
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, nullptr, selectDirectoriesDlgProc, 0,
                                IDD_SELECT_DIRECTORIES, nullptr);
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(showActive(dlg));
    ASSERT_EQ(listItems(dlg, IDC_LEFT_DIRS), (std::vector<std::string>{"..", "sub"}));
    auto* leftPath = qobject_cast<QLineEdit*>(widgetOfControl(dlg, IDC_LEFT_PATH));
    auto* mask = qobject_cast<QLineEdit*>(widgetOfControl(dlg, IDC_FILE_MASK));
    ASSERT_TRUE(leftPath && mask);
    const auto typeInto = [](QLineEdit* field, const std::string& text) {
        field->clear();
        field->setFocus();
        QTest::keyClicks(field, QString::fromStdString(text));
        drainEvents();
    };

    ASSERT_TRUE(far.setDelay(kMinutes));
    typeInto(leftPath, far.root());
    typeInto(mask, "*.txt");
    EXPECT_EQ(mask->text().toStdString(), "*.txt") << "the dialog takes keys meanwhile";
    ASSERT_TRUE(doubleClickItem(dlg, IDC_RIGHT_DIRS, "sub"));
    EXPECT_EQ(s.editRightPath, near.path("sub"));
    EXPECT_NE(s.editLeftPath, far.root()) << "nothing follows before the answer";

    ASSERT_TRUE(far.setDelay(0));
    ASSERT_TRUE(waitFor([&] { return s.editLeftPath == far.root(); }, kLongWaitMs));
    EXPECT_EQ(listItems(dlg, IDC_LEFT_DIRS), (std::vector<std::string>{"..", "remote"}));

    ASSERT_TRUE(far.setDelay(kMinutes));
    typeInto(leftPath, far.path("remote"));
    typeInto(leftPath, near.path("sub"));
    ASSERT_TRUE(waitFor([&] { return s.editLeftPath == near.path("sub"); }, kLongWaitMs));
    ASSERT_TRUE(far.setDelay(0));
    ASSERT_TRUE(waitFor([] { return directoryListingThreadsRunning() == 0; }, kLongWaitMs));
    serveFor(50);
    EXPECT_EQ(s.editLeftPath, near.path("sub")) << "the forgotten answer changed nothing";
    EXPECT_EQ(listItems(dlg, IDC_LEFT_DIRS), (std::vector<std::string>{"..", "inner"}));
    WinDestroyWindow(dlg);
    resetAppState();
}

// The contents pass reads many pairs at once where a side is far: with the few
// readers of a local disk the files' round trips would follow one another.
TEST(FarDirectoryContentPass, ReadsManyPairsAtOnce) {
    DelayMount far(0);
    SKIP_UNLESS_DELAY_MOUNTED(far);
    TempTree near, profile;
    for (int i = 0; i < 48; ++i) {
        const std::string name = "pair" + std::to_string(i);
        std::ofstream(far.sourcePath(name)) << std::string(4096, char('a' + i % 26));
        near.addFile({name, 0, 1700000000, 0644, std::string(4096, char('a' + i % 26))});
        const utimbuf newer{1700000600, 1700000600};
        utime(far.sourcePath(name).c_str(), &newer);
    }
    ASSERT_TRUE(far.setDelay(20000));
    far.peakDataCallsInFlight();
    ChildEnvironment environment;
    environment.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    environment.set = {{"XDG_CONFIG_HOME", profile.root()}, {"LANG", "C"}};
    const ChildResult r = runChild(
        {FOLVEX_PROGRAM, "--compare", "--contents", far.root(), near.root()}, environment, 300);
    EXPECT_EQ(r.exitStatus, 0) << r.errors;
    // Every pair holds the same bytes.
    EXPECT_NE((r.output + r.errors).find("48 pairs, 0 differ"), std::string::npos)
        << r.output << r.errors;
    EXPECT_GE(far.peakDataCallsInFlight(), 8);
}

}  // namespace
