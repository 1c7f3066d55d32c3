// The volume list that stands in for the drive list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "platform/volumes.h"
#include "tests/support/temp_tree.h"

namespace {

// Checks how a volume list is built from mount table text and a home directory. labels flattens
// each volume to label=path, so one comparison covers order, names and paths together. Two tests
// feed volumesFromMountInfo fixed text and a stubbed directory check, which keeps their results
// independent of the machine. The third runs queryVolumes on the live system, so it checks just
// the first two entries and that no label repeats.
std::vector<std::string> labels(const std::vector<Volume>& volumes) {
    std::vector<std::string> out;
    for (const Volume& v : volumes) out.push_back(v.label + "=" + v.path);
    return out;
}

// The parser sees \040, the octal escape for a blank, and must decode it to give "usb stick". The
// last line lacks the mount format and must add no volume.
const char* const kMountInfo =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "23 28 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
    "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw\n"
    "26 24 0:24 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n"
    "40 28 8:17 / /media/usb\\040stick rw shared:5 master:2 - vfat /dev/sdb1 rw\n"
    "41 28 0:50 / /srv/share rw - nfs4 server:/export rw\n"
    "42 28 8:2 / /boot rw - ext4 /dev/sda2 rw\n"
    "43 28 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
    "44 28 254:0 /etc/hosts /etc/hosts rw - ext4 /dev/vda rw\n"
    "45 28 8:3 / /home/ann rw - ext4 /dev/sda3 rw\n"
    "46 28 0:51 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "47 28 0:52 / /mnt/a/data rw - cifs //nas/data rw\n"
    "48 28 8:4 / /mnt/b/data rw - xfs /dev/sda4 rw\n"
    "49 28 0:60 / /mnt/remote rw - fuse.sshfs host:/ rw\n"
    "garbage line\n";

TEST(VolumesTest, RootHomeThenRealMountsByPath) {
    // Stands in for the file system: /etc/hosts alone is reported as not being a directory.
    const auto isDirectory = [](const std::string& path) { return path != "/etc/hosts"; };
    const auto volumes = volumesFromMountInfo(kMountInfo, "/home/ann", isDirectory);
    // Pseudo file systems, package images, bind-mounted files and the home
    // directory's own mount are left out; labels that would clash show the path.
    EXPECT_EQ(labels(volumes), (std::vector<std::string>{
                                   "/=/",
                                   "~=/home/ann",
                                   "boot=/boot",
                                   "usb stick=/media/usb stick",
                                   "/mnt/a/data=/mnt/a/data",
                                   "/mnt/b/data=/mnt/b/data",
                                   "remote=/mnt/remote",
                                   "share=/srv/share",
                               }));
}

// Empty mount text still yields the root entry, and a home of "/" adds no "~" entry beside it.
TEST(VolumesTest, HomeAtRootIsNotListedTwice) {
    const auto volumes = volumesFromMountInfo("", "/", [](const std::string&) { return true; });
    EXPECT_EQ(labels(volumes), std::vector<std::string>{"/=/"});
}

TEST(VolumesTest, LiveListStartsWithRootAndHomeAndNamesEachVolumeOnce) {
    TempTree home;
    const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.root().c_str(), 1);
    const auto volumes = queryVolumes();
    // Put back before the first assertion: a failing ASSERT_GE returns at once and would leave
    // HOME on the temporary tree.
    setenv("HOME", savedHome.c_str(), 1);
    ASSERT_GE(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].label, "/");
    EXPECT_EQ(volumes[1].label, "~");
    EXPECT_EQ(volumes[1].path, home.root());
    std::set<std::string> seen;
    // insert gives false in second when the label was already seen.
    for (const Volume& v : volumes) EXPECT_TRUE(seen.insert(v.label).second) << v.label;
}

}  // namespace
