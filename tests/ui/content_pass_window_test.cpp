// What the user does to compare by contents and by exact times, through the real
// window: Ctrl+D, a click on the check box, Enter; the rows then follow.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/content_pass.h"
#include "platform/window.h"
#include "resources/resource_ids.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/window_driver.h"

namespace {

const std::time_t kNoon = localTime(2024, 6, 1, 12, 0, 0);

class ContentPassWindowTest : public MainWindowFixture {
  protected:
    // Opens the Select Directories dialog with Ctrl+D, clicks the check box with this
    // text and presses Enter.
    void tickInTheDialog(const QString& boxText) {
        bool clicked = false;
        whenDialogShows([&](QWidget* dialog) {
            for (QAbstractButton* box : dialog->findChildren<QAbstractButton*>())
                if (box->text() == boxText) {
                    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
                    clicked = true;
                }
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        activateMainWindow();
        pressKey(frame(), Qt::Key_D, Qt::ControlModifier);
        waitForIdle();
        EXPECT_TRUE(clicked) << "no check box " << boxText.toStdString();
    }
    void sendCommand(USHORT id) { WinSendMsg(client(), WM_COMMAND, MPFROMSHORT(id), 0); }
    std::string markerOf(const std::string& name) {
        const std::vector<RowView> rows = rowViewsOf(container());
        for (const RowView& row : rows)
            if (row.left == name) return row.marker;
        return "(no row)";
    }
};

TEST_F(ContentPassWindowTest, CompareContentsTurnsTheMarkersToWhatTheFilesHold) {
    left_.addFile({"copied-later", 0, kNoon + 600, 0644, "same bytes"});
    right_.addFile({"copied-later", 0, kNoon, 0644, "same bytes"});
    left_.addFile({"restored", 0, kNoon, 0644, "version 1"});
    right_.addFile({"restored", 0, kNoon, 0644, "version 2"});
    compareDirectories();
    EXPECT_EQ(markerOf("copied-later"), ">>");
    EXPECT_EQ(markerOf("restored"), "  ");

    tickInTheDialog("Compare c&ontents");
    EXPECT_EQ(appState().compareContents, 1u);
    EXPECT_EQ(markerOf("copied-later"), "  ");
    EXPECT_EQ(markerOf("restored"), "<>");
    const std::string summary = WinQueryWindowText(WinWindowFromID(client(), IDC_SUMMARY));
    EXPECT_NE(summary.find("\n1 differences\ncontents compared: 2 pairs, 1 differ"),
              std::string::npos)
        << summary;
}

// A file function under the progress dialog, however it ends, leaves the next pass
// free to run: the pass holds only while a dialog is really up.
struct FunctionCase {
    const char* name;
    USHORT command;
    Qt::Key dialogKey;   // pressed as soon as the progress dialog shows
    bool rescans;        // the function's own rescan starts the next pass
    const char* newerMarker;  // of the pair the function was run on, once the pass is done
    const char* outcome;
};
void PrintTo(const FunctionCase& c, std::ostream* os) {
    *os << c.name;
}

class ContentPassAfterAFileFunction : public ContentPassWindowTest,
                                      public ::testing::WithParamInterface<FunctionCase> {};

TEST_P(ContentPassAfterAFileFunction, NextPassFinishesWithItsMarkers) {
    const FunctionCase& c = GetParam();
    left_.addFile({"newer", 0, kNoon + 600, 0644, "new bytes!"});
    right_.addFile({"newer", 0, kNoon, 0644, "old bytes!"});
    left_.addFile({"restored", 0, kNoon, 0644, "version 1"});
    right_.addFile({"restored", 0, kNoon, 0644, "version 2"});
    appState().compareContents = 1;
    compareDirectories();
    ASSERT_EQ(markerOf("restored"), "<>");

    clickRow(rowOf("newer"));
    const Qt::Key key = c.dialogKey;
    whenDialogShows([key](QWidget*) { pressKey(appState().progressDialog, key); });
    sendCommand(c.command);
    EXPECT_EQ(appState().progressDialog.load(), nullptr) << "the closed dialog still holds the pass";
    if (!c.rescans) compareDirectories();
    waitForIdle();
    EXPECT_FALSE(isContentPassRunning()) << "the pass stalled after the file function";
    EXPECT_EQ(markerOf("restored"), "<>");
    EXPECT_EQ(markerOf("newer"), c.newerMarker);
    const std::string summary = WinQueryWindowText(WinWindowFromID(client(), IDC_SUMMARY));
    EXPECT_NE(summary.find(c.outcome), std::string::npos) << summary;
}

INSTANTIATE_TEST_SUITE_P(
    Functions, ContentPassAfterAFileFunction,
    ::testing::Values(FunctionCase{"CopyThenRescan", IDC_COPY_TO_RIGHT, Qt::Key_Return, true, "  ",
                                   "contents compared: 2 pairs, 1 differ"},
                      FunctionCase{"ProtectWithoutRescan", IDC_RIGHT_PROTECT, Qt::Key_Return,
                                   false, ">>", "contents compared: 2 pairs, 2 differ"},
                      FunctionCase{"CancelledCopy", IDC_COPY_TO_RIGHT, Qt::Key_Escape, false,
                                   ">>", "contents compared: 2 pairs, 2 differ"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
