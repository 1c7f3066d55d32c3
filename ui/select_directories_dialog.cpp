#include "ui/select_directories_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "platform/translation.h"
#include "platform/visible_text.h"
#include "platform/volumes.h"
#include "platform/window.h"
#include "resources/resource_ids.h"
#include "settings/profile_settings.h"
#include "ui/directory_listing.h"

namespace {

constexpr LONG kMaskLimit = 260;
// Room for a long list of patterns; the profile keeps it whole.
constexpr LONG kExcludeLimit = 1024;

// The controls of one side and the working path they browse.
struct Side {
    USHORT drives;
    USHORT dirs;
    USHORT pathText;
    std::string AppState::*workingPath;
};
constexpr Side kLeft{IDC_LEFT_DRIVES, IDC_LEFT_DIRS, IDC_LEFT_PATH, &AppState::editLeftPath};
constexpr Side kRight{IDC_RIGHT_DRIVES, IDC_RIGHT_DIRS, IDC_RIGHT_PATH, &AppState::editRightPath};

// What each drive list showed when it was filled: entering a volume goes to the path
// listed then, even if the mounts have changed since.
std::map<HWND, std::vector<Volume>>& listedVolumes() {
    static std::map<HWND, std::vector<Volume>> map;
    return map;
}

const Side* sideOfList(USHORT id) {
    if (id == kLeft.drives || id == kLeft.dirs) return &kLeft;
    if (id == kRight.drives || id == kRight.dirs) return &kRight;
    return nullptr;
}

// The whole index: a directory list can hold more than a 16-bit count of entries.
LONG selectedIndex(HWND list) {
    return LONG(LONGFROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(USHORT(LIT_FIRST)), 0)));
}

// What each directory list showed when it was filled, in its order: an entry is
// named from here, since a list box's item messages count in 16 bits.
std::map<HWND, std::vector<std::string>>& listedDirectories() {
    static std::map<HWND, std::vector<std::string>> map;
    return map;
}

// The listing each list waits for; a newer one replaces it.
std::map<HWND, ULONG>& awaitedListings() {
    static std::map<HWND, ULONG> map;
    return map;
}

void forgetAwaitedListing(HWND list) {
    const auto it = awaitedListings().find(list);
    if (it == awaitedListings().end()) return;
    forgetDirectoryListing(it->second);
    awaitedListings().erase(it);
}

// The typed paths each path field waits to hear about: (ticket, path).
std::map<HWND, std::vector<std::pair<ULONG, std::string>>>& awaitedChecks() {
    static std::map<HWND, std::vector<std::pair<ULONG, std::string>>> map;
    return map;
}

void forgetAwaitedChecks(HWND field) {
    const auto it = awaitedChecks().find(field);
    if (it == awaitedChecks().end()) return;
    for (const auto& check : it->second) forgetDirectoryListing(check.first);
    awaitedChecks().erase(it);
}

// Whether a path goes through directory on its way down (or is it).
bool isOnTheWayTo(const std::string& directory, const std::string& path) {
    if (directory.empty() || path.compare(0, directory.size(), directory) != 0) return false;
    return path.size() == directory.size() || directory == "/" || path[directory.size()] == '/';
}

// The list shows the placeholder, and holds no entry that could be entered, until its
// listing is done.
void showListingInPlace(HWND list) {
    forgetAwaitedListing(list);
    listedDirectories().erase(list);
    listedVolumes().erase(list);
    WinSendMsg(list, LM_DELETEALL, 0, 0);
    // The placeholder the list shows while its listing runs.
    const std::string placeholder = translateText("listing...");
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(USHORT(LIT_END)), MPFROMP(placeholder.c_str()));
}

void listDirectoryInto(HWND dlg, HWND list, const std::string& path) {
    showListingInPlace(list);
    awaitedListings()[list] = startSubdirectoryListing(dlg, path);
}

void listVolumesInto(HWND dlg, HWND list) {
    showListingInPlace(list);
    awaitedListings()[list] = startVolumeListing(dlg);
}

void fillDirectoryList(HWND list, std::vector<std::string> names) {
    WinSendMsg(list, LM_DELETEALL, 0, 0);
    // The entry entered is named from the listed names, never from the text shown.
    for (const std::string& name : names)
        WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(USHORT(LIT_END)),
                   MPFROMP(visibleText(name).c_str()));
    listedDirectories()[list] = std::move(names);
}

void fillVolumeList(HWND list, std::vector<Volume> volumes) {
    WinSendMsg(list, LM_DELETEALL, 0, 0);
    for (const Volume& v : volumes)
        WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(USHORT(LIT_END)),
                   MPFROMP(visibleText(v.label).c_str()));
    listedVolumes()[list] = std::move(volumes);
}

bool followCheckedPath(HWND dlg, ULONG ticket);

MRESULT directoryListed(HWND dlg, MPARAM mp1) {
    const ULONG ticket = LONGFROMMP(mp1);
    if (followCheckedPath(dlg, ticket)) return 0;
    for (auto it = awaitedListings().begin(); it != awaitedListings().end(); ++it) {
        if (it->second != ticket || WinQueryWindow(it->first, QW_PARENT) != dlg) continue;
        const HWND list = it->first;
        awaitedListings().erase(it);
        DirectoryChoices listing;
        if (!takeDirectoryListing(ticket, &listing)) return 0;
        const USHORT id = WinQueryWindowUShort(list, QWS_ID);
        if (id == IDC_LEFT_DRIVES || id == IDC_RIGHT_DRIVES)
            fillVolumeList(list, std::move(listing.volumes));
        else
            fillDirectoryList(list, std::move(listing.names));
        return 0;
    }
    return 0;
}

// Set while the dialog itself writes a path field, so that only typing follows it.
bool gShowingPath = false;

void showPath(HWND dlg, const Side& side) {
    // What the dialog shows now wins over a typed text still being looked at.
    forgetAwaitedChecks(WinWindowFromID(dlg, side.pathText));
    gShowingPath = true;
    WinSetDlgItemText(dlg, side.pathText, (appState().*side.workingPath).c_str());
    gShowingPath = false;
}

void showAndList(HWND dlg, const Side& side) {
    showPath(dlg, side);
    listDirectoryInto(dlg, WinWindowFromID(dlg, side.dirs), appState().*side.workingPath);
}

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

std::string typedPath(HWND dlg, const Side& side) {
    const std::string typed = WinQueryWindowText(WinWindowFromID(dlg, side.pathText));
    return resolveTypedPath(typed, queryCurrentDirectory(), homeDirectory());
}

// The list follows what is typed as soon as it names a directory; until then it keeps
// showing the last one. Whether a text names one is asked on a thread, since it may lie
// on a mount that does not answer. Each text on the way to what the field holds now
// stays awaited, so that typing "b/de" shows b even when b answers late; an answer for
// a text typed over is dropped.
void followTypedPath(HWND dlg, const Side& side) {
    if (gShowingPath) return;
    const std::string path = typedPath(dlg, side);
    auto& checks = awaitedChecks()[WinWindowFromID(dlg, side.pathText)];
    bool awaited = false;
    for (auto it = checks.begin(); it != checks.end();) {
        awaited = awaited || it->second == path;
        if (isOnTheWayTo(it->second, path)) {
            ++it;
            continue;
        }
        forgetDirectoryListing(it->first);
        it = checks.erase(it);
    }
    if (path.empty() || awaited) return;
    checks.emplace_back(startDirectoryCheck(dlg, path), path);
}

// A typed text was looked at: the list follows it if it is a directory still on the way
// to what is typed now, and the list does not already show a directory further along
// that way.
bool followCheckedPath(HWND dlg, ULONG ticket) {
    for (auto& [field, checks] : awaitedChecks()) {
        const auto it = std::find_if(checks.begin(), checks.end(),
                                     [&](const auto& check) { return check.first == ticket; });
        if (it == checks.end() || WinQueryWindow(field, QW_PARENT) != dlg) continue;
        checks.erase(it);
        const Side& side = WinQueryWindowUShort(field, QWS_ID) == kLeft.pathText ? kLeft : kRight;
        DirectoryChoices check;
        if (!takeDirectoryListing(ticket, &check) || !check.isDirectory) return true;
        std::string& working = appState().*side.workingPath;
        const std::string typed = typedPath(dlg, side);
        if (!isOnTheWayTo(check.checkedPath, typed) ||
            (isOnTheWayTo(check.checkedPath, working) && isOnTheWayTo(working, typed)))
            return true;
        working = check.checkedPath;
        listDirectoryInto(dlg, WinWindowFromID(dlg, side.dirs), working);
        return true;
    }
    return false;
}

std::string recentPairText(const RecentPair& pair) {
    return visibleText(pair.left) + "  <->  " + visibleText(pair.right);
}

std::vector<RecentPair>& listedPairs() {
    static std::vector<RecentPair> pairs;
    return pairs;
}

void fillRecentPairs(HWND dlg) {
    const HWND list = WinWindowFromID(dlg, IDC_RECENT_PAIRS);
    WinSendMsg(list, LM_DELETEALL, 0, 0);
    listedPairs() = loadRecentPairs();
    for (const RecentPair& pair : listedPairs())
        WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(USHORT(LIT_END)),
                   MPFROMP(recentPairText(pair).c_str()));
}

void chooseRecentPair(HWND dlg) {
    const LONG index = selectedIndex(WinWindowFromID(dlg, IDC_RECENT_PAIRS));
    if (index < 0 || std::size_t(index) >= listedPairs().size()) return;
    const RecentPair pair = listedPairs()[std::size_t(index)];
    appState().editLeftPath = pair.left;
    appState().editRightPath = pair.right;
    showAndList(dlg, kLeft);
    showAndList(dlg, kRight);
}

MRESULT initDialog(HWND dlg) {
    AppState& s = appState();
    WinSendDlgItemMsg(dlg, s.screeningMode, BM_SETCHECK, MPFROMSHORT(TRUE), 0);
    WinSendDlgItemMsg(dlg, IDC_COMPARE_BY_SIZE, BM_SETCHECK, MPFROMSHORT(USHORT(s.compareBySize)),
                      0);
    WinSendDlgItemMsg(dlg, IDC_COMPARE_CONTENTS, BM_SETCHECK,
                      MPFROMSHORT(USHORT(s.compareContents)), 0);
    WinSendDlgItemMsg(dlg, IDC_EXACT_TIMES, BM_SETCHECK, MPFROMSHORT(USHORT(s.exactTimes)), 0);
    WinSendDlgItemMsg(dlg, IDC_INCLUDE_SUBDIRECTORIES, BM_SETCHECK,
                      MPFROMSHORT(USHORT(s.includeSubdirectories)), 0);
    WinSendDlgItemMsg(dlg, IDC_SHOW_HIDDEN, BM_SETCHECK, MPFROMSHORT(USHORT(s.showHidden)), 0);
    WinSendDlgItemMsg(dlg, IDC_EXCLUDE, EM_SETTEXTLIMIT, MPFROMSHORT(kExcludeLimit), 0);
    WinSetDlgItemText(dlg, IDC_EXCLUDE, s.excludePatterns.c_str());
    WinSendDlgItemMsg(dlg, IDC_FILE_MASK, EM_SETTEXTLIMIT, MPFROMSHORT(kMaskLimit), 0);
    WinSetDlgItemText(dlg, IDC_FILE_MASK, s.fileMask.c_str());

    if (s.leftPath.empty()) {
        // A refresh job may read the committed paths at any time: fill them in one step.
        std::string left, right;
        fillDriveList(nullptr, &left);
        fillDriveList(nullptr, &right);
        DosEnterCritSec();
        s.leftPath = left;
        s.rightPath = right;
        DosExitCritSec();
    }
    // The volumes and directories are listed on threads: a mount that does not answer
    // must not hold the dialog.
    listVolumesInto(dlg, WinWindowFromID(dlg, IDC_LEFT_DRIVES));
    listVolumesInto(dlg, WinWindowFromID(dlg, IDC_RIGHT_DRIVES));

    s.editLeftPath = s.leftPath;
    s.editRightPath = s.rightPath;
    WinSendDlgItemMsg(dlg, IDC_LEFT_PATH, EM_SETTEXTLIMIT, MPFROMSHORT(USHORT(kMaxPathLength)), 0);
    WinSendDlgItemMsg(dlg, IDC_RIGHT_PATH, EM_SETTEXTLIMIT, MPFROMSHORT(USHORT(kMaxPathLength)), 0);
    showPath(dlg, kLeft);
    showPath(dlg, kRight);
    fillRecentPairs(dlg);
    listDirectoryInto(dlg, WinWindowFromID(dlg, IDC_LEFT_DIRS), s.editLeftPath);
    listDirectoryInto(dlg, WinWindowFromID(dlg, IDC_RIGHT_DIRS), s.editRightPath);

    WinSendDlgItemMsg(dlg, IDC_FILE_MASK, EM_SETSEL, MPFROM2SHORT(0, kMaskLimit), 0);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, IDC_FILE_MASK));
    return MRFROMLONG(TRUE);
}

void enterDrive(HWND dlg, const Side& side) {
    const HWND list = WinWindowFromID(dlg, side.drives);
    const LONG index = selectedIndex(list);
    if (index == LIT_NONE) return;
    const std::string path = listedVolumePath(list, index);
    if (path.empty()) return;
    appState().*side.workingPath = path;
    showAndList(dlg, side);
}

void enterDirectory(HWND dlg, const Side& side) {
    const HWND list = WinWindowFromID(dlg, side.dirs);
    const LONG index = selectedIndex(list);
    if (index == LIT_NONE) return;
    std::string& path = appState().*side.workingPath;
    const std::vector<std::string>& names = listedDirectories()[list];
    if (index < 0 || std::size_t(index) >= names.size()) return;
    const std::string name = names[std::size_t(index)];
    if (name == "..") {
        cutLastComponent(path);
    } else {
        // Deep trees can hold directories whose full path the platform cannot
        // name: refuse the step rather than cut the path.
        const std::string next = joinPath(path, name);
        if (next.size() > kMaxPathLength) {
            WinAlarm(HWND_DESKTOP, WA_WARNING);
            return;
        }
        path = next;
    }
    showAndList(dlg, side);
}

MRESULT control(HWND dlg, MPARAM mp1) {
    const USHORT id = SHORT1FROMMP(mp1);
    const USHORT notification = SHORT2FROMMP(mp1);
    if (id == IDC_RECENT_PAIRS && (notification == LN_SELECT || notification == LN_ENTER)) {
        chooseRecentPair(dlg);
        return 0;
    }
    if ((id == kLeft.pathText || id == kRight.pathText) && notification == EN_CHANGE) {
        followTypedPath(dlg, id == kLeft.pathText ? kLeft : kRight);
        return 0;
    }
    const Side* side = sideOfList(id);
    if (!side || SHORT2FROMMP(mp1) != LN_ENTER) return 0;
    if (id == side->drives)
        enterDrive(dlg, *side);
    else
        enterDirectory(dlg, *side);
    return 0;
}

USHORT checkedMode(HWND dlg, USHORT current) {
    for (USHORT id : {MODE_COMMON_MISMATCHES, MODE_ALL_MISMATCHES, MODE_ALL_FILES})
        if (SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, 0, 0)) == 1) return id;
    return current;
}

void forgetVolumes(HWND dlg) {
    for (USHORT id : {IDC_LEFT_DRIVES, IDC_RIGHT_DRIVES, IDC_LEFT_DIRS, IDC_RIGHT_DIRS}) {
        const HWND list = WinWindowFromID(dlg, id);
        forgetAwaitedListing(list);
        listedVolumes().erase(list);
        listedDirectories().erase(list);
    }
    for (USHORT id : {IDC_LEFT_PATH, IDC_RIGHT_PATH}) forgetAwaitedChecks(WinWindowFromID(dlg, id));
}

ULONG isChecked(HWND dlg, USHORT id) {
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, 0, 0)) == 1 ? 1 : 0;
}

// OK takes what the path fields say, typed or browsed; a path that names no directory
// is taken too, and the listing then says it cannot be reached.
void takeTypedPath(HWND dlg, const Side& side) {
    const std::string typed = WinQueryWindowText(WinWindowFromID(dlg, side.pathText));
    const std::string path = resolveTypedPath(typed, queryCurrentDirectory(), homeDirectory());
    if (!path.empty()) appState().*side.workingPath = path;
}

void commitAndClose(HWND dlg) {
    AppState& s = appState();
    takeTypedPath(dlg, kLeft);
    takeTypedPath(dlg, kRight);
    const std::string mask = WinQueryWindowText(WinWindowFromID(dlg, IDC_FILE_MASK));
    const ULONG bySize = isChecked(dlg, IDC_COMPARE_BY_SIZE);
    const ULONG contents = isChecked(dlg, IDC_COMPARE_CONTENTS);
    const ULONG exactTimes = isChecked(dlg, IDC_EXACT_TIMES);
    const ULONG subdirectories = isChecked(dlg, IDC_INCLUDE_SUBDIRECTORIES);
    const ULONG hidden = isChecked(dlg, IDC_SHOW_HIDDEN);
    const std::string excludes = WinQueryWindowText(WinWindowFromID(dlg, IDC_EXCLUDE));
    // A refresh job that was already running reads these fields; it copies them at
    // its start inside the critical section, so it sees either all old or all new.
    DosEnterCritSec();
    s.leftPath = s.editLeftPath;
    s.rightPath = s.editRightPath;
    s.fileMask = mask;
    s.compareBySize = bySize;
    s.compareContents = contents;
    s.exactTimes = exactTimes;
    s.includeSubdirectories = subdirectories;
    s.showHidden = hidden;
    s.excludePatterns = excludes;
    s.screeningMode = checkedMode(dlg, s.screeningMode);
    DosExitCritSec();
    // Unlike the size flag, these are kept between runs: they follow the disks and
    // trees a user compares, not one comparison.
    storeComparisonChoices();
    rememberRecentPair(s.editLeftPath, s.editRightPath);
    forgetVolumes(dlg);
    WinDismissDlg(dlg, 1);
}

MRESULT command(HWND dlg, MPARAM mp1) {
    switch (SHORT1FROMMP(mp1)) {
        case DID_OK: commitAndClose(dlg); break;
        case DID_CANCEL:
            forgetVolumes(dlg);
            WinDismissDlg(dlg, 0);
            break;
        default: break;
    }
    return 0;
}

}  // namespace

MRESULT selectDirectoriesDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG: return initDialog(hwnd);
        case WM_CONTROL: return control(hwnd, mp1);
        case WM_COMMAND: return command(hwnd, mp1);
        case WMU_DIRECTORY_LISTED: return directoryListed(hwnd, mp1);
        case WM_DESTROY: forgetVolumes(hwnd); return WinDefDlgProc(hwnd, msg, mp1, mp2);
        default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

ULONG fillDriveList(HWND list, std::string* out) {
    if (out) *out = queryCurrentDirectory();
    if (list) {
        std::vector<Volume> volumes = queryVolumes();
        WinSendMsg(list, LM_DELETEALL, 0, 0);
        for (const Volume& v : volumes)
            WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(USHORT(LIT_END)),
                       MPFROMP(visibleText(v.label).c_str()));
        listedVolumes()[list] = std::move(volumes);
    }
    return 1;
}

std::string listedVolumePath(HWND list, LONG index) {
    const auto it = listedVolumes().find(list);
    if (it == listedVolumes().end() || index < 0 || std::size_t(index) >= it->second.size())
        return "";
    return it->second[index].path;
}

void cutLastComponent(std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    path.erase(slash == 0 ? 1 : slash);
}

std::string resolveTypedPath(const std::string& text, const std::string& startDirectory,
                             const std::string& home) {
    if (text.empty()) return "";
    std::string full;
    if (text == "~" || text.rfind("~/", 0) == 0)
        full = home + "/" + text.substr(1);
    else if (text[0] == '/')
        full = text;
    else
        full = startDirectory + "/" + text;
    // "." and ".." are taken as written, without following links, as a shell's cd does.
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= full.size()) {
        std::size_t end = full.find('/', begin);
        if (end == std::string::npos) end = full.size();
        const std::string part = full.substr(begin, end - begin);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        begin = end + 1;
    }
    std::string path;
    for (const std::string& part : parts) path += "/" + part;
    return path.empty() ? "/" : path;
}
