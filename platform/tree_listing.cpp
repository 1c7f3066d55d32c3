/*
 * Walks a directory tree by descriptor: the top is opened by its path, each directory below it by
 * its name relative to its parent's descriptor. Listing a directory first reads its records in
 * blocks and copies the kept names, then looks each one up relative to the same descriptor. The
 * read position belongs to the shared descriptor, so two listings of one directory must not run at
 * once. Failures come back as errno values.
 */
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
#include "platform/translation.h"

namespace {

// A directory's records as getdents64 gives them.
struct DirectoryRecord {
    std::uint64_t inode;
    std::int64_t offset;
    // The whole record's size, so the step to the next one; the name's own length has to be
    // measured.
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Room for a few hundred records: most directories come in one read.
constexpr std::size_t kReadRoom = 64 * 1024;

// A link is looked at a second time, through it: a link to a file counts as that
// file, one to a directory stays a link, a dangling one is nothing.
void lookUp(int directory, const char* name, TreeListedEntry* entry) {
    struct stat st;
    // A name that vanished since the reading keeps the entry's defaults: it stays listed, with
    // kind other and zero fields.
    if (fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISLNK(st.st_mode)) {
        // Set before the second look, so that a dangling link is still marked as a link.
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
    // For example, 2 s and 5 ns give 2000000005.
    entry->modifiedNs = LONGLONG(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    entry->device = ULONGLONG(st.st_dev);
    entry->inode = ULONGLONG(st.st_ino);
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
    // A link put in the directory's place after the listing makes this fail instead of leading the
    // walk elsewhere.
    const int fd =
        openat(parent.descriptor(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    *directory = std::make_shared<TreeDirectory>(fd);
    return NO_ERROR;
}

int listTreeDirectory(TreeDirectory& directory, ListedNameFilter keep, void* context,
                      TreeListing* listing) {
    listing->clear();
    if (!listing->readRoom) listing->readRoom = std::make_unique<char[]>(kReadRoom);
    const int fd = directory.descriptor();
    // Listed a second time, it starts again from the top.
    if (directory.read_ && lseek(fd, 0, SEEK_SET) < 0) return errno;
    // Set before the first read, so that a listing that fails halfway is also rewound next time.
    directory.read_ = true;
    char* const room = listing->readRoom.get();
    int rc = 0;
    for (;;) {
        const ssize_t got = getdents64(fd, room, kReadRoom);
        if (got <= 0) {
            if (got < 0) rc = errno;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* record = reinterpret_cast<const DirectoryRecord*>(room + at);
            // Moved on before the filters, since each continue below must already stand at the
            // next record.
            at += record->length;
            const char* name = record->name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            if (!keep(name, record->type, context)) continue;
            const std::size_t length = std::strlen(name);
            if (length > kMaxNameLength) continue;
            TreeListedEntry entry;
            // An offset, because names may move as it grows: after "ab" with its zero, the next
            // name starts at 3.
            entry.nameStart = std::uint32_t(listing->names.size());
            listing->names.insert(listing->names.end(), name, name + length + 1);
            listing->entries.push_back(entry);
        }
    }
    // The look-ups go in one run after the reading, while the directory's inodes are
    // still warm, as the one-level search does per batch.
    for (TreeListedEntry& entry : listing->entries) lookUp(fd, listing->name(entry), &entry);
    return rc;
}

bool typeIsSurelyNotDirectory(unsigned char type) {
    // An unknown type may be a directory and a link may lead to one, so neither is ruled out.
    return type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN;
}

bool typeIsSurelyDirectory(unsigned char type) {
    return type == DT_DIR;
}

std::string treeErrorText(int error) {
    if (treeErrorIsGone(error)) return TEXT_NOOP("it is gone or no longer a directory");
    return std::strerror(error);
}

bool treeErrorIsGone(int error) {
    // ELOOP belongs here because opening a link with O_NOFOLLOW can report it.
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

void raiseOpenFileLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit limit{};
        // Failure is not reported: the process then goes on with the limit it had.
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    });
}
