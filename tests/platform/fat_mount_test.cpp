// The FAT fixture must really behave as FAT does, or the tests built on it prove nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fat_mount.h"
#include "tests/support/file_helpers.h"

TEST(FatMount, MatchesNamesCaseBlindAndKeepsTheFirstSpelling) {
    FatMount fat;
    SKIP_UNLESS_FAT_MOUNTED(fat);
    writeFile(fat.path("README"), "first");
    writeFile(fat.path("readme"), "second");
    EXPECT_EQ(readFile(fat.path("README")), "second");
    struct stat st {};
    EXPECT_EQ(::stat(fat.path("ReadMe").c_str(), &st), 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fat.root()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"README"});
}
