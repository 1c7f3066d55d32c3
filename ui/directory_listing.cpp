#include "ui/directory_listing.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/app_state.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace {

enum class ListingKind { subdirectories, volumes, directoryCheck };

struct PendingListing {
    HWND notify = nullptr;
    ListingKind kind = ListingKind::subdirectories;
    std::string path;
    bool finished = false;
    DirectoryChoices result;
};

// Never destroyed: a listing stuck on a mount that does not answer may still end
// after the program's exit has begun.
std::mutex& listingsMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::unordered_map<ULONG, PendingListing>& pendingListings() {
    static auto* listings = new std::unordered_map<ULONG, PendingListing>;
    return *listings;
}
ULONG gNextTicket = 1;
std::atomic<int> gThreadsRunning{0};

// Counts the thread out however it leaves.
struct RunningThread {
    ~RunningThread() { gThreadsRunning.fetch_sub(1); }
};

void listingThread(ULONG ticket) {
    const RunningThread running;
    ListingKind kind = ListingKind::subdirectories;
    std::string path;
    {
        std::lock_guard lock(listingsMutex());
        const auto it = pendingListings().find(ticket);
        if (it == pendingListings().end()) return;
        kind = it->second.kind;
        path = it->second.path;
    }
    DirectoryChoices result;
    switch (kind) {
        case ListingKind::subdirectories: result.names = listSubdirectories(path); break;
        case ListingKind::volumes: result.volumes = queryVolumes(); break;
        case ListingKind::directoryCheck:
            result.checkedPath = path;
            result.isDirectory = namesDirectory(path);
            break;
    }
    std::lock_guard lock(listingsMutex());
    const auto it = pendingListings().find(ticket);
    if (it == pendingListings().end()) return;
    it->second.result = std::move(result);
    it->second.finished = true;
    WinPostMsg(it->second.notify, WMU_DIRECTORY_LISTED, MPFROMLONG(ticket), 0);
}

ULONG startListing(HWND notify, ListingKind kind, const std::string& path) {
    ULONG ticket;
    {
        std::lock_guard lock(listingsMutex());
        ticket = gNextTicket++;
        PendingListing& pending = pendingListings()[ticket];
        pending.notify = notify;
        pending.kind = kind;
        pending.path = path;
    }
    gThreadsRunning.fetch_add(1);
    if (DosCreateThread(nullptr, listingThread, ticket, CREATE_READY, kThreadStackSize) !=
        NO_ERROR) {
        gThreadsRunning.fetch_sub(1);
        // No thread to be had: an empty list (or no directory) rather than a window
        // that may freeze.
        std::lock_guard lock(listingsMutex());
        PendingListing& pending = pendingListings()[ticket];
        pending.result.checkedPath = path;
        pending.finished = true;
        WinPostMsg(notify, WMU_DIRECTORY_LISTED, MPFROMLONG(ticket), 0);
    }
    return ticket;
}

}  // namespace

ULONG startSubdirectoryListing(HWND notify, const std::string& path) {
    return startListing(notify, ListingKind::subdirectories, path);
}

ULONG startVolumeListing(HWND notify) {
    return startListing(notify, ListingKind::volumes, "");
}

ULONG startDirectoryCheck(HWND notify, const std::string& path) {
    return startListing(notify, ListingKind::directoryCheck, path);
}

bool takeDirectoryListing(ULONG ticket, DirectoryChoices* out) {
    std::lock_guard lock(listingsMutex());
    const auto it = pendingListings().find(ticket);
    if (it == pendingListings().end() || !it->second.finished) return false;
    *out = std::move(it->second.result);
    pendingListings().erase(it);
    return true;
}

void forgetDirectoryListing(ULONG ticket) {
    std::lock_guard lock(listingsMutex());
    pendingListings().erase(ticket);
}

int directoryListingsPending() {
    std::lock_guard lock(listingsMutex());
    return int(pendingListings().size());
}

int directoryListingThreadsRunning() {
    return gThreadsRunning.load();
}

std::vector<std::string> listSubdirectories(const std::string& path) {
    std::vector<std::string> names;
    // The directory is not made current: the process would hold it busy (a stick it
    // showed could not be unmounted). The search names the full path.
    const bool root = path == "/";
    const std::string pattern = joinPath(path, "*");
    HDIR hdir = HDIR_CREATE;
    FILEFINDBUF3 found{};
    ULONG count = 1;
    APIRET rc = DosFindFirst(pattern.c_str(), &hdir, MUST_HAVE_DIRECTORY | FILE_DIRECTORY, &found,
                             sizeof found, &count, FIL_STANDARD);
    if (rc != NO_ERROR) return names;
    while (rc == NO_ERROR) {
        const std::string name = found.achName;
        if (name != "." && !(root && name == "..")) names.push_back(name);
        count = 1;
        rc = DosFindNext(hdir, &found, sizeof found, &count);
    }
    DosFindClose(hdir);
    // Sorted here in the list's own order (bytes, as std::string compares): the list
    // then takes them at its end, since a sorted insertion each would move the whole
    // list, and 100,000 subdirectories took seconds.
    std::sort(names.begin(), names.end());
    return names;
}

bool namesDirectory(const std::string& path) {
    FILESTATUS3 status{};
    return !path.empty() && path.size() <= kMaxPathLength &&
           DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status) == NO_ERROR &&
           (status.attrFile & FILE_DIRECTORY);
}
