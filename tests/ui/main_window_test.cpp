// The main window as a user meets it: the copy buttons and the title follow the
// selection, commands that find nothing beep, file functions rescan when they changed
// something, blank cells for a missing side, and commands refused while a job runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTextBrowser>
#include <QTimer>
#include <filesystem>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/refresh_job.h"
#include "core/selection_tracking.h"
#include "ops/operation_worker.h"
#include "platform/container.h"
#include "platform/help.h"
#include "platform/process.h"
#include "platform/window.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/support/window_driver.h"
#include "ui/main_window.h"
#include "ui/startup.h"

namespace fs = std::filesystem;

namespace {

// Runs the main window on two temporary trees: a test fills left_ and right_, has them compared,
// then sends clicks, accelerator keys or WM_COMMAND messages and reads what the window shows.
// Scans and file operations run as jobs beside the event loop, so a test gives input and then
// serves events until the window is idle or a condition holds. Dialogs run modal loops of their
// own, hence their answers are arranged before the input that opens them. Outcomes are read from
// alarms_, prompts_, the rows and their selection, and the shared appState().
const std::time_t kOld = localTime(2020, 1, 1);
const std::time_t kNew = localTime(2024, 6, 1);

constexpr USHORT kCopyButtons[] = {IDC_COPY_TO_RIGHT, IDC_LEFT_FUNCTIONS, IDC_COPY_TO_LEFT,
                                   IDC_RIGHT_FUNCTIONS};

class MainWindowTest : public MainWindowFixture {
  protected:
    // Asks for all four buttons at once: with some on and some off, both copyButtonsAre(true) and
    // copyButtonsAre(false) are false, so a half-switched group fails either check.
    bool copyButtonsAre(bool on) const {
        for (USHORT id : kCopyButtons)
            if (enabled(id) != on) return false;
        return true;
    }
    // WinSendMsg() returns after the client has dealt with the command, so beeps and started jobs
    // can be checked on the next line. If the command opens a modal dialog, it returns once that
    // has closed, and the answer has to be arranged beforehand.
    void sendCommand(USHORT id) { WinSendMsg(client(), WM_COMMAND, MPFROMSHORT(id), 0); }
};

TEST_F(MainWindowTest, CopyButtonsAndTitleFollowTheSelection) {
    left_.addFiles({{"a.txt", 1, kNew}, {"b.txt", 1, kNew}});
    right_.addFiles({{"a.txt", 1, kOld}, {"b.txt", 1, kOld}});
    compareDirectories();
    EXPECT_TRUE(copyButtonsAre(false)) << "the refresh leaves them disabled";

    // A click toggles its row and leaves the others alone, so the four clicks take the count
    // through 1, 2, 1 and 0.
    clickRow(rowOf("a.txt"));
    EXPECT_TRUE(copyButtonsAre(true));
    EXPECT_EQ(title(), "Folvex - 1 selected");
    clickRow(rowOf("b.txt"));
    EXPECT_TRUE(copyButtonsAre(true));
    EXPECT_EQ(title(), "Folvex - 2 selected");
    clickRow(rowOf("a.txt"));
    EXPECT_TRUE(copyButtonsAre(true)) << "one row is still selected";
    EXPECT_EQ(title(), "Folvex - 1 selected");
    clickRow(rowOf("b.txt"));
    EXPECT_TRUE(copyButtonsAre(false)) << "the last selected row was deselected";
    EXPECT_EQ(title(), "Folvex - 0 selected");

    // A rescan disables them again; the next selection enables them.
    clickRow(rowOf("a.txt"));
    compareDirectories();
    EXPECT_TRUE(copyButtonsAre(false));
    clickRow(rowOf("b.txt"));
    EXPECT_TRUE(copyButtonsAre(true));
    EXPECT_TRUE(alarms_.empty());
}

struct NothingToDoCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* rowToSelect;  // null: nothing selected
};
// GoogleTest finds this overload through the argument's namespace and prints the case by name
// instead of dumping its bytes.
void PrintTo(const NothingToDoCase& c, std::ostream* os) {
    *os << c.name;
}

class NothingToDoTest : public MainWindowTest,
                        public ::testing::WithParamInterface<NothingToDoCase> {};

TEST_P(NothingToDoTest, CopyKeyBeepsAndOpensNothing) {
    const NothingToDoCase& c = GetParam();
    left_.addFile({"left-only.txt", 1, kNew});
    right_.addFile({"right-only.txt", 1, kNew});
    compareDirectories();
    if (c.rowToSelect) clickRow(rowOf(c.rowToSelect));

    bool dialogOpened = false;
    whenDialogShows(
        [&](QWidget* dialog) {
            // Should a dialog open after all, Escape ends its modal loop, and the test fails on
            // this flag instead of hanging.
            dialogOpened = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
        },
        300);
    pressKey(frame(), c.key, c.modifiers);
    // Outlasts the 300 given to whenDialogShows(), whose callback writes to a local of this test.
    serveFor(350);
    EXPECT_EQ(alarms_, std::vector<ULONG>{WA_WARNING});
    EXPECT_FALSE(dialogOpened);
    EXPECT_EQ(appState().progressDialog.load(), nullptr);
}

// A selected row is not enough, the source side must have a file: Alt+C copies to the right and
// finds none in right-only.txt, Ctrl+C copies to the left and finds none in left-only.txt.
INSTANTIATE_TEST_SUITE_P(Cases, NothingToDoTest,
                         ::testing::Values(NothingToDoCase{"AltCWithNothingSelected", Qt::Key_C,
                                                           Qt::AltModifier, nullptr},
                                           NothingToDoCase{"AltCWithOnlyARightFile", Qt::Key_C,
                                                           Qt::AltModifier, "right-only.txt"},
                                           NothingToDoCase{"CtrlCWithOnlyALeftFile", Qt::Key_C,
                                                           Qt::ControlModifier, "left-only.txt"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- rescans after a file function -----------------------------------------------------------

struct RescanCase {
    const char* name;
    USHORT command;
    bool firstFails;   // the right "a.txt" is read-only: copying over it fails
    bool secondFails;  // the same for "b.txt"
    // Set for a copy that got at least one file across, clear when none went through and for
    // protecting and unprotecting, which leave the rows as they are.
    bool rescans;
};
void PrintTo(const RescanCase& c, std::ostream* os) {
    *os << c.name;
}

class RescanTest : public MainWindowTest, public ::testing::WithParamInterface<RescanCase> {};

TEST_P(RescanTest, DirectoriesAreScannedAgainOnlyWhenAFileWasHandled) {
    const RescanCase& c = GetParam();
    left_.addFiles({{"a.txt", 10, kNew}, {"b.txt", 20, kNew}});
    right_.addFiles({{"a.txt", 1, kOld, mode_t(c.firstFails ? 0444 : 0644)},
                     {"b.txt", 2, kOld, mode_t(c.secondFails ? 0444 : 0644)}});
    compareDirectories();
    clickRow(rowOf("a.txt"));
    clickRow(rowOf("b.txt"));
    ASSERT_EQ(selectedCount(), 2);

    confirmNextRun();
    sendCommand(c.command);
    // The dialog has closed; a rescan has started by now or never will.
    const bool rescanStarted = isRefreshJobRunning() != 0;
    // Comes after the flag above was read: once the window is idle, a rescan has ended and could
    // no longer be told from none.
    waitForIdle();

    // One prompt for each file that fails: CopyWithOneSuccess gives 1 + 0 = 1,
    // CopyWhereEveryFileFails 1 + 1 = 2, the protect cases none.
    EXPECT_EQ(prompts_.size(), std::size_t(c.firstFails) + std::size_t(c.secondFails));
    EXPECT_EQ(rescanStarted, c.rescans);
    if (c.rescans) {
        EXPECT_EQ(selectedCount(), 0) << "the rows were built anew";
    } else {
        EXPECT_EQ(selectedCount(), 2) << "the view and its selection stay as they were";
        EXPECT_EQ(title(), "Folvex - 2 selected");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Functions, RescanTest,
    ::testing::Values(RescanCase{"CopyWithOneSuccess", IDC_COPY_TO_RIGHT, true, false, true},
                      RescanCase{"CopyWhereEveryFileFails", IDC_COPY_TO_RIGHT, true, true, false},
                      RescanCase{"Protect", IDC_LEFT_PROTECT, false, false, false},
                      RescanCase{"Unprotect", IDC_LEFT_UNPROTECT, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A move that copied its files but could not take them away from the source counts no
// file as moved, yet the copies are on the other side: the view must show them.
struct HalfDoneMoveCase {
    const char* name;
    bool acrossFileSystems;  // a copy and a delete; the read-only sources stay
    bool links;              // links to read-only files move as a copy and an unlink
};
void PrintTo(const HalfDoneMoveCase& c, std::ostream* os) {
    *os << c.name;
}

class HalfDoneMoveTest : public MainWindowTest,
                         public ::testing::WithParamInterface<HalfDoneMoveCase> {};

TEST_P(HalfDoneMoveTest, CopiesMadeByAMoveWhoseDeletesAllFailedAreShown) {
    const HalfDoneMoveCase& c = GetParam();
    TmpfsMount other("16m");
    // The mount is set up in both cases but needed in one, so a machine where mounting fails still
    // runs the case with links.
    if (c.acrossFileSystems) SKIP_UNLESS_MOUNTED(other);
    // Holds the files the links point to, outside the tree being moved, so that only links lie in
    // left_.
    TempTree elsewhere;
    for (const char* name : {"a.txt", "b.txt"}) {
        if (c.links) {
            elsewhere.addFile({name, 10, kNew, 0444});
            left_.addSymlink(name, elsewhere.path(name));
        } else {
            left_.addFile({name, 10, kNew, 0444});
        }
    }
    AppState& s = appState();
    const std::string target = c.acrossFileSystems ? other.root() : right_.root();
    // The paths are set by hand since the right side may be the mounted file system instead of
    // right_.
    s.leftPath = left_.root();
    s.rightPath = target;
    startRefreshJob();
    waitForIdle();
    clickRow(rowOf("a.txt"));
    clickRow(rowOf("b.txt"));
    ASSERT_EQ(selectedCount(), 2);

    confirmNextRun();
    sendCommand(IDC_MOVE_TO_RIGHT);
    const bool rescanStarted = isRefreshJobRunning() != 0;
    waitForIdle();

    ASSERT_EQ(prompts_.size(), 2u);
    EXPECT_NE(prompts_[0].find("Couldn't move"), std::string::npos) << prompts_[0];
    // Zero although both copies exist, so this count alone cannot decide whether the view is out
    // of date.
    EXPECT_EQ(appState().succeededCount, 0u);
    EXPECT_TRUE(fs::exists(target + "/a.txt") && fs::exists(target + "/b.txt"));
    EXPECT_TRUE(rescanStarted);
    int pairs = 0;
    // A null start record asks for the first one; after that each record leads to the next, until
    // null ends the list.
    for (MINIRECORDCORE* r = queryRecord(container(), nullptr); r; r = queryRecord(container(), r)) {
        // The cast holds because the container's records are CompareRow objects that begin with
        // their MINIRECORDCORE; that part has to stay first.
        const auto* row = reinterpret_cast<const CompareRow*>(r);
        // Before the move each row had a left name only; both names are there only after a rescan
        // has seen the copies.
        if (row->leftName && row->rightName) ++pairs;
    }
    EXPECT_EQ(pairs, 2) << "the view does not show the copies on the right";
}

INSTANTIATE_TEST_SUITE_P(
    Moves, HalfDoneMoveTest,
    ::testing::Values(HalfDoneMoveCase{"ReadOnlyFilesToAnotherFileSystem", true, false},
                      HalfDoneMoveCase{"LinksToReadOnlyFiles", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, CopiedFilesCompareEqualAfterTheRescan) {
    left_.addFiles({{"a.txt", 10, kNew}, {"same.txt", 3, kOld}});
    right_.addFiles({{"a.txt", 1, kOld}, {"same.txt", 3, kOld}});
    compareDirectories();
    clickRow(rowOf("a.txt"));
    whenDialogShows([](QWidget*) { pressKey(appState().progressDialog, Qt::Key_Return); });
    pressKey(frame(), Qt::Key_C, Qt::AltModifier);
    waitForIdle();
    EXPECT_EQ(fs::file_size(right_.path("a.txt")), 10u);
    const auto* row = reinterpret_cast<const CompareRow*>(queryRecord(container(), nullptr));
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->marker, "  ") << "a copied pair compares equal";
}

// ---- cells of a missing side --------------------------------------------------------------

// Whether a cell of the view shows anything but its background.
bool cellShowsSomething(const QImage& image, const QRect& cell) {
    // The outer 2 pixels are left out so that lines drawn along the cell's edge do not count as
    // content.
    const QRect inner = cell.adjusted(2, 2, -2, -2);
    // One pixel stands for the background, which works as long as text keeps clear of the inner
    // corner.
    const QRgb background = image.pixel(inner.topLeft());
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            if (image.pixel(x, y) != background) return true;
    return false;
}

TEST_F(MainWindowTest, RowWithOnlyARightFileShowsBlankLeftCellsAndTwoSpaces) {
    right_.addFile({"only.txt", 1234, kNew});
    compareDirectories();
    const auto* row = reinterpret_cast<const CompareRow*>(queryRecord(container(), nullptr));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->leftName, nullptr);
    // Two spaces also mark an equal pair, so the marker alone does not show that a side is
    // missing; the null name does.
    EXPECT_STREQ(row->marker, "  ");

    auto* view = qobject_cast<QAbstractItemView*>(widgetOfWindow(container()));
    ASSERT_NE(view, nullptr);
    // The viewport is grabbed, not the whole view, since visualRect() gives viewport coordinates.
    const QImage image = view->viewport()->grab().toImage();
    // Columns 0 to 3 belong to the left side, 5 to 8 to the right; column 4 is the marker and is
    // checked through the row above.
    for (int column = 0; column < 4; ++column)
        EXPECT_FALSE(cellShowsSomething(image, view->visualRect(view->model()->index(0, column))))
            << "left column " << column << " shows something";
    for (int column = 5; column < 9; ++column)
        EXPECT_TRUE(cellShowsSomething(image, view->visualRect(view->model()->index(0, column))))
            << "right column " << column << " is blank";
}

// ---- refusals while a job runs --------------------------------------------------------------

TEST_F(MainWindowTest, FileFunctionsAreRefusedWhileARefreshJobRuns) {
    left_.addFile({"a.txt", 1, kNew});
    right_.addFile({"a.txt", 1, kOld});
    compareDirectories();
    clickRow(rowOf("a.txt"));

    // The job waits for the main thread's first answer, so it is still running while
    // these commands are carried out.
    startRefreshJob();
    ASSERT_TRUE(isRefreshJobRunning());
    for (USHORT id : {IDC_COPY_TO_RIGHT, IDC_LEFT_DELETE, IDC_COMPARE, IDC_LEFT_OPEN})
        sendCommand(id);
    EXPECT_EQ(alarms_, std::vector<ULONG>(4, WA_WARNING));
    EXPECT_EQ(appState().progressDialog.load(), nullptr) << "a progress dialog opened";
    EXPECT_FALSE(isOperationWorkerRunning());
    waitForIdle();
    EXPECT_EQ(fs::file_size(right_.path("a.txt")), 1u);
}

TEST_F(MainWindowTest, FileFunctionIsRefusedWhileADirectRunsWorkerRuns) {
    left_.addFiles({{"a.txt", 1, kNew}, {"b.txt", 1, kNew}});
    right_.addFiles({{"a.txt", 1, kOld}, {"b.txt", 1, kOld}});
    compareDirectories();
    clickRow(rowOf("a.txt"));
    clickRow(rowOf("b.txt"));
    // Opening a file that has gone makes the worker ask; it keeps running meanwhile.
    fs::remove(left_.path("a.txt"));
    int prompts = 0;
    setMessageBoxHandler([&](const MessageBoxRequest&) {
        ++prompts;
        return ULONG(MBID_NO);
    });
    setOpenObjectHandler([](const std::string&) { return true; });
    sendCommand(IDC_LEFT_OPEN);
    // Opening shows no progress dialog and the command returns while the worker runs, so the
    // window still takes commands and has to refuse them itself.
    ASSERT_TRUE(isOperationWorkerRunning());
    sendCommand(IDC_COPY_TO_RIGHT);
    sendCommand(IDC_LEFT_EDIT);
    EXPECT_EQ(alarms_, std::vector<ULONG>(2, WA_WARNING));
    EXPECT_EQ(appState().progressDialog.load(), nullptr);
    waitForIdle();
    // Only a.txt is gone; b.txt goes to the handler above, which reports success without opening
    // anything.
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(fs::file_size(right_.path("b.txt")), 1u) << "the refused copy ran";
    // The handler is set globally and would otherwise outlive this test.
    setOpenObjectHandler(nullptr);
}

// ---- pop-ups, help and the retry after a failed scan -------------------------------------

enum class WhilePopupIsOpen { resize, copyKey, summaryCommand };

struct PopupCase {
    const char* name;
    WhilePopupIsOpen action;
    std::vector<ULONG> alarms;  // what the command that came sounds
};
void PrintTo(const PopupCase& c, std::ostream* os) {
    *os << c.name;
}

class PopupTest : public MainWindowTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(PopupTest, WhatArrivesWhileAPopupIsOpenClosesItFirst) {
    const PopupCase& c = GetParam();
    compareDirectories();
    HWND popupWhileOpen = nullptr;
    bool popupGone = false;
    const auto popupOpen = [] { return appState().hwndPopup != nullptr; };
    whenReady(popupOpen, [&] {
        popupWhileOpen = appState().hwndPopup;
        switch (c.action) {
            case WhilePopupIsOpen::resize:
                WinSetWindowPos(frame(), HWND_TOP, 0, 0, 800, 500, SWP_SIZE);
                break;
            case WhilePopupIsOpen::copyKey: pressKey(frame(), Qt::Key_C, Qt::AltModifier); break;
            case WhilePopupIsOpen::summaryCommand: sendCommand(IDC_SUMMARY); break;
        }
        // Read straight after the action, before the callback returns: the pop-up must be closed
        // as part of handling the arrival, not some time later.
        popupGone = appState().hwndPopup == nullptr;
    });
    pressKey(frame(), Qt::Key_M, Qt::ControlModifier);
    serveFor(50);
    EXPECT_NE(popupWhileOpen, nullptr) << "Ctrl+M opened no pop-up";
    EXPECT_TRUE(popupGone);
    EXPECT_EQ(appState().hwndPopup, nullptr);
    // For the accelerator key the beep shows that the copy command still got through and was not
    // swallowed by the pop-up.
    EXPECT_EQ(alarms_, c.alarms);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the pop-up gave a command";
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, PopupTest,
    ::testing::Values(PopupCase{"ResizingTheWindow", WhilePopupIsOpen::resize, {}},
                      // The copy finds nothing selected: it runs, and beeps.
                      PopupCase{"AcceleratorKey", WhilePopupIsOpen::copyKey, {WA_WARNING}},
                      PopupCase{"SummaryCommand", WhilePopupIsOpen::summaryCommand, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Looks by title among the top-level widgets, which include hidden ones; null means that no help
// window is on screen, also when one exists but was hidden.
QTextBrowser* visibleHelpWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Folvex Help")
            return w->findChild<QTextBrowser*>();
    return nullptr;
}

TEST_F(MainWindowTest, HelpKeyAndThePopupsHelpShowTheFirstPanel) {
    createHelp(0);
    ASSERT_NE(appState().hwndHelp, nullptr);
    pressKey(frame(), Qt::Key_F1);
    ASSERT_TRUE(waitFor([] { return visibleHelpWindow() != nullptr; }, 5000))
        << "F1 showed no help";
    EXPECT_EQ(visibleHelpWindow()->source().fragment(), "panel-256");
    // Hidden, so that the second wait is met only by the pop-up's Help and not by the window F1
    // left.
    visibleHelpWindow()->window()->hide();
    activateMainWindow();

    whenReady([] { return appState().hwndPopup != nullptr; },
              [] { clickControl(appState().hwndPopup, IDC_HELP); });
    pressKey(frame(), Qt::Key_M, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([] { return visibleHelpWindow() != nullptr; }, 5000))
        << "~Help showed none";
    EXPECT_EQ(visibleHelpWindow()->source().fragment(), "panel-256");
    visibleHelpWindow()->window()->hide();
    // The instance was created by this test; the handle is cleared along with it so that
    // appState() does not keep a dead one.
    WinDestroyHelpInstance(appState().hwndHelp);
    appState().hwndHelp = nullptr;
}

TEST_F(MainWindowTest, RetryAfterAFailedScanOpensTheDialogOnceTheJobHasEnded) {
    std::vector<std::string> warnings;
    setMessageBoxHandler([&](const MessageBoxRequest& request) {
        warnings.push_back(request.text);
        return ULONG(MBID_OK);
    });
    // Starts as true, so the test also fails if the dialog never shows and the callback never sets
    // it.
    bool jobRanWhileDialogWasUp = true;
    whenDialogShows([&](QWidget* dialog) {
        jobRanWhileDialogWasUp = isRefreshJobRunning() != 0;
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    AppState& s = appState();
    s.leftPath = left_.path("gone");
    s.rightPath = right_.root();
    startRefreshJob();
    ASSERT_TRUE(waitFor(
        [] { return QApplication::activeModalWidget() == nullptr && !isRefreshJobRunning(); }));
    // Gives a second warning or dialog the time to turn up before the counts are checked.
    serveFor(100);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("gone"), std::string::npos) << warnings[0];
    EXPECT_FALSE(jobRanWhileDialogWasUp);
    EXPECT_FALSE(isRefreshJobRunning()) << "Cancel in the dialog starts nothing";
}

struct FailedScanCase {
    const char* name;
    bool leftMissing;
    bool rightMissing;
};
void PrintTo(const FailedScanCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedScanTest : public MainWindowTest,
                       public ::testing::WithParamInterface<FailedScanCase> {};

// The real warning boxes and the real dialog, answered with keys as a user does after a
// start with directories that do not exist: each warning in turn, left before right,
// then the Select Directories dialog once, after the job has ended. The retry comes
// while the right side's box is up; it must not wait for the job there. Repeated, since
// the timing differs from one run to the next.
TEST_P(FailedScanTest, WarningsComeInTurnAndTheDialogOpensOnceTheJobHasEnded) {
    const FailedScanCase& c = GetParam();
    setMessageBoxHandler(nullptr);
    std::vector<std::string> warnings;
    int dialogs = 0;
    bool jobRanUnderDialog = false;
    // A timer still fires inside nested modal loops, so it can answer a box while the code that
    // opened it waits.
    QTimer answerer;
    answerer.setInterval(2);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // At 2 ms the timer can meet the same window again before it has closed; the property
        // marks it as answered, so that it gets one key and is counted once.
        if (!modal || !modal->isVisible() || modal->property("answered").toBool()) return;
        modal->setProperty("answered", true);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            warnings.push_back(box->text().toStdString());
            // Sent to the window, not the widget, so Qt passes the key on to whatever has the
            // focus, as with a real key press.
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        } else if (modal->windowTitle() == "Select Directories") {
            ++dialogs;
            // Gathered over all ten runs: it is never reset, and one bad run is enough to fail the
            // check at the end.
            jobRanUnderDialog = jobRanUnderDialog || isRefreshJobRunning();
            QTest::keyClick(modal->windowHandle(), Qt::Key_Escape);
        }
    });
    answerer.start();
    AppState& s = appState();
    const std::string left = c.leftMissing ? left_.path("gone-left") : left_.root();
    const std::string right = c.rightMissing ? right_.path("gone-right") : right_.root();
    std::vector<std::string> expected;
    if (c.leftMissing) expected.push_back("Couldn't get to " + left + " directory.");
    if (c.rightMissing) expected.push_back("Couldn't get to " + right + " directory.");

    for (int run = 1; run <= 10; ++run) {
        // Emptied before the scan starts, since the wait below looks for exactly one dialog of
        // this run.
        warnings.clear();
        dialogs = 0;
        s.leftPath = left;
        s.rightPath = right;
        startRefreshJob();
        ASSERT_TRUE(waitFor([&] {
            return dialogs == 1 && !isRefreshJobRunning() && !QApplication::activeModalWidget();
        })) << "run " << run << ": " << warnings.size() << " warnings, " << dialogs << " dialogs";
        serveFor(30);
        EXPECT_EQ(warnings, expected) << "run " << run;
        EXPECT_EQ(dialogs, 1) << "run " << run;
    }
    EXPECT_FALSE(jobRanUnderDialog) << "the dialog opened while the job still ran";
    // After ten failed scans the user must still be able to choose other directories.
    EXPECT_TRUE(enabled(IDC_CHANGE_DIR));
}

INSTANTIATE_TEST_SUITE_P(Starts, FailedScanTest,
                         ::testing::Values(FailedScanCase{"LeftMissing", true, false},
                                           FailedScanCase{"BothMissing", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, SummaryIdAndUnknownCommandsDoNothing) {
    compareDirectories();
    const std::string before = title();
    for (USHORT id : {IDC_SUMMARY, USHORT(9999)}) sendCommand(id);
    serveFor(20);
    // Unlike a refused command, an ignored one does not beep.
    EXPECT_TRUE(alarms_.empty());
    EXPECT_EQ(title(), before);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainWindowTest, ResizingTheFrameLaysTheWindowsOutAgain) {
    compareDirectories();
    LONG cx = 0, cy = 0;
    WinQueryWindowPos(client(), nullptr, nullptr, &cx, &cy);
    // Whole division: a client 700 wide makes columns of 233, and the third begins at 466.
    EXPECT_EQ(appState().cxColumn, cx / 3);
    WinSetWindowPos(frame(), HWND_TOP, 0, 0, 700, 500, SWP_SIZE);
    serveFor(20);
    WinQueryWindowPos(client(), nullptr, nullptr, &cx, &cy);
    EXPECT_EQ(appState().cxColumn, cx / 3);
    LONG x = 0, y = 0, w = 0, h = 0;
    WinQueryWindowPos(WinWindowFromID(client(), IDC_COPY_TO_LEFT), &x, &y, &w, &h);
    EXPECT_EQ(x, 2 * (cx / 3));
    // y counts from the bottom, so y + h is the upper edge.
    EXPECT_EQ(y + h, cy) << "the band stays at the top";
    WinQueryWindowPos(container(), &x, &y, &w, &h);
    EXPECT_EQ(w, cx);
    // The rows get whatever height the band leaves, so the two do not overlap.
    EXPECT_EQ(h, cy - appState().cyTopBand);
}

}  // namespace
