#include "platform/tree_listing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/files.h"

namespace {

// A link is looked at a second time, through it: a link to a file counts as that
// file, one to a directory stays a link, a dangling one is nothing.
void lookUp(int directory, const char* name, TreeListedEntry* entry) {
    struct stat st;
    if (fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISLNK(st.st_mode)) {
        entry->isLink = true;
        if (fstatat(directory, name, &st, 0) != 0) return;
        if (S_ISDIR(st.st_mode)) {
            entry->kind = TreeListedKind::directoryLink;
            return;
        }
    }
    if (S_ISDIR(st.st_mode))
        entry->kind = TreeListedKind::directory;
    else if (S_ISREG(st.st_mode))
        entry->kind = TreeListedKind::file;
    else
        return;
    entry->mode = std::uint32_t(st.st_mode & 07777);
    entry->size = entry->kind == TreeListedKind::file ? ULONGLONG(st.st_size) : 0;
    entry->modifiedSeconds = st.st_mtim.tv_sec;
    entry->modifiedNs = LONGLONG(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

TreeDirectory::~TreeDirectory() {
    if (descriptor_ >= 0) close(descriptor_);
}

bool TreeDirectory::identity(ULONGLONG* device, ULONGLONG* inode) const {
    struct stat st;
    if (fstat(descriptor_, &st) != 0) return false;
    *device = ULONGLONG(st.st_dev);
    *inode = ULONGLONG(st.st_ino);
    return true;
}

int openTreeTop(const std::string& path, TreeDirectoryRef* directory) {
    if (path.size() > kMaxPathLength) return ENAMETOOLONG;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    *directory = std::make_shared<TreeDirectory>(fd);
    return NO_ERROR;
}

int openTreeSubdirectory(const TreeDirectory& parent, const char* name,
                         TreeDirectoryRef* directory) {
    const int fd =
        openat(parent.descriptor(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    *directory = std::make_shared<TreeDirectory>(fd);
    return NO_ERROR;
}

int listTreeDirectory(const TreeDirectory& directory, ListedNameFilter keep, void* context,
                      TreeListing* listing) {
    listing->clear();
    // The stream gets a descriptor of its own: closing it must not close the shared one.
    const int fd = fcntl(directory.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return errno;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        const int error = errno;
        close(fd);
        return error;
    }
    // A duplicate shares the offset: start from the top whoever read before.
    rewinddir(dir);
    int rc = 0;
    for (;;) {
        errno = 0;
        const dirent* found = readdir(dir);
        if (!found) {
            rc = errno;
            break;
        }
        const char* name = found->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (!keep(name, found->d_type, context)) continue;
        const std::size_t length = std::strlen(name);
        if (length > kMaxNameLength) continue;
        TreeListedEntry entry;
        entry.nameStart = std::uint32_t(listing->names.size());
        listing->names.insert(listing->names.end(), name, name + length + 1);
        listing->entries.push_back(entry);
    }
    // The look-ups go in one run after the reading, while the directory's inodes are
    // still warm, as the one-level search does per batch.
    for (TreeListedEntry& entry : listing->entries)
        lookUp(directory.descriptor(), listing->name(entry), &entry);
    closedir(dir);
    return rc;
}

bool typeIsSurelyNotDirectory(unsigned char type) {
    return type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN;
}

bool typeIsSurelyDirectory(unsigned char type) {
    return type == DT_DIR;
}

std::string treeErrorText(int error) {
    if (treeErrorIsGone(error)) return "it is gone or no longer a directory";
    return std::strerror(error);
}

bool treeErrorIsGone(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

void raiseOpenFileLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    });
}
