// The file functions on whole trees, over real directories: the tree comparison lists
// both trees, the operation list is built from its rows by a rule, and the worker runs
// as a direct run, its prompts answered through the message box seam.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/operation_list.h"
#include "core/tree_comparison.h"
#include "core/tree_operation.h"
#include "ops/operation_worker.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "tests/support/fat_mount.h"
#include "tests/support/file_helpers.h"
#include "tests/support/process_events.h"
#include "tests/support/temp_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr std::time_t kOld = 1500000000;
constexpr std::time_t kNew = 1600000000;
constexpr const char* kAsk = ". Continue with remaining files ?";

// Events live for the whole test program: a worker that ends late must never find
// them closed.
const HEV kProceed = processEvent();
const HEV kEnded = processEvent();

// Every path below a directory with its kind ('/' ends a directory), sorted.
std::vector<std::string> treeOf(const std::string& root) {
    std::vector<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        std::string path = it->path().lexically_relative(root);
        if (it->is_symlink())
            path += " ->";
        else if (it->is_directory())
            path += '/';
        paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::time_t writeTimeOf(const std::string& path) {
    return statOf(path).st_mtime;
}

void setWriteTime(const std::string& path, std::time_t time) {
    const struct timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class TreeOperationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetAppState();
        AppState& app = appState();
        app.proceedEvent = kProceed;
        app.workerEndedEvent = kEnded;
        left = files.subdirectory("left");
        right = files.subdirectory("right");
        setMessageBoxHandler([this](const MessageBoxRequest& box) {
            prompts.push_back(box.text);
            return ULONG(MBID_YES);
        });
    }

    void TearDown() override {
        setMessageBoxHandler(nullptr);
        setTreeWalkHook(nullptr);
        freeOperationList(&appState().operationList);
    }

    // Lists both trees, as a refresh would.
    void listTrees(const std::string& leftTop, const std::string& rightTop, bool hidden = false) {
        TreeCompareOptions options;
        options.paths[0] = leftTop;
        options.paths[1] = rightTop;
        options.hidden = hidden;
        comparison = std::make_unique<TreeComparison>();
        ASSERT_TRUE(compareTrees(options, comparison.get())) << comparison->topFailure;
        AppState& app = appState();
        app.leftPath = leftTop;
        app.rightPath = rightTop;
        app.leftList.listed = comparison->top->identities[TREE_LEFT];
        app.rightList.listed = comparison->top->identities[TREE_RIGHT];
    }

    // Selects by the rule and runs the function to its end, as a direct run.
    LONG run(USHORT rule, USHORT command) {
        AppState& app = appState();
        app.currentCommand = command;
        const LONG count =
            buildTreeOperationList(*comparison, treeRowsOfRule(*comparison, rule), command);
        if (count == 0) return 0;
        app.moveByCopy = 0;
        app.progressDialog = nullptr;
        DosResetEventSem(kEnded, nullptr);
        DosPostEventSem(kProceed);
        EXPECT_EQ(startOperationWorker(), NO_ERROR);
        // The main thread serves the worker's prompts while it waits.
        EXPECT_EQ(DosWaitEventSem(kEnded, 120000), NO_ERROR) << "the worker hangs";
        DosEnterCritSec();
        DosExitCritSec();
        return count;
    }

    std::vector<std::string> shownNames() const {
        std::vector<std::string> names;
        for (const OperationItem* i = appState().operationList.first; i; i = i->next)
            names.push_back(shownNameOf(*i));
        return names;
    }

    TempTree files;
    std::string left, right;
    std::unique_ptr<TreeComparison> comparison;
    std::vector<std::string> prompts;
};

// A one-sided subtree with an empty directory, a directory of its own mode and old
// times, and a hidden file the listing passed over.
void addSubtree(TempTree& files) {
    files.addDirectory("left/src/new", 0750);
    files.addDirectory("left/src/new/empty", 0700);
    files.addFiles({fileOf("left/src/new/part.c", 4, kNew), fileOf("left/src/new/deep/er.c", 2, kNew),
                    fileOf("left/src/new/.hidden", 1, kNew), fileOf("left/src/kept.c", 3, kOld),
                    fileOf("right/src/kept.c", 3, kOld)});
    for (const char* directory : {"left/src/new/deep", "left/src/new/empty", "left/src/new"})
        setWriteTime(files.path(directory), kOld);
}

// Copy and move carry the whole subtree with its empty directories, the directories'
// modes and their times (put back after their contents); a move leaves behind only
// what the listing did not show.
TEST_F(TreeOperationsTest, CopyAndMoveCarryOneSidedSubtreesWithModesAndTimes) {
    for (const USHORT command : {IDC_COPY_TO_RIGHT, IDC_MOVE_TO_RIGHT}) {
        SCOPED_TRACE(command == IDC_COPY_TO_RIGHT ? "copy" : "move");
        fs::remove_all(left);
        fs::remove_all(right);
        addSubtree(files);
        listTrees(left, right);
        prompts.clear();
        EXPECT_EQ(run(SEL_LEFT_ONLY, command), 5);
        EXPECT_EQ(shownNames(), (std::vector<std::string>{"src/new/", "src/new/part.c",
                                                          "src/new/deep/", "src/new/deep/er.c",
                                                          "src/new/empty/"}));
        EXPECT_TRUE(prompts.empty()) << prompts.front();
        EXPECT_EQ(appState().succeededCount, 5u);
        EXPECT_EQ(treeOf(right),
                  (std::vector<std::string>{"src/", "src/kept.c", "src/new/", "src/new/deep/",
                                            "src/new/deep/er.c", "src/new/empty/",
                                            "src/new/part.c"}));
        EXPECT_EQ(modeOf(right + "/src/new"), 0750u);
        EXPECT_EQ(modeOf(right + "/src/new/empty"), 0700u);
        for (const char* directory : {"src/new", "src/new/deep", "src/new/empty"})
            EXPECT_EQ(writeTimeOf(right + "/" + directory), kOld) << directory;
        EXPECT_EQ(writeTimeOf(right + "/src/new/part.c"), kNew);
        const std::vector<std::string> leftAfter =
            command == IDC_COPY_TO_RIGHT
                ? std::vector<std::string>{"src/", "src/kept.c", "src/new/", "src/new/.hidden",
                                           "src/new/deep/", "src/new/deep/er.c", "src/new/empty/",
                                           "src/new/part.c"}
                : std::vector<std::string>{"src/", "src/kept.c", "src/new/", "src/new/.hidden"};
        EXPECT_EQ(treeOf(left), leftAfter);
    }
}

// A file row below a selected directory row is covered by it, not done twice; a
// directory and a file of one name, and a link to a directory, are refused with the
// function's prompt and why.
TEST_F(TreeOperationsTest, CoveredRowsGoOnceAndClashesAndDirectoryLinksAreRefused) {
    files.addFiles({fileOf("left/one/a", 1, kNew), fileOf("left/both", 1, kNew),
                    fileOf("right/both/inside", 1, kNew)});
    files.subdirectory("outside");
    files.addSymlink("left/link", files.path("outside"));
    listTrees(left, right);
    EXPECT_EQ(run(SEL_ALL_LEFT, IDC_COPY_TO_RIGHT), 4);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"both", "link", "one/", "one/a"}));
    EXPECT_EQ(prompts,
              (std::vector<std::string>{
                  "Couldn't copy " + left + "/both to " + right + "/both" + kAsk +
                      "\nthe name is a directory on one side and something else on the other",
                  "Couldn't copy " + left + "/link to " + right + "/link" + kAsk +
                      "\nit is a link to a directory"}));
    EXPECT_EQ(treeOf(right), (std::vector<std::string>{"both/", "both/inside", "one/", "one/a"}));
    EXPECT_TRUE(treeOf(files.path("outside")).empty());
}

// A directory the listing saw, replaced by a link (or by another directory) before
// the run: the function refuses it and reaches nothing outside the trees.
TEST_F(TreeOperationsTest, ADirectoryReplacedSinceTheListingIsRefused) {
    struct Case {
        const char* what;
        const char* replaced;  // relative to the test's files
        bool byLink;
        USHORT command;
    };
    const Case cases[] = {
        {"source directory became a link", "left/d", true, IDC_COPY_TO_RIGHT},
        {"target directory became a link", "right/d", true, IDC_COPY_TO_RIGHT},
        {"target directory became another one", "right/d", false, IDC_COPY_TO_RIGHT},
        {"deleted file's directory became a link", "left/d", true, IDC_LEFT_DELETE},
        {"moved file's directory became a link", "left/d", true, IDC_MOVE_TO_RIGHT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* top : {"left", "right", "outside", "away"}) fs::remove_all(files.path(top));
        files.addFiles({fileOf("left/d/f", 3, kNew), fileOf("right/d/f", 3, kOld),
                        fileOf("outside/f", 5, kOld)});
        fs::create_directories(files.path("right"));
        listTrees(left, right);
        fs::rename(files.path(c.replaced), files.path("away"));
        if (c.byLink)
            files.addSymlink(c.replaced, files.path("outside"));
        else
            files.addFiles({fileOf(std::string(c.replaced) + "/f", 5, kOld)});
        prompts.clear();
        const USHORT rule = c.command == IDC_LEFT_DELETE ? SEL_ALL_LEFT : SEL_LEFT_NEWER;
        EXPECT_EQ(run(rule, c.command), 1);
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_NE(prompts[0].find("\nthe directory changed since it was listed"), std::string::npos)
            << prompts[0];
        EXPECT_EQ(appState().succeededCount, 0u);
        EXPECT_EQ(statOf(files.path("outside/f")).st_size, 5) << "written outside the trees";
        EXPECT_EQ(treeOf(files.path("outside")), std::vector<std::string>{"f"});
        EXPECT_TRUE(fs::exists(files.path("away/f")));
    }
}

// A directory put in another's place between its parent's listing and its own: the
// walk lists what it opens, but the function refuses it as changed rather than write
// into a directory the listing never looked up.
TEST_F(TreeOperationsTest, ADirectorySwappedDuringTheWalkIsRefused) {
    files.addFiles({fileOf("left/d/f", 3, kNew), fileOf("right/d/f", 3, kOld)});
    const std::string swapped = files.path("left/d");
    setTreeWalkHook([&](const std::string& directory) {
        if (!directory.empty()) return;
        fs::rename(swapped, files.path("away"));
        fs::create_directory(swapped);
        writeFile(swapped + "/f", "other", 0644, kNew);
    });
    listTrees(left, right);
    EXPECT_EQ(run(SEL_LEFT_NEWER, IDC_COPY_TO_RIGHT), 1);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find("\nthe directory changed since it was listed"), std::string::npos)
        << prompts[0];
    EXPECT_EQ(appState().succeededCount, 0u);
    EXPECT_EQ(statOf(files.path("right/d/f")).st_size, 3);
}

// A directory row goes to the trash in one rename: one entry, with the restore
// information of the directory itself.
TEST_F(TreeOperationsTest, DeleteOfADirectoryRowTrashesItAsOneEntry) {
    const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
    fs::remove_all(trash);
    files.addFiles({fileOf("right/old/a", 1, kOld), fileOf("right/old/sub/b", 2, kOld)});
    files.addDirectory("right/old/empty");
    listTrees(left, right);
    EXPECT_EQ(run(SEL_RIGHT_ONLY, IDC_RIGHT_DELETE), 1);
    EXPECT_EQ(shownNames(), std::vector<std::string>{"old/"});
    EXPECT_TRUE(prompts.empty()) << prompts.front();
    EXPECT_EQ(appState().succeededCount, 1u);
    EXPECT_TRUE(treeOf(right).empty());
    EXPECT_EQ(treeOf(trash + "/files"),
              (std::vector<std::string>{"old/", "old/a", "old/empty/", "old/sub/", "old/sub/b"}));
    const std::string info = readFile(trash + "/info/old.trashinfo");
    EXPECT_NE(info.find("\nPath=" + right + "/old\n"), std::string::npos) << info;
    fs::remove_all(trash);
}

// A directory row is deleted through descriptors, to the trash or (the trash turned
// off and consent given) for good: a link inside goes as the link and what it points
// to stays; a directory that holds a read-only file is left whole either way.
TEST_F(TreeOperationsTest, DeleteOfADirectoryFollowsNoLinkAndKeepsReadOnlyFiles) {
    const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
    for (const bool permanently : {false, true}) {
        SCOPED_TRACE(permanently ? "for good" : "to the trash");
        fs::remove_all(trash);
        fs::remove_all(left);
        files.addFiles({fileOf("outside/precious", 4, kOld), fileOf("left/gone/a", 1, kOld),
                        fileOf("left/gone/sub/b", 1, kOld), fileOf("left/kept/c", 1, kOld)});
        files.addFile(TreeFile{"left/kept/deep/locked", 1, kOld, 0444});
        files.addSymlink("left/gone/sub/link", files.path("outside"));
        listTrees(left, right);
        appState().settings.deleteToTrash = permanently ? 0 : 1;
        appState().deletePermanently = permanently ? 1 : 0;
        prompts.clear();
        EXPECT_EQ(run(SEL_LEFT_ONLY, IDC_LEFT_DELETE), 2);
        EXPECT_EQ(shownNames(), (std::vector<std::string>{"gone/", "kept/"}));
        EXPECT_EQ(prompts, std::vector<std::string>{"Couldn't delete " + left + "/kept" + kAsk +
                                                    "\nit holds the read-only file kept/deep/locked"});
        EXPECT_EQ(treeOf(left), (std::vector<std::string>{"kept/", "kept/c", "kept/deep/",
                                                          "kept/deep/locked"}));
        EXPECT_EQ(treeOf(files.path("outside")), std::vector<std::string>{"precious"});
        const std::vector<std::string> trashed =
            permanently ? std::vector<std::string>{}
                        : std::vector<std::string>{"gone/", "gone/a", "gone/sub/", "gone/sub/b",
                                                   "gone/sub/link ->"};
        EXPECT_EQ(fs::exists(trash + "/files") ? treeOf(trash + "/files") : std::vector<std::string>{},
                  trashed);
    }
    fs::remove_all(trash);
}

// On a case-blind target two source directories that differ only in letter case
// cannot both be made: the second is refused, naming the one in its way.
TEST_F(TreeOperationsTest, ACaseBlindTargetRefusesASecondDirectoryOfTheSameFoldedName) {
    FatMount fat;
    SKIP_UNLESS_FAT_MOUNTED(fat);
    files.addFiles({fileOf("left/Docs/a", 1, kNew), fileOf("left/docs/b", 1, kNew)});
    listTrees(left, fat.root());
    EXPECT_EQ(run(SEL_LEFT_ONLY, IDC_COPY_TO_RIGHT), 4);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Docs/", "Docs/a", "docs/", "docs/b"}));
    ASSERT_EQ(prompts.size(), 2u);
    for (const std::string& prompt : prompts)
        EXPECT_NE(prompt.find("the target exists as Docs (its file system ignores letter case)"),
                  std::string::npos)
            << prompt;
    EXPECT_EQ(treeOf(fat.root()), (std::vector<std::string>{"Docs/", "Docs/a"}));
}

}  // namespace
