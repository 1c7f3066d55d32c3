// Dialogs from templates: geometry in dialog units, the keys of a dialog, buttons and
// radio groups, entry fields, the slider, modal runs, and dialogs inside a window.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <atomic>
#include <cmath>
#include <thread>

#include "core/app_state.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "resources/program_resources.h"
#include "window_test_support.h"

namespace {

// Each test works on one dialog, held in dlg_, whose procedure recordingDlgProc leaves its
// messages in messageLog(). A test loads a template, drives it with Qt key and mouse events or
// with window messages, and then reads the log, the control states or the result of the modal run.
// A hook put into the log can answer a message in place of the default handling by returning true.
class DialogTest : public ::testing::Test {
  protected:
    // Assigning an empty log also removes a hook, so one that captured another test's locals by
    // reference cannot be called here.
    void SetUp() override { messageLog() = {}; }
    void TearDown() override {
        // dlg_ may be null, or the test may have destroyed the dialog already, so the handle is
        // asked about first. The log is emptied afterwards, which also drops whatever the
        // destruction added to it.
        if (WinIsWindow(0, dlg_)) WinDestroyWindow(dlg_);
        messageLog() = {};
    }
    // Returns the handle as well as keeping it, so a test can assert on the load in one line while
    // TearDown still finds the dialog. Tests that need create parameters or another module call
    // WinLoadDlg themselves.
    HWND load(ULONG id, HWND parent = HWND_DESKTOP, HWND owner = nullptr) {
        dlg_ = WinLoadDlg(parent, owner, recordingDlgProc, 0, id, nullptr);
        return dlg_;
    }
    ULONG check(ULONG id) const { return ULONG(WinSendDlgItemMsg(dlg_, id, BM_QUERYCHECK, 0, 0)); }

    HWND dlg_ = nullptr;
};

// ---- geometry -----------------------------------------------------------------------

struct Units {
    double x, y;
};
// Pixels per dialog unit: a quarter of the average character width across, an eighth of the font
// height down. With a font 7 wide and 16 high that is 1.75 and 2.0. The values stay fractional so
// that rounding happens only in px().
Units dialogUnits() {
    const QFontMetrics fm(QApplication::font());
    return {fm.averageCharWidth() / 4.0, fm.height() / 8.0};
}
// Rounds to the nearest pixel, halves away from zero: 3 units at 1.75 are 5.25, so 5. Positions
// and sizes are rounded one by one, and the sum of two rounded values can differ from the rounded
// sum: at 1.5 per unit, 3 and 3 give 5 + 5 = 10, but 6 gives 9.
int px(double units, double perUnit) {
    return int(std::lround(units * perUnit));
}

// One control and the rectangle its template gives it, all in dialog units. dialogCy is the height
// of the whole dialog, needed to turn a distance from the bottom into one from the top.
struct GeometryCase {
    const char* name;
    ULONG dialog;
    SHORT dialogCy;
    ULONG control;
    SHORT x, y, cx, cy;
};

class TemplateGeometryTest : public DialogTest,
                             public ::testing::WithParamInterface<GeometryCase> {};

// Template positions count from the dialog's lower left corner in dialog units; Qt's
// from the upper left in pixels.
TEST_P(TemplateGeometryTest, ControlLiesWhereTheTemplatePutsIt) {
    const GeometryCase& c = GetParam();
    ASSERT_NE(load(c.dialog), nullptr);
    const Units u = dialogUnits();
    const int dialogHeight = px(c.dialogCy, u.y);
    EXPECT_EQ(widgetOf(dlg_)->height(), dialogHeight);
    // The top edge is the dialog height less the control's lower edge and its height. For the OK
    // button, at 2 pixels per unit down, that is 508 - 6 - 28 = 474. Each term is rounded before
    // subtracting; rounding the result instead could be a pixel off.
    const QRect expected(px(c.x, u.x), dialogHeight - px(c.y, u.y) - px(c.cy, u.y), px(c.cx, u.x),
                         px(c.cy, u.y));
    EXPECT_EQ(controlWidget(dlg_, c.control)->geometry(), expected);
    // The same control asked through the window call, which counts from the lower left, so y is
    // compared without turning it over.
    LONG x = 0, y = 0, cx = 0, cy = 0;
    WinQueryWindowPos(WinWindowFromID(dlg_, c.control), &x, &y, &cx, &cy);
    EXPECT_EQ(QRect(x, y, cx, cy), QRect(px(c.x, u.x), px(c.y, u.y), px(c.cx, u.x), px(c.cy, u.y)));
}

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Templates, TemplateGeometryTest,
    ::testing::Values(
        GeometryCase{"SelectDirectoriesOk", IDD_SELECT_DIRECTORIES, 254, DID_OK, 3, 3, 40, 14},
        GeometryCase{"SelectDirectoriesLeftDrives", IDD_SELECT_DIRECTORIES, 254, IDC_LEFT_DRIVES,
                     12, 27, 27, 93},
        GeometryCase{"SelectDirectoriesRightDirs", IDD_SELECT_DIRECTORIES, 254, IDC_RIGHT_DIRS, 180,
                     27, 93, 90},
        GeometryCase{"SelectDirectoriesRecentPairs", IDD_SELECT_DIRECTORIES, 254, IDC_RECENT_PAIRS,
                     6, 185, 276, 33},
        GeometryCase{"SelectDirectoriesSubdirectories", IDD_SELECT_DIRECTORIES, 254,
                     IDC_INCLUDE_SUBDIRECTORIES, 6, 241, 114, 10},
        GeometryCase{"SelectAllSource", IDD_SELECT, 105, SEL_ALL_LEFT, 3, 90, 260, 10},
        GeometryCase{"ProgressSlider", IDD_PROGRESS, 153, IDC_PROGRESS_SLIDER, 9, 39, 159, 9},
        GeometryCase{"AboutName", IDD_ABOUT, 159, IDC_ABOUT_NAME, 42, 132, 219, 18}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, EntryFieldWithMarginKeepsItsRectangleAndDrawsAroundIt) {
    ASSERT_NE(load(IDD_CONFIGURATION), nullptr);
    const Units u = dialogUnits();
    // The height of this dialog is 93 units; the entry field's own rectangle is 8 units high and
    // starts 65 units above the bottom.
    const int h = px(93, u.y);
    const QRect text(px(8, u.x), h - px(65, u.y) - px(8, u.y), px(140, u.x), px(8, u.y));
    const QRect shown = controlWidget(dlg_, IDC_EDITOR_PROGRAM)->geometry();
    // The margin is drawn outside the template's rectangle, so the widget has to contain it and
    // need not equal it.
    EXPECT_TRUE(shown.contains(text));
    // Eight units down are exactly one font height, which leaves no room for a frame. The widget
    // must have grown to at least the height Qt asks for.
    EXPECT_GE(shown.height(), controlWidget(dlg_, IDC_EDITOR_PROGRAM)->sizeHint().height());
}

TEST_F(DialogTest, MissingTemplateLoadsNothing) {
    EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, nullptr, recordingDlgProc, 0, 4242, nullptr), nullptr);
    // The modal call has no handle to return, so a missing template shows as DID_ERROR instead of
    // null.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, nullptr, recordingDlgProc, 0, 4242, nullptr), DID_ERROR);
    // IDD_ABOUT exists in module 0; asked for in module 7 it must not be found.
    EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, nullptr, recordingDlgProc, 7, IDD_ABOUT, nullptr), nullptr);
}

// ---- opening -------------------------------------------------------------------------

TEST_F(DialogTest, InitDialogGetsCreateParamsAndFirstTabStopGetsTheFocus) {
    int params = 0;
    dlg_ = WinLoadDlg(HWND_DESKTOP, nullptr, recordingDlgProc, 0, IDD_CONFIGURATION, &params);
    ASSERT_NE(dlg_, nullptr);
    // An assertion that stops the test, because the next line reads the first logged message and
    // an empty log has none.
    ASSERT_EQ(messageLog().count(WM_INITDLG), 1u);
    const LoggedMessage& init = messageLog().messages[0];
    EXPECT_EQ(init.msg, WM_INITDLG);  // the dialog procedure hears nothing before it
    EXPECT_EQ(PVOIDFROMMP<int>(init.mp2), &params);
    // The first parameter names the control that is to get the focus, here the first tab stop.
    EXPECT_EQ(PVOIDFROMMP<WindowObject>(init.mp1), WinWindowFromID(dlg_, IDC_EDITOR_PROGRAM));
    EXPECT_TRUE(WinIsWindowVisible(dlg_));  // the template is visible
    // The focus is only checked once the window is active; until then Qt reports no focus widget
    // for it.
    ASSERT_TRUE(activate(widgetOf(dlg_)));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(dlg_, IDC_EDITOR_PROGRAM));
}

// ---- keys ------------------------------------------------------------------------------

struct KeyCase {
    const char* name;
    ULONG focusOn;  // control that has the focus when the key comes
    Qt::Key key;
    ULONG command;  // WM_COMMAND the dialog gets
};

class DialogKeyTest : public DialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeyTest, KeyEndsTheDialogWithItsCommand) {
    const KeyCase& c = GetParam();
    ASSERT_NE(load(IDD_CONFIGURATION), nullptr);
    ASSERT_TRUE(activate(widgetOf(dlg_)));
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg_, c.focusOn));
    // The key goes to whichever widget really has the focus, so a failed WinSetFocus would show up
    // here too.
    QTest::keyClick(QApplication::focusWidget(), c.key);
    // The key only leaves a command in the queue. Running the dialog delivers it, and the run ends
    // with the command's id as its result.
    EXPECT_EQ(WinProcessDlg(dlg_), c.command);
    // Compared with the whole list, so a key that both the button and the dialog acted on would
    // fail as two commands.
    EXPECT_EQ(messageLog().ids(WM_COMMAND), std::vector<ULONG>{c.command});
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeyTest,
    ::testing::Values(
        KeyCase{"ReturnInEntryFieldPressesDefault", IDC_EDITOR_PROGRAM, Qt::Key_Return, DID_OK},
        KeyCase{"KeypadEnterPressesDefault", IDC_COMPARE_PROGRAM, Qt::Key_Enter, DID_OK},
        KeyCase{"ReturnOnAButtonPressesThatButton", IDC_FONT_BUTTON, Qt::Key_Return,
                IDC_FONT_BUTTON},
        KeyCase{"EscapeCancels", IDC_EDITOR_PROGRAM, Qt::Key_Escape, DID_CANCEL},
        KeyCase{"EscapeOnAButtonCancels", DID_OK, Qt::Key_Escape, DID_CANCEL}),
    [](const auto& info) { return std::string(info.param.name); });

// The About box has no Cancel button and ignores DID_CANCEL; Escape still sends it.
TEST_F(DialogTest, EscapeSendsCancelEvenWithoutACancelButton) {
    // Returning true swallows DID_CANCEL, so the dialog outlives Escape. Other messages take their
    // usual way, which lets DID_OK end the run.
    messageLog().hook = [](HWND, ULONG msg, MPARAM mp1, MPARAM, MRESULT*) {
        return msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_CANCEL;
    };
    ASSERT_NE(load(IDD_ABOUT), nullptr);
    ASSERT_TRUE(activate(widgetOf(dlg_)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Both commands are waiting when the run starts: the cancel is delivered first and ignored,
    // then DID_OK ends it.
    EXPECT_EQ(WinProcessDlg(dlg_), DID_OK);
    EXPECT_EQ(messageLog().ids(WM_COMMAND), (std::vector<ULONG>{DID_CANCEL, DID_OK}));
}

TEST_F(DialogTest, CloseInTheTitleBarCancels) {
    ASSERT_NE(load(IDD_SELECT_DIRECTORIES), nullptr);
    widgetOf(dlg_)->show();
    // Closing must not destroy the dialog at once, since the run that follows still has to deliver
    // the cancel command and return it.
    widgetOf(dlg_)->close();
    EXPECT_EQ(WinProcessDlg(dlg_), DID_CANCEL);
}

TEST_F(DialogTest, DisabledDefaultButtonIgnoresEnter) {
    ASSERT_NE(load(IDD_CONFIGURATION), nullptr);
    WinEnableControl(dlg_, DID_OK, FALSE);
    ASSERT_TRUE(activate(widgetOf(dlg_)));
    QTest::keyClick(controlWidget(dlg_, IDC_EDITOR_PROGRAM), Qt::Key_Return);
    // Commands are posted, so the log would be empty right after the key in any case. Only after
    // the queue is drained does an empty log prove something. A modal run cannot be used here, as
    // no command would end it.
    drainEvents();
    EXPECT_TRUE(messageLog().ids(WM_COMMAND).empty());
}

TEST_F(DialogTest, AltWithAMarkedLetterActivatesItsControl) {
    ASSERT_NE(load(IDD_SELECT_DIRECTORIES), nullptr);
    // Checked beforehand so that Alt+M has a button of the same group to uncheck.
    WinSendDlgItemMsg(dlg_, IDC_SHOW_ALL, BM_SETCHECK, 1, 0);
    ASSERT_TRUE(activate(widgetOf(dlg_)));
    QWidget* mask = controlWidget(dlg_, IDC_FILE_MASK);
    mask->setFocus();
    QTest::keyClick(mask, Qt::Key_Z, Qt::AltModifier);  // "Compare by si~ze"
    // Sent to the current focus widget, because the first key may have moved the focus away from
    // the entry field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M,
                    Qt::AltModifier);  // "Show all ~mismatches"
    EXPECT_EQ(check(IDC_COMPARE_BY_SIZE), 1u);
    EXPECT_EQ(check(IDC_SHOW_MISMATCHES), 1u);
    EXPECT_EQ(check(IDC_SHOW_ALL), 0u);
    EXPECT_EQ(WinQueryWindowText(WinWindowFromID(dlg_, IDC_FILE_MASK)), "");  // nothing typed
}

// ---- buttons ----------------------------------------------------------------------------

TEST_F(DialogTest, ClickedRadioButtonUnchecksTheRestOfItsGroupOnly) {
    ASSERT_NE(load(IDD_SELECT), nullptr);
    // Gives the click something to uncheck; without it the loop below would pass even if the group
    // were ignored.
    WinSendDlgItemMsg(dlg_, SEL_LEFT_NEWER, BM_SETCHECK, 1, 0);
    ASSERT_EQ(check(SEL_LEFT_NEWER), 1u);
    QTest::mouseClick(controlWidget(dlg_, SEL_ALL_RIGHT), Qt::LeftButton);
    EXPECT_EQ(check(SEL_ALL_RIGHT), 1u);
    // Relies on the ids of the group being consecutive, from SEL_DESELECT_ALL to SEL_ALL_RIGHT.
    for (ULONG id = SEL_DESELECT_ALL; id <= SEL_ALL_RIGHT; ++id)
        if (id != SEL_ALL_RIGHT) {
            EXPECT_EQ(check(id), 0u) << id;
        }
    // A second click leaves an automatic radio button checked.
    QTest::mouseClick(controlWidget(dlg_, SEL_ALL_RIGHT), Qt::LeftButton);
    EXPECT_EQ(check(SEL_ALL_RIGHT), 1u);
    const std::vector<ULONG> clicked = messageLog().ids(WM_CONTROL);
    // Each click notifies, also the second one that changes nothing, while the BM_SETCHECK above
    // has added no notification of its own.
    EXPECT_EQ(clicked, (std::vector<ULONG>{SEL_ALL_RIGHT, SEL_ALL_RIGHT}));
    // The low word of the first parameter is the control's id, the high word the notification
    // code.
    EXPECT_EQ(SHORT2FROMMP(messageLog().last(WM_CONTROL).mp1), BN_CLICKED);
}

TEST_F(DialogTest, SetCheckReportsThePreviousState) {
    ASSERT_NE(load(IDD_SELECT_DIRECTORIES), nullptr);
    // The return value is the state before the call: 0 when checking the fresh box, then 1 when
    // clearing it again.
    EXPECT_EQ(WinSendDlgItemMsg(dlg_, IDC_COMPARE_BY_SIZE, BM_SETCHECK, 1, 0), 0u);
    EXPECT_EQ(WinSendDlgItemMsg(dlg_, IDC_COMPARE_BY_SIZE, BM_SETCHECK, 0, 0), 1u);
    EXPECT_EQ(check(IDC_COMPARE_BY_SIZE), 0u);
    EXPECT_EQ(check(DID_OK), 0u);  // a push button is never checked
}

TEST_F(DialogTest, PushButtonPostsItsCommandToTheDialog) {
    ASSERT_NE(load(IDD_CONFIGURATION), nullptr);
    QTest::mouseClick(controlWidget(dlg_, IDC_FONT_BUTTON), Qt::LeftButton);
    EXPECT_TRUE(messageLog().ids(WM_COMMAND).empty());  // posted, not sent
    EXPECT_EQ(WinProcessDlg(dlg_), IDC_FONT_BUTTON);
    // The low word of the second parameter tells what caused the command, here a button and not a
    // key or menu.
    EXPECT_EQ(SHORT1FROMMP(messageLog().last(WM_COMMAND).mp2), CMDSRC_PUSHBUTTON);
}

// ---- entry fields and texts -------------------------------------------------------------

TEST_F(DialogTest, TypingStopsAtTheTextLimit) {
    ASSERT_NE(load(IDD_CONFIGURATION), nullptr);
    WinSendDlgItemMsg(dlg_, IDC_EDITOR_PROGRAM, EM_SETTEXTLIMIT, MPFROMSHORT(260), 0);
    QTest::keyClicks(controlWidget(dlg_, IDC_EDITOR_PROGRAM), QString(300, 'a'));
    // Of 300 typed characters the first 260 are kept and the rest are dropped.
    EXPECT_EQ(WinQueryWindowTextLength(WinWindowFromID(dlg_, IDC_EDITOR_PROGRAM)), 260);
    // Without a limit set, the field takes 32 characters.
    QTest::keyClicks(controlWidget(dlg_, IDC_COMPARE_PROGRAM), QString(40, 'b'));
    EXPECT_EQ(WinQueryWindowTextLength(WinWindowFromID(dlg_, IDC_COMPARE_PROGRAM)), 32);
}

TEST_F(DialogTest, TextSetByTheProgramComesBackWhole) {
    ASSERT_NE(load(IDD_CONFIGURATION), nullptr);
    // Longer than the field's limit, and not valid UTF-8: a file name may be either.
    const std::string text = std::string(40, 'x') + "/caf\xe9";
    // The limit holds for typing only. These 45 bytes go past the 32 the field would accept from
    // the keyboard, and the last byte must survive although it cannot be decoded as UTF-8.
    WinSetDlgItemText(dlg_, IDC_EDITOR_PROGRAM, text.c_str());
    char buffer[100];
    EXPECT_EQ(WinQueryDlgItemText(dlg_, IDC_EDITOR_PROGRAM, sizeof buffer, buffer), text.size());
    EXPECT_EQ(std::string(buffer), text);
    // The size counts the terminating zero, so a buffer of 5 takes four characters, and the result
    // is the number copied without the zero.
    EXPECT_EQ(WinQueryDlgItemText(dlg_, IDC_EDITOR_PROGRAM, 5, buffer), 4u);
    EXPECT_STREQ(buffer, "xxxx");
}

TEST_F(DialogTest, SelectionCoversTheWholeTextAndTypingReplacesIt) {
    ASSERT_NE(load(IDD_CONFIGURATION), nullptr);
    WinSetDlgItemText(dlg_, IDC_EDITOR_PROGRAM, "vi");
    WinSendDlgItemMsg(dlg_, IDC_EDITOR_PROGRAM, EM_SETSEL, MPFROM2SHORT(0, 260), 0);
    // The end given as 260 is cut to the text length: "vi" gives start 0 in the low word and end 2
    // in the high word.
    EXPECT_EQ(WinSendDlgItemMsg(dlg_, IDC_EDITOR_PROGRAM, EM_QUERYSEL, 0, 0), MPFROM2SHORT(0, 2));
    QTest::keyClicks(controlWidget(dlg_, IDC_EDITOR_PROGRAM), "nano");
    EXPECT_EQ(WinQueryWindowText(WinWindowFromID(dlg_, IDC_EDITOR_PROGRAM)), "nano");
}

TEST_F(DialogTest, QueryDlgItemShortReadsNumbers) {
    ASSERT_NE(load(IDD_CONFIGURATION), nullptr);
    // Refused are a minus sign when unsigned is asked for, an empty text, 40000 because a signed
    // short ends at 32767, and digits followed by a letter.
    struct {
        const char* text;
        BOOL isSigned;
        BOOL ok;
        SHORT value;
    } cases[] = {{"42", FALSE, TRUE, 42}, {"-7", TRUE, TRUE, -7},    {"-7", FALSE, FALSE, 0},
                 {"", TRUE, FALSE, 0},    {"40000", TRUE, FALSE, 0}, {"12a", TRUE, FALSE, 0}};
    for (const auto& c : cases) {
        WinSetDlgItemText(dlg_, IDC_EDITOR_PROGRAM, c.text);
        SHORT value = 0;
        EXPECT_EQ(WinQueryDlgItemShort(dlg_, IDC_EDITOR_PROGRAM, &value, c.isSigned), c.ok)
            << c.text;
        // On failure only the return value counts; what value then holds is left open.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// ---- slider ---------------------------------------------------------------------------------

TEST_F(DialogTest, SliderArmMovesByIncrementsAndStopsAtTheEnd) {
    ASSERT_NE(load(IDD_PROGRESS), nullptr);
    const MPARAM arm = MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE);
    // The first argument goes into the low word, the second into the high word: 3 and 1 make
    // 0x00010003.
    ASSERT_EQ(arm, 0x00010003u);
    auto query = [&] {
        return WinSendDlgItemMsg(dlg_, IDC_PROGRESS_SLIDER, SLM_QUERYSLIDERINFO, arm, 0);
    };
    // The slider is shown as a progress bar, so the bar's value is checked along with the slider's
    // own answer.
    auto* bar = qobject_cast<QProgressBar*>(controlWidget(dlg_, IDC_PROGRESS_SLIDER));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(query(), 0u);
    EXPECT_TRUE(WinSendDlgItemMsg(dlg_, IDC_PROGRESS_SLIDER, SLM_SETSLIDERINFO,
                                  MPFROM2SHORT(SMA_SHAFTPOSITION, 0), 0));
    WinSendDlgItemMsg(dlg_, IDC_PROGRESS_SLIDER, SLM_SETSLIDERINFO, arm, 50);
    EXPECT_EQ(query(), 50u);
    EXPECT_EQ(bar->value(), 50);
    // 100 increments are the positions 0 to 99; a run that is done fills the strip.
    WinSendDlgItemMsg(dlg_, IDC_PROGRESS_SLIDER, SLM_SETSLIDERINFO, arm, 100);
    // Position 100 lies past the last one and is cut to 99, yet the bar must stand at its maximum,
    // with no gap left at the end.
    EXPECT_EQ(query(), 99u);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// ---- modal runs -------------------------------------------------------------------------

// While the dialog runs, a worker's sends are carried out and its posts delivered; the
// owner counts as disabled until the dialog ends.
TEST_F(DialogTest, ModalRunServesAWorkersSendsAndPosts) {
    WinRegisterClass(0, "DialogTestOwner", recordingWindowProc, 0, 0);
    HWND owner = WinCreateWindow(HWND_DESKTOP, "DialogTestOwner", "", 0, 0, 0, 100, 100, nullptr,
                                 HWND_TOP, 1, nullptr, nullptr);
    std::atomic<int> sent{0};
    std::thread worker;
    // Starts as true so that the test fails if the hook never gets to look at the owner.
    bool ownerEnabledInside = true;
    messageLog().hook = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT* result) {
        if (msg == WM_INITDLG) {
            // Started from WM_INITDLG because the dialog's handle is first known there. The handle
            // is captured by value, as the hook's parameter is gone once the hook returns; sent
            // outlives the thread through the join below.
            worker = std::thread([hwnd, &sent] {
                // The thread gets a message queue of its own before it sends or posts anything.
                const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
                // Each send waits for the dialog's thread to answer and brings back the 1 set by
                // the hook, so 200 sends add up to 200. A modal loop that did not serve them would
                // hang here.
                for (int i = 0; i < 200; ++i) sent += int(WinSendMsg(hwnd, WM_USER + 1, 0, 0));
                // Posted only after the last send has returned, so the dismissal it causes cannot
                // cut a send short.
                WinPostMsg(hwnd, WM_USER + 2, 0, 0);
                WinDestroyMsgQueue(hmq);
            });
            return false;
        }
        if (msg == WM_USER + 1) {
            *result = 1;
            return true;
        }
        if (msg == WM_USER + 2) {
            ownerEnabledInside = WinIsWindowEnabled(WinQueryWindow(hwnd, QW_OWNER)) != 0;
            WinDismissDlg(hwnd, 77);
            return true;
        }
        return false;
    };
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, owner, recordingDlgProc, 0, IDD_ABOUT, nullptr), 77u);
    // Must come before the count is read and before the thread object goes out of scope, since
    // destroying a joinable std::thread ends the program.
    worker.join();
    EXPECT_EQ(sent.load(), 200);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(WinIsWindowEnabled(owner));
    WinDestroyWindow(owner);
}

TEST_F(DialogTest, DismissDuringInitEndsTheRunAtOnce) {
    // The result 5 is set before the modal loop starts, and the run must notice it; otherwise it
    // would wait for input that never comes. Returning false leaves the rest of the initialisation
    // as usual.
    messageLog().hook = [](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT*) {
        if (msg == WM_INITDLG) WinDismissDlg(hwnd, 5);
        return false;
    };
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, nullptr, recordingDlgProc, 0, IDD_SELECT, nullptr), 5u);
}

TEST_F(DialogTest, DialogDestroyedWhileItRunsEndsTheRun) {
    messageLog().hook = [](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT*) {
        // Posted, not done at once, so that WinLoadDlg finishes with a valid handle and the
        // destruction falls into the run.
        if (msg == WM_INITDLG) WinPostMsg(hwnd, WM_USER + 3, 0, 0);
        if (msg == WM_USER + 3) WinDestroyWindow(hwnd);
        // Counts the message as handled, which keeps the default procedure from working on a
        // window that no longer exists.
        return msg == WM_USER + 3;
    };
    HWND dlg = WinLoadDlg(HWND_DESKTOP, nullptr, recordingDlgProc, 0, IDD_SELECT, nullptr);
    ASSERT_NE(dlg, nullptr);
    // Nobody dismissed the dialog, so there is no result to hand back and the run reports
    // DID_ERROR.
    EXPECT_EQ(WinProcessDlg(dlg), DID_ERROR);
    EXPECT_FALSE(WinIsWindow(0, dlg));
}

TEST_F(DialogTest, NestedDialogsEndInnermostFirst) {
    std::vector<ULONG> results;
    HWND outer = nullptr;
    messageLog().hook = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT*) {
        // One hook serves both dialogs; the window id tells them apart.
        const bool isOuter = WinQueryWindowUShort(hwnd, QWS_ID) == IDD_SELECT;
        if (msg == WM_INITDLG && isOuter) {
            // Kept here because WinDlgBox gives no handle to its caller, and the inner dialog
            // needs it.
            outer = hwnd;
            // A post delays the inner dialog until the outer one's modal loop is running, which
            // makes the two runs nest.
            WinPostMsg(hwnd, WM_USER + 4, 0, 0);
        } else if (msg == WM_INITDLG) {
            // The inner dialog ends the outer one too: the outer run returns only once
            // the inner one has.
            WinDismissDlg(outer, 1);
            WinDismissDlg(hwnd, 2);
        } else if (msg == WM_USER + 4) {
            // The inner result 2 is added while the outer call is still running, and the outer
            // result 1 only after it returns, hence the order 2, 1.
            results.push_back(
                WinDlgBox(HWND_DESKTOP, hwnd, recordingDlgProc, 0, IDD_ABOUT, nullptr));
            return true;
        }
        return false;
    };
    results.push_back(WinDlgBox(HWND_DESKTOP, nullptr, recordingDlgProc, 0, IDD_SELECT, nullptr));
    EXPECT_EQ(results, (std::vector<ULONG>{2, 1}));
}

// ---- a dialog inside a window ----------------------------------------------------------------

class PopupTest : public DialogTest {
  protected:
    void SetUp() override {
        // The log is emptied before the window is created, so what creation logs is still there
        // when the test begins.
        DialogTest::SetUp();
        WinRegisterClass(0, "PopupTestClient", recordingWindowProc, 0, 0);
        ULONG flags = 0xDC3B;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "PopupTestClient", "Folvex",
                                    0, 0, ID_FOLVEX, &client_);
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override {
        // The dialog goes first, since it is a child of the client window and would otherwise be
        // destroyed along with the frame.
        DialogTest::TearDown();
        WinDestroyWindow(frame_);
    }
    // Places the pop-up and its buttons as its procedure would, and shows it.
    void place(HWND popup) {
        const int row = 24;
        const int count = int(popup->children.size());
        WinSetWindowPos(popup, HWND_TOP, 0, 0, 200, row * count, SWP_MOVE | SWP_SIZE);
        // Positions count from the bottom, so the first child gets the highest one. With 7
        // children of 24 pixels, child 0 lies at 144 and child 6 at 0.
        for (int i = 0; i < count; ++i)
            WinSetWindowPos(popup->children[std::size_t(i)], HWND_TOP, 0, (count - 1 - i) * row,
                            200, row, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        WinShowWindow(popup, TRUE);
    }
    // Client and dialog messages share one log, so the receiver has to be compared to tell whose
    // command it was.
    std::vector<ULONG> commandsTo(HWND hwnd) const {
        std::vector<ULONG> out;
        for (const LoggedMessage& m : messageLog().messages)
            if (m.msg == WM_COMMAND && m.hwnd == hwnd) out.push_back(SHORT1FROMMP(m.mp1));
        return out;
    }
    HWND frame_ = nullptr;
    HWND client_ = nullptr;
};

TEST_F(PopupTest, PopupLiesInsideItsParentWindow) {
    ASSERT_NE(load(IDD_SIDE_FUNCTIONS, client_, client_), nullptr);
    EXPECT_FALSE(WinIsWindowVisible(dlg_));  // the template is not visible
    place(dlg_);
    QWidget* popup = widgetOf(dlg_);
    EXPECT_FALSE(popup->isWindow());
    EXPECT_EQ(popup->window(), widgetOf(frame_));
    // The pop-up lies at the bottom of the client and has seven rows of 24 pixels, so its top in
    // Qt's coordinates is the client height less 168.
    EXPECT_EQ(popup->geometry().top(), widgetOf(client_)->height() - 7 * 24);
}

TEST_F(PopupTest, LettersActivateEntriesAndTabStaysInside) {
    ASSERT_NE(load(IDD_SIDE_FUNCTIONS, client_, client_), nullptr);
    place(dlg_);
    ASSERT_TRUE(activate(widgetOf(frame_)));
    // The focus is put on DID_CANCEL so that Tab has to wrap round to IDC_POP_OPEN instead of
    // leaving for the controls of the window.
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg_, DID_CANCEL));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(dlg_, IDC_POP_OPEN));
    // A plain letter is enough in the pop-up; Alt is not held.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D);
    EXPECT_EQ(WinProcessDlg(dlg_), IDC_POP_DELETE);
}

TEST_F(PopupTest, EnterTakesTheDefaultEntry) {
    ASSERT_NE(load(IDD_SIDE_FUNCTIONS, client_, client_), nullptr);
    place(dlg_);
    ASSERT_TRUE(activate(widgetOf(frame_)));
    // No entry was given the focus by hand: Enter right after opening must take IDC_POP_OPEN.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(WinProcessDlg(dlg_), IDC_POP_OPEN);
}

// Alt+C is the window's "Copy --->" key also while the centre pop-up is up: the
// window's key comes first. Alt+H has no key of the window and takes "~Help".
TEST_F(PopupTest, WindowKeysComeBeforeThePopupsLetters) {
    ASSERT_NE(load(IDD_CENTRE_FUNCTIONS, client_, client_), nullptr);
    place(dlg_);
    ASSERT_TRUE(activate(widgetOf(frame_)));
    // Makes sure the key is pressed from inside the pop-up; with the focus elsewhere the test
    // would not show which of the two comes first.
    ASSERT_TRUE(widgetOf(dlg_)->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
    // The command went to the client, and the pop-up is still there to take the next key.
    EXPECT_EQ(commandsTo(client_), std::vector<ULONG>{IDC_COPY_TO_RIGHT});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(WinProcessDlg(dlg_), IDC_HELP);
}

TEST_F(PopupTest, DisabledEntryCannotBeTaken) {
    ASSERT_NE(load(IDD_CENTRE_FUNCTIONS, client_, client_), nullptr);
    place(dlg_);
    // Disabled after placing, so the entry is visible and only its state keeps it from being
    // taken.
    WinEnableControl(dlg_, IDC_COMPARE, FALSE);
    ASSERT_TRUE(activate(widgetOf(frame_)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O);
    // Gives a posted command the chance to arrive before its absence is checked.
    drainEvents();
    EXPECT_TRUE(commandsTo(dlg_).empty());
    EXPECT_TRUE(WinIsWindowVisible(dlg_));
}

}  // namespace
