// The help instance over the help document installed beside the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTextBrowser>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/help.h"
#include "platform/resources.h"
#include "resources/program_resources.h"
#include "window_test_support.h"

namespace {

// Checks where the help document is looked for, how creating a help instance succeeds or fails,
// and what its window shows. Tests fill a HELPINIT here, pass it to WinCreateHelpInstance, which
// writes its return code back into it, and then send the instance HM_DISPLAY_HELP. The directory
// set by setHelpDocumentDirectory is shared by the whole process and has to be set before the
// lookup it should affect. The last test compares the document's text with the accelerator table.
HELPINIT helpInit(const char* library = "Folvex.hlp") {
    HELPINIT init{};
    init.cb = 44;
    // The pointer field carries the number 258 and no address: with the upper half set, the value
    // is 0xFFFF0102, which must not be dereferenced.
    init.phtHelpTable = reinterpret_cast<PVOID>(std::uintptr_t{0xFFFF0000u | 258u});
    init.pszHelpWindowTitle = "Folvex Help";
    // Only the pointer is stored, so the name must outlive the structure; callers pass literals.
    init.pszHelpLibraryName = library;
    return init;
}

// Searches the children of top-level widgets, and passes over a hidden browser, so a null result
// means no help is on view, not that no browser object exists.
QTextBrowser* helpWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* browser = w->findChild<QTextBrowser*>(); browser && browser->isVisible())
            return browser;
    return nullptr;
}

class HelpTest : public ::testing::Test {
  protected:
    // The directory outlasts the test object, so a test that points it at a temporary directory
    // must not leave it to the next one.
    void TearDown() override { setHelpDocumentDirectory(""); }
};

TEST_F(HelpTest, InstanceFailsWithoutTheDocument) {
    // The process number in the name keeps test programs running side by side out of each other's
    // directories.
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / ("folvex-help-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    setHelpDocumentDirectory(empty.string());
    HELPINIT init = helpInit();
    EXPECT_EQ(WinCreateHelpInstance(0, &init), nullptr);
    EXPECT_EQ(init.ulReturnCode, HMERR_LOAD_LIBRARY);
    std::filesystem::remove_all(empty);
    // A library of another name has no document beside the program either.
    setHelpDocumentDirectory("");
    HELPINIT other = helpInit("Other.hlp");
    EXPECT_EQ(WinCreateHelpInstance(0, &other), nullptr);
}

// Installed, the program in bin/ finds the document under share/ of its prefix; in the
// build tree it lies beside the program, and that one wins.
TEST_F(HelpTest, TheDocumentIsFoundBesideTheProgramOrUnderItsPrefix) {
    const std::filesystem::path prefix =
        std::filesystem::temp_directory_path() / ("folvex-prefix-" + std::to_string(::getpid()));
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "share/doc/folvex");
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the lookup reads it.
    std::ofstream(prefix / "share/doc/folvex/folvex-help.html") << "<p id=\"panel-256\">x</p>";
    setHelpDocumentDirectory((prefix / "bin").string());
    // The paths are compared as text, so the ".." in the middle must stay: the lookup is expected
    // not to normalise it.
    EXPECT_EQ(helpDocumentPath("Folvex.hlp"),
              (prefix / "bin/../share/doc/folvex/folvex-help.html").string());
    HELPINIT init = helpInit();
    HWND help = WinCreateHelpInstance(0, &init);
    // Not an assertion, so that the directory tree is still removed at the end when creation
    // fails.
    EXPECT_NE(help, nullptr);
    if (help) WinDestroyHelpInstance(help);

    std::ofstream(prefix / "bin/folvex-help.html") << "<p id=\"panel-256\">y</p>";
    // The same call gave the other path a moment ago, so the lookup has to look at the disk again
    // and not keep its first answer.
    EXPECT_EQ(helpDocumentPath("Folvex.hlp"), (prefix / "bin/folvex-help.html").string());
    std::filesystem::remove_all(prefix);
}

TEST_F(HelpTest, PanelShowsTheDocumentInTheHelpWindow) {
    HELPINIT init = helpInit();
    HWND help = WinCreateHelpInstance(0, &init);
    ASSERT_NE(help, nullptr) << helpDocumentPath("Folvex.hlp");
    EXPECT_EQ(init.ulReturnCode, 0u);
    EXPECT_TRUE(WinAssociateHelpInstance(help, nullptr));
    // HM_RESOURCEID says that the first parameter is a panel's number; a result of zero means it
    // was shown.
    EXPECT_EQ(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(256), HM_RESOURCEID), 0u);
    QTextBrowser* window = helpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Folvex Help");
    EXPECT_TRUE(window->toPlainText().contains("Folvex keeps two directories in step"));
    // An unknown panel is reported through the message's result, while the instance stays usable
    // and can still be destroyed.
    EXPECT_EQ(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(999), HM_RESOURCEID), HMERR_NO_PANEL);
    EXPECT_TRUE(WinDestroyHelpInstance(help));
    EXPECT_EQ(helpWindow(), nullptr);
}

// The guide names every key of the main window's accelerator table.
TEST_F(HelpTest, DocumentNamesEveryAcceleratorKey) {
    QFile file(QString::fromStdString(helpDocumentPath("Folvex.hlp")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const AcceleratorTable* table = findAcceleratorTable(0, ID_FOLVEX);
    ASSERT_NE(table, nullptr);
    for (const ACCEL& accel : table->entries) {
        // An entry without AF_ALT is taken as a Ctrl key. The letter is raised to a capital, so an
        // entry for 'd' without AF_ALT is sought as "Ctrl+D".
        const QString key = QString("%1+%2")
                                .arg((accel.fs & AF_ALT) ? "Alt" : "Ctrl")
                                .arg(QChar(accel.key).toUpper());
        EXPECT_TRUE(text.contains(key)) << key.toStdString();
    }
    // Checked apart from the loop, which only builds names beginning with Alt or Ctrl.
    EXPECT_TRUE(text.contains("F1"));
}

}  // namespace
