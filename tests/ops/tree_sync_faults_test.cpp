// What the file functions on whole trees meet when the trees are not what the walk
// saw, or not all of them can be reached: a directory that vanished or became a file
// between the listing and the run, an unreadable subdirectory, a path longer than the
// system allows. The part that cannot be reached is not synced and is named; the rest
// goes on, and nothing outside the trees is touched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/operation_list.h"
#include "core/tree_comparison.h"
#include "core/tree_operation.h"
#include "ops/operation_worker.h"
#include "platform/threads.h"
#include "platform/types.h"
#include "platform/window.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/process_events.h"
#include "tests/support/temp_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr std::time_t kOld = 1500000000;
constexpr std::time_t kNew = 1600000000;

// For the whole test program: a worker that ends late must never find them closed.
const HEV kProceed = processEvent();
const HEV kEnded = processEvent();

// Every path below a directory ('/' ends a directory), sorted; empty when it is gone.
std::vector<std::string> pathsBelow(const std::string& root) {
    std::vector<std::string> paths;
    if (!fs::is_directory(fs::symlink_status(root))) return paths;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it)
        paths.push_back(it->path().lexically_relative(root).string() +
                        (it->is_directory() && !it->is_symlink() ? "/" : ""));
    std::sort(paths.begin(), paths.end());
    return paths;
}

// ---- a directory changed between the listing and the run ------------------------------

class TreeSyncChangedDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        resetAppState();
        appState().proceedEvent = kProceed;
        appState().workerEndedEvent = kEnded;
        setMessageBoxHandler([this](const MessageBoxRequest& box) {
            prompts_.push_back(box.text);
            return ULONG(MBID_YES);
        });
    }
    void TearDown() override {
        setMessageBoxHandler(nullptr);
        freeOperationList(&appState().operationList);
    }

    void listTrees() {
        TreeCompareOptions options;
        options.paths[0] = files_.path("left");
        options.paths[1] = files_.path("right");
        comparison_ = std::make_unique<TreeComparison>();
        ASSERT_TRUE(compareTrees(options, comparison_.get())) << comparison_->topFailure;
        AppState& app = appState();
        app.leftPath = options.paths[0];
        app.rightPath = options.paths[1];
        app.leftList.listed = comparison_->top->identities[TREE_LEFT];
        app.rightList.listed = comparison_->top->identities[TREE_RIGHT];
    }

    // Selects by the rule and runs the function to its end, as a direct run.
    void run(USHORT rule, USHORT command) {
        AppState& app = appState();
        app.currentCommand = command;
        app.deletePermanently = 0;
        const LONG count =
            buildTreeOperationList(*comparison_, treeRowsOfRule(*comparison_, rule), command);
        ASSERT_GT(count, 0);
        app.moveByCopy = 0;
        app.progressDialog = nullptr;
        app.succeededCount = 0;
        DosResetEventSem(kEnded, nullptr);
        DosPostEventSem(kProceed);
        ASSERT_EQ(startOperationWorker(), NO_ERROR);
        // The main thread serves the worker's prompts while it waits.
        ASSERT_EQ(DosWaitEventSem(kEnded, 120000), NO_ERROR) << "the worker hangs";
        DosEnterCritSec();
        DosExitCritSec();
    }

    TempTree files_;
    std::unique_ptr<TreeComparison> comparison_;
    std::vector<std::string> prompts_;
};

// Each case lists a tree in which the function has two rows to work on, changes one
// directory, and runs: the row inside the changed directory is refused with its
// function's prompt, nothing is made or deleted in its place, and the other row is
// carried out.
TEST_F(TreeSyncChangedDirectory, TheRowsBelowAreRefusedAndTheRestGoesOn) {
    struct Case {
        const char* what;
        const char* changed;  // below the test's files
        bool becomesFile;     // else it vanishes
        USHORT rule;
        USHORT command;
        const char* prompt;  // the refused row's prompt, up to its first path
        std::vector<std::string> leftAfter, rightAfter;
    };
    const std::vector<Case> cases = {
        {"source directory vanished", "left/both", false, SEL_LEFT_NEWER, IDC_COPY_TO_RIGHT,
         "Couldn't copy ", {"one/", "one/g", "top"}, {"both/", "both/f", "top"}},
        {"source directory became a file", "left/both", true, SEL_LEFT_NEWER, IDC_COPY_TO_RIGHT,
         "Couldn't copy ", {"both", "one/", "one/g", "top"}, {"both/", "both/f", "top"}},
        {"target directory vanished", "right/both", false, SEL_LEFT_NEWER, IDC_COPY_TO_RIGHT,
         "Couldn't copy ", {"both/", "both/f", "one/", "one/g", "top"}, {"top"}},
        {"target directory became a file", "right/both", true, SEL_LEFT_NEWER, IDC_MOVE_TO_RIGHT,
         "Couldn't move ", {"both/", "both/f", "one/", "one/g"}, {"both", "top"}},
        {"one-sided directory vanished before its copy", "left/one", false, SEL_LEFT_ONLY,
         IDC_COPY_TO_RIGHT, "Couldn't copy ", {"both/", "both/f", "top"},
         {"both/", "both/f", "top"}},
        {"one-sided directory became a file before its delete", "left/one", true, SEL_LEFT_ONLY,
         IDC_LEFT_DELETE, "Couldn't delete ", {"both/", "both/f", "one"}, {"both/", "both/f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* top : {"left", "right", "outside"}) fs::remove_all(files_.path(top));
        // Newer on the left: both/f and top for the newer rules; one/ and its g for
        // the one-sided ones, with left/top alone on the left.
        files_.addFiles({fileOf("left/both/f", 3, kNew), fileOf("right/both/f", 3, kOld),
                         fileOf("left/one/g", 2, kNew), fileOf("outside/o", 1, kOld)});
        if (c.rule == SEL_LEFT_ONLY)
            files_.addFile(fileOf("left/top", 4, kNew));
        else
            files_.addFiles({fileOf("left/top", 4, kNew), fileOf("right/top", 4, kOld)});
        listTrees();
        fs::remove_all(files_.path(c.changed));
        if (c.becomesFile) writeFile(files_.path(c.changed), "in its place", 0644, kOld);
        prompts_.clear();
        run(c.rule, c.command);
        ASSERT_FALSE(prompts_.empty());
        EXPECT_EQ(prompts_.front().rfind(c.prompt + files_.path("left/"), 0), 0u) << prompts_[0];
        EXPECT_EQ(appState().succeededCount, 1u);
        const std::vector<std::string> left = pathsBelow(files_.path("left"));
        const std::vector<std::string> right = pathsBelow(files_.path("right"));
        EXPECT_EQ(left, c.leftAfter);
        EXPECT_EQ(right, c.rightAfter);
        if (c.becomesFile) {
            EXPECT_EQ(readFile(files_.path(c.changed)), "in its place");
        }
        EXPECT_EQ(pathsBelow(files_.path("outside")), std::vector<std::string>{"o"});
    }
}

// ---- what the run cannot reach, as a script meets it ------------------------------------

ChildResult folvex(const std::vector<std::string>& arguments, const std::string& home,
                   const std::vector<std::string>& prefix = {}) {
    ChildEnvironment environment;
    environment.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                         "LANG",    "LANGUAGE",        "LC_ALL"};
    environment.set = {{"HOME", home},
                       {"XDG_DATA_HOME", home + "/data"},
                       {"XDG_CONFIG_HOME", home + "/config"},
                       {"TZ", "UTC"}};
    std::vector<std::string> argv = prefix;
    argv.push_back(FOLVEX_PROGRAM);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runChild(argv, environment, 120);
}

std::string describe(const ChildResult& r) {
    return "exit " + std::to_string(r.exitStatus) + "\n--- stdout\n" + r.output + "--- stderr\n" +
           r.errors;
}

// What a run reports row by row and leaves behind where nothing changed since the
// listing: each row is reported as it went, and a row that fails changes nothing.
TEST(TreeSyncRows, EachRowIsReportedAsItWentAndAFailedOneChangesNothing) {
    struct Case {
        const char* what;
        const char* function;
        const char* inPlace;  // what takes the name "e" on the right: fifo, link
        const char* output;
        std::vector<std::string> leftAfter, rightAfter;
    };
    // The files of a made directory, grouped with one of a directory both sides have.
    const std::vector<std::string> madeAndShared = {"c/", "c/b", "n2/", "n2/sub"};
    const std::vector<Case> cases = {
        {"copy into a made directory and one of both sides", "--copy-to-right", nullptr,
         "copied c/\ncopied c/b\ncopied n2/sub\n3 copied, 0 failed\n", madeAndShared,
         madeAndShared},
        {"move into a made directory and one of both sides", "--move-to-right", nullptr,
         "moved c/\nmoved c/b\nmoved n2/sub\n3 moved, 0 failed\n", {"n2/"}, madeAndShared},
        // The listing shows neither a FIFO nor a dangling link: the name looks free.
        {"move of empty directories onto a FIFO", "--move-to-right", "fifo",
         "failed e/\nfailed e/f/\n0 moved, 2 failed\n", {"e/", "e/f/"}, {"e"}},
        {"move of empty directories onto a dangling link", "--move-to-right", "link",
         "failed e/\nfailed e/f/\n0 moved, 2 failed\n", {"e/", "e/f/"}, {"e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree files;
        const std::string home = files.subdirectory("home");
        const std::string left = files.subdirectory("left"), right = files.subdirectory("right");
        if (c.inPlace) {
            files.addDirectory("left/e/f");
            if (std::string(c.inPlace) == "fifo")
                files.addFifo("right/e");
            else
                files.addSymlink("right/e", "nowhere");
        } else {
            files.addFiles({fileOf("left/c/b", 1, kNew), fileOf("left/n2/sub", 2, kNew)});
            files.addDirectory("right/n2");
        }
        const ChildResult r =
            folvex({"--sync", "-r", "--rule", "left-only", c.function, left, right}, home);
        EXPECT_EQ(r.output, c.output) << describe(r);
        EXPECT_EQ(r.exitStatus, c.inPlace ? 1 : 0) << describe(r);
        EXPECT_EQ(pathsBelow(left), c.leftAfter);
        EXPECT_EQ(pathsBelow(right), c.rightAfter);
    }
}

// As root the program runs as nobody, for whom a directory of mode 0 is closed. The
// closed one-sided directories fail with the reason: an empty directory in their place
// would pass for their copy.
TEST(TreeSyncUnreachable, AnUnreadableSubdirectoryIsNotSyncedAndIsNamed) {
    TempTree files;
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    const std::string home = files.subdirectory("home");
    files.addFiles({fileOf("left/ok/f", 1, kNew), fileOf("left/locked/secret", 2, kNew),
                    fileOf("left/both/q", 3, kNew), fileOf("left/both/shut/s", 4, kNew)});
    files.addDirectory("right/both");
    // Whatever the umask, all but the closed directories is open to nobody.
    ::chmod(files.root().c_str(), 0755);
    for (const auto& entry : fs::recursive_directory_iterator(files.root()))
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
    if (!prefix.empty() && folvex({"--version"}, home, prefix).exitStatus != 0)
        GTEST_SKIP() << "the program cannot run as nobody here";
    for (const char* closed : {"left/locked", "left/both/shut"})
        ASSERT_EQ(::chmod(files.path(closed).c_str(), 0), 0);
    const ChildResult r = folvex({"--sync", "-r", "--rule", "left-only", "--copy-to-right",
                                  files.path("left"), files.path("right")},
                                 home, prefix);
    for (const char* closed : {"left/locked", "left/both/shut"})
        ::chmod(files.path(closed).c_str(), 0755);
    EXPECT_EQ(r.exitStatus, 1) << describe(r);
    for (const char* named : {"not compared: left locked: ", "not compared: left both/shut: "})
        EXPECT_NE(r.errors.find(named), std::string::npos) << named << "\n" << describe(r);
    EXPECT_EQ(r.output,
              "copied both/q\nfailed both/shut/\nfailed locked/\ncopied ok/\ncopied ok/f\n"
              "3 copied, 2 failed\n")
        << describe(r);
    EXPECT_EQ(pathsBelow(files.path("right")),
              (std::vector<std::string>{"both/", "both/q", "ok/", "ok/f"}));
}

// Makes a chain of directories by descriptor, deeper than a path can name, with a
// file at its bottom.
void makeChain(const std::string& top, const std::string& name, int depth) {
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << i;
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(::openat(fd, "leaf", O_WRONLY | O_CREAT, 0644));
    ::close(fd);
}

// A path cannot name the deepest entries: the chain is taken apart from the bottom.
void removeChain(const std::string& top, const std::string& name) {
    std::vector<int> fds{::open(top.c_str(), O_RDONLY | O_DIRECTORY)};
    while (fds.back() >= 0) {
        const int next = ::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (next < 0) break;
        fds.push_back(next);
    }
    ::unlinkat(fds.back(), "leaf", 0);
    for (std::size_t i = fds.size() - 1; i > 0; --i) {
        ::close(fds[i]);
        ::unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR);
    }
    ::close(fds[0]);
}

// A one-sided chain that reaches past the system's limit: what fits is copied, the
// directory beyond is named whole with its reason, nothing is made under a cut name or
// a cut path, and the row of the directory it is in fails with that reason.
TEST(TreeSyncUnreachable, APathLongerThanTheSystemAllowsIsRefusedNeverCut) {
    TempTree files;
    const std::string home = files.subdirectory("home");
    // Tops of one length, so that a level that fits on one side fits on the other.
    const std::string left = files.subdirectory("l"), right = files.subdirectory("r");
    files.addFile(fileOf("l/ok/f", 1, kNew));
    const std::string name(200, 'n');
    // 25 levels of 201 bytes pass any top's path over the limit.
    ASSERT_NO_FATAL_FAILURE(makeChain(left, name, 25));
    const ChildResult r =
        folvex({"--sync", "-r", "--rule", "left-only", "--copy-to-right", left, right}, home);
    removeChain(left, name);
    EXPECT_EQ(r.exitStatus, 1) << describe(r);
    const std::string reason = ": the path is longer than the system allows\n";
    const std::size_t start = r.errors.find("not compared: left ");
    const std::size_t end = r.errors.find(reason);
    ASSERT_NE(start, std::string::npos) << r.errors;
    ASSERT_NE(end, std::string::npos) << r.errors;
    const std::string refused = r.errors.substr(start + 19, end - start - 19);
    EXPECT_GT(left.size() + 1 + refused.size(), std::size_t(kMaxPathLength));
    EXPECT_EQ(refused.size() % (name.size() + 1), name.size()) << "a name was cut";
    // Every level that fits was made, whole; nothing beyond.
    std::size_t levels = 0;
    for (auto it = fs::recursive_directory_iterator(right); it != fs::end(it); ++it) {
        const std::string entry = it->path().filename().string();
        if (entry == "ok" || entry == "f") continue;
        EXPECT_EQ(entry, name);
        EXPECT_LE(it->path().string().size(), std::size_t(kMaxPathLength));
        ++levels;
    }
    EXPECT_EQ(levels, (refused.size() + 1) / (name.size() + 1) - 1);
    EXPECT_TRUE(fs::exists(right + "/ok/f"));
    const std::string cutRow = refused.substr(0, refused.size() - name.size());
    EXPECT_NE(r.output.find("\nfailed " + cutRow + "\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("copied " + cutRow + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.errors.find("\n" + name + reason), std::string::npos) << r.errors;
    const std::string last = "\n" + std::to_string(levels + 1) + " copied, 1 failed\n";
    EXPECT_EQ(r.output.size() - r.output.rfind(last), last.size()) << r.output;
}

}  // namespace
