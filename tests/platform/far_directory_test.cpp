// Directories far away: the FUSE bed that delays every call, and the directory search
// on it. Skipped where FUSE does not work.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/file_contents.h"
#include "platform/files.h"
#include "tests/support/delay_mount.h"
#include "tests/support/temp_tree.h"

namespace {

using Clock = std::chrono::steady_clock;

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DelayMount, PassesThroughBothWays) {
    DelayMount far(0);
    SKIP_UNLESS_DELAY_MOUNTED(far);
    writeFile(far.sourcePath("from-source"), "abc");
    EXPECT_EQ(readFile(far.path("from-source")), "abc");
    writeFile(far.path("through-mount"), "defg");
    ASSERT_EQ(rename(far.path("through-mount").c_str(), far.path("renamed").c_str()), 0);
    EXPECT_EQ(readFile(far.sourcePath("renamed")), "defg");
    EXPECT_TRUE(isFarDirectory(far.root()));
}

// The delay is a floor, never a ceiling, so this holds on any machine.
TEST(DelayMount, EveryCallWaitsTheDelay) {
    DelayMount far(0);
    SKIP_UNLESS_DELAY_MOUNTED(far);
    writeFile(far.sourcePath("a"), "x");
    ASSERT_TRUE(far.setDelay(200000));
    const Clock::time_point start = Clock::now();
    struct stat st;
    ASSERT_EQ(stat(far.path("a").c_str(), &st), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
}

TEST(DelayMount, LoweringTheDelayReleasesCallsAlreadyWaiting) {
    DelayMount far(0);
    SKIP_UNLESS_DELAY_MOUNTED(far);
    writeFile(far.sourcePath("a"), "x");
    ASSERT_TRUE(far.setDelay(600 * 1000000L));
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::thread caller([&] {
        struct stat st;
        stat(far.path("a").c_str(), &st);
        std::lock_guard lock(mutex);
        done = true;
        answered.notify_all();
    });
    // The call is surely waiting once the bed counts it in flight.
    for (int i = 0; i < 6000 && far.peakCallsInFlight() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(far.setDelay(0));
    std::unique_lock lock(mutex);
    EXPECT_TRUE(answered.wait_for(lock, std::chrono::seconds(60), [&] { return done; }));
    lock.unlock();
    caller.join();
}

// A far directory is listed with many look-ups in flight, and completely.
TEST(FarDirectorySearch, ListsEverythingWithManyLookUpThreadsInFlight) {
    DelayMount far(0);
    SKIP_UNLESS_DELAY_MOUNTED(far);
    std::map<std::string, ULONGLONG> expected;
    for (int i = 0; i < 600; ++i) {
        const std::string name = "file" + std::to_string(i);
        writeFile(far.sourcePath(name), std::string(std::size_t(i % 7), 'x'));
        expected[name] = ULONGLONG(i % 7);
    }
    // The kernel looks up a name it has never seen one at a time per directory, as no
    // network file system does; once it knows the names, look-ups run in parallel.
    struct stat st;
    for (const auto& [name, size] : expected) ASSERT_EQ(stat(far.path(name).c_str(), &st), 0);
    // Long enough that look-ups overlap however slowly the helpers start.
    ASSERT_TRUE(far.setDelay(50000));
    far.peakCallsInFlight();

    std::map<std::string, ULONGLONG> found;
    FILEFINDBUF3 buffer;
    HDIR hdir = HDIR_CREATE;
    ULONG count = 1;
    APIRET rc = findFirstInDirectory(far.root().c_str(), "*", &hdir, FILE_NORMAL, &buffer,
                                     sizeof buffer, &count, FIL_STANDARD);
    while (rc == NO_ERROR) {
        found[buffer.achName] = buffer.cbFile;
        rc = DosFindNext(hdir, &buffer, sizeof buffer, &count);
    }
    EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
    DosFindClose(hdir);
    EXPECT_EQ(found, expected);
    EXPECT_GE(far.peakCallsInFlight(), 16);
}

}  // namespace

// A far side is read in large steps with read-ahead, its sizes taken from the open:
// every byte still counts, in the last step as in the first, and a name may lie in a
// subdirectory.
TEST(FarFileContents, ComparesEveryByteOfFarFiles) {
    DelayMount far(0);
    SKIP_UNLESS_DELAY_MOUNTED(far);
    struct Case {
        const char* name;
        std::string far;
        std::string near;
        LONG expected;
    };
    // Past three far steps, so that the steps read ahead are compared too.
    const std::string longText(3 * (1 << 20) + 5, 'x');
    const Case cases[] = {
        {"empty", "", "", CONTENTS_EQUAL},
        {"equal", "hello", "hello", CONTENTS_EQUAL},
        {"equalAcrossSteps", longText, longText, CONTENTS_EQUAL},
        {"lastByte", longText, longText.substr(0, longText.size() - 1) + "y", CONTENTS_DIFFER},
        {"firstByte", "hello", "jello", CONTENTS_DIFFER},
        {"otherSize", "hello", "hello!", CONTENTS_DIFFER},
    };
    TempTree near;
    ASSERT_EQ(mkdir(far.sourcePath("sub").c_str(), 0755), 0);
    near.addDirectory("sub");
    for (const Case& c : cases) {
        writeFile(far.sourcePath(std::string("sub/") + c.name), c.far);
        writeFile(near.path(std::string("sub/") + c.name), c.near);
    }
    const ContentDirectory farSide(far.root());
    const ContentDirectory nearSide(near.root());
    ASSERT_TRUE(farSide.far());
    ASSERT_FALSE(nearSide.far());
    for (const Case& c : cases) {
        const std::string name = std::string("sub/") + c.name;
        std::atomic<ULONGLONG> read{0};
        EXPECT_EQ(compareFileContents(farSide, name.c_str(), nearSide, name.c_str(), nullptr,
                                      &read),
                  c.expected)
            << c.name;
        if (c.expected == CONTENTS_EQUAL) {
            EXPECT_EQ(read.load(), 2 * c.far.size()) << c.name;
        }
    }
    EXPECT_EQ(compareFileContents(farSide, "sub/missing", nearSide, "sub/equal", nullptr, nullptr),
              CONTENTS_UNREADABLE);
}
