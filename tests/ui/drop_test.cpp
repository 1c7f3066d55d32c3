// Folders dropped on the main window from a file manager: real drag events carrying a
// real QMimeData, delivered to the widget under the drop point as Qt delivers them.
// Whether a dropped path is a folder is looked at on a thread, so a few refusals come
// after the desktop was told the drop was taken.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <fstream>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "platform/window.h"
#include "resources/resource_ids.h"
#include "settings/profile_settings.h"
#include "ui/directory_listing.h"
#include "tests/support/delay_mount.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/window_driver.h"

namespace {

enum class Where { LeftThird, Middle, RightThird };

// Generous: the machine may be loaded and the build sanitized.
constexpr int kLongWaitMs = 120000;

class DropTest : public MainWindowFixture {
  protected:
    // Drags the paths over the window and drops them; true when the desktop was told
    // the drop was taken. Returns once the dropped paths have been looked at.
    bool drop(const std::vector<std::string>& paths, Where where, bool asUrls = true) {
        const bool taken = dropWithoutWaiting(paths, where, asUrls);
        EXPECT_TRUE(waitFor([] { return directoryListingsPending() == 0; }, kLongWaitMs));
        waitForIdle();
        return taken;
    }

    bool dropWithoutWaiting(const std::vector<std::string>& paths, Where where,
                            bool asUrls = true) {
        QWidget* window = widgetOfWindow(frame())->window();
        const double share = where == Where::LeftThird ? 1.0 / 6
                             : where == Where::Middle  ? 0.5
                                                       : 5.0 / 6;
        const QPoint at(int(window->width() * share), window->height() / 2);
        QWidget* target = window->childAt(at);
        if (!target) target = window;
        const QPoint local = target->mapFrom(window, at);
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& path : paths)
            urls.append(asUrls ? QUrl::fromLocalFile(QString::fromStdString(path))
                               : QUrl(QString::fromStdString(path)));
        data.setUrls(urls);
        QDragEnterEvent enter(local, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(local), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }
};

TEST_F(DropTest, FoldersDroppedOnASideOrInPairsAreCompared) {
    left_.addFile({"a.txt", 1, 0});
    right_.addFile({"b.txt", 1, 0});
    TempTree other;
    other.addFile({"c.txt", 1, 0});
    compareDirectories();

    ASSERT_TRUE(drop({other.root()}, Where::LeftThird));
    EXPECT_EQ(appState().leftPath, other.root());
    EXPECT_EQ(appState().rightPath, right_.root());
    EXPECT_GE(rowOf("c.txt"), 0) << "the comparison ran again";

    ASSERT_TRUE(drop({left_.root() + "/"}, Where::RightThird));
    EXPECT_EQ(appState().rightPath, left_.root()) << "without its trailing slash";
    EXPECT_GE(rowOf("a.txt"), 0);

    ASSERT_TRUE(drop({right_.root(), other.root()}, Where::Middle));
    EXPECT_EQ(appState().leftPath, right_.root());
    EXPECT_EQ(appState().rightPath, other.root());
    EXPECT_EQ(loadRecentPairs().at(0), (RecentPair{right_.root(), other.root()}));
    EXPECT_TRUE(alarms_.empty());
}

// A start without directories has no other side yet: it gets the folder's parent.
TEST_F(DropTest, OneFolderOnAnEmptyWindowIsComparedWithItsParent) {
    const std::string folder = left_.subdirectory("inner");
    ASSERT_TRUE(appState().leftPath.empty());
    ASSERT_TRUE(drop({folder}, Where::RightThird));
    EXPECT_EQ(appState().rightPath, folder);
    EXPECT_EQ(appState().leftPath, left_.root());
}

TEST_F(DropTest, WhatCannotBeComparedIsRefusedWithTheAlarm) {
    left_.addFile({"a.txt", 1, 0});
    compareDirectories();
    TempTree a, b, c;
    // What the paths name is known only once they were looked at: the desktop has
    // been told the drop was taken by then.
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        Where where;
        bool asUrls;
        bool refusedAtOnce;
    } cases[] = {
        {"a file", {left_.path("a.txt")}, Where::LeftThird, true, false},
        {"a folder on the middle third", {a.root()}, Where::Middle, true, true},
        {"three folders", {a.root(), b.root(), c.root()}, Where::LeftThird, true, true},
        {"a folder and a file", {a.root(), left_.path("a.txt")}, Where::Middle, true, false},
        {"a folder that is gone", {a.root() + "/gone"}, Where::RightThird, true, false},
        {"no local file", {"https://example.org/dir"}, Where::LeftThird, false, true},
    };
    for (const Case& c : cases) {
        alarms_.clear();
        EXPECT_EQ(drop(c.paths, c.where, c.asUrls), !c.refusedAtOnce) << c.name;
        EXPECT_EQ(alarms_, std::vector<ULONG>{WA_WARNING}) << c.name;
        EXPECT_EQ(appState().leftPath, left_.root()) << c.name;
        EXPECT_EQ(appState().rightPath, right_.root()) << c.name;
    }
}

TEST_F(DropTest, ADropWhileADialogIsOpenIsRefused) {
    compareDirectories();
    TempTree other;
    bool refused = false;
    std::vector<ULONG> alarmsInDialog;
    whenDialogShows([&](QWidget* dialog) {
        refused = !drop({other.root()}, Where::LeftThird);
        alarmsInDialog = alarms_;
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    WinSendMsg(client(), WM_COMMAND, MPFROMSHORT(IDC_CHANGE_DIR), 0);
    EXPECT_TRUE(refused);
    EXPECT_EQ(alarmsInDialog, std::vector<ULONG>{WA_WARNING});
    EXPECT_EQ(appState().leftPath, left_.root());
}

// A folder on a mount that does not answer: the window goes on taking keys while it
// is looked at, the comparison comes when the answer does, and an answer that a newer
// drop has made pointless is dropped.
TEST_F(DropTest, AFolderOnAMountThatDoesNotAnswerNeverHoldsTheWindow) {
    DelayMount far(0);
    SKIP_UNLESS_DELAY_MOUNTED(far);
    std::ofstream(far.sourcePath("far.txt")) << "far";
    left_.addFile({"a.txt", 1, 0});
    compareDirectories();
    constexpr long kMinutes = 10 * 60 * 1000000L;
    ASSERT_TRUE(far.setDelay(kMinutes));

    ASSERT_TRUE(dropWithoutWaiting({far.root()}, Where::LeftThird));
    bool selectShown = false;
    whenDialogShows(
        [&](QWidget* dialog) {
            selectShown = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
        },
        kLongWaitMs);
    activateMainWindow();
    pressKey(frame(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return selectShown && !QApplication::activeModalWidget(); },
                        kLongWaitMs));
    EXPECT_EQ(appState().leftPath, left_.root()) << "nothing changes before the answer";

    ASSERT_TRUE(far.setDelay(0));
    ASSERT_TRUE(waitFor([&] { return appState().leftPath == far.root(); }, kLongWaitMs));
    waitForIdle();
    EXPECT_GE(rowOf("far.txt"), 0) << "the comparison ran with the far folder";

    // A newer drop wins over one still waiting for its answer.
    compareDirectories();
    ASSERT_EQ(appState().leftPath, left_.root());
    ASSERT_TRUE(far.setDelay(kMinutes));
    ASSERT_TRUE(dropWithoutWaiting({far.root()}, Where::RightThird));
    TempTree other;
    other.addFile({"other.txt", 1, 0});
    ASSERT_TRUE(drop({other.root()}, Where::RightThird));
    EXPECT_EQ(appState().rightPath, other.root());
    ASSERT_TRUE(far.setDelay(0));
    ASSERT_TRUE(waitFor([] { return directoryListingThreadsRunning() == 0; }, kLongWaitMs));
    serveFor(50);
    waitForIdle();
    EXPECT_EQ(appState().rightPath, other.root()) << "the forgotten answer changed nothing";
    EXPECT_GE(rowOf("other.txt"), 0);
    EXPECT_TRUE(alarms_.empty());
}

}  // namespace
