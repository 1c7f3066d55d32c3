// A small FAT file system mounted for one test: names are matched case-blind there
// (README and readme are one file), times have two-second steps, and there are no
// permission bits, links, FIFOs or unnamed temporary files. Mounted by the kernel
// where it knows vfat, else through FUSE with fusefat; tests skip where neither works.
//
// fusefat (0.1a) as found on Debian: rename replaces an existing target; renameat2
// with RENAME_NOREPLACE fails with EEXIST when the name exists in any letter case
// (the kernel's own lookup) and with EINVAL otherwise (no flags reach the FUSE
// daemon); O_TMPFILE fails with EOPNOTSUPP; link() fails with EPERM, symlink() and
// chmod() with ENOSYS; open(O_CREAT | O_EXCL) is refused with EEXIST for a name that
// exists in another case; a failed mkfifo() leaves an empty file behind.
//
// The exFAT flavour is mounted by the kernel where it knows exfat, else by exfat-fuse
// on a loop device (its mount then reads "fuseblk", with nothing that names exFAT).
#pragma once

#include <string>

enum class FatFlavour { fat, exfat };

class FatMount {
  public:
    // size as truncate(1) takes it, e.g. "8M".
    explicit FatMount(const std::string& size = "8M", FatFlavour flavour = FatFlavour::fat);
    ~FatMount();
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

    bool mounted() const { return mounted_; }
    // Why the mount failed, for the skip message.
    const std::string& error() const { return error_; }
    // "vfat" (kernel), "fusefat", "exfat" (kernel) or "exfat-fuse".
    const std::string& driver() const { return driver_; }
    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  private:
    void mountExfat(const std::string& log);

    std::string workDir_;  // holds the image and the mount point
    std::string image_;
    std::string root_;
    std::string error_;
    std::string driver_;
    std::string loopDevice_;  // the loop device exfat-fuse mounts
    bool mounted_ = false;
};

// Skips the calling test when the FAT file system is not there.
#define SKIP_UNLESS_FAT_MOUNTED(mount)                                           \
    do {                                                                         \
        if (!(mount).mounted())                                                  \
            GTEST_SKIP() << "skipped: cannot mount the image: " << (mount).error(); \
    } while (0)
