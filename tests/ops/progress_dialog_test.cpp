// The progress dialog: what it shows per function, the bar by bytes, and Start,
// Pause, Resume and Cancel against the real worker on real files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/operation_list.h"
#include "ops/operation_worker.h"
#include "ops/progress_dialog.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "resources/resource_ids.h"
#include "tests/support/delay_mount.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/support/window_driver.h"
#include "tests/ui/dialog_input.h"
#include "ui/startup.h"

namespace fs = std::filesystem;

namespace {

// One button serves as Start, Pause and Resume, so the tests click this same id for all three. The
// value also travels in WM_COMMAND when a test sends or posts the command itself instead of
// clicking.
constexpr ULONG kStartButton = 1;
constexpr ULONG kCancelButton = 2;
constexpr ULONG kFileList = 1201;
constexpr ULONG kCurrentFile = 1202;
constexpr ULONG kSlider = 1203;

// What goes into the operation list, which need not match the disk. The tests that feed the bar by
// hand list files that do not exist.
struct FileSpec {
    std::string name;
    ULONGLONG size;
};

// The dialog, the worker and the tests meet in the one global AppState. The fixture points it at
// two fresh directories before a test and releases the list and the semaphores afterwards, so that
// the next test starts from a known state.
class ProgressDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes first, so that the two directories written below are the ones that stand.
        prepareAppState();
        AppState& s = appState();
        s.leftPath = left_.root();
        s.rightPath = right_.root();
        owner_ = WinCreateWindow(HWND_DESKTOP, WC_STATIC, "", 0, 0, 0, 10, 10, nullptr, HWND_TOP, 0,
                                 nullptr, nullptr);
    }
    void TearDown() override {
        // Handlers set by the tests capture their locals by reference, and those are gone by now.
        // The handler is therefore removed before the wait below, during which a leftover worker
        // could still ask something.
        setMessageBoxHandler(nullptr);
        // A failed test may leave a worker behind; it must not outlive its list.
        waitFor([] { return !isOperationWorkerRunning(); });
        AppState& s = appState();
        // Safe to order only this way round: the worker walks this list and uses the semaphores,
        // so both are released after the wait for its end. The handles are then zeroed, so that no
        // closed handle stays in the shared state.
        freeOperationList(&s.operationList);
        DosCloseEventSem(s.proceedEvent);
        DosCloseEventSem(s.workerEndedEvent);
        s.proceedEvent = s.workerEndedEvent = 0;
        WinDestroyWindow(owner_);
    }

    // The operation list for the command, as the main window builds it.
    void setList(USHORT command, const std::vector<FileSpec>& files) {
        AppState& s = appState();
        s.currentCommand = command;
        freeOperationList(&s.operationList);
        // Points at the link to fill next: first the list head, then the next field of the item
        // just added. Items are so appended in the order given, without a special case for the
        // first one.
        OperationItem** tail = &s.operationList.first;
        s.operationList.byteTotal = 0;
        for (const FileSpec& f : files) {
            auto* item = new OperationItem;
            item->name = f.name;
            item->size = f.size;
            *tail = item;
            tail = &item->next;
            // The sum is what the bar measures against. Sizes 100, 1000 and 100 give 1200, and a
            // list of empty files gives 0.
            s.operationList.byteTotal += f.size;
        }
    }

    // Opens the dialog modally; script runs once it is up. Returns the dialog's result.
    ULONG runDialog(const std::function<void(HWND dialog)>& script) {
        // Must be registered before WinDlgBox, which does not return until the dialog is
        // dismissed. The script therefore has to close the dialog or start a run that does. The
        // result is 1 for a finished run and 0 for a cancelled one.
        whenDialogShows([script](QWidget*) { script(appState().progressDialog); });
        return WinDlgBox(HWND_DESKTOP, owner_, progressDialogProc, NULLHANDLE, IDD_PROGRESS,
                         nullptr);
    }

    // The position is asked for in increments, not pixels. The slider has 100 of them, counted
    // from 0, so a full bar reads 99 here although progressArmPosition returns 100.
    static ULONG armPosition(HWND dialog) {
        return LONGFROMMR(WinSendDlgItemMsg(dialog, kSlider, SLM_QUERYSLIDERINFO,
                                            MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                                            0));
    }
    static std::vector<std::string> listedNames(HWND dialog) {
        std::vector<std::string> names;
        const LONG count =
            LONGFROMMR(WinSendDlgItemMsg(dialog, kFileList, LM_QUERYITEMCOUNT, 0, 0));
        for (LONG i = 0; i < count; ++i) {
            // A fresh zeroed buffer for each item: if a query wrote nothing, the name would come
            // out empty instead of repeating the previous one.
            char text[300] = {};
            WinSendDlgItemMsg(dialog, kFileList, LM_QUERYITEMTEXT,
                              MPFROM2SHORT(USHORT(i), sizeof text), MPFROMP(text));
            names.push_back(text);
        }
        return names;
    }

    TempTree left_;
    TempTree right_;
    HWND owner_ = nullptr;
};

// ---- what the dialog shows -------------------------------------------------------------

struct LabelCase {
    // Becomes the suffix of the test name, so it must be unique and made of letters and digits, as
    // GoogleTest requires.
    const char* name;
    USHORT command;
    const char* title;
    // "L" and "R" stand for the left and right directory.
    const char* lines[4];
    // The value expected in AppState: 1 for the copy, move and delete commands, 0 for protect and
    // unprotect.
    ULONG refreshAfter;
};
// GoogleTest finds this by argument lookup. Without it, a failure would print the raw bytes of the
// struct instead of the case name.
void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgressLabelsTest : public ProgressDialogTest,
                           public ::testing::WithParamInterface<LabelCase> {};

TEST_P(ProgressLabelsTest, TitleLinesAndRescanFollowTheCommand) {
    const LabelCase& c = GetParam();
    // The two sizes differ so that the checks at the end can tell whether anything ran: a copy to
    // the right would turn 5 bytes into 3, a move or delete on the left would remove the file
    // there. b.txt exists in the list alone.
    left_.addFile({"a.txt", 3});
    right_.addFile({"a.txt", 5});
    setList(c.command, {{"a.txt", 3}, {"b.txt", 0}});
    appState().succeededCount = 7;  // left over from an earlier run

    std::string title, lines[4], current, button;
    std::vector<std::string> names;
    // Starts as the failing value, so that the test cannot pass if the script does not run.
    bool listCoversLastLine = true;
    // The script only collects values; they are compared after the dialog has closed, when its
    // controls can no longer be asked.
    const ULONG result = runDialog([&](HWND dialog) {
        title = WinQueryWindowText(dialog);
        for (int i = 0; i < 4; ++i) lines[i] = itemText(dialog, 1204 + i);
        current = itemText(dialog, kCurrentFile);
        button = itemText(dialog, kStartButton);
        names = listedNames(dialog);
        LONG lineY = 0, listY = 0, listCy = 0;
        WinQueryWindowPos(WinWindowFromID(dialog, 1207), nullptr, &lineY, nullptr, nullptr);
        WinQueryWindowPos(WinWindowFromID(dialog, kFileList), nullptr, &listY, nullptr, &listCy);
        // Window positions count y upwards from the bottom edge. listY + listCy is thus the top of
        // the list box and lineY the bottom of the last label line. A list at 20 with height 60
        // may touch a line at 80, but would cut into one at 79.
        listCoversLastLine = listY + listCy > lineY;
        pressKey(dialog, Qt::Key_Escape);
    });

    // The temporary directories get their names at run time, after the table of cases has been
    // written down, so the letters are replaced here.
    const auto expand = [&](const char* line) -> std::string {
        if (std::string(line) == "L") return left_.root();
        if (std::string(line) == "R") return right_.root();
        return line;
    };
    EXPECT_EQ(title, c.title);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[i], expand(c.lines[i])) << "line " << i + 1;
    EXPECT_EQ(current, " ");
    EXPECT_EQ(button, "OK");
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_FALSE(listCoversLastLine) << "the list box cuts the last label line";
    // The value is expected although the dialog was cancelled, so it does not depend on a run
    // having taken place.
    EXPECT_EQ(appState().refreshAfter, c.refreshAfter);

    // Escape before Start: closed as cancelled, nothing run, no count left behind.
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(appState().succeededCount, 0u);
    EXPECT_FALSE(isOperationWorkerRunning());
    EXPECT_EQ(fs::file_size(right_.path("a.txt")), 5u);
    EXPECT_TRUE(fs::exists(left_.path("a.txt")));
}

// Copy and move name two directories and fill all four lines. Delete, protect and unprotect have
// one directory, which takes the two middle lines; the outer ones hold a single space, not an
// empty text.
INSTANTIATE_TEST_SUITE_P(
    Commands, ProgressLabelsTest,
    ::testing::Values(
        LabelCase{"CopyToRight", IDC_COPY_TO_RIGHT, "Copy", {"From:", "L", "To:", "R"}, 1},
        LabelCase{"CopyToLeft", IDC_COPY_TO_LEFT, "Copy", {"From:", "R", "To:", "L"}, 1},
        LabelCase{"MoveToRight", IDC_MOVE_TO_RIGHT, "Move", {"From:", "L", "To:", "R"}, 1},
        LabelCase{"MoveToLeft", IDC_MOVE_TO_LEFT, "Move", {"From:", "R", "To:", "L"}, 1},
        LabelCase{"DeleteLeft", IDC_LEFT_DELETE, "Delete", {" ", "From:", "L", " "}, 1},
        LabelCase{"DeleteRight", IDC_RIGHT_DELETE, "Delete", {" ", "From:", "R", " "}, 1},
        LabelCase{"ProtectLeft", IDC_LEFT_PROTECT, "Protect", {" ", "In:", "L", " "}, 0},
        LabelCase{"ProtectRight", IDC_RIGHT_PROTECT, "Protect", {" ", "In:", "R", " "}, 0},
        LabelCase{"UnprotectLeft", IDC_LEFT_UNPROTECT, "Unprotect", {" ", "In:", "L", " "}, 0},
        LabelCase{"UnprotectRight", IDC_RIGHT_UNPROTECT, "Unprotect", {" ", "In:", "R", " "}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Directories too long for the From and To lines keep their first and last components,
// and each line's tooltip is the whole directory.
TEST_F(ProgressDialogTest, LongDirectoriesKeepTheirEndsInTheFromAndToLines) {
    // Neither directory has to exist, because the dialog is closed before Start. The second path
    // is the one that must be shortened; the first may or may not fit, depending on the font, and
    // the checks below accept both.
    const std::string from = "/home/user/projects/customers/northwind/website/2026/site-left";
    const std::string to =
        "/media/user/BACKUP/projects/customers/northwind/website/2026/site-right";
    appState().leftPath = from;
    appState().rightPath = to;
    setList(IDC_COPY_TO_RIGHT, {{"a.txt", 3}});
    std::vector<std::pair<QString, QString>> shown;
    runDialog([&](HWND dialog) {
        for (USHORT id : {IDC_PROGRESS_LINE2, IDC_PROGRESS_LINE4}) {
            auto* label = qobject_cast<QLabel*>(widgetOfControl(dialog, id));
            shown.emplace_back(label->text(), label->toolTip());
        }
        pressKey(dialog, Qt::Key_Escape);
    });
    // Stops the test here if the script did not collect both labels, since the lines below index
    // into the vector.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].first.startsWith("/home/") && shown[0].first.endsWith("/site-left"))
        << shown[0].first.toStdString();
    EXPECT_TRUE(shown[1].first.startsWith("/media/") && shown[1].first.endsWith("/site-right"))
        << shown[1].first.toStdString();
    EXPECT_TRUE(shown[1].first.contains("...")) << shown[1].first.toStdString();
    // A line that fits has no tooltip; one that was shortened has the whole directory.
    EXPECT_EQ(shown[0].second.toStdString(),
              shown[0].first == QString::fromStdString(from) ? "" : from);
    EXPECT_EQ(shown[1].second.toStdString(), to);
}

TEST_F(ProgressDialogTest, MoveIsACopyAndADeleteOnlyAcrossFileSystems) {
    // The decision is made without pressing Start, so Escape is enough to see it. The same list
    // serves both runs; between them just the right directory changes, from the file system of the
    // left one to a tmpfs, which is a file system of its own.
    setList(IDC_MOVE_TO_RIGHT, {{"a", 1}});
    runDialog([](HWND dialog) { pressKey(dialog, Qt::Key_Escape); });
    EXPECT_EQ(appState().moveByCopy, 0u) << "both directories in one file system";

    TmpfsMount other("512m");
    SKIP_UNLESS_MOUNTED(other);
    appState().rightPath = other.root();
    runDialog([](HWND dialog) { pressKey(dialog, Qt::Key_Escape); });
    EXPECT_EQ(appState().moveByCopy, 1u);
}

// ---- the bar -------------------------------------------------------------------------------

TEST(ProgressArmTest, PositionIsAWholePercentWithoutOverflow) {
    // The result is 100 * done / total, rounded down. 2^62 times 100 does not fit in 64 bits, yet
    // 2^62 of 2^63 must still give 50. A total of 0 gives 0 instead of a division by zero.
    const struct {
        ULONGLONG done, total;
        ULONG arm;
    } cases[] = {
        {0, 200'000'000, 0},
        {100'000'000, 200'000'000, 50},
        {199'999'999, 200'000'000, 99},  // rounded down
        {200'000'000, 200'000'000, 100},
        {1ull << 62, 1ull << 63, 50},  // the product alone would overflow 64 bits
        {5'000'000'000ull, 10'000'000'000ull, 50},
        {0, 0, 0},
        {10, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressArmPosition(c.done, c.total), c.arm) << c.done << " of " << c.total;
}

TEST_F(ProgressDialogTest, ArmMovesByBytesAndNameLineFollowsTheWorker) {
    std::vector<FileSpec> files;
    for (int i = 0; i < 200; ++i) files.push_back({"f" + std::to_string(i), 1'000'000});
    // The total is 200,000,000 bytes, so a percentage computed as bytes times 100 would already
    // pass the range of 32 bits.
    setList(IDC_COPY_TO_RIGHT, files);

    ULONG afterHundred = 0, afterAll = 0;
    std::string name;
    runDialog([&](HWND dialog) {
        const AppState& s = appState();
        const OperationItem* item = s.operationList.first;
        for (int i = 0; i < 200; ++i, item = item->next) {
            // The test plays the worker here. A message with a name announces a file and shows it;
            // the one below, without a name, ends that file and adds its size to the bytes done.
            // After 100 such pairs, 100,000,000 of 200,000,000 bytes give 50, and the last name
            // shown stays f99.
            WinSendMsg(dialog, WMU_OPERATION_PROGRESS, MPFROMP(item->name.c_str()),
                       MPFROMSIZE(item->size));
            WinSendMsg(dialog, WMU_OPERATION_PROGRESS, 0, MPFROMSIZE(item->size));
            if (i == 99) {
                afterHundred = armPosition(dialog);
                name = itemText(dialog, kCurrentFile);
            }
        }
        afterAll = armPosition(dialog);
        pressKey(dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(afterHundred, 50u);
    EXPECT_EQ(name, "f99");
    EXPECT_EQ(afterAll, 99u) << "the arm stands on the last of the 100 increments";
}

TEST_F(ProgressDialogTest, EmptyFilesNeverMoveTheArm) {
    setList(IDC_COPY_TO_RIGHT, {{"a", 0}, {"b", 0}});
    // Starts away from the expected 0, so that a script that did not run would fail the test. With
    // both sizes 0 the total is 0 as well, and the bar has nothing to divide by.
    ULONG arm = 99;
    runDialog([&](HWND dialog) {
        for (int i = 0; i < 2; ++i) WinSendMsg(dialog, WMU_OPERATION_PROGRESS, 0, MPFROMSIZE(0));
        arm = armPosition(dialog);
        pressKey(dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(arm, 0u);
}

TEST_F(ProgressDialogTest, ArmMovesInsideALargeFileAndCountsTheFileOnce) {
    setList(IDC_COPY_TO_RIGHT, {{"a", 100}, {"big", 1000}, {"c", 100}});
    std::vector<ULONG> arms;
    runDialog([&](HWND dialog) {
        const OperationItem* a = appState().operationList.first;
        const OperationItem* big = a->next;
        const OperationItem* c = big->next;
        // An item announces that file by name; nullptr sends a message without a name, used for
        // the end of a file and for the bytes inside it.
        const auto send = [&](ULONG msg, const OperationItem* item, ULONGLONG bytes) {
            WinSendMsg(dialog, msg, MPFROMP(item ? item->name.c_str() : nullptr), MPFROMSIZE(bytes));
        };
        send(WMU_OPERATION_PROGRESS, a, 100);
        send(WMU_OPERATION_PROGRESS, nullptr, 100);
        arms.push_back(armPosition(dialog));
        send(WMU_OPERATION_PROGRESS, big, 1000);
        send(WMU_OPERATION_FILE_BYTES, nullptr, 500);
        arms.push_back(armPosition(dialog));
        // The count is the file's bytes so far, not an addition to the 500 sent before: 100 + 900
        // of 1200 gives 83. Added up, the two would come to more than the file holds.
        send(WMU_OPERATION_FILE_BYTES, nullptr, 900);
        arms.push_back(armPosition(dialog));
        // The end of the file replaces the partial count with the full size: 100 + 1000 of 1200 is
        // 91. Were the 900 kept as well, the bar would already be past its end.
        send(WMU_OPERATION_PROGRESS, nullptr, 1000);
        arms.push_back(armPosition(dialog));
        send(WMU_OPERATION_PROGRESS, c, 100);
        send(WMU_OPERATION_PROGRESS, nullptr, 100);
        arms.push_back(armPosition(dialog));
        pressKey(dialog, Qt::Key_Escape);
    });
    // 100 of 1200, then 600 and 1000 inside the large file, 1100 at its end, then all
    // (the last of the 100 increments).
    EXPECT_EQ(arms, (std::vector<ULONG>{8, 50, 83, 91, 99}));
}

// ---- runs with the real worker -----------------------------------------------------------------

TEST_F(ProgressDialogTest, EnterStartsTheRunWhichClosesTheDialogWhenDone) {
    left_.addFiles({{"a", 10}, {"b", 20}, {"c", 0}});
    setList(IDC_COPY_TO_RIGHT, {{"a", 10}, {"b", 20}, {"c", 0}});
    // The script returns at once after Enter and leaves the dialog open. It is the end of the run
    // that closes it, with result 1.
    const ULONG result = runDialog([](HWND dialog) { pressKey(dialog, Qt::Key_Return); });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(appState().succeededCount, 3u);
    for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(fs::exists(right_.path(name))) << name;
}

// A file large enough, and of real data, that the worker is still on it when the test
// reacts.
constexpr ULONGLONG kLargeFile = 384ull << 20;

TEST_F(ProgressDialogTest, PauseTakesEffectAtTheFileBoundary) {
    left_.addFiles({{"big", kLargeFile, 0, 0644, {}, true}, {"small1", 10}, {"small2", 10}});
    setList(IDC_COPY_TO_RIGHT, {{"big", kLargeFile}, {"small1", 10}, {"small2", 10}});

    std::string buttonAfterPause, nameWhilePaused;
    bool nextFileWaited = false;
    const ULONG result = runDialog([&](HWND dialog) {
        clickControl(dialog, kStartButton);
        // The pause has to come after the worker has taken the first file; pressed earlier, it
        // could hold the worker before any file and the name line would not show it.
        ASSERT_TRUE(waitFor([&] { return itemText(dialog, kCurrentFile) == "big"; }));
        clickControl(dialog, kStartButton);  // Pause
        ASSERT_TRUE(waitFor([&] { return itemText(dialog, kStartButton) == "Resume"; }));
        buttonAfterPause = itemText(dialog, kStartButton);
        // The large file is finished, then the worker holds at the boundary.
        ASSERT_TRUE(waitFor([&] { return armPosition(dialog) > 0; }, 60000));
        serveFor(300);
        nameWhilePaused = itemText(dialog, kCurrentFile);
        nextFileWaited = !fs::exists(right_.path("small1"));
        // Nothing more is pressed: the worker goes on with the two small files, and the dialog
        // closes by itself with all three counted.
        clickControl(dialog, kStartButton);  // Resume
    });
    EXPECT_EQ(buttonAfterPause, "Resume");
    EXPECT_EQ(nameWhilePaused, "big");
    EXPECT_TRUE(nextFileWaited) << "the next file started while paused";
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(appState().succeededCount, 3u);
    EXPECT_TRUE(fs::exists(right_.path("small2")));
}

TEST_F(ProgressDialogTest, CancelWhilePausedEndsTheWorkerAndClosesTheDialog) {
    // The first copy fails (a read-only target), and the user pauses while the worker
    // asks about it: the worker then holds at the boundary after that file.
    left_.addFiles({{"a", 10}, {"b", 10}, {"c", 10}});
    right_.addFile({"a", 1, 0, 0444});
    setList(IDC_COPY_TO_RIGHT, {{"a", 10}, {"b", 10}, {"c", 10}});
    // Filled by the script before it presses Start, because the handler needs the handle as soon
    // as the worker asks its first question.
    HWND progress = nullptr;
    setMessageBoxHandler([&](const MessageBoxRequest&) {
        // Sent, not posted, so that the pause is in force before the answer goes back and lets the
        // worker continue to the next file.
        WinSendMsg(progress, WM_COMMAND, MPFROMSHORT(kStartButton), 0);  // Pause
        return ULONG(MBID_YES);
    });
    bool heldAtBoundary = false;
    const ULONG result = runDialog([&](HWND dialog) {
        progress = dialog;
        clickControl(dialog, kStartButton);
        // A failed file moves the bar too: its 10 of 30 bytes put the arm above 0, which shows
        // that the worker is past the question.
        ASSERT_TRUE(waitFor([&] { return armPosition(dialog) > 0; }));
        serveFor(100);
        heldAtBoundary =
            itemText(dialog, kStartButton) == "Resume" && !fs::exists(right_.path("b"));
        // The worker is waiting to be resumed at this point, so Cancel has to wake it as well as
        // tell it to stop, or the wait for its end would not finish.
        clickControl(dialog, kCancelButton);
    });
    EXPECT_TRUE(heldAtBoundary);
    EXPECT_EQ(result, 0u);
    // The immediate return makes this a query, not a wait: it succeeds if the event was already
    // posted when the dialog returned.
    EXPECT_EQ(DosWaitEventSem(appState().workerEndedEvent, SEM_IMMEDIATE_RETURN), NO_ERROR)
        << "the dialog closed before the worker ended";
    EXPECT_FALSE(fs::exists(right_.path("b")));
    EXPECT_FALSE(fs::exists(right_.path("c")));
    EXPECT_EQ(appState().succeededCount, 0u);
}

TEST_F(ProgressDialogTest, CancelWhileTheWorkerAsksDoesNotHang) {
    // A move across file systems of a read-only file: the long copy succeeds, the delete
    // that ends it fails and the worker asks while Cancel is already waiting.
    TmpfsMount other("512m");
    SKIP_UNLESS_MOUNTED(other);
    appState().rightPath = other.root();
    // 384 MiB fit into the 512 MiB of the tmpfs. The copy must succeed for the worker to reach the
    // delete.
    left_.addFiles({{"big", kLargeFile, 0, 0444, {}, true}, {"next", 10}});
    setList(IDC_MOVE_TO_RIGHT, {{"big", kLargeFile}, {"next", 10}});

    // The publish hook runs on the worker's thread and the script on the dialog's, so the flags
    // they exchange are atomic.
    std::atomic<bool> cancelPressed{false};
    std::atomic<bool> copied{false};
    std::atomic<int> promptsDuringCancel{0};
    std::string prompt;
    setMessageBoxHandler([&](const MessageBoxRequest& request) {
        prompt = request.text;
        if (cancelPressed) ++promptsDuringCancel;
        return ULONG(MBID_YES);
    });
    // Cancel stops a copy inside its file: it is pressed once the copy is whole, just
    // before it is put in place, so that the delete after it fails while Cancel waits.
    setPublishHook([&](PublishStep step) {
        // exchange returns the old value, so the first publish waits here and any later one passes
        // straight through. The wait is limited to 60,000 sleeps of a millisecond, about a minute,
        // so that a failed script does not hold the worker for good.
        if (step != PublishStep::beforePublish || copied.exchange(true)) return;
        // The worker's own thread: a plain wait, no events served here.
        for (int i = 0; i < 60000 && !cancelPressed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const ULONG result = runDialog([&](HWND dialog) {
        clickControl(dialog, kStartButton);
        ASSERT_TRUE(waitFor([&] { return copied.load(); }));
        // Set before the click: handling Cancel waits for the worker, and the worker is held in
        // the hook until it sees this flag.
        cancelPressed = true;
        clickControl(dialog, kCancelButton);
    });
    // The hook refers to locals of this test, so it is removed before they go out of scope.
    setPublishHook({});
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(promptsDuringCancel, 1) << "the prompt was not answered while Cancel waited";
    EXPECT_NE(prompt.find("Couldn't move"), std::string::npos) << prompt;
    EXPECT_EQ(DosWaitEventSem(appState().workerEndedEvent, SEM_IMMEDIATE_RETURN), NO_ERROR);
    EXPECT_TRUE(fs::exists(left_.path("next"))) << "a file after Cancel was moved";
}

// Cancel stops a copy inside its file: the source sits behind a bed that delays each
// read, so the worker is surely still on it when the test presses Cancel.
TEST_F(ProgressDialogTest, CancelInsideALargeFileKeepsTheOldTarget) {
    DelayMount far(0);
    SKIP_UNLESS_DELAY_MOUNTED(far);
    constexpr ULONGLONG kSize = 256ull << 20;
    {
        // Written to the directory behind the mount and with the delay still at 0. The enclosing
        // block closes the stream, so the whole file is on disk before the copy starts.
        std::ofstream out(far.sourcePath("big"), std::ios::binary);
        std::string block(1 << 20, '\0');
        for (ULONGLONG i = 0; i < kSize / block.size(); ++i) {
            // One byte in each 4096 is set, and neighbouring pages get different values: block 1
            // starts with 1, 2, 3. The value wraps at 256. This keeps the file from being one long
            // run of zeros.
            for (std::size_t j = 0; j < block.size(); j += 4096) block[j] = char(i + j / 4096);
            out.write(block.data(), std::streamsize(block.size()));
        }
        ASSERT_TRUE(out.good());
    }
    const std::string oldTarget = "the old target, kept whole\n";
    right_.addFile({"big", oldTarget.size(), 0, 0644, oldTarget});
    ASSERT_TRUE(far.setDelay(2000));
    appState().leftPath = far.root();
    setList(IDC_COPY_TO_RIGHT, {{"big", kSize}});
    // setList fills in name and size alone, so this field is set by hand for a file that already
    // exists on the right.
    appState().operationList.first->partnerName = "big";
    std::string prompt;
    setMessageBoxHandler([&](const MessageBoxRequest& request) {
        prompt = request.text;
        return ULONG(MBID_NO);
    });

    ULONG armAtCancel = 0;
    const ULONG result = runDialog([&](HWND dialog) {
        clickControl(dialog, kStartButton);
        // The arm moves before the file's end only while its content is copied.
        ASSERT_TRUE(waitFor([&] { return armPosition(dialog) > 0; }, 120000));
        // The arm leaves 0 at one percent, here after about 2.7 million of the 268,435,456 bytes.
        // That leaves nearly the whole file to be read when Cancel is pressed.
        armAtCancel = armPosition(dialog);
        clickControl(dialog, kCancelButton);
    });
    far.setDelay(0);
    EXPECT_EQ(result, 0u);
    EXPECT_LT(armAtCancel, 99u) << "the file was whole before Cancel";
    EXPECT_EQ(DosWaitEventSem(appState().workerEndedEvent, SEM_IMMEDIATE_RETURN), NO_ERROR)
        << "the dialog closed before the worker ended";
    EXPECT_EQ(appState().succeededCount, 0u);
    EXPECT_EQ(prompt, "") << "Cancel is no failure to ask about";

    {
        std::ifstream in(right_.path("big"), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), oldTarget);
    }
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(right_.root()))
        entries.push_back(entry.path().filename().string());
    // Comparing the whole list checks both that the target is still there and that nothing stands
    // beside it; with one expected entry, the order of the directory does not matter.
    EXPECT_EQ(entries, std::vector<std::string>{"big"}) << "a temporary file is left";
    // An unnamed temporary has no entry; it must not stay open either.
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        // The worker is a thread of this process, so its open files appear among these links. A
        // descriptor may vanish while the directory is read; the error code then leaves an empty
        // path, which matches nothing, instead of throwing.
        std::error_code error;
        const std::string linked = fs::read_symlink(fd.path(), error).string();
        // rfind from position 0 tests for a prefix. The added slash keeps a directory whose name
        // merely begins the same from matching.
        EXPECT_NE(linked.rfind(right_.root() + "/", 0), 0u) << "still open: " << linked;
    }
}

// Escape in the dialog posts its Cancel; when the worker's failure prompt comes just
// then, that Cancel arrives inside the prompt's own loop. It must not wait there for
// the worker, which waits for the prompt. A real box, answered with Enter.
TEST_F(ProgressDialogTest, CancelArrivingInsideTheWorkersPromptDoesNotHang) {
    left_.addFiles({{"a", 10}, {"b", 10}, {"c", 10}});
    right_.addFile({"a", 1, 0, 0444});
    setList(IDC_COPY_TO_RIGHT, {{"a", 10}, {"b", 10}, {"c", 10}});
    int step = 0;
    QTimer driver;
    driver.setInterval(5);
    // The timer also fires inside the message box's own event loop, which is how the test can act
    // while the box is open. Until then the active modal widget is not a message box, the cast
    // gives null and the tick does nothing.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        if (step == 0) {
            // Posted, so that it is delivered from the queue while the box is running its loop.
            // Enter follows on a later tick, and step keeps both from being repeated.
            WinPostMsg(appState().progressDialog, WM_COMMAND, MPFROMSHORT(kCancelButton),
                       MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            step = 1;
        } else if (step == 1) {
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);
            step = 2;
        }
    });
    driver.start();
    const ULONG result = runDialog([](HWND dialog) { clickControl(dialog, kStartButton); });
    // Step 2 is reached only if the box appeared and was given its Enter, so this also shows that
    // the prompt really came up.
    EXPECT_EQ(step, 2) << "the prompt was not answered";
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(DosWaitEventSem(appState().workerEndedEvent, SEM_IMMEDIATE_RETURN), NO_ERROR);
    EXPECT_FALSE(fs::exists(right_.path("b"))) << "a file after Cancel was copied";
}

}  // namespace
