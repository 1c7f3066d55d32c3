// The volumes a user browses in place of drives: the root, the home directory and
// the mount points of mounted real file systems (block devices and network shares).
#pragma once

#include <functional>
#include <string>
#include <vector>

struct Volume {
    std::string label;  // "/", "~", the mount point's last component, or its path
    std::string path;   // where entering the volume leads
};

// "/" first, then the home directory, then the mount points sorted by path. A label
// that two mount points would share is replaced by each one's full path, so that
// every label names one volume.
std::vector<Volume> queryVolumes();

// The same from the text of a mountinfo file, for tests; isDirectory decides
// whether a mount point is browsable (bind mounts of single files are not).
std::vector<Volume> volumesFromMountInfo(
    const std::string& mountInfo, const std::string& home,
    const std::function<bool(const std::string&)>& isDirectory);
