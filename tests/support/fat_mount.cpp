/*
 * Makes a scratch directory with an image file in it, then formats and mounts the image by running
 * the system's tools. The constructor goes step by step and stops at the first step it cannot do
 * without, leaving the reason in error_ and mounted_ false instead of throwing. The destructor
 * undoes just what was reached, judging by mounted_, loopDevice_ and workDir_. The tools share one
 * log file, which each run overwrites.
 */
#include "tests/support/fat_mount.h"

#include <spawn.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace {

// Runs a program found on PATH with its output in logPath; true when it exited 0.
// The first line of its output (or why it could not run) goes to why.
bool run(const std::vector<std::string>& args, const std::string& logPath, std::string& why) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Comes after the open, so that descriptor 2 joins the log and not the test's own output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    // The pointers lead into args, which must stay unchanged until the spawn is done.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error number is the return value here; errno is not the place to look.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        why = args[0] + ": " + std::strerror(spawned);
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal has no exit code and counts as failed too.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    std::ifstream log(logPath);
    std::string line;
    std::getline(log, line);
    why = args[0] + " failed" + (line.empty() ? std::string() : ": " + line);
    return false;
}

}  // namespace

FatMount::FatMount(const std::string& size, FatFlavour flavour) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "folvex-fat-XXXXXX").string();
    // mkdtemp writes the final name into tmpl. workDir_ is set only on success, so after a failure
    // the destructor has nothing to remove.
    if (!mkdtemp(tmpl.data())) {
        error_ = std::strerror(errno);
        return;
    }
    workDir_ = tmpl;
    image_ = workDir_ + "/image";
    root_ = workDir_ + "/mnt";
    const std::string log = workDir_ + "/log";
    if (::mkdir(root_.c_str(), 0755) != 0) {
        error_ = std::strerror(errno);
        return;
    }
    if (!run({"truncate", "-s", size, image_}, log, error_)) return;
    if (flavour == FatFlavour::exfat) {
        mountExfat(log);
        return;
    }
    if (!run({"mkfs.vfat", image_}, log, error_)) {
        error_ += " (install dosfstools)";
        return;
    }
    // Kept apart from error_, so that error_ stays empty when the second driver works and names
    // both reasons when neither does.
    std::string kernelWhy;
    if (run({"mount", "-t", "vfat", "-o", "loop", image_, root_}, log, kernelWhy)) {
        driver_ = "vfat";
        mounted_ = true;
        return;
    }
    std::string fuseWhy;
    if (run({"fusefat", "-o", "rw+", image_, root_}, log, fuseWhy)) {
        driver_ = "fusefat";
        mounted_ = true;
        return;
    }
    error_ = "kernel: " + kernelWhy + "; FUSE: " + fuseWhy;
}

void FatMount::mountExfat(const std::string& log) {
    if (!run({"mkfs.exfat", image_}, log, error_)) {
        error_ += " (install exfatprogs)";
        return;
    }
    std::string kernelWhy;
    if (run({"mount", "-t", "exfat", "-o", "loop", image_, root_}, log, kernelWhy)) {
        driver_ = "exfat";
        mounted_ = true;
        return;
    }
    // exfat-fuse wants a block device: the image goes on a loop device of its own.
    std::string fuseWhy;
    // losetup prints the device it picked, which lands in the log; it has to be read before the
    // next run overwrites it. If losetup fails, loopDevice_ stays empty, the mount is not tried
    // and fuseWhy holds the reason.
    if (run({"losetup", "-f", "--show", image_}, log, fuseWhy)) {
        std::ifstream out(log);
        std::getline(out, loopDevice_);
    }
    if (!loopDevice_.empty() &&
        run({"mount.exfat-fuse", "-o", "allow_other", loopDevice_, root_}, log, fuseWhy)) {
        driver_ = "exfat-fuse";
        mounted_ = true;
        return;
    }
    error_ = "kernel: " + kernelWhy + "; FUSE: " + fuseWhy;
}

// The order matters: unmount first, then release the loop device under the mount, then delete the
// image.
FatMount::~FatMount() {
    if (mounted_) {
        std::string why;
        const std::string log = workDir_ + "/log";
        // Lazy where a descriptor a failing test left open keeps it busy.
        if (driver_ == "fusefat" || driver_ == "exfat-fuse") {
            if (!run({"fusermount", "-u", root_}, log, why)) run({"fusermount", "-u", "-z", root_}, log, why);
        } else {
            ::umount2(root_.c_str(), MNT_DETACH);
        }
    }
    // Not tied to mounted_, because the device stays attached when the exfat-fuse mount itself
    // failed.
    if (!loopDevice_.empty()) {
        std::string why;
        run({"losetup", "-d", loopDevice_}, workDir_ + "/log", why);
    }
    if (!workDir_.empty()) {
        std::error_code ignored;
        // The mount point is empty once unmounted; never walk into a live mount.
        ::rmdir(root_.c_str());
        std::filesystem::remove(image_, ignored);
        std::filesystem::remove(workDir_ + "/log", ignored);
        ::rmdir(workDir_.c_str());
    }
}
