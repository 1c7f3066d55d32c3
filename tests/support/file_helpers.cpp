/*
 * Reads and writes whole files in binary mode and queries their metadata directly from the system.
 */
#include "tests/support/file_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& content, mode_t mode,
               std::time_t mtime) {
    // The temporary stream closes at the end of this statement, so the content is written before
    // utimensat sets the time; a later write would change it again.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    chmod(path.c_str(), mode);
    if (mtime) {
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

mode_t modeOf(const std::string& path) {
    return statOf(path).st_mode & 07777;
}
