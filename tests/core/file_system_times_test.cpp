// Times across real FAT and exFAT images, through the refresh job: a copy rounded to
// FAT's two seconds, or read an hour off after a clock change, compares equal and the
// summary says why; "Exact times" compares in two-second units again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/refresh_job.h"
#include "platform/window.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/comparison_window.h"
#include "tests/support/fat_mount.h"
#include "tests/support/file_helpers.h"
#include "tests/support/temp_tree.h"

namespace {

constexpr LONGLONG kSecond = 1000000000LL;
// An even second, which FAT can hold as it is.
const LONGLONG kEvenNoon = LONGLONG(localTime(2023, 7, 14, 12, 0, 0)) * kSecond;

void setTime(const std::string& path, LONGLONG ns) {
    const timespec t{ns / kSecond, long(ns % kSecond)};
    const timespec times[2] = {t, t};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class FileSystemTimesTest : public ::testing::TestWithParam<FatFlavour> {
  protected:
    void SetUp() override {
        resetAppState();
        window_ = createComparisonWindow();
    }
    void TearDown() override {
        waitForRefreshJob();
        clearRows(window_.container);
        destroyComparisonWindow(&window_);
    }
    std::vector<RowView> refresh(ULONG exactTimes) {
        AppState& s = appState();
        s.leftPath = left_.root();
        s.rightPath = fat_.root();
        s.exactTimes = exactTimes;
        EXPECT_EQ(startRefreshJob(), 1u);
        waitForRefreshJob();
        return rowViewsOf(window_.container);
    }
    std::string summary() const {
        return WinQueryWindowText(WinWindowFromID(window_.client, IDC_SUMMARY));
    }

    FatMount fat_{"16M", GetParam()};
    ComparisonWindow window_;
    TempTree left_;
};

TEST_P(FileSystemTimesTest, RoundedAndHourShiftedTimesCountAsEqualUnlessExact) {
    SKIP_UNLESS_FAT_MOUNTED(fat_);
    // right on the image at an even second; left as the source was before rounding, or
    // as it reads an hour later.
    // "log" is an hourly job's log, 16 bytes and then 43: the hour allows no equal of it.
    const std::vector<std::pair<std::string, LONGLONG>> apart = {
        {"rounded", -1500 * kSecond / 1000}, {"hour", -3600 * kSecond}, {"newer", -6 * kSecond},
        {"log", -3600 * kSecond}};
    for (const auto& [name, by] : apart) {
        const bool log = name == "log";
        writeFile(fat_.path(name), log ? std::string(43, 'n') : "x");
        setTime(fat_.path(name), kEvenNoon);
        writeFile(left_.path(name), log ? std::string(16, 'o') : "x");
        setTime(left_.path(name), kEvenNoon + by);
    }
    const std::vector<RowView> tolerant = {{"hour", "  ", "hour"},
                                           {"log", "<>", "log"},
                                           {"newer", "<<", "newer"},
                                           {"rounded", "  ", "rounded"}};
    EXPECT_EQ(refresh(0), tolerant) << describeRows(rowViewsOf(window_.container));
    const std::string kind = queryFileSystemKind(fat_.root()).name;
    const std::string expectedKind = fat_.driver() == "vfat"         ? "vfat"
                                     : fat_.driver() == "fusefat"    ? "fuse.fusefat"
                                     : fat_.driver() == "exfat"      ? "exfat"
                                                                     : "fuseblk (exfat)";
    EXPECT_EQ(kind, expectedKind);
    EXPECT_EQ(summary(), "*\nAll files\n2 differences\ntimes within 2 s or 1 h apart count as "
                         "equal:\nright is " + expectedKind);

    for (const RowView& row : refresh(1)) EXPECT_EQ(row.marker, "<<") << row.left;
    EXPECT_EQ(summary(), "*\nAll files\n4 differences");
}

INSTANTIATE_TEST_SUITE_P(Images, FileSystemTimesTest,
                         ::testing::Values(FatFlavour::fat, FatFlavour::exfat),
                         [](const auto& info) {
                             return std::string(info.param == FatFlavour::fat ? "Fat" : "Exfat");
                         });

}  // namespace
