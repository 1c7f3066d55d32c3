// Deleting to the trash as the freedesktop.org trash standard has it, so that a
// file manager can restore what Folvex deleted.
//
// A file on the file system of the home trash ($XDG_DATA_HOME/Trash) goes there; a
// file on another file system goes to the trash at the top of that file system:
// $topdir/.Trash/$uid when the administrator made $topdir/.Trash (a sticky directory,
// not a link), else $topdir/.Trash-$uid, made when missing. The file is only ever
// renamed into a trash of its own file system, never copied across devices.
//
// A trash is taken only when it is the user's own: a real directory (not a link) that
// the user owns and nobody else may write to, or the administrator's sticky .Trash.
// Anyone who could write to a trash could swap its files/ for a link and have the
// user's files renamed wherever they like.
#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/failure_reason.h"
#include "platform/files.h"
#include "platform/translation.h"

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

// File systems whose modes are set by the mount, not kept per file: a trash there
// cannot be given mode 0700, so one that no group or other may write to is taken.
bool modesComeFromTheMount(const std::string& path) {
    struct statfs fs;
    if (::statfs(path.c_str(), &fs) != 0) return false;
    constexpr long kExfatMagic = 0x2011BAB0;
    constexpr long kFuseMagic = 0x65735546;
    return fs.f_type == MSDOS_SUPER_MAGIC || fs.f_type == kExfatMagic || fs.f_type == kFuseMagic;
}

// How closely a directory of ours is checked: the home trash lies in the user's own
// home, a trash at the top of a mounted file system among other users' files.
enum class Check { owner, ownerAndMode };

// Whether an existing entry is a directory of this user's own: not a link, owned by
// the user, and (at the top of a mounted file system) writable by nobody else.
bool isOwnDirectory(const std::string& path, const struct stat& st, Check check) {
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if (check == Check::owner || (st.st_mode & 077) == 0) return true;
    return (st.st_mode & 022) == 0 && modesComeFromTheMount(path);
}

// Whether the directory could be made by this user, with the directories a delete
// would make before it: its nearest existing ancestor is a directory the user may
// write to. The probe's answer for a missing directory.
bool couldMake(const std::string& path) {
    std::string parent = path;
    do {
        parent = parentOf(parent);
        struct stat st;
        if (::stat(parent.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) && ::access(parent.c_str(), W_OK | X_OK) == 0;
        if (errno != ENOENT) return false;
    } while (parent != "/");
    return false;
}

// A directory of ours: made when missing (with its parents, for the home trash), and
// taken only when it is a directory of the user's own. A probe makes nothing and
// answers whether the directory is there and ours or could be made.
bool ownDirectory(const std::string& path, bool withParents, bool probe,
                  Check check = Check::ownerAndMode) {
    struct stat st;
    if (probe) {
        if (::lstat(path.c_str(), &st) == 0) return isOwnDirectory(path, st, check);
        return errno == ENOENT && couldMake(path);
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (!(withParents && errno == ENOENT && path != "/")) return false;
        if (!ownDirectory(parentOf(path), true, false, Check::owner)) return false;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!isOwnDirectory(path, st, check)) {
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

// Whether the path lies on the device; a missing path (a probe makes nothing) lies
// where its nearest existing ancestor does.
bool onDevice(std::string path, dev_t device) {
    struct stat st;
    while (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT || path == "/") return false;
        path = parentOf(path);
    }
    return st.st_dev == device;
}

// The trash directory (holding files/ and info/) for a file on the device, "" when
// none can be used; errno then tells why. A probe makes nothing.
std::string trashFor(const std::string& directory, dev_t device, bool probe) {
    const std::string home = homeTrash();
    if (!home.empty()) {
        // The home trash is the one whose file system the file shares; its parent may
        // have to be made first to find out.
        const std::string dataHome = parentOf(home);
        if (ownDirectory(dataHome, true, probe, Check::owner) && onDevice(dataHome, device))
            return ownDirectory(home, false, probe, Check::owner) ? home : std::string();
    }
    const std::string top = topDirectoryOf(directory, device);
    const std::string uid = std::to_string(::getuid());
    const std::string shared = (top == "/" ? std::string() : top) + "/.Trash";
    struct stat st;
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        st.st_dev == device) {
        const std::string mine = shared + "/" + uid;
        if (ownDirectory(mine, false, probe) && onDevice(mine, device)) return mine;
    }
    const std::string mine = shared + "-" + uid;
    if (ownDirectory(mine, false, probe) && onDevice(mine, device)) return mine;
    if (errno == 0 || errno == ENOENT) errno = EPERM;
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

// Renames the file into files/ without replacing what is there: a file put there
// after its name was claimed is somebody's deleted file too. 0 or -1 with errno.
int moveIntoTrash(const char* path, const std::string& trashed) {
    if (::renameat2(AT_FDCWD, path, AT_FDCWD, trashed.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    // A file system without the flag: a hard link never replaces, then the old name goes.
    if (::link(path, trashed.c_str()) == 0) {
        if (::unlink(path) == 0) return 0;
        const int error = errno;
        ::unlink(trashed.c_str());
        errno = error;
        return -1;
    }
    if (errno == EEXIST) return -1;
    struct stat st;
    if (::lstat(trashed.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(path, trashed.c_str());
}

void setNoTrashReason(int error) {
    setFailureReasonFromErrno(error);
    const std::string reason = formatTranslated("no trash can be used on its file system (%s)",
                                                lastFailureReason().c_str());
    setFailureReason(reason.c_str());
}

// The checks both the delete and the probe make: the same files as DosDelete
// (regular files and links to them, never a read-only one), and directories. entry is
// the file's own entry; a link goes to the trash as the link.
APIRET checkTrashable(PCSZ path, struct stat* entry) {
    if (!path || path[0] != '/') {
        setFailureReasonFromErrno(EINVAL);
        return ERROR_INVALID_PARAMETER;
    }
    struct stat file;
    if (::lstat(path, entry) != 0) {
        setFailureReasonFromErrno(errno);
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    }
    // A directory itself (never a link to one) goes as one entry, restorable whole.
    if (S_ISDIR(entry->st_mode)) return NO_ERROR;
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
    return NO_ERROR;
}

}  // namespace

APIRET DosQueryTrash(PCSZ path) {
    struct stat entry;
    if (const APIRET rc = checkTrashable(path, &entry)) return rc;
    errno = 0;
    const std::string trash = trashFor(parentOf(path), entry.st_dev, /*probe=*/true);
    const Check check = trash == homeTrash() ? Check::owner : Check::ownerAndMode;
    if (trash.empty() || !ownDirectory(trash + "/files", false, true, check) ||
        !ownDirectory(trash + "/info", false, true, check)) {
        setNoTrashReason(errno ? errno : EPERM);
        return ERROR_NO_TRASH;
    }
    return NO_ERROR;
}

APIRET DosDeleteToTrash(PCSZ path, PCSZ shownPath) {
    struct stat entry;
    if (const APIRET rc = checkTrashable(path, &entry)) return rc;
    if (!shownPath || shownPath[0] != '/') shownPath = path;

    const std::string original = shownPath;
    errno = 0;
    const std::string trash = trashFor(parentOf(original), entry.st_dev, /*probe=*/false);
    const Check check = trash == homeTrash() ? Check::owner : Check::ownerAndMode;
    if (trash.empty() || !ownDirectory(trash + "/files", false, false, check) ||
        !ownDirectory(trash + "/info", false, false, check)) {
        setNoTrashReason(errno);
        return ERROR_NO_TRASH;
    }
    const std::string name = claimTrashName(trash, nameOf(original), original);
    if (name.empty()) {
        setNoTrashReason(errno);
        return ERROR_NO_TRASH;
    }
    if (moveIntoTrash(path, trash + "/files/" + name) != 0) {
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
