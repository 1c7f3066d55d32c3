// The Select Directories dialog: both directories, the file mask, the screening
// mode and the comparison basis.
#pragma once

#include <string>

#include "platform/types.h"

// Dialog procedure of the template IDD_SELECT_DIRECTORIES; ends with 1 after OK
// (the committed values changed) and 0 after Cancel.
MRESULT selectDirectoriesDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Fills list (when given) with the labels of the volumes, in their order; when out
// is given, writes the process's current directory into it. Returns 1.
ULONG fillDriveList(HWND list, std::string* out);
// "/a/b" becomes "/a", "/a" becomes "/"; "/" stays.
void cutLastComponent(std::string& path);
// The path of the volume that entry index of a list filled by fillDriveList shows;
// empty when the list holds no such entry.
std::string listedVolumePath(HWND list, LONG index);
// A path as typed or pasted into a path field, made full: "~" and "~/..." start at
// home, anything not starting with '/' at startDirectory; "." and ".." are taken as
// written and a trailing '/' goes. "" stays "".
std::string resolveTypedPath(const std::string& text, const std::string& startDirectory,
                             const std::string& home);
