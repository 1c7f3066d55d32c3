// The function pop-ups and the About box: placement in the main window, the
// commands they hand on, and what closes them.
#include <gtest/gtest.h>

#include <QPushButton>

#include "core/app_state.h"
#include "resources/resource_ids.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/comparison_window.h"
#include "tests/ui/dialog_input.h"
#include "ui/about_box.h"
#include "ui/function_popups.h"

namespace {

// Drives the dialog procedures with a user's clicks and keys and compares results, positions and
// posted commands with fixed tables. A test opens the dialog, gives it input and only then lets
// WinProcessDlg() collect the result; commands that reach the client gather in receivedCommands(),
// which is cleared after opening so that only the input under test counts. The handle in dlg_ ties
// these steps together, and appState() carries the opening command and the row height. The About
// box needs none of that state and stands alone on the desktop.
class PopupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetAppState();
        // The pixel values expected below rest on this height: seven side entries make 7 * 24 =
        // 168, six centre entries 6 * 24 = 144. It is set after the reset and before any pop-up is
        // laid out.
        appState().cyRow = 24;
        window_ = createComparisonWindow(600, 400);  // three columns of 200
    }
    void TearDown() override {
        // Goes before the comparison window, whose client is the pop-up's parent and owner. The
        // check passes over a handle that is null or whose window a test has already destroyed.
        if (WinIsWindow(0, dlg_)) WinDestroyWindow(dlg_);
        destroyComparisonWindow(&window_);
        resetAppState();
    }
    // Opens a pop-up as the main window does: the command that opened it is current.
    HWND open(USHORT command) {
        // Left and right use the same procedure, the same template and a null create parameter, so
        // this command is the only thing that tells the sides apart; it has to be set before the
        // dialog is loaded.
        appState().currentCommand = command;
        const bool centre = command == IDC_FUNCTIONS;
        dlg_ = WinLoadDlg(window_.client, window_.client,
                          centre ? centreFunctionsDlgProc : sideFunctionsDlgProc, 0,
                          centre ? IDD_CENTRE_FUNCTIONS : IDD_SIDE_FUNCTIONS, nullptr);
        // EXPECT, not ASSERT: the fatal macros return without a value, which a function returning
        // HWND does not allow.
        EXPECT_NE(dlg_, nullptr);
        EXPECT_TRUE(showActive(window_.frame));
        return dlg_;
    }
    // Ends the modal run and lets the posted command reach the client.
    ULONG finish() {
        // Expects the input to have been given already. A dialog that nobody dismissed would keep
        // this call waiting, so a test that leaves a pop-up open clicks Cancel before it comes
        // here.
        const ULONG result = WinProcessDlg(dlg_);
        drainEvents();
        return result;
    }
    ComparisonWindow window_;
    HWND dlg_ = nullptr;
};

// How the user leaves a pop-up, and what the main window receives.
struct PickCase {
    const char* name;
    USHORT opener;
    USHORT button;  // clicked; 0 when a key is pressed instead
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // 1 when an entry was taken by click or key, 0 after Escape or Cancel.
    ULONG result;
    std::vector<USHORT> commands;
};

class PopupPickTest : public PopupTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PopupPickTest, PickPostsTheSidesCommand) {
    const PickCase& c = GetParam();
    open(c.opener);
    EXPECT_EQ(appState().hwndPopup, dlg_);
    receivedCommands().clear();
    if (c.button)
        clickControl(dlg_, c.button);
    else
        pressKey(c.key, c.modifiers);
    EXPECT_EQ(finish(), c.result);
    EXPECT_EQ(receivedCommands(), c.commands);
}

// Both sides share the IDC_POP ids, so the posted command depends on the opener: IDC_POP_DELETE
// becomes IDC_LEFT_DELETE or IDC_RIGHT_DELETE, and a move is named by its destination, so the left
// one posts IDC_MOVE_TO_RIGHT. The centre entries already carry main window ids and post them
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Picks, PopupPickTest,
    ::testing::Values(
        PickCase{"LeftDelete", IDC_LEFT_FUNCTIONS, IDC_POP_DELETE, {}, {}, 1, {IDC_LEFT_DELETE}},
        PickCase{"RightDelete", IDC_RIGHT_FUNCTIONS, IDC_POP_DELETE, {}, {}, 1, {IDC_RIGHT_DELETE}},
        PickCase{
            "LeftMoveGoesRight", IDC_LEFT_FUNCTIONS, IDC_POP_MOVE, {}, {}, 1, {IDC_MOVE_TO_RIGHT}},
        PickCase{"RightUnprotect",
                 IDC_RIGHT_FUNCTIONS,
                 IDC_POP_UNPROTECT,
                 {},
                 {},
                 1,
                 {IDC_RIGHT_UNPROTECT}},
        PickCase{"EnterTakesOpen", IDC_LEFT_FUNCTIONS, 0, Qt::Key_Return, {}, 1, {IDC_LEFT_OPEN}},
        PickCase{"LetterTakesItsEntry", IDC_RIGHT_FUNCTIONS, 0, Qt::Key_E, {}, 1, {IDC_RIGHT_EDIT}},
        PickCase{"LetterWithAlt",
                 IDC_LEFT_FUNCTIONS,
                 0,
                 Qt::Key_P,
                 Qt::AltModifier,
                 1,
                 {IDC_LEFT_PROTECT}},
        PickCase{"EscapePostsNothing", IDC_LEFT_FUNCTIONS, 0, Qt::Key_Escape, {}, 0, {}},
        PickCase{"CancelPostsNothing", IDC_RIGHT_FUNCTIONS, DID_CANCEL, {}, {}, 0, {}},
        PickCase{"CentreEntryPostsItsId", IDC_FUNCTIONS, IDC_CONFIGURE, {}, {}, 1, {IDC_CONFIGURE}},
        PickCase{"CentreEnterTakesSelect", IDC_FUNCTIONS, 0, Qt::Key_Return, {}, 1, {IDC_SELECT}},
        PickCase{"CentreLetterTakesHelp", IDC_FUNCTIONS, 0, Qt::Key_H, {}, 1, {IDC_HELP}},
        PickCase{"CentreEscapePostsNothing", IDC_FUNCTIONS, 0, Qt::Key_Escape, {}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Commands that are none of the entries leave the side pop-up open.
TEST_F(PopupTest, OtherCommandsLeaveTheSidePopupOpen) {
    open(IDC_LEFT_FUNCTIONS);
    receivedCommands().clear();
    // IDC_SELECT belongs to the centre pop-up, so the side procedure gets an id it has no entry
    // for. The message is sent, not posted, and has therefore been handled when the checks below
    // run.
    WinSendMsg(dlg_, WM_COMMAND, MPFROMSHORT(IDC_SELECT), 0);
    drainEvents();
    EXPECT_TRUE(WinIsWindowVisible(dlg_));
    EXPECT_TRUE(receivedCommands().empty());
    clickControl(dlg_, DID_CANCEL);
    EXPECT_EQ(finish(), 0u);
}

// The client's 600 pixels make columns at 0, 200 and 400, which are the x values; height is the
// number of buttons times 24.
struct PlacementCase {
    const char* name;
    USHORT opener;
    LONG x, height;
    std::vector<USHORT> buttons;  // top to bottom
};

class PopupPlacementTest : public PopupTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PopupPlacementTest, PopupLiesBelowTheTopRowNextToItsButton) {
    const PlacementCase& c = GetParam();
    open(c.opener);
    LONG x, y, cx, cy;
    // PM measures y upwards from the parent's lower edge, so y is the bottom of the pop-up: one
    // 168 high lies at 208, and 208 + 168 = 376 = 400 - 24.
    WinQueryWindowPos(dlg_, &x, &y, &cx, &cy);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(cx, 200);
    EXPECT_EQ(cy, c.height);
    EXPECT_EQ(y + cy, 400 - 24);  // its top edge one row below the client's
    EXPECT_TRUE(WinIsWindowVisible(dlg_));
    // The same seen on the screen, in Qt's top-down pixels.
    const QRect shown = widgetOf(dlg_)->geometry();
    EXPECT_EQ(shown, QRect(c.x, 24, 200, c.height));
    for (std::size_t i = 0; i < c.buttons.size(); ++i) {
        WinQueryWindowPos(WinWindowFromID(dlg_, c.buttons[i]), &x, &y, &cx, &cy);
        EXPECT_EQ(x, 0);
        // The first button is the highest: of seven, number 0 lies at 6 * 24 = 144 and the last,
        // Cancel, at 0.
        EXPECT_EQ(y, LONG(c.buttons.size() - 1 - i) * 24) << c.buttons[i];
        EXPECT_EQ(cx, 200);
        EXPECT_EQ(cy, 24);
        EXPECT_TRUE(WinIsWindowVisible(WinWindowFromID(dlg_, c.buttons[i])));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, PopupPlacementTest,
    ::testing::Values(PlacementCase{"Left",
                                    IDC_LEFT_FUNCTIONS,
                                    0,
                                    168,
                                    {IDC_POP_OPEN, IDC_POP_EDIT, IDC_POP_MOVE, IDC_POP_DELETE,
                                     IDC_POP_PROTECT, IDC_POP_UNPROTECT, DID_CANCEL}},
                      PlacementCase{"Right",
                                    IDC_RIGHT_FUNCTIONS,
                                    400,
                                    168,
                                    {IDC_POP_OPEN, IDC_POP_EDIT, IDC_POP_MOVE, IDC_POP_DELETE,
                                     IDC_POP_PROTECT, IDC_POP_UNPROTECT, DID_CANCEL}},
                      PlacementCase{"Centre",
                                    IDC_FUNCTIONS,
                                    200,
                                    144,
                                    {IDC_SELECT, IDC_COMPARE, IDC_CONFIGURE, IDC_HELP, IDC_ABOUT,
                                     DID_CANCEL}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PopupTest, CompareIsGreyedWithoutASelectedRow) {
    addRow(window_.container, "a.txt", ">>", "a.txt");
    CompareRow* second = addRow(window_.container, "b.txt", "<<", "b.txt");
    open(IDC_FUNCTIONS);
    EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(dlg_, IDC_COMPARE)));
    for (USHORT id : {IDC_SELECT, IDC_CONFIGURE, IDC_HELP, IDC_ABOUT})
        EXPECT_TRUE(WinIsWindowEnabled(WinWindowFromID(dlg_, id))) << id;
    // Its letter does nothing while it is greyed.
    receivedCommands().clear();
    pressKey(Qt::Key_O);
    EXPECT_TRUE(receivedCommands().empty());
    clickControl(dlg_, DID_CANCEL);
    finish();
    // WinProcessDlg() leaves the window in existence, and the next open() overwrites dlg_, after
    // which TearDown() could no longer reach this one.
    WinDestroyWindow(dlg_);

    setRowSelected(window_.container, second, true);
    open(IDC_FUNCTIONS);
    EXPECT_TRUE(WinIsWindowEnabled(WinWindowFromID(dlg_, IDC_COMPARE)));
    clickControl(dlg_, IDC_COMPARE);
    EXPECT_EQ(finish(), 1u);
    EXPECT_EQ(receivedCommands(), std::vector<USHORT>{IDC_COMPARE});
}

class AboutBoxTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (WinIsWindow(0, dlg_)) WinDestroyWindow(dlg_);
    }
    HWND open() {
        dlg_ = WinLoadDlg(HWND_DESKTOP, nullptr, aboutDlgProc, 0, IDD_ABOUT, nullptr);
        EXPECT_NE(dlg_, nullptr);
        EXPECT_TRUE(showActive(dlg_));
        return dlg_;
    }
    HWND dlg_ = nullptr;
};

TEST_F(AboutBoxTest, EscapeLeavesItOpenAndEnterClosesIt) {
    open();
    EXPECT_EQ(WinQueryWindowText(dlg_), "Product Information");
    pressKey(Qt::Key_Escape);
    EXPECT_TRUE(WinIsWindowVisible(dlg_));
    // Escape and the cancel command are tried separately, since the box could ignore the key and
    // still obey the command. Only Enter may produce the 1 at the end.
    WinSendMsg(dlg_, WM_COMMAND, MPFROMSHORT(DID_CANCEL), 0);
    EXPECT_TRUE(WinIsWindowVisible(dlg_));
    pressKey(Qt::Key_Return);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
}

TEST_F(AboutBoxTest, OkClosesIt) {
    open();
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
}

}  // namespace
