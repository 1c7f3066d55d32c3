#include "platform/file_systems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/mount_table.h"

namespace {

constexpr LONGLONG kSecondNs = 1000000000LL;

struct TypeRule {
    const char* type;
    LONGLONG resolutionNs;
    bool localTime;
    bool ignoresCase;
};

// FAT keeps local time in two-second steps. exFAT keeps 10 ms steps and may keep the
// UTC offset, but many writers leave the fine part and the offset out, and which files
// carry them cannot be seen from here: it is treated as FAT. Old HFS keeps local time
// to the second. SMB servers hand out what their disk keeps, FAT sticks on Windows
// shares included, so two seconds; the wire carries UTC, so no hour. NTFS (kernel or
// ntfs-3g), HFS+ and the Linux file systems keep UTC to a second or better: exact.
constexpr TypeRule kRules[] = {
    {"vfat", 2 * kSecondNs, true, true},
    {"msdos", 2 * kSecondNs, true, true},
    {"fat", 2 * kSecondNs, true, true},
    {"umsdos", 2 * kSecondNs, true, true},
    {"fuse.fusefat", 2 * kSecondNs, true, true},
    {"fuseblk.vfat", 2 * kSecondNs, true, true},
    {"exfat", 2 * kSecondNs, true, true},
    {"fuse.exfat", 2 * kSecondNs, true, true},
    {"fuseblk.exfat", 2 * kSecondNs, true, true},
    {"hfs", kSecondNs, true, true},
    {"cifs", 2 * kSecondNs, false, true},
    {"smb3", 2 * kSecondNs, false, true},
    {"smbfs", 2 * kSecondNs, false, true},
    {"hfsplus", 0, false, true},
};

// A FUSE block mount whose device cannot be read: FAT, exFAT or NTFS, so the
// tolerant rule; the user can still ask for exact times.
constexpr TypeRule kUnknownFuseBlock{"fuseblk", 2 * kSecondNs, true, false};

// statfs magic numbers, for a path the mount table does not show.
struct MagicName {
    long magic;
    const char* type;
};
constexpr MagicName kMagics[] = {
    {0x4d44, "vfat"},          {0x2011BAB0, "exfat"},     {0x5346544e, "ntfs"},
    {0x7366746e, "ntfs3"},     {0xFF534D42, "cifs"},      {0xFE534D42, "smb3"},
    {0x6969, "nfs"},           {0xEF53, "ext4"},          {0x9123683E, "btrfs"},
    {0x58465342, "xfs"},       {0x01021994, "tmpfs"},     {0x794c7630, "overlay"},
    {0x4244, "hfs"},           {0x482b, "hfsplus"},       {0x65735546, "fuse"},
};

FileSystemKind kindFrom(const std::string& name, const TypeRule& rule) {
    FileSystemKind kind;
    kind.name = name;
    kind.timeResolutionNs = rule.resolutionNs;
    kind.storesLocalTime = rule.localTime ? TRUE : FALSE;
    kind.ignoresCase = rule.ignoresCase ? TRUE : FALSE;
    return kind;
}

bool pathIsUnder(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/") return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

bool startsWith(const unsigned char* data, const char* text) {
    return std::memcmp(data, text, std::strlen(text)) == 0;
}

}  // namespace

std::string probeBootSector(const std::string& device) {
    const int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "";
    unsigned char sector[512] = {};
    const ssize_t got = pread(fd, sector, sizeof sector, 0);
    close(fd);
    if (got < 90) return "";
    if (startsWith(sector + 3, "EXFAT   ")) return "exfat";
    if (startsWith(sector + 3, "NTFS    ")) return "ntfs";
    if (startsWith(sector + 54, "FAT1") || startsWith(sector + 82, "FAT32")) return "vfat";
    return "";
}

namespace {

std::string realPathOf(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

FileSystemKind kindFromStatfs(const std::string& path) {
    struct statfs info {};
    if (statfs(path.c_str(), &info) != 0) return FileSystemKind{};
    for (const MagicName& m : kMagics)
        if (long(info.f_type) == m.magic) return fileSystemKindOfType(m.type);
    return FileSystemKind{};
}

}  // namespace

BOOL onSameFileSystem(PCSZ first, PCSZ second) {
    struct stat a {};
    struct stat b {};
    if (!first || !second || stat(first, &a) != 0 || stat(second, &b) != 0) return FALSE;
    return a.st_dev == b.st_dev ? TRUE : FALSE;
}

FileSystemKind fileSystemKindOfType(const std::string& type) {
    for (const TypeRule& rule : kRules)
        if (type == rule.type) {
            // A probed FUSE block mount is shown as "fuseblk (exfat)".
            if (type.rfind("fuseblk.", 0) == 0)
                return kindFrom("fuseblk (" + type.substr(8) + ")", rule);
            return kindFrom(type, rule);
        }
    if (type == "fuseblk") return kindFrom(type, kUnknownFuseBlock);
    if (type.rfind("fuseblk.", 0) == 0) return kindFrom("fuseblk (" + type.substr(8) + ")", TypeRule{});
    return kindFrom(type, TypeRule{});
}

FileSystemKind fileSystemKindFromMountInfo(
    const std::string& mountInfo, const std::string& path, const std::string& device,
    const std::function<std::string(const std::string&)>& probeDevice) {
    // The deepest mount holding the path; of those on the path's own device first,
    // since a path reached through a bind or an overmounted point still lies there.
    std::string bestPoint, bestType, bestSource;
    bool bestOnDevice = false;
    for (const MountEntry& mount : parseMountInfo(mountInfo)) {
        if (!pathIsUnder(path, mount.mountPoint)) continue;
        const bool onDevice = mount.device == device;
        if (bestOnDevice && !onDevice) continue;
        if (onDevice == bestOnDevice && mount.mountPoint.size() < bestPoint.size()) continue;
        bestPoint = mount.mountPoint;
        bestType = mount.type;
        bestSource = mount.source;
        bestOnDevice = onDevice;
    }
    if (bestType.empty()) return FileSystemKind{};
    if (bestType == "fuseblk") {
        const std::string held = probeDevice ? probeDevice(bestSource) : std::string();
        if (!held.empty()) return fileSystemKindOfType("fuseblk." + held);
    }
    return fileSystemKindOfType(bestType);
}

FileSystemKind queryFileSystemKind(const std::string& path) {
    const std::string real = realPathOf(path);
    struct stat st {};
    if (stat(real.c_str(), &st) != 0) return FileSystemKind{};
    const std::string device =
        std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    FileSystemKind kind = fileSystemKindFromMountInfo(readMountInfo(), real, device, probeBootSector);
    if (kind.name.empty()) kind = kindFromStatfs(real);
    return kind;
}
