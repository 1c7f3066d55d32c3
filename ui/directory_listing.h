// Listings for the Select Directories dialog and the main window, each on a thread of
// its own: the subdirectories of one directory, the volumes, or whether one path names
// a directory. A directory far away (a server gone, a hard network mount) then holds
// only that thread, never the window.
//
// A listing posts WMU_DIRECTORY_LISTED (mp1: its ticket) to the window that asked,
// once it is done; the window takes the result by its ticket. A ticket forgotten
// before its listing ends is never posted, and its thread ends on its own.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/volumes.h"

// Named apart from the tree walk's DirectoryListing: two classes of one name in one
// program share their inline members, and one of them frees the other's memory.
struct DirectoryChoices {
    std::vector<std::string> names;  // subdirectories: ".." (not at "/"), ascending
    std::vector<Volume> volumes;     // for a volume listing
    std::string checkedPath;         // for a check: the path it looked at,
    bool isDirectory = false;        // and whether that names a directory
};

// Main thread. Start a listing whose end is posted to notify; return its ticket.
ULONG startSubdirectoryListing(HWND notify, const std::string& path);
ULONG startVolumeListing(HWND notify);
ULONG startDirectoryCheck(HWND notify, const std::string& path);
// The finished listing of ticket, taken out; false when it is not finished (or unknown).
bool takeDirectoryListing(ULONG ticket, DirectoryChoices* out);
// The listing's result is no longer wanted.
void forgetDirectoryListing(ULONG ticket);
// Listings started and neither taken nor forgotten yet.
int directoryListingsPending();
// Listing threads that have not ended yet, forgotten ones too.
int directoryListingThreadsRunning();

// The subdirectories of path, as a listing finds them: dot-directories hidden, ".."
// everywhere but at "/", in byte order. Any thread; blocks as long as the directory
// takes to answer.
std::vector<std::string> listSubdirectories(const std::string& path);
// Whether path names a directory (a link to one counts), within the platform's path
// limit. Any thread; blocks as long as the path's file system takes to answer.
bool namesDirectory(const std::string& path);
