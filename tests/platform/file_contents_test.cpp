// Byte-for-byte comparison of two real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "platform/file_contents.h"
#include "tests/support/file_helpers.h"
#include "tests/support/temp_tree.h"

namespace {

// One pair of contents with its verdict. The name becomes part of the gtest test name, so it holds
// letters only, without spaces or dashes.
struct ContentsCase {
    const char* name;
    std::string left;
    std::string right;
    LONG expected;
};

class FileContentsTest : public ::testing::TestWithParam<ContentsCase> {};

// Past one read step, so that the second step is compared too.
const std::string kLong(3 << 20, 'x');

// Both files are written fresh for each pair, and the counter starts at zero, so the total read
// belongs to this one comparison.
TEST_P(FileContentsTest, ComparesEveryByte) {
    TempTree tree;
    writeFile(tree.path("a"), GetParam().left);
    writeFile(tree.path("b"), GetParam().right);
    std::atomic<ULONGLONG> read{0};
    EXPECT_EQ(compareFileContents(tree.path("a").c_str(), tree.path("b").c_str(), nullptr, &read),
              GetParam().expected);
    // The count is checked for equal pairs only: how much is read before a difference is noticed
    // is left open.
    if (GetParam().expected == CONTENTS_EQUAL) {
        // Both sides count: "hello" against "hello" gives 10, and kLong against itself 2 * 3145728
        // = 6291456.
        EXPECT_EQ(read.load(), 2 * GetParam().left.size());
    }
}

// Dropping the first byte of kLong and adding "y" keeps the length at 3145728, so the sizes cannot
// decide and the last byte must.
INSTANTIATE_TEST_SUITE_P(
    Pairs, FileContentsTest,
    ::testing::Values(ContentsCase{"Empty", "", "", CONTENTS_EQUAL},
                      ContentsCase{"Equal", "hello", "hello", CONTENTS_EQUAL},
                      ContentsCase{"EqualAcrossSteps", kLong, kLong, CONTENTS_EQUAL},
                      ContentsCase{"LastByteOfALongFile", kLong, kLong.substr(1) + "y",
                                   CONTENTS_DIFFER},
                      ContentsCase{"FirstByte", "hello", "jello", CONTENTS_DIFFER},
                      ContentsCase{"OtherSize", "hello", "hello!", CONTENTS_DIFFER}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileContentsFailureTest, MissingUnreadableAndStopped) {
    TempTree tree;
    writeFile(tree.path("a"), "same");
    writeFile(tree.path("b"), "same");
    EXPECT_EQ(compareFileContents(tree.path("a").c_str(), tree.path("gone").c_str(), nullptr,
                                  nullptr),
              CONTENTS_UNREADABLE);
    EXPECT_EQ(compareFileContents(tree.path("a").c_str(), tree.root().c_str(), nullptr, nullptr),
              CONTENTS_UNREADABLE);
    // The contents are equal, so CONTENTS_STOPPED can come only from the callback's false.
    EXPECT_EQ(compareFileContents(tree.path("a").c_str(), tree.path("b").c_str(),
                                  [] { return false; }, nullptr),
              CONTENTS_STOPPED);
    // One file reached twice needs no read.
    ASSERT_EQ(link(tree.path("a").c_str(), tree.path("hard").c_str()), 0);
    std::atomic<ULONGLONG> read{0};
    EXPECT_EQ(compareFileContents(tree.path("a").c_str(), tree.path("hard").c_str(), nullptr,
                                  &read),
              CONTENTS_EQUAL);
    // Zero bytes read shows that the verdict came from the files' identity, not from their
    // content.
    EXPECT_EQ(read.load(), 0u);
}

// A FIFO put in a file's place has no writer: opening it as a file would wait for one
// for good. It is unreadable at once.
TEST(FileContentsFailureTest, FifoIsUnreadableWithoutWaitingForAWriter) {
    TempTree tree;
    writeFile(tree.path("a"), "same");
    ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0644), 0);
    const std::string a = tree.path("a"), fifo = tree.path("fifo");
    // The comparison runs on its own thread so that the wait below can be limited.
    auto result = std::async(std::launch::async, [&] {
        return compareFileContents(a.c_str(), fifo.c_str(), nullptr, nullptr);
    });
    // The future of std::async waits for its task when destroyed, so leaving the test with the
    // open still stuck would hang here.
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // A writer lets the stuck open go, so that the test ends.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) close(writer);
        FAIL() << "the comparison waits on the FIFO";
    }
    EXPECT_EQ(result.get(), CONTENTS_UNREADABLE);
}

}  // namespace
