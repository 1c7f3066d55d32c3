#include "bench/bench_support.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/scan.h"

std::string makeName(std::mt19937& random, std::size_t index) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static const char* const extensions[] = {".txt", ".cpp", ".h", ".JPG", ".pdf", "", ".tar.gz"};
    std::string name;
    const std::size_t stem = 3 + random() % 14;
    for (std::size_t i = 0; i < stem; ++i) name += letters[random() % (sizeof letters - 1)];
    name += (random() % 2) ? "_" : "-";
    name += std::to_string(index);
    name += extensions[random() % (sizeof extensions / sizeof *extensions)];
    return name;
}

void createFile(int dirFd, const std::string& name, off_t size, time_t modified, time_t accessed) {
    const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(name.c_str());
        std::exit(1);
    }
    if (ftruncate(fd, size) != 0) std::perror("ftruncate");
    const struct timespec times[2] = {{accessed, 0}, {modified, 0}};
    futimens(fd, times);
    close(fd);
}

std::vector<std::string> referenceListing(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return names;
    const int fd = dirfd(dir);
    unsigned long long bytes = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat st;
        if (fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        bytes += st.st_size;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return compareNames(a.c_str(), b.c_str()) < 0;
    });
    benchmark::DoNotOptimize(bytes);
    return names;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
