/*
 * Builds a real directory tree for one test and removes it when the object is destroyed. The
 * constructor makes a uniquely named root under the temporary directory, and path() places each
 * relative name beneath it for the functions that add files, directories, links and FIFOs. The
 * destructor works with error codes instead of exceptions, so a cleanup failure does not throw out
 * of it.
 */
#include "tests/support/temp_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

TreeFile fileOf(std::string path, std::uint64_t size, std::time_t mtime) {
    TreeFile file;
    file.path = std::move(path);
    file.size = size;
    file.mtime = mtime;
    return file;
}

TempTree::TempTree() {
    // mkdtemp replaces the six X in place, so the template must be a writable string; afterwards
    // tmpl holds the real name.
    std::string tmpl = (fs::temp_directory_path() / "folvex-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
}

TempTree::~TempTree() {
    std::error_code ec;
    // Tests leave read-only files and closed directories behind: open them up first.
    for (auto it = fs::recursive_directory_iterator(
             root_, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // chmod follows links, so a link is passed over here. A closed directory is opened before
        // increment() tries to descend into it.
        if (!it->is_symlink()) chmod(it->path().c_str(), 0755);
    }
    chmod(root_.c_str(), 0755);
    for (auto& entry : fs::directory_iterator(root_, ec)) chmod(entry.path().c_str(), 0755);
    fs::remove_all(root_, ec);
}

std::string TempTree::path(const std::string& relative) const {
    return relative.empty() ? root_ : root_ + "/" + relative;
}

void TempTree::addFile(const TreeFile& file) {
    const std::string full = path(file.path);
    fs::create_directories(fs::path(full).parent_path());
    // Opened as 0600 so that the data can be written even when the wanted mode is read-only; the
    // final mode comes last.
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + full);
    if (!file.content.empty()) {
        if (::write(fd, file.content.data(), file.content.size()) != ssize_t(file.content.size()))
            throw std::runtime_error("cannot write " + full);
    } else if (file.size > (1u << 20) && !file.dense) {
        // Extending by ftruncate leaves a hole. A file of exactly 1 MiB does not come here and is
        // written out.
        if (ftruncate(fd, off_t(file.size)) != 0) throw std::runtime_error("cannot size " + full);
    } else if (file.size > 0) {
        const std::string block(std::min<std::uint64_t>(file.size, 1u << 20), 'x');
        for (std::uint64_t done = 0; done < file.size;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(block.size(), file.size - done));
            if (::write(fd, block.data(), n) != ssize_t(n))
                throw std::runtime_error("cannot write " + full);
            done += n;
        }
    }
    ::close(fd);
    // Set after the writing, which would itself move the modification time.
    if (file.mtime != 0) {
        struct timespec times[2] = {{file.mtime, 0}, {file.mtime, 0}};
        utimensat(AT_FDCWD, full.c_str(), times, 0);
    }
    chmod(full.c_str(), file.mode);
}

void TempTree::addFiles(const std::vector<TreeFile>& files) {
    for (const auto& f : files) addFile(f);
}

void TempTree::addDirectory(const std::string& relative, mode_t mode) {
    fs::create_directories(path(relative));
    chmod(path(relative).c_str(), mode);
}

void TempTree::addSymlink(const std::string& relative, const std::string& target) {
    fs::create_directories(fs::path(path(relative)).parent_path());
    if (symlink(target.c_str(), path(relative).c_str()) != 0)
        throw std::runtime_error("cannot link " + relative);
}

void TempTree::addFifo(const std::string& relative) {
    if (mkfifo(path(relative).c_str(), 0644) != 0) throw std::runtime_error("cannot mkfifo");
}

std::string TempTree::subdirectory(const std::string& relative) {
    addDirectory(relative);
    return path(relative);
}

std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}
