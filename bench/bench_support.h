// What the benchmarks share: the names and files of the directories they build, and
// the reference listing that the scan is measured against.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <random>
#include <string>
#include <vector>

// Names as a real directory holds them: mixed case, digits, separators, extensions.
std::string makeName(std::mt19937& random, std::size_t index);

// Creates a file of the given size and times in the directory open as dirFd; exits
// the program when that fails.
void createFile(int dirFd, const std::string& name, off_t size, time_t modified, time_t accessed);

// The reference: what a plain program does to list a directory's files in order
// (readdir, fstatat for each entry, a stable sort in the program's name order).
std::vector<std::string> referenceListing(const std::string& directory);

double median(std::vector<double> values);
