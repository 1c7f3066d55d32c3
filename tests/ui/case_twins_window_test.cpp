// Case twins as the user meets them: README and readme on a Linux disk, copied to a
// FAT stick that holds only one of them. Both rows carry the cue and the summary
// counts them; copying both writes the first and refuses the second with its prompt
// instead of writing over the first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/refresh_job.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/fat_mount.h"
#include "tests/support/file_helpers.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/window_driver.h"

namespace fs = std::filesystem;

namespace {

const std::time_t kNoon = localTime(2024, 6, 1, 12, 0, 0);

class CaseTwinsWindowTest : public MainWindowFixture {};

TEST_F(CaseTwinsWindowTest, BothTwinsCopiedToFatGiveOneFileAndOnePrompt) {
    FatMount fat;
    SKIP_UNLESS_FAT_MOUNTED(fat);
    left_.addFile({"README", 0, kNoon, 0644, "upper"});
    left_.addFile({"readme", 0, kNoon, 0644, "lower"});
    AppState& s = appState();
    s.leftPath = left_.root();
    s.rightPath = fat.root();
    startRefreshJob();
    waitForIdle();
    const std::vector<RowView> rows = rowViewsOf(container());
    const std::vector<RowView> expected = {{"README", "   Aa", ""}, {"readme", "   Aa", ""}};
    ASSERT_EQ(rows, expected) << describeRows(rows);
    const std::string summary = WinQueryWindowText(WinWindowFromID(client(), IDC_SUMMARY));
    EXPECT_NE(summary.find("\n2 names differ only in case"), std::string::npos) << summary;

    clickRow(rowOf("README"));
    clickRow(rowOf("readme"));
    ASSERT_EQ(selectedCount(), 2);
    confirmNextRun();
    pressKey(frame(), Qt::Key_C, Qt::AltModifier);
    waitForIdle();

    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_NE(prompts_[0].find("readme"), std::string::npos) << prompts_[0];
    std::vector<std::string> onFat;
    for (const auto& entry : fs::directory_iterator(fat.root()))
        onFat.push_back(entry.path().filename().string());
    EXPECT_EQ(onFat, std::vector<std::string>{"README"});
    EXPECT_EQ(readFile(fat.path("README")), "upper") << "the second twin wrote over the first";
}

}  // namespace
