// What the benchmarks share: the names and files of the directories they build, the
// reference listing that the scan is measured against, and running a reference program.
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

// Runs a program found on the PATH (arguments[0]) and waits for it; its output goes to
// /dev/null when quiet. Returns its exit status, or -1 when it could not be started or
// did not exit normally.
int runProgram(const std::vector<std::string>& arguments, bool quiet = false);

// Runs a whole process with its output thrown away; its exit status (-1 when it did
// not exit), its time and its peak resident memory in KiB (peakKiB may be null).
int runMeasured(const std::vector<std::string>& arguments, double* seconds, long* peakKiB);

// Two whole processes timed in alternating order, round after round, so that neither
// always meets the caches the other left: the medians of their times and of the
// per-round ratios (ours / theirs), and our process's peak resident memory in KiB.
struct AlternatingRounds {
    double oursMedian = 0;
    double theirsMedian = 0;
    double ratioMedian = 0;
    long oursPeakKiB = 0;
};
AlternatingRounds timeAlternately(const std::vector<std::string>& ours,
                                  const std::vector<std::string>& theirs, int rounds);

// The options every benchmark takes: --dir=D (where its fixtures are built) and
// --rounds=N (at least 1). False for any other argument, which stays the caller's.
bool readBenchOption(const char* argument, std::string* dir, int* rounds);

// Where the benchmarks keep the directories they build: fixtures/ beside the folder
// of the running program (build-bench/fixtures for ./bench.sh).
std::string defaultFixtureDirectory();

// Two directories as a sync tool meets them: 60% of the names on both sides (a third
// equal, a third newer on the left, a third newer on the right, some in another
// letter case), the rest on one side only. Built once; a finished pair is reused.
void buildComparisonDirectories(const std::string& left, const std::string& right,
                                std::size_t files);

// The reference for a whole comparison: both directories listed one after the other
// (referenceListing each), then the two sorted lists merged by name. Returns the
// number of names the merge paired.
std::size_t referenceComparison(const std::string& left, const std::string& right);

// The merge of two name-sorted lists, as the reference does it; returns the pairs.
std::size_t pairSortedNames(const std::vector<std::string>& a, const std::vector<std::string>& b);

// A tree as the tree benchmarks build it: `directories` directories, `branching` to a
// parent (directory i's parent is (i - 1) / branching, 0 is the top), each holding
// `filesPerDirectory` files.
struct TreeShape {
    std::size_t directories;
    std::size_t filesPerDirectory;
    std::size_t branching;
};

// The relative path of directory i of such a tree ("" for the top).
std::string treeDirectoryPath(const TreeShape& shape, std::size_t i);

// Two trees of one shape, per file 95% alike, 2% newer on the left, 1.5% on the left
// only and 1.5% on the right only (files of up to 5,000 bytes, holes only). Built once:
// a finished pair (a hidden ".built" in each top) is reused.
void buildTreePair(const std::string& left, const std::string& right, const TreeShape& shape,
                   unsigned seed);

// The tree pair of the benchmarks on big trees: 1,000,000 files, 20 in each of 50,000
// directories four to a parent (depth up to 8). Built once under the two paths.
void buildMillionFileTrees(const std::string& left, const std::string& right);

// The reference for a comparison of two whole trees: `threads` threads share a queue of
// directories; each takes one, lists both sides of it (readdir, fstatat of each entry,
// a sort in the program's name order), merges the two lists as pairSortedNames does and
// queues the subdirectories found on either side, opened by descriptor from their
// parent. Hidden names are passed over, as the program does by default. Returns the
// number of names the merges paired.
std::size_t referenceTreeComparison(const std::string& left, const std::string& right,
                                    unsigned threads);
