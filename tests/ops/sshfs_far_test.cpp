// A directory on a real network client, sshfs to an sshd of the test's own: it counts
// as far, and the command line compares and copies from it as from the same tree on a
// local disk. Skipped where sshd, sshfs or FUSE cannot be set up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/child_process.h"
#include "tests/support/sshfs_mount.h"
#include "tests/support/temp_tree.h"

namespace {

// Whole seconds: sshfs carries no fraction of a second.
constexpr std::time_t kOld = 1600000000;
constexpr std::time_t kNew = 1700000000;

ChildResult runFolvex(const std::vector<std::string>& arguments, const std::string& profile) {
    ChildEnvironment environment;
    environment.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                         "LANG",    "LANGUAGE",        "LC_ALL"};
    environment.set = {{"XDG_CONFIG_HOME", profile}, {"TZ", "UTC"}};
    std::vector<std::string> argv = {FOLVEX_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runChild(argv, environment, 300);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below root with what a copy must keep: kind, size, time and contents.
std::vector<std::string> treeOf(const std::string& root) {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st;
        if (lstat(entry.path().c_str(), &st) != 0) continue;
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        if (S_ISDIR(st.st_mode)) {
            entries.push_back(relative + "/");
            continue;
        }
        entries.push_back(relative + " " + std::to_string(st.st_size) + " " +
                          std::to_string(st.st_mtim.tv_sec) + " " + readFile(entry.path()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string describe(const ChildResult& r) {
    return "exit " + std::to_string(r.exitStatus) + "\n--- stdout\n" + r.output + "--- stderr\n" +
           r.errors;
}

TEST(SshfsFar, IsFarAndPassesThroughBothWays) {
    SshfsMount far;
    SKIP_UNLESS_SSHFS_MOUNTED(far);
    std::ofstream(far.sourcePath("from-server")) << "abc";
    EXPECT_EQ(readFile(far.path("from-server")), "abc");
    std::ofstream(far.path("through-mount")) << "defg";
    EXPECT_EQ(readFile(far.sourcePath("through-mount")), "defg");
    EXPECT_TRUE(isFarDirectory(far.root()));
    EXPECT_FALSE(isFarDirectory(far.source()));
}

// The same tree, once behind sshfs and once on the local disk, each against its own
// copy of one local target: the comparison and the copy come out the same.
TEST(SshfsFar, CompareAndCopyFromItMatchTheSameTreeLocally) {
    SshfsMount far;
    SKIP_UNLESS_SSHFS_MOUNTED(far);
    TempTree files;
    const std::string profile = files.subdirectory("profile");
    const std::vector<TreeFile> left = {
        fileOf("same.txt", 5, kOld),       fileOf("newer.txt", 7, kNew),
        fileOf("only-left.txt", 3, kNew),  fileOf("sub/deep.txt", 11, kNew),
        fileOf("sub/same.txt", 2, kOld),   fileOf("new-dir/inner/file.bin", 70000, kOld)};
    const std::vector<TreeFile> right = {fileOf("same.txt", 5, kOld), fileOf("newer.txt", 7, kOld),
                                         fileOf("only-right.txt", 4, kOld),
                                         fileOf("sub/same.txt", 2, kOld)};
    std::vector<std::string> roots;
    for (const char* side : {"local-left", "far-target", "local-target"}) roots.push_back(files.subdirectory(side));
    for (TreeFile f : left) {
        f.content = std::string(f.size, char('a' + f.path.size() % 26));
        files.addFile({"local-left/" + f.path, f.size, f.mtime, f.mode, f.content});
    }
    for (const TreeFile& f : right) {
        files.addFile({"far-target/" + f.path, f.size, f.mtime});
        files.addFile({"local-target/" + f.path, f.size, f.mtime});
    }
    // The far side's tree is the local one, copied under the server's directory.
    std::filesystem::copy(roots[0], far.source(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    for (const TreeFile& f : left) {
        const std::string copy = far.sourcePath(f.path);
        const timespec times[2] = {{f.mtime, 0}, {f.mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, copy.c_str(), times, 0), 0) << copy;
    }
    ASSERT_EQ(treeOf(far.root()), treeOf(roots[0]));

    for (const char* format : {"text", "json", "csv"}) {
        const ChildResult onFar =
            runFolvex({"--compare", "-r", "--format", format, far.root(), roots[1]}, profile);
        const ChildResult onDisk =
            runFolvex({"--compare", "-r", "--format", format, roots[0], roots[2]}, profile);
        EXPECT_EQ(onFar.exitStatus, 1) << format << "\n" << describe(onFar);
        EXPECT_EQ(onFar.exitStatus, onDisk.exitStatus) << format;
        EXPECT_EQ(replaced(replaced(onFar.output, far.root(), "LEFT"), roots[1], "RIGHT"),
                  replaced(replaced(onDisk.output, roots[0], "LEFT"), roots[2], "RIGHT"))
            << format;
    }

    const ChildResult fromFar = runFolvex(
        {"--sync", "-r", "--rule", "left", "--copy-to-right", far.root(), roots[1]}, profile);
    const ChildResult fromDisk = runFolvex(
        {"--sync", "-r", "--rule", "left", "--copy-to-right", roots[0], roots[2]}, profile);
    EXPECT_EQ(fromFar.exitStatus, 0) << describe(fromFar);
    EXPECT_EQ(fromFar.exitStatus, fromDisk.exitStatus) << describe(fromDisk);
    EXPECT_EQ(replaced(replaced(fromFar.output, far.root(), "LEFT"), roots[1], "RIGHT"),
              replaced(replaced(fromDisk.output, roots[0], "LEFT"), roots[2], "RIGHT"));
    EXPECT_EQ(treeOf(roots[1]), treeOf(roots[2]));
    // Every file of the far side arrived whole, with its time.
    const std::vector<std::string> target = treeOf(roots[1]);
    for (const std::string& entry : treeOf(far.root()))
        EXPECT_NE(std::find(target.begin(), target.end(), entry), target.end()) << entry;
}

}  // namespace
