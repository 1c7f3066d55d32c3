// Start-up as a user starts the program: the command line in each of its forms, the
// About box of a first start, the help instance, and a shutdown while a job runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <memory>
#include <filesystem>
#include <tuple>
#include <QTest>

#include "core/app_state.h"
#include "core/content_pass.h"
#include "core/refresh_job.h"
#include "core/tree_comparison.h"
#include "platform/help.h"
#include "platform/profile.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "settings/profile_settings.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/window_driver.h"
#include "ui/main_window.h"
#include "ui/startup.h"

namespace fs = std::filesystem;

namespace {

// The client's own procedure, and the IDC_CHANGE_DIR commands it was spared: the
// Select Directories dialog itself is not the point here.
PFNWP gClientProc = nullptr;
// Counts for one test at a time: SetUp sets it back to zero.
int gChangeDirCommands = 0;

// Stands in front of the client's procedure. IDC_CHANGE_DIR is counted and ends here, because
// passing it on would open a dialog that waits for a user; every other message goes on unchanged.
MRESULT countChangeDirProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == IDC_CHANGE_DIR) {
        ++gChangeDirCommands;
        return 0;
    }
    return gClientProc(hwnd, msg, mp1, mp2);
}

// One key stands for the whole set of settings: a size of zero means that "Editor" is not in the
// profile.
bool profileHoldsSettings() {
    ULONG size = 0;
    return PrfQueryProfileSize(HINI_USERPROFILE, kProfileApplication, "Editor", &size) != 0;
}

class StartupTest : public MainWindowFixture {
  protected:
    void SetUp() override {
        // The fixture has to make the window first, since client() is subclassed below.
        MainWindowFixture::SetUp();
        gChangeDirCommands = 0;
        // The procedure that was replaced is kept, because countChangeDirProc hands on to it
        // whatever it does not count.
        gClientProc = WinSubclassWindow(client(), countChangeDirProc);
        // Message boxes are recorded and answered here instead of waiting for a user. answer_ is
        // read when a box comes up, so a test may change it at any time before start().
        setMessageBoxHandler([this](const MessageBoxRequest& request) {
            boxes_.push_back(request);
            return answer_;
        });
    }

    // Runs the arguments as a command line and serves the window for a moment, so that commands
    // posted by the start have been handled when it returns.
    StartRequest start(std::vector<std::string> arguments) {
        // The program's name takes the place of argv[0], so callers pass only what a user types
        // after it.
        arguments.insert(arguments.begin(), "folvex");
        std::vector<const char*> argv;
        // The pointers lead into the strings of arguments. They are gathered after the insert,
        // which may move those strings, and the vector must not change from here on.
        for (const std::string& a : arguments) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        // The count leaves out the closing null pointer, as it does for main().
        const StartRequest request = interpretCommandLine(int(arguments.size()), argv.data());
        serveFor(20);  // a posted command arrives
        return request;
    }

    std::vector<MessageBoxRequest> boxes_;
    ULONG answer_ = MBID_YES;
};

// A file manager hands one folder over: the Select Directories dialog opens with it on
// the left and its parent on the right, and nothing is compared before OK.
class OneDirectoryStartTest : public MainWindowFixture {};

// This test uses the plain fixture, without countChangeDirProc, so the command reaches the client
// and the dialog really opens.
TEST_F(OneDirectoryStartTest, OpensTheDirectoryChoiceWithTheFolderBesideItsParent) {
    left_.addDirectory("photos");
    // The root has no parent and so stands on both sides. The third argument differs from the
    // removal keyword by its last underscore, so it is taken as a folder name and counted from the
    // current directory.
    for (const auto& [argument, left, right] :
         {std::tuple{left_.path("photos"), left_.path("photos"), left_.root()},
          std::tuple{std::string("/"), std::string("/"), std::string("/")},
          std::tuple{std::string("REMOVE_FOLVEX_NOW_"), queryCurrentDirectory() + "/REMOVE_FOLVEX_NOW_",
                     queryCurrentDirectory()}}) {
        std::string shownLeft, shownRight;
        // Set up before the command line is read, so that the dialog cannot come up unattended.
        // The paths are copied while it is open, and Escape then closes it without taking them.
        whenDialogShows([&](QWidget* dialog) {
            shownLeft = appState().editLeftPath;
            shownRight = appState().editRightPath;
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        const char* argv[] = {"folvex", argument.c_str(), nullptr};
        EXPECT_EQ(interpretCommandLine(2, argv), StartRequest::chooseDirectories);
        // The left path becomes non-empty only when the dialog has been seen. Waiting for that
        // also keeps the callback from running after the variables it refers to are gone.
        EXPECT_TRUE(waitFor([&] { return !shownLeft.empty(); })) << argument;
        waitForIdle();
        EXPECT_EQ(shownLeft, left);
        EXPECT_EQ(shownRight, right);
        EXPECT_FALSE(isRefreshJobRunning()) << "nothing is compared before OK";
    }
}

TEST_F(StartupTest, TwoDirectoriesAreComparedAtOnce) {
    left_.addFile({"a.txt", 5});
    EXPECT_EQ(start({left_.root(), right_.root()}), StartRequest::compare);
    EXPECT_EQ(appState().leftPath, left_.root());
    EXPECT_EQ(appState().rightPath, right_.root());
    waitForIdle();
    // The text is read only after waitForIdle(), when the comparison has counted the one file of 5
    // bytes.
    EXPECT_EQ(WinQueryWindowText(WinWindowFromID(client(), IDC_LEFT_INFO)),
              left_.root() + "\n1 files\n5 bytes");
    EXPECT_EQ(gChangeDirCommands, 0);
    EXPECT_TRUE(boxes_.empty());
}

// Two trees on the command line are walked while the window is made: the window's
// first refresh takes that walk over where it compares the same, and walks anew where
// its choices differ.
TEST_F(StartupTest, TheFirstRefreshTakesOverTheWalkBegunBeforeTheWindow) {
    left_.addFile({"sub/a.txt", 5});
    right_.addFile({"sub/a.txt", 5});
    // This file is on the left only and is listed only with showHidden set, so the rows tell which
    // choices the walk in use was made with.
    left_.addFile({".hidden", 1});
    AppState& s = appState();
    s.includeSubdirectories = 1;
    // Written out once here; the change of showHidden in the loop is not stored.
    storeComparisonChoices();
    // Walks left behind may still call it after this frame: what it counts is shared.
    const auto topsWalked = std::make_shared<std::atomic<int>>(0);
    // The hook gets an empty name for the top of the trees. A walk over both trees reports it
    // once, so the count equals the number of walks begun.
    setTreeWalkHook([topsWalked](const std::string& directory) {
        if (directory.empty()) ++*topsWalked;
    });
    const std::string left = left_.root(), right = right_.root();
    const char* argv[] = {"folvex", left.c_str(), right.c_str(), nullptr};
    for (const bool sameChoices : {true, false}) {
        *topsWalked = 0;
        walkAheadOfTheWindow(3, argv);
        // The early walk must have begun before the window's refresh starts; otherwise a count of
        // 1 could come from the refresh itself.
        EXPECT_TRUE(waitFor([&] { return topsWalked->load() == 1; }));
        // The early walk was begun with showHidden at 0. In the first round the refresh wants the
        // same and the count stays at 1; in the second it wants hidden files, has to walk again,
        // and the count becomes 2.
        s.showHidden = sameChoices ? 0 : 1;
        EXPECT_EQ(start({left, right}), StartRequest::compare);
        waitForIdle();
        std::vector<RowView> rows = {{"sub/a.txt", "  ", "sub/a.txt"}};
        if (!sameChoices) rows.insert(rows.begin(), {".hidden", "  ", ""});
        EXPECT_EQ(rowViewsOf(container()), rows) << describeRows(rowViewsOf(container()));
        EXPECT_EQ(topsWalked->load(), sameChoices ? 1 : 2) << "taken over, or walked anew";
    }
    // The hook and the stored choices outlast this test, so both are put back for the tests that
    // follow.
    setTreeWalkHook(nullptr);
    s.showHidden = 0;
    s.includeSubdirectories = 0;
    storeComparisonChoices();
}

TEST_F(StartupTest, RelativeDirectoriesCountFromTheCurrentDirectory) {
    left_.addDirectory("one");
    left_.addDirectory("two");
    // The scans of earlier tests moved the current directory (they enter what they
    // list); the test sets its own.
    fs::current_path(left_.root());
    // Both folders lie under left_, which is the current directory now; right_ plays no part.
    EXPECT_EQ(start({"one", "./two/"}), StartRequest::compare);
    EXPECT_EQ(appState().leftPath, left_.path("one"));
    EXPECT_EQ(appState().rightPath, left_.path("two")) << "no ./ and no trailing /";
    waitForIdle();
}

TEST_F(StartupTest, DirectoryLongerThanThePathLimitIsRefusedWithAMessage) {
    // The slash and 5000 letters make the 5001 characters that the message has to name. The right
    // directory is a good one, so the refusal comes from the left alone.
    const std::string tooLong = "/" + std::string(5000, 'x');
    EXPECT_EQ(start({tooLong, right_.root()}), StartRequest::chooseDirectories);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find("5001 characters long"), std::string::npos) << boxes_[0].text;
    EXPECT_EQ(boxes_[0].title, "Folvex");
    EXPECT_TRUE(appState().leftPath.empty()) << "nothing was cut to fit";
    EXPECT_FALSE(isRefreshJobRunning());
    EXPECT_EQ(gChangeDirCommands, 1) << "the user picks the directories instead";
}

// One command line with the start it should give. ArgumentsGiveTheirStart checks every field after
// answer against what happened.
struct ArgumentCase {
    // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> arguments;
    // The reply to the question; it has no effect in a case that does not ask.
    ULONG answer;
    StartRequest request;
    bool asks;            // "Remove Folvex Settings ?"
    bool removed;         // the profile entries are gone
    int changeDirPosted;  // the Select Directories dialog will open
};
// GoogleTest finds this by the type of its argument, so it has to stay in the same namespace as
// ArgumentCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.name;
}

// StartupTest already brings in ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CommandLineTest : public StartupTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(CommandLineTest, ArgumentsGiveTheirStart) {
    const ArgumentCase& c = GetParam();
    // Set before start(), because the question is answered while the command line is being read.
    answer_ = c.answer;
    // If the profile held no settings to begin with, finding none afterwards would not show that
    // they were removed.
    ASSERT_TRUE(profileHoldsSettings());
    EXPECT_EQ(start(c.arguments), c.request);
    if (c.asks) {
        // An ASSERT, because boxes_[0] is read next.
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, "Remove Folvex Settings ?");
        EXPECT_EQ(boxes_[0].title, "Folvex");
        EXPECT_EQ(boxes_[0].owner, HWND_DESKTOP);
    } else {
        EXPECT_TRUE(boxes_.empty());
    }
    // After Yes to the keyword the settings must be gone; after No, or without the question, they
    // must still be there.
    EXPECT_EQ(profileHoldsSettings(), !c.removed);
    EXPECT_EQ(gChangeDirCommands, c.changeDirPosted);
    EXPECT_FALSE(isRefreshJobRunning()) << "no comparison";
    EXPECT_TRUE(appState().leftPath.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLineTest,
    ::testing::Values(
        ArgumentCase{"KeywordInSmallLettersYes",
                     {"remove_folvex_now"},
                     MBID_YES,
                     StartRequest::endProgram,
                     true,
                     true,
                     0},
        ArgumentCase{"KeywordInSmallLettersNo",
                     {"remove_folvex_now"},
                     MBID_NO,
                     StartRequest::emptyWindow,
                     true,
                     false,
                     0},
        ArgumentCase{"KeywordMixedCase",
                     {"Remove_Folvex_Now"},
                     MBID_YES,
                     StartRequest::endProgram,
                     true,
                     true,
                     0},
        ArgumentCase{"NoArgument", {}, MBID_YES, StartRequest::chooseDirectories, false, false, 1},
        ArgumentCase{"ThreeArguments",
                     {"/a", "/b", "/c"},
                     MBID_YES,
                     StartRequest::chooseDirectories,
                     false,
                     false,
                     1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- help ---------------------------------------------------------------------------------

TEST_F(StartupTest, MissingHelpDocumentGivesTheNoteAndTheMessageOnce) {
    // A directory without any file in it, so that createHelp() finds no document.
    TempTree emptyDirectory;
    setHelpDocumentDirectory(emptyDirectory.root());
    createHelp(0);
    setHelpDocumentDirectory("");
    EXPECT_EQ(appState().hwndHelp, nullptr);
    EXPECT_EQ(alarms_, std::vector<ULONG>{WA_NOTE});
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Could not initialize help sytem.");
    EXPECT_EQ(boxes_[0].title, "Folvex");
    EXPECT_EQ(boxes_[0].style, 0x4020u);

    // Help requests do nothing from then on.
    WinSendMsg(client(), WM_HELP, 0, 0);
    // Help can be asked for by message and by command, and both are tried. The counts below must
    // stay at 1, or each request would bring the message again.
    WinSendMsg(client(), WM_COMMAND, MPFROMSHORT(IDC_HELP), 0);
    serveFor(20);
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(alarms_.size(), 1u);
}

// ---- shutdown -------------------------------------------------------------------------------

TEST_F(StartupTest, ShutdownWaitsForARunningRefreshJob) {
    // Three hundred files give the job enough work that it is likely to be still running when
    // shutDown() is called.
    for (int i = 0; i < 300; ++i) left_.addFile({"f" + std::to_string(i), 1});
    appState().leftPath = left_.root();
    appState().rightPath = right_.root();
    startRefreshJob();
    const HAB hab = WinInitialize(0);
    shutDown(hab, WinCreateMsgQueue(hab, 0));
    EXPECT_FALSE(isRefreshJobRunning());
    EXPECT_EQ(appState().hwndFrame, nullptr);
    EXPECT_EQ(appState().proceedEvent, 0u);
    // The tests that follow in this process need a message queue and open commands again after a
    // shutdown.
    WinCreateMsgQueue(hab, 0);
    setCommandsClosed(false);
}

TEST_F(StartupTest, ShutdownStopsTheContentsPass) {
    for (int i = 0; i < 20; ++i) {
        // Both sides get the same names, sizes and contents, so the contents have to be read to
        // compare the files.
        left_.addFile({"f" + std::to_string(i), 0, 0, 0644, "same"});
        right_.addFile({"f" + std::to_string(i), 0, 0, 0644, "same"});
    }
    AppState& s = appState();
    s.leftPath = left_.root();
    s.rightPath = right_.root();
    // Without this the refresh job would start no contents pass.
    s.compareContents = 1;
    // As while a file function runs: the pass holds still and would not end by itself.
    s.progressDialog = s.hwndFrame;
    startRefreshJob();
    // Waits for the refresh job only; the pass it started is still held at this point.
    waitForRefreshJob();
    // If the pass were not running here, the wait after the shutdown would succeed without showing
    // anything.
    ASSERT_TRUE(isContentPassRunning());
    const HAB hab = WinInitialize(0);
    shutDown(hab, WinCreateMsgQueue(hab, 0));
    // Stopped: its readers end on their own, without the window waiting for them.
    EXPECT_TRUE(waitFor([] { return !isContentPassRunning(); }, 60000));
    // Cleared only after the wait, so that the pass cannot have ended by being let go on.
    s.progressDialog = nullptr;
    WinCreateMsgQueue(hab, 0);
    setCommandsClosed(false);
}

// ---- first start ----------------------------------------------------------------------------

TEST(FirstStartTest, AboutBoxComesBeforeTheMainWindowIsVisible) {
    TempTree profile;
    // Set before the state is prepared, so that start-up meets an empty profile, as on a first
    // start.
    setenv("XDG_CONFIG_HOME", profile.root().c_str(), 1);
    prepareAppState();
    // Both start with the value that fails, so the test cannot pass if the callback is never run.
    bool aboutShown = false;
    bool otherWindowVisible = true;
    // createMainWindow() does not return while the About box is open, so the look at the windows
    // has to be arranged beforehand and run from the box's own loop.
    whenLoopRuns([&] {
        QWidget* about = QApplication::activeModalWidget();
        aboutShown = about && about->isVisible();
        otherWindowVisible = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != about && w->isVisible()) otherWindowVisible = true;
        // Closes the box; without this key createMainWindow() would keep waiting.
        if (about) QTest::keyClick(about, Qt::Key_Return);
    });
    createMainWindow(0);
    EXPECT_TRUE(aboutShown);
    EXPECT_FALSE(otherWindowVisible);
    EXPECT_FALSE(WinIsWindowVisible(appState().hwndFrame)) << "shown by start-up afterwards";
    EXPECT_TRUE(profileHoldsSettings()) << "the defaults were written back";
    // The window and the two events are released by hand, as there is no fixture to do it.
    WinDestroyWindow(appState().hwndFrame);
    DosCloseEventSem(appState().proceedEvent);
    DosCloseEventSem(appState().workerEndedEvent);
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
