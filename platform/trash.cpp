// Deleting to the trash as the freedesktop.org trash standard has it, so that a
// file manager can restore what Folvex deleted.
//
// A file on the file system of the home trash ($XDG_DATA_HOME/Trash) goes there; a
// file on another file system goes to the trash at the top of that file system:
// $topdir/.Trash/$uid when the administrator made $topdir/.Trash (a sticky directory,
// not a link), else $topdir/.Trash-$uid, made when missing. The file is only ever
// renamed into a trash of its own file system, never copied across devices.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/failure_reason.h"
#include "platform/files.h"

namespace {

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A directory of ours: made when missing (with its parents, for the home trash), and
// taken only when it is a real directory, not a link, that this user owns.
bool ownDirectory(const std::string& path, bool withParents) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (!(withParents && errno == ENOENT && path != "/")) return false;
        if (!ownDirectory(parentOf(path), true)) return false;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        errno = EPERM;
        return false;
    }
    return true;
}

std::string homeTrash() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') return std::string(dataHome) + "/Trash";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return std::string(home) + "/.local/share/Trash";
}

// The mount point of the file system the directory lies on: the highest directory
// above it on the same device.
std::string topDirectoryOf(const std::string& directory, dev_t device) {
    std::string top = directory;
    while (top != "/") {
        const std::string parent = parentOf(top);
        struct stat st;
        if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
        top = parent;
    }
    return top;
}

bool onDevice(const std::string& path, dev_t device) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == device;
}

// The trash directory (holding files/ and info/) for a file on the device, "" when
// none can be used; errno then tells why.
std::string trashFor(const std::string& directory, dev_t device) {
    const std::string home = homeTrash();
    if (!home.empty()) {
        // The home trash is the one whose file system the file shares; its parent may
        // have to be made first to find out.
        const std::string dataHome = parentOf(home);
        if (ownDirectory(dataHome, true) && onDevice(dataHome, device))
            return ownDirectory(home, false) ? home : std::string();
    }
    const std::string top = topDirectoryOf(directory, device);
    const std::string uid = std::to_string(::getuid());
    const std::string shared = (top == "/" ? std::string() : top) + "/.Trash";
    struct stat st;
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        st.st_dev == device) {
        const std::string mine = shared + "/" + uid;
        if (ownDirectory(mine, false) && onDevice(mine, device)) return mine;
    }
    const std::string mine = shared + "-" + uid;
    if (ownDirectory(mine, false) && onDevice(mine, device)) return mine;
    return {};
}

// The path as the trash info holds it: bytes outside the unreserved set and '/'
// written as %XX, so any name (blanks, '%', non-UTF-8 bytes) comes back unchanged.
std::string percentEncoded(const std::string& path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' ||
                           c == '~';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// Claims a name in the trash by creating its info file (O_EXCL, so two programs
// trashing at once never take the same name) and writes the restore information.
// Returns the name, or "" with errno set.
std::string claimTrashName(const std::string& trash, const std::string& name,
                           const std::string& originalPath) {
    const std::string info = "[Trash Info]\nPath=" + percentEncoded(originalPath) +
                             "\nDeletionDate=" + deletionDate() + "\n";
    for (int attempt = 1; attempt < 10000; ++attempt) {
        std::string candidate = name;
        if (attempt > 1) {
            // The number goes before the extension, as file managers show it.
            const std::size_t dot = name.rfind('.');
            const std::string suffix = " " + std::to_string(attempt);
            if (dot != std::string::npos && dot > 0)
                candidate = name.substr(0, dot) + suffix + name.substr(dot);
            else
                candidate = name + suffix;
            if (candidate.size() + 10 > kMaxNameLength) candidate = std::to_string(attempt);
        }
        const std::string infoPath = trash + "/info/" + candidate + ".trashinfo";
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST || errno == ENAMETOOLONG) continue;
            return {};
        }
        struct stat st;
        // A file left in files/ without its info still owns its name.
        const bool taken = ::lstat((trash + "/files/" + candidate).c_str(), &st) == 0;
        const bool written = !taken && writeAll(fd, info) && ::fsync(fd) == 0;
        const int error = errno;
        ::close(fd);
        if (written) return candidate;
        ::unlink(infoPath.c_str());
        if (!taken) {
            errno = error;
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

void setNoTrashReason(int error) {
    setFailureReasonFromErrno(error);
    setFailureReason(
        ("no trash can be used on its file system (" + lastFailureReason() + ")").c_str());
}

}  // namespace

APIRET DosDeleteToTrash(PCSZ path) {
    if (!path || path[0] != '/') {
        setFailureReasonFromErrno(EINVAL);
        return ERROR_INVALID_PARAMETER;
    }
    struct stat entry, file;
    if (::lstat(path, &entry) != 0) {
        setFailureReasonFromErrno(errno);
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    }
    // The same files as DosDelete: regular files and links to them, never a read-only
    // one; a link goes to the trash as the link.
    if (::stat(path, &file) != 0) {
        if (errno == ENOENT)
            setFailureReason("the link points to nothing");
        else
            setFailureReasonFromErrno(errno);
        return ERROR_ACCESS_DENIED;
    }
    if (!S_ISREG(file.st_mode)) {
        setFailureReason("it is not a regular file");
        return ERROR_ACCESS_DENIED;
    }
    if ((file.st_mode & 0222) == 0) {
        setFailureReason("the file is read-only");
        return ERROR_ACCESS_DENIED;
    }

    const std::string original = path;
    const std::string trash = trashFor(parentOf(original), entry.st_dev);
    if (trash.empty() || !ownDirectory(trash + "/files", false) ||
        !ownDirectory(trash + "/info", false)) {
        setNoTrashReason(errno);
        return ERROR_NO_TRASH;
    }
    const std::string name = claimTrashName(trash, nameOf(original), original);
    if (name.empty()) {
        setNoTrashReason(errno);
        return ERROR_NO_TRASH;
    }
    if (::rename(path, (trash + "/files/" + name).c_str()) != 0) {
        const int error = errno;
        ::unlink((trash + "/info/" + name + ".trashinfo").c_str());
        if (error == EXDEV) {
            setNoTrashReason(error);
            return ERROR_NO_TRASH;
        }
        setFailureReasonFromErrno(error);
        return error == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    }
    return NO_ERROR;
}
