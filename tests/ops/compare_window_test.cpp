// Folvex's own compare window on real files: what it says for each kind of pair, and
// stepping through the differences by key.
#include "ops/compare_window.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <string>

#include "platform/diff_view.h"
#include "platform/window.h"
#include "tests/support/temp_tree.h"
#include "tests/support/window_driver.h"

namespace {

// Opens the compare window on pairs of real files and checks the status text it settles on. A test
// hands two file descriptions or two paths to the fixture, which opens the window, waits for the
// comparison to end and returns that text. The frame_ member holds the window opened last, and
// both the status and the key presses go through it, so a window must be open before either is
// used.
class CompareWindowTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // A test may have closed the window already, and frame_ still holds the old handle then.
        if (WinIsWindow(0, frame_)) WinDestroyWindow(frame_);
        // A thread left comparing would outlive the test.
        EXPECT_TRUE(waitFor([] { return compareThreadsRunning() == 0; }, 60000));
    }

    // Opens the window on the pair and waits for the comparison to end.
    std::string compare(const TreeFile& left, const TreeFile& right) {
        // Copies, so that each side can get its own directory: two files both named a.txt become
        // left/a.txt and right/a.txt in one tree.
        TreeFile l = left, r = right;
        l.path = "left/" + l.path;
        r.path = "right/" + r.path;
        tree_.addFiles({l, r});
        return comparePaths(tree_.path(l.path), tree_.path(r.path));
    }
    std::string comparePaths(const std::string& left, const std::string& right) {
        frame_ = openCompareWindow(left, right);
        EXPECT_NE(frame_, nullptr);
        // Any text other than this one counts as the end, a failure to read included.
        EXPECT_TRUE(waitFor([&] { return status() != "Comparing..."; }, 60000));
        return status();
    }
    std::string status() const { return WinQueryWindowText(compareWindowStatus(frame_)); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        pressKey(compareWindowView(frame_), key, modifiers);
    }

    TempTree tree_;
    HWND frame_ = nullptr;
};

TreeFile text(const std::string& name, const std::string& content) {
    TreeFile f;
    f.path = name;
    // Taken from the string's length, so NUL bytes inside the content count too.
    f.size = content.size();
    f.content = content;
    return f;
}

TEST_F(CompareWindowTest, KeysStepThroughTheDifferencesAndEscapeCloses) {
    // Three differences: 2 became TWO, 6 is gone and 9 is new at the end. The local variable hides
    // the method of the same name, hence this->status() below.
    const std::string status = compare(text("a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n"),
                                       text("a.txt", "1\nTWO\n3\n4\n5\n7\n8\n9\n"));
    EXPECT_EQ(status, "Difference 1 of 3");
    // The view paints whatever rows are in sight.
    EXPECT_FALSE(widgetOfWindow(compareWindowView(frame_))->grab().isNull());
    press(Qt::Key_F7);
    EXPECT_EQ(this->status(), "Difference 2 of 3");
    press(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(this->status(), "Difference 3 of 3");
    // At the last difference the key stays put and does not wrap to the first.
    press(Qt::Key_F7);
    EXPECT_EQ(this->status(), "Difference 3 of 3");
    press(Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_EQ(this->status(), "Difference 2 of 3");
    press(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(this->status(), "Difference 1 of 3");
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !WinIsWindow(0, frame_); }));
}

TEST_F(CompareWindowTest, EachKindOfPairGetsItsOwnOutcome) {
    // The lengths are explicit because a plain C string would end at the NUL. Offsets count from
    // 0: e and X are at byte 5, and a file that merely continues the other first differs at the
    // shorter one's length, 8.
    const std::string nul("ab\0cdefg", 8), otherNul("ab\0cdXfgh", 9);
    struct Case {
        const char* name;
        TreeFile left, right;
        std::string outcome;
    } cases[] = {
        {"equal texts", text("t", "same\nlines\n"), text("t", "same\nlines\n"),
         "The files are identical."},
        {"only the last newline differs", text("t", "a\nb\n"), text("t", "a\nb"),
         "No line differs; only the line ends at the end of the files do."},
        {"binary files", text("b", nul), text("b", otherNul),
         "Left 8 bytes, right 9 bytes; they first differ at byte 5."},
        {"one binary file is the start of the other", text("b", nul), text("b", nul + "z"),
         "Left 8 bytes, right 9 bytes; they first differ at byte 8."},
        {"equal binary files", text("b", nul), text("b", nul),
         "The files are identical (8 bytes)."},
        {"not UTF-8", text("l", "caf\xe9\n"), text("l", "caf\xe8\n"),
         "Left 5 bytes, right 5 bytes; they first differ at byte 3."},
        {"one changed line", text("c", "x\n"), text("c", "y\n"), "Difference 1 of 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        TreeFile l = c.left, r = c.right;
        l.path = "l_" + l.path;
        r.path = "r_" + r.path;
        tree.addFiles({l, r});
        EXPECT_EQ(comparePaths(tree.path(l.path), tree.path(r.path)), c.outcome);
        // TearDown closes only the window opened last, so each round closes its own.
        WinDestroyWindow(frame_);
    }
}

TEST_F(CompareWindowTest, AFileThatCannotBeReadIsNamed) {
    tree_.addFile(text("here", "x\n"));
    const std::string missing = tree_.path("gone");
    const std::string outcome = comparePaths(tree_.path("here"), missing);
    // Searching backwards from position 0 matches only at the start, which leaves the reason after
    // the colon open.
    EXPECT_EQ(outcome.rfind("Couldn't read " + missing + ": ", 0), 0u) << outcome;
}

TEST_F(CompareWindowTest, ClosingWhileItComparesStopsTheThread) {
    std::string left, right;
    // Values agree only where i % 35 is below 5, so 30 of every 35 lines differ in place.
    for (int i = 0; i < 200000; ++i) {
        left += std::to_string(i % 7) + "\n";
        right += std::to_string(i % 5) + "\n";
    }
    tree_.addFiles({text("l", left), text("r", right)});
    // Opened directly, since comparePaths would wait for the comparison to end.
    frame_ = openCompareWindow(tree_.path("l"), tree_.path("r"));
    WinDestroyWindow(frame_);
    // TearDown waits for the thread, which must end without touching the window.
}

}  // namespace
