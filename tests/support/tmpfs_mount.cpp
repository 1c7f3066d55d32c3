/*
 * Mounts a tmpfs on a fresh temporary directory and undoes both on destruction; a failure is kept
 * in error_ instead of thrown.
 */
#include "tests/support/tmpfs_mount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

TmpfsMount::TmpfsMount(const std::string& size) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "folvex-tmpfs-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        error_ = std::strerror(errno);
        return;
    }
    root_ = tmpl;
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        mounted_ = true;
    else
        error_ = std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
    // Lazy, so that a descriptor a failing test left open cannot keep it mounted.
    if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
    // Needed after a failed mount too, because root_ is set before mount() is tried.
    if (!root_.empty()) ::rmdir(root_.c_str());
}
