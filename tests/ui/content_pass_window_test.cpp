// What the user does to compare by contents and by exact times, through the real
// window: Ctrl+D, a click on the check box, Enter; the rows then follow.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "platform/window.h"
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

    tickInTheDialog("Compare &contents");
    EXPECT_EQ(appState().compareContents, 1u);
    EXPECT_EQ(markerOf("copied-later"), "  ");
    EXPECT_EQ(markerOf("restored"), "<>");
    const std::string summary = WinQueryWindowText(WinWindowFromID(client(), IDC_SUMMARY));
    EXPECT_NE(summary.find("\n1 differences\ncontents compared: 2 pairs, 1 differ"),
              std::string::npos)
        << summary;
}

}  // namespace
