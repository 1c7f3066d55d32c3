// Copy groups onto and from a far side (the FUSE bed): several files in flight, yet
// results, refusals and Cancel as when files go one at a time. Concurrency is checked
// by the bed's count of calls in flight, never by time. Skipped where FUSE does not work.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure_reason.h"
#include "platform/files.h"
#include "tests/support/delay_mount.h"
#include "tests/support/file_helpers.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

// The two directions: the bed as source, the bed as target.
struct FarSide {
    const char* what;
    bool sourceFar;
};
constexpr FarSide kFarSides[] = {{"from the far side", true}, {"onto the far side", false}};

// A far and a local directory; the setup writes through the bed's own source directory,
// without its delay.
struct FarPair {
    explicit FarPair(bool sourceFar)
        : far(0), sourceFar(sourceFar) {
        if (!far.mounted()) return;
        const std::string farDir = far.path("side"), farDisk = far.sourcePath("side");
        fs::create_directory(farDisk);
        local = work.subdirectory("local");
        source = sourceFar ? farDir : local;
        target = sourceFar ? local : farDir;
        sourceDisk = sourceFar ? farDisk : local;
        targetDisk = sourceFar ? local : farDisk;
    }
    DelayMount far;
    TempTree work;
    bool sourceFar;
    std::string local, source, target, sourceDisk, targetDisk;
};

std::string contentOf(int i) {
    return "content of file " + std::to_string(i) + std::string(std::size_t(i * 37 % 500), 'x');
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool holdsTemporary(const std::string& directory) {
    for (const std::string& name : namesIn(directory))
        if (name.rfind(".folvex-", 0) == 0) return true;
    return false;
}

TEST(FarCopyGroup, CopiesWithManyFilesInFlightAndCommitsThemInOrder) {
    for (const FarSide& side : kFarSides) {
        FarPair pair(side.sourceFar);
        SKIP_UNLESS_DELAY_MOUNTED(pair.far);
        constexpr int kFiles = 32;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i);
            writeFile(pair.sourceDisk + "/" + name, contentOf(i));
            const timespec times[2] = {{1600000000 + i, 123}, {1600000000 + i, 456789}};
            ASSERT_EQ(utimensat(AT_FDCWD, (pair.sourceDisk + "/" + name).c_str(), times, 0), 0);
        }
        // Every other file replaces an old one.
        for (int i = 0; i < kFiles; i += 2) writeFile(pair.targetDisk + "/f" + std::to_string(i), "old");
        // Long enough that calls overlap however slowly the helpers start.
        ASSERT_TRUE(pair.far.setDelay(10000));
        pair.far.peakDataCallsInFlight();

        CopyGroup group;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "/f" + std::to_string(i);
            ASSERT_FALSE(group.full(4096)) << side.what;
            ASSERT_FALSE(group.readsFromGroup((pair.source + name).c_str())) << side.what;
            group.prepare((pair.source + name).c_str(), (pair.target + name).c_str(),
                          DCPY_EXISTING | DCPY_LISTED_FILE);
        }
        EXPECT_TRUE(group.manyInFlight()) << side.what;
        group.makeDurable();
        const int peak = pair.far.peakDataCallsInFlight();
        for (std::size_t i = 0; i < kFiles; ++i) {
            // Nothing is in place before its own commit.
            EXPECT_EQ(fs::exists(pair.targetDisk + "/f" + std::to_string(i)), i % 2 == 0)
                << side.what << i;
            EXPECT_EQ(group.commit(i), NO_ERROR) << side.what << i << lastFailureReason();
        }
        ASSERT_TRUE(pair.far.setDelay(0));
        // One file at a time never has two of its calls in flight. (The kernel itself
        // takes one create at a time per directory, and few opens.)
        EXPECT_GE(peak, 2) << side.what;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "/f" + std::to_string(i);
            EXPECT_EQ(readFile(pair.targetDisk + name), contentOf(i)) << side.what << i;
            const struct stat copied = statOf(pair.targetDisk + name);
            EXPECT_EQ(copied.st_mtim.tv_sec, 1600000000 + i) << side.what << i;
            EXPECT_EQ(copied.st_mtim.tv_nsec, 456789) << side.what << i;
        }
        EXPECT_FALSE(holdsTemporary(pair.targetDisk)) << side.what;
    }
}

// Failures inside a group in flight, each reported at its own file's commit with its
// own reason; the files around them are copied. A source that is what an earlier copy
// of the group writes (a link to its target, or its target itself) is read once that
// copy is in place.
void checkFailuresAndWaits(const std::string& source, const std::string& target,
                           const std::string& sourceDisk, const std::string& targetDisk,
                           const std::string& what) {
    constexpr int kFiles = 24;
    constexpr int kReadOnlyTarget = 5, kVanished = 9, kBecameLink = 13, kLinkToTarget = 17,
                  kAppears = 21;
    for (int i = 0; i < kFiles; ++i) writeFile(sourceDisk + "/f" + std::to_string(i), contentOf(i));
    writeFile(targetDisk + "/f" + std::to_string(kReadOnlyTarget), "read-only", 0444);
    writeFile(sourceDisk + "/outside", "outside's");
    writeFile(targetDisk + "/f0", "old f0");

    // The last copy goes within the target directory, from the file copy 0 replaces.
    std::vector<std::pair<std::string, std::string>> copies;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "/f" + std::to_string(i);
        copies.emplace_back(source + name, target + name);
    }
    copies.emplace_back(target + "/f0", target + "/again");
    CopyGroup group;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        if (i == kVanished) fs::remove(sourceDisk + "/f" + std::to_string(kVanished));
        if (i == kBecameLink) {
            const std::string entry = sourceDisk + "/f" + std::to_string(kBecameLink);
            fs::remove(entry);
            fs::create_symlink(sourceDisk + "/outside", entry);
        }
        ULONG options = DCPY_EXISTING | DCPY_LISTED_FILE;
        if (i == kLinkToTarget) {
            // Listed as a link, to the file copy 0 puts in place.
            const std::string entry = sourceDisk + "/f" + std::to_string(kLinkToTarget);
            fs::remove(entry);
            fs::create_symlink(targetDisk + "/f0", entry);
            options = DCPY_EXISTING | DCPY_LISTED_LINK;
        }
        if (i == kAppears) options = DCPY_LISTED_FILE;  // its row showed no target
        group.prepare(copies[i].first.c_str(), copies[i].second.c_str(), options);
    }
    EXPECT_TRUE(group.manyInFlight()) << what;
    group.makeDurable();
    writeFile(targetDisk + "/f" + std::to_string(kAppears), "appeared");
    for (std::size_t i = 0; i < copies.size(); ++i) {
        clearFailureReason();
        const APIRET rc = group.commit(i);
        switch (i) {
            case kReadOnlyTarget:
                EXPECT_EQ(rc, ERROR_ACCESS_DENIED) << what;
                EXPECT_EQ(lastFailureReason(), "the target is read-only") << what;
                break;
            case kVanished: EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND) << what; break;
            case kAppears:
                EXPECT_EQ(rc, ERROR_ACCESS_DENIED) << what;
                EXPECT_EQ(lastFailureReason(), "the target exists") << what;
                break;
            case kBecameLink:
                EXPECT_EQ(rc, ERROR_ACCESS_DENIED) << what;
                EXPECT_EQ(lastFailureReason(), "the file changed since it was listed") << what;
                break;
            default: EXPECT_EQ(rc, NO_ERROR) << what << i << lastFailureReason();
        }
    }
    EXPECT_EQ(readFile(targetDisk + "/f" + std::to_string(kReadOnlyTarget)), "read-only");
    EXPECT_FALSE(fs::exists(targetDisk + "/f" + std::to_string(kVanished)));
    EXPECT_FALSE(fs::exists(targetDisk + "/f" + std::to_string(kBecameLink)));
    EXPECT_EQ(readFile(targetDisk + "/f" + std::to_string(kLinkToTarget)), contentOf(0)) << what;
    EXPECT_EQ(readFile(targetDisk + "/again"), contentOf(0)) << what;
    EXPECT_EQ(readFile(targetDisk + "/f" + std::to_string(kAppears)), "appeared") << what;
    EXPECT_EQ(readFile(targetDisk + "/f" + std::to_string(kFiles - 1)), contentOf(kFiles - 1));
    EXPECT_FALSE(holdsTemporary(targetDisk)) << what;
}

TEST(FarCopyGroup, FailuresAndWaitsInsideAGroupInFlightKeepTheirFiles) {
    for (const FarSide& side : kFarSides) {
        FarPair pair(side.sourceFar);
        SKIP_UNLESS_DELAY_MOUNTED(pair.far);
        ASSERT_TRUE(pair.far.setDelay(5000));
        checkFailuresAndWaits(pair.source, pair.target, pair.sourceDisk, pair.targetDisk,
                              side.what);
        ASSERT_TRUE(pair.far.setDelay(0));
    }
}

// The same on local directories, with the helpers forced on: here the thread checkers
// see the helpers (the bed is not built with them).
TEST(CopyGroupThreads, FailuresAndWaitsInsideAGroupInFlightKeepTheirFiles) {
    for (const bool named : {false, true}) {
        TempTree work;
        const std::string source = work.subdirectory("source"), target = work.subdirectory("target");
        setCopiesInFlightEverywhere(true);
        setUnnamedTemporaryFilesAllowed(!named);
        checkFailuresAndWaits(source, target, source, target,
                              named ? "named temporaries" : "unnamed temporaries");
        setUnnamedTemporaryFilesAllowed(true);
        setCopiesInFlightEverywhere(false);
    }
}

// A copy asked for through a descriptor's path (as a run reaches its directories) is
// made from and into the directories that number named when it was asked, though the
// caller gives the number to another directory before a helper gets to the copy.
TEST(CopyGroupThreads, ACopyThroughADescriptorKeepsTheDirectoriesItWasAskedFor) {
    TempTree work;
    const std::string a = work.subdirectory("a"), b = work.subdirectory("b");
    const std::string busy = work.subdirectory("busy"), t1 = work.subdirectory("t1"),
                      t2 = work.subdirectory("t2");
    writeFile(a + "/x", "from a");
    writeFile(b + "/x", "from b");
    constexpr int kBusy = 20;  // more than the helpers, so that the next copy waits
    for (int i = 0; i < kBusy; ++i) writeFile(busy + "/f" + std::to_string(i), "busy");
    const auto pathIn = [](int fd, const char* name) {
        return "/proc/self/fd/" + std::to_string(fd) + "/" + name;
    };
    const int source = open(a.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int target = open(t1.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(source, 0);
    ASSERT_GE(target, 0);

    // The helpers wait inside their copies until the numbers have changed hands.
    std::mutex mutex;
    std::condition_variable released;
    bool holding = true;
    const std::thread::id caller = std::this_thread::get_id();
    setCopiesInFlightEverywhere(true);
    CopyGroup group;
    group.setKeepGoing([&] {
        if (std::this_thread::get_id() == caller) return true;
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return !holding; });
        return true;
    });
    for (int i = 0; i <= kBusy; ++i) {
        const std::string name = "/f" + std::to_string(i % kBusy);
        group.prepare((busy + name).c_str(), (t2 + name + "-" + std::to_string(i)).c_str(), 0);
    }
    group.prepare(pathIn(source, "x").c_str(), pathIn(target, "x").c_str(), 0);
    // Missing when asked for, so read at its commit; it still goes into t1.
    group.prepare(pathIn(source, "late").c_str(), pathIn(target, "late").c_str(), 0);
    // The numbers now name other directories; a copy asked for now goes there.
    const int other = open(b.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int otherTarget = open(t2.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(dup2(other, source), source);
    ASSERT_EQ(dup2(otherTarget, target), target);
    group.prepare(pathIn(source, "x").c_str(), pathIn(target, "y").c_str(), 0);
    {
        std::lock_guard lock(mutex);
        holding = false;
    }
    released.notify_all();
    group.makeDurable();
    writeFile(a + "/late", "late from a");
    for (std::size_t i = 0; i < group.size(); ++i)
        EXPECT_EQ(group.commit(i), NO_ERROR) << i << ": " << lastFailureReason();
    group.discard();
    setCopiesInFlightEverywhere(false);
    EXPECT_EQ(readFile(t1 + "/x"), "from a");
    EXPECT_EQ(readFile(t1 + "/late"), "late from a");
    EXPECT_FALSE(fs::exists(t2 + "/late"));
    EXPECT_EQ(readFile(t2 + "/y"), "from b");
    EXPECT_FALSE(fs::exists(t2 + "/x"));
    for (const int fd : {source, target, other, otherTarget}) close(fd);
}

// A Cancel while copies are in flight: nothing of the group is put in place, old targets
// stay as they were, and no temporary file is left.
TEST(FarCopyGroup, CancelWhileCopiesAreInFlightCommitsNothing) {
    for (const FarSide& side : kFarSides) {
        FarPair pair(side.sourceFar);
        SKIP_UNLESS_DELAY_MOUNTED(pair.far);
        constexpr int kFiles = 24;
        for (int i = 0; i < kFiles; ++i) {
            // Large enough that each copy takes several steps.
            writeFile(pair.sourceDisk + "/f" + std::to_string(i),
                      std::string(std::size_t(2) << 20, char('a' + i % 26)));
        }
        writeFile(pair.targetDisk + "/f7", "old");
        const std::vector<std::string> before = namesIn(pair.targetDisk);
        ASSERT_TRUE(pair.far.setDelay(20000));
        pair.far.peakDataCallsInFlight();

        std::atomic<bool> goOn{true};
        CopyGroup group;
        group.setKeepGoing([&] { return goOn.load(); });
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "/f" + std::to_string(i);
            group.full(2 << 20);
            group.prepare((pair.source + name).c_str(), (pair.target + name).c_str(),
                          DCPY_EXISTING);
        }
        // Cancel once the helpers are at work on the far side.
        for (int i = 0; i < 6000 && pair.far.peakDataCallsInFlight() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        goOn = false;
        group.discard();
        ASSERT_TRUE(pair.far.setDelay(0));
        EXPECT_EQ(namesIn(pair.targetDisk), before) << side.what;
        EXPECT_EQ(readFile(pair.targetDisk + "/f7"), "old") << side.what;
    }
}

}  // namespace
