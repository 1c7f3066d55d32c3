// Small helpers for tests that write and read real files directly.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <string>

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// Writes a file with the given mode and, unless mtime is 0, that last-write time.
void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644,
               std::time_t mtime = 0);

// stat() of a path; a failure is reported to the running test.
struct stat statOf(const std::string& path);

// The permission bits of a path.
mode_t modeOf(const std::string& path);
