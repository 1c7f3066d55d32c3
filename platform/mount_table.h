// The mount table of /proc/self/mountinfo, read once per question. Inside the
// platform layer only.
#pragma once

#include <string>
#include <vector>

struct MountEntry {
    std::string device;      // "major:minor"
    std::string mountPoint;  // unescaped
    std::string type;        // "ext4", "fuse.sshfs", "fuseblk"
    std::string source;      // unescaped: "/dev/sdb1", "server:/export"
};

// The entries of a mountinfo text in its order; malformed lines are skipped.
std::vector<MountEntry> parseMountInfo(const std::string& mountInfo);
// The text of this process's mountinfo ("" when it cannot be read).
std::string readMountInfo();
