// The directories of a tree walk, opened by descriptor and listed with every entry
// looked up, so that a walk never follows a link into another directory and never
// builds a path it would have to cut.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

// What an entry of a listed directory is. A link counts as what it points to, except
// that a link to a directory is a kind of its own: a walk never descends it.
enum class TreeListedKind : UCHAR { file, directory, directoryLink, other };

struct TreeListedEntry {
    std::uint32_t nameStart = 0;
    TreeListedKind kind = TreeListedKind::other;
    bool isLink = false;
    std::uint32_t mode = 0;  // permission bits
    ULONGLONG size = 0;      // 0 for directories
    LONGLONG modifiedNs = 0;
    LONGLONG modifiedSeconds = 0;
    // What the look-up found there: for a directory, the directory a later open of
    // the name is meant to reach.
    ULONGLONG device = 0;
    ULONGLONG inode = 0;
};

// One directory's entries in the order the directory gave them. Kept from listing to
// listing, so that a walker's room is reused.
struct TreeListing {
    std::vector<char> names;  // each name with its terminating zero
    std::vector<TreeListedEntry> entries;
    std::unique_ptr<char[]> readRoom;  // what the directory's records are read into
    const char* name(const TreeListedEntry& entry) const { return names.data() + entry.nameStart; }
    void clear() {
        names.clear();
        entries.clear();
    }
};

// Decides from the name and the directory's own type field (a DT_ value, DT_UNKNOWN
// included) whether an entry is looked up at all.
using ListedNameFilter = bool (*)(const char* name, unsigned char type, void* context);

// An open directory. The walk's jobs share it: a directory stays open while a job
// that opens one of its subdirectories is still waiting.
class TreeDirectory {
  public:
    explicit TreeDirectory(int descriptor) : descriptor_(descriptor) {}
    ~TreeDirectory();
    TreeDirectory(const TreeDirectory&) = delete;
    TreeDirectory& operator=(const TreeDirectory&) = delete;
    int descriptor() const { return descriptor_; }
    // The device and inode of the directory held; false when it cannot be told.
    bool identity(ULONGLONG* device, ULONGLONG* inode) const;

  private:
    friend int listTreeDirectory(TreeDirectory&, ListedNameFilter, void*, TreeListing*);
    int descriptor_;
    bool read_ = false;  // the descriptor's offset is no longer at the start
};
using TreeDirectoryRef = std::shared_ptr<TreeDirectory>;

// The calls below give 0 or the system's error number, which treeErrorText tells.
// Opens the top of a tree; a link the user named is followed.
int openTreeTop(const std::string& path, TreeDirectoryRef* directory);
// Opens a subdirectory that a listing of parent found, never through a link; an error
// for which treeErrorIsGone holds when it is gone or is no longer a directory.
int openTreeSubdirectory(const TreeDirectory& parent, const char* name,
                         TreeDirectoryRef* directory);

// Lists every entry but "." and ".." that keep accepts and looks each up. A reading
// error ends the listing with its error; what was read so far is kept. The records
// are read from the directory's own descriptor: the jobs that open names below it
// share it, and they do not care where it stands.
int listTreeDirectory(TreeDirectory& directory, ListedNameFilter keep, void* context,
                      TreeListing* listing);
// True when a type field says the entry is surely no directory.
bool typeIsSurelyNotDirectory(unsigned char type);
// True when a type field says the entry is surely a directory.
bool typeIsSurelyDirectory(unsigned char type);

// The system's text for an error of the calls above, and whether it means that the
// directory went away or turned into something else since its parent was listed.
std::string treeErrorText(int error);
bool treeErrorIsGone(int error);

// Lets the process hold as many open directories as its hard limit allows: a wide and
// deep walk keeps one open per directory whose subdirectories still wait.
void raiseOpenFileLimit();
