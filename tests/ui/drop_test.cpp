// Folders dropped on the main window from a file manager: real drag events carrying a
// real QMimeData, delivered to the widget under the drop point as Qt delivers them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "platform/window.h"
#include "resources/resource_ids.h"
#include "settings/profile_settings.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/window_driver.h"

namespace {

enum class Where { LeftThird, Middle, RightThird };

class DropTest : public MainWindowFixture {
  protected:
    // Drags the paths over the window and drops them; true when the drop was taken.
    bool drop(const std::vector<std::string>& paths, Where where, bool asUrls = true) {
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
        waitForIdle();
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
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        Where where;
        bool asUrls;
    } cases[] = {
        {"a file", {left_.path("a.txt")}, Where::LeftThird, true},
        {"a folder on the middle third", {a.root()}, Where::Middle, true},
        {"three folders", {a.root(), b.root(), c.root()}, Where::LeftThird, true},
        {"a folder and a file", {a.root(), left_.path("a.txt")}, Where::Middle, true},
        {"a folder that is gone", {a.root() + "/gone"}, Where::RightThird, true},
        {"no local file", {"https://example.org/dir"}, Where::LeftThird, false},
    };
    for (const Case& c : cases) {
        alarms_.clear();
        EXPECT_FALSE(drop(c.paths, c.where, c.asUrls)) << c.name;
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

}  // namespace
