// What file system a path lies on: whether a rename between two paths can work at
// all, and how exactly it keeps last-write times and letter case.
#pragma once

#include <functional>
#include <string>

#include "platform/types.h"

// TRUE when both paths exist and lie on the same file system (the same device);
// FALSE when they lie on different ones or either cannot be looked up.
BOOL onSameFileSystem(PCSZ first, PCSZ second);

// The file system of a directory, as the mount table names it, and what follows for
// comparing times. A FUSE block mount carries no subtype in the mount table, so its
// device is probed for the file system it holds.
struct FileSystemKind {
    std::string name;                // "ext4", "vfat", "fuse.fusefat", "fuseblk (exfat)"
    LONGLONG timeResolutionNs = 0;   // 0: times are kept to a second or better
    BOOL storesLocalTime = FALSE;    // times move by an hour when the clock changes
    BOOL ignoresCase = FALSE;        // README and readme are one file there
};

// Looks the path up in /proc/self/mountinfo (statfs when it is not found there).
FileSystemKind queryFileSystemKind(const std::string& path);

// The same from the text of a mountinfo file, for tests. device is the path's
// "major:minor"; probeDevice names what a block device holds ("exfat", "ntfs",
// "vfat" or "").
FileSystemKind fileSystemKindFromMountInfo(
    const std::string& mountInfo, const std::string& path, const std::string& device,
    const std::function<std::string(const std::string&)>& probeDevice);

// What the boot sector of a block device (or an image file) names: "exfat", "ntfs",
// "vfat" for FAT12, FAT16 and FAT32, or "" for anything else and when it cannot be
// read (a user without access to the device).
std::string probeBootSector(const std::string& device);

// The time rules of a file-system type as mountinfo writes it ("vfat", "fuse.fusefat");
// for a FUSE block mount with the type its device holds as subtype ("fuseblk.exfat").
FileSystemKind fileSystemKindOfType(const std::string& type);
