// The Select Directories dialog: browsing volumes and directories on both sides,
// and what OK and Cancel commit.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/app_state.h"
#include "platform/files.h"
#include "platform/volumes.h"
#include "resources/resource_ids.h"
#include "settings/profile_settings.h"
#include "tests/support/config_home.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/ui/dialog_input.h"
#include "ui/select_directories_dialog.h"

namespace {

using Items = std::vector<std::string>;

// The tree every case browses: two levels of directories, hidden ones among them,
// and a file that must never show as a directory.
class SelectDirectoriesTest : public ::testing::Test {
  protected:
    // Runs before each test and saves the current directory and HOME before anything changes them,
    // so that TearDown can put both back. The paths in the application state are set by the tests
    // themselves, or left empty for a first opening.
    void SetUp() override {
        resetAppState();
        savedCwd_ = queryCurrentDirectory();
        // getenv may return null, and a std::string must not be built from null. The value is
        // copied because the setenv below may invalidate the pointer.
        if (const char* home = std::getenv("HOME")) savedHome_ = home;
        for (const char* dir : {"a/b/deep", "a/c", "a/.git", ".hidden", "z"})
            tree_.addDirectory(dir);
        // The files check the filter: with them the tree's root lists only "a" and "z", and "a"
        // lists only "b" and "c".
        tree_.addFile({"a/file.txt"});
        tree_.addFile({"plain"});
        // The volume labelled "~" follows HOME, so entering it lands in the empty directory "z" of
        // this tree and not in the real home directory.
        setenv("HOME", tree_.path("z").c_str(), 1);
    }
    // Members are destroyed after TearDown, so the dialog is closed and the current directory
    // restored while tree_ still exists.
    void TearDown() override {
        // Some tests destroy the dialog themselves, so the handle is checked first.
        if (WinIsWindow(0, dlg_)) WinDestroyWindow(dlg_);
        DosSetCurrentDir(savedCwd_.c_str());
        setenv("HOME", savedHome_.c_str(), 1);
        resetAppState();
    }
    // Loads the dialog without running it, so a test can drive its controls first and then fetch
    // the result with WinProcessDlg: 1 after OK, 0 after Cancel or Escape. Whatever the dialog is
    // to show must be in the application state before this call. A second call opens a new dialog
    // and replaces dlg_.
    HWND open() {
        dlg_ = WinLoadDlg(HWND_DESKTOP, nullptr, selectDirectoriesDlgProc, 0,
                          IDD_SELECT_DIRECTORIES, nullptr);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot
        // stand in a function that returns a handle.
        EXPECT_NE(dlg_, nullptr);
        EXPECT_TRUE(showActive(dlg_));
        // The lists are filled from threads.
        for (ULONG id : {IDC_LEFT_DRIVES, IDC_RIGHT_DRIVES, IDC_LEFT_DIRS, IDC_RIGHT_DIRS})
            waitForListing(dlg_, id);
        // From here on the four lists are complete, so a test may compare or click their entries
        // at once.
        return dlg_;
    }
    std::string leftShown() const { return controlText(dlg_, IDC_LEFT_PATH); }
    std::string rightShown() const { return controlText(dlg_, IDC_RIGHT_PATH); }

    // OK stores the comparison choices in the user profile: this test's own.
    ScopedConfigHome config_;
    TempTree tree_;
    std::string savedCwd_, savedHome_;
    HWND dlg_ = nullptr;
};

// With both paths empty after the reset, opening takes the current directory for both sides and
// writes it to the committed paths at once, before any OK.
TEST_F(SelectDirectoriesTest, FirstOpeningShowsTheStartDirectoryOnBothSides) {
    // Has to come before open(), which is when the start directory is read.
    DosSetCurrentDir(tree_.path("a").c_str());
    open();
    const AppState& s = appState();
    EXPECT_EQ(s.leftPath, tree_.path("a"));
    EXPECT_EQ(s.rightPath, tree_.path("a"));
    EXPECT_EQ(leftShown(), tree_.path("a"));
    EXPECT_EQ(rightShown(), tree_.path("a"));
    // Dot-directories and files stay out; ".." leads up.
    EXPECT_EQ(listItems(dlg_, IDC_LEFT_DIRS), (Items{"..", "b", "c"}));
    EXPECT_EQ(listItems(dlg_, IDC_RIGHT_DIRS), (Items{"..", "b", "c"}));

    // The expected labels are queried at run time, since the volumes differ from machine to
    // machine. Only the first two, "/" and "~", are fixed.
    Items labels;
    for (const Volume& v : queryVolumes()) labels.push_back(v.label);
    EXPECT_EQ(listItems(dlg_, IDC_LEFT_DRIVES), labels);
    EXPECT_EQ(listItems(dlg_, IDC_RIGHT_DRIVES), labels);
    EXPECT_EQ(labels.at(0), "/");
    EXPECT_EQ(labels.at(1), "~");

    // The stored choices the first time, and the mask ready to be typed over.
    EXPECT_TRUE(isChecked(dlg_, IDC_SHOW_ALL));
    EXPECT_FALSE(isChecked(dlg_, IDC_COMPARE_BY_SIZE));
    auto* mask = qobject_cast<QLineEdit*>(widgetOfControl(dlg_, IDC_FILE_MASK));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->text().toStdString(), "*");
    // The whole text is selected, so the first key typed replaces "*" instead of adding to it.
    EXPECT_EQ(mask->selectedText().toStdString(), "*");
    EXPECT_TRUE(mask->hasFocus());
}

// Each letter reaches its own control: Alt+C the common mismatches, Alt+O the
// contents, never one for the other.
TEST_F(SelectDirectoriesTest, EachAltLetterReachesItsOwnControl) {
    // One dialog serves all eight letters, so each press starts from the state the previous one
    // left. The order matters for Alt+A: "show all" is checked at the start, and only after Alt+M
    // and Alt+C have moved the choice away does Alt+A have something to change.
    open();
    struct Letter {
        Qt::Key key;
        ULONG id;
        bool checkBox;  // toggled; a radio button is chosen
    };
    for (const Letter& letter :
         {Letter{Qt::Key_M, IDC_SHOW_MISMATCHES, false}, Letter{Qt::Key_C, IDC_SHOW_COMMON_MISMATCHES, false},
          Letter{Qt::Key_A, IDC_SHOW_ALL, false}, Letter{Qt::Key_O, IDC_COMPARE_CONTENTS, true},
          Letter{Qt::Key_T, IDC_EXACT_TIMES, true}, Letter{Qt::Key_Z, IDC_COMPARE_BY_SIZE, true},
          Letter{Qt::Key_S, IDC_INCLUDE_SUBDIRECTORIES, true},
          Letter{Qt::Key_H, IDC_SHOW_HIDDEN, true}}) {
        // All eight controls are recorded before the key is pressed, so a letter that also changes
        // a neighbour is caught, not just one that misses its own control.
        std::map<ULONG, bool> before;
        for (ULONG id : {IDC_SHOW_ALL, IDC_SHOW_MISMATCHES, IDC_SHOW_COMMON_MISMATCHES,
                         IDC_COMPARE_CONTENTS, IDC_EXACT_TIMES, IDC_COMPARE_BY_SIZE,
                         IDC_INCLUDE_SUBDIRECTORIES, IDC_SHOW_HIDDEN})
            before[id] = isChecked(dlg_, id);
        pressKey(letter.key, Qt::AltModifier);
        drainEvents();
        // Tells the five check boxes from the three radio buttons, which follow different rules
        // below.
        const auto isBox = [](ULONG id) {
            return id == IDC_COMPARE_CONTENTS || id == IDC_EXACT_TIMES ||
                   id == IDC_COMPARE_BY_SIZE || id == IDC_INCLUDE_SUBDIRECTORIES ||
                   id == IDC_SHOW_HIDDEN;
        };
        // A check box letter flips its own box and leaves the other seven controls alone. A radio
        // letter checks its button, clears the other two and leaves the boxes alone. For Alt+C
        // after Alt+M, the common mismatches become true, the mismatches fall to false and
        // IDC_SHOW_HIDDEN keeps its value.
        for (const auto& [id, was] : before) {
            bool expected = false;  // another radio button than the one chosen
            if (id == letter.id)
                expected = letter.checkBox ? !was : true;
            else if (letter.checkBox || isBox(id))
                expected = was;
            EXPECT_EQ(isChecked(dlg_, id), expected)
                << "Alt+" << char(letter.key) << ", control " << id;
        }
    }
}

// The opposite of the first opening: a state that is already filled is shown as it stands, and the
// defaults do not replace it.
TEST_F(SelectDirectoriesTest, StoredModeAndSizeFlagAreShown) {
    AppState& s = appState();
    s.leftPath = s.rightPath = tree_.root();
    s.screeningMode = MODE_COMMON_MISMATCHES;
    s.compareBySize = 1;
    s.fileMask = "*.cpp";
    open();
    EXPECT_TRUE(isChecked(dlg_, IDC_SHOW_COMMON_MISMATCHES));
    EXPECT_FALSE(isChecked(dlg_, IDC_SHOW_ALL));
    EXPECT_TRUE(isChecked(dlg_, IDC_COMPARE_BY_SIZE));
    EXPECT_EQ(controlText(dlg_, IDC_FILE_MASK), "*.cpp");
}

TEST_F(SelectDirectoriesTest, TheRootListsNoParentEntry) {
    AppState& s = appState();
    s.leftPath = "/";
    s.rightPath = tree_.root();
    open();
    const Items root = listItems(dlg_, IDC_LEFT_DIRS);
    ASSERT_FALSE(root.empty());
    // The order is that of std::string, byte by byte, so upper-case names come before lower-case
    // ones.
    EXPECT_TRUE(std::is_sorted(root.begin(), root.end()));
    for (const std::string& name : root) EXPECT_NE(name[0], '.') << name;
    // The other side is the control case: below the root ".." comes first, while ".hidden" and the
    // file "plain" are left out.
    EXPECT_EQ(listItems(dlg_, IDC_RIGHT_DIRS), (Items{"..", "a", "z"}));
    // Listing never moves the process into a directory: it would hold it busy.
    EXPECT_EQ(queryCurrentDirectory(), savedCwd_);
}

// Each step: where the side starts, the entry double-clicked, where it ends up.
struct BrowseCase {
    const char* name;
    const char* start;  // relative to the tree; "/" for the root itself
    const char* entry;  // "" picks the first component of the tree's own path
    // Resolved like start. When entry is empty this value is not used: the test builds the end
    // from the component it finds at run time.
    const char* end;
};

// The fixture is already a Test, so the parameter comes in through WithParamInterface; deriving
// from TestWithParam as well would bring in a second Test base.
class BrowseTest : public SelectDirectoriesTest, public ::testing::WithParamInterface<BrowseCase> {
  protected:
    // Turns a case's short path into a full one: "/" stays the root, "" becomes the tree's own
    // root, and "a/b" becomes that directory inside the tree.
    std::string resolve(const char* relative) const {
        if (std::string(relative) == "/") return "/";
        return std::string(relative).empty() ? tree_.root() : tree_.path(relative);
    }
};

// Browsing works on editLeftPath and editRightPath, a working copy beside the committed leftPath
// and rightPath. One double click must change the working path of its own side and nothing else.
TEST_P(BrowseTest, EnteringAnEntryMovesTheWorkingPath) {
    const BrowseCase& c = GetParam();
    AppState& s = appState();
    s.leftPath = resolve(c.start);
    s.rightPath = tree_.root();
    open();
    std::string entry = c.entry;
    std::string end = resolve(c.end);
    // For a tree at "/tmp/x", the second slash is at index 4, so three characters are taken from
    // index 1: "tmp". The end is then "/tmp".
    if (entry.empty()) {
        // From the root, the first component of the tree's path (e.g. "tmp").
        entry = tree_.root().substr(1, tree_.root().find('/', 1) - 1);
        end = "/" + entry;
    }
    ASSERT_TRUE(doubleClickItem(dlg_, IDC_LEFT_DIRS, entry)) << entry;
    EXPECT_EQ(s.editLeftPath, end);
    EXPECT_EQ(leftShown(), end);
    EXPECT_EQ(queryCurrentDirectory(), savedCwd_);
    // The other side and the committed path are untouched until OK.
    EXPECT_EQ(s.editRightPath, tree_.root());
    EXPECT_EQ(s.leftPath, resolve(c.start));
}

// The last argument names each test after its case. Google Test accepts only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Steps, BrowseTest,
                         ::testing::Values(BrowseCase{"ParentOfTwoLevels", "a/b", "..", "a"},
                                           BrowseCase{"ParentOfOneLevelIsTheTree", "a", "..", ""},
                                           BrowseCase{"SubdirectoryOfASubdirectory", "a", "b",
                                                      "a/b"},
                                           BrowseCase{"SubdirectoryOfTheRoot", "/", "", "/"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelectDirectoriesTest, ParentOfATopLevelDirectoryIsTheRoot) {
    AppState& s = appState();
    const std::string top = tree_.root().substr(0, tree_.root().find('/', 1));  // "/tmp"
    s.leftPath = top;
    s.rightPath = tree_.root();
    open();
    ASSERT_TRUE(doubleClickItem(dlg_, IDC_LEFT_DIRS, ".."));
    EXPECT_EQ(s.editLeftPath, "/");
    // The listing is that of the root now, where ".." must be gone. It cannot be empty, since it
    // holds at least the directory just left.
    EXPECT_EQ(listItems(dlg_, IDC_LEFT_DIRS).front() == "..", false);
}

TEST_F(SelectDirectoriesTest, EnteringAVolumeGoesToItsPath) {
    AppState& s = appState();
    s.leftPath = s.rightPath = tree_.path("a/b");
    open();
    ASSERT_TRUE(doubleClickItem(dlg_, IDC_RIGHT_DRIVES, "~"));
    EXPECT_EQ(s.editRightPath, tree_.path("z"));
    EXPECT_EQ(rightShown(), tree_.path("z"));
    // "z" has no subdirectories, so only the way up is listed.
    EXPECT_EQ(listItems(dlg_, IDC_RIGHT_DIRS), Items{".."});
    ASSERT_TRUE(doubleClickItem(dlg_, IDC_RIGHT_DRIVES, "/"));
    EXPECT_EQ(s.editRightPath, "/");
    EXPECT_EQ(s.editLeftPath, tree_.path("a/b"));
}

TEST_F(SelectDirectoriesTest, ASingleClickOrEnterWithoutSelectionChangesNothing) {
    AppState& s = appState();
    s.leftPath = s.rightPath = tree_.path("a");
    open();
    // The list itself is needed here, because the test clears the selection and asks for the
    // position of an entry.
    auto* dirs = qobject_cast<QListWidget*>(widgetOfControl(dlg_, IDC_LEFT_DIRS));
    dirs->setFocus();
    dirs->clearSelection();
    pressKey(Qt::Key_Return);
    EXPECT_EQ(s.editLeftPath, tree_.path("a"));
    EXPECT_TRUE(WinIsWindowVisible(dlg_));  // Enter in the list did not press OK

    // A click selects without entering.
    const auto b = dirs->findItems("b", Qt::MatchExactly);
    // visualItemRect gives coordinates within the viewport, so the click has to go to the viewport
    // and not to the list widget around it.
    QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, dirs->visualItemRect(b[0]).center());
    drainEvents();
    EXPECT_EQ(s.editLeftPath, tree_.path("a"));
    // Then Enter enters it.
    pressKey(Qt::Key_Return);
    EXPECT_EQ(s.editLeftPath, tree_.path("a/b"));
}

// Every kind of input is changed before Cancel: both paths, the mode, the size flag and the mask.
// Each starts from a value other than the one it is changed to, so a leak into the committed state
// would show.
TEST_F(SelectDirectoriesTest, CancelAfterBrowsingChangesNothing) {
    AppState& s = appState();
    s.leftPath = tree_.path("a");
    s.rightPath = tree_.path("z");
    s.fileMask = "*.txt";
    s.screeningMode = MODE_ALL_MISMATCHES;
    s.compareBySize = 0;
    open();
    ASSERT_TRUE(doubleClickItem(dlg_, IDC_LEFT_DIRS, "c"));
    ASSERT_TRUE(doubleClickItem(dlg_, IDC_RIGHT_DIRS, ".."));
    clickControl(dlg_, IDC_SHOW_ALL);
    clickControl(dlg_, IDC_COMPARE_BY_SIZE);
    qobject_cast<QLineEdit*>(widgetOfControl(dlg_, IDC_FILE_MASK))->setText("x");
    clickControl(dlg_, DID_CANCEL);
    EXPECT_EQ(WinProcessDlg(dlg_), 0u);
    EXPECT_EQ(s.leftPath, tree_.path("a"));
    EXPECT_EQ(s.rightPath, tree_.path("z"));
    EXPECT_EQ(s.fileMask, "*.txt");
    EXPECT_EQ(s.screeningMode, MODE_ALL_MISMATCHES);
    EXPECT_EQ(s.compareBySize, 0u);
    EXPECT_EQ(queryCurrentDirectory(), savedCwd_);
}

// Escape drops what was browsed, but the paths filled in at the first opening were committed by
// opening and so remain.
TEST_F(SelectDirectoriesTest, EscapeAtTheFirstOpeningKeepsTheFilledPaths) {
    DosSetCurrentDir(tree_.path("a/c").c_str());
    open();
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(WinProcessDlg(dlg_), 0u);
    EXPECT_EQ(appState().leftPath, tree_.path("a/c"));
    EXPECT_EQ(appState().rightPath, tree_.path("a/c"));
}

TEST_F(SelectDirectoriesTest, OkCommitsTheBrowsedPathsAndTheChoices) {
    AppState& s = appState();
    s.leftPath = s.rightPath = tree_.path("a");
    open();
    // The two sides move in different directions, left down to "a/b" and right up to the tree's
    // root, so mixing them up on OK would be noticed.
    ASSERT_TRUE(doubleClickItem(dlg_, IDC_LEFT_DIRS, "b"));
    ASSERT_TRUE(doubleClickItem(dlg_, IDC_RIGHT_DIRS, ".."));
    clickControl(dlg_, IDC_SHOW_MISMATCHES);
    clickControl(dlg_, IDC_COMPARE_BY_SIZE);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg_, IDC_FILE_MASK));
    // Ctrl+A selects the old mask, so the keys that follow replace it; without it the result could
    // be "*" and "*.H" joined.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "*.H");
    // In the entry field Enter presses OK, whereas in a directory list it enters the selected
    // directory.
    pressKey(Qt::Key_Return);  // the default button
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    EXPECT_EQ(s.leftPath, tree_.path("a/b"));
    EXPECT_EQ(s.rightPath, tree_.root());
    EXPECT_EQ(s.fileMask, "*.H");
    EXPECT_EQ(s.screeningMode, MODE_ALL_MISMATCHES);
    EXPECT_EQ(s.compareBySize, 1u);
}

TEST_F(SelectDirectoriesTest, ContentsAndExactTimesAreCheckedByHandAndKeptInTheProfile) {
    // The reference is used across resetAppState, so this test relies on the reset clearing the
    // state in place.
    AppState& s = appState();
    s.leftPath = s.rightPath = tree_.path("a");
    open();
    EXPECT_FALSE(isChecked(dlg_, IDC_EXACT_TIMES));
    EXPECT_FALSE(isChecked(dlg_, IDC_COMPARE_CONTENTS));
    clickControl(dlg_, IDC_EXACT_TIMES);
    clickControl(dlg_, IDC_COMPARE_CONTENTS);
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    EXPECT_EQ(s.exactTimes, 1u);
    EXPECT_EQ(s.compareContents, 1u);

    // The next run reads them back, and the dialog shows them checked.
    resetAppState();
    // The reset has wiped the flags, so values seen after this call can only come from the
    // profile. The paths are set by hand again below.
    loadComparisonChoices();
    s.leftPath = s.rightPath = tree_.path("a");
    open();
    EXPECT_TRUE(isChecked(dlg_, IDC_EXACT_TIMES));
    EXPECT_TRUE(isChecked(dlg_, IDC_COMPARE_CONTENTS));
    // The second round clears just one of the two, which shows that an unchecked box is stored too
    // and does not disturb its neighbour.
    clickControl(dlg_, IDC_EXACT_TIMES);
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    resetAppState();
    loadComparisonChoices();
    EXPECT_EQ(s.exactTimes, 0u);
    EXPECT_EQ(s.compareContents, 1u);
}

// The tree choices start off, are set by hand (Alt+X reaches the patterns), and the
// next run reads them back.
TEST_F(SelectDirectoriesTest, TreeChoicesAreSetByHandAndKeptInTheProfile) {
    AppState& s = appState();
    s.leftPath = s.rightPath = tree_.path("a");
    open();
    EXPECT_FALSE(isChecked(dlg_, IDC_INCLUDE_SUBDIRECTORIES));
    EXPECT_FALSE(isChecked(dlg_, IDC_SHOW_HIDDEN));
    EXPECT_EQ(WinQueryWindowText(WinWindowFromID(dlg_, IDC_EXCLUDE)), "");
    clickControl(dlg_, IDC_INCLUDE_SUBDIRECTORIES);
    clickControl(dlg_, IDC_SHOW_HIDDEN);
    pressKey(Qt::Key_X, Qt::AltModifier);
    drainEvents();
    // ASSERT, because the keys below go to whichever widget has the focus and would otherwise be
    // typed into the wrong control.
    ASSERT_EQ(QApplication::focusWidget(), widgetOfControl(dlg_, IDC_EXCLUDE));
    QTest::keyClicks(QApplication::focusWidget(), ".git;node_modules;build/");
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    EXPECT_EQ(s.includeSubdirectories, 1u);
    EXPECT_EQ(s.showHidden, 1u);
    // The patterns are kept exactly as typed, with the separators and the trailing slash.
    EXPECT_EQ(s.excludePatterns, ".git;node_modules;build/");

    resetAppState();
    loadComparisonChoices();
    EXPECT_EQ(s.includeSubdirectories, 1u);
    EXPECT_EQ(s.showHidden, 1u);
    EXPECT_EQ(s.excludePatterns, ".git;node_modules;build/");
    s.leftPath = s.rightPath = tree_.path("a");
    open();
    EXPECT_TRUE(isChecked(dlg_, IDC_INCLUDE_SUBDIRECTORIES));
    EXPECT_TRUE(isChecked(dlg_, IDC_SHOW_HIDDEN));
    EXPECT_EQ(WinQueryWindowText(WinWindowFromID(dlg_, IDC_EXCLUDE)), ".git;node_modules;build/");
    // Only the subdirectories are switched off. The hidden choice must survive as 1 when the
    // profile is written again.
    clickControl(dlg_, IDC_INCLUDE_SUBDIRECTORIES);
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    resetAppState();
    loadComparisonChoices();
    EXPECT_EQ(s.includeSubdirectories, 0u);
    EXPECT_EQ(s.showHidden, 1u);
}

// An empty mask is a value of its own: OK neither refuses it nor puts "*" back.
TEST_F(SelectDirectoriesTest, AnEmptiedMaskIsStoredEmpty) {
    AppState& s = appState();
    s.leftPath = s.rightPath = tree_.path("a");
    open();
    // The mask opens selected: one Delete empties it.
    pressKey(Qt::Key_Delete);
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    EXPECT_EQ(s.fileMask, "");
    EXPECT_EQ(s.leftPath, tree_.path("a"));
    EXPECT_EQ(s.screeningMode, MODE_ALL_FILES);
}

// A missing directory keeps its path on display but lists nothing, not even "..", so a volume is
// the only way on from there.
TEST_F(SelectDirectoriesTest, ACommittedPathThatIsGoneListsNothingUntilAVolumeIsEntered) {
    AppState& s = appState();
    s.leftPath = tree_.path("gone");
    s.rightPath = tree_.path("a");
    open();
    EXPECT_EQ(leftShown(), tree_.path("gone"));
    EXPECT_TRUE(listItems(dlg_, IDC_LEFT_DIRS).empty());
    EXPECT_EQ(listItems(dlg_, IDC_RIGHT_DIRS), (Items{"..", "b", "c"}));
    ASSERT_TRUE(doubleClickItem(dlg_, IDC_LEFT_DRIVES, "~"));
    EXPECT_EQ(leftShown(), tree_.path("z"));
    EXPECT_EQ(listItems(dlg_, IDC_LEFT_DIRS), Items{".."});
}

// The refresh job may change the current directory at any time: a listing names its
// directory in full.
TEST_F(SelectDirectoriesTest, ListingDoesNotDependOnTheCurrentDirectory) {
    AppState& s = appState();
    s.leftPath = tree_.path("a");
    s.rightPath = tree_.path("a/b");
    DosSetCurrentDir("/");
    open();
    EXPECT_EQ(listItems(dlg_, IDC_LEFT_DIRS), (Items{"..", "b", "c"}));
    EXPECT_EQ(listItems(dlg_, IDC_RIGHT_DIRS), (Items{"..", "deep"}));
}

// Removes a tree too deep for one path, one directory at a time.
void removeDeepTree(int parentFd, const char* name) {
    // The name is looked up relative to the parent's descriptor, so each call handles a single
    // component and the full path, too long to be named, is never built. O_DIRECTORY makes the
    // open fail for anything but a directory, which is then left alone.
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    // closedir closes the descriptor that the stream was given, so the stream gets a duplicate and
    // fd stays usable for the children.
    if (DIR* dir = fdopendir(dup(fd))) {
        // The names are copied and the stream closed before anything is removed: readdir may
        // overwrite its entry on the next call, and the directory should not change while it is
        // being read.
        std::vector<std::string> names;
        while (const dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(dir);
        for (const std::string& n : names) removeDeepTree(fd, n.c_str());
    }
    close(fd);
    // Comes after the children, since only an empty directory can be removed.
    unlinkat(parentFd, name, AT_REMOVEDIR);
}

// A directory whose full path would be longer than the platform can name is not
// entered (the alarm sounds), rather than entered under a cut path.
// A list box counts its items in 16 bits; a directory can hold far more
// subdirectories (a mail store, a cache). Each entry, however far down the list,
// enters the directory it names, not one 65,536 places higher up.
TEST_F(SelectDirectoriesTest, AnEntryFarDownALongListEntersItsOwnDirectory) {
    // On a tmpfs of its own: 70,000 directories come and go at once there.
    TmpfsMount mount("64m");
    SKIP_UNLESS_MOUNTED(mount);
    const std::string many = mount.root();
    // More than 65,536, the number of values 16 bits can hold. The names are zero-padded to five
    // digits, so sorting them as text also sorts them by number.
    constexpr int kCount = 70'000;
    char name[16];
    for (int i = 0; i < kCount; ++i) {
        std::snprintf(name, sizeof name, "d%05d", i);
        ASSERT_EQ(mkdir((many + "/" + name).c_str(), 0755), 0);
    }
    AppState& s = appState();
    s.leftPath = many;
    s.rightPath = tree_.root();
    open();
    // With ".." at position 0, d69999 stands at position 70,000, which cut to 16 bits would be
    // 4,464 and enter d04463. Position 40,001 for d40000 still fits 16 bits unsigned but would
    // turn negative as a signed number.
    for (const int i : {kCount - 1, 40'000}) {
        SCOPED_TRACE(i);
        std::snprintf(name, sizeof name, "d%05d", i);
        ASSERT_TRUE(doubleClickItem(dlg_, IDC_LEFT_DIRS, name));
        EXPECT_EQ(s.editLeftPath, many + "/" + name);
        // Going back up restores the long list for the next round.
        ASSERT_TRUE(doubleClickItem(dlg_, IDC_LEFT_DIRS, ".."));
        EXPECT_EQ(s.editLeftPath, many);
    }
}

// The directory is built so that its own path still fits but the path of its only child does not.
// The child must still be listed; entering it must sound one alarm and leave the side where it
// was.
TEST_F(SelectDirectoriesTest, ADirectoryBeyondThePathLimitIsNotEntered) {
    // Levels until the next name can no longer be joined to the path.
    std::string deep = tree_.subdirectory("deep");
    // A local object, so that the deep levels are removed even when an ASSERT leaves the test
    // early, and before the fixture's tree_ is destroyed.
    struct Cleanup {
        std::string root;
        ~Cleanup() {
            const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
            removeDeepTree(fd, "deep");
            close(fd);
        }
    } cleanup{tree_.root()};
    int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    // Each level uses up its name and a slash. With 1,000 bytes left, two levels of 250 leave 749
    // and then 498, a third leaves 247, and the last, of 97, leaves 149. The loop ends with 149 to
    // 200 bytes left, short enough for the final name to be a single component.
    while (kMaxPathLength - deep.size() > 200) {
        const std::string level(std::min<std::size_t>(250, kMaxPathLength - deep.size() - 150),
                                'd');
        ASSERT_EQ(mkdirat(fd, level.c_str(), 0755), 0);
        // The next level is opened before the current one is closed, because openat needs the
        // parent's descriptor.
        const int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        deep += "/" + level;
    }
    // The name fills all the bytes left, so the slash before it is what takes the joined path over
    // the limit.
    const std::string tooLong(kMaxPathLength - deep.size(), 'x');  // one byte over
    ASSERT_EQ(mkdirat(fd, tooLong.c_str(), 0755), 0);
    close(fd);

    int alarms = 0;
    // The handler refers to the local counter, so it is taken out again below, before the counter
    // goes out of scope.
    setAlarmHandler([&](ULONG) { ++alarms; });
    AppState& s = appState();
    s.leftPath = deep;
    s.rightPath = tree_.root();
    open();
    EXPECT_EQ(listItems(dlg_, IDC_LEFT_DIRS), (Items{"..", tooLong}));
    ASSERT_TRUE(doubleClickItem(dlg_, IDC_LEFT_DIRS, tooLong));
    setAlarmHandler(nullptr);
    EXPECT_EQ(alarms, 1);
    EXPECT_EQ(s.editLeftPath, deep);
    EXPECT_EQ(leftShown(), deep);
    // The cleanup object runs at the end of this body, ahead of TearDown, so the dialog is closed
    // here while its directory still exists.
    WinDestroyWindow(dlg_);
    DosSetCurrentDir(savedCwd_.c_str());
}

// The string is changed in place. Cutting "/a" leaves "/" and not an empty string, and cutting "/"
// changes nothing, so repeated cuts end at the root. A space is an ordinary character.
TEST(CutLastComponentTest, RemovesTheLastComponentAndKeepsTheRoot) {
    const struct {
        const char* path;
        const char* cut;
    } cases[] = {{"/a/b", "/a"}, {"/a", "/"}, {"/", "/"}, {"/a/b/c d", "/a/b"}};
    for (const auto& c : cases) {
        std::string path = c.path;
        cutLastComponent(path);
        EXPECT_EQ(path, c.cut) << c.path;
    }
}

// Without a list window the function still reports the current directory through its second
// argument. The old content of the string must be replaced, not appended to.
TEST(FillDriveListTest, WritesTheCurrentDirectoryWithoutAList) {
    TempTree tree;
    const std::string saved = queryCurrentDirectory();
    DosSetCurrentDir(tree.root().c_str());
    std::string out = "old";
    EXPECT_EQ(fillDriveList(nullptr, &out), 1u);
    EXPECT_EQ(out, tree.root());
    DosSetCurrentDir("/");
    EXPECT_EQ(fillDriveList(nullptr, &out), 1u);
    EXPECT_EQ(out, "/");
    // Leaves the directory the program started in for the tests that follow.
    DosSetCurrentDir(saved.c_str());
}

}  // namespace
