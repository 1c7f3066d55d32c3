// The command line on whole trees: the real program run as a script runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace {

// The two times are 100,000,000 seconds apart. A left file with kNew against a right one with kOld
// is the pair that gets the marker >>.
constexpr std::time_t kOld = 1600000000;
constexpr std::time_t kNew = 1700000000;

// Runs the program to its end and returns its exit status and both output streams. A prefix goes
// before the program's path, so {"/usr/bin/setpriv", ..., "--"} with {"--version"} becomes setpriv
// ... -- program --version.
ChildResult folvex(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& prefix = {}) {
    // Static, so every run in this test process shares one configuration directory, away from the
    // user's own.
    static TempTree profile;
    ChildEnvironment environment;
    // The tests match English messages, so the caller's language settings must not reach the
    // program, nor may a display that happens to be open.
    environment.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                         "LANG",    "LANGUAGE",        "LC_ALL"};
    environment.set = {{"XDG_CONFIG_HOME", profile.root()}, {"TZ", "UTC"}};
    std::vector<std::string> argv = prefix;
    argv.push_back(FOLVEX_PROGRAM);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runChild(argv, environment);
}

std::string describe(const ChildResult& r) {
    return "exit " + std::to_string(r.exitStatus) + "\n--- stdout\n" + r.output + "--- stderr\n" +
           r.errors;
}

// A project and its backup, whose only differences are below the top or hidden.
class TreeCommandLine : public ::testing::Test {
  protected:
    // Gives both sides an equal README and src/util.c, then adds the differences. Seen from the
    // top without hidden files, the trees are equal; src/new exists in work_ alone.
    void SetUp() override {
        for (TempTree* side : {&work_, &backup_})
            side->addFiles({fileOf("README", 5, kOld), fileOf("src/util.c", 3, kOld)});
        // main.c and .env keep their sizes of 10 and 2 bytes on both sides, so their times are
        // what sets them apart.
        work_.addFiles({fileOf("src/main.c", 10, kNew), fileOf(".env", 2, kNew),
                        fileOf("src/new/part.c", 4, kNew)});
        backup_.addFiles({fileOf("src/main.c", 10, kOld), fileOf(".env", 2, kOld)});
    }
    TempTree work_;
    TempTree backup_;
};

TEST_F(TreeCommandLine, OnlyTheWholeTreeSeesDifferencesBelowTheTop) {
    // The src directories are not entered and .env is hidden, which leaves README, an equal pair,
    // and so exit status 0.
    const ChildResult flat = folvex({"--compare", work_.root(), backup_.root()});
    EXPECT_EQ(flat.exitStatus, 0) << describe(flat);
    const ChildResult tree = folvex({"--compare", "-r", work_.root(), backup_.root()});
    ASSERT_EQ(tree.exitStatus, 1) << describe(tree);
    EXPECT_NE(tree.output.find("src/main.c"), std::string::npos) << tree.output;
    // The two hidden files are the .env of each side: the count is per file, not per name.
    EXPECT_NE(tree.output.find("not compared: 2 hidden files"), std::string::npos) << tree.output;
}

TEST_F(TreeCommandLine, JsonRowsCarryTheirPathsAndKinds) {
    // The bare name util.c also excludes the file inside src, while --hidden brings .env in as a
    // row.
    const ChildResult r = folvex({"--compare", "--recursive", "--hidden", "--exclude", "util.c",
                                  "--format", "json", work_.root(), backup_.root()});
    ASSERT_EQ(r.exitStatus, 1) << describe(r);
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(r.output)).object();
    std::vector<std::string> rows;
    for (const QJsonValue row : json["rows"].toArray()) {
        const QJsonObject o = row.toObject();
        rows.push_back(o["path"].toString().toStdString() + " " +
                       o["kind"].toString().toStdString() + " " +
                       o["marker"].toString().toStdString());
    }
    // The marker is empty for an equal pair and for a one-sided row, hence the trailing spaces.
    // src has no row of its own because both sides have it; src/new has one because only the left
    // does.
    EXPECT_EQ(rows, (std::vector<std::string>{".env file >>", "README file ", "src/main.c file >>",
                                              "src/new directory ", "src/new/part.c file "}));
    // The four files are .env, README, src/main.c and src/new/part.c, and the two directories are
    // src and src/new. The excluded util.c is counted apart.
    const QJsonObject left = json["left"].toObject();
    EXPECT_EQ(left["files"].toInt(), 4);
    EXPECT_EQ(left["directories"].toInt(), 2);
    EXPECT_EQ(left["not_compared"].toObject()["excluded_files"].toInt(), 1);
    const QJsonObject directoryRow = json["rows"].toArray()[3].toObject()["left"].toObject();
    EXPECT_EQ(directoryRow["files"].toInt(), 1);
    EXPECT_EQ(directoryRow["bytes"].toInt(), 4);
}

TEST_F(TreeCommandLine, ContentsDecideBelowTheTopToo) {
    // The two pairs are opposites: "same" has equal bytes under different times, "other" has abcd
    // against abce with equal size and time, which only reading the bytes can tell apart.
    TreeFile same = fileOf("deep/er/same", 4, kNew);
    same.content = "abcd";
    TreeFile sameOld = same;
    sameOld.mtime = kOld;
    TreeFile other = fileOf("deep/er/other", 4, kOld);
    other.content = "abcd";
    TreeFile otherChanged = other;
    otherChanged.content = "abce";
    work_.addFiles({same, other});
    backup_.addFiles({sameOld, otherChanged});
    // With --show mismatches an equal pair gives no row, so the absence of a path shows that the
    // pair was found equal.
    const ChildResult r = folvex({"--compare", "-r", "--contents", "--show", "mismatches",
                                  "--format", "csv", work_.root(), backup_.root()});
    ASSERT_EQ(r.exitStatus, 1) << describe(r);
    // Same bytes under other times are equal; other bytes under equal times are <>.
    EXPECT_EQ(r.output.find("deep/er/same"), std::string::npos) << r.output;
    // A csv row starts with the left name and size; the marker stands directly before the right
    // name.
    EXPECT_NE(r.output.find("deep/er/other,4,"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(",<>,deep/er/other,"), std::string::npos) << r.output;
}

// More rows than one piece of the parallel output holds: the pieces keep their order.
TEST(TreeCommandLineOutput, ManyRowsComeOutWholeAndInTreeOrder) {
    // The right tree stays empty, so every directory is one-sided and gets a row: 40 directories
    // with 500 files each make 40 * 501 = 20040 rows.
    TempTree left, right;
    std::vector<std::string> expected;
    for (int d = 0; d < 40; ++d) {
        // Zero padding makes the order of the names the order of the loops: d02 sorts before d10.
        // The longest name, d39/f499, takes 9 bytes with its terminator.
        char directory[8];
        std::snprintf(directory, sizeof directory, "d%02d", d);
        expected.push_back(std::string(directory) + "/");
        std::vector<TreeFile> files;
        for (int f = 0; f < 500; ++f) {
            char name[16];
            std::snprintf(name, sizeof name, "%s/f%03d", directory, f);
            files.push_back(fileOf(name, 0, kOld));
            expected.push_back(name);
        }
        left.addFiles(files);
    }
    const ChildResult r = folvex({"--compare", "-r", "--format", "csv", left.root(), right.root()});
    ASSERT_EQ(r.exitStatus, 1) << r.errors;
    std::vector<std::string> names;
    // Skips the header line. Without any newline, npos + 1 wraps to 0, the loop ends at once and
    // the comparison with the expected names fails.
    std::size_t start = r.output.find('\n') + 1;
    // Takes the text before the first comma of each line. This is enough because the generated
    // names hold no comma or quote.
    for (std::size_t end; (end = r.output.find('\n', start)) != std::string::npos; start = end + 1)
        names.push_back(r.output.substr(start, r.output.find(',', start) - start));
    EXPECT_EQ(names, expected);
    // One table: the summaries are on standard error, where a csv reader does not trip.
    EXPECT_EQ(r.output.find("\n\n"), std::string::npos);
    EXPECT_NE(r.errors.find(" differences\n"), std::string::npos) << r.errors;
}

TEST_F(TreeCommandLine, EqualTreesExitZero) {
    const ChildResult r =
        folvex({"--compare", "-r", "--format", "csv", backup_.root(), backup_.root()});
    EXPECT_EQ(r.exitStatus, 0) << describe(r);
}

// As root the program is run as nobody, for whom a directory of mode 0 is closed.
TEST_F(TreeCommandLine, AnUnreadableSubdirectoryIsNamedAndTheExitSaysTheComparisonIsIncomplete) {
    std::vector<std::string> prefix;
    // Root can read a directory of mode 0, so the expected failure would not occur. For an
    // ordinary user the prefix stays empty.
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        // The program must be reachable for nobody (a clone under /root is not).
        const ChildResult probe = folvex({"--version"}, prefix);
        if (probe.exitStatus != 0)
            GTEST_SKIP() << "the program cannot run as nobody here: " << probe.errors;
    }
    // The file is equal on both sides and adds no difference, so the closed directory alone
    // accounts for the exit status 2.
    work_.addFile(fileOf("src/locked/secret", 1, kOld));
    backup_.addFile(fileOf("src/locked/secret", 1, kOld));
    // Whatever the umask, everything but the locked directory is open to nobody.
    for (TempTree* side : {&work_, &backup_}) {
        // The iterator does not give the top directory itself, so that one is opened here.
        chmod(side->root().c_str(), 0755);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(side->root()))
            chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    }
    // Must follow the loop above, which would open the directory again.
    ASSERT_EQ(chmod(work_.path("src/locked").c_str(), 0), 0);
    const ChildResult r = folvex({"--compare", "-r", work_.root(), backup_.root()}, prefix);
    // Opened again before the checks, since a failing ASSERT leaves the test at once and a closed
    // directory cannot be emptied by an ordinary user.
    chmod(work_.path("src/locked").c_str(), 0755);
    // An incomplete comparison outranks a found difference: src/main.c differs and is still
    // listed, yet the status is 2 and not 1.
    ASSERT_EQ(r.exitStatus, 2) << describe(r);
    EXPECT_NE(r.errors.find("not compared: left src/locked: "), std::string::npos) << r.errors;
    EXPECT_NE(r.output.find("src/main.c"), std::string::npos) << r.output;
}

TEST_F(TreeCommandLine, AnEmptyExclusionIsRefused) {
    // No test creates "a" or "b"; the message checked below shows that the pattern is what was
    // refused.
    const ChildResult r = folvex({"--compare", "--exclude", "", "a", "b"});
    EXPECT_EQ(r.exitStatus, 2) << describe(r);
    EXPECT_NE(r.errors.find("--exclude needs a pattern"), std::string::npos) << r.errors;
}

// --sync -r: one line per file or directory row by its path from the top, and the
// last line counts; a dry run lists the same and touches nothing.
TEST_F(TreeCommandLine, SyncWorksOnTheRowsOfTheWholeTrees) {
    // The rule takes the rows of src/new and its file. src/main.c exists on both sides and is left
    // alone, though it differs.
    const std::vector<std::string> sync = {"--sync", "-r", "--rule", "left-only",
                                           "--copy-to-right", work_.root(), backup_.root()};
    std::vector<std::string> dryRun = sync;
    // Goes in right after --sync, so both runs have otherwise the same arguments.
    dryRun.insert(dryRun.begin() + 1, "--dry-run");
    const ChildResult listed = folvex(dryRun);
    ASSERT_EQ(listed.exitStatus, 0) << describe(listed);
    EXPECT_EQ(listed.output,
              "would copy src/new/\nwould copy src/new/part.c\n"
              "2 entries would be copied (dry run: nothing was changed)\n");
    EXPECT_FALSE(std::filesystem::exists(backup_.path("src/new")));

    const ChildResult done = folvex(sync);
    ASSERT_EQ(done.exitStatus, 0) << describe(done);
    EXPECT_EQ(done.output, "copied src/new/\ncopied src/new/part.c\n2 copied, 0 failed\n");
    // src/main.c is still a mismatch after the copy, so the test looks for the copied names and
    // not for exit status 0.
    const ChildResult after =
        folvex({"--compare", "-r", "--show", "mismatches", "--format", "csv", work_.root(),
                backup_.root()});
    EXPECT_EQ(after.output.find("src/new"), std::string::npos) << after.output;
}

// A directory and a file of one name is a row no function writes through: it fails
// with its prompt and reason, the rest goes on, and the run exits 1.
TEST(TreeCommandLineSync, RefusesAClashRowWithItsReason) {
    // "thing" is a file on the left and a directory on the right. It comes before new/ in tree
    // order, so the two copies after it show that the run goes on past a failure.
    TempTree left, right;
    left.addFiles({fileOf("thing", 1, kNew), fileOf("new/a", 1, kNew)});
    right.addFile(fileOf("thing/inside", 1, kOld));
    const ChildResult r =
        folvex({"--sync", "-r", "--rule", "left", "--copy-to-right", left.root(), right.root()});
    EXPECT_EQ(r.exitStatus, 1) << describe(r);
    EXPECT_EQ(r.output, "failed thing\ncopied new/\ncopied new/a\n2 copied, 1 failed\n");
    EXPECT_NE(r.errors.find("Couldn't copy " + left.path("thing") + " to " + right.path("thing") +
                            ". Continue with remaining files ?"),
              std::string::npos)
        << r.errors;
    EXPECT_NE(r.errors.find("\nthe name is a directory on one side and something else on the other"),
              std::string::npos)
        << r.errors;
    // The directory on the right must not have been replaced by the file.
    EXPECT_TRUE(std::filesystem::is_directory(right.path("thing")));
}

}  // namespace
