// How the dialogs look with this platform's fonts: every text of every dialog fits
// its control. With FOLVEX_SCREENSHOT_DIR set, each dialog is also saved as a picture.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "core/app_state.h"
#include "platform/files.h"
#include "platform/help.h"
#include "resources/resource_ids.h"
#include "settings/config_dialog.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/comparison_window.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/dialog_input.h"
#include "ui/about_box.h"
#include "ui/function_popups.h"
#include "ui/select_dialog.h"
#include "ui/select_directories_dialog.h"

namespace {

// Where the text of a control begins and how much room it has.
int roomForText(QWidget* w) {
    // Radio buttons and check boxes draw an indicator before their text, so the style is asked for
    // the contents rectangle that is left beside it. Other buttons lose only the style's button
    // margin: with a width of 80 and a margin of 8, 72 pixels remain.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        QStyleOptionButton option;
        // The style computes from this option and not from the widget, so the option needs the
        // button's size and state first.
        option.initFrom(b);
        if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) {
            const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
            const QRect text = w->style()->subElementRect(
                radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, w);
            return text.width();
        }
        const int margin = w->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, w);
        return w->width() - margin;
    }
    // Labels, group boxes and other widgets count with their full width.
    return w->width();
}

// Gives the text of a button, label or group box, and an empty string for any other widget, which
// the caller then skips.
QString shownText(QWidget* w) {
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
    // The mnemonic mark takes no room on the screen: "&Open" is measured as "Open".
    text.remove('&');
    return text;
}

// Every text that the template gives is shown whole, across and up.
void expectTextsFit(HWND dlg, const char* name) {
    // The checks are EXPECTs, so one run reports each control that is too small instead of
    // stopping at the first.
    for (HWND child : dlg->children) {
        QWidget* w = widgetOf(child);
        // Hidden controls are passed over, so the dialog has to be on the screen before this runs;
        // otherwise nothing would be measured.
        if (!w || !w->isVisible()) continue;
        const QString text = shownText(w);
        if (text.trimmed().isEmpty() || text == "?") continue;
        const QFontMetrics fm(w->font());
        EXPECT_LE(fm.horizontalAdvance(text), roomForText(w))
            << name << ": \"" << text.toStdString() << "\" in " << w->width() << " pixels";
        // Up, what counts is the ink: large faces bring more leading than their line needs.
        EXPECT_LE(fm.tightBoundingRect(text).height(), w->height())
            << name << ": \"" << text.toStdString() << "\" in " << w->height() << " pixels high";
    }
}

// Does nothing unless the environment variable is set. Once it is set, a picture that can't be
// written fails the test, for instance when the directory does not exist.
void saveScreenshot(HWND dlg, const char* name) {
    const char* dir = std::getenv("FOLVEX_SCREENSHOT_DIR");
    if (!dir) return;
    // Pending layout and paint events are handled first, so that the picture shows the finished
    // dialog.
    drainEvents();
    QWidget* w = widgetOf(dlg);
    // A dialog that is not a window of its own is saved together with the top-level window around
    // it.
    QWidget* shot = w->isWindow() ? w : w->window();
    EXPECT_TRUE(shot->grab().save(QString("%1/%2.png").arg(dir, name)));
}

// Loads one dialog at a time into dlg_, measures its texts and destroys it at the end. The
// application state and the current directory belong to the whole process, so both are put back
// for the tests that follow.
class DialogLooksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetAppState();
        savedCwd_ = queryCurrentDirectory();
        for (const char* d : {"src/docs", "src/core", "src/ui", "copy/docs", "copy/core"})
            tree_.addDirectory(d);
    }
    void TearDown() override {
        // dlg_ may be null after a failed load, or name a window that Popups has already
        // destroyed, hence the question before destroying.
        if (WinIsWindow(0, dlg_)) WinDestroyWindow(dlg_);
        DosSetCurrentDir(savedCwd_.c_str());
        resetAppState();
    }
    void look(HWND parent, PFNWP proc, ULONG id, const char* name) {
        // The handle goes into the member before any check, so TearDown can still destroy the
        // dialog when one of them fails. A dialog on the desktop gets no owner; a pop-up is owned
        // by its parent.
        dlg_ = WinLoadDlg(parent, parent == HWND_DESKTOP ? nullptr : parent, proc, 0, id, nullptr);
        ASSERT_NE(dlg_, nullptr);
        ASSERT_TRUE(showActive(dlg_));
        expectTextsFit(dlg_, name);
        saveScreenshot(dlg_, name);
    }
    TempTree tree_;
    std::string savedCwd_;
    HWND dlg_ = nullptr;
};

TEST_F(DialogLooksTest, SelectDirectories) {
    // Paths of a length that the path texts show whole.
    appState().leftPath = tree_.path("src");
    appState().rightPath = tree_.path("copy");
    look(HWND_DESKTOP, selectDirectoriesDlgProc, IDD_SELECT_DIRECTORIES, "select-directories");
}

TEST_F(DialogLooksTest, Select) {
    appState().leftPath = "/home/ann/src";
    appState().rightPath = "/media/usb/src";
    look(HWND_DESKTOP, selectDlgProc, IDD_SELECT, "select");
}

TEST_F(DialogLooksTest, About) {
    look(HWND_DESKTOP, aboutDlgProc, IDD_ABOUT, "about");
}

TEST_F(DialogLooksTest, Configuration) {
    appState().settings.editorProgram = "gedit";
    appState().settings.compareProgram = "meld";
    look(HWND_DESKTOP, configDialogProc, IDD_CONFIGURATION, "configuration");
}

TEST_F(DialogLooksTest, Popups) {
    // The pop-ups need a main window as their parent, unlike the other dialogs here.
    ComparisonWindow window = createComparisonWindow(600, 250);
    addRow(window.container, "notes.txt", ">>", "notes.txt");
    const struct {
        USHORT opener;
        PFNWP proc;
        ULONG id;
        const char* name;
    } popups[] = {
        {IDC_LEFT_FUNCTIONS, sideFunctionsDlgProc, IDD_SIDE_FUNCTIONS, "side-functions"},
        {IDC_FUNCTIONS, centreFunctionsDlgProc, IDD_CENTRE_FUNCTIONS, "centre-functions"},
    };
    for (const auto& p : popups) {
        // Both sides share one dialog procedure, and this value tells it which button opened the
        // pop-up, so it is set before loading.
        appState().currentCommand = p.opener;
        look(window.client, p.proc, p.id, p.name);
        // The next round overwrites dlg_, and TearDown would then destroy only the last pop-up.
        WinDestroyWindow(dlg_);
    }
    destroyComparisonWindow(&window);
}

// The help document shows these pictures: each one it names lies beside it.
TEST(HelpPicturesTest, EveryPictureOfTheHelpDocumentIsShippedBesideIt) {
    const std::filesystem::path document = helpDocumentPath("Folvex.hlp");
    std::ifstream file(document);
    ASSERT_TRUE(file) << document;
    std::stringstream text;
    text << file.rdbuf();
    const std::string html = text.str();
    const std::regex image("<img src=\"([^\"]+)\"");
    int pictures = 0;
    // Each match advances the iterator and the count together; group 1 is the file name between
    // the quotes, taken relative to the document's directory. Only tags with src as their first
    // attribute and in double quotes are found.
    for (auto it = std::sregex_iterator(html.begin(), html.end(), image);
         it != std::sregex_iterator(); ++it, ++pictures)
        EXPECT_TRUE(std::filesystem::exists(document.parent_path() / (*it)[1].str())) << (*it)[1];
    // Without a lower bound the test would pass on a document in which the pattern matches
    // nothing.
    EXPECT_GE(pictures, 6);
}

}  // namespace
