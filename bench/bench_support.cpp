#include "bench/bench_support.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/scan.h"

extern char** environ;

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

int runProgram(const std::vector<std::string>& arguments, bool quiet) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool readBenchOption(const char* argument, std::string* dir, int* rounds) {
    if (std::strncmp(argument, "--dir=", 6) == 0) {
        *dir = argument + 6;
        return true;
    }
    if (std::strncmp(argument, "--rounds=", 9) == 0) {
        *rounds = std::max(1, std::atoi(argument + 9));
        return true;
    }
    return false;
}

std::string defaultFixtureDirectory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "/tmp/folvex-bench";
    return (self.parent_path().parent_path() / "fixtures").string();
}

void buildComparisonDirectories(const std::string& left, const std::string& right,
                                std::size_t files) {
    namespace fs = std::filesystem;
    const std::string marker = left + ".complete";
    if (fs::exists(marker)) return;
    std::fprintf(stderr, "building %s and %s (%zu files each)...\n", left.c_str(), right.c_str(),
                 files);
    fs::remove_all(left);
    fs::remove_all(right);
    fs::create_directories(left);
    fs::create_directories(right);
    std::mt19937 random(20240615);
    const int leftFd = open(left.c_str(), O_RDONLY | O_DIRECTORY);
    const int rightFd = open(right.c_str(), O_RDONLY | O_DIRECTORY);
    for (std::size_t i = 0; i < files; ++i) {
        const std::string name = makeName(random, i);
        const off_t size = off_t(random() % 200000);
        const time_t when = time_t(820000000 + random() % 1260000000u);
        createFile(leftFd, name, size, when, when);
        if (i % 10 < 6) {
            std::string other = name;
            if (i % 17 == 0) std::transform(other.begin(), other.end(), other.begin(), ::toupper);
            const int kind = int(i % 3);
            const time_t otherWhen = kind == 0 ? when : kind == 1 ? when - 3600 : when + 3600;
            createFile(rightFd, other, kind == 0 ? size : size + 1, otherWhen, otherWhen);
        } else {
            std::string own = makeName(random, i);
            own.insert(own.begin(), 'r');
            createFile(rightFd, own, off_t(random() % 200000), when, when);
        }
    }
    close(leftFd);
    close(rightFd);
    FILE* done = std::fopen(marker.c_str(), "w");
    if (done) std::fclose(done);
}

std::size_t referenceComparison(const std::string& left, const std::string& right) {
    return pairSortedNames(referenceListing(left), referenceListing(right));
}

std::size_t pairSortedNames(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::size_t paired = 0;
    auto x = a.begin();
    auto y = b.begin();
    while (x != a.end() && y != b.end()) {
        const int order = compareNames(x->c_str(), y->c_str());
        if (order <= 0) ++x;
        if (order >= 0) ++y;
        paired += order == 0;
    }
    return paired;
}
