// A temporary directory tree built from a list of files, for tests that need real
// directories: sizes (sparse when large), modification times, modes, links.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct TreeFile {
    std::string path;        // relative to the tree's root
    std::uint64_t size = 0;  // written as a sparse file above 1 MiB, unless dense
    std::time_t mtime = 0;   // 0: left as created
    mode_t mode = 0644;
    std::string content{};  // written instead of zeros when not empty
    // Written with data even when large, so that a copy cannot skip it as a hole and
    // takes as long as real data does.
    bool dense = false;
};

// A file of the given size and last-write time.
TreeFile fileOf(std::string path, std::uint64_t size, std::time_t mtime);

class TempTree {
  public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const;

    void addFile(const TreeFile& file);
    void addFiles(const std::vector<TreeFile>& files);
    void addDirectory(const std::string& relative, mode_t mode = 0755);
    void addSymlink(const std::string& relative, const std::string& target);
    void addFifo(const std::string& relative);
    // Creates a subdirectory and returns its full path.
    std::string subdirectory(const std::string& relative);

  private:
    std::string root_;
};

// A local time as seconds since the epoch (for setting modification times).
std::time_t localTime(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);
