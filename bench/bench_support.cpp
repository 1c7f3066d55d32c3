/*
 * Builds reproducible test directories and provides the plain reference work and timing that
 * benchmarks measure against. The builders draw names, sizes and times from a seeded generator,
 * create files through createFile, and leave a marker last, so a finished fixture is reused and an
 * interrupted one is built again. referenceListing and pairSortedNames form the flat reference;
 * ReferenceTreeWalk spreads the same merge over a directory tree with a pool of threads fed from
 * one queue. Whole programs are timed in child processes, in rounds that swap which one goes
 * first. The merges depend on lists sorted by compareNames, so sorting and pairing must keep using
 * the same order.
 */
#include "bench/bench_support.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "core/scan.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that children
// inherit the caller's environment.
extern char** environ;

// The index keeps names distinct within a directory whatever the random stem is: stems hold only
// letters and digits, so the first "_" or "-" marks where the index begins. A given generator
// state yields the same name again, and the number of draws varies with the stem, so adding or
// reordering a draw changes every later name in a fixture.
std::string makeName(std::mt19937& random, std::size_t index) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static const char* const extensions[] = {".txt", ".cpp", ".h", ".JPG", ".pdf", "", ".tar.gz"};
    std::string name;
    // Gives 3 to 16 characters, as the remainder runs from 0 to 13.
    const std::size_t stem = 3 + random() % 14;
    // The - 1 keeps the terminating null of the array out of the choice.
    for (std::size_t i = 0; i < stem; ++i) name += letters[random() % (sizeof letters - 1)];
    name += (random() % 2) ? "_" : "-";
    name += std::to_string(index);
    name += extensions[random() % (sizeof extensions / sizeof *extensions)];
    return name;
}

// Opens relative to dirFd, which spares resolving the directory path for each file. An existing
// file is emptied and reused; a failed open ends the program, because a fixture with gaps would
// falsify the measurements.
void createFile(int dirFd, const std::string& name, off_t size, time_t modified, time_t accessed) {
    const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(name.c_str());
        std::exit(1);
    }
    // Sets the length without writing data, so large sizes cost next to no time or disk space on
    // file systems with sparse files.
    if (ftruncate(fd, size) != 0) std::perror("ftruncate");
    // futimens expects the access time first and the modification time second, the reverse of this
    // function's parameters. It has to follow ftruncate, which would itself update the
    // modification time.
    const struct timespec times[2] = {{accessed, 0}, {modified, 0}};
    futimens(fd, times);
    close(fd);
}

// Yields the names of regular files in compareNames order, or an empty list when the directory
// cannot be opened. Names that begin with a dot are left out, which also covers "." and "..".
std::vector<std::string> referenceListing(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return names;
    const int fd = dirfd(dir);
    unsigned long long bytes = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat st;
        // Flag 0 follows symbolic links, so a link to a regular file is listed, while a dangling
        // link fails here and is skipped.
        if (fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        bytes += st.st_size;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    // Stable, so names that compare equal stay in the order readdir gave them.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return compareNames(a.c_str(), b.c_str()) < 0;
    });
    // Keeps the compiler from dropping the size sum, which nothing else reads.
    benchmark::DoNotOptimize(bytes);
    return names;
}

// Takes the values by copy, so sorting leaves the caller's order alone. It needs at least one
// value. Eleven values give the one at index 5; four give the mean of those at indexes 1 and 2.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace {

// Starts the program and waits for it; its exit status, or -1 when it could not be
// started or did not exit normally. usage, when given, gets what the child used.
int spawnAndWait(const std::vector<std::string>& arguments, bool quiet, rusage* usage) {
    // The pointers refer into the strings of arguments, which must stay unchanged until the spawn
    // returns. The first argument is the program, looked up in PATH, so the list may not be empty.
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
    // wait4 reports the usage of this one child, whereas getrusage for children would give a peak
    // over all children waited for so far.
    wait4(pid, &status, 0, usage);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments, bool quiet) {
    return spawnAndWait(arguments, quiet, nullptr);
}

// The time covers starting the process and waiting for its end, not just its own work. The child's
// output is discarded so that terminal speed does not enter the figure.
int runMeasured(const std::vector<std::string>& arguments, double* seconds, long* peakKiB) {
    const auto start = std::chrono::steady_clock::now();
    // Zeroed because a failed start leaves it untouched; the peak then reads 0.
    rusage usage{};
    const int status = spawnAndWait(arguments, true, &usage);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux gives ru_maxrss in KiB, so no conversion is needed.
    if (peakKiB) *peakKiB = usage.ru_maxrss;
    return status;
}

// Each ratio comes from two neighbouring runs, so a slow drift of the machine touches both sides
// alike. ratioMedian is therefore not oursMedian / theirsMedian: times of 1/2, 3/3 and 2/8 give
// ratios 0.5, 1 and 0.25 with median 0.5, while the medians 2 and 3 would give 0.67. rounds must
// be at least 1 for median to have a value.
AlternatingRounds timeAlternately(const std::vector<std::string>& ours,
                                  const std::vector<std::string>& theirs, int rounds) {
    std::vector<double> ratios, oursTimes, theirsTimes;
    AlternatingRounds result;
    for (int round = 0; round < rounds; ++round) {
        double a = 0, b = 0;
        long peak = 0;
        // Swapping the order shares out whatever the first run leaves for the second, such as a
        // warm file cache.
        if (round % 2 == 0) {
            runMeasured(ours, &a, &peak);
            runMeasured(theirs, &b, nullptr);
        } else {
            runMeasured(theirs, &b, nullptr);
            runMeasured(ours, &a, &peak);
        }
        result.oursPeakKiB = std::max(result.oursPeakKiB, peak);
        oursTimes.push_back(a);
        theirsTimes.push_back(b);
        ratios.push_back(a / b);
    }
    result.oursMedian = median(oursTimes);
    result.theirsMedian = median(theirsTimes);
    result.ratioMedian = median(ratios);
    return result;
}

// Returns false for an argument it does not know and leaves both outputs alone, so the caller can
// pass that argument on. The rounds are raised to at least 1, even for text that is no number; a
// caller that starts with 0 can thus tell whether the option was given.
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
    // Goes up two levels from the executable: build-bench/bin/bench_scan leads to
    // build-bench/fixtures.
    return (self.parent_path().parent_path() / "fixtures").string();
}

void buildComparisonDirectories(const std::string& left, const std::string& right,
                                std::size_t files) {
    namespace fs = std::filesystem;
    // The marker lies beside the left directory, not in it, so it does not turn up in listings. It
    // records neither the file count nor the right path, so another count needs another left path.
    const std::string marker = left + ".complete";
    if (fs::exists(marker)) return;
    std::fprintf(stderr, "building %s and %s (%zu files each)...\n", left.c_str(), right.c_str(),
                 files);
    fs::remove_all(left);
    fs::remove_all(right);
    fs::create_directories(left);
    fs::create_directories(right);
    // A fixed seed makes a rebuild produce the same pair of directories. That also depends on the
    // order of the draws in the loop below.
    std::mt19937 random(20240615);
    const int leftFd = open(left.c_str(), O_RDONLY | O_DIRECTORY);
    const int rightFd = open(right.c_str(), O_RDONLY | O_DIRECTORY);
    for (std::size_t i = 0; i < files; ++i) {
        const std::string name = makeName(random, i);
        const off_t size = off_t(random() % 200000);
        const time_t when = time_t(820000000 + random() % 1260000000u);
        createFile(leftFd, name, size, when, when);
        // Six in ten files get a counterpart on the right; the others are matched by an unrelated
        // file, which keeps both directories at the same count. For i = 34: 34 % 10 = 4 gives a
        // counterpart, 34 % 17 = 0 puts its name in capitals, and 34 % 3 = 1 makes it one byte
        // longer and an hour older.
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
    // Written only after all files are in place, so a build cut short starts afresh next time.
    FILE* done = std::fopen(marker.c_str(), "w");
    if (done) std::fclose(done);
}

std::size_t referenceComparison(const std::string& left, const std::string& right) {
    return pairSortedNames(referenceListing(left), referenceListing(right));
}

// Counts matches in one pass over two lists that must both be sorted by compareNames. The smaller
// name advances alone, and equal names advance together, so each name pairs at most once. For {a,
// b, d} and {b, c, d}: a is passed, b pairs, c is passed, d pairs, giving 2. Once either list
// ends, the rest of the other cannot pair.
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

// Directories are numbered level by level as in a heap, with 0 for the top, whose path is empty.
// The path grows from the leaf upwards: with branching 4, 21 has parent 20 / 4 = 5, then 4 / 4 =
// 1, then 0, which gives dir1/dir5/dir21. branching must not be 0.
std::string treeDirectoryPath(const TreeShape& shape, std::size_t i) {
    std::string path;
    while (i != 0) {
        path = "dir" + std::to_string(i) + (path.empty() ? "" : "/" + path);
        i = (i - 1) / shape.branching;
    }
    return path;
}

namespace {

// Ascending numbers create each parent before its children. Only the last component of top is
// created, so its parent must exist. Directories already there are accepted, which lets an
// interrupted build resume.
void makeTreeDirectories(const std::string& top, const TreeShape& shape) {
    mkdir(top.c_str(), 0755);
    for (std::size_t i = 1; i < shape.directories; ++i) {
        const std::string path = top + "/" + treeDirectoryPath(shape, i);
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror(path.c_str());
            std::exit(1);
        }
    }
}

}  // namespace

void buildTreePair(const std::string& left, const std::string& right, const TreeShape& shape,
                   unsigned seed) {
    constexpr time_t kBase = 1700000000;
    // Both trees must carry the marker. Its leading dot keeps it out of listings that skip hidden
    // names.
    const std::string done = "/.built";
    if (access((left + done).c_str(), F_OK) == 0 && access((right + done).c_str(), F_OK) == 0)
        return;
    std::fprintf(stderr, "building two trees of %zu files in %zu directories...\n",
                 shape.directories * shape.filesPerDirectory, shape.directories);
    makeTreeDirectories(left, shape);
    makeTreeDirectories(right, shape);
    std::mt19937 random(seed);
    for (std::size_t d = 0; d < shape.directories; ++d) {
        const std::string relative = treeDirectoryPath(shape, d);
        const std::string l = relative.empty() ? left : left + "/" + relative;
        const std::string r = relative.empty() ? right : right + "/" + relative;
        const int lfd = open(l.c_str(), O_RDONLY | O_DIRECTORY);
        const int rfd = open(r.c_str(), O_RDONLY | O_DIRECTORY);
        if (lfd < 0 || rfd < 0) {
            std::perror(relative.c_str());
            std::exit(1);
        }
        for (std::size_t f = 0; f < shape.filesPerDirectory; ++f) {
            // The index runs on across directories, so a name occurs once in the whole tree. After
            // an interruption the same seed and shape draw the same names again, and createFile
            // overwrites what is there.
            const std::string name = makeName(random, d * shape.filesPerDirectory + f);
            const off_t size = off_t(random() % 5000);
            const time_t when = kBase - time_t(random() % 10000000);
            // Out of 1000: 20 are an hour newer on the left, 15 exist on the left only, 15 on the
            // right only, and the remaining 950 are alike on both sides. The roll is drawn after
            // the other values, so its outcome does not shift later files.
            const unsigned roll = random() % 1000;
            if (roll < 20) {
                createFile(lfd, name, size, when + 3600, when);
                createFile(rfd, name, size, when, when);
            } else if (roll < 35) {
                createFile(lfd, name, size, when, when);
            } else if (roll < 50) {
                createFile(rfd, name, size, when, when);
            } else {
                createFile(lfd, name, size, when, when);
                createFile(rfd, name, size, when, when);
            }
        }
        close(lfd);
        close(rfd);
    }
    for (const std::string& top : {left, right}) {
        const int fd = open((top + done).c_str(), O_WRONLY | O_CREAT, 0644);
        close(fd);
    }
}

void buildMillionFileTrees(const std::string& left, const std::string& right) {
    // 50,000 × 20 makes 1,000,000 names; about 985,000 of them land on each side, as 1.5% go to
    // the other side only.
    buildTreePair(left, right, {50000, 20, 4}, 18);
}

namespace {

// Owns the descriptor and closes it once. A copy would close it a second time, so it is shared
// through ReferenceDirectoryRef: queued subdirectories keep their parent open until the last of
// them has been opened.
struct ReferenceDirectory {
    int fd;
    explicit ReferenceDirectory(int descriptor) : fd(descriptor) {}
    ~ReferenceDirectory() { close(fd); }
};
using ReferenceDirectoryRef = std::shared_ptr<ReferenceDirectory>;

// A directory waiting in the queue: its parent on each side where it is there.
struct ReferenceJob {
    // Null where the directory is missing on that side. For the top job, whose name is empty,
    // these are the two top directories themselves.
    ReferenceDirectoryRef parents[2];
    std::string name;
};

struct ReferenceSide {
    std::vector<std::string> names;        // everything but hidden names, sorted
    std::vector<std::string> directories;  // the subdirectories among them, sorted
};

// Leaves both lists empty when the directory cannot be read. An entry whose fstatat fails still
// counts as a name but is not descended into.
void listReferenceSide(int fd, ReferenceSide* side) {
    side->names.clear();
    side->directories.clear();
    // closedir closes the descriptor it was given, while fd is still needed for fstatat and for
    // opening subdirectories. The duplicate shares its read position with fd, so a descriptor can
    // be listed this way only once without rewinding.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = own >= 0 ? fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0) close(own);
        return;
    }
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') side->names.emplace_back(entry->d_name);
    closedir(dir);
    unsigned long long bytes = 0;
    for (const std::string& name : side->names) {
        struct stat st;
        // Links are not followed, so a link to a directory stays a plain name and cannot lead the
        // walk into a loop.
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) side->directories.push_back(name);
        bytes += st.st_size;
    }
    benchmark::DoNotOptimize(bytes);
    const auto byName = [](const std::string& a, const std::string& b) {
        return compareNames(a.c_str(), b.c_str()) < 0;
    };
    std::sort(side->names.begin(), side->names.end(), byName);
    std::sort(side->directories.begin(), side->directories.end(), byName);
}

class ReferenceTreeWalk {
  public:
    // Serves one run per object, since finished_ and paired_ are not reset. The queue is filled
    // before a thread exists and paired_ is read after all have joined, so neither needs the lock
    // here. With no threads nothing would be walked.
    std::size_t run(const std::string& left, const std::string& right, unsigned threads) {
        ReferenceJob top;
        top.parents[0] = openTop(left);
        top.parents[1] = openTop(right);
        queue_.push_back(std::move(top));
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back([this] { work(); });
        for (std::thread& t : pool) t.join();
        return paired_;
    }

  private:
    static ReferenceDirectoryRef openTop(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd < 0 ? nullptr : std::make_shared<ReferenceDirectory>(fd);
    }

    void work() {
        // Kept across jobs so that the vectors reuse their memory.
        ReferenceSide sides[2];
        std::size_t paired = 0;
        for (;;) {
            ReferenceJob job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return finished_ || !queue_.empty(); });
                // Awake with an empty queue means finished_ is set; jobs still queued are taken
                // first.
                if (queue_.empty()) break;
                job = std::move(queue_.front());
                queue_.pop_front();
                // Counted under the same lock as the removal, so other workers never see an empty
                // queue with no one busy while this job may still produce more.
                ++busy_;
            }
            std::vector<ReferenceJob> found = walk(job, sides, &paired);
            // Lets go of the parents before taking the lock; if this was the last reference, the
            // descriptor is closed here.
            job = ReferenceJob{};
            bool last = false;
            {
                std::lock_guard lock(mutex_);
                for (ReferenceJob& j : found) queue_.push_back(std::move(j));
                // New jobs are queued before this test. Nothing queued and no one busy means no
                // further job can appear, so the walk is over.
                last = --busy_ == 0 && queue_.empty();
                finished_ = finished_ || last;
            }
            // The end must reach all sleepers, or join would wait forever; a single new job needs
            // only one of them.
            if (last || found.size() > 1)
                wake_.notify_all();
            else if (!found.empty())
                wake_.notify_one();
        }
        std::lock_guard lock(mutex_);
        // Each worker adds its own count once on leaving, which avoids taking the lock for it per
        // directory.
        paired_ += paired;
    }

    // Lists both sides of the job's directory and merges them; the subdirectories.
    std::vector<ReferenceJob> walk(const ReferenceJob& job, ReferenceSide* sides,
                                   std::size_t* paired) {
        ReferenceDirectoryRef here[2];
        for (int s = 0; s < 2; ++s) {
            // The lists still hold the previous job's names, and a side that is missing or fails
            // to open must count as empty.
            sides[s].names.clear();
            sides[s].directories.clear();
            if (!job.parents[s]) continue;
            if (job.name.empty()) {
                here[s] = job.parents[s];
            } else {
                // Opening by name from the parent's descriptor avoids resolving the whole path.
                // O_NOFOLLOW refuses a name that has become a link since it was listed.
                const int fd = openat(job.parents[s]->fd, job.name.c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0) continue;
                here[s] = std::make_shared<ReferenceDirectory>(fd);
            }
            listReferenceSide(here[s]->fd, &sides[s]);
        }
        *paired += pairSortedNames(sides[0].names, sides[1].names);
        // The subdirectories of either side, merged by name.
        std::vector<ReferenceJob> found;
        const std::vector<std::string>& a = sides[0].directories;
        const std::vector<std::string>& b = sides[1].directories;
        auto x = a.begin();
        auto y = b.begin();
        while (x != a.end() || y != b.end()) {
            // An exhausted side counts as greater, so the rest of the other is still taken. Left
            // {a, b} and right {b, c} give three jobs: a with the left parent only, b with both, c
            // with the right only.
            const int order = x == a.end()   ? 1
                              : y == b.end() ? -1
                                             : compareNames(x->c_str(), y->c_str());
            ReferenceJob next;
            next.name = order <= 0 ? *x : *y;
            if (order <= 0) next.parents[0] = here[0], ++x;
            if (order >= 0) next.parents[1] = here[1], ++y;
            found.push_back(std::move(next));
        }
        return found;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<ReferenceJob> queue_;
    // Jobs taken from the queue whose subdirectories have not been queued yet; guarded by mutex_,
    // as are queue_, finished_ and paired_ while workers run.
    unsigned busy_ = 0;
    bool finished_ = false;
    std::size_t paired_ = 0;
};

}  // namespace

std::size_t referenceTreeComparison(const std::string& left, const std::string& right,
                                    unsigned threads) {
    // At least one thread, as a walk without workers would return 0.
    return ReferenceTreeWalk().run(left, right, std::max(1u, threads));
}
