// The Configuration dialog: the two programs and the font go into the settings and
// the profile on OK only.
#include "settings/config_dialog.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontDialog>
#include <QLineEdit>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <optional>

#include "core/app_state.h"
#include "platform/profile.h"
#include "resources/resource_ids.h"
#include "settings/profile_settings.h"
#include "tests/support/config_home.h"
#include "tests/support/scoped_programs.h"
#include "tests/ui/dialog_input.h"

namespace {

// FIXED keeps the whole number in its upper 16 bits, so points(14) is 14 * 65536 = 917504.
constexpr FIXED points(int n) {
    return FIXED(n) << 16;
}

std::optional<std::string> storedText(const char* key) {
    char buffer[8192];
    // A result of 0 is taken as "no such entry", so a missing key gives nullopt and differs from
    // any expected text. The buffer is large enough for the 410-character editor name one of the
    // tests stores.
    if (PrfQueryProfileString(HINI_USERPROFILE, kProfileApplication, key, nullptr, buffer,
                              sizeof buffer) == 0)
        return std::nullopt;
    return std::string(buffer);
}

bool sameFont(const FATTRS& a, const FATTRS& b) {
    // Compares every byte, including what follows the terminating NUL in szFacename, so leftovers
    // of a longer face name would count as a difference too.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class ConfigDialogTest : public ::testing::Test {
  protected:
    // Gives each test known programs and a known font. The trash setting is not touched here, so
    // tests see the value resetAppState leaves. The copy in before_ has to come last, or
    // expectUnchanged would compare against half-filled settings.
    void SetUp() override {
        resetAppState();
        Settings& s = appState().settings;
        s.editorProgram = "vi";
        s.compareProgram = "meld";
        s.fontAttrs.usRecordLength = 56;
        std::strcpy(s.fontAttrs.szFacename, "DejaVu Sans");
        // Not zero on purpose of the font tests: choosing another font must bring it back to 0,
        // which would not show if it started there.
        s.fontAttrs.lMatch = 5;
        s.pointSize = 10;
        before_ = s;
    }
    void TearDown() override {
        // The handler outlives the test that set it, and some handlers refer to that test's local
        // variables, so it must be gone before the next test runs.
        setFontDialogHandler(nullptr);
        // A test may already have destroyed its last dialog, as the real font dialog test does, so
        // the handle is checked first.
        if (WinIsWindow(0, dlg_)) WinDestroyWindow(dlg_);
        resetAppState();
    }
    // Loads and activates the dialog but does not run its loop, so a test can work the controls
    // first and then fetch the outcome with WinProcessDlg: 1 after OK, 0 after Cancel or Escape.
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    HWND open() {
        dlg_ = WinLoadDlg(HWND_DESKTOP, nullptr, configDialogProc, 0, IDD_CONFIGURATION, nullptr);
        EXPECT_NE(dlg_, nullptr);
        EXPECT_TRUE(showActive(dlg_));
        return dlg_;
    }
    // A font dialog whose user picks this font and presses OK.
    static void userPicks(const char* family, int size) {
        // Captures by value, since the handler runs long after userPicks has returned. The family
        // is still only a pointer, so callers pass string literals.
        setFontDialogHandler([=](FONTDLG* d) {
            fillFontDlgChoice(d, family, points(size), 0);
            return DID_OK;
        });
    }
    void expectUnchanged() const {
        const Settings& s = appState().settings;
        EXPECT_EQ(s.editorProgram, before_.editorProgram);
        EXPECT_EQ(s.compareProgram, before_.compareProgram);
        EXPECT_TRUE(sameFont(s.fontAttrs, before_.fontAttrs));
        EXPECT_EQ(s.pointSize, before_.pointSize);
    }

    ScopedConfigHome home_;
    Settings before_;
    HWND dlg_ = nullptr;
};

TEST_F(ConfigDialogTest, OkWithoutChangeWritesTheSameFourEntries) {
    open();
    EXPECT_EQ(controlText(dlg_, IDC_EDITOR_PROGRAM), "vi");
    EXPECT_EQ(controlText(dlg_, IDC_COMPARE_PROGRAM), "meld");
    // With no profile file before the click, the entries found afterwards must have been written
    // by OK.
    ASSERT_FALSE(std::filesystem::exists(home_.profileFile()));
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    expectUnchanged();
    EXPECT_EQ(storedText("Editor"), "vi");
    EXPECT_EQ(storedText("Compare"), "meld");
    // Loading again finds all four entries, and the same font.
    resetAppState();
    EXPECT_EQ(loadSettings(nullptr), 1u);
    expectUnchanged();
}

// Names longer than the original platform's 259 characters: stored whole, read back
// whole after a restart, and written back whole by the next OK.
TEST_F(ConfigDialogTest, TypedProgramsAreStoredWholeAndComeBackWhole) {
    // 5 + 400 + 5 = 410 characters, well past 259.
    const std::string longEditor = "/opt/" + std::string(400, 'e') + "/edit";
    open();
    qobject_cast<QLineEdit*>(widgetOfControl(dlg_, IDC_EDITOR_PROGRAM))->clear();
    // keyClicks below types into whatever has the focus, so the focus must be moved before each
    // text.
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg_, IDC_EDITOR_PROGRAM));
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(longEditor));
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg_, IDC_COMPARE_PROGRAM));
    // This field is not cleared, so the keys add to the "meld" already in it and give "meld -n".
    QTest::keyClicks(QApplication::focusWidget(), " -n");
    pressKey(Qt::Key_Return);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    EXPECT_EQ(appState().settings.editorProgram, longEditor);
    EXPECT_EQ(appState().settings.compareProgram, "meld -n");
    EXPECT_EQ(storedText("Editor"), longEditor);

    resetAppState();
    loadSettings(nullptr);
    EXPECT_EQ(appState().settings.editorProgram, longEditor);
    // open() overwrites dlg_, so the first dialog is destroyed while its handle is still known.
    WinDestroyWindow(dlg_);
    open();
    EXPECT_EQ(controlText(dlg_, IDC_EDITOR_PROGRAM), longEditor);
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    EXPECT_EQ(storedText("Editor"), longEditor);
}

// The trash check box shows the setting, Alt+T turns it over, and OK stores it; a later
// start loads it again.
TEST_F(ConfigDialogTest, DeleteToTrashIsShownTurnedOffByItsLetterAndStored) {
    open();
    // Setup leaves this setting alone, so the box being checked also shows that deleting to the
    // trash is on after a reset.
    EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dlg_, IDC_DELETE_TO_TRASH, BM_QUERYCHECK, 0, 0)), 1);
    pressKey(Qt::Key_T, Qt::AltModifier);
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    EXPECT_EQ(appState().settings.deleteToTrash, 0u);
    EXPECT_EQ(storedText("DeleteToTrash"), "0");
    resetAppState();
    loadSettings(nullptr);
    EXPECT_EQ(appState().settings.deleteToTrash, 0u);

    open();
    EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dlg_, IDC_DELETE_TO_TRASH, BM_QUERYCHECK, 0, 0)), 0);
    clickControl(dlg_, DID_CANCEL);
    WinProcessDlg(dlg_);
}

TEST_F(ConfigDialogTest, AFontChosenThenCancelChangesNothing) {
    userPicks("DejaVu Serif", 14);
    open();
    clickControl(dlg_, IDC_FONT_BUTTON);
    // The choice has reached the dialog's working copies only; the settings still hold 10 until OK
    // copies them over.
    EXPECT_EQ(configWorkingCopies().pointSize, 14);
    EXPECT_TRUE(WinIsWindowVisible(dlg_));  // "Font..." does not end the dialog
    clickControl(dlg_, DID_CANCEL);
    EXPECT_EQ(WinProcessDlg(dlg_), 0u);
    expectUnchanged();
    EXPECT_FALSE(std::filesystem::exists(home_.profileFile()));
}

TEST_F(ConfigDialogTest, AFontChosenThenOkIsTakenOverAndStored) {
    userPicks("DejaVu Serif", 14);
    open();
    clickControl(dlg_, IDC_FONT_BUTTON);
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    const Settings& s = appState().settings;
    EXPECT_EQ(s.pointSize, 14);
    EXPECT_STREQ(s.fontAttrs.szFacename, "DejaVu Serif");
    // Setup stored 5 here. That number belonged to the old font and must not be carried over to
    // the new face.
    EXPECT_EQ(s.fontAttrs.lMatch, 0);
    resetAppState();
    EXPECT_EQ(loadSettings(nullptr), 1u);
    EXPECT_EQ(appState().settings.pointSize, 14);
    EXPECT_STREQ(appState().settings.fontAttrs.szFacename, "DejaVu Serif");
}

std::optional<std::string> storedBytes(const char* key) {
    char buffer[64];
    ULONG cb = sizeof buffer;
    // cb goes in as the buffer size and comes back as the number of bytes read. Building the
    // string with it keeps NUL bytes, which binary data such as the font attributes can contain.
    if (!PrfQueryProfileData(HINI_USERPROFILE, kProfileApplication, key, buffer, &cb))
        return std::nullopt;
    return std::string(buffer, cb);
}

// The real font dialog opens on exactly the stored face, style and size, and its OK
// without a change stores the same bytes. DejaVu Sans names its upright style "Book"
// and lists "Oblique" first.
TEST_F(ConfigDialogTest, TheRealFontDialogOpensOnTheStoredFontAndOkKeepsItsBytes) {
    struct Case {
        const char* family;
        int size;
        USHORT selection;
        const char* style;  // as the dialog shows it
    };
    const Case cases[] = {
        {"DejaVu Sans", 10, 0, "Book"},
        {"DejaVu Sans", 13, FATTR_SEL_ITALIC, "Oblique"},
        {"DejaVu Sans", 9, FATTR_SEL_BOLD, "Bold"},
        {"DejaVu Sans", 11, FATTR_SEL_BOLD | FATTR_SEL_ITALIC, "Bold Oblique"},
        {"DejaVu Serif", 12, FATTR_SEL_ITALIC, "Italic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + c.style);
        // A first choice stores the font.
        setFontDialogHandler([&](FONTDLG* d) {
            fillFontDlgChoice(d, c.family, points(c.size), c.selection);
            return DID_OK;
        });
        open();
        clickControl(dlg_, IDC_FONT_BUTTON);
        clickControl(dlg_, DID_OK);
        ASSERT_EQ(WinProcessDlg(dlg_), 1u);
        WinDestroyWindow(dlg_);
        const std::optional<std::string> attrs = storedBytes("FAttrs");
        const std::optional<std::string> size = storedBytes("PSize");
        // Both must exist here, or the comparisons at the end of the loop could pass with nullopt
        // on both sides.
        ASSERT_TRUE(attrs && size);

        // After a restart, the real dialog, confirmed as it opens.
        setFontDialogHandler(nullptr);
        resetAppState();
        ASSERT_EQ(loadSettings(nullptr), 1u);
        QString family, style;
        double shownSize = 0;
        open();
        // Looked for until it is up: the click opens it inside its own modal loop.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The cast gives null while no modal widget is up or it is some other one; the timer
            // then simply tries again at its next tick.
            auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            // Stopped before accept() so that no further tick touches a dialog that is closing.
            poll.stop();
            const QFont font = dialog->currentFont();
            family = font.family();
            style = QFontDatabase::styleString(font);
            shownSize = font.pointSizeF();
            dialog->accept();
        });
        // Has to run before the click, which does not return until the font dialog is closed. Once
        // it returns, family, style and shownSize are filled in.
        poll.start(10);
        clickControl(dlg_, IDC_FONT_BUTTON);
        EXPECT_EQ(family.toStdString(), c.family);
        EXPECT_EQ(style.toStdString(), c.style);
        EXPECT_EQ(shownSize, c.size);
        clickControl(dlg_, DID_OK);
        ASSERT_EQ(WinProcessDlg(dlg_), 1u);
        WinDestroyWindow(dlg_);
        EXPECT_EQ(storedBytes("FAttrs"), attrs);
        EXPECT_EQ(storedBytes("PSize"), size);
    }
}

// The font dialog starts from the working copy: a second visit sees the first
// choice, and its Cancel keeps that choice.
TEST_F(ConfigDialogTest, TheFontDialogStartsFromTheWorkingCopy) {
    userPicks("DejaVu Serif", 14);
    open();
    clickControl(dlg_, IDC_FONT_BUTTON);
    // Starts at 0 so that a handler that is never called fails the check below.
    FIXED offered = 0;
    setFontDialogHandler([&](FONTDLG* d) {
        offered = d->fxPointSize;
        return DID_CANCEL;
    });
    clickControl(dlg_, IDC_FONT_BUTTON);
    EXPECT_EQ(offered, points(14));
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    EXPECT_EQ(appState().settings.pointSize, 14);
}

TEST_F(ConfigDialogTest, EachOpeningStartsFromTheSettings) {
    userPicks("DejaVu Serif", 14);
    open();
    clickControl(dlg_, IDC_FONT_BUTTON);
    // Escape ends the dialog like Cancel, leaving 14 chosen but not taken over.
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(WinProcessDlg(dlg_), 0u);
    WinDestroyWindow(dlg_);
    setFontDialogHandler(nullptr);
    open();
    // 10 rather than 14: opening fills the working copies from the settings again and drops what
    // the cancelled dialog left in them.
    EXPECT_EQ(configWorkingCopies().pointSize, 10);
    EXPECT_TRUE(sameFont(configWorkingCopies().fontAttrs, before_.fontAttrs));
    clickControl(dlg_, DID_OK);
    EXPECT_EQ(WinProcessDlg(dlg_), 1u);
    expectUnchanged();
}

}  // namespace

namespace {

// The line under the compare program follows what is typed.
TEST_F(ConfigDialogTest, TheDialogSaysWhatCompareWillUse) {
    ScopedPrograms installed({"kdiff3"});
    open();
    // Setup's "meld" is not among the programs installed here, and the line names Folvex's own
    // view, not the kdiff3 that is present. A typed name that is missing is reported differently,
    // as the next check shows.
    EXPECT_EQ(controlText(dlg_, IDC_COMPARE_USES), "Compare uses: Folvex's own view");
    qobject_cast<QLineEdit*>(widgetOfControl(dlg_, IDC_COMPARE_PROGRAM))->clear();
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg_, IDC_COMPARE_PROGRAM));
    QTest::keyClicks(QApplication::focusWidget(), "mydiff");
    EXPECT_EQ(controlText(dlg_, IDC_COMPARE_USES), "Compare uses: mydiff, which is not found");
    qobject_cast<QLineEdit*>(widgetOfControl(dlg_, IDC_COMPARE_PROGRAM))->clear();
    // Clearing the field leaves the focus in it, so no second WinSetFocus is needed. A program
    // that is found is shown with its full path, not as typed.
    QTest::keyClicks(QApplication::focusWidget(), "kdiff3");
    EXPECT_EQ(controlText(dlg_, IDC_COMPARE_USES),
              "Compare uses: " + installed.directory() + "/kdiff3");
}

}  // namespace
