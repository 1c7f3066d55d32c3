// File-system services: current directory, directory search, copy, move, delete,
// file and path information.
//
// Paths are Linux paths: "/" is the only root and no other path ends in "/". Text is
// never cut: a path longer than kMaxPathLength or a name longer than kMaxNameLength is
// refused with ERROR_FILENAME_EXCED_RANGE.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/threads.h"
#include "platform/types.h"

constexpr ULONG ERROR_FILE_NOT_FOUND = 2;
constexpr ULONG ERROR_PATH_NOT_FOUND = 3;
constexpr ULONG ERROR_ACCESS_DENIED = 5;
constexpr ULONG ERROR_NOT_SAME_DEVICE = 17;
constexpr ULONG ERROR_NO_MORE_FILES = 18;
constexpr ULONG ERROR_NOT_DOS_DISK = 26;
constexpr ULONG ERROR_SHARING_VIOLATION = 32;
constexpr ULONG ERROR_BUFFER_OVERFLOW = 111;
constexpr ULONG ERROR_DISK_FULL = 112;
constexpr ULONG ERROR_FILENAME_EXCED_RANGE = 206;
constexpr ULONG ERROR_OPEN_FAILED = 110;
constexpr ULONG ERROR_GEN_FAILURE = 31;
constexpr ULONG ERROR_INVALID_LEVEL = 124;
constexpr ULONG ERROR_BUSY = 170;
constexpr ULONG ERROR_INTERRUPT = 95;
// No trash can take the file (ours: the original platform had no trash).
constexpr ULONG ERROR_NO_TRASH = 0x8001;

// A date broken into its fields. The search delivers the year counted from 1980
// (modulo 2^16, so 1970 is 0xFFF6); the directory scan converts it to years since
// 1900. Sixteen bits hold every year a file can carry.
struct FDATE {
    UCHAR day;    // 1-31
    UCHAR month;  // 1-12
    USHORT year;
};
struct FTIME {
    UCHAR twosecs;  // seconds / 2, 0-29
    UCHAR minutes;
    UCHAR hours;
};

constexpr ULONG FILE_NORMAL = 0x0000;
constexpr ULONG FILE_READONLY = 0x0001;
constexpr ULONG FILE_HIDDEN = 0x0002;
constexpr ULONG FILE_SYSTEM = 0x0004;
constexpr ULONG FILE_DIRECTORY = 0x0010;
constexpr ULONG FILE_ARCHIVED = 0x0020;
// Set by a search on an entry whose name is a symbolic link; never set on a file.
constexpr ULONG FILE_LINK = 0x0400;
constexpr ULONG MUST_HAVE_DIRECTORY = 0x1000;

constexpr ULONG FIL_STANDARD = 1;

struct FILEFINDBUF3 {
    ULONG oNextEntryOffset;
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    // The last write to the nanosecond since the epoch (UTC), as the file system
    // keeps it: the packed fields above cannot tell 1.99 s from 2 s.
    LONGLONG nsLastWrite;
    ULONGLONG cbFile;
    ULONGLONG cbFileAlloc;
    ULONG attrFile;
    UCHAR cchName;
    CHAR achName[kMaxNameLength + 1];
};

struct FILESTATUS3 {
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONGLONG cbFile;
    ULONGLONG cbFileAlloc;
    ULONG attrFile;
};

// Breaks a time into the fields above, in local time (year counted from 1980), as
// localtime_r does; each thread keeps the offsets it found per day.
void timeToFileDate(LONGLONG secondsSinceEpoch, FDATE* date, FTIME* time);
// The kept offsets are dropped, so that conversions from now on follow a zone that
// changed: a listing starts with this.
void forgetLocalTimeDays();

// ---- current directory ---------------------------------------------------------
// There are no drives: the default disk has nothing to do and always succeeds.
APIRET DosSetDefaultDisk(ULONG drive);
APIRET DosSetCurrentDir(PCSZ path);
// The drive number is always 3 and the map holds only that drive.
APIRET DosQueryCurrentDisk(ULONG* drive, ULONG* driveMap);
// The current directory without its leading "/" (empty at the root).
APIRET DosQueryCurrentDir(ULONG drive, PCHAR buffer, ULONG* cbBuffer);
std::string queryCurrentDirectory();  // full path, "/" at the root
// Whether path names a directory that could be made current (it exists, is a
// directory or a link to one, and may be searched), without making it current.
bool canEnterDirectory(const std::string& path);

// True when the directory is far away: on a network or FUSE file system, or answering
// look-ups of itself slower than a local disk does. Each call costs a few round trips
// there; never call it on the main thread.
bool isFarDirectory(const std::string& path);
// The same for a directory held open.
bool isFarDirectory(int descriptor);

// ---- directory search ----------------------------------------------------------
// pattern is a directory joined to a mask ("/data/ *.txt" without the blank); the mask
// takes '*' and '?' over the whole name, ASCII letters folded, everything else literal.
// Attribute 0 (FILE_NORMAL) finds regular files (a link to a regular file counts as
// that file) whose names do not begin with '.'; MUST_HAVE_DIRECTORY | FILE_DIRECTORY
// finds directories (and links to them), "." and ".." among them, no other dot-names.
// Each search has a handle of its own; one entry per call.
constexpr HDIR HDIR_CREATE = static_cast<HDIR>(-1);
APIRET DosFindFirst(PCSZ pattern, HDIR* hdir, ULONG attributes, PVOID buffer, ULONG cbBuffer,
                    ULONG* count, ULONG level);
// The same search with the directory and the mask apart. The mask is taken as it
// stands: a '/' in it is an ordinary character, which no name holds, so the search
// never lists another directory than the one named.
APIRET findFirstInDirectory(PCSZ directory, PCSZ mask, HDIR* hdir, ULONG attributes,
                            PVOID buffer, ULONG cbBuffer, ULONG* count, ULONG level);
APIRET DosFindNext(HDIR hdir, PVOID buffer, ULONG cbBuffer, ULONG* count);
APIRET DosFindClose(HDIR hdir);
// The mask rule on its own, for callers and tests.
bool matchesFileMask(const char* name, const char* mask);

// What a file search passed over among the names that match its mask: so that a
// comparison can say what it did not look at. Folvex's own temporaries are not counted.
struct SkippedEntries {
    ULONG directories = 0;  // subdirectories and links to them
    ULONG hidden = 0;       // names that begin with '.'
    ULONG others = 0;       // devices, sockets, FIFOs, dangling links
};
// The counts of the last search on the calling thread that ended: closed, or over at
// its first call because nothing fit. Complete when that search had found no more files.
SkippedEntries lastSearchSkipped();

// ---- copy, move, delete ----------------------------------------------------------
constexpr ULONG DCPY_EXISTING = 0x0001;
// What a listing saw at the source, checked as the copy opens it ("the file changed
// since it was listed" otherwise): a file is read without following a link that took
// its place; a link must still be a link.
constexpr ULONG DCPY_LISTED_FILE = 0x0100;
constexpr ULONG DCPY_LISTED_LINK = 0x0200;
// Copies content, permission bits and last-write and last-access times into a
// temporary file beside the target, then renames it over the target: a failure
// leaves the old target whole and no temporary file. A read-only target (no write
// bit at all) is never replaced, and neither is anything that is not a regular file;
// the source must be a regular file (a link to one counts as that file). Without
// DCPY_EXISTING an existing target is not replaced. A target that is a link is
// replaced as an entry: the file it pointed to stays as it was. A target that is the
// source itself (the same file reached by another path) is refused, and so is a copy
// whose source changed size, last-write or change time while it was read ("the
// source changed while it was copied").
APIRET DosCopy(PCSZ source, PCSZ target, ULONG options);

// Copies made durable together, at the cost of one sync for the whole group instead of
// one per file. Each copy is prepared into a temporary file beside its target (content
// with its holes, permission bits, exact times; the same refusals as DosCopy), then
// the whole group is made durable, then each copy is put in its target's place in the
// caller's order. After a crash at any moment a target is its old file or the whole
// new one. A copy not committed leaves nothing: an unnamed temporary file vanishes
// with its descriptor; where the file system has none, the named one (".folvex-*.tmp",
// hidden) is removed by discard, and one left by a killed process is removed by the
// next group that copies into its directory. A temporary file is locked (flock) by its
// writer for its whole life, so only those whose writer is gone are removed.
//
// Where the source's or the target's directory is far away (isFarDirectory), every call
// is a round trip: there the copies after a group's first are prepared and synced on
// helper threads, several files in flight, while the caller asks for more. Their
// results come with commit, in the caller's order, as for the others.
class CopyGroup {
  public:
    CopyGroup();
    ~CopyGroup();  // discards what was not committed
    CopyGroup(const CopyGroup&) = delete;
    CopyGroup& operator=(const CopyGroup&) = delete;

    // Called now and then while one file's content is copied, with the bytes of the
    // file done so far.
    using Progress = std::function<void(ULONGLONG bytesDone)>;
    // Asked between steps of 1 MiB while a file's content is copied; false stops that
    // copy with ERROR_INTERRUPT, its temporary file gone and its target as it was.
    using KeepGoing = std::function<bool()>;
    void setKeepGoing(KeepGoing keepGoing);

    // True when a further file of this size should go into the next group: the group
    // holds as many open files or as many bytes as one sync should cover. An empty
    // group is never full. A copy that goes to a helper counts the size given here
    // until its own is known.
    bool full(ULONGLONG nextSize) const;
    // True when the copy of source must wait until the copies before it are in place,
    // because it could read what one of them writes: source is a symbolic link (its
    // file may be a target of the group, or not be there yet), is missing, or is the
    // very file an earlier copy of the group replaces (one directory on both sides).
    // Where copies go several at once it is false without a look: the copy's own
    // preparation finds out, and then waits for its commit.
    bool readsFromGroup(PCSZ source) const;
    // Prepares the next copy; its index is the number of copies prepared before it.
    // A failure is also kept for commit. A copy that reads from the group is read at
    // its commit, once the copies before it are in place. One handed to a helper
    // gives NO_ERROR here, and its result at commit; progress is told only for a copy
    // prepared at once (a group's first, or any given a progress function).
    APIRET prepare(PCSZ source, PCSZ target, ULONG options, const Progress& progress = {});
    // True when copies of this group went to helpers (a side is far away).
    bool manyInFlight() const;
    // Makes every prepared copy durable, once the helpers are done with theirs; a copy
    // that could not be synced fails.
    void makeDurable();
    // Puts the prepared copy in its target's place and gives its result: the error of
    // its prepare or sync, or of the replacing itself. durableName also syncs the
    // directory, so that the new name survives a crash (before a move deletes its
    // source).
    APIRET commit(std::size_t index, bool durableName = false);
    // Forgets every copy of the group; those not committed leave nothing behind. Copies
    // still on a helper stop at their next step and are waited for.
    void discard();
    std::size_t size() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// For tests: false makes every copy use a named temporary file, as on a file system
// without unnamed ones (vfat, exFAT, NFS, many FUSE ones).
void setUnnamedTemporaryFilesAllowed(bool allowed);

// For tests: true makes copy groups keep several files in flight on any disk, as where
// a side is far away.
void setCopiesInFlightEverywhere(bool everywhere);

// For tests: a hook called as a copy is put in its target's place, right before the
// step that gives the target its name (beforePublish), and on a file system with
// neither RENAME_NOREPLACE nor hard links once the O_EXCL placeholder is made and
// before the copy is renamed over it (placeholderMade). Set only while no copy runs;
// an empty function removes it.
enum class PublishStep { beforePublish, placeholderMade };
void setPublishHook(std::function<void(PublishStep)> hook);

// Removes the hidden temporary files (".folvex-*.tmp") that copies killed before their
// end left in the directory; one whose writer still runs stays. A run that changes
// files does it in each directory it works in, whatever its function.
void removeDeadTemporaryFiles(PCSZ directory);

constexpr ULONG DMOV_EXISTING = 0x0001;
// rename(); the source must be a regular file (a link to one counts as that file); a
// read-only target or one that is not a regular file is not replaced, nor the source
// itself under another name (a hard link, a link to it); without DMOV_EXISTING
// nothing is replaced, whatever the file system takes for the same name. A link
// source moves as its file: the target gets what DosCopy gives, then the link goes.
// EXDEV gives ERROR_NOT_SAME_DEVICE. The two-argument form replaces.
APIRET DosMove(PCSZ source, PCSZ target, ULONG options);
APIRET DosMove(PCSZ source, PCSZ target);
// unlink() of a regular file (or a link to one); a read-only file is never deleted.
APIRET DosDelete(PCSZ path);
// Moves the same files DosDelete takes (an absolute path), and directories (never a
// link to one; a directory goes as one entry with all it holds), to the freedesktop.org trash
// of their file system, with the .trashinfo a file manager restores them from: the
// home trash ($XDG_DATA_HOME/Trash) for the home file system, else $topdir/.Trash/$uid
// or $topdir/.Trash-$uid at the top of the file's own. ERROR_NO_TRASH, with nothing
// changed, when no trash on the file's file system can be used. A trash at the top of
// a mounted file system is used only when it is the user's own: a real directory the
// user owns that nobody else may write to (mode 0700; where the mount sets the modes,
// as on FAT, exFAT and FUSE, one without group or other write bits), inside the
// administrator's sticky .Trash or on its own. Nothing in files/ is ever replaced.
// shownPath, when given, is the path the user knows the file by (path reaching it
// another way, through a HeldDirectory): the trash and the restore information follow
// it.
APIRET DosDeleteToTrash(PCSZ path, PCSZ shownPath = nullptr);
// What DosDeleteToTrash would answer, without making or moving anything: NO_ERROR
// when a trash can take the file, ERROR_NO_TRASH (with the reason) when none can, or
// the refusal of a file it never takes.
APIRET DosQueryTrash(PCSZ path);

// The text of the symbolic link at path (where it points, as written); empty when the
// path is no link or cannot be read.
std::string queryLinkText(PCSZ path);

// The device and inode of the directory a path names now (links followed).
BOOL queryDirectoryIdentity(PCSZ path, ULONGLONG* device, ULONGLONG* inode);

// A directory opened once, for a run that must act on it and on nothing else: a path
// made by pathOf goes through the open descriptor, so that it reaches this directory's
// entries whatever takes the directory's name later (another directory, a link).
class HeldDirectory {
  public:
    HeldDirectory() = default;
    ~HeldDirectory();
    HeldDirectory(const HeldDirectory&) = delete;
    HeldDirectory& operator=(const HeldDirectory&) = delete;

    // Opens the directory the path names now; false when it cannot be opened.
    bool open(const std::string& path);
    // Whether it is the directory of that device and inode.
    bool is(ULONGLONG device, ULONGLONG inode) const;
    bool queryIdentity(ULONGLONG* device, ULONGLONG* inode) const;
    // The entry of that name in this directory; without an open directory (or without
    // /proc) the path joined to the name.
    std::string pathOf(const std::string& name) const;
    // Whether the entry of that name is still the kind the listing saw: a symbolic link
    // when wasLink, a regular file when not. A missing entry passes (the function
    // itself reports it), as does everything without an open directory.
    bool holdsAsListed(const std::string& name, bool wasLink) const;
    // The entry of that name itself, never what a link in its place points to (an
    // O_PATH|O_NOFOLLOW descriptor, closed with DosClose), into *entry; a path that
    // reaches it is pathOfHeldEntry's.
    APIRET holdEntry(const std::string& name, HFILE* entry) const;
    // The path of such an entry's own inode: opening it or changing its mode acts on
    // the inode held, and a link held stays a link (no regular file). The path joined
    // to the name without /proc.
    std::string pathOfHeldEntry(HFILE entry, const std::string& name) const;

    // ---- the directories below it, for whole trees --------------------------------
    // The path the directory was opened by (shown in prompts).
    const std::string& path() const { return path_; }
    // Opens the subdirectory of that name of parent, never through a link: a link, a
    // file or nothing in its place fails with the reason.
    APIRET openBelow(const HeldDirectory& parent, const std::string& name);
    // Makes the subdirectory of that name of parent and opens it, with the mode and
    // the owner's bits to read, write and enter it, so that its contents can be
    // written (setModeAndTimes gives it its own mode after them). A name that is
    // taken, in whatever letter case the file system folds, is refused as a copy's
    // target is ("the target exists").
    APIRET makeBelow(const HeldDirectory& parent, const std::string& name, ULONG mode);
    // The directory's last-access and last-write times, in nanoseconds since the epoch.
    bool queryTimes(LONGLONG* accessNs, LONGLONG* writeNs) const;
    APIRET setModeAndTimes(ULONG mode, LONGLONG accessNs, LONGLONG writeNs) const;
    // Whether the entry of that name is a directory itself, not a link to one. A
    // missing entry passes (the function itself reports it).
    bool holdsDirectory(const std::string& name) const;
    // Removes the subdirectory of that name if it is empty; false when it is not.
    bool removeIfEmpty(const std::string& name) const;
    // Refuses (with the reason naming the file) a subdirectory of that name that holds
    // a read-only file anywhere below it, which no delete may take.
    APIRET refuseReadOnlyFileIn(const std::string& name) const;
    // Deletes the subdirectory of that name and what it holds now, through descriptors:
    // no link is followed (a link goes as the link). A read-only file anywhere in it is
    // never deleted: then nothing is, and the reason names the file.
    APIRET removeTree(const std::string& name) const;
    // Syncs the directory, so that the entries made in it survive a crash.
    APIRET makeEntriesDurable() const;

  private:
    std::string path_;
    int fd_ = -1;
    ULONGLONG device_ = 0;
    ULONGLONG inode_ = 0;
};

// TRUE when the two paths reach one directory: the same inode, or on a file system
// that ignores letter case and gives one directory other inode numbers under two
// spellings, two spellings its parent does not list as two entries.
BOOL isSameDirectory(PCSZ first, PCSZ second);

// ---- open files and information ------------------------------------------------------
constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;
constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
constexpr ULONG OPEN_SHARE_DENYWRITE = 0x0020;
constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;

// What DosOpen did.
constexpr ULONG FILE_EXISTED = 0x0001;
constexpr ULONG FILE_CREATED = 0x0002;
constexpr ULONG FILE_TRUNCATED = 0x0003;

// Opens a regular file (never anything else). Write access to a file without any
// write bit is refused with ERROR_ACCESS_DENIED, for root as for everyone else. The
// share modes have no counterpart here and are ignored.
APIRET DosOpen(PCSZ path, HFILE* file, ULONG* action, ULONGLONG size, ULONG attributes,
               ULONG openFlags, ULONG openMode, PVOID extendedAttributes);
APIRET DosClose(HFILE file);
APIRET DosQueryFileInfo(HFILE file, ULONG level, PVOID buffer, ULONG cbBuffer);
// Applies FILE_READONLY of attrFile to the mode bits (set: every write bit cleared;
// clear: the write bits the umask allows added, as chmod +w, or the owner's write bit
// when the umask allows none). The other mode bits stay. Last-write and last-access
// pairs that equal what a query gives now, or are all zero, are left alone, so the
// file's exact times stay; a changed pair sets that time. The creation pair, the sizes
// and the other attribute bits cannot be set and are ignored. Only regular files.
APIRET DosSetFileInfo(HFILE file, ULONG level, PVOID buffer, ULONG cbBuffer);
APIRET DosQueryPathInfo(PCSZ path, ULONG level, PVOID buffer, ULONG cbBuffer);
APIRET DosSetPathInfo(PCSZ path, ULONG level, PVOID buffer, ULONG cbBuffer, ULONG options);

// A directory joined to a name: no doubled separator after the root "/".
std::string joinPath(const std::string& directory, const std::string& name);
