// The comparison of whole trees: which rows a pair of trees gives and in what order,
// what is passed over, and how the walk meets directories that change under it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/scan.h"
#include "core/tree_comparison.h"
#include "core/tree_patterns.h"
#include "platform/files.h"
#include "tests/support/temp_tree.h"

namespace {

namespace fs = std::filesystem;

// The two times are far enough apart that the newer side is beyond doubt.
constexpr std::time_t kOld = 1600000000;
constexpr std::time_t kNew = 1700000000;

// "L path" on the left only, "R path" on the right only, "= path marker" on both; a
// directory's path ends in '/', a link to a directory's in " ->".
std::string describe(const TreePair& pair) {
    // "=" needs an entry on both sides; otherwise the first slot tells left from right, and the
    // kind is read from the slot that is filled.
    std::string text = !pair.bothSides() ? (pair.entries[0] ? "L " : "R ") : "= ";
    text += relativePath(pair);
    const TreeKind kind = pair.kinds[pair.entries[0] ? 0 : 1];
    if (kind == TreeKind::directory) text += "/";
    if (kind == TreeKind::directoryLink) text += " ->";
    // The marker may be null, which reads as no marker. For an equal pair it is blanks only; then
    // nothing is found and the erase empties it.
    std::string marker = pair.marker ? pair.marker : "";
    marker.erase(0, marker.find_first_not_of(' '));
    if (!marker.empty()) text += " " + marker;
    return text;
}

// Reads the laid-out rows, so a comparison made with layOutRows off has to go through
// orderTreeRows first.
std::vector<std::string> rowsOf(const TreeComparison& comparison) {
    std::vector<std::string> rows;
    for (const TreePair* pair : comparison.rows) rows.push_back(describe(*pair));
    return rows;
}

// Holds both directories for the length of a test. options gives the defaults with the two roots
// filled in, and each test changes just what it is about.
struct Trees {
    TempTree left;
    TempTree right;
    TreeCompareOptions options() const {
        TreeCompareOptions o;
        o.paths[0] = left.root();
        o.paths[1] = right.root();
        return o;
    }
};

// A failed assertion ends this helper but not the test, so the checks after the call still run.
void compare(const TreeCompareOptions& options, TreeComparison* comparison) {
    ASSERT_TRUE(compareTrees(options, comparison)) << comparison->topFailure;
}

// Within a directory the files come first, then the subdirectories by name. src is on both sides
// and gets no row, while src/core, on the left only, gets one ahead of its contents.
TEST(TreeComparison, RowsComeInTreeOrderWithOneSidedSubtreesWhole) {
    Trees t;
    t.left.addFiles({fileOf("b.txt", 1, kNew), fileOf("src/main.c", 10, kNew),
                     fileOf("src/core/scan.cpp", 7, kOld), fileOf("src/core/deep/x.h", 5, kOld),
                     fileOf("src/a.c", 3, kOld)});
    t.left.addDirectory("empty");
    t.right.addFiles({fileOf("a.txt", 1, kOld), fileOf("b.txt", 1, kOld),
                      fileOf("src/main.c", 10, kOld), fileOf("src/a.c", 3, kOld)});
    TreeComparison c;
    compare(t.options(), &c);
    EXPECT_EQ(rowsOf(c),
              (std::vector<std::string>{"R a.txt", "= b.txt >>", "L empty/", "= src/a.c",
                                        "= src/main.c >>", "L src/core/", "L src/core/scan.cpp",
                                        "L src/core/deep/", "L src/core/deep/x.h"}));
    // A directory row stands for its whole subtree.
    const TreePair& core = *c.rows[5];
    // scan.cpp with 7 bytes and deep/x.h with 5 make 2 files and 12 bytes.
    EXPECT_EQ(directoryRowTotals(core).files, 2u);
    EXPECT_EQ(directoryRowTotals(core).bytes, 12u);
    // The top's totals cover the whole left tree: 1 + 10 + 7 + 5 + 3 = 26 bytes in 5 files, and
    // the directories empty, src, src/core and src/core/deep. The right side has only src.
    EXPECT_EQ(c.top->totals[0].files, 5u);
    EXPECT_EQ(c.top->totals[0].directories, 4u);
    EXPECT_EQ(c.top->totals[0].bytes, 26u);
    EXPECT_EQ(c.top->totals[1].directories, 1u);
    // Of the nine rows only src/a.c is equal, and a one-sided directory row counts as a difference
    // like its files.
    EXPECT_EQ(c.differences, 8u);
}

TEST(TreeComparison, ScreeningModesKeepOneSidedSubtreesAmongTheMismatches) {
    Trees t;
    t.left.addFiles({fileOf("same/f", 1, kOld), fileOf("new/f", 1, kOld), fileOf("d/g", 1, kNew)});
    t.right.addFiles({fileOf("same/f", 1, kOld), fileOf("d/g", 1, kOld)});
    TreeCompareOptions o = t.options();
    // Drops the equal same/f and keeps the one-sided new/ with its file.
    o.screeningMode = MODE_ALL_MISMATCHES;
    TreeComparison mismatches;
    compare(o, &mismatches);
    EXPECT_EQ(rowsOf(mismatches), (std::vector<std::string>{"= d/g >>", "L new/", "L new/f"}));
    // Only names on both sides are left now, so the subtree new/ goes as well.
    o.screeningMode = MODE_COMMON_MISMATCHES;
    TreeComparison common;
    compare(o, &common);
    EXPECT_EQ(rowsOf(common), (std::vector<std::string>{"= d/g >>"}));
}

// Each name is a directory on one side and a file on the other, once each way. The path shows the
// left kind, hence "x/" but "y", and neither file called inside becomes a row.
TEST(TreeComparison, ADirectoryAndAFileOfOneNameAreAClashThatIsNotEntered) {
    Trees t;
    t.left.addFiles({fileOf("x/inside", 1, kOld), fileOf("y", 1, kOld)});
    t.right.addFiles({fileOf("x", 1, kOld), fileOf("y/inside", 1, kOld)});
    TreeComparison c;
    compare(t.options(), &c);
    EXPECT_EQ(rowsOf(c), (std::vector<std::string>{"= x/ ><", "= y ><"}));
    EXPECT_TRUE(c.rows[0]->isClash());
    EXPECT_EQ(c.differences, 2u);
}

TEST(TreeComparison, ALinkToADirectoryIsARowOfItsOwnAndNeverEntered) {
    Trees t;
    t.left.addFiles({fileOf("real/f", 1, kOld), fileOf("file", 4, kOld)});
    // Following this link would go round without end, and the next would lead through the whole
    // file system. Both rows stand among the files, ahead of the subdirectory real.
    t.left.addSymlink("loop", ".");
    t.left.addSymlink("outside", "/");
    t.left.addSymlink("file link", "file");
    t.left.addSymlink("dangling", "nothing here");
    t.right.addFiles(
        {fileOf("real/f", 1, kOld), fileOf("file", 4, kOld), fileOf("file link", 4, kOld)});
    TreeComparison c;
    compare(t.options(), &c);
    // A link to a file counts as the file; a dangling one is passed over.
    EXPECT_EQ(rowsOf(c), (std::vector<std::string>{"= file", "= file link", "L loop ->",
                                                   "L outside ->", "= real/f"}));
    EXPECT_EQ(c.skipped[0].other, 1u);
}

TEST(TreeComparison, DirectoryNamesPairInAnotherCaseOnlyWhereAloneOnBothSides) {
    Trees t;
    t.left.addFiles(
        {fileOf("Docs/a", 1, kOld), fileOf("Src/a", 1, kOld), fileOf("src/b", 1, kOld)});
    t.right.addFiles({fileOf("docs/a", 1, kOld), fileOf("src/a", 1, kOld)});
    TreeComparison c;
    compare(t.options(), &c);
    // Docs and docs pair and their files with them; Src has a twin and stays apart.
    // Twins keep the order the directory gave them, so the rows are compared as a set.
    std::vector<std::string> rows = rowsOf(c);
    // Only the texts are sorted; c.rows keeps the tree order, so its first row is still the pair
    // from Docs.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows,
              (std::vector<std::string>{"= Docs/a", "L Src/ Aa", "L Src/a", "L src/b", "R src/a"}));
    ASSERT_EQ(c.rows.size(), 5u);
    // The row shows the left spelling, Docs, while the path for the right side must keep the name
    // that exists there.
    EXPECT_EQ(sideRelativePath(*c.rows[0], TREE_RIGHT), "docs/a");
}

// A null exclude means that no pattern is added; rows holds what is left to compare.
struct SkipCase {
    const char* name;
    bool hidden;
    const char* exclude;
    const char* mask;
    std::vector<std::string> rows;
};

// GoogleTest calls this to show the parameter in its messages, so a failing case is given by name.
void PrintTo(const SkipCase& c, std::ostream* os) {
    *os << c.name;
}

class TreeSkipping : public ::testing::TestWithParam<SkipCase> {};

TEST_P(TreeSkipping, PassesOverWhatTheOptionsSay) {
    const SkipCase& k = GetParam();
    Trees t;
    // Both sides get the same files, so each row is an equal pair and a missing row can only be
    // something passed over.
    for (TempTree* side : {&t.left, &t.right})
        side->addFiles({fileOf(".env", 1, kOld), fileOf(".git/HEAD", 1, kOld),
                        fileOf("build/out.o", 1, kOld), fileOf("src/build", 1, kOld),
                        fileOf("src/main.o", 1, kOld), fileOf("src/build.c", 1, kOld),
                        fileOf(".folvex-copy.tmp", 1, kOld), fileOf("src/.folvex-x.tmp", 1, kOld)});
    TreeCompareOptions o = t.options();
    o.hidden = k.hidden;
    if (k.exclude) addExcludePatterns(&o.excludes, k.exclude);
    o.fileMask = k.mask;
    TreeComparison c;
    compare(o, &c);
    EXPECT_EQ(rowsOf(c), k.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeSkipping,
    ::testing::Values(SkipCase{"HiddenNamesOnlyWithTheOption",
                               false,
                               nullptr,
                               "*",
                               {"= build/out.o", "= src/build", "= src/build.c", "= src/main.o"}},
                      SkipCase{"HiddenShownButNeverOwnTemporaries",
                               true,
                               nullptr,
                               "*",
                               {"= .env", "= .git/HEAD", "= build/out.o", "= src/build",
                                "= src/build.c", "= src/main.o"}},
                      SkipCase{"NameAtAnyDepth", false, "build;*.o", "*", {"= src/build.c"}},
                      SkipCase{"TrailingSlashMatchesDirectoriesOnly",
                               false,
                               "build/",
                               "*",
                               {"= src/build", "= src/build.c", "= src/main.o"}},
                      SkipCase{"SlashMeansAPathFromTheTop",
                               false,
                               "src/build;/build/out.o",
                               "*",
                               {"= src/build.c", "= src/main.o"}},
                      SkipCase{"AnchoredWildcardsStayInsideOneName",
                               false,
                               "*/build",
                               "*",
                               {"= build/out.o", "= src/build.c", "= src/main.o"}},
                      SkipCase{"TheMaskSelectsFilesNotDirectories",
                               false,
                               nullptr,
                               "*.o",
                               {"= build/out.o", "= src/main.o"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory that is passed over counts once and what it holds is not counted: .git/x and
// node_modules/y do not appear in the numbers.
TEST(TreeComparison, TheSummaryNamesWhatWasNotCompared) {
    Trees t;
    t.left.addFiles({fileOf(".a", 1, kOld), fileOf(".b", 1, kOld), fileOf(".git/x", 1, kOld),
                     fileOf("node_modules/y", 1, kOld), fileOf("z", 1, kOld)});
    t.right.addFiles({fileOf("z", 1, kOld)});
    TreeCompareOptions o = t.options();
    addExcludePatterns(&o.excludes, "node_modules");
    TreeComparison c;
    compare(o, &c);
    EXPECT_EQ(treeNotComparedNote(c),
              "not compared: 1 excluded directory, 1 hidden directory, 2 hidden files");
}

// sub exists on the left only, yet it gets no row either; it shows only in the note.
TEST(TreeComparison, OneLevelPassesOverSubdirectories) {
    Trees t;
    t.left.addFiles({fileOf("a", 1, kOld), fileOf("sub/b", 1, kOld)});
    t.right.addFiles({fileOf("a", 1, kOld)});
    TreeCompareOptions o = t.options();
    o.recursive = false;
    TreeComparison c;
    compare(o, &c);
    EXPECT_EQ(rowsOf(c), (std::vector<std::string>{"= a"}));
    EXPECT_EQ(treeNotComparedNote(c), "not compared: 1 subdirectory");
}

TEST(TreeComparison, AMissingTopFailsTheWholeComparison) {
    Trees t;
    TreeCompareOptions o = t.options();
    // Calls compareTrees directly below, since the compare helper asserts success.
    o.paths[1] = t.right.root() + "/not there";
    TreeComparison c;
    EXPECT_FALSE(compareTrees(o, &c));
    EXPECT_EQ(c.topFailure, "Couldn't get to " + o.paths[1] + " directory.");
}

// ---- directories that change under the walk ---------------------------------------

class TreeWalkFaults : public ::testing::Test {
  protected:
    // The hook stays set beyond the test, and its function refers to the test's local variables;
    // left in place, it would be called by a later walk when those are gone.
    void TearDown() override { setTreeWalkHook(nullptr); }
};

TEST_F(TreeWalkFaults, ADirectoryThatVanishesOrBecomesAFileIsReportedAndTheRestListed) {
    Trees t;
    for (TempTree* side : {&t.left, &t.right})
        side->addFiles({fileOf("top/gone/f", 1, kOld), fileOf("top/file now/f", 1, kOld),
                        fileOf("top/kept/f", 1, kOld), fileOf("other/g", 1, kOld)});
    const std::string leftTop = t.left.path("top");
    // The hook has to act when the names in top are already known but its subdirectories are not
    // yet entered. Changed any earlier, gone would simply be missing on the left and show as a
    // right-only directory.
    setTreeWalkHook([&](const std::string& directory) {
        if (directory != "top") return;
        fs::remove_all(leftTop + "/gone");
        fs::remove_all(leftTop + "/file now");
        std::FILE* f = std::fopen((leftTop + "/file now").c_str(), "w");
        std::fclose(f);
    });
    TreeComparison c;
    compare(t.options(), &c);
    // The right side still has both directories, but with the left one unreadable their files are
    // not shown as the right's alone.
    EXPECT_EQ(rowsOf(c), (std::vector<std::string>{"= other/g", "= top/kept/f"}));
    ASSERT_EQ(c.failures.size(), 2u);
    // Failures come in path order as well: "file now" before "gone".
    EXPECT_EQ(c.failures[0].path, "top/file now");
    EXPECT_EQ(c.failures[0].side, TREE_LEFT);
    EXPECT_EQ(c.failures[0].reason, "it is gone or no longer a directory");
    EXPECT_EQ(c.failures[1].path, "top/gone");
}

TEST_F(TreeWalkFaults, AStopEndsTheWalkAndSaysSo) {
    Trees t;
    std::vector<TreeFile> files;
    for (int d = 0; d < 30; ++d) files.push_back(fileOf("d" + std::to_string(d) + "/f", 1, kOld));
    t.left.addFiles(files);
    std::atomic<bool> stop{false};
    // The first directory already raises the flag. How far the walk still gets is not fixed, so
    // only an upper bound is checked below.
    setTreeWalkHook([&](const std::string&) { stop = true; });
    TreeCompareOptions o = t.options();
    o.stop = &stop;
    TreeComparison c;
    // A stopped walk still returns true; only the stopped flag tells it from a complete one.
    compare(o, &c);
    EXPECT_TRUE(c.stopped);
    // The full result would have 60 rows, one for each of the 30 left-only directories and one for
    // each file.
    EXPECT_LT(c.rows.size(), 60u);
}

// The rows can be followed in tree order while the walk runs: a directory the walk is
// not done with holds back everything after it, however far the walk has gone past.
TEST_F(TreeWalkFaults, AFollowerOnAnotherThreadGetsTheRowsInTreeOrderAsTheWalkGoes) {
    Trees t;
    for (TempTree* side : {&t.left, &t.right}) {
        side->addFile(fileOf("a", 1, kOld));
        for (int d = 0; d < 6; ++d)
            for (int f = 0; f < 2; ++f)
                side->addFile(
                    fileOf("d" + std::to_string(d) + "/e/f" + std::to_string(f), 1, kOld));
    }
    t.left.addFile(fileOf("d4/only/x", 1, kOld));
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    // Holds the walker that takes d3 until the test lets it go; the others can go past it to d4
    // and d5.
    setTreeWalkHook([&](const std::string& directory) {
        if (directory != "d3") return;
        std::unique_lock lock(mutex);
        // The condition is looked at before waiting too, so a release that comes first is not
        // missed.
        changed.wait(lock, [&] { return released; });
    });
    const auto release = [&] {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    };
    TreeWalkProgress progress;
    TreeCompareOptions o = t.options();
    // One walker is held at d3, so others are needed to show that the walk goes on past it.
    o.threads = 4;
    // The walk leaves comparison.rows empty, and the follower reads the nodes themselves while
    // they are being filled.
    o.layOutRows = false;
    o.progress = &progress;
    TreeComparison c;
    bool compared = false;
    // compared is written by this thread and read only after the join.
    std::thread walk([&] { compared = compareTrees(o, &c); });

    std::vector<std::string> followed;
    // Made once the walk has published its top, and kept across calls, so that each visit takes up
    // where the last one stopped and adds no row twice.
    std::optional<TreeOrderCursor> cursor;
    const auto follow = [&](bool walkOver) {
        if (!cursor) {
            if (!walkTop(c)) return;
            cursor.emplace(walkTop(c));
        }
        const auto add = [&](const TreePair& pair) { followed.push_back(describe(pair)); };
        // The first function gets a node whose pairs are ready and adds those without a subtree,
        // files and links; the second gets a directory pair and adds it only if it has a row of
        // its own. Together they give the files of a level ahead of its subdirectories.
        cursor->visit(
            walkOver,
            [&](const TreeNode* node) {
                for (ULONG i = 0; i < node->pairCount; ++i)
                    if (!node->pairs[i].subtree) add(node->pairs[i]);
            },
            [&](const TreePair& pair) {
                if (pair.isDirectoryRow()) add(pair);
            });
    };
    // Every directory but d3's own below it paired (d3 counts once its listing is),
    // and the follower as far as it can go.
    const std::vector<std::string> beforeHeld = {"= a",       "= d0/e/f0", "= d0/e/f1", "= d1/e/f0",
                                                 "= d1/e/f1", "= d2/e/f0", "= d2/e/f1"};
    // Bounds the waiting, so a walk that gets stuck ends in failed checks rather than a test that
    // hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // 13 directories are the top, d0 to d5, the five e outside d3, and d4/only. At that point d4
    // and d5 are done and only d3 can hold the follower back.
    while (std::chrono::steady_clock::now() < deadline &&
           (progress.directories.load() < 13 || followed.size() < beforeHeld.size())) {
        follow(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more visit with all 13 directories done, to give the follower the chance to run past d3,
    // which it must not take.
    follow(false);
    // This check must not end the test: returning here would destroy a thread that is still
    // running, with the walker waiting at d3.
    EXPECT_EQ(followed, beforeHeld);
    // Must come before the join, or the held walker and this thread would wait for each other.
    release();
    walk.join();
    ASSERT_TRUE(compared) << c.topFailure;
    // The walk is over, so nothing is held back and this one visit brings all the rows that are
    // left.
    follow(true);
    orderTreeRows(&c, MODE_ALL_FILES);
    EXPECT_EQ(followed, rowsOf(c));
    // The file a, twelve files under the six e, and d4/only with its x.
    EXPECT_EQ(followed.size(), 15u);
}

TEST(TreeWalk, AnUnreadableSubdirectoryIsReportedByPathAndTheRestListed) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every directory; the program test covers it";
    Trees t;
    for (TempTree* side : {&t.left, &t.right})
        side->addFiles({fileOf("a/locked/secret", 1, kOld), fileOf("a/open/f", 1, kOld)});
    t.right.addFile(fileOf("a/locked/only right", 1, kOld));
    // Without read and search permission the directory can still be listed by name in a, but it
    // cannot be opened.
    ASSERT_EQ(chmod(t.left.path("a/locked").c_str(), 0), 0);
    TreeComparison c;
    compareTrees(t.options(), &c);
    // Restored ahead of the checks, because a failed ASSERT returns at once and the directory must
    // be readable again to be removed.
    chmod(t.left.path("a/locked").c_str(), 0755);
    // The right side's files there are not shown as the right's only: neither side is.
    EXPECT_EQ(rowsOf(c), (std::vector<std::string>{"= a/open/f"}));
    ASSERT_EQ(c.failures.size(), 1u);
    EXPECT_EQ(c.failures[0].path, "a/locked");
}

// Makes a chain of directories by descriptor, deeper than a path can name.
void makeChain(const std::string& top, const std::string& name, int depth) {
    // Each level is made and opened relative to the descriptor of the one above, so no call is
    // given a long path.
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0) << i;
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        // Closed before the check, so the parent's descriptor is released even if the child could
        // not be opened; two are open at most.
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int file = openat(fd, "leaf", O_WRONLY | O_CREAT, 0644);
    close(file);
    close(fd);
}

void removeChain(const std::string& top, const std::string& name) {
    // rm -rf cannot name the deepest entries either; the chain is taken apart from
    // the bottom by descriptor.
    std::vector<int> fds{open(top.c_str(), O_RDONLY | O_DIRECTORY)};
    while (true) {
        // Goes down until no directory of that name is left. One descriptor per level stays open,
        // 1001 for a chain of 1000, because each directory is later removed through its parent.
        // O_NOFOLLOW keeps a link from leading out of the tree.
        const int next = openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (next < 0) break;
        fds.push_back(next);
    }
    // The file has to go first: a directory can be removed only when it is empty.
    unlinkat(fds.back(), "leaf", 0);
    // Stops at 1, so the top itself stays; it belongs to the temporary tree.
    for (std::size_t i = fds.size() - 1; i > 0; --i) {
        close(fds[i]);
        unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR);
    }
    close(fds[0]);
}

TEST(TreeWalk, ATreeAThousandDeepIsWalkedWhole) {
    Trees t;
    // The helper's own assertions end only the helper; this wrapper stops the test if the chain is
    // not complete.
    ASSERT_NO_FATAL_FAILURE(makeChain(t.left.root(), "d", 1000));
    TreeComparison c;
    compare(t.options(), &c);
    // The chain is on the left only, so each of its 1000 directories has a row, and the leaf makes
    // one more.
    ASSERT_EQ(c.rows.size(), 1001u);
    const TreePair& leaf = *c.rows.back();
    EXPECT_EQ(leaf.kinds[0], TreeKind::file);
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += "d/";
    EXPECT_EQ(relativePath(leaf), expected + "leaf");
    // The totals have to be carried up through all the levels: the first row counts the one file
    // at the very bottom.
    EXPECT_EQ(directoryRowTotals(*c.rows.front()).files, 1u);
    EXPECT_TRUE(c.failures.empty());
    removeChain(t.left.root(), "d");
}

TEST(TreeWalk, APathLongerThanTheSystemAllowsIsRefusedNeverCut) {
    Trees t;
    // 200 bytes is a valid length for a single name, so it is the whole path and not one of its
    // parts that passes the limit.
    const std::string name(200, 'n');
    // 25 levels of 201 bytes pass any top's path over the limit.
    ASSERT_NO_FATAL_FAILURE(makeChain(t.left.root(), name, 25));
    TreeComparison c;
    compare(t.options(), &c);
    // One failure for the whole rest of the chain: below the refused directory nothing is tried,
    // so the deeper levels report nothing.
    ASSERT_EQ(c.failures.size(), 1u);
    const TreeFailure& failure = c.failures[0];
    EXPECT_EQ(failure.reason, "the path is longer than the system allows");
    // The refused path is given whole, and every row's path fits.
    EXPECT_GT(t.left.root().size() + 1 + failure.path.size(), std::size_t(kMaxPathLength));
    // A path of whole names has 201 bytes for each level less the missing last slash: 20 levels
    // give 4019, which leaves 200. A path cut inside a name would leave another remainder.
    EXPECT_EQ(failure.path.size() % (name.size() + 1), name.size());
    for (const TreePair* pair : c.rows)
        EXPECT_LE(t.left.root().size() + 1 + relativePath(*pair).size(),
                  std::size_t(kMaxPathLength));
    removeChain(t.left.root(), name);
}

TEST(TreeWalk, ManyThreadsGiveTheSameRowsAsOne) {
    Trees t;
    std::vector<TreeFile> files;
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 5; ++f) {
            // The remainder spreads the 40 directories e over seven parents: with d = 9 the path
            // is d2/e9/f0.
            const std::string path =
                "d" + std::to_string(d % 7) + "/e" + std::to_string(d) + "/f" + std::to_string(f);
            files.push_back(fileOf(path, std::uint64_t(f), kOld));
        }
    t.left.addFiles(files);
    // Keeps the first 100 files, those of e0 to e19, so the right side has all seven parents but
    // only half of the directories below them.
    files.resize(files.size() / 2);
    t.right.addFiles(files);
    TreeCompareOptions one = t.options();
    one.threads = 1;
    TreeCompareOptions many = t.options();
    many.threads = 8;
    TreeComparison a, b;
    compare(one, &a);
    compare(many, &b);
    EXPECT_EQ(rowsOf(a), rowsOf(b));
    // 200 file rows and 20 rows for the left-only e20 to e39; the seven parents are on both sides
    // and add none.
    EXPECT_EQ(a.rows.size(), 200u + 20u + 0u);
}

// One walker takes the directories in tree order, deepest first, whatever order they
// were found in and on whichever side they are.
TEST_F(TreeWalkFaults, OneWalkerTakesTheDirectoriesInTreeOrder) {
    Trees t;
    t.left.addFiles({fileOf("b/x/f", 1, kOld), fileOf("b/a/f", 1, kOld),
                     fileOf("a/z/y/f", 1, kOld), fileOf("c/f", 1, kOld), fileOf("a/m/f", 1, kOld)});
    t.right.addFiles({fileOf("d/f", 1, kOld), fileOf("a/z/f", 1, kOld), fileOf("b/x/f", 1, kOld),
                      fileOf("a/z/w/f", 1, kOld)});
    std::vector<std::string> taken;
    // The list needs no lock, because a single walker calls the hook for one directory after
    // another.
    setTreeWalkHook([&](const std::string& directory) { taken.push_back(directory); });
    TreeCompareOptions o = t.options();
    o.threads = 1;
    TreeComparison c;
    compare(o, &c);
    // The subtree of a is finished before b is taken. Under a/z, w exists only on the right and y
    // only on the left, yet they are taken by name and not side by side.
    EXPECT_EQ(taken, (std::vector<std::string>{"", "a", "a/m", "a/z", "a/z/w", "a/z/y", "b",
                                               "b/a", "b/x", "c", "d"}));
}

}  // namespace
