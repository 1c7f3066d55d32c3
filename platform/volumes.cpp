/*
 * Builds the list of places to browse from the mount table text, the home directory and a
 * directory test. queryVolumes gathers these three from the system and hands them to
 * volumesFromMountInfo, which does all the choosing and labelling without touching the system
 * itself. Mount points are filtered, collected in a set that sorts them and drops duplicates, and
 * labelled in a second pass once all names are known.
 */
#include "platform/volumes.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/mount_table.h"

namespace {

// Network file systems are listed whatever their source; FUSE types are named
// "fuse.<program>" and only those that mount a remote tree count.
const std::set<std::string> kNetworkTypes = {
    "nfs",   "nfs4",          "cifs", "smb3",     "smbfs",      "ncpfs",       "afs",
    "ceph",  "glusterfs",     "9p",   "virtiofs", "fuse.sshfs", "fuse.rclone", "fuse.s3fs",
    "davfs", "fuse.glusterfs"};

// Block-device types that hold no user data to compare: read-only package images.
const std::set<std::string> kSkippedBlockTypes = {"squashfs"};

// The network list is checked first because such sources are not device paths. Otherwise the
// source must start with "/dev/", which keeps out proc, tmpfs and the like.
bool isRealFileSystem(const std::string& type, const std::string& source) {
    if (kNetworkTypes.count(type)) return true;
    return source.rfind("/dev/", 0) == 0 && !kSkippedBlockTypes.count(type);
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps a lone "/" so that the root never becomes an empty path.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// HOME wins over the password database, and either counts only when absolute. An empty result
// means no home entry is listed.
std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return withoutTrailingSlashes(home);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return withoutTrailingSlashes(pw->pw_dir);
    return "";
}

}  // namespace

std::vector<Volume> volumesFromMountInfo(
    const std::string& mountInfo, const std::string& home,
    const std::function<bool(const std::string&)>& isDirectory) {
    std::vector<Volume> volumes{{"/", "/"}};
    if (!home.empty() && home != "/") volumes.push_back({"~", home});

    std::set<std::string> mountPoints;
    for (const MountEntry& mount : parseMountInfo(mountInfo)) {
        const std::string point = withoutTrailingSlashes(mount.mountPoint);
        // The root and the home directory are already in the list, so a mount there must not add a
        // second entry.
        if (point.empty() || point[0] != '/' || point == "/" || point == home) continue;
        if (!isRealFileSystem(mount.type, mount.source) || !isDirectory(point)) continue;
        mountPoints.insert(point);
    }

    std::map<std::string, int> labelUses;
    for (const std::string& point : mountPoints) ++labelUses[lastComponent(point)];
    for (const std::string& point : mountPoints) {
        const std::string label = lastComponent(point);
        // Mounts at /media/usb and /mnt/usb both count under "usb", so each shows its full path. A
        // directory named "~" does too, since that label belongs to the home entry.
        const bool unique = labelUses[label] == 1 && label != "~" && !label.empty();
        volumes.push_back({unique ? label : point, point});
    }
    return volumes;
}

std::vector<Volume> queryVolumes() {
    return volumesFromMountInfo(readMountInfo(), homeDirectory(), [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    });
}
