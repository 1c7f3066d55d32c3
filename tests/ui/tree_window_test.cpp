// Whole trees in the window: the rows a tree walk gives, their summaries, the rules and
// the contents pass on them, the walk's progress and its stop, and what the file
// functions do with rows they cannot act on yet.
#include <gtest/gtest.h>

#include <QApplication>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/refresh_job.h"
#include "core/selection_rules.h"
#include "core/tree_comparison.h"
#include "core/tree_rows.h"
#include "platform/container_internal.h"
#include "platform/translation.h"
#include "platform/tree_listing.h"
#include "platform/window.h"
#include "resources/resource_ids.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/file_helpers.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/scoped_programs.h"
#include "tests/support/temp_tree.h"
#include "tests/support/window_driver.h"

namespace {

constexpr int kLongWaitMs = 120000;
const std::time_t kNoon = localTime(2024, 6, 1, 12, 0, 0);

class TreeRefreshTest : public MainWindowFixture {
  protected:
    std::string text(USHORT id) const { return WinQueryWindowText(WinWindowFromID(client(), id)); }
    void compareWholeTrees(const std::string& excludes = "") {
        AppState& s = appState();
        s.includeSubdirectories = 1;
        s.excludePatterns = excludes;
        compareDirectories();
    }
    void sendCommand(USHORT id) { WinSendMsg(client(), WM_COMMAND, MPFROMSHORT(id), 0); }
    std::vector<std::string> selectedLeftNames() const {
        std::vector<std::string> names;
        for (CompareRow* row : selectedRowsOf(container()))
            names.push_back(row->leftName ? row->leftName : "");
        return names;
    }
};

// One row per path in tree order: a directory's files first, then its subdirectories;
// a one-sided directory with what it holds, followed by its rows; a clash; a link to a
// directory as a row that is not walked; hidden and excluded names left out and said so.
TEST_F(TreeRefreshTest, RowsArePathsInTreeOrderWithTheirSummaries) {
    left_.addFile({"a.txt", 3, kNoon});
    right_.addFile({"a.txt", 3, kNoon});
    left_.addFile({"src/main.c", 5, kNoon + 600});
    right_.addFile({"src/main.c", 5, kNoon});
    left_.addFile({"src/deep/x.h", 7, kNoon});
    left_.addFile({"old/one", 10, kNoon});
    left_.addFile({"old/two", 20, kNoon});
    right_.addDirectory("empty");
    left_.addDirectory("clash");
    right_.addFile({"clash", 1, kNoon});
    left_.addSymlink("into-src", "src");
    left_.addFile({".env", 1, kNoon});
    right_.addFile({".env", 2, kNoon});
    left_.addFile({"build/out.o", 100, kNoon});
    compareWholeTrees("build/");

    const std::vector<RowView> expected = {
        {"a.txt", "  ", "a.txt"},
        {"clash/", "><", "clash"},
        {"into-src", "  ", ""},
        {"", "  ", "empty/ (0 files)"},
        {"old/ (2 files)", "  ", ""},
        {"old/one", "  ", ""},
        {"old/two", "  ", ""},
        {"src/main.c", ">>", "src/main.c"},
        {"src/deep/ (1 file)", "  ", ""},
        {"src/deep/x.h", "  ", ""},
    };
    EXPECT_EQ(rowViewsOf(container()), expected) << describeRows(rowViewsOf(container()));
    // The link to a directory carries the link cue, as a link's name does on one level.
    EXPECT_EQ(rowsOf(container())[2]->leftIsLink, 1);
    EXPECT_EQ(rowsOf(container())[4]->leftSize, 30u) << "a directory row's size is its bytes";

    EXPECT_EQ(text(IDC_LEFT_INFO), left_.root() + "\n5 files, 4 directories\n45 bytes");
    EXPECT_EQ(text(IDC_RIGHT_INFO), right_.root() + "\n3 files, 2 directories\n9 bytes");
    const std::string summary = text(IDC_SUMMARY);
    EXPECT_NE(summary.find("*\nAll files\n9 differences\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("not compared: 1 excluded directory, 2 hidden files"),
              std::string::npos)
        << summary;
}

// "Show hidden files" on one level: hidden names are rows, subdirectories are not
// walked (and said so), Folvex's own temporaries never show, and a file function on
// a row of the top directory works as on one level.
TEST_F(TreeRefreshTest, HiddenFilesOnOneLevelAreRowsThatTheFunctionsTake) {
    left_.addFile({".env", 4, kNoon + 600, 0644, "new!"});
    right_.addFile({".env", 3, kNoon, 0644, "old"});
    left_.addFile({".folvex-leftover", 1, kNoon});
    left_.addFile({"sub/inner", 1, kNoon});
    AppState& s = appState();
    s.showHidden = 1;
    compareDirectories();
    EXPECT_EQ(rowViewsOf(container()), (std::vector<RowView>{{".env", ">>", ".env"}}))
        << describeRows(rowViewsOf(container()));
    EXPECT_NE(text(IDC_SUMMARY).find("not compared: 1 subdirectory"), std::string::npos)
        << text(IDC_SUMMARY);

    clickRow(rowOf(".env"));
    confirmNextRun();
    sendCommand(IDC_COPY_TO_RIGHT);
    waitForIdle();
    EXPECT_EQ(readFile(right_.path(".env")), "new!");
    EXPECT_EQ(rowViewsOf(container()), (std::vector<RowView>{{".env", "  ", ".env"}}));
}

// "SOURCE not in TARGET" takes a one-sided directory's row and all of its rows, and the
// copy through the window carries the whole subtree; the next refresh finds it equal.
TEST_F(TreeRefreshTest, RuleAndCopyTakeWholeSubtrees) {
    left_.addFile({"old/one", 1, kNoon, 0644, "1"});
    left_.addFile({"old/deeper/two", 2, kNoon, 0644, "22"});
    left_.addFile({"both/same", 3, kNoon});
    right_.addFile({"both/same", 3, kNoon});
    compareWholeTrees();
    AppState& s = appState();
    s.selectionRule = SEL_LEFT_ONLY;
    applySelectionRule(container());
    EXPECT_EQ(selectedLeftNames(),
              (std::vector<std::string>{"old/ (2 files)", "old/one", "old/deeper/ (1 file)",
                                        "old/deeper/two"}));

    confirmNextRun();
    sendCommand(IDC_COPY_TO_RIGHT);
    waitForIdle();
    EXPECT_EQ(readFile(right_.path("old/one")), "1");
    EXPECT_EQ(readFile(right_.path("old/deeper/two")), "22");
    EXPECT_EQ(rowViewsOf(container()),
              (std::vector<RowView>{{"both/same", "  ", "both/same"},
                                    {"old/one", "  ", "old/one"},
                                    {"old/deeper/two", "  ", "old/deeper/two"}}))
        << describeRows(rowViewsOf(container()));
}

// A directory row's delete takes the whole directory from its side; a clash is
// refused with the function's prompt and its reason, and stays.
TEST_F(TreeRefreshTest, DirectoryRowDeletesWholeAndAClashIsRefused) {
    left_.addFile({"gone/a", 1, kNoon});
    left_.addFile({"gone/sub/b", 1, kNoon});
    left_.addDirectory("clash");
    right_.addFile({"clash", 1, kNoon});
    compareWholeTrees();
    ASSERT_GE(rowOf("gone/ (2 files)"), 0) << describeRows(rowViewsOf(container()));
    clickRow(rowOf("gone/ (2 files)"));
    confirmNextRun();
    sendCommand(IDC_LEFT_DELETE);
    waitForIdle();
    struct stat status {};
    EXPECT_NE(lstat(left_.path("gone").c_str(), &status), 0);
    EXPECT_EQ(rowOf("gone/a"), -1);

    clickRow(rowOf("clash/"));
    confirmNextRun();
    sendCommand(IDC_LEFT_DELETE);
    waitForIdle();
    EXPECT_EQ(lstat(left_.path("clash").c_str(), &status), 0);
    ASSERT_FALSE(prompts_.empty());
    EXPECT_NE(prompts_.back().find("a directory on one side and something else on the other"),
              std::string::npos)
        << prompts_.back();
}

// A top that cannot be opened is told as on one level, no row is shown, and the
// directory choice opens once the job has ended.
TEST_F(TreeRefreshTest, AMissingTopIsToldAndLeavesNoRows) {
    right_.addFile({"sub/kept", 1, kNoon});
    std::vector<std::string> warnings;
    setMessageBoxHandler([&](const MessageBoxRequest& request) {
        warnings.push_back(request.text);
        return ULONG(MBID_OK);
    });
    int dialogs = 0;
    whenDialogShows([&](QWidget* dialog) {
        ++dialogs;
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    AppState& s = appState();
    s.includeSubdirectories = 1;
    s.leftPath = left_.path("gone");
    s.rightPath = right_.root();
    startRefreshJob();
    ASSERT_TRUE(waitFor([&] { return dialogs == 1 && !isRefreshJobRunning(); }, kLongWaitMs));
    waitForIdle();
    EXPECT_EQ(warnings, std::vector<std::string>{"Couldn't get to " + left_.path("gone") +
                                                 " directory."});
    EXPECT_TRUE(rowViewsOf(container()).empty()) << describeRows(rowViewsOf(container()));
    EXPECT_EQ(text(IDC_LEFT_INFO), left_.path("gone") + "\n0 files, 0 directories\n0 bytes");
}

// Edit hands the program the whole path of a file inside a subdirectory, made from the
// row's directories and its name.
TEST_F(TreeRefreshTest, EditGetsTheFullPathOfAFileInASubdirectory) {
    left_.addFile({"src/deep/x.h", 1, kNoon});
    compareWholeTrees();
    TempTree out;
    const std::string recorded = out.path("argument");
    ScopedPrograms programs({"recorder"}, "", "printf '%s' \"$1\" > '" + recorded + "'");
    appState().settings.editorProgram = "recorder";
    clickRow(rowOf("src/deep/x.h"));
    sendCommand(IDC_LEFT_EDIT);
    waitForIdle();
    struct stat status {};
    ASSERT_TRUE(waitFor([&] { return lstat(recorded.c_str(), &status) == 0 && status.st_size > 0; },
                        kLongWaitMs));
    EXPECT_EQ(readFile(recorded), left_.path("src/deep/x.h"));
}

// The contents pass reaches files inside subdirectories by their directories' paths.
TEST_F(TreeRefreshTest, ContentsPassComparesFilesInSubdirectories) {
    left_.addFile({"sub/restored", 0, kNoon, 0644, "version 1"});
    right_.addFile({"sub/restored", 0, kNoon, 0644, "version 2"});
    left_.addFile({"sub/copied", 0, kNoon + 600, 0644, "same bytes"});
    right_.addFile({"sub/copied", 0, kNoon, 0644, "same bytes"});
    appState().compareContents = 1;
    compareWholeTrees();
    EXPECT_EQ(rowViewsOf(container()),
              (std::vector<RowView>{{"sub/copied", "  ", "sub/copied"},
                                    {"sub/restored", "<>", "sub/restored"}}))
        << describeRows(rowViewsOf(container()));

    // Where the mode hides equal pairs, a pair the pass finds different comes in as a
    // row of its tree, by its path: a function on it reaches the file in sub/.
    appState().screeningMode = MODE_ALL_MISMATCHES;
    startRefreshJob();
    waitForIdle();
    ASSERT_EQ(rowViewsOf(container()),
              (std::vector<RowView>{{"sub/restored", "<>", "sub/restored"}}))
        << describeRows(rowViewsOf(container()));
    EXPECT_NE(rowsOf(container())[0]->treePair, nullptr);
}

// A tree of many thousand pairs has its rows made while the walk runs, in chains of
// records asked of the view: every row in its place and with its own texts, in every
// mode, and the differences counted once.
TEST_F(TreeRefreshTest, ManyRowsComeInTreeOrderInEveryMode) {
    constexpr int kDirectories = 40;
    constexpr int kFilesEach = 500;
    std::vector<RowView> all, mismatches;
    char name[64];
    for (int d = 0; d < kDirectories; ++d)
        for (int f = 0; f < kFilesEach; ++f) {
            std::snprintf(name, sizeof name, "d%02d/f%03d", d, f);
            const bool newer = (d * kFilesEach + f) % 97 == 0;
            const bool leftOnly = (d * kFilesEach + f) % 389 == 5;
            left_.addFile({name, 1, newer ? kNoon + 600 : kNoon});
            if (!leftOnly) right_.addFile({name, 1, kNoon});
            const RowView row{name, newer ? ">>" : "  ", leftOnly ? "" : name};
            all.push_back(row);
            if (newer || leftOnly) mismatches.push_back(row);
        }
    const std::size_t recordsBefore = liveContainerRecords() - rowsOf(container()).size();
    compareWholeTrees();
    const std::vector<RowView> shown = rowViewsOf(container());
    ASSERT_EQ(shown.size(), all.size());
    // The records asked for beyond the rows went back.
    EXPECT_EQ(liveContainerRecords(), recordsBefore + all.size());
    EXPECT_TRUE(shown == all) << "first difference at row "
                              << std::mismatch(shown.begin(), shown.end(), all.begin()).first -
                                     shown.begin();
    const std::string differences = std::to_string(mismatches.size()) + " differences";
    EXPECT_NE(text(IDC_SUMMARY).find(differences), std::string::npos) << text(IDC_SUMMARY);

    appState().screeningMode = MODE_ALL_MISMATCHES;
    startRefreshJob();
    waitForIdle();
    EXPECT_EQ(rowViewsOf(container()), mismatches);
    EXPECT_NE(text(IDC_SUMMARY).find(differences), std::string::npos) << text(IDC_SUMMARY);
    EXPECT_EQ(liveContainerRecords(), recordsBefore + mismatches.size());
}

// A walk that takes long shows how far it has come, and a new Ctrl+D stops it at once:
// the rows and their summaries stay as they were.
TEST_F(TreeRefreshTest, LongWalkShowsItsProgressAndStopsAtOnce) {
    left_.addFile({"first", 1, kNoon});
    right_.addFile({"first", 1, kNoon});
    left_.addFile({"sub/a", 1, kNoon});
    left_.addFile({"sub/b", 1, kNoon});
    compareWholeTrees();
    ASSERT_EQ(rowViewsOf(container()).size(), 4u) << describeRows(rowViewsOf(container()));
    const std::string leftInfo = text(IDC_LEFT_INFO);

    // The walk holds at its second directory until released. The walker that the stop
    // leaves behind outlives this test's frame: what it reads is shared.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        std::atomic<int> held{0};
        std::atomic<int> passed{0};
    };
    const auto gate = std::make_shared<Gate>();
    setTreeWalkHook([gate](const std::string& directory) {
        if (directory.empty()) return;
        ++gate->held;
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->released; });
        ++gate->passed;
    });
    const auto release = [gate] {
        {
            std::lock_guard lock(gate->mutex);
            gate->released = true;
        }
        gate->changed.notify_all();
    };
    const std::size_t recordsBefore = liveContainerRecords();
    startRefreshJob();
    const bool shown = waitFor(
        [&] { return text(IDC_SUMMARY) == "listing: 4 files in 2 directories"; }, kLongWaitMs);
    EXPECT_TRUE(shown) << text(IDC_SUMMARY);

    bool dialogShown = false;
    whenDialogShows(
        [&](QWidget* dialog) {
            dialogShown = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
        },
        kLongWaitMs);
    activateMainWindow();
    pressKey(frame(), Qt::Key_D, Qt::ControlModifier);
    const bool stopped = waitFor([&] { return !isRefreshJobRunning() && dialogShown; }, kLongWaitMs);
    // Released whatever happened, so that no walker stays held behind the test.
    release();
    setTreeWalkHook(nullptr);
    EXPECT_TRUE(waitFor([&] { return gate->passed == gate->held; }, kLongWaitMs));
    ASSERT_TRUE(stopped);
    EXPECT_EQ(gate->held.load(), 1);
    waitForIdle();
    EXPECT_EQ(text(IDC_SUMMARY), "Listing stopped.");
    EXPECT_EQ(text(IDC_LEFT_INFO), leftInfo);
    // The rows made of what was walked before the stop went back to the view.
    EXPECT_EQ(liveContainerRecords(), recordsBefore);
    EXPECT_EQ(rowViewsOf(container()).size(), 4u);
}

// What the walk could not read is told in the user's language; a reason the system
// gives stays as the system gives it.
TEST(TreeSummaryNote, TellsWhyAPathCouldNotBeReadInTheUsersLanguage) {
    TreeComparison comparison;
    comparison.failures = {{TREE_LEFT, "a/gone", treeErrorText(ENOENT)},
                           {TREE_LEFT, "b/long", "the path is longer than the system allows"},
                           {TREE_RIGHT, "c/locked", treeErrorText(EACCES)}};
    ASSERT_TRUE(loadTranslationFile(FOLVEX_GERMAN_CATALOGUE));
    const std::string note = treeSummaryNote(comparison);
    unloadTranslations();
    EXPECT_EQ(note, "nicht verglichen: 3 nicht lesbare Pfade\n"
                    "links a/gone: es ist nicht mehr da oder kein Verzeichnis mehr\n"
                    "links b/long: der Pfad ist länger, als das System erlaubt\n"
                    "rechts c/locked: " + treeErrorText(EACCES));
}

}  // namespace
