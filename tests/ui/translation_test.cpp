// Every text that reaches the user goes through translation: with a catalogue that
// translates each marked text as itself in ⟦…⟧, every text of the windows, the
// dialogs, the pop-ups, the progress dialog and a failure prompt carries the marks.
// A text that misses them was shown without being looked up.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/refresh_job.h"
#include "ops/progress_dialog.h"
#include "platform/translation.h"
#include "platform/window.h"
#include "resources/resource_ids.h"
#include "settings/config_dialog.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/window_driver.h"
#include "tests/ui/dialog_input.h"
#include "ui/about_box.h"
#include "ui/function_popups.h"
#include "ui/select_dialog.h"
#include "ui/select_directories_dialog.h"

namespace {

// Only the opening mark is looked for; finding it is enough to show that a text was looked up.
const QString kOpen = QStringLiteral("\u27e6");

// The texts a user sees in a widget and its children: titles, buttons, labels, group
// boxes and column titles. Paths and names come from outside and are left out.
void collectTexts(QWidget* w, const std::vector<std::string>& outside,
                  std::vector<QString>* texts) {
    // A hidden widget ends the search for its whole branch, so a window must be shown before its
    // texts are collected.
    if (!w->isVisible()) return;
    // Works on a copy of the text. The & of a shortcut goes first, so that it cannot split a name
    // listed in outside. A title that is just "Folvex" is then empty and is left out, as are a
    // lone "?" and a lone ".".
    auto add = [&](QString text) {
        text.remove('&');
        for (const std::string& part : outside)
            text.replace(QString::fromStdString(part), QString());
        if (!text.trimmed().isEmpty() && text.trimmed() != "?" && text.trimmed() != ".")
            texts->push_back(text);
    };
    if (w->isWindow()) add(w->windowTitle());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b->text());
    // A label that shows a picture is passed over.
    if (auto* l = qobject_cast<QLabel*>(w); l && l->pixmap().isNull()) add(l->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) add(g->title());
    // A header paints its column titles from the model and has no label for each, so they are
    // asked for one by one.
    if (auto* h = qobject_cast<QHeaderView*>(w))
        for (int i = 0; i < h->count(); ++i)
            add(h->model()->headerData(i, Qt::Horizontal).toString());
    // Children may also be layouts and other objects without texts of their own; the cast leaves
    // them out.
    for (QObject* child : w->children())
        if (auto* cw = qobject_cast<QWidget*>(child)) collectTexts(cw, outside, texts);
}

class TranslationCoverageTest : public MainWindowFixture {
  protected:
    void SetUp() override {
        // Loaded before the base SetUp makes the window, so that texts looked up while it is being
        // made are found in the catalogue.
        ASSERT_TRUE(loadTranslationFile(FOLVEX_PSEUDO_CATALOGUE)) << FOLVEX_PSEUDO_CATALOGUE;
        left_.addFile({"notes.txt", 5, 1700000000, 0644, "left!"});
        // Smaller and older than the left file, so the two differ, and read-only, so that copying
        // over it brings up the failure prompt.
        right_.addFile({"notes.txt", 3, 1600000000, 0444, "old"});
        MainWindowFixture::SetUp();
        compareDirectories();
        // Taken out of each text before it is checked, since these parts are not translated.
        outside_ = {left_.root(), right_.root(), "notes.txt", "*.*", "Folvex"};
    }
    void TearDown() override {
        // The window goes first, while the catalogue is still loaded.
        MainWindowFixture::TearDown();
        unloadTranslations();
    }
    void expectMarked(QWidget* w, const char* where) {
        std::vector<QString> texts;
        collectTexts(w, outside_, &texts);
        // No texts at all counts as a failure; otherwise a window that was not visible would pass
        // unchecked.
        EXPECT_FALSE(texts.empty()) << where;
        for (const QString& text : texts)
            EXPECT_TRUE(text.contains(kOpen)) << where << ": \"" << text.toStdString() << "\"";
    }
    void expectDialogMarked(HWND parent, PFNWP proc, ULONG id, const char* where) {
        HWND dlg = WinLoadDlg(parent, parent == HWND_DESKTOP ? nullptr : parent, proc, 0, id,
                              nullptr);
        ASSERT_NE(dlg, nullptr) << where;
        // collectTexts() skips what is not visible, so the dialog has to be on screen first.
        ASSERT_TRUE(showActive(dlg));
        expectMarked(widgetOf(dlg), where);
        WinDestroyWindow(dlg);
    }
    std::vector<std::string> outside_;
};

TEST_F(TranslationCoverageTest, MainWindowDialogsAndPopupsShowOnlyTranslatedTexts) {
    expectMarked(widgetOf(frame())->window(), "main window");
    expectDialogMarked(HWND_DESKTOP, selectDirectoriesDlgProc, IDD_SELECT_DIRECTORIES,
                       "Select Directories");
    expectDialogMarked(HWND_DESKTOP, selectDlgProc, IDD_SELECT, "Select");
    expectDialogMarked(HWND_DESKTOP, aboutDlgProc, IDD_ABOUT, "About");
    expectDialogMarked(HWND_DESKTOP, configDialogProc, IDD_CONFIGURATION, "Configuration");
    // The pop-up is loaded directly and not through its command, so the command it belongs to is
    // set by hand beforehand.
    appState().currentCommand = IDC_LEFT_FUNCTIONS;
    expectDialogMarked(client(), sideFunctionsDlgProc, IDD_SIDE_FUNCTIONS, "side functions");
    appState().currentCommand = IDC_FUNCTIONS;
    expectDialogMarked(client(), centreFunctionsDlgProc, IDD_CENTRE_FUNCTIONS, "centre functions");
}

TEST_F(TranslationCoverageTest, ProgressDialogAndFailurePromptShowOnlyTranslatedTexts) {
    clickRow(rowOf("notes.txt"));
    ASSERT_EQ(selectedCount(), 1);
    setMessageBoxHandler([this](const MessageBoxRequest& request) {
        prompts_.push_back(request.text);
        return ULONG(MBID_YES);
    });
    // The progress dialog as it opens, before Enter starts the copy.
    bool seen = false;
    // Arranged before the copy is sent, because the dialog comes up while the command is being
    // carried out. Return then starts the copy.
    whenDialogShows([&](QWidget* dialog) {
        seen = true;
        expectMarked(dialog, "progress dialog");
        pressKey(appState().progressDialog, Qt::Key_Return);
    });
    WinSendMsg(client(), WM_COMMAND, MPFROMSHORT(IDC_COPY_TO_RIGHT), 0);
    waitForIdle();
    EXPECT_TRUE(seen);
    // The read-only target refuses the copy.
    ASSERT_EQ(prompts_.size(), 1u);
    std::string prompt = prompts_[0];
    // Each part is erased until it is found no more. A part must not be empty: an empty string is
    // found every time, and the loop would not end.
    for (const std::string& part : outside_)
        for (std::size_t at; (at = prompt.find(part)) != std::string::npos;)
            prompt.erase(at, part.size());
    // Goes through the prompt line by line, so that one marked line cannot cover for an unmarked
    // one. For "ab\ncd", end is 2 and the line "ab"; from is then 3, no further break is found,
    // end becomes 5 and the line "cd". An empty line would fail, as it holds no mark.
    for (std::size_t from = 0, end; from < prompt.size(); from = end + 1) {
        end = prompt.find('\n', from);
        if (end == std::string::npos) end = prompt.size();
        const std::string line = prompt.substr(from, end - from);
        EXPECT_NE(line.find("\u27e6"), std::string::npos) << "\"" << line << "\" of " << prompts_[0];
    }
}

}  // namespace
