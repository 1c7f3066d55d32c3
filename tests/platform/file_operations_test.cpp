// Copy, move, delete and file information on real files, real modes and real times.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure_reason.h"
#include "platform/files.h"
#include "tests/support/fat_mount.h"
#include "tests/support/file_helpers.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tmpfs_mount.h"

namespace {

namespace fs = std::filesystem;

// Gives the names in byte order, because a directory iterator promises none. Hidden names are
// included, so a whole-list comparison also catches a temporary file that was left behind.
std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(directory))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Exact times, nanoseconds included.
void setTimes(const std::string& path, timespec access, timespec write) {
    const timespec times[2] = {access, write};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Compares both fields, so a time rounded to whole seconds counts as different.
bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Bytes from a seeded generator: the same size and seed give the same content again, and a block
// that is lost, doubled or misplaced shows up in a comparison, as it would not in a run of one
// letter.
std::string pattern(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = char(random());
    return s;
}

// Restores the umask when the test ends.
struct UmaskScope {
    // umask() sets the new mask and returns the one before, so a single call both applies and
    // saves. The mask belongs to the whole process.
    explicit UmaskScope(mode_t mask) : previous(umask(mask)) {}
    // Runs also when a failed ASSERT leaves the scope early, so the changed mask does not reach
    // later tests.
    ~UmaskScope() { umask(previous); }
    mode_t previous;
};

// ---- dates and paths ------------------------------------------------------------

TEST(FileDate, LocalTimeBrokenIntoFieldsWithHalvedSeconds) {
    // The packed year counts from 1980: 2028 gives 48, and 1975 gives -5, which wraps to 0xFFFB in
    // 16 bits. Seconds are halved and rounded down: 59 becomes 29, and 1 becomes 0.
    struct Case {
        const char* name;
        int year, month, day, hour, minute, second;
        USHORT packedYear;
        UCHAR twosecs;
    } cases[] = {
        {"leap day after 2027", 2028, 2, 29, 13, 45, 59, 48, 29},
        {"first packed year", 1980, 1, 1, 0, 0, 0, 0, 0},
        {"before 1980 wraps", 1975, 6, 1, 12, 0, 1, 0xFFFB, 0},
    };
    for (const Case& c : cases) {
        FDATE date{};
        FTIME time{};
        timeToFileDate(localTime(c.year, c.month, c.day, c.hour, c.minute, c.second), &date, &time);
        EXPECT_EQ(date.year, c.packedYear) << c.name;
        EXPECT_EQ(date.month, c.month) << c.name;
        EXPECT_EQ(date.day, c.day) << c.name;
        EXPECT_EQ(time.hours, c.hour) << c.name;
        EXPECT_EQ(time.minutes, c.minute) << c.name;
        EXPECT_EQ(time.twosecs, c.twosecs) << c.name;
    }
}

// Exactly one separator stands between directory and name, whether the directory is the root, ends
// in a slash or has none.
TEST(JoinPath, RootGetsNoDoubledSeparator) {
    EXPECT_EQ(joinPath("/", "NAME.TXT"), "/NAME.TXT");
    EXPECT_EQ(joinPath("/data", "NAME.TXT"), "/data/NAME.TXT");
    EXPECT_EQ(joinPath("/data/", "NAME.TXT"), "/data/NAME.TXT");
}

// ---- copy ------------------------------------------------------------------------

class CopyTest : public ::testing::Test {
  protected:
    // Source and target are sibling directories in one temporary tree, so a copy or move between
    // them stays on one file system unless a test puts its target elsewhere.
    void SetUp() override {
        left = tree.subdirectory("left");
        right = tree.subdirectory("right");
    }
    TempTree tree;
    std::string left, right;
};

TEST_F(CopyTest, ReplacesTargetKeepingContentModeAndExactTimes) {
    const std::string source = left + "/a.txt", target = right + "/a.txt";
    // The two modes differ, so 0640 on the target afterwards can only come from the source. The
    // old target's 0606 has its owner's write bit set, because a target without write bits is
    // refused.
    writeFile(source, "the new content", 0640);
    writeFile(target, "old", 0606);
    // Access and write time differ in both seconds and nanoseconds, so swapping the two or
    // dropping the fraction would be noticed.
    setTimes(source, {1600000000, 123456789}, {1500000000, 987654321});

    ASSERT_EQ(DosCopy(source.c_str(), target.c_str(), DCPY_EXISTING), NO_ERROR);

    // Times first: reading the target would move its access time.
    const struct stat t = statOf(target);
    EXPECT_TRUE(sameTime(t.st_mtim, {1500000000, 987654321}));
    EXPECT_TRUE(sameTime(t.st_atim, {1600000000, 123456789}));
    EXPECT_EQ(t.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(target), "the new content");
    // The one entry shows that no temporary file stayed beside the target.
    EXPECT_EQ(entries(right), std::vector<std::string>{"a.txt"});
}

TEST_F(CopyTest, CopiesEveryByteOnTheSameAndAcrossFileSystems) {
    // Sizes around the buffer and chunk edges: empty, one byte, over a MiB.
    TmpfsMount other("16m");
    // An empty string stands for a tmpfs that could not be mounted. The loop skips it, so the copy
    // on the same file system is still tested.
    const std::vector<std::string> targets = {right,
                                              other.mounted() ? other.root() : std::string()};
    // The largest size is 3145728 + 17 = 3145745 bytes, so the last part of the copy is a short
    // one.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, (std::size_t{3} << 20) + 17}) {
        const std::string content = pattern(size, unsigned(size));
        const std::string source = left + "/p.bin";
        writeFile(source, content);
        for (const std::string& directory : targets) {
            if (directory.empty()) continue;
            const std::string target = directory + "/p.bin";
            ASSERT_EQ(DosCopy(source.c_str(), target.c_str(), DCPY_EXISTING), NO_ERROR);
            // Compared inside EXPECT_TRUE so that a failure prints the size and directory and not
            // megabytes of binary data.
            EXPECT_TRUE(readFile(target) == content) << size << " bytes into " << directory;
        }
    }
}

// With flags 0 a copy may create its target but not replace it; the second copy has a different
// content, so an overwrite would show as "newer".
TEST_F(CopyTest, CreatesMissingTargetButReplacesOnlyWithExisting) {
    const std::string source = left + "/a.txt", target = right + "/a.txt";
    writeFile(source, "new");
    ASSERT_EQ(DosCopy(source.c_str(), target.c_str(), 0), NO_ERROR);
    EXPECT_EQ(readFile(target), "new");
    writeFile(source, "newer");
    EXPECT_NE(DosCopy(source.c_str(), target.c_str(), 0), NO_ERROR);
    EXPECT_EQ(readFile(target), "new");
}

// Even with DCPY_EXISTING a target without write bits or a directory is refused. Each case name
// also serves as the file name in the right directory.
TEST_F(CopyTest, RefusesTargetsThatMustNotBeReplaced) {
    const std::string source = left + "/a.txt";
    writeFile(source, "new");
    struct Case {
        const char* name;
        bool directory;
        mode_t mode;
    } cases[] = {{"read-only target", false, 0444},
                 {"no bits at all", false, 0000},
                 {"directory", true, 0755}};
    for (const Case& c : cases) {
        const std::string target = right + "/" + c.name;
        if (c.directory)
            fs::create_directory(target);
        else
            writeFile(target, "old", c.mode);
        EXPECT_EQ(DosCopy(source.c_str(), target.c_str(), DCPY_EXISTING), ERROR_ACCESS_DENIED)
            << c.name;
        // A directory must stay empty: the source may not be copied into it under its own name, as
        // the cp command would do.
        if (fs::is_directory(target))
            EXPECT_TRUE(fs::is_empty(target)) << c.name;
        else
            EXPECT_EQ(readFile(target), "old") << c.name;
    }
    // The names are in sorted order as entries() returns them; a temporary file from a refused
    // copy would be an extra one.
    EXPECT_EQ(entries(right),
              (std::vector<std::string>{"directory", "no bits at all", "read-only target"}));
}

TEST_F(CopyTest, RefusesToCopyAFileOntoItself) {
    writeFile(left + "/a.txt", "only copy");
    // The hard link gives the same inode a second path in another directory, so comparing path
    // strings, even resolved ones, would not recognise it.
    ASSERT_EQ(link((left + "/a.txt").c_str(), (right + "/a.txt").c_str()), 0);
    tree.addSymlink("same", "left");
    // Three ways to reach the source: its own path, a path through a linked directory, and the
    // hard link.
    for (const std::string& target : {left + "/a.txt", tree.path("same/a.txt"), right + "/a.txt"})
        EXPECT_EQ(DosCopy((left + "/a.txt").c_str(), target.c_str(), DCPY_EXISTING),
                  ERROR_ACCESS_DENIED)
            << target;
    // Opening the target with truncation before noticing that it is the source would have emptied
    // the only content.
    EXPECT_EQ(readFile(left + "/a.txt"), "only copy");
    EXPECT_EQ(entries(left), std::vector<std::string>{"a.txt"});
}

TEST_F(CopyTest, SourceMustBeAnExistingRegularFile) {
    // A plain open of this FIFO for reading would wait for a writer, so the copy has to recognise
    // the type without blocking.
    tree.addFifo("left/fifo");
    fs::create_directory(left + "/dir");
    const std::string target = right + "/t";
    writeFile(target, "old");
    EXPECT_EQ(DosCopy((left + "/gone").c_str(), target.c_str(), DCPY_EXISTING),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosCopy((left + "/fifo").c_str(), target.c_str(), DCPY_EXISTING),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosCopy((left + "/dir").c_str(), target.c_str(), DCPY_EXISTING), ERROR_ACCESS_DENIED);
    // Both the source and the target's directory are missing here; the error must be the one for
    // the source.
    EXPECT_EQ(DosCopy((left + "/gone").c_str(), (right + "/nodir/t").c_str(), DCPY_EXISTING),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(entries(right), std::vector<std::string>{"t"});
}

// The two ends treat links differently: the source link is followed to its content, while the
// target link is itself the entry replaced. Writing through the target link would have changed
// "elsewhere".
TEST_F(CopyTest, LinksCountAsTheirFilesAndALinkTargetIsReplacedAsAnEntry) {
    writeFile(left + "/real", "linked content");
    tree.addSymlink("left/link", "real");
    writeFile(right + "/elsewhere", "kept");
    tree.addSymlink("right/link", "elsewhere");
    ASSERT_EQ(DosCopy((left + "/link").c_str(), (right + "/link").c_str(), DCPY_EXISTING),
              NO_ERROR);
    EXPECT_FALSE(fs::is_symlink(right + "/link"));
    EXPECT_EQ(readFile(right + "/link"), "linked content");
    EXPECT_EQ(readFile(right + "/elsewhere"), "kept");
}

TEST_F(CopyTest, DiskFullLeavesOldTargetWholeAndNoTemporaryFile) {
    TmpfsMount small("1m");
    SKIP_UNLESS_MOUNTED(small);
    const std::string target = small.path("a.bin");
    writeFile(target, "old target");
    const std::string source = left + "/a.bin";
    // 2 MiB cannot fit into a file system of 1 MiB, so the copy runs out of space part of the way
    // through.
    writeFile(source, pattern(2 << 20, 7));
    // The free blocks are recorded after the old target is written, so that the count afterwards
    // must match exactly.
    struct statvfs before {};
    statvfs(small.root().c_str(), &before);

    EXPECT_EQ(DosCopy(source.c_str(), target.c_str(), DCPY_EXISTING), ERROR_DISK_FULL);

    EXPECT_EQ(readFile(target), "old target");
    EXPECT_EQ(entries(small.root()), std::vector<std::string>{"a.bin"});
    struct statvfs after {};
    statvfs(small.root().c_str(), &after);
    // The listing alone would miss an unnamed or deleted file that is still open: it has no entry
    // but keeps its blocks.
    EXPECT_EQ(after.f_bfree, before.f_bfree) << "the partial copy still holds space";
}

TEST_F(CopyTest, KilledCopyLeavesOldOrNewTargetWholeAndNothingElse) {
    TmpfsMount other("256m");
    SKIP_UNLESS_MOUNTED(other);
    const std::string source = left + "/big.bin";
    const std::string content = pattern(64 << 20, 3);
    writeFile(source, content);
    const std::string target = other.path("big.bin");
    // Kill points spread over the copy; the copy takes tens of milliseconds.
    for (int delayMs : {1, 5, 10, 20, 40}) {
        // Each round starts from the old content again, because an earlier round may have finished
        // its copy before the kill.
        writeFile(target, "old target");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so it runs no destructors: the parent's temporary tree
        // and mount must not be taken down by the child.
        if (child == 0) _exit(int(DosCopy(source.c_str(), target.c_str(), DCPY_EXISTING)));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // A child that has already finished stays a zombie until waitpid, so its process number
        // cannot yet belong to another process.
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string now = readFile(target);
        // The whole content is compared, so a target of the right size with only part of the data
        // is caught. Either outcome is allowed, since the kill may come before or after the
        // publish.
        EXPECT_TRUE(now == "old target" || now == content) << "after " << delayMs << " ms";
        EXPECT_EQ(entries(other.root()), std::vector<std::string>{"big.bin"});
    }
}

TEST_F(CopyTest, SparseFileStaysSparseOnTheSameAndAcrossFileSystems) {
    // 1 GiB with data at its start and in its middle, and a hole at its end.
    const off_t size = off_t(1) << 30;
    const std::string source = left + "/disk.img";
    {
        const int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate sets the size without writing data, so everything but the two small pieces
        // written below is a hole.
        ASSERT_EQ(ftruncate(fd, size), 0);
        ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(pwrite(fd, "middle", 6, size / 2), 6);
        close(fd);
    }
    // A copy that wrote the zeros out would need 1 GiB and could not fit into these 16 MiB.
    TmpfsMount other("16m");
    for (const std::string& directory : {right, other.mounted() ? other.root() : std::string()}) {
        if (directory.empty()) continue;
        const std::string target = directory + "/disk.img";
        ASSERT_EQ(DosCopy(source.c_str(), target.c_str(), DCPY_EXISTING), NO_ERROR) << directory;
        const struct stat st = statOf(target);
        EXPECT_EQ(st.st_size, size) << directory;
        // st_blocks counts units of 512 bytes whatever the file system's block size is. The limit
        // of 1 MiB leaves room for the blocks around the two pieces of data, and is far below the
        // 1 GiB the size reports.
        EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the holes were filled in " << directory;
        const int fd = open(target.c_str(), O_RDONLY);
        // The hole buffer starts with ones, so the zeros expected below must come from the read.
        char head[4] = {}, middle[6] = {}, hole[4] = {1, 1, 1, 1};
        EXPECT_EQ(pread(fd, head, 4, 0), 4);
        EXPECT_EQ(pread(fd, middle, 6, size / 2), 6);
        // A quarter of the size is 256 MiB, between the head at 0 and the middle at 512 MiB, so it
        // lies in a hole.
        EXPECT_EQ(pread(fd, hole, 4, size / 4), 4);
        close(fd);
        EXPECT_EQ(std::string(head, 4), "head") << directory;
        EXPECT_EQ(std::string(middle, 6), "middle") << directory;
        EXPECT_EQ(std::string(hole, 4), std::string(4, '\0')) << directory;
    }
}

// ---- copies made durable together -------------------------------------------------------

// Every test of a group runs with unnamed temporary files, with named ones (refused
// through the seam), and into a FAT file system, which has none.
enum class Target { Unnamed, Named, Fat };
// The names are used as suffixes of gtest test names, which may hold only letters, digits and
// underscores.
const char* targetName(Target t) {
    return t == Target::Unnamed ? "Unnamed" : t == Target::Named ? "Named" : "Fat";
}
void PrintTo(Target t, std::ostream* os) {
    *os << targetName(t);
}

// Adds the kind of target to the copy fixture. For FAT only, the right directory moves onto the
// mount while the left one stays in the temporary tree, so those copies cross file systems.
class CopyGroupTest : public CopyTest, public ::testing::WithParamInterface<Target> {
  protected:
    void SetUp() override {
        CopyTest::SetUp();
        // The switch is global and not part of the fixture, which is why TearDown sets it back to
        // true for the tests that follow.
        setUnnamedTemporaryFilesAllowed(GetParam() == Target::Unnamed);
        if (GetParam() == Target::Fat) {
            fat = std::make_unique<FatMount>("64M");
            // A skip here leaves SetUp at once and the test body does not run, so no test sees a
            // right directory that is still outside FAT.
            SKIP_UNLESS_FAT_MOUNTED(*fat);
            right = fat->path("right");
            fs::create_directory(right);
        }
    }
    // gtest calls TearDown also after SetUp has skipped, so the switch is restored in that case
    // too.
    void TearDown() override { setUnnamedTemporaryFilesAllowed(true); }
    bool onFat() const { return GetParam() == Target::Fat; }
    std::unique_ptr<FatMount> fat;
};

INSTANTIATE_TEST_SUITE_P(TemporaryFiles, CopyGroupTest,
                         ::testing::Values(Target::Unnamed, Target::Named, Target::Fat),
                         [](const auto& info) { return targetName(info.param); });

// Follows a group through its order of calls: prepare copies each file aside, makeDurable comes
// once for all of them, commit publishes one index, and discard drops what was not committed.
TEST_P(CopyGroupTest, TargetsChangeOnlyAtTheirCommitAndADiscardLeavesNothing) {
    for (const char* name : {"a", "b", "c"})
        writeFile(left + "/" + name, std::string("new ") + name);
    writeFile(right + "/a", "old a");
    // FAT has no permission bits to make b read-only: a source that is gone fails instead.
    if (onFat())
        fs::remove(left + "/b");
    else
        writeFile(right + "/b", "read-only b", 0444);
    CopyGroup group;
    // The order of the prepare calls gives the commit index: a is 0, b is 1 and c is 2. The
    // results are ignored here because the failure of b has to come back from commit(1).
    for (const char* name : {"a", "b", "c"}) {
        const std::string source = left + "/" + name, target = right + "/" + name;
        group.prepare(source.c_str(), target.c_str(), DCPY_EXISTING);
    }
    // Nothing is published yet: a still has its old content and c does not exist.
    group.makeDurable();
    EXPECT_EQ(readFile(right + "/a"), "old a");
    EXPECT_FALSE(fs::exists(right + "/c"));

    EXPECT_EQ(group.commit(0), NO_ERROR);
    EXPECT_EQ(readFile(right + "/a"), "new a");
    EXPECT_EQ(group.commit(1), onFat() ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED)
        << "a failure is kept for its turn";
    // The copy of c was prepared but not committed, so discard has to remove it.
    group.discard();
    const std::vector<std::string> expected =
        onFat() ? std::vector<std::string>{"a"} : std::vector<std::string>{"a", "b"};
    EXPECT_EQ(entries(right), expected) << "the uncommitted copy of c left something";
    if (!onFat()) {
        EXPECT_EQ(readFile(right + "/b"), "read-only b");
    }
}

// The callback reports a running total, not the size of each step. For 20 MiB there must be at
// least two reports that do not go down, and the last one must be 20971520.
TEST_P(CopyGroupTest, ProgressIsToldInStepsUpToTheSize) {
    const std::string content = pattern(20 << 20, 5);
    writeFile(left + "/big", content);
    std::vector<ULONGLONG> told;
    CopyGroup group;
    ASSERT_EQ(group.prepare((left + "/big").c_str(), (right + "/big").c_str(), DCPY_EXISTING,
                            [&](ULONGLONG done) { told.push_back(done); }),
              NO_ERROR);
    ASSERT_EQ(group.commit(0), NO_ERROR);
    EXPECT_TRUE(readFile(right + "/big") == content);
    ASSERT_GE(told.size(), 2u) << "one step only";
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), content.size());
}

// A file that appears in the moment before a publish that must not replace is never
// overwritten (the kernel's RENAME_NOREPLACE, the link of an unnamed file, FAT's O_EXCL
// placeholder); a target made read-only after the copy was prepared is not replaced.
TEST_P(CopyGroupTest, WhatAppearsOrTurnsReadOnlyBeforeThePublishStays) {
    writeFile(left + "/a", "new a");
    // The hook runs inside commit, after the copy was prepared. The file therefore appears when a
    // check made in prepare could no longer see it, and only the publish step itself can refuse.
    setPublishHook([&](PublishStep step) {
        if (step == PublishStep::beforePublish) writeFile(right + "/a", "theirs");
    });
    CopyGroup group;
    group.prepare((left + "/a").c_str(), (right + "/a").c_str(), 0);
    const APIRET rc = group.commit(0);
    // Cleared before the second group, whose commit would otherwise run the hook again, and
    // because the hook refers to locals of this test.
    setPublishHook({});
    EXPECT_EQ(rc, ERROR_ACCESS_DENIED);
    EXPECT_EQ(lastFailureReason(), "the target exists");
    EXPECT_EQ(readFile(right + "/a"), "theirs");
    // Besides their file there must be neither a temporary file nor a placeholder.
    EXPECT_EQ(entries(right), std::vector<std::string>{"a"});

    if (onFat()) return;  // no permission bits there
    CopyGroup replacing;
    replacing.prepare((left + "/a").c_str(), (right + "/a").c_str(), DCPY_EXISTING);
    // The target was writable during prepare, so this refusal shows that commit looks at the mode
    // again.
    ASSERT_EQ(chmod((right + "/a").c_str(), 0444), 0);
    EXPECT_EQ(replacing.commit(0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(lastFailureReason(), "the target is read-only");
    EXPECT_EQ(readFile(right + "/a"), "theirs");
}

// A source cut, grown or rewritten while it is read gives no copy: the old target
// stays, nothing else is left, and the reason says why.
TEST_P(CopyGroupTest, ASourceThatChangesWhileItIsCopiedFails) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
    };
    const Case cases[] = {
        {"cut", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 1000), 0); }},
        {"grown",
         [](const std::string& path) {
             std::ofstream(path, std::ios::app | std::ios::binary) << "more";
         }},
        {"rewritten in place",
         [](const std::string& path) {
             // Opened for both input and output so that the file is not truncated. Nine bytes
             // change at the start and the size stays at 3 MiB, so a check of the size alone would
             // not notice.
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(0) << "rewritten";
         }},
    };
    const std::string content = pattern(3 << 20, 9);
    for (const Case& c : cases) {
        // An old time, so that a rewrite within one tick of the clock still moves it.
        writeFile(left + "/src", content, 0644, 1700000000);
        writeFile(right + "/src", "old target");
        bool changed = false;
        CopyGroup group;
        // The progress callback serves as the way into the middle of the copy: it changes the
        // source at the first report, while prepare is still running. The failure is then read
        // from commit.
        group.prepare((left + "/src").c_str(), (right + "/src").c_str(), DCPY_EXISTING,
                      [&](ULONGLONG) {
                          if (!changed) c.change(left + "/src");
                          // Changes the source once only, since later reports of the same copy
                          // call this again.
                          changed = true;
                      });
        // Without a report the source would have stayed as it was, and the checks below would say
        // nothing about a change.
        ASSERT_TRUE(changed) << c.what;
        EXPECT_EQ(group.commit(0), ERROR_ACCESS_DENIED) << c.what;
        EXPECT_EQ(lastFailureReason(), "the source changed while it was copied") << c.what;
        group.discard();
        EXPECT_EQ(readFile(right + "/src"), "old target") << c.what;
        EXPECT_EQ(entries(right), std::vector<std::string>{"src"}) << c.what;
    }
}

// A Cancel is heard between steps inside one large file: the copy stops, its temporary
// file goes and the target stays as it was.
TEST_P(CopyGroupTest, AStoppedCopyLeavesTheOldTargetAndNoTemporaryFile) {
    writeFile(left + "/big", pattern(8 << 20, 3));
    writeFile(right + "/big", "old");
    int asked = 0;
    CopyGroup group;
    // Answers true to the first question and false to the second, so the copy has started when it
    // is told to stop.
    group.setKeepGoing([&] { return ++asked < 2; });
    const APIRET rc =
        group.prepare((left + "/big").c_str(), (right + "/big").c_str(), DCPY_EXISTING);
    // A clone shares the blocks in one call and leaves no steps to interrupt. If fewer than two
    // questions were asked and the copy succeeded, there was no chance to stop it.
    if (rc == NO_ERROR && asked < 2) GTEST_SKIP() << "the file system cloned the file at once";
    EXPECT_EQ(rc, ERROR_INTERRUPT);
    EXPECT_EQ(asked, 2) << "the copy went on after it was told to stop";
    // The interruption is kept like any other failure, so a caller that looks only at commit still
    // learns of it.
    EXPECT_EQ(group.commit(0), ERROR_INTERRUPT);
    group.discard();
    EXPECT_EQ(readFile(right + "/big"), "old");
    EXPECT_EQ(entries(right), std::vector<std::string>{"big"});
}

// On FAT (no RENAME_NOREPLACE, no hard links) a kill between the placeholder and the
// rename leaves the placeholder: it has the oldest time, so any comparison takes the
// real file over it.
TEST_F(CopyTest, AFatPlaceholderHasTheOldestTimeSoALeftoverAlwaysLoses) {
    FatMount fat;
    SKIP_UNLESS_FAT_MOUNTED(fat);
    writeFile(left + "/a", "new a");
    std::vector<std::time_t> placeholderTimes;
    std::vector<off_t> placeholderSizes;
    // The hook looks at the target by its name at the moment when the placeholder stands there,
    // before the rename puts the real file over it.
    setPublishHook([&](PublishStep step) {
        if (step != PublishStep::placeholderMade) return;
        struct stat st;
        if (stat(fat.path("a").c_str(), &st) != 0) return;
        placeholderTimes.push_back(st.st_mtim.tv_sec);
        placeholderSizes.push_back(st.st_size);
    });
    const APIRET rc = DosCopy((left + "/a").c_str(), fat.path("a").c_str(), 0);
    setPublishHook({});
    ASSERT_EQ(rc, NO_ERROR) << lastFailureReason();
    // 3653 days after the start of 1970 times 86400 seconds is 315619200, one day after the first
    // date FAT can store. One element in the list also means that one placeholder was made.
    EXPECT_EQ(placeholderTimes, std::vector<std::time_t>{315619200})
        << "1980-01-02 00:00 UTC on the placeholder";
    // An empty placeholder cannot be taken for a partial copy of the data.
    EXPECT_EQ(placeholderSizes, std::vector<off_t>{0});
    EXPECT_EQ(readFile(fat.path("a")), "new a");
}

// One directory is refused as its own target under any spelling: another path to it,
// a link, or on a file system that ignores case another letter case (fusefat gives
// each spelling its own inode numbers). Two real directories of names that differ
// only in case stay two.
TEST_F(CopyTest, TheSameDirectoryIsKnownUnderEverySpelling) {
    fs::create_directory(left + "/Dir");
    fs::create_directory(left + "/dir");
    tree.addSymlink("link", "left");
    EXPECT_TRUE(isSameDirectory(left.c_str(), left.c_str()));
    EXPECT_TRUE(isSameDirectory(left.c_str(), (tree.root() + "/link").c_str()));
    // A path through ".." differs as text but leads to the same directory.
    EXPECT_TRUE(isSameDirectory(left.c_str(), (right + "/../left").c_str()));
    EXPECT_FALSE(isSameDirectory(left.c_str(), right.c_str()));
    EXPECT_FALSE(isSameDirectory((left + "/Dir").c_str(), (left + "/dir").c_str()));
    // A directory that does not exist is not the same as any other; the answer is false, not an
    // error.
    EXPECT_FALSE(isSameDirectory(left.c_str(), (left + "/missing").c_str()));

    FatMount fat;
    SKIP_UNLESS_FAT_MOUNTED(fat);
    fs::create_directories(fat.path("Dir/Sub"));
    fs::create_directory(fat.path("Other"));
    EXPECT_TRUE(isSameDirectory(fat.path("Dir").c_str(), fat.path("dir").c_str()));
    EXPECT_TRUE(isSameDirectory(fat.path("Dir/Sub").c_str(), fat.path("DIR/sub").c_str()));
    EXPECT_FALSE(isSameDirectory(fat.path("Dir").c_str(), fat.path("Other").c_str()));
}

TEST_F(CopyTest, GroupIsFullByBytesOrOpenFilesButNeverEmpty) {
    CopyGroup group;
    // An empty group takes a file of any size, here 1 TiB. Otherwise a file above the byte limit
    // would find every group full, and a loop that starts a new group when one is full would not
    // get on.
    EXPECT_FALSE(group.full(ULONGLONG{1} << 40)) << "a large file alone must have a group";
    writeFile(left + "/small", "x");
    group.prepare((left + "/small").c_str(), (right + "/small").c_str(), DCPY_EXISTING);
    EXPECT_FALSE(group.full(1000));
    // The argument is the size of the next file: the one byte already held leaves room for 1000
    // more but not for 1 GiB.
    EXPECT_TRUE(group.full(ULONGLONG{1} << 30));
    // The 300 only ends the loop if there is no limit. The files have one byte each, so the byte
    // limit cannot be what fills the group.
    for (int i = 0; i < 300 && !group.full(1); ++i)
        group.prepare((left + "/small").c_str(), (right + "/s" + std::to_string(i)).c_str(),
                      DCPY_EXISTING);
    EXPECT_TRUE(group.full(1)) << "no limit on open temporary files";
    EXPECT_LT(group.size(), 300u);
}

TEST_F(CopyTest, AGroupCopiesIntoTheDirectoryThatHoldsTheNameNow) {
    writeFile(left + "/a", "a");
    writeFile(left + "/b", "b");
    CopyGroup group;
    // From here on the group has a file prepared in the directory that is about to be renamed.
    ASSERT_EQ(group.prepare((left + "/a").c_str(), (right + "/a").c_str(), DCPY_EXISTING),
              NO_ERROR);
    // The target directory is put aside and a new one made under its name.
    fs::rename(right, right + "-old");
    fs::create_directory(right);
    // The path is the same text as before but now leads to another directory. A group that kept
    // the first directory by its path alone would put b beside a.
    ASSERT_EQ(group.prepare((left + "/b").c_str(), (right + "/b").c_str(), DCPY_EXISTING),
              NO_ERROR);
    group.makeDurable();
    // The first file is published in the directory it was prepared in, which is now called
    // right-old, and not in the new one that took over the name.
    EXPECT_EQ(group.commit(0), NO_ERROR);
    EXPECT_EQ(group.commit(1), NO_ERROR);
    EXPECT_EQ(readFile(right + "-old/a"), "a") << "prepared before the change, where it was";
    EXPECT_EQ(readFile(right + "/b"), "b") << "copied into the directory put aside";
}

// A copy killed before its end left a hidden temporary file behind for good where the
// file system has no unnamed ones; the next copy into that directory removes those
// whose writer is gone, and nothing else.
TEST_F(CopyTest, LeftoversOfDeadCopiesAreRemovedByTheNextCopyIntoTheirDirectory) {
    writeFile(left + "/a", "new");
    const std::vector<std::string> kept = {".folvex-bbbbbbbbbb.tmp",       // its writer still runs
                                           ".folvex-short.tmp",            // not the pattern
                                           ".folvex-cccccccccc.tmp.keep",  // not the pattern
                                           ".folvex-dddddddddd.tmp",       // a link
                                           ".folvex-eeeeeeeeee.tmp",       // a directory
                                           "keep.txt"};
    // Ten characters between prefix and ending and no lock on the file: this is the one entry that
    // the next copy has to remove.
    writeFile(right + "/.folvex-aaaaaaaaaa.tmp", "dead writer's half copy");
    writeFile(right + "/.folvex-bbbbbbbbbb.tmp", "live writer's copy");
    writeFile(right + "/.folvex-short.tmp", "user's");
    writeFile(right + "/.folvex-cccccccccc.tmp.keep", "user's");
    writeFile(right + "/keep.txt", "user's");
    tree.addSymlink("right/.folvex-dddddddddd.tmp", "keep.txt");
    fs::create_directory(right + "/.folvex-eeeeeeeeee.tmp");
    const int live = open((right + "/.folvex-bbbbbbbbbb.tmp").c_str(), O_RDONLY);
    // A flock belongs to the open file description, not to the process, so the copy made below in
    // this same process still finds the file locked. Closing the descriptor early would release
    // the lock and make the file a leftover.
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    // A copy elsewhere leaves this directory alone.
    ASSERT_EQ(DosCopy((left + "/a").c_str(), (left + "/b").c_str(), DCPY_EXISTING), NO_ERROR);
    EXPECT_TRUE(fs::exists(right + "/.folvex-aaaaaaaaaa.tmp"));

    ASSERT_EQ(DosCopy((left + "/a").c_str(), (right + "/a").c_str(), DCPY_EXISTING), NO_ERROR);
    // The lock is held until the copy is over, since cleaning happens during that copy.
    close(live);
    std::vector<std::string> expected = kept;
    expected.push_back("a");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(right), expected);
    EXPECT_EQ(readFile(right + "/.folvex-bbbbbbbbbb.tmp"), "live writer's copy");

    // On FAT, where every copy uses such files, the writer's lock is seen the same way.
    FatMount fat;
    // Returns without a skip, because the first half of the test has already been checked.
    if (!fat.mounted()) return;
    writeFile(fat.path(".folvex-aaaaaaaaaa.tmp"), "dead writer's half copy");
    writeFile(fat.path(".folvex-bbbbbbbbbb.tmp"), "live writer's copy");
    const int liveOnFat = open(fat.path(".folvex-bbbbbbbbbb.tmp").c_str(), O_RDONLY);
    ASSERT_EQ(flock(liveOnFat, LOCK_EX), 0);
    ASSERT_EQ(DosCopy((left + "/a").c_str(), fat.path("a").c_str(), DCPY_EXISTING), NO_ERROR);
    close(liveOnFat);
    EXPECT_EQ(entries(fat.root()), (std::vector<std::string>{".folvex-bbbbbbbbbb.tmp", "a"}));
}

// Many files copied in groups, as the worker copies them, by a process killed at
// random points (seeded, so a failure can be replayed): every target is its old file
// or the whole new one with its times and mode, and after the next copy into the
// directory nothing else is there.
TEST_P(CopyGroupTest, KilledManyFileCopyLeavesOldOrWholeNewTargetsAndNoLeftover) {
    if (onFat() && fat->driver() != "vfat")
        GTEST_SKIP() << "fusefat spins for minutes once a client is killed in the middle of a "
                        "write; the named temporary files are tried through the seam instead";
    // What one file is before and after the copy. Content and mtime together identify the new
    // version, and the old content with its own fixed time the old one.
    struct Source {
        std::string name, content, old;  // old empty: no target before
        time_t mtime;
    };
    std::vector<Source> sources;
    // fusefat is slow: fewer files there.
    const int files = onFat() ? 24 : 120;
    for (int i = 0; i < files; ++i) {
        // Of 120 files the numbers 7, 47 and 87 have 3 MiB; of the 24 on FAT only number 7 has.
        // Files with odd numbers have an old target, those with even numbers have none.
        const std::size_t size = i % 40 == 7 ? (3 << 20) : 8192;  // a few over a step
        // Even seconds: FAT keeps two-second steps.
        sources.push_back({"f" + std::to_string(i), pattern(size, unsigned(i)),
                           i % 2 ? "old " + std::to_string(i) : std::string(),
                           time_t(1500000000 + 2 * i)});
        writeFile(left + "/" + sources.back().name, sources.back().content, 0640,
                  sources.back().mtime);
    }
    // Every round starts from the same state, with nothing left from the round before. Old targets
    // get the time 1400000000, which no source has.
    const auto resetTargets = [&] {
        fs::remove_all(right);
        fs::create_directory(right);
        for (const Source& s : sources)
            if (!s.old.empty()) writeFile(right + "/" + s.name, s.old, 0644, 1400000000);
    };
    // The copy, in groups as the worker makes them.
    const auto copyAll = [&] {
        CopyGroup group;
        std::size_t begin = 0;
        // Runs one step past the last file so that the final group is committed as well. The end
        // is tested first, which keeps sources[i] from being read beyond the vector.
        for (std::size_t i = 0; i <= sources.size(); ++i) {
            if (i == sources.size() || group.full(sources[i].content.size())) {
                group.makeDurable();
                // Commit indexes start at zero in each group, so the group that began at file
                // `begin` holds i - begin files.
                for (std::size_t k = 0; k < i - begin; ++k)
                    if (group.commit(k) != NO_ERROR) _exit(1);
                // Empties the group so that the same object can take the next files, numbered from
                // zero again.
                group.discard();
                begin = i;
            }
            if (i < sources.size())
                group.prepare((left + "/" + sources[i].name).c_str(),
                              (right + "/" + sources[i].name).c_str(), DCPY_EXISTING);
        }
    };
    // Runs the copy in a child and returns its raw wait status, which is 0 only after a normal
    // exit with code 0. A negative delay means no kill.
    const auto runChild = [&](int killAfterUs) {
        const pid_t child = fork();
        if (child == 0) {
            // A failed commit has already left with code 1, so reaching the _exit below means that
            // every file was published.
            copyAll();
            _exit(0);
        }
        if (killAfterUs >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs));
            kill(child, SIGKILL);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    };

    // How long an uncut copy takes here, to spread the kill points over it.
    resetTargets();
    const auto start = std::chrono::steady_clock::now();
    // This uncut run also shows that the copy works at all before any round is judged.
    ASSERT_EQ(runChild(-1), 0);
    const auto wholeUs = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();

    const unsigned seed = 20261224;
    std::mt19937 random(seed);
    int leftoversSeen = 0;
    for (int round = 0; round < 16; ++round) {
        resetTargets();
        // Adding one makes the range 0 to wholeUs inclusive and keeps the divisor from being zero.
        const int delay = int(random() % std::uint64_t(wholeUs + 1));
        runChild(delay);
        const std::string where = "seed " + std::to_string(seed) + ", round " +
                                  std::to_string(round) + ", killed after " +
                                  std::to_string(delay) + " us";
        for (const Source& s : sources) {
            const std::string target = right + "/" + s.name;
            // A target may be absent only if there was none before; replacing a file must leave no
            // moment without one.
            if (!fs::exists(target)) {
                EXPECT_TRUE(s.old.empty()) << s.name << " lost its old file, " << where;
                continue;
            }
            const struct stat st = statOf(target);
            const std::string now = readFile(target);
            // FAT keeps no permission bits.
            const bool whole = now == s.content && st.st_mtime == s.mtime &&
                               (onFat() || (st.st_mode & 0777) == 0640);
            // The old time is part of the check, so a target with its old content but a changed
            // time counts as neither version.
            const bool old = !s.old.empty() && now == s.old && st.st_mtime == 1400000000;
            EXPECT_TRUE(whole || old) << s.name << " is neither old nor whole new, " << where;
        }
        // Counted before the next copy cleans up. A leftover at this point is allowed; it must
        // only be gone afterwards.
        for (const std::string& name : entries(right))
            if (name.rfind(".folvex-", 0) == 0) ++leftoversSeen;
        // The next copy into the directory.
        ASSERT_EQ(DosCopy((left + "/f0").c_str(), (right + "/f0").c_str(), DCPY_EXISTING),
                  NO_ERROR);
        for (const std::string& name : entries(right))
            EXPECT_EQ(name.rfind(".folvex-", 0), std::string::npos)
                << name << " left after the next copy, " << where;
    }
    // Without a leftover in any of the 16 rounds, the cleaning would not have been tried. Unnamed
    // files have no directory entry, so nothing is expected there.
    if (GetParam() != Target::Unnamed) {
        EXPECT_GT(leftoversSeen, 0) << "no kill came while a named temporary file existed";
    }
}

// ---- move and delete ---------------------------------------------------------------

TEST_F(CopyTest, MoveOnOneDeviceRenames) {
    const std::string source = left + "/m.txt", target = right + "/m.txt";
    writeFile(source, "moved");
    writeFile(target, "replaced");
    // Recorded before the move: the same inode number at the target afterwards shows a rename and
    // not a copy with a delete.
    const ino_t inode = statOf(source).st_ino;
    ASSERT_EQ(DosMove(source.c_str(), target.c_str()), NO_ERROR);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(statOf(target).st_ino, inode);
    EXPECT_EQ(readFile(target), "moved");
}

TEST_F(CopyTest, MoveAcrossDevicesGivesNotSameDeviceAndTouchesNothing) {
    TmpfsMount other("1m");
    SKIP_UNLESS_MOUNTED(other);
    const std::string source = left + "/m.txt";
    writeFile(source, "stays");
    // The move does not fall back to copying by itself; the caller gets a separate error code, and
    // both sides stay as they were.
    EXPECT_EQ(DosMove(source.c_str(), other.path("m.txt").c_str()), ERROR_NOT_SAME_DEVICE);
    EXPECT_EQ(readFile(source), "stays");
    EXPECT_TRUE(entries(other.root()).empty());
}

// rename() by itself would replace a read-only file, because it asks only for write access to the
// directories. The refusal has to come from a check made by DosMove.
TEST_F(CopyTest, MoveRefusesReadOnlyOrDirectoryTargetAndMissingSource) {
    const std::string source = left + "/m.txt";
    writeFile(source, "new");
    writeFile(right + "/ro.txt", "old", 0444);
    fs::create_directory(right + "/dir.txt");
    EXPECT_EQ(DosMove(source.c_str(), (right + "/ro.txt").c_str()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosMove(source.c_str(), (right + "/dir.txt").c_str()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosMove((left + "/gone").c_str(), (right + "/x").c_str()), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(readFile(source), "new");
    EXPECT_EQ(readFile(right + "/ro.txt"), "old");
    EXPECT_TRUE(fs::is_directory(right + "/dir.txt"));
}

// A move must never leave less than it found: the same file under another name
// (a link to it, a hard link of it) is refused before anything is renamed.
TEST_F(CopyTest, MoveRefusesTheSameFileUnderAnotherName) {
    writeFile(right + "/x.dat", "only copy");
    // Renaming this link over its own target would replace the only content with a link that
    // points to itself.
    tree.addSymlink("left/x.dat", right + "/x.dat");
    writeFile(left + "/h.dat", "hard");
    // For two hard links to one file, POSIX rename() does nothing and reports success, which would
    // look like a finished move with the source still there.
    ASSERT_EQ(link((left + "/h.dat").c_str(), (right + "/h.dat").c_str()), 0);
    for (const char* name : {"/x.dat", "/h.dat"}) {
        EXPECT_EQ(DosMove((left + name).c_str(), (right + name).c_str()), ERROR_ACCESS_DENIED)
            << name;
        // symlink_status looks at the link itself, so the check does not depend on the file behind
        // it.
        EXPECT_TRUE(fs::exists(fs::symlink_status(left + name))) << name;
    }
    EXPECT_EQ(readFile(right + "/x.dat"), "only copy");
    EXPECT_FALSE(fs::is_symlink(right + "/x.dat"));
    EXPECT_EQ(readFile(right + "/h.dat"), "hard");
}

// The row shows the link's file, so that is what arrives; only the link goes.
TEST_F(CopyTest, MovedLinkArrivesAsACopyOfItsFile) {
    writeFile(left + "/real", "content", 0640, localTime(2022, 3, 4, 5, 6, 8));
    // The link text is relative. Renamed as it is into the right directory, the link would look
    // for "real" there and dangle.
    tree.addSymlink("left/relative", "real");
    ASSERT_EQ(DosMove((left + "/relative").c_str(), (right + "/relative").c_str()), NO_ERROR);
    EXPECT_FALSE(fs::is_symlink(right + "/relative"));
    EXPECT_EQ(readFile(right + "/relative"), "content");
    EXPECT_EQ(modeOf(right + "/relative"), 0640u);
    EXPECT_EQ(statOf(right + "/relative").st_mtime, statOf(left + "/real").st_mtime);
    // The link is gone from the source side and the file it pointed to remains.
    EXPECT_EQ(entries(left), std::vector<std::string>{"real"});
    EXPECT_EQ(readFile(left + "/real"), "content");
}

// Without the replace option nothing found at the target is overwritten, whatever
// it is; a new name still arrives. On FAT the same name in another case is found,
// and the file system has neither RENAME_NOREPLACE nor hard links.
void expectNoReplace(const std::string& sourceDir, const std::string& targetDir,
                     const std::string& takenName, const std::string& askedName) {
    writeFile(targetDir + "/" + takenName, "kept");
    // The first round copies, the second moves. Each is first refused at the taken name and then
    // allowed at a fresh one, so a refusal cannot come from the source or the directory.
    for (int move = 0; move < 2; ++move) {
        const std::string source = sourceDir + "/src";
        writeFile(source, "new");
        const std::string target = targetDir + "/" + askedName;
        const APIRET rc = move ? DosMove(source.c_str(), target.c_str(), 0)
                               : DosCopy(source.c_str(), target.c_str(), 0);
        EXPECT_EQ(rc, ERROR_ACCESS_DENIED) << askedName << (move ? " move" : " copy");
        // The prompt's reason names the file in the way when the row cannot show it.
        EXPECT_EQ(lastFailureReason(), takenName == askedName
                                           ? "the target exists"
                                           : "the target exists as " + takenName +
                                                 " (its file system ignores letter case)")
            << (move ? " move" : " copy");
        EXPECT_EQ(readFile(targetDir + "/" + takenName), "kept");
        EXPECT_EQ(readFile(source), "new");
        const std::string fresh = targetDir + "/fresh" + std::to_string(move);
        EXPECT_EQ(move ? DosMove(source.c_str(), fresh.c_str(), 0)
                       : DosCopy(source.c_str(), fresh.c_str(), 0),
                  NO_ERROR)
            << (move ? " move" : " copy");
        EXPECT_EQ(readFile(fresh), "new");
        // After a copy the source is still there, after a move it is not.
        EXPECT_EQ(fs::exists(source), !move);
    }
    // Sorted because the place of takenName depends on its letters: "README" comes before "fresh0"
    // in byte order, "same" after "fresh1".
    std::vector<std::string> expected = {"fresh0", "fresh1", takenName};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(targetDir), expected);
}

TEST_F(CopyTest, WithoutReplacingNothingFoundAtTheTargetIsOverwritten) {
    expectNoReplace(left, right, "same", "same");
    // The link points to nothing, so an existence check that follows links would report a free
    // name. The entry is there all the same and must not be replaced.
    tree.addSymlink("right/dangling", "nowhere");
    writeFile(left + "/src", "new");
    EXPECT_EQ(DosMove((left + "/src").c_str(), (right + "/dangling").c_str(), 0),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosCopy((left + "/src").c_str(), (right + "/dangling").c_str(), 0),
              ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_symlink(right + "/dangling"));
}

TEST_F(CopyTest, WithoutReplacingACaseBlindTargetKeepsItsFileOfOtherCase) {
    FatMount fat;
    SKIP_UNLESS_FAT_MOUNTED(fat);
    // Moves to FAT cross devices; the source is on FAT too for the rename path.
    const std::string sourceDir = fat.path("from");
    const std::string targetDir = fat.path("to");
    fs::create_directory(sourceDir);
    fs::create_directory(targetDir);
    // Source and target are both on the mount here, so the move in the second round is a rename
    // inside FAT.
    expectNoReplace(sourceDir, targetDir, "README", "readme");
}

// exFAT folds letters beyond ASCII too; the prompt names the file in the way.
TEST_F(CopyTest, WithoutReplacingAnExfatTargetNamesItsFileOfOtherUnicodeCase) {
    FatMount exfat("8M", FatFlavour::exfat);
    SKIP_UNLESS_FAT_MOUNTED(exfat);
    const std::string sourceDir = exfat.path("from");
    const std::string targetDir = exfat.path("to");
    fs::create_directory(sourceDir);
    fs::create_directory(targetDir);
    // The two spellings differ in a letter outside ASCII, so a comparison that folds only A to Z
    // would not find the file in the way.
    expectNoReplace(sourceDir, targetDir, "\xC3\x84pfel", "\xC3\xA4pfel");
}

// fusefat gives a renamed file the current time; a copied or moved pair must still
// compare equal on the next refresh.
TEST_F(CopyTest, CopyAndMoveOntoFatKeepTheLastWriteTime) {
    FatMount fat;
    SKIP_UNLESS_FAT_MOUNTED(fat);
    // An even number of seconds, because FAT stores write times in steps of two; an odd one could
    // not come back unchanged.
    const std::time_t when = localTime(2019, 8, 7, 6, 5, 4);
    writeFile(left + "/c.txt", "copied", 0644, when);
    ASSERT_EQ(DosCopy((left + "/c.txt").c_str(), fat.path("c.txt").c_str(), 0), NO_ERROR);
    EXPECT_EQ(statOf(fat.path("c.txt")).st_mtime, when);
    // Both names are on the mount, so this goes through the rename and not through a copy.
    ASSERT_EQ(DosMove(fat.path("c.txt").c_str(), fat.path("m.txt").c_str(), 0), NO_ERROR);
    EXPECT_EQ(statOf(fat.path("m.txt")).st_mtime, when);
}

// unlink() would remove a read-only file, a FIFO or a link, since it needs only write access to
// the directory. These refusals are rules of DosDelete.
TEST_F(CopyTest, DeleteRemovesOnlyWritableRegularFiles) {
    writeFile(left + "/plain", "x", 0644);
    writeFile(left + "/readonly", "x", 0444);
    fs::create_directory(left + "/dir");
    tree.addFifo("left/fifo");
    tree.addSymlink("left/dangling", "nowhere");
    struct Case {
        const char* name;
        APIRET expected;
        bool remains;
    } cases[] = {{"plain", NO_ERROR, false},
                 {"readonly", ERROR_ACCESS_DENIED, true},
                 {"dir", ERROR_ACCESS_DENIED, true},
                 {"fifo", ERROR_ACCESS_DENIED, true},
                 {"dangling", ERROR_ACCESS_DENIED, true},
                 {"gone", ERROR_FILE_NOT_FOUND, false}};
    for (const Case& c : cases) {
        const std::string path = left + "/" + c.name;
        EXPECT_EQ(DosDelete(path.c_str()), c.expected) << c.name;
        // Looks at the entry without following it, otherwise the dangling link would count as
        // gone.
        EXPECT_EQ(fs::exists(fs::symlink_status(path)), c.remains) << c.name;
    }
}

TEST_F(CopyTest, OverlongPathsAndNamesAreRefusedNotCut) {
    writeFile(left + "/a", "x");
    const std::string longName = left + "/" + std::string(kMaxNameLength + 1, 'n');
    // The leading slash makes this one character longer than kMaxPathLength.
    const std::string longPath = "/" + std::string(kMaxPathLength, 'p');
    // Each call that takes a path must refuse both forms. A path cut to fit would name a different
    // file, which the copy, move or delete would then act on.
    for (const std::string& bad : {longName, longPath}) {
        const char* p = bad.c_str();
        FILESTATUS3 status{};
        HFILE file = -1;
        ULONG action = 0;
        EXPECT_EQ(DosCopy((left + "/a").c_str(), p, DCPY_EXISTING), ERROR_FILENAME_EXCED_RANGE);
        EXPECT_EQ(DosCopy(p, (left + "/b").c_str(), DCPY_EXISTING), ERROR_FILENAME_EXCED_RANGE);
        EXPECT_EQ(DosMove((left + "/a").c_str(), p), ERROR_FILENAME_EXCED_RANGE);
        EXPECT_EQ(DosDelete(p), ERROR_FILENAME_EXCED_RANGE);
        EXPECT_EQ(DosQueryPathInfo(p, FIL_STANDARD, &status, sizeof status),
                  ERROR_FILENAME_EXCED_RANGE);
        EXPECT_EQ(DosOpen(p, &file, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY,
                          nullptr),
                  ERROR_FILENAME_EXCED_RANGE);
    }
    // Neither a target "b" nor a file under a shortened name was created, and "a" was not moved
    // away.
    EXPECT_EQ(entries(left), std::vector<std::string>{"a"});
}

// ---- attributes ---------------------------------------------------------------------

class AttributeTest : public CopyTest {
  protected:
    // The times are set last, because writing the content would move them. Their odd nanoseconds
    // are there for expectTimesKept.
    std::string file(mode_t mode) {
        const std::string path = left + "/f.txt";
        writeFile(path, "content", mode);
        setTimes(path, {1600000000, 111}, {1500000000, 222});
        return path;
    }
    // The packed date fields hold steps of two seconds and could not bring back 111 or 222
    // nanoseconds. Exact times therefore show that an unchanged date was left alone and not
    // written back.
    void expectTimesKept(const std::string& path) {
        const struct stat st = statOf(path);
        EXPECT_TRUE(sameTime(st.st_atim, {1600000000, 111}));
        EXPECT_TRUE(sameTime(st.st_mtim, {1500000000, 222}));
    }
};

// The worker's protect: through a handle opened for reading and writing.
APIRET protectThroughHandle(const std::string& path) {
    HFILE file = -1;
    ULONG action = 0;
    // Asking for write access matters: a file that is already read-only is refused here, before
    // its attributes are read.
    APIRET rc = DosOpen(path.c_str(), &file, &action, 0, 0,
                        OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                        OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE, nullptr);
    if (rc != NO_ERROR) return rc;
    FILESTATUS3 status{};
    rc = DosQueryFileInfo(file, FIL_STANDARD, &status, sizeof status);
    if (rc == NO_ERROR) {
        // Only the one bit changes. The dates go back as they were queried, which has to count as
        // no change to them.
        status.attrFile |= FILE_READONLY;
        rc = DosSetFileInfo(file, FIL_STANDARD, &status, sizeof status);
    }
    // Reached after a failed query or set as well, so the handle is closed on each path after a
    // successful open.
    DosClose(file);
    return rc;
}

// The worker's unprotect: through the path.
APIRET unprotectThroughPath(const std::string& path) {
    FILESTATUS3 status{};
    APIRET rc = DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status);
    if (rc != NO_ERROR) return rc;
    // Goes through the path and not through a handle, since a read-only file cannot be opened for
    // writing.
    status.attrFile &= ~FILE_READONLY;
    return DosSetPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status, 0);
}

// The result is the old mode without 0222: 0754 becomes 0554, and 0200 becomes 0000. In 04755 the
// set-user-ID bit has to survive, giving 04555.
TEST_F(AttributeTest, ProtectClearsEveryWriteBitAndNothingElse) {
    struct Case {
        mode_t before, after;
    } cases[] = {{0754, 0554}, {0666, 0444}, {0200, 0000}, {04755, 04555}};
    for (const Case& c : cases) {
        const std::string path = file(c.before);
        ASSERT_EQ(protectThroughHandle(path), NO_ERROR) << std::oct << c.before;
        EXPECT_EQ(modeOf(path), c.after) << std::oct << c.before;
        expectTimesKept(path);
    }
}

// The bits added are 0222 without those in the umask: umask 022 leaves 0200, so 0554 becomes 0754;
// umask 002 leaves 0220, so 0444 becomes 0664. With umask 0222 nothing would be left, yet the
// owner's write bit is still added and 0444 becomes 0644.
TEST_F(AttributeTest, UnprotectAddsTheWriteBitsTheUmaskAllows) {
    struct Case {
        mode_t umask, before, after;
    } cases[] = {{022, 0554, 0754}, {002, 0444, 0664}, {0, 0500, 0722}, {0222, 0444, 0644}};
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so the earlier mask is back before the next case sets
        // its own.
        UmaskScope scope(c.umask);
        const std::string path = file(c.before);
        ASSERT_EQ(unprotectThroughPath(path), NO_ERROR);
        EXPECT_EQ(modeOf(path), c.after) << "umask " << std::oct << c.umask;
        expectTimesKept(path);
    }
}

TEST_F(AttributeTest, QueryReportsReadOnlySizeAndHiddenName) {
    const std::string path = file(0444);
    FILESTATUS3 status{};
    ASSERT_EQ(DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status), NO_ERROR);
    // Compared for equality, so no further attribute may be reported for a plain read-only file.
    EXPECT_EQ(status.attrFile, FILE_READONLY);
    EXPECT_EQ(status.cbFile, 7u);
    FDATE date;
    FTIME time;
    // The expected fields come from the same conversion to local time, so the check does not
    // depend on the time zone of the machine.
    timeToFileDate(1500000000, &date, &time);
    EXPECT_EQ(status.fdateLastWrite.year, date.year);
    EXPECT_EQ(status.ftimeLastWrite.twosecs, time.twosecs);

    writeFile(left + "/.hidden", "");
    ASSERT_EQ(DosQueryPathInfo((left + "/.hidden").c_str(), FIL_STANDARD, &status, sizeof status),
              NO_ERROR);
    // The leading dot alone gives FILE_HIDDEN; the file is writable, so FILE_READONLY must be
    // absent.
    EXPECT_EQ(status.attrFile, FILE_HIDDEN);
    EXPECT_EQ(DosQueryPathInfo((left + "/gone").c_str(), FIL_STANDARD, &status, sizeof status),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(AttributeTest, AChangedLastWriteIsAppliedAndAZeroPairLeftAlone) {
    const std::string path = file(0644);
    FILESTATUS3 status{};
    ASSERT_EQ(DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status), NO_ERROR);
    // 42 seconds is even and passes through the two-second field unchanged, so the exact
    // comparison below can hold.
    const std::time_t wanted = localTime(2030, 7, 14, 9, 30, 42);
    timeToFileDate(wanted, &status.fdateLastWrite, &status.ftimeLastWrite);
    // An all-zero date and time pair means "do not set". The access time must keep even its 111
    // nanoseconds.
    status.fdateLastAccess = {};
    status.ftimeLastAccess = {};
    ASSERT_EQ(DosSetPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status, 0), NO_ERROR);
    const struct stat st = statOf(path);
    EXPECT_EQ(st.st_mtime, wanted);
    EXPECT_TRUE(sameTime(st.st_atim, {1600000000, 111}));
}

TEST_F(AttributeTest, OpenForWritingRefusesReadOnlyFilesAndOpensNoFifo) {
    const std::string path = file(0444);
    tree.addFifo("left/fifo");
    HFILE handle = -1;
    ULONG action = 0;
    const ULONG flags = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
    EXPECT_EQ(DosOpen(path.c_str(), &handle, &action, 0, 0, flags,
                      OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE, nullptr),
              ERROR_ACCESS_DENIED);
    // Opening a FIFO for reading would block until a writer came.
    EXPECT_EQ(DosOpen((left + "/fifo").c_str(), &handle, &action, 0, 0, flags, OPEN_ACCESS_READONLY,
                      nullptr),
              ERROR_ACCESS_DENIED);
    // A file that does not exist gives ERROR_OPEN_FAILED here, whereas DosQueryPathInfo reports
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(DosOpen((left + "/gone").c_str(), &handle, &action, 0, 0, flags,
                      OPEN_ACCESS_READWRITE, nullptr),
              ERROR_OPEN_FAILED);
    // The same read-only file opens for reading, so the first refusal was due to the write access
    // asked for.
    ASSERT_EQ(DosOpen(path.c_str(), &handle, &action, 0, 0, flags, OPEN_ACCESS_READONLY, nullptr),
              NO_ERROR);
    EXPECT_EQ(action, FILE_EXISTED);
    EXPECT_EQ(DosClose(handle), NO_ERROR);
}

// A held entry is the inode its name had when it was held: a link put in its place
// later, or held itself, never carries a mode change to the file it points to.
TEST(HeldEntry, AModeChangeNeverFollowsALinkOutOfTheDirectory) {
    const struct {
        const char* what;
        bool linkBeforeHolding;  // else the file is swapped for the link once held
        bool protect;
    } cases[] = {
        {"link held, protect", true, true},
        {"link held, unprotect", true, false},
        {"swapped after holding, protect", false, true},
        {"swapped after holding, unprotect", false, false},
    };
    for (const auto& c : cases) {
        TempTree work;
        const std::string dir = work.subdirectory("dir");
        const std::string outside = work.subdirectory("outside") + "/x";
        writeFile(outside, "outside's");
        // The starting mode is the opposite of what the case sets: 0644 before a protect, 0444
        // before an unprotect. A change that reached the outside file would therefore be visible.
        const mode_t outsideMode = c.protect ? 0644 : 0444;
        ASSERT_EQ(chmod(outside.c_str(), outsideMode), 0);
        const std::string f = dir + "/f";
        if (c.linkBeforeHolding)
            fs::create_symlink(outside, f);
        else
            writeFile(f, "own");
        ASSERT_EQ(chmod(outside.c_str(), outsideMode), 0);
        HeldDirectory held;
        ASSERT_TRUE(held.open(dir));
        HFILE entry = -1;
        ASSERT_EQ(held.holdEntry("f", &entry), NO_ERROR) << c.what;
        // The name is given to a link while the first inode is still held, so from here on "f" and
        // the held entry are two different things.
        if (!c.linkBeforeHolding) {
            fs::remove(f);
            fs::create_symlink(outside, f);
        }
        // All calls below use the path made from the held entry and not dir + "/f", which would
        // now lead through the link.
        const std::string path = held.pathOfHeldEntry(entry, "f");
        FILESTATUS3 status{};
        APIRET rc = DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status);
        if (rc == NO_ERROR) {
            status.attrFile = c.protect ? (status.attrFile | FILE_READONLY)
                                        : (status.attrFile & ~FILE_READONLY);
            rc = DosSetPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status, 0);
        }
        if (c.protect) {
            HFILE file = -1;
            ULONG action = 0;
            // Tries the handle route of the protect as well. Its result is not checked; what
            // counts is that the outside file is unchanged afterwards.
            if (DosOpen(path.c_str(), &file, &action, 0, 0,
                        OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                        OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE, nullptr) == NO_ERROR)
                DosClose(file);
        }
        DosClose(entry);
        // A held regular file takes the change even after its name was removed, because its inode
        // is still held. A held link has to be refused.
        EXPECT_EQ(rc == NO_ERROR, !c.linkBeforeHolding) << c.what;
        EXPECT_EQ(readFile(outside), "outside's") << c.what;
        EXPECT_EQ(modeOf(outside) & 0777, unsigned(outsideMode)) << c.what;
    }
}

}  // namespace
