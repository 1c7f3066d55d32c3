// The Select dialog: the rule texts name the two directories, OK remembers the
// rule, Cancel keeps it.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include "core/app_state.h"
#include "resources/resource_ids.h"
#include "tests/ui/dialog_input.h"
#include "ui/select_dialog.h"

namespace {

class SelectDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetAppState();
        appState().leftPath = "/l/A";
        appState().rightPath = "/r/B";
    }
    void TearDown() override {
        if (WinIsWindow(0, dlg_)) WinDestroyWindow(dlg_);
        resetAppState();
    }
    HWND open() {
        dlg_ = WinLoadDlg(HWND_DESKTOP, nullptr, selectDlgProc, 0, IDD_SELECT, nullptr);
        EXPECT_NE(dlg_, nullptr);
        EXPECT_TRUE(showActive(dlg_));
        return dlg_;
    }
    HWND dlg_ = nullptr;
};

TEST_F(SelectDialogTest, RuleTextsNameTheDirectoriesInTheirOrder) {
    open();
    const struct {
        USHORT id;
        const char* text;
    } expected[] = {
        {SEL_ALL_LEFT, "All /l/A"},
        {SEL_ALL_RIGHT, "All /r/B"},
        {SEL_LEFT_ONLY, "All /l/A not in /r/B"},
        {SEL_RIGHT_ONLY, "All /r/B not in /l/A"},
        {SEL_LEFT_NEWER, "All /l/A newer than /r/B"},
        {SEL_RIGHT_NEWER, "All /r/B newer than /l/A"},
        {SEL_EQUAL, "All /r/B equal to /l/A"},
        {SEL_DESELECT_ALL, "Deselect all"},
    };
    for (const auto& e : expected) EXPECT_EQ(controlText(dlg_, e.id), e.text) << e.id;
    EXPECT_TRUE(isChecked(dlg_, SEL_LEFT_NEWER));  // the rule at start
}

// Paths as long as the platform allows are shown whole.
TEST_F(SelectDialogTest, LongPathsAreNotCut) {
    const std::string left = "/" + std::string(2000, 'l');
    const std::string right = "/" + std::string(2000, 'r');
    appState().leftPath = left;
    appState().rightPath = right;
    open();
    EXPECT_EQ(controlText(dlg_, SEL_LEFT_NEWER), "All " + left + " newer than " + right);
    EXPECT_EQ(controlText(dlg_, SEL_EQUAL), "All " + right + " equal to " + left);
}

// Real paths that do not fit a rule's button are shortened in their middle: every rule
// still shows the first and the last component of both directories, fits its button,
// and has the whole text as its tooltip.
TEST_F(SelectDialogTest, LongRuleTextsKeepBothLastComponentsAndTellTheWholeText) {
    appState().leftPath = "/home/user/projects/customers/northwind/website/site-left";
    appState().rightPath = "/media/user/BACKUP/projects/customers/northwind/website/site-right";
    open();
    for (USHORT rule : {SEL_ALL_LEFT, SEL_ALL_RIGHT, SEL_LEFT_ONLY, SEL_RIGHT_ONLY, SEL_LEFT_NEWER,
                        SEL_RIGHT_NEWER, SEL_EQUAL}) {
        const auto* button = qobject_cast<QAbstractButton*>(widgetOfControl(dlg_, rule));
        const QString shown = button->text();
        const bool both = rule != SEL_ALL_LEFT && rule != SEL_ALL_RIGHT;
        const bool left = rule != SEL_ALL_RIGHT;
        const bool right = rule != SEL_ALL_LEFT;
        if (left) {
            EXPECT_TRUE(shown.contains("/home/")) << shown.toStdString();
            EXPECT_TRUE(shown.contains("/site-left")) << shown.toStdString();
        }
        if (right) {
            EXPECT_TRUE(shown.contains("/media/")) << shown.toStdString();
            EXPECT_TRUE(shown.contains("/site-right")) << shown.toStdString();
        }
        if (both) {
            EXPECT_TRUE(shown.contains("...")) << shown.toStdString();
        }
        EXPECT_LE(button->fontMetrics().horizontalAdvance(shown), button->width())
            << shown.toStdString();
        EXPECT_EQ(button->toolTip().toStdString(), controlText(dlg_, rule));
    }
}

// A directory named with '~' and '&' is shown as it is, and Alt with the letter after
// them checks no rule.
TEST_F(SelectDialogTest, PathsMakeNoKeysAndNoMarkup) {
    appState().leftPath = "/l/~a&b";
    appState().rightPath = "/r/<b>~c";
    open();
    const auto* button = qobject_cast<QAbstractButton*>(widgetOfControl(dlg_, SEL_ALL_LEFT));
    EXPECT_EQ(button->text(), QString("All /l/~a&&b"));
    for (Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_C}) pressKey(key, Qt::AltModifier);
    for (USHORT rule = SEL_DESELECT_ALL; rule <= SEL_ALL_RIGHT; ++rule)
        EXPECT_EQ(isChecked(dlg_, rule), rule == SEL_LEFT_NEWER) << rule;
    EXPECT_EQ(controlText(dlg_, SEL_EQUAL), "All /r/<b>~c equal to /l/~a&b");
}

TEST_F(SelectDialogTest, OkRemembersTheClickedRuleAndTheNextOpeningShowsIt) {
    const USHORT rules[] = {SEL_DESELECT_ALL, SEL_EQUAL,      SEL_LEFT_NEWER, SEL_RIGHT_NEWER,
                            SEL_LEFT_ONLY,    SEL_RIGHT_ONLY, SEL_ALL_LEFT,   SEL_ALL_RIGHT};
    for (USHORT rule : rules) {
        open();
        clickControl(dlg_, rule);
        clickControl(dlg_, DID_OK);
        EXPECT_EQ(WinProcessDlg(dlg_), 1u) << rule;
        WinDestroyWindow(dlg_);
        EXPECT_EQ(appState().selectionRule, rule);
        open();
        EXPECT_TRUE(isChecked(dlg_, rule)) << rule;
        WinDestroyWindow(dlg_);
    }
}

// The arrow keys walk the rules in the order they stand on the screen, which is not
// the order of the template, and check the rule they reach.
TEST_F(SelectDialogTest, ArrowKeysCheckTheRuleBelowOrAbove) {
    open();
    widgetOfControl(dlg_, SEL_LEFT_NEWER)->setFocus();
    const struct {
        Qt::Key key;
        USHORT checked;
    } steps[] = {
        {Qt::Key_Down, SEL_RIGHT_NEWER}, {Qt::Key_Down, SEL_EQUAL},
        {Qt::Key_Up, SEL_RIGHT_NEWER},   {Qt::Key_Up, SEL_LEFT_NEWER},
        {Qt::Key_Up, SEL_RIGHT_ONLY},    {Qt::Key_Up, SEL_LEFT_ONLY},
        {Qt::Key_Up, SEL_ALL_RIGHT},     {Qt::Key_Up, SEL_ALL_LEFT},
        {Qt::Key_Up, SEL_DESELECT_ALL},  // round to the bottom
    };
    for (const auto& step : steps) {
        pressKey(step.key);
        for (USHORT rule = SEL_DESELECT_ALL; rule <= SEL_ALL_RIGHT; ++rule)
            EXPECT_EQ(isChecked(dlg_, rule), rule == step.checked) << step.checked << " " << rule;
    }
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    EXPECT_EQ(appState().selectionRule, SEL_DESELECT_ALL);
}

TEST_F(SelectDialogTest, NoCheckedButtonMeansEqual) {
    open();
    WinSendDlgItemMsg(dlg_, SEL_LEFT_NEWER, BM_SETCHECK, MPFROMSHORT(FALSE), 0);
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    EXPECT_EQ(appState().selectionRule, SEL_EQUAL);
}

TEST_F(SelectDialogTest, CancelAndEscapeKeepTheRule) {
    appState().selectionRule = SEL_ALL_RIGHT;
    open();
    clickControl(dlg_, SEL_EQUAL);
    clickControl(dlg_, DID_CANCEL);
    EXPECT_EQ(WinProcessDlg(dlg_), 0u);
    EXPECT_EQ(appState().selectionRule, SEL_ALL_RIGHT);
    WinDestroyWindow(dlg_);

    open();
    clickControl(dlg_, SEL_EQUAL);
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(WinProcessDlg(dlg_), 0u);
    EXPECT_EQ(appState().selectionRule, SEL_ALL_RIGHT);
}

}  // namespace
