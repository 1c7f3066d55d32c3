// Which file system a directory lies on, read from a mount table, and the time rules
// that follow from it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_systems.h"
#include "tests/support/temp_tree.h"

namespace {

// Checks how a path and a device number are turned into the name of a file system, the step of its
// times, and whether it keeps local time and ignores case. The table-driven cases work on the
// fixed mount table below and on a probe that answers by device name, so their results do not
// depend on the machine's own mounts. One further test asks about a real temporary directory. The
// image tests cover what the probe stands in for: they have mkfs programs fill image files and let
// the boot sector reader name the contents.
const char* const kMountInfo =
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "40 28 8:17 / /media/usb\\040stick rw shared:5 master:2 - vfat /dev/sdb1 rw\n"
    "41 28 0:44 / /media/fat rw,nosuid - fuse.fusefat fusefat rw,user_id=0\n"
    "42 28 7:0 / /media/card rw,nosuid - fuseblk /dev/loop0 rw,blksize=4096\n"
    "43 28 7:1 / /media/win rw,nosuid - fuseblk /dev/loop1 rw,blksize=4096\n"
    "44 28 7:2 / /media/locked rw,nosuid - fuseblk /dev/loop2 rw,blksize=4096\n"
    "45 28 8:33 / /media/ex rw - exfat /dev/sdc1 rw\n"
    "46 28 8:34 / /media/nt rw - ntfs3 /dev/sdc2 rw\n"
    "47 28 0:52 / /mnt/share rw - cifs //nas/data rw\n"
    "48 28 0:53 / /mnt/nfs rw - nfs4 server:/export rw\n"
    "49 40 0:54 / /media/usb\\040stick/inner rw - tmpfs tmpfs rw\n"
    "garbage line\n";

// Takes the place of reading the device behind a fuseblk mount, whose type in the table does not
// say what it holds. The answer appears in parentheses in the expected name: /dev/loop0 leads to
// "fuseblk (exfat)".
std::string probe(const std::string& device) {
    if (device == "/dev/loop0") return "exfat";
    if (device == "/dev/loop1") return "ntfs";
    return "";  // a device the user may not read
}

struct KindCase {
    const char* name;
    // Written with a real blank, whereas the mount table spells it \040, so the lookup has to
    // decode mount points before comparing.
    const char* path;
    // Major and minor number as in the third field of the mount table; it settles which mount is
    // meant when several lie above the path.
    const char* device;
    const char* kind;
    LONGLONG resolutionNs;
    // Not tied to the resolution: the cifs row expects two-second steps without local time.
    BOOL localTime;
    // Not tied to the time rule either: the unreadable fuseblk row expects FAT's times but no
    // folding of case.
    BOOL ignoresCase;
};

class FileSystemKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(FileSystemKindTest, MountTableNamesTheFileSystemAndItsTimeRule) {
    const KindCase& c = GetParam();
    const FileSystemKind kind = fileSystemKindFromMountInfo(kMountInfo, c.path, c.device, probe);
    // These are expectations rather than assertions, so a wrong row shows all its differing fields
    // in one run.
    EXPECT_EQ(kind.name, c.kind);
    EXPECT_EQ(kind.timeResolutionNs, c.resolutionNs);
    EXPECT_EQ(kind.storesLocalTime, c.localTime);
    EXPECT_EQ(kind.ignoresCase, c.ignoresCase);
}

// Two seconds in nanoseconds, the step in which FAT stores modification times.
constexpr LONGLONG k2s = 2000000000LL;

// /media/usb stick/inner/x lies under three mount points: /, /media/usb stick and /media/usb
// stick/inner. With device 0:54 the deepest answers, tmpfs; with 8:17 the middle one does, vfat,
// although a deeper one matches the path.
INSTANTIATE_TEST_SUITE_P(
    Mounts, FileSystemKindTest,
    ::testing::Values(
        KindCase{"Ext4Root", "/home/ann/data", "254:0", "ext4", 0, FALSE, FALSE},
        KindCase{"KernelVfatWithEscapedBlank", "/media/usb stick/photos", "8:17", "vfat", k2s,
                 TRUE, TRUE},
        // A mount point is a whole component: /media/usb is not under /media/usb stick.
        KindCase{"NameThatOnlyStartsLikeAMount", "/media/usb", "254:0", "ext4", 0, FALSE, FALSE},
        KindCase{"MountPointWithoutASlashBoundary", "/media/usb sticker/a", "254:0", "ext4", 0,
                 FALSE, FALSE},
        KindCase{"DeeperMountWins", "/media/usb stick/inner/x", "0:54", "tmpfs", 0, FALSE, FALSE},
        // Reached through a bind or an overmounted point, the path lies on its own device.
        KindCase{"OwnDeviceBeforeADeeperMount", "/media/usb stick/inner/x", "8:17", "vfat", k2s,
                 TRUE, TRUE},
        KindCase{"Fusefat", "/media/fat/a", "0:44", "fuse.fusefat", k2s, TRUE, TRUE},
        KindCase{"FuseBlockHoldingExfat", "/media/card", "7:0", "fuseblk (exfat)", k2s, TRUE,
                 TRUE},
        KindCase{"FuseBlockHoldingNtfs", "/media/win/Users", "7:1", "fuseblk (ntfs)", 0, FALSE,
                 FALSE},
        // What the device holds cannot be read: FAT, exFAT or NTFS, so the tolerant rule.
        KindCase{"FuseBlockUnreadable", "/media/locked", "7:2", "fuseblk", k2s, TRUE, FALSE},
        KindCase{"KernelExfat", "/media/ex", "8:33", "exfat", k2s, TRUE, TRUE},
        KindCase{"KernelNtfs3", "/media/nt", "8:34", "ntfs3", 0, FALSE, FALSE},
        KindCase{"Cifs", "/mnt/share/x", "0:52", "cifs", k2s, FALSE, TRUE},
        KindCase{"Nfs", "/mnt/nfs", "0:53", "nfs4", 0, FALSE, FALSE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileSystemKindOfPathTest, RealDirectoryIsFoundInTheMountTable) {
    TempTree tree;
    const FileSystemKind kind = queryFileSystemKind(tree.root());
    // Only some name is asked for, since the type depends on where the machine keeps its temporary
    // files.
    EXPECT_FALSE(kind.name.empty());
    EXPECT_EQ(queryFileSystemKind(tree.root() + "/missing").name, "");
}

// The boot sectors that real mkfs programs write, read from image files.
struct ImageCase {
    const char* name;
    const char* program;
    // Joined with blanks into a shell command without quoting, so an option must be a single plain
    // shell word.
    std::vector<std::string> options;
    long megabytes;
    const char* holds;
};

// Found by GoogleTest through the type's namespace; without it a failing case would be printed as
// the raw bytes of the structure.
void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

class BootSectorTest : public ::testing::TestWithParam<ImageCase> {};

// Looks in fixed directories, first match wins, instead of PATH, because an ordinary user's PATH
// often lacks the sbin directories where mkfs programs live.
std::string findProgram(const std::string& name) {
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
        if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
    return "";
}

TEST_P(BootSectorTest, ProbeNamesWhatTheImageHolds) {
    const ImageCase& c = GetParam();
    const std::string program = findProgram(c.program);
    if (program.empty()) GTEST_SKIP() << c.program << " is not installed";
    TempTree tree;
    const std::string image = tree.path("image");
    // The file has to exist first, as truncate changes a file's length but does not create one.
    FILE* file = std::fopen(image.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // Shifting by 20 turns megabytes into bytes: 4 becomes 4194304. The added length reads as
    // zeros, so whatever the probe finds was written by mkfs.
    ASSERT_EQ(truncate(image.c_str(), c.megabytes << 20), 0);
    std::string command = program;
    for (const std::string& option : c.options) command += " " + option;
    // With input from /dev/null a program that asks a question meets end of file instead of
    // waiting. The quotes keep a blank in the image path from splitting it.
    command += " '" + image + "' >/dev/null 2>&1 </dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << command << " did not work here";
    EXPECT_EQ(probeBootSector(image), c.holds);
}

// The same letter means different things here: -F gives mkfs.vfat the width of the FAT entries,
// but makes mkfs.ext4 go on although the target is a regular file and not a device.
INSTANTIATE_TEST_SUITE_P(
    Images, BootSectorTest,
    ::testing::Values(ImageCase{"Fat12", "mkfs.vfat", {"-F", "12"}, 4, "vfat"},
                      ImageCase{"Fat16", "mkfs.vfat", {"-F", "16"}, 32, "vfat"},
                      ImageCase{"Fat32", "mkfs.vfat", {"-F", "32"}, 64, "vfat"},
                      ImageCase{"Exfat", "mkfs.exfat", {}, 16, "exfat"},
                      ImageCase{"Ext4", "mkfs.ext4", {"-q", "-F"}, 16, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
