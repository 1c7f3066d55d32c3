// What a screen reader learns of the windows, asked of the accessibility interfaces
// directly (the end-to-end test asks over AT-SPI): roles, names, checked radio buttons,
// the rows of the details view and where the focus is.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTextBrowser>
#include <QWidget>

#include "core/app_state.h"
#include "platform/container.h"
#include "platform/help.h"
#include "platform/window.h"
#include "resources/resource_ids.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/window_driver.h"
#include "tests/ui/dialog_input.h"
#include "ui/select_dialog.h"
#include "ui/select_directories_dialog.h"
#include "ui/startup.h"

namespace {

QAccessibleInterface* readerOf(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}

QAccessibleInterface* readerOf(HWND hwnd) {
    return readerOf(widgetOf(hwnd));
}

// The search starts at the first record in the container's order and gives the one that carries
// the cursor, or null when no row has it. The focus test depends on that null.
MINIRECORDCORE* cursorRecord(HWND container) {
    return PVOIDFROMMR<MINIRECORDCORE>(WinSendMsg(container, CM_QUERYRECORDEMPHASIS,
                                                  MPFROMP(recordOrder(CMA_FIRST)),
                                                  MPFROMSHORT(CRA_CURSORED)));
}

// A missing interface becomes "(none)", so that a comparison fails with readable text where a null
// pointer would crash the run.
std::string nameOf(QAccessibleInterface* reader) {
    return reader ? reader->text(QAccessible::Name).toStdString() : "(none)";
}

class AccessibilityTest : public MainWindowFixture {
  protected:
    // Both trees are filled before the comparison, which gives one row: a.txt on both sides, 5
    // bytes against 3, the left file newer (1700000000 against 1600000000). The ">>" and the sizes
    // in the row's name come from these numbers.
    void SetUp() override {
        left_.addFile({"a.txt", 5, 1700000000, 0644, "left!"});
        right_.addFile({"a.txt", 3, 1600000000, 0644, "old"});
        MainWindowFixture::SetUp();
        compareDirectories();
    }
    // The dialog is loaded without a modal loop, so the test keeps control and can question its
    // children. A failure is recorded and the handle still returned, since ASSERT cannot be used
    // in a function with a result. The caller destroys the window.
    HWND openDialog(PFNWP proc, ULONG id) {
        HWND dlg = WinLoadDlg(HWND_DESKTOP, frame(), proc, 0, id, nullptr);
        EXPECT_TRUE(dlg && showActive(dlg));
        return dlg;
    }
};

TEST_F(AccessibilityTest, MainWindowIsAFrameWithNamedButtonsAndAListOfReadableRows) {
    QAccessibleInterface* window = readerOf(widgetOf(frame())->window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(nameOf(window), "Folvex - 0 selected");
    EXPECT_EQ(nameOf(readerOf(WinWindowFromID(client(), IDC_LEFT_FUNCTIONS))), "Left functions");
    EXPECT_EQ(nameOf(readerOf(WinWindowFromID(client(), IDC_RIGHT_FUNCTIONS))), "Right functions");
    EXPECT_EQ(nameOf(readerOf(WinWindowFromID(client(), IDC_FUNCTIONS))), "Functions");

    QAccessibleInterface* files = readerOf(container());
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->role(), QAccessible::List);
    EXPECT_EQ(nameOf(files), "Files");
    ASSERT_EQ(files->childCount(), 1);
    QAccessibleInterface* row = files->child(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    // The name is compared whole, so the order of the columns and the separators count as well.
    // The date is not part of it; a reader finds that in the description.
    EXPECT_EQ(nameOf(row), "Left file a.txt, Left size 5, >>, Right file a.txt, Right size 3");
    EXPECT_NE(row->text(QAccessible::Description).indexOf("Left date"), -1)
        << row->text(QAccessible::Description).toStdString();
    EXPECT_EQ(files->indexOfChild(row), 0);
    // Asked again, the row is the same object: a reader's handle stays valid.
    EXPECT_EQ(files->child(0), row);
}

// The reader is told where the focus is: rows that arrive while the view has the focus,
// and a focus that comes to the view without a cursor row, put the cursor on the top row.
TEST_F(AccessibilityTest, FocusOnTheViewWithoutACursorPutsItOnTheTopRow) {
    QWidget* view = widgetOf(container());
    ASSERT_TRUE(view->hasFocus());
    EXPECT_NE(cursorRecord(container()), nullptr);
    QAccessibleInterface* focused = readerOf(view)->focusChild();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->state().focused);

    // Compared again with the focus elsewhere: the new rows have no cursor until the
    // focus comes back.
    WinSetFocus(HWND_DESKTOP, client());
    ASSERT_FALSE(view->hasFocus());
    compareDirectories();
    // With a cursor already present, the checks after the focus comes back would pass without the
    // view having set one, so the test must stop here.
    ASSERT_EQ(cursorRecord(container()), nullptr);
    EXPECT_EQ(readerOf(view)->focusChild(), nullptr);
    WinSetFocus(HWND_DESKTOP, container());
    ASSERT_TRUE(view->hasFocus());
    EXPECT_NE(cursorRecord(container()), nullptr);
    // The question is asked again because the second comparison brought new rows, and the earlier
    // answer belonged to an old one.
    focused = readerOf(view)->focusChild();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->state().focused);
    EXPECT_NE(nameOf(focused).find("a.txt"), std::string::npos);
}

TEST_F(AccessibilityTest, HelpIsAWindowNamedByItsTitleThatHoldsTheText) {
    createHelp(0);
    ASSERT_NE(appState().hwndHelp, nullptr);
    // A failed ASSERT leaves the test by returning, so a destructor ends the help instance on
    // every way out. The handle in the shared state is cleared too, or a later test would find one
    // that is no longer valid.
    struct HelpGone {
        ~HelpGone() {
            WinDestroyHelpInstance(appState().hwndHelp);
            appState().hwndHelp = nullptr;
        }
    } gone;
    pressKey(frame(), Qt::Key_F1);
    QWidget* help = nullptr;
    // The window is recognised by being visible and holding a QTextBrowser, not by its title, so a
    // wrong title fails the name check below and not this search.
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->findChild<QTextBrowser*>()) help = w;
        return help != nullptr;
    })) << "F1 showed no help";
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(help);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(nameOf(window), "Folvex Help");
    QAccessibleInterface* text =
        QAccessible::queryAccessibleInterface(help->findChild<QTextBrowser*>());
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->textInterface(), nullptr) << "the document cannot be read";
}

TEST_F(AccessibilityTest, DialogsAreDialogsWithRadioButtonsAndNamedLists) {
    HWND select = openDialog(selectDlgProc, IDD_SELECT);
    EXPECT_EQ(readerOf(select)->role(), QAccessible::Dialog);
    int radios = 0, checked = 0;
    // Children without an interface or with another role are passed over. Of the eight radio
    // buttons exactly one may be checked, as the buttons stand when the dialog opens.
    for (HWND child : select->children) {
        QAccessibleInterface* reader = readerOf(child);
        if (!reader || reader->role() != QAccessible::RadioButton) continue;
        ++radios;
        EXPECT_TRUE(reader->state().checkable);
        if (reader->state().checked) ++checked;
    }
    EXPECT_EQ(radios, 8);
    EXPECT_EQ(checked, 1);
    WinDestroyWindow(select);

    HWND directories = openDialog(selectDirectoriesDlgProc, IDD_SELECT_DIRECTORIES);
    const struct {
        USHORT id;
        const char* name;
    } named[] = {{IDC_LEFT_DRIVES, "Left drives"},
                 {IDC_LEFT_DIRS, "Left directories"},
                 {IDC_RIGHT_DRIVES, "Right drives"},
                 {IDC_RIGHT_DIRS, "Right directories"},
                 {IDC_FILE_MASK, "File Mask"}};
    // A control without an interface compares as "(none)" and fails with the name that was
    // expected.
    for (const auto& n : named)
        EXPECT_EQ(nameOf(readerOf(WinWindowFromID(directories, n.id))), n.name) << n.name;
    WinDestroyWindow(directories);
}

}  // namespace
