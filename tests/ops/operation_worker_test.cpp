// The operation worker over real directories. The test stands in for the progress
// dialog: an object window records the posts, the test drives proceedEvent, and the
// prompts are answered through the message box seam.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/operation_list.h"
#include "core/scan.h"
#include "ops/compare_window.h"
#include "ops/operation_worker.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "tests/support/file_helpers.h"
#include "tests/support/process_events.h"
#include "tests/support/scoped_programs.h"
#include "tests/support/temp_tree.h"
#include "tests/support/window_driver.h"
#include "tests/support/tmpfs_mount.h"

namespace {

namespace fs = std::filesystem;

// Two posts are equal when the message and both parameters match. For the report before a file,
// mp1 is the address of the item's name, so it is compared as a pointer and not as text: an
// expected post matches when it is built from the same OperationItem the worker ran on, with its
// name not reassigned in between.
struct Post {
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    bool operator==(const Post&) const = default;
};

// Used by the test framework to print posts when a comparison fails. Anything that is neither DONE
// nor FILE_BYTES prints as PROGRESS, which holds because the recorder stores just these three
// messages; a fourth kind would need its own name here.
std::ostream& operator<<(std::ostream& out, const Post& p) {
    const char* name = p.msg == WMU_OPERATION_DONE       ? "DONE"
                       : p.msg == WMU_OPERATION_FILE_BYTES ? "FILE_BYTES"
                                                           : "PROGRESS";
    return out << name << "(" << p.mp1 << "," << p.mp2 << ")";
}

// Global because the window procedure is a plain function and cannot reach the fixture. It
// outlives a test, so SetUp clears it, and a test with several runs clears it itself where it
// compares the whole sequence.
std::vector<Post> gPosts;

// Counts the runs that have reported their end so far. start() takes this number as a baseline and
// waitForEnd() waits for it to grow, so gPosts must be cleared before start() and not while a run
// is going on, or the count may not pass the baseline.
std::size_t doneCount() {
    return std::size_t(std::count_if(gPosts.begin(), gPosts.end(),
                                     [](const Post& p) { return p.msg == WMU_OPERATION_DONE; }));
}

// Stores the worker's three messages in the order they arrive and leaves all others to the default
// procedure. The posts arrive while the test's thread serves events, so a test has to wait through
// serveFor, serveUntil or waitForEnd before it looks at gPosts.
MRESULT progressRecorderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WMU_OPERATION_PROGRESS:
        case WMU_OPERATION_FILE_BYTES:
        case WMU_OPERATION_DONE: gPosts.push_back({msg, mp1, mp2}); return 0;
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Events live for the whole test program: a worker that ends late must never find
// them closed.
const HEV kProceedEvent = processEvent();
// Reset by start() before each run and waited for in waitForEnd(), so the end of an earlier run is
// not taken for that of the current one.
const HEV kWorkerEndedEvent = processEvent();
// A wait on it can end only by its timeout, which makes it a plain delay during which events are
// served.
const HEV kNeverPosted = processEvent();

// Lets the main thread serve posts and sends for a moment.
void serveFor(ULONG ms) {
    DosWaitEventSem(kNeverPosted, ms);
}

// Polls in up to 4000 rounds of 5 ms, about 20 seconds, and then returns the condition's last
// value, so false means it timed out. The condition is tested before the first wait and once more
// at the end; it has to bear being called repeatedly.
bool serveUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 4000 && !done(); ++i) serveFor(5);
    return done();
}

// Every entry of a directory, hidden ones included, sorted.
std::vector<std::string> listing(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(directory)) names.push_back(e.path().filename());
    // The order in which a directory iterator yields entries is unspecified; without sorting,
    // comparisons with fixed lists would depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

// The common tail of the failure prompts. The worker puts a line break and the reason after it, so
// the tests build a full prompt as text + kAsk + "\n" + reason.
constexpr const char* kAsk = ". Continue with remaining files ?";

// Gives each test two empty directories, a recording dialog window and scripted prompt answers. A
// test writes files, fills the operation list with setList, runs a command through runToEnd (or
// start and waitForEnd where it must step in during the run) and then checks the files, prompts,
// gPosts and succeededCount.
class OperationWorkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come first: the fields set below would be lost if the state were reset after
        // them.
        resetAppState();
        AppState& app = appState();
        app.proceedEvent = kProceedEvent;
        app.workerEndedEvent = kWorkerEndedEvent;
        // Two arbitrary but different values, so that a check of ptrCurrent tells which pointer
        // the run left behind.
        app.ptrArrow = 11;
        app.ptrWait = 22;
        left = tree.subdirectory("left");
        right = tree.subdirectory("right");
        app.leftPath = left;
        app.rightPath = right;
        gPosts.clear();
        WinRegisterClass(0, "ProgressRecorder", progressRecorderProc, 0, 0);
        dialog = WinCreateWindow(HWND_OBJECT, "ProgressRecorder", "", 0, 0, 0, 0, 0, nullptr,
                                 HWND_TOP, 1, nullptr, nullptr);
        // A fatal failure in SetUp keeps the test body from running, so no test posts to a window
        // that does not exist.
        ASSERT_NE(dialog, nullptr);
        // Stands for the user at each prompt. The text is recorded first, then onPrompt runs while
        // the worker still waits for its answer, and then the next scripted answer is taken. With
        // no answers left the reply is Yes, so a run goes on after a failure unless the test says
        // otherwise.
        setMessageBoxHandler([this](const MessageBoxRequest& box) {
            prompts.push_back(box.text);
            EXPECT_EQ(box.title, "Folvex");
            EXPECT_EQ(box.owner, HWND_DESKTOP);
            EXPECT_EQ(box.style, MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE);
            if (onPrompt) onPrompt();
            if (answers.empty()) return MBID_YES;
            const ULONG answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }

    void TearDown() override {
        // The handler refers to this fixture object, so it must be gone before the object is
        // destroyed; handlers set by the tests refer to their locals in the same way.
        setMessageBoxHandler(nullptr);
        setOpenObjectHandler(nullptr);
        clearList();
        WinDestroyWindow(dialog);
    }

    void clearList() {
        OperationItem* item = appState().operationList.first;
        while (item) {
            // The link is read before the item is deleted, because it lives inside the item.
            OperationItem* next = item->next;
            delete item;
            item = next;
        }
        // Resets the whole head, the byte total included; freeing the items alone would leave the
        // head pointing at deleted memory.
        appState().operationList = {};
    }

    // paired: the rows show a file of the same name on the other side as well.
    void setList(const std::vector<std::string>& names, bool paired = false) {
        // link is the address of the pointer to fill next, first the head's and then each item's
        // own, so the first item needs no special case. The head is overwritten, so an existing
        // list must be freed before this is called again.
        OperationItem** link = &appState().operationList.first;
        // The sizes are made up and have nothing to do with the files on disk. They differ so that
        // each report can be matched to its item: {"a.txt", "b.txt"} get 100 and 101, and
        // byteTotal grows by 201.
        ULONGLONG size = 100;
        for (const std::string& name : names) {
            *link = new OperationItem;
            (*link)->size = size++;
            (*link)->name = name;
            if (paired) (*link)->partnerName = name;
            appState().operationList.byteTotal += (*link)->size;
            link = &(*link)->next;
        }
    }

    // Walks the list without looking for its end, so index must be below the number of items.
    const OperationItem* item(int index) const {
        const OperationItem* i = appState().operationList.first;
        while (index-- > 0) i = i->next;
        return i;
    }

    // What the progress dialog does before it starts the worker, or what the main
    // window does for a direct run.
    void start(USHORT command, bool withDialog, bool paused = false) {
        AppState& app = appState();
        app.currentCommand = command;
        app.progressDialog = withDialog ? dialog : nullptr;
        // With a dialog the flag is raised before the thread starts, and a 0 seen by the worker
        // then means Cancel. A direct run leaves the flag as it is, because there the worker
        // raises it.
        if (withDialog) app.continueFlag = 1;
        // Both this reset and the baseline below must come before the worker starts; a short run
        // could otherwise end first, and its end event or DONE post would be missed.
        DosResetEventSem(kWorkerEndedEvent, nullptr);
        donesBefore = doneCount();
        // With the event reset the worker finishes its first file and then waits at the file
        // boundary until the test posts the event. Otherwise it is posted here, which also undoes
        // a pause left by an earlier run.
        if (paused)
            DosResetEventSem(kProceedEvent, nullptr);
        else
            DosPostEventSem(kProceedEvent);
        // A fatal assertion leaves only this function. The caller goes on, and waitForEnd() then
        // fails on its own timeout.
        ASSERT_EQ(startOperationWorker(), NO_ERROR);
    }

    // The main thread keeps serving the worker's prompts and posts while it waits.
    void waitForEnd() {
        // The limit of 30 seconds turns a stuck worker into a failure with a message rather than a
        // test program that does not end. The wait itself serves events, which the worker needs in
        // order to get its prompts answered.
        ASSERT_EQ(DosWaitEventSem(kWorkerEndedEvent, 30000), NO_ERROR) << "the worker hangs";
        // The worker leaves its end sequence before anyone else can enter it.
        DosEnterCritSec();
        DosExitCritSec();
        EXPECT_FALSE(isOperationWorkerRunning());
        // The posts travel as events; the worker made its last one before it ended.
        if (appState().progressDialog) serveUntil([this] { return doneCount() > donesBefore; });
    }

    // Runs a command from start to end without a pause. By default there is no dialog, so nothing
    // is posted and gPosts stays as it was; tests that check reports pass true.
    void runToEnd(USHORT command, bool withDialog = false) {
        start(command, withDialog);
        waitForEnd();
    }

    // The first report of a file: the name's address and the item's size. The address stays good
    // as long as the item lives and its name is not assigned anew.
    static Post progressBefore(const OperationItem* i) {
        return {WMU_OPERATION_PROGRESS, MPFROMP(i->name.c_str()), MPFROMSIZE(i->size)};
    }
    // The second report of a file, told from the first by its null name. It follows a failed file
    // as well as one that succeeded.
    static Post progressAfter(const OperationItem* i) {
        return {WMU_OPERATION_PROGRESS, 0, MPFROMSIZE(i->size)};
    }
    static Post done() { return {WMU_OPERATION_DONE, 0, 0}; }

  public:
    // Public so that the cases of a table can reach them.
    TempTree tree;
    std::string left, right;
    HWND dialog = nullptr;
    std::vector<std::string> prompts;
    // Answers for the coming prompts, front first; each prompt takes one.
    std::deque<ULONG> answers;
    // Called while a prompt is up, before its answer is given. Tests use it to press Cancel or to
    // look at the directories at that moment.
    std::function<void()> onPrompt;
    // The number of DONE posts before the current run, set by start(). A test that starts the
    // worker by hand has to set it too, since waitForEnd() relies on it.
    std::size_t donesBefore = 0;
};

TEST_F(OperationWorkerTest, CopyReplacesKeepsTimesAndReportsEveryFileToTheDialog) {
    const std::time_t newer = localTime(2024, 5, 6, 7, 8, 9);
    writeFile(left + "/a.txt", "new", 0640, newer);
    writeFile(left + "/b.txt", "bee", 0644, newer);
    writeFile(right + "/a.txt", "old", 0644, localTime(2020, 1, 1));
    setList({"a.txt", "b.txt"});
    // a.txt already exists on the right, so its row names a partner; b.txt has none and is created
    // new.
    appState().operationList.first->partnerName = "a.txt";

    runToEnd(IDC_COPY_TO_RIGHT, true);

    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(readFile(right + "/a.txt"), "new");
    EXPECT_EQ(fs::last_write_time(right + "/a.txt"), fs::last_write_time(left + "/a.txt"));
    EXPECT_EQ(modeOf(right + "/a.txt"), 0640u);
    EXPECT_EQ(readFile(right + "/b.txt"), "bee");
    EXPECT_EQ(appState().succeededCount, 2u);
    EXPECT_EQ(appState().continueFlag, 0u);
    // 11 is the arrow set in SetUp, so the wait pointer (22) is not left in place after the run.
    EXPECT_EQ(appState().ptrCurrent, 11u);
    EXPECT_EQ(gPosts, (std::vector<Post>{progressBefore(item(0)), progressAfter(item(0)),
                                         progressBefore(item(1)), progressAfter(item(1)), done()}));
    // The comparison above matched addresses; this shows that the address leads to the text of the
    // second name.
    EXPECT_STREQ(PVOIDFROMMP<const char>(gPosts[2].mp1), "b.txt");
}

// Names pair without regard to case; the copy must replace the partner, not put a
// second file of another case beside it.
TEST_F(OperationWorkerTest, CopyOntoAPartnerOfOtherCaseReplacesThePartner) {
    writeFile(left + "/Report.doc", "new");
    writeFile(right + "/report.doc", "old");
    setList({"Report.doc"});
    appState().operationList.first->partnerName = "report.doc";

    runToEnd(IDC_COPY_TO_RIGHT);

    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(readFile(right + "/report.doc"), "new");
    // This can hold only where the file system tells case apart; elsewhere both names would find
    // the same file.
    EXPECT_FALSE(fs::exists(right + "/Report.doc"));
}

TEST_F(OperationWorkerTest, DirectRunPostsNothingAndRaisesTheFlagItself) {
    writeFile(left + "/a.txt", "new");
    setList({"a.txt"});
    // start() leaves the flag alone without a dialog, so the worker begins with 0, the value that
    // stops a run under a dialog. That the file is copied shows the worker raised it.
    appState().continueFlag = 0;
    runToEnd(IDC_COPY_TO_RIGHT, false);
    EXPECT_EQ(readFile(right + "/a.txt"), "new");
    // Posts arrive later than they are sent. Without a moment of serving, the list could be empty
    // merely because nothing had been delivered yet.
    serveFor(20);
    EXPECT_TRUE(gPosts.empty());
}

TEST_F(OperationWorkerTest, EachFailureAsksWithItsPromptNamingFullPathsAndWhy) {
    // arrange and prompt take the fixture because the paths are known only when the test runs. The
    // table is built once, and each case starts with two empty directories, so a case whose
    // arrange does nothing is one where the file is missing.
    struct Case {
        const char* name;
        USHORT command;
        std::function<void(OperationWorkerTest&)> arrange;
        std::function<std::string(const OperationWorkerTest&)> prompt;
        std::string reason;  // the line below the prompt's own text
    };
    // Taken from the C library and not written out, because its wording depends on the platform
    // and locale.
    const std::string missing = std::strerror(ENOENT);
    const std::vector<Case> cases = {
        {"copy onto a read-only target", IDC_COPY_TO_RIGHT,
         [](auto& t) {
             writeFile(t.left + "/a.txt", "new");
             writeFile(t.right + "/a.txt", "old", 0444);
         },
         [](auto& t) {
             return "Couldn't copy " + t.left + "/a.txt to " + t.right + "/a.txt" + kAsk;
         },
         "the target is read-only"},
        {"copy of a source deleted after the scan", IDC_COPY_TO_LEFT, [](auto&) {},
         [](auto& t) {
             return "Couldn't copy " + t.right + "/a.txt to " + t.left + "/a.txt" + kAsk;
         },
         missing},
        {"move onto a read-only target", IDC_MOVE_TO_RIGHT,
         [](auto& t) {
             writeFile(t.left + "/a.txt", "new");
             writeFile(t.right + "/a.txt", "old", 0444);
         },
         [](auto& t) {
             return "Couldn't move " + t.left + "/a.txt to " + t.right + "/a.txt" + kAsk;
         },
         "the target is read-only"},
        {"delete of a read-only file", IDC_LEFT_DELETE,
         [](auto& t) { writeFile(t.left + "/a.txt", "keep", 0444); },
         [](auto& t) { return "Couldn't delete " + t.left + "/a.txt" + kAsk; },
         "the file is read-only"},
        {"a file in the root directory", IDC_COMPARE,
         [](auto&) {
             // The name must join the root as "/a.txt", without a second slash. Both the file and
             // the program are missing here, and the expected reason is that of the file, so the
             // source is looked at before the program. The case needs a machine that has no
             // /a.txt.
             appState().leftPath = "/";
             appState().settings.compareProgram = "no-such-compare";
         },
         [](auto& t) {
             return "Couldn't compare /a.txt and " + t.right + "/a.txt with no-such-compare" + kAsk;
         },
         missing},
        {"protect of a missing file", IDC_RIGHT_PROTECT, [](auto&) {},
         [](auto& t) { return "Couldn't protect " + t.right + "/a.txt" + kAsk; }, missing},
        {"unprotect of a missing file", IDC_LEFT_UNPROTECT, [](auto&) {},
         [](auto& t) { return "Couldn't remove protection on " + t.left + "/a.txt" + kAsk; },
         missing},
        {"open of a missing file", IDC_RIGHT_OPEN, [](auto&) {},
         [](auto& t) { return "Couldn't open " + t.right + "/a.txt" + kAsk; }, missing},
        {"edit with a missing editor", IDC_LEFT_EDIT,
         [](auto& t) {
             writeFile(t.left + "/a.txt", "x");
             appState().settings.editorProgram = "no-such-editor";
         },
         [](auto& t) { return "Couldn't edit " + t.left + "/a.txt with no-such-editor" + kAsk; },
         "the program was not found"},
        {"compare with a missing program", IDC_COMPARE,
         [](auto& t) {
             // Only the left file exists, yet the reason given is the missing program: a missing
             // right file is not what stops a compare.
             writeFile(t.left + "/a.txt", "x");
             appState().settings.compareProgram = "no-such-compare";
         },
         [](auto& t) {
             return "Couldn't compare " + t.left + "/a.txt and " + t.right +
                    "/a.txt with no-such-compare" + kAsk;
         },
         "the program was not found"},
    };
    setList({"a.txt"});
    for (const Case& c : cases) {
        // The root directory case changes leftPath; setting it back here keeps the later cases in
        // the temporary tree.
        appState().leftPath = left;
        c.arrange(*this);
        prompts.clear();
        runToEnd(c.command);
        // Comparing the whole vector also checks that there was exactly one prompt. It is answered
        // Yes by default, and as the list has one item the run then ends.
        EXPECT_EQ(prompts, std::vector<std::string>{c.prompt(*this) + "\n" + c.reason}) << c.name;
        EXPECT_EQ(appState().succeededCount, 0u) << c.name;
        fs::remove_all(left);
        fs::remove_all(right);
        fs::create_directory(left);
        fs::create_directory(right);
    }
}

TEST_F(OperationWorkerTest, RefusedTargetsAreLeftAsTheyWere) {
    writeFile(left + "/a.txt", "new");
    writeFile(right + "/a.txt", "old", 0444);
    setList({"a.txt"});
    runToEnd(IDC_COPY_TO_RIGHT);
    runToEnd(IDC_MOVE_TO_RIGHT);
    // prompts is not cleared between the runs, so this is one refusal for the copy and one for the
    // move.
    EXPECT_EQ(prompts.size(), 2u);
    EXPECT_EQ(readFile(right + "/a.txt"), "old");
    EXPECT_EQ(readFile(left + "/a.txt"), "new");
}

TEST_F(OperationWorkerTest, PathThatWouldNotFitIsRefusedOnlyWhereItIsUsed) {
    writeFile(left + "/abc", "x");
    setList({"abc"});
    // The directory alone is 1 + (kMaxPathLength - 3) characters, two below kMaxPathLength. With
    // "/abc" added it is two above, so it is the joined path that does not fit and not the
    // directory.
    const std::string longDir = "/" + std::string(kMaxPathLength - 3, 'd');
    appState().rightPath = longDir;
    runToEnd(IDC_COPY_TO_RIGHT);
    EXPECT_EQ(prompts, std::vector<std::string>{"Couldn't copy " + left + "/abc to " + longDir +
                                                "/abc" + kAsk + "\nthe path is too long"});
    // Delete does not use the target path, so its length does not matter.
    prompts.clear();
    // rightPath is still the long one, which is the point of this second run.
    runToEnd(IDC_LEFT_DELETE);
    EXPECT_TRUE(prompts.empty());
    EXPECT_FALSE(fs::exists(left + "/abc"));
}

TEST_F(OperationWorkerTest, MoveOnOneDeviceRenames) {
    writeFile(left + "/m.txt", "moved");
    struct stat before {};
    stat((left + "/m.txt").c_str(), &before);
    setList({"m.txt"});
    runToEnd(IDC_MOVE_TO_RIGHT, true);
    struct stat after {};
    ASSERT_EQ(stat((right + "/m.txt").c_str(), &after), 0);
    // A rename keeps the inode number, while a copy would have made a new file; this tells the two
    // ways of moving apart when the contents cannot.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(fs::exists(left + "/m.txt"));
    EXPECT_EQ(appState().succeededCount, 1u);
}

TEST_F(OperationWorkerTest, MoveAcrossDevicesCopiesThenDeletes) {
    TmpfsMount other("1m");
    // Mounting may not be possible where the tests run, and without a second file system there is
    // nothing to check here.
    SKIP_UNLESS_MOUNTED(other);
    const std::time_t when = localTime(2023, 3, 3, 3, 3, 4);
    setList({"m.txt"});
    // Without moveByCopy the rename is tried first and reports the other device.
    for (ULONG moveByCopy : {0u, 1u}) {
        writeFile(left + "/m.txt", "moved", 0600, when);
        appState().moveByCopy = moveByCopy;
        appState().rightPath = other.root();
        runToEnd(IDC_MOVE_TO_RIGHT, true);
        EXPECT_TRUE(prompts.empty()) << moveByCopy;
        EXPECT_FALSE(fs::exists(left + "/m.txt")) << moveByCopy;
        EXPECT_EQ(readFile(other.path("m.txt")), "moved") << moveByCopy;
        struct stat st {};
        stat(other.path("m.txt").c_str(), &st);
        EXPECT_EQ(st.st_mtime, when) << moveByCopy;
        EXPECT_EQ(appState().succeededCount, 1u) << moveByCopy;
        // Clears the target for the second round, whose list names no partner for the file.
        fs::remove(other.path("m.txt"));
    }
}

TEST_F(OperationWorkerTest, MoveWhoseDeleteFailsLeavesBothFilesAndAsks) {
    // A read-only file can be read and so copied, but the worker refuses to delete it. The move
    // thus gets halfway: the copy stays, the source stays, and the file does not count as moved.
    writeFile(left + "/m.txt", "read-only source", 0444);
    setList({"m.txt"});
    appState().moveByCopy = 1;
    runToEnd(IDC_MOVE_TO_RIGHT, true);
    EXPECT_EQ(prompts, std::vector<std::string>{"Couldn't move " + left + "/m.txt to " + right +
                                                "/m.txt" + kAsk + "\nthe file is read-only"});
    EXPECT_EQ(readFile(left + "/m.txt"), "read-only source");
    EXPECT_EQ(readFile(right + "/m.txt"), "read-only source");
    EXPECT_EQ(appState().succeededCount, 0u);
}

TEST_F(OperationWorkerTest, MoveByCopyOntoTheSameDirectoryKeepsTheOnlyCopy) {
    writeFile(left + "/m.txt", "only copy");
    setList({"m.txt"});
    // Source and target are now the same file. Copying it and then deleting the source would
    // destroy the only copy, so the move has to fail with a prompt.
    appState().rightPath = left;
    appState().moveByCopy = 1;
    runToEnd(IDC_MOVE_TO_RIGHT, true);
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(readFile(left + "/m.txt"), "only copy");
}

TEST_F(OperationWorkerTest, DeleteProtectAndUnprotectChangeOnlyWhatTheyShould) {
    const std::time_t when = localTime(2022, 2, 2, 2, 2, 2);
    // The umask decides which write bits unprotect gives back, so it is fixed for the expected
    // modes to hold. It belongs to the whole process and is restored below.
    const mode_t oldMask = umask(022);
    writeFile(left + "/del.txt", "x", 0644);
    writeFile(left + "/pro.txt", "x", 0754, when);
    writeFile(left + "/unp.txt", "x", 0550, when);
    setList({"del.txt"});
    runToEnd(IDC_LEFT_DELETE, true);
    EXPECT_FALSE(fs::exists(left + "/del.txt"));
    EXPECT_EQ(appState().succeededCount, 1u);

    // Reuses the one list item under another name. This changes the name's address, which does no
    // harm as the test compares no posts.
    appState().operationList.first->name = "pro.txt";
    runToEnd(IDC_LEFT_PROTECT, true);
    // Protect clears the write bits and leaves the rest: 0754 has one, the owner's, and becomes
    // 0554.
    EXPECT_EQ(modeOf(left + "/pro.txt"), 0554u);
    EXPECT_EQ(appState().succeededCount, 1u);

    appState().operationList.first->name = "unp.txt";
    runToEnd(IDC_LEFT_UNPROTECT, true);
    // Unprotect adds the write bits the umask lets through: with 022 that is the owner's alone, so
    // 0550 becomes 0750 and not 0770.
    EXPECT_EQ(modeOf(left + "/unp.txt"), 0750u);
    EXPECT_EQ(appState().succeededCount, 1u);
    umask(oldMask);

    for (const char* name : {"/pro.txt", "/unp.txt"}) {
        struct stat st {};
        stat((left + name).c_str(), &st);
        // Changing the mode must leave the modification time as it was. It was set to a whole
        // second, so the fraction has to be zero too.
        EXPECT_EQ(st.st_mtime, when) << name;
        EXPECT_EQ(st.st_mtim.tv_nsec, 0) << name;
    }
    EXPECT_TRUE(prompts.empty());
}

TEST_F(OperationWorkerTest, AnswerToAFailureDecidesWhetherTheOtherFilesAreTouched) {
    // The first file is missing; the nine after it could be copied.
    std::vector<std::string> names = {"missing.txt"};
    for (int i = 1; i <= 9; ++i) {
        names.push_back("f" + std::to_string(i));
        writeFile(left + "/" + names.back(), "x");
    }
    setList(names);
    // No ends the run at the first file, so none of the nine is copied; Yes skips the missing one,
    // and all nine are.
    struct Case {
        ULONG answer;
        ULONG copied;
    } cases[] = {{MBID_NO, 0}, {MBID_YES, 9}};
    for (const Case& c : cases) {
        // Removes the copies of an earlier round, so that what is counted below comes from this
        // run. Removing a file that is not there is no error.
        for (int i = 1; i <= 9; ++i) fs::remove(right + "/f" + std::to_string(i));
        prompts.clear();
        gPosts.clear();
        answers = {c.answer};
        runToEnd(IDC_COPY_TO_RIGHT, true);
        EXPECT_EQ(prompts.size(), 1u);
        EXPECT_EQ(appState().succeededCount, c.copied);
        EXPECT_EQ(std::distance(fs::directory_iterator(right), fs::directory_iterator()),
                  long(c.copied));
        if (c.answer == MBID_NO) {
            // The file that failed still gets its second report before the end.
            EXPECT_EQ(gPosts,
                      (std::vector<Post>{progressBefore(item(0)), progressAfter(item(0)), done()}));
        }
    }
}

TEST_F(OperationWorkerTest, CancelStaysInForceWhateverThePromptAnswers) {
    std::vector<std::string> names = {"missing.txt", "f1", "f2"};
    writeFile(left + "/f1", "x");
    writeFile(left + "/f2", "x");
    setList(names);
    // Cancel pressed while the prompt is up; then the user answers Yes.
    onPrompt = [] { appState().continueFlag = 0; };
    runToEnd(IDC_COPY_TO_RIGHT, true);
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_FALSE(fs::exists(right + "/f1"));

    // Cancel before the thread ran: nothing is reported and nothing done.
    onPrompt = nullptr;
    gPosts.clear();
    // start() is not used here because it sets continueFlag to 1 when there is a dialog. The steps
    // that waitForEnd() relies on, the reset of the event and the new baseline, are repeated by
    // hand.
    appState().currentCommand = IDC_COPY_TO_RIGHT;
    appState().progressDialog = dialog;
    appState().continueFlag = 0;
    DosResetEventSem(kWorkerEndedEvent, nullptr);
    donesBefore = doneCount();
    ASSERT_EQ(startOperationWorker(), NO_ERROR);
    waitForEnd();
    // Even a run cancelled before its first file posts DONE; the dialog would otherwise not learn
    // that it ended.
    EXPECT_EQ(gPosts, std::vector<Post>{done()});
    EXPECT_FALSE(fs::exists(right + "/f1"));
}

// Copies and moves between file systems with several files in flight, as where a side
// is far away: each failure is asked about at its own file, in list order, and a Cancel
// given at a prompt puts nothing more of the group in place.
TEST_F(OperationWorkerTest, FilesInFlightAreReportedAndAskedAboutInListOrder) {
    struct Case {
        const char* what;
        USHORT command;
        const char* verb;
    };
    constexpr Case kCases[] = {{"copy", IDC_COPY_TO_RIGHT, "copy"},
                               {"move", IDC_MOVE_TO_RIGHT, "move"}};
    // Out of f0 to f11, f3 meets a read-only file at its target and f7 no longer exists at its
    // source. The names f3 and f7 are written out below, so they must be changed together with
    // these numbers.
    constexpr int kFiles = 12, kReadOnlyTarget = 3, kVanished = 7;
    for (const Case& c : kCases) {
        for (const bool cancel : {false, true}) {
            const std::string what = std::string(c.what) + (cancel ? ", cancelled" : "");
            // Every combination gets directories of its own, so nothing of an earlier round has to
            // be removed.
            const std::string l = tree.subdirectory(what + "-left");
            const std::string r = tree.subdirectory(what + "-right");
            appState().leftPath = l;
            appState().rightPath = r;
            std::vector<std::string> names;
            for (int i = 0; i < kFiles; ++i) {
                names.push_back("f" + std::to_string(i));
                writeFile(l + "/" + names.back(), "content " + std::to_string(i));
            }
            writeFile(r + "/f3", "read-only", 0444);
            clearList();
            setList(names);
            OperationItem* readOnly = appState().operationList.first;
            for (int i = 0; i < kReadOnlyTarget; ++i) readOnly = readOnly->next;
            readOnly->partnerName = "f3";
            fs::remove(l + "/f7");  // gone since the listing
            // Makes a move go by copy and delete although both directories are on one device,
            // where a rename would leave nothing in flight.
            appState().moveByCopy = 1;
            prompts.clear();
            gPosts.clear();
            onPrompt = cancel ? std::function<void()>([] { appState().continueFlag = 0; })
                              : std::function<void()>();
            // A switch for the whole process, on for this run only. A fatal assertion inside
            // runToEnd leaves just the helper, so the line that turns it off is reached in any
            // case.
            setCopiesInFlightEverywhere(true);
            runToEnd(c.command, true);
            setCopiesInFlightEverywhere(false);
            onPrompt = nullptr;

            const std::string prefix = std::string("Couldn't ") + c.verb + " ";
            ASSERT_EQ(prompts.size(), cancel ? 1u : 2u) << what;
            EXPECT_EQ(prompts[0], prefix + l + "/f3 to " + r + "/f3" + kAsk +
                                      "\nthe target is read-only")
                << what;
            // Only the start of the second prompt is checked, up to the question; the reason after
            // it is left open.
            if (!cancel) {
                EXPECT_EQ(prompts[1].rfind(prefix + l + "/f7 to " + r + "/f7" + kAsk, 0), 0u)
                    << what << ": " << prompts[1];
            }
            // Every file reported before and after, in list order, up to where it stopped.
            const int reached = cancel ? kReadOnlyTarget + 1 : kFiles;
            std::vector<Post> expected;
            for (int i = 0; i < reached; ++i) {
                expected.push_back(progressBefore(item(i)));
                expected.push_back(progressAfter(item(i)));
            }
            expected.push_back(done());
            std::vector<Post> reports;
            // Posts about bytes inside a file depend on timing, so they are left out before the
            // order is compared.
            for (const Post& p : gPosts)
                if (p.msg != WMU_OPERATION_FILE_BYTES) reports.push_back(p);
            EXPECT_EQ(reports, expected) << what;
            // With Cancel f0, f1 and f2 succeed; without it all but f3 and f7 do, which is 10 of
            // 12.
            EXPECT_EQ(appState().succeededCount, ULONG(cancel ? 3 : kFiles - 2)) << what;

            // f3 is in both lists: the read-only file was in the target from the beginning, and
            // the source file stays because its move failed.
            std::vector<std::string> inTarget, leftBehind = {"f3"};
            for (int i = 0; i < kFiles; ++i) {
                const std::string name = "f" + std::to_string(i);
                if (i == kVanished) continue;
                // After a Cancel the target holds f0 to f3; otherwise all names but f7.
                if (i == kReadOnlyTarget || !cancel || i < kReadOnlyTarget) inTarget.push_back(name);
                // After a cancelled move the source still holds f3 and every later file but f7,
                // even those whose copies were under way.
                if (cancel && i > kReadOnlyTarget) leftBehind.push_back(name);
            }
            // Sorted as text, to match listing(): f10 and f11 come before f2.
            std::sort(inTarget.begin(), inTarget.end());
            std::sort(leftBehind.begin(), leftBehind.end());
            // listing() includes hidden entries, so this also shows that no temporary file is left
            // in the target.
            EXPECT_EQ(listing(r), inTarget) << what;
            EXPECT_EQ(readFile(r + "/f3"), "read-only") << what;
            if (c.command == IDC_MOVE_TO_RIGHT) {
                EXPECT_EQ(listing(l), leftBehind) << what;
            }
        }
    }
}

TEST_F(OperationWorkerTest, PauseHoldsTheRunAtTheFileBoundaryAndRefusesASecondRun) {
    writeFile(left + "/f1", "1");
    writeFile(left + "/f2", "2");
    setList({"f1", "f2"});
    start(IDC_COPY_TO_RIGHT, true, /*paused=*/true);
    // Two posts are the reports before and after f1; the worker is now at the boundary before f2.
    ASSERT_TRUE(serveUntil([] { return gPosts.size() >= 2; }));
    // Gives a worker that ignored the pause time to go on, so that the unchanged count below means
    // something.
    serveFor(100);
    EXPECT_EQ(gPosts.size(), 2u);
    EXPECT_TRUE(fs::exists(right + "/f1"));
    EXPECT_FALSE(fs::exists(right + "/f2"));
    EXPECT_TRUE(isOperationWorkerRunning());
    // The paused run still owns the list and the shared state, so a second start is refused and
    // not queued.
    EXPECT_EQ(startOperationWorker(), ERROR_BUSY);

    DosPostEventSem(kProceedEvent);  // Resume
    waitForEnd();
    EXPECT_TRUE(fs::exists(right + "/f2"));
    // Two reports for each of the two files, and DONE.
    EXPECT_EQ(gPosts.size(), 5u);
}

TEST_F(OperationWorkerTest, PauseDuringTheLastFileHoldsTheEndOfTheRun) {
    writeFile(left + "/only", "1");
    setList({"only"});
    start(IDC_COPY_TO_RIGHT, true, /*paused=*/true);
    ASSERT_TRUE(serveUntil([] { return gPosts.size() >= 2; }));
    // The only file is finished and reported, but the run must not count as ended while it is
    // paused. The wait is expected to time out.
    EXPECT_EQ(DosWaitEventSem(kWorkerEndedEvent, 100), ERROR_TIMEOUT);
    EXPECT_EQ(gPosts.size(), 2u);
    DosPostEventSem(kProceedEvent);
    waitForEnd();
    EXPECT_EQ(gPosts.back(), done());
}

// Copies go by groups prepared ahead, yet each file is put in place, reported and
// asked about at its own turn: when the fourth file fails, the three before it are in
// place and the two after it not; No then leaves them untouched and nothing else
// behind, with or without unnamed temporary files.
TEST_F(OperationWorkerTest, AFailureInsideAGroupIsAskedAtItsTurnAndNoLeavesTheRestUntouched) {
    for (bool unnamed : {true, false}) {
        // A setting for the whole process, so it is put back to true right after the run; later
        // tests would otherwise work with named temporary files.
        setUnnamedTemporaryFilesAllowed(unnamed);
        fs::remove_all(right);
        fs::create_directory(right);
        std::vector<std::string> names;
        for (int i = 0; i < 6; ++i) {
            names.push_back("f" + std::to_string(i));
            writeFile(left + "/" + names.back(), "new " + names.back());
        }
        writeFile(right + "/f3", "read-only", 0444);
        // The items of the previous round are freed and the head is emptied before setList, which
        // overwrites the head.
        freeOperationList(&appState().operationList);
        appState().operationList = {};
        setList(names);
        std::vector<std::string> seenAtPrompt;
        // The files after it may wait in hidden temporary files, not in their places.
        onPrompt = [&] {
            for (const std::string& name : listing(right))
                if (name[0] != '.') seenAtPrompt.push_back(name);
        };
        answers = {MBID_NO};
        gPosts.clear();
        prompts.clear();
        runToEnd(IDC_COPY_TO_RIGHT, true);
        setUnnamedTemporaryFilesAllowed(true);

        const char* mode = unnamed ? "unnamed" : "named";
        // The reason is that file's own, not that of a file prepared after it.
        EXPECT_EQ(prompts, std::vector<std::string>{"Couldn't copy " + left + "/f3 to " + right +
                                                    "/f3" + kAsk + "\nthe target is read-only"})
            << mode;
        // f0 to f2 are this run's copies and f3 is the read-only file that was there before. f4
        // and f5 may be prepared by now but must not have their names yet.
        EXPECT_EQ(seenAtPrompt, (std::vector<std::string>{"f0", "f1", "f2", "f3"})) << mode;
        // Unlike the check before it, this one counts hidden entries: after No, prepared copies of
        // f4 and f5 must be gone as well.
        EXPECT_EQ(listing(right), (std::vector<std::string>{"f0", "f1", "f2", "f3"})) << mode;
        EXPECT_EQ(readFile(right + "/f2"), "new f2") << mode;
        EXPECT_EQ(appState().succeededCount, 3u) << mode;
        std::vector<Post> expected;
        // f0 to f3 are reported, the failed one included, while f4 and f5 must not be mentioned at
        // all.
        for (int i = 0; i < 4; ++i) {
            expected.push_back(progressBefore(item(i)));
            expected.push_back(progressAfter(item(i)));
        }
        expected.push_back(done());
        EXPECT_EQ(gPosts, expected) << mode;
    }
}

// A copy prepared ahead must not read a file that an earlier copy of the run replaces:
// each file gets what copying them one by one gives.
TEST_F(OperationWorkerTest, ACopyThatReadsAnEarlierCopysTargetSeesItWritten) {
    writeFile(left + "/a", "new a");
    writeFile(right + "/a", "old a");
    // Reading the link on the left gives the content of a on the right, the very file the first
    // copy replaces. Had the second copy been read ahead of that, it would hold "old a".
    ASSERT_EQ(symlink((right + "/a").c_str(), (left + "/link-to-right-a").c_str()), 0);
    setList({"a", "link-to-right-a"});
    appState().operationList.first->partnerName = "a";
    runToEnd(IDC_COPY_TO_RIGHT);
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(readFile(right + "/link-to-right-a"), "new a");

    // One directory on both sides: x is copied over its partner y, then y over x.
    writeFile(left + "/x", "x");
    writeFile(left + "/y", "y");
    freeOperationList(&appState().operationList);
    appState().operationList = {};
    setList({"x", "y"});
    appState().operationList.first->partnerName = "y";
    appState().operationList.first->next->partnerName = "x";
    appState().rightPath = left;
    runToEnd(IDC_COPY_TO_RIGHT);
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(readFile(left + "/x"), "x");
    EXPECT_EQ(readFile(left + "/y"), "x");
}

// Inside a large file the dialog hears of the bytes done a few times a second, not once
// per block: between the file's two reports, rising, and no more often than that.
TEST_F(OperationWorkerTest, ALargeFileIsReportedInsideAFewTimesASecond) {
    // 256 MiB in 32 steps is 8 MiB a step, so posting at each step would give about 32 posts
    // inside the file.
    constexpr ULONGLONG kSize = 256ull << 20;  // 32 steps of the copy
    tree.addFile({"left/big", kSize, 0, 0644, {}, true});
    writeFile(left + "/small", "x");
    setList({"big", "small"});
    // setList gave the item its made-up size of 100. The reports carry the item's size, so it is
    // set to the real one.
    appState().operationList.first->size = kSize;
    const auto start = std::chrono::steady_clock::now();
    runToEnd(IDC_COPY_TO_RIGHT, true);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    ASSERT_EQ(fs::file_size(right + "/big"), kSize);
    // The least that must arrive: two reports for each file, and DONE. A fast disk may finish the
    // large file without any report inside it.
    ASSERT_GE(gPosts.size(), 5u);
    EXPECT_EQ(gPosts.front(), progressBefore(item(0)));
    std::size_t i = 1;
    ULONGLONG last = 0;
    // Stops at the first post of another kind, which leaves i at the second report of the large
    // file. The byte counts have to rise strictly and stay within the file's size.
    for (; i < gPosts.size() && gPosts[i].msg == WMU_OPERATION_FILE_BYTES; ++i) {
        const ULONGLONG done = SIZEFROMMP(gPosts[i].mp2);
        EXPECT_GT(done, last);
        EXPECT_LE(done, kSize);
        last = done;
    }
    const std::size_t fileBytesPosts = i - 1;
    EXPECT_EQ(gPosts.at(i), progressAfter(item(0)));
    EXPECT_EQ(std::vector<Post>(gPosts.begin() + long(i) + 1, gPosts.end()),
              (std::vector<Post>{progressBefore(item(1)), progressAfter(item(1)), done()}));
    // Allows one post for each full 200 ms of the run, and one more. A run of 1000 ms may have up
    // to 6; a run under 200 ms may have 1.
    const auto fifths = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 200;
    EXPECT_LE(fileBytesPosts, std::size_t(fifths) + 1) << "reported per block";
}

// A program that records its arguments, one file per run.
class SessionWorkerTest : public OperationWorkerTest {
  protected:
    void SetUp() override {
        OperationWorkerTest::SetUp();
        outDir = tree.subdirectory("out");
        program = tree.path("record-args");
        // Each argument becomes a line of a file named after the script's process id, so runs at
        // the same time do not mix. The file has a leading dot until the rename, which keeps a
        // half-written one from being read. mv is called by its full path and so does not depend
        // on PATH.
        std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << outDir
                               << "'/.$$ && /bin/mv '" << outDir << "'/.$$ '" << outDir << "'/$$\n";
        chmod(program.c_str(), 0755);
        appState().settings.editorProgram = program;
        appState().settings.compareProgram = program;
    }

    // The arguments of every run, in no particular order.
    std::vector<std::vector<std::string>> recordedRuns(std::size_t expected) {
        std::vector<std::vector<std::string>> runs;
        // Each run writes a hidden file first and renames it when complete.
        auto complete = [&] {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(outDir))
                if (e.path().filename().string()[0] != '.') files.push_back(e.path());
            return files;
        };
        serveUntil([&] { return complete().size() >= expected; });
        for (const auto& e : complete()) {
            std::istringstream lines(readFile(e));
            std::vector<std::string> args;
            for (std::string line; std::getline(lines, line);) args.push_back(line);
            runs.push_back(args);
        }
        std::sort(runs.begin(), runs.end());
        return runs;
    }

    std::string outDir, program;
};

TEST_F(SessionWorkerTest, CompareAndEditStartOneSessionPerFileWithBothPathsAndCountNothing) {
    writeFile(left + "/a b.txt", "x");
    writeFile(left + "/c.txt", "x");
    writeFile(right + "/c.txt", "x");
    setList({"a b.txt", "c.txt"});
    // "a b.txt" has no file on the right, yet the program still gets both paths. Its blank must
    // not split it into two arguments.
    runToEnd(IDC_COMPARE);
    EXPECT_EQ(appState().succeededCount, 0u);
    EXPECT_EQ(recordedRuns(2),
              (std::vector<std::vector<std::string>>{{left + "/a b.txt", right + "/a b.txt"},
                                                     {left + "/c.txt", right + "/c.txt"}}));
    // Drops the recordings of the compare runs, as recordedRuns() returns whatever the directory
    // holds.
    fs::remove_all(outDir);
    fs::create_directory(outDir);

    // The right side's editor run gets the right file first; the left one need not exist.
    writeFile(right + "/r.txt", "x");
    // The first row now names r.txt, which exists only on the right and has no partner. Its left
    // path is still handed over as the second argument.
    appState().operationList.first->name = "r.txt";
    appState().operationList.first->next->name = "c.txt";
    appState().operationList.first->next->partnerName = "c.txt";
    runToEnd(IDC_RIGHT_EDIT);
    EXPECT_EQ(appState().succeededCount, 0u);
    EXPECT_EQ(recordedRuns(2),
              (std::vector<std::vector<std::string>>{{right + "/c.txt", left + "/c.txt"},
                                                     {right + "/r.txt", left + "/r.txt"}}));
    EXPECT_TRUE(prompts.empty());
}

// A row that shows no left file hands the editor none, even where a file is found
// under that name now (a case-blind file system finds README for readme).
TEST_F(SessionWorkerTest, EditOfARowWithoutPartnerHandsOverNoOtherFile) {
    writeFile(right + "/readme", "x");
    // Unlike r.txt in the test above, a file of this name does exist on the left, but the row does
    // not show it. Only the right path may reach the editor.
    writeFile(left + "/readme", "another row's file");
    setList({"readme"});
    runToEnd(IDC_RIGHT_EDIT);
    EXPECT_EQ(recordedRuns(1), (std::vector<std::vector<std::string>>{{right + "/readme"}}));
    EXPECT_TRUE(prompts.empty());
}

TEST_F(SessionWorkerTest, OpenHandsExistingFilesToTheDesktopAndCountsNothing) {
    writeFile(left + "/a.txt", "x");
    setList({"a.txt", "gone.txt"});
    std::vector<std::string> opened;
    // Takes the place of the desktop and records what would be opened. gone.txt must not get here:
    // its absence is found first and leads to the prompt.
    setOpenObjectHandler([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    runToEnd(IDC_LEFT_OPEN);
    EXPECT_EQ(opened, std::vector<std::string>{left + "/a.txt"});
    EXPECT_EQ(prompts, std::vector<std::string>{"Couldn't open " + left + "/gone.txt" + kAsk +
                                                "\n" + std::strerror(ENOENT)});
    EXPECT_EQ(appState().succeededCount, 0u);
}

TEST_F(SessionWorkerTest, XdgOpenAsTheEditorGetsTheOneFile) {
    std::ifstream recorder(program);
    std::stringstream body;
    body << recorder.rdbuf();
    ScopedPrograms programs({"xdg-open"}, "", body.str());
    writeFile(left + "/a.txt", "x");
    setList({"a.txt"});
    appState().settings.editorProgram = "xdg-open";
    runToEnd(IDC_LEFT_EDIT);
    // Only the file itself is passed, where another editor would also get the path of the other
    // side.
    EXPECT_EQ(recordedRuns(1), (std::vector<std::vector<std::string>>{{left + "/a.txt"}}));
    EXPECT_TRUE(prompts.empty());
}

// Without the test seam: a name that is not UTF-8 (with markup and mnemonic marks
// besides) reaches the desktop as the row's file, byte for byte.
TEST_F(SessionWorkerTest, OpenHandsTheDesktopTheFileOfTheRowByteForByte) {
    std::ifstream recorder(program);
    std::stringstream body;
    body << recorder.rdbuf();
    ScopedPrograms programs({"xdg-open"}, "", body.str());
    // The bytes 0xFF and 0xFE cannot occur in UTF-8. A hex escape takes in all hex digits that
    // follow it, so the blank and the "<" after the escapes also end them; a letter from a to f
    // put there would change the byte.
    const std::string name = "caf\xe9 \xff\xfe<b>&~x.txt";
    writeFile(left + "/" + name, "x");
    setList({name});
    runToEnd(IDC_LEFT_OPEN);
    EXPECT_EQ(recordedRuns(1), (std::vector<std::vector<std::string>>{{left + "/" + name}}));
    EXPECT_TRUE(prompts.empty());
}

// Without the test seam, Open goes through xdg-open and reports what it could not do.
TEST_F(OperationWorkerTest, OpenWithoutAnApplicationAsksAndSaysWhy) {
    struct Case {
        const char* what;
        std::vector<std::string> installed;
        const char* xdgOpen;  // the body of the stand-in
        const char* reason;   // nullptr: opened, no prompt
    };
    // An application that is still running counts as opened, so the worker must not wait for its
    // end. The exit codes 3 and 4 lead to the same reason, while a missing xdg-open has one of its
    // own.
    const std::vector<Case> cases = {
        {"opened", {"xdg-open"}, "exit 0", nullptr},
        {"an application that stays open", {"xdg-open"}, "/bin/sleep 5", nullptr},
        {"no application for the type",
         {"xdg-open"},
         "exit 3",
         "no application is set up to open this kind of file"},
        {"the application failed",
         {"xdg-open"},
         "exit 4",
         "no application is set up to open this kind of file"},
        {"no xdg-open",
         {},
         "",
         "xdg-open, which opens files with their application, is not installed"},
    };
    writeFile(left + "/a.txt", "x");
    setList({"a.txt"});
    for (const Case& c : cases) {
        // A new set of programs for each case, kept in place until its run is over.
        ScopedPrograms programs(c.installed, "", c.xdgOpen);
        prompts.clear();
        runToEnd(IDC_LEFT_OPEN);
        if (c.reason)
            EXPECT_EQ(prompts, std::vector<std::string>{"Couldn't open " + left + "/a.txt" + kAsk +
                                                        "\n" + c.reason})
                << c.what;
        else
            EXPECT_TRUE(prompts.empty()) << c.what;
    }
}

// Delete goes to the trash unless the settings say otherwise; where no trash can be
// used it asks once per run, and the answer holds for the run's other such files.
TEST_F(OperationWorkerTest, DeleteGoesToTheTrashOrAsksOnceToDeletePermanently) {
    // The variable must be set for the test program, since a string cannot be made from a null
    // pointer.
    const std::string homeTrash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files/";
    writeFile(left + "/t.txt", "trashed");
    setList({"t.txt"});
    runToEnd(IDC_LEFT_DELETE, true);
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(appState().succeededCount, 1u);
    EXPECT_FALSE(fs::exists(left + "/t.txt"));
    EXPECT_EQ(readFile(homeTrash + "t.txt"), "trashed");
    // Emptied again, so that the check after the next delete can tell a file that went to the
    // trash from one that was deleted directly.
    fs::remove(homeTrash + "t.txt");

    appState().settings.deleteToTrash = 0;
    writeFile(left + "/t.txt", "gone");
    runToEnd(IDC_LEFT_DELETE, true);
    EXPECT_FALSE(fs::exists(left + "/t.txt"));
    EXPECT_FALSE(fs::exists(homeTrash + "t.txt"));
    appState().settings.deleteToTrash = 1;

    TmpfsMount other("1m");
    SKIP_UNLESS_MOUNTED(other);
    // A file where the top trash would be: that file system has no usable trash.
    writeFile(other.path(".Trash-" + std::to_string(::getuid())), "in the way");
    clearList();
    setList({"a.txt", "b.txt"});
    appState().leftPath = other.root();
    // With No both files stay and are simply written again for the Yes round, which deletes them.
    for (const ULONG answer : {MBID_NO, MBID_YES}) {
        writeFile(other.path("a.txt"), "a");
        writeFile(other.path("b.txt"), "b");
        prompts.clear();
        // Just the question about permanent deletion gets this answer. The failure prompts after a
        // No find the queue empty and get Yes, so the run goes on to b.txt.
        answers = {answer};
        runToEnd(IDC_LEFT_DELETE, true);
        const std::string reason =
            "no trash can be used on its file system (" + std::string(std::strerror(EPERM)) + ")";
        const std::string question = other.path("a.txt") +
                                     " cannot be moved to the trash: " + reason +
                                     ". Delete it, and every other such file of this run, "
                                     "permanently ?";
        if (answer == MBID_YES) {
            // One question for two files: the Yes given at a.txt covers b.txt without asking
            // again.
            EXPECT_EQ(prompts, std::vector<std::string>{question});
            EXPECT_EQ(appState().succeededCount, 2u);
            EXPECT_FALSE(fs::exists(other.path("a.txt")));
            EXPECT_FALSE(fs::exists(other.path("b.txt")));
        } else {
            // The files stay; each fails with its prompt (answered Yes by default).
            EXPECT_EQ(prompts, (std::vector<std::string>{
                                   question,
                                   "Couldn't delete " + other.path("a.txt") + kAsk + "\n" + reason,
                                   "Couldn't delete " + other.path("b.txt") + kAsk + "\n" + reason,
                               }));
            EXPECT_EQ(appState().succeededCount, 0u);
            EXPECT_EQ(readFile(other.path("a.txt")), "a");
            EXPECT_EQ(readFile(other.path("b.txt")), "b");
        }
    }
}

// What a killed copy left (a hidden temporary file no writer holds) goes at the start
// of any run that changes files, not only one that copies into its directory; Open
// changes nothing and leaves it.
TEST_F(OperationWorkerTest, LeftoversOfKilledCopiesGoAtTheStartOfAnyChangingRun) {
    const char* leftover = "/.folvex-aaaaaaaaaa.tmp";
    setOpenObjectHandler([](const std::string&) { return true; });
    writeFile(left + "/f", "f");
    setList({"f"});
    // Open comes first and must leave both leftovers, then Protect must remove both, though it
    // changes files on the left only and copies nothing.
    for (const USHORT command : {IDC_LEFT_OPEN, IDC_LEFT_PROTECT}) {
        writeFile(left + leftover, "half a copy");
        writeFile(right + leftover, "half a copy");
        runToEnd(command);
        const bool removed = command != IDC_LEFT_OPEN;
        EXPECT_EQ(fs::exists(left + leftover), !removed) << command;
        EXPECT_EQ(fs::exists(right + leftover), !removed) << command;
    }
    EXPECT_EQ(readFile(left + "/f"), "f");
}

// ---- the directories a run acts on ------------------------------------------------

// The listing of one side, as the refresh job makes it: it records which directory
// it read.
void listSide(FileListHead* head, const std::string& path) {
    ULONG files = 0;
    ULONGLONG bytes = 0;
    std::string failure;
    ASSERT_EQ(listDirectory(head, path, "*", &files, &bytes, &failure), 1u) << failure;
    ASSERT_TRUE(head->listed.known);
}

// Puts a link to elsewhere in the place of a directory; the directory itself moves to
// "<path>.moved".
void swapForLink(const std::string& path, const std::string& elsewhere) {
    // Renaming keeps the directory itself, so one that is held open stays usable, and the tests
    // can look under ".moved" for what the run did there.
    fs::rename(path, path + ".moved");
    fs::create_directory_symlink(elsewhere, path);
}

struct SwapCase {
    const char* what;
    USHORT command;
    bool swapLeft;  // else the right directory
};

// The directory that gets swapped is the one the command changes: the target for copy and move,
// the source side for delete and protect.
const SwapCase kSwapCases[] = {
    {"copy", IDC_COPY_TO_RIGHT, false},
    {"move", IDC_MOVE_TO_RIGHT, false},
    {"delete", IDC_LEFT_DELETE, true},
    {"protect", IDC_LEFT_PROTECT, true},
};

// A directory replaced by a link to another one after the listing: the run acts on
// neither, and says why for each file.
TEST_F(OperationWorkerTest, ADirectoryChangedSinceTheListingIsRefused) {
    appState().settings.deleteToTrash = 0;
    for (const SwapCase& c : kSwapCases) {
        TempTree work;
        const std::string l = work.subdirectory("left"), r = work.subdirectory("right");
        const std::string other = work.subdirectory("other");
        for (const char* name : {"a", "b"}) {
            // Both directories hold the same names, so a run that followed the link would find
            // files to act on, and the different contents would show it.
            writeFile(l + "/" + name, "left's");
            writeFile(other + "/" + name, "other's");
        }
        appState().leftPath = l;
        appState().rightPath = r;
        listSide(&appState().leftList, l);
        listSide(&appState().rightList, r);
        // Must come after the listings: the path is the same as before but now leads to another
        // directory.
        swapForLink(c.swapLeft ? l : r, other);
        clearList();
        setList({"a", "b"});
        prompts.clear();
        runToEnd(c.command);

        EXPECT_EQ(appState().succeededCount, 0u) << c.what;
        // One prompt for each of the two files; the default Yes takes the run from a to b.
        ASSERT_EQ(prompts.size(), 2u) << c.what;
        for (const std::string& prompt : prompts)
            EXPECT_NE(prompt.find("\nthe directory changed since it was listed"), std::string::npos)
                << c.what << ": " << prompt;
        for (const char* name : {"a", "b"}) {
            EXPECT_EQ(readFile(other + "/" + name), "other's") << c.what;
            EXPECT_EQ(modeOf(other + "/" + name) & 0777, 0644u) << c.what;
        }
        EXPECT_EQ(listing(other), (std::vector<std::string>{"a", "b"})) << c.what;
    }
}

// A directory swapped for a link while the run goes on (here at the file boundary
// after its first file): every file still goes to or from the directory the run
// opened, and nothing reaches the other one.
TEST_F(OperationWorkerTest, ADirectorySwappedDuringTheRunIsNotFollowed) {
    appState().settings.deleteToTrash = 0;
    for (const SwapCase& c : kSwapCases) {
        // Leaves move and delete.
        if (c.command == IDC_COPY_TO_RIGHT || c.command == IDC_LEFT_PROTECT) continue;
        TempTree work;
        const std::string l = work.subdirectory("left"), r = work.subdirectory("right");
        const std::string other = work.subdirectory("other");
        for (const char* name : {"a", "b", "c"}) {
            writeFile(l + "/" + name, "left's");
            writeFile(other + "/" + name, "other's");
        }
        appState().leftPath = l;
        appState().rightPath = r;
        listSide(&appState().leftList, l);
        listSide(&appState().rightList, r);
        clearList();
        setList({"a", "b", "c"});
        gPosts.clear();
        start(c.command, true, /*paused=*/true);
        // After two posts the first file is finished and the worker waits at the boundary, having
        // opened its directories. Swapping earlier would be the case of the test before this one.
        ASSERT_TRUE(serveUntil([] { return gPosts.size() >= 2; })) << c.what;
        swapForLink(c.swapLeft ? l : r, other);
        DosPostEventSem(kProceedEvent);
        waitForEnd();

        EXPECT_EQ(appState().succeededCount, 3u) << c.what;
        EXPECT_TRUE(prompts.empty()) << c.what;
        for (const char* name : {"a", "b", "c"})
            EXPECT_EQ(readFile(other + "/" + name), "other's") << c.what;
        EXPECT_EQ(listing(other), (std::vector<std::string>{"a", "b", "c"})) << c.what;
        // The moved files are all in the directory that used to be the right one, and the deleted
        // ones are all gone from the former left one, including b and c, which were handled after
        // the swap.
        if (c.command == IDC_MOVE_TO_RIGHT)
            EXPECT_EQ(listing(r + ".moved"), (std::vector<std::string>{"a", "b", "c"}));
        else
            EXPECT_TRUE(listing(l + ".moved").empty()) << c.what;
    }
}

// An entry that changed its kind after the listing (a file became a link to a file
// outside the tree, a link became a file, a file became a FIFO): each function leaves
// it alone with its prompt and says why, and nothing outside the tree changes.
enum class EntryChange { fileToLink, linkToFile, fileToFifo };

struct EntryChangeCase {
    const char* what;
    EntryChange change;
};

constexpr EntryChangeCase kEntryChanges[] = {
    {"file became a link", EntryChange::fileToLink},
    {"link became a file", EntryChange::linkToFile},
    {"file became a FIFO", EntryChange::fileToFifo},
};

TEST_F(OperationWorkerTest, AnEntryThatChangedItsKindSinceTheListingIsRefused) {
    appState().settings.deleteToTrash = 0;
    for (const EntryChangeCase& c : kEntryChanges) {
        for (const SwapCase& command : kSwapCases) {
            for (const bool unprotect : {false, true}) {
                // Unprotect is not in the table, so it runs as a variant of the protect row. Each
                // kind of change is thus tried with five commands.
                if (unprotect && command.command != IDC_LEFT_PROTECT) continue;
                const USHORT id = unprotect ? USHORT(IDC_LEFT_UNPROTECT) : command.command;
                const std::string what =
                    std::string(c.what) + ", " + (unprotect ? "unprotect" : command.what);
                TempTree work;
                const std::string l = work.subdirectory("left"), r = work.subdirectory("right");
                const std::string outside = work.subdirectory("outside") + "/x";
                writeFile(outside, "outside's");
                // Chosen so that a mode change made through the link would show: protect would
                // take write bits from 0644, and unprotect would add one to 0444.
                const mode_t outsideMode = unprotect ? 0444 : 0644;
                ASSERT_EQ(chmod(outside.c_str(), outsideMode), 0);
                const std::string f = l + "/f";
                if (c.change == EntryChange::linkToFile)
                    fs::create_symlink(outside, f);
                else
                    writeFile(f, "left's");
                appState().leftPath = l;
                appState().rightPath = r;
                listSide(&appState().leftList, l);
                listSide(&appState().rightList, r);
                const FileEntry* listed = appState().leftList.next;
                ASSERT_NE(listed, nullptr) << what;
                EXPECT_EQ(listed->isLink, c.change == EntryChange::linkToFile ? 1 : 0) << what;
                // The entry is replaced after the listing under the same name, so the listing is
                // the only witness of what it was.
                fs::remove(f);
                switch (c.change) {
                    case EntryChange::fileToLink: fs::create_symlink(outside, f); break;
                    case EntryChange::linkToFile: writeFile(f, "new"); break;
                    // Opening a FIFO for reading normally blocks until a writer comes, so a worker
                    // that opened it without looking at its kind could hang until waitForEnd()
                    // gives up.
                    case EntryChange::fileToFifo: ASSERT_EQ(mkfifo(f.c_str(), 0644), 0); break;
                }
                clearList();
                setList({"f"});
                // The row carries the kind the listing saw; the worker has this to compare with
                // what it finds now.
                appState().operationList.first->isLink = listed->isLink != 0;
                prompts.clear();
                runToEnd(id);

                EXPECT_EQ(appState().succeededCount, 0u) << what;
                ASSERT_EQ(prompts.size(), 1u) << what;
                EXPECT_NE(prompts[0].find("\nthe file changed since it was listed"),
                          std::string::npos)
                    << what << ": " << prompts[0];
                EXPECT_EQ(readFile(outside), "outside's") << what;
                EXPECT_EQ(modeOf(outside) & 0777, unsigned(outsideMode)) << what;
                // Looks at the entry itself. Following the link would find the outside file,
                // whereas this shows that the link, file or FIFO was not removed.
                EXPECT_TRUE(fs::exists(fs::symlink_status(f))) << what;
                EXPECT_TRUE(listing(r).empty()) << what;
            }
        }
    }
}

// ---- the direction table ------------------------------------------------------------

enum class Effect { Copy, Move, Delete, Protect, Unprotect, Open, Session };

// fromLeft tells which side is the source; the test derives the target and the expected contents
// from it, so one body covers both directions.
struct DirectionCase {
    const char* name;
    USHORT command;
    bool fromLeft;
    Effect effect;
};

// Makes the test framework show a case by its name in its output and not as raw bytes.
void PrintTo(const DirectionCase& c, std::ostream* out) {
    *out << c.name;
}

class DirectionTest : public SessionWorkerTest,
                      public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(DirectionTest, CommandWorksFromItsSourceTowardsItsTarget) {
    const DirectionCase& c = GetParam();
    // Unprotect is expected to turn 0444 into 0644, which holds under a umask of 022.
    const mode_t oldMask = umask(022);
    const mode_t startMode = c.effect == Effect::Unprotect ? 0444 : 0644;
    writeFile(left + "/f", "L", startMode);
    writeFile(right + "/f", "R", startMode);
    // The rows must show a partner, as the file exists on both sides and copy and move are to
    // replace it.
    setList({"f"}, true);
    std::vector<std::string> opened;
    setOpenObjectHandler([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    const std::string source = (c.fromLeft ? left : right) + "/f";
    const std::string target = (c.fromLeft ? right : left) + "/f";
    const std::string sourceText = c.fromLeft ? "L" : "R";
    const std::string targetText = c.fromLeft ? "R" : "L";

    // Open and the sessions go as direct runs, the other commands with the dialog.
    runToEnd(c.command, c.effect != Effect::Open && c.effect != Effect::Session);
    umask(oldMask);

    EXPECT_TRUE(prompts.empty());
    switch (c.effect) {
        case Effect::Copy:
            EXPECT_EQ(readFile(target), sourceText);
            EXPECT_EQ(readFile(source), sourceText);
            break;
        case Effect::Move:
            EXPECT_EQ(readFile(target), sourceText);
            EXPECT_FALSE(fs::exists(source));
            break;
        case Effect::Delete:
            EXPECT_FALSE(fs::exists(source));
            // The other side has a file of the same name, so deleting on the wrong side would show
            // here.
            EXPECT_EQ(readFile(target), targetText);
            break;
        case Effect::Protect:
            EXPECT_EQ(modeOf(source), 0444u);
            EXPECT_EQ(modeOf(target), 0644u);
            break;
        case Effect::Unprotect:
            EXPECT_EQ(modeOf(source), 0644u);
            EXPECT_EQ(modeOf(target), 0444u);
            break;
        case Effect::Open: EXPECT_EQ(opened, std::vector<std::string>{source}); break;
        case Effect::Session:
            // The order matters: the source comes first, so an edit started on the right gets the
            // right file before the left one.
            EXPECT_EQ(recordedRuns(1), (std::vector<std::vector<std::string>>{{source, target}}));
            break;
    }
    const bool counted = c.effect != Effect::Open && c.effect != Effect::Session;
    // Opening a file or starting a program is not counted as a success; the commands that change
    // files count one for each file.
    EXPECT_EQ(appState().succeededCount, counted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    AllFifteenCommands, DirectionTest,
    ::testing::Values(DirectionCase{"Compare", IDC_COMPARE, true, Effect::Session},
                      DirectionCase{"CopyToRight", IDC_COPY_TO_RIGHT, true, Effect::Copy},
                      DirectionCase{"CopyToLeft", IDC_COPY_TO_LEFT, false, Effect::Copy},
                      DirectionCase{"LeftOpen", IDC_LEFT_OPEN, true, Effect::Open},
                      DirectionCase{"LeftEdit", IDC_LEFT_EDIT, true, Effect::Session},
                      DirectionCase{"MoveToRight", IDC_MOVE_TO_RIGHT, true, Effect::Move},
                      DirectionCase{"LeftDelete", IDC_LEFT_DELETE, true, Effect::Delete},
                      DirectionCase{"LeftProtect", IDC_LEFT_PROTECT, true, Effect::Protect},
                      DirectionCase{"LeftUnprotect", IDC_LEFT_UNPROTECT, true, Effect::Unprotect},
                      DirectionCase{"RightOpen", IDC_RIGHT_OPEN, false, Effect::Open},
                      DirectionCase{"RightEdit", IDC_RIGHT_EDIT, false, Effect::Session},
                      DirectionCase{"MoveToLeft", IDC_MOVE_TO_LEFT, false, Effect::Move},
                      DirectionCase{"RightDelete", IDC_RIGHT_DELETE, false, Effect::Delete},
                      DirectionCase{"RightProtect", IDC_RIGHT_PROTECT, false, Effect::Protect},
                      DirectionCase{"RightUnprotect", IDC_RIGHT_UNPROTECT, false,
                                    Effect::Unprotect}),
    [](const ::testing::TestParamInfo<DirectionCase>& info) { return info.param.name; });

}  // namespace

namespace {

// Without a compare program, Compare opens Folvex's own window for each pair and asks
// nothing.
TEST_F(OperationWorkerTest, CompareWithoutAProgramOpensTheOwnView) {
    // Takes the other programs away for the test, so that no installed compare program is found.
    ScopedPrograms none({});
    writeFile(left + "/a.txt", "1\n2\n");
    writeFile(right + "/a.txt", "1\n3\n");
    // This name leads to the built-in window, whereas the name no-such-compare, used above, brings
    // a prompt that the program was not found.
    appState().settings.compareProgram = "SIDEDIFF.EXE";
    setList({"a.txt"});
    runToEnd(IDC_COMPARE);
    EXPECT_TRUE(prompts.empty());
    const HWND frame = newestCompareWindow();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(WinQueryWindowText(frame), "a.txt - Folvex");
    // The comparison runs in a thread of its own, so the status text appears some time after the
    // window. The files differ in their second line only, hence one difference.
    EXPECT_TRUE(waitFor([&] {
        return WinQueryWindowText(compareWindowStatus(frame)) == "Difference 1 of 1";
    }));
    WinDestroyWindow(frame);
    // Waits for the comparing thread to end, so that it does not run on into the next test or the
    // end of the program.
    EXPECT_TRUE(waitFor([] { return compareThreadsRunning() == 0; }, 60000));
}

}  // namespace
