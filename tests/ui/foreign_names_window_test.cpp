// Names as a Mac or another language writes them, through the real window: the row a
// user sees pairs them, and the copy the user starts replaces the partner.
#include <gtest/gtest.h>

#include <QTableView>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "platform/window.h"
#include "resources/resource_ids.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/file_helpers.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/window_driver.h"

namespace {

namespace fs = std::filesystem;

const std::time_t kNoon = localTime(2024, 6, 1, 12, 0, 0);
const std::string kComposed = "Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9.txt";
const std::string kDecomposed = "Cafe\xCC\x81 re\xCC\x81sume\xCC\x81.txt";

class ForeignNamesWindowTest : public MainWindowFixture {};

TEST_F(ForeignNamesWindowTest, CopyOntoTheDecomposedPartnerLeavesOneFile) {
    left_.addFile({kComposed, 0, kNoon + 600, 0644, "new"});
    right_.addFile({kDecomposed, 0, kNoon, 0644, "old"});
    compareDirectories();
    const std::vector<RowView> expected = {{kComposed, ">>", kDecomposed}};
    ASSERT_EQ(rowViewsOf(container()), expected) << describeRows(rowViewsOf(container()));

    clickRow(0);
    confirmNextRun();
    WinSendMsg(client(), WM_COMMAND, MPFROMSHORT(IDC_COPY_TO_RIGHT), 0);
    waitForIdle();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(right_.root()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{kDecomposed});
    EXPECT_EQ(readFile(right_.path(kDecomposed)), "new");
    EXPECT_EQ(rowViewsOf(container()), (std::vector<RowView>{{kComposed, "  ", kDecomposed}}));
}

TEST_F(ForeignNamesWindowTest, ALineBreakInANameStaysInItsRow) {
    left_.addFile({"two\nlines.txt", 3, kNoon});
    compareDirectories();
    auto* view = qobject_cast<QTableView*>(widgetOfWindow(container()));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->model()->rowCount(), 1);
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), "two\\x0Alines.txt");
}

// A link's target may lie outside the tree: its side of the row says so, the other
// side's plain file does not.
TEST_F(ForeignNamesWindowTest, ANameThatIsALinkCarriesTheCue) {
    left_.addFile({"a.txt", 3, kNoon});
    fs::create_symlink(left_.path("a.txt"), right_.path("a.txt"));
    compareDirectories();
    auto* view = qobject_cast<QTableView*>(widgetOfWindow(container()));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->model()->rowCount(), 1);
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), "a.txt");
    EXPECT_EQ(view->model()->index(0, 5).data().toString(), "a.txt ->");
}

}  // namespace
