// Select Directories takes typed and pasted paths, completes them, and offers the last
// pairs compared.
#include <gtest/gtest.h>

#include <QCompleter>
#include <QLineEdit>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "platform/files.h"
#include "resources/resource_ids.h"
#include "settings/profile_settings.h"
#include "tests/support/config_home.h"
#include "tests/support/temp_tree.h"
#include "tests/support/window_driver.h"
#include "tests/ui/dialog_input.h"
#include "ui/directory_listing.h"
#include "ui/select_directories_dialog.h"

namespace {

using Items = std::vector<std::string>;

// The second argument is the base for relative text and the third stands in for ~, so the expected
// paths depend on no real directory. Empty text stays empty instead of becoming the base. A ~
// counts only alone or before a slash, so ~other is an ordinary name. "../../../.." climbs two
// levels from /start/dir to "/" and stays there for the other two.
TEST(TypedPaths, AreMadeFull) {
    struct Case {
        const char* text;
        const char* full;
    } cases[] = {
        {"", ""},
        {"/usr/share", "/usr/share"},
        {"/usr/share/", "/usr/share"},
        {"/", "/"},
        {"~", "/home/me"},
        {"~/Music", "/home/me/Music"},
        {"~other", "/start/dir/~other"},
        {"docs", "/start/dir/docs"},
        {"./docs/../src", "/start/dir/src"},
        {"../../../..", "/"},
        {"/a//b/./c/..", "/a/b"},
        {"with space/", "/start/dir/with space"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveTypedPath(c.text, "/start/dir", "/home/me"), c.full)
            << '"' << c.text << '"';
}

TEST(RecentPairs, KeepTheLastTenNewestFirst) {
    ScopedConfigHome home;
    EXPECT_TRUE(loadRecentPairs().empty());
    // Twelve pairs go in and ten are kept, so /l0 and /l1 drop out. The line break in the right
    // path checks that a stored pair comes back whole with one inside it.
    for (int i = 0; i < 12; ++i)
        rememberRecentPair("/l" + std::to_string(i), "/r\n" + std::to_string(i));
    rememberRecentPair("/l5", "/r\n5");
    const std::vector<RecentPair> pairs = loadRecentPairs();
    ASSERT_EQ(pairs.size(), kRecentPairsKept);
    EXPECT_EQ(pairs[0], (RecentPair{"/l5", "/r\n5"})) << "the pair again goes to the top, once";
    EXPECT_EQ(pairs[1], (RecentPair{"/l11", "/r\n11"}));
    // With /l5 moved up, the order is l5, l11 to l6, l4, l3, l2, which is 1 + 6 + 3 = 10 entries.
    // Had the older /l5 stayed in the list as well, /l3 would stand at index 9.
    EXPECT_EQ(pairs[9], (RecentPair{"/l2", "/r\n2"}));
    // The same left with another right is another pair.
    rememberRecentPair("/l5", "/other");
    // The new pair is at index 0, so the older /l5 pair moves down one place instead of being
    // replaced.
    EXPECT_EQ(loadRecentPairs()[1], (RecentPair{"/l5", "/r\n5"}));
}

class SelectDirectoriesTypingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetAppState();
        // The current directory and HOME belong to the whole process, so both are saved before
        // SetUp changes them and put back in TearDown.
        savedCwd_ = queryCurrentDirectory();
        // getenv gives null for an unset variable, and a std::string must not be assigned from
        // null.
        if (const char* home = std::getenv("HOME")) savedHome_ = home;
        // b/deep is there for a half-typed name, and .git for checking that dot-directories are
        // not offered.
        for (const char* dir : {"a/b/deep", "a/c", "a/.git", "home/music"}) tree_.addDirectory(dir);
        setenv("HOME", tree_.path("home").c_str(), 1);
        // Relative text in the tests, such as "b/de", counts from this directory.
        DosSetCurrentDir(tree_.path("a").c_str());
        appState().leftPath = tree_.path("a/c");
        appState().rightPath = tree_.path("a/c");
    }
    void TearDown() override {
        // The completer test leaves its dialog open, so it is destroyed here.
        if (WinIsWindow(0, dlg_)) WinDestroyWindow(dlg_);
        DosSetCurrentDir(savedCwd_.c_str());
        setenv("HOME", savedHome_.c_str(), 1);
        resetAppState();
    }
    void open() {
        dlg_ = WinLoadDlg(HWND_DESKTOP, nullptr, selectDirectoriesDlgProc, 0,
                          IDD_SELECT_DIRECTORIES, nullptr);
        ASSERT_NE(dlg_, nullptr);
        ASSERT_TRUE(showActive(dlg_));
        // The lists are filled from threads.
        for (ULONG id : {IDC_LEFT_DRIVES, IDC_RIGHT_DRIVES, IDC_LEFT_DIRS, IDC_RIGHT_DIRS})
            waitForListing(dlg_, id);
    }
    // Gives null if the control is no line edit; type() and typeMore() use the result unchecked.
    QLineEdit* field(ULONG id) const { return qobject_cast<QLineEdit*>(widgetOfControl(dlg_, id)); }
    // Types the text into the field as a user does, after emptying it.
    void type(ULONG id, const std::string& text) {
        field(id)->clear();
        field(id)->setFocus();
        typeMore(id, text);
    }
    // Types on behind what the field holds; returns once what was typed has been looked
    // at (on a thread) and the list follows it.
    void typeMore(ULONG id, const std::string& text) {
        // Before the typed text has been taken up, the count of pending listings may still be zero
        // and the wait would end too early, so events are drained first. The second drain lets the
        // list take in the finished listing.
        QTest::keyClicks(field(id), QString::fromStdString(text));
        drainEvents();
        EXPECT_TRUE(waitFor([] { return directoryListingsPending() == 0; }));
        drainEvents();
    }

    // These are made anew for each test, before SetUp, and live until after TearDown, so both may
    // use tree_.
    ScopedConfigHome config_;
    TempTree tree_;
    std::string savedCwd_, savedHome_;
    HWND dlg_ = nullptr;
};

TEST_F(SelectDirectoriesTypingTest, TheListFollowsWhatIsTypedAndOkTakesIt) {
    open();
    EXPECT_EQ(controlText(dlg_, IDC_LEFT_PATH), tree_.path("a/c"));
    // Up from the directory shown, then elsewhere.
    type(IDC_LEFT_PATH, tree_.path("a"));
    EXPECT_EQ(listItems(dlg_, IDC_LEFT_DIRS), (Items{"..", "b", "c"}));
    type(IDC_LEFT_PATH, "~");
    // The ~ stands for the HOME that SetUp pointed at home in the tree.
    EXPECT_EQ(listItems(dlg_, IDC_LEFT_DIRS), (Items{"..", "music"}));
    // On the way to a directory the list keeps the last one it could show.
    type(IDC_RIGHT_PATH, "b/de");
    // No directory is called b/de, so the list stays at b, which holds deep.
    EXPECT_EQ(listItems(dlg_, IDC_RIGHT_DIRS), (Items{"..", "deep"}));
    typeMore(IDC_RIGHT_PATH, "ep/");
    EXPECT_EQ(listItems(dlg_, IDC_RIGHT_DIRS), (Items{".."}));
    // Browsing from a typed path goes on from there.
    ASSERT_TRUE(doubleClickItem(dlg_, IDC_LEFT_DIRS, "music"));
    EXPECT_EQ(controlText(dlg_, IDC_LEFT_PATH), tree_.path("home/music"));

    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    EXPECT_EQ(appState().leftPath, tree_.path("home/music"));
    // The field held "b/deep/"; OK stores it as a full path, without the last slash.
    EXPECT_EQ(appState().rightPath, tree_.path("a/b/deep"));
    EXPECT_EQ(loadRecentPairs().at(0),
              (RecentPair{tree_.path("home/music"), tree_.path("a/b/deep")}));
}

TEST_F(SelectDirectoriesTypingTest, APathThatNamesNoDirectoryIsStillTakenByOk) {
    open();
    type(IDC_LEFT_PATH, "gone");
    // The list still shows a/c, which has no subdirectories. Had it moved to a, b and c would
    // stand here too.
    EXPECT_EQ(listItems(dlg_, IDC_LEFT_DIRS), (Items{".."}));
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    EXPECT_EQ(appState().leftPath, tree_.path("a/gone"));
}

TEST_F(SelectDirectoriesTypingTest, TheCompleterOffersSubdirectories) {
    open();
    type(IDC_LEFT_PATH, tree_.path("a") + "/");
    QCompleter* completer = field(IDC_LEFT_PATH)->completer();
    ASSERT_NE(completer, nullptr);
    // Qt lists the directory on a thread of its own: the offer comes when it has.
    Items offered;
    EXPECT_TRUE(waitFor([&] {
        // The prefix is set again on each try, and the offers are gathered from scratch, so rows
        // seen in an earlier try are not counted twice.
        completer->setCompletionPrefix(QString::fromStdString(tree_.path("a") + "/"));
        offered.clear();
        for (int i = 0; completer->setCurrentRow(i); ++i)
            offered.push_back(completer->currentCompletion().toStdString());
        // At least two, not exactly two, so that an unwanted third offer ends the wait and shows
        // up in the comparison below.
        return offered.size() >= 2;
    }));
    EXPECT_EQ(offered, (Items{tree_.path("a/b"), tree_.path("a/c")}))
        << "no file, no dot-directory";
}

TEST_F(SelectDirectoriesTypingTest, ARecentPairFillsBothSides) {
    // Both pairs are stored before the dialog opens. The one stored last is listed first.
    rememberRecentPair(tree_.path("a/b"), tree_.path("home"));
    rememberRecentPair(tree_.path("a"), tree_.path("a/c"));
    open();
    EXPECT_EQ(listItems(dlg_, IDC_RECENT_PAIRS),
              (Items{tree_.path("a") + "  <->  " + tree_.path("a/c"),
                     tree_.path("a/b") + "  <->  " + tree_.path("home")}));
    pressKey(Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), widgetOfControl(dlg_, IDC_RECENT_PAIRS)) << "Alt+R";
    ASSERT_TRUE(doubleClickItem(dlg_, IDC_RECENT_PAIRS,
                                tree_.path("a/b") + "  <->  " + tree_.path("home")));
    EXPECT_EQ(controlText(dlg_, IDC_LEFT_PATH), tree_.path("a/b"));
    EXPECT_EQ(controlText(dlg_, IDC_RIGHT_PATH), tree_.path("home"));
    EXPECT_EQ(listItems(dlg_, IDC_RIGHT_DIRS), (Items{"..", "music"}));
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    EXPECT_EQ(appState().leftPath, tree_.path("a/b"));
    EXPECT_EQ(appState().rightPath, tree_.path("home"));
    // OK took a pair that was already known, so it moves to the top and the count stays at two.
    EXPECT_EQ(loadRecentPairs().size(), 2u);
}

}  // namespace
