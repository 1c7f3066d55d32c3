// The help instance: shows the program's help document in a help window.
//
// A help library name such as "Folvex.hlp" stands for the document "folvex-help.html"
// (the name without its extension, in small letters, then "-help.html"), installed
// beside the program. Panel n is the part of the document whose anchor is "panel-n";
// panel 256 is its first page.
#pragma once

#include <string>

#include "platform/types.h"
#include "platform/window.h"

struct HELPINIT {
    ULONG cb;            // not checked: the record's size differs with pointer size
    ULONG ulReturnCode;  // set when the instance cannot be created
    PCSZ pszTutorialName;
    PVOID phtHelpTable;  // a resource id as 0xFFFF0000 | id; the help tables are not used
    HMODULE hmodHelpTableModule;
    HMODULE hmodAccelActionBarModule;
    ULONG idAccelTable;
    ULONG idActionBar;
    PCSZ pszHelpWindowTitle;
    ULONG fShowPanelId;
    PCSZ pszHelpLibraryName;
};

constexpr ULONG HMERR_LOAD_LIBRARY = 0x00001001;  // the document is missing or unreadable
constexpr ULONG HMERR_NO_PANEL = 0x00001002;

// HM_DISPLAY_HELP: mp1 = panel id, mp2 = HM_RESOURCEID; returns 0 when shown, else
// HMERR_NO_PANEL.
constexpr ULONG HM_DISPLAY_HELP = 0x0222;
constexpr ULONG HM_RESOURCEID = 0;

// Null (and init->ulReturnCode set) when the document cannot be read.
HWND WinCreateHelpInstance(HAB hab, HELPINIT* init);
BOOL WinAssociateHelpInstance(HWND help, HWND frame);
BOOL WinDestroyHelpInstance(HWND help);

// The directory from which help documents are looked up: the program's own directory,
// or what tests set here (empty: the program's directory again). A document is found
// there (the build tree) or in ../share/doc/folvex/ from it (an installed prefix).
void setHelpDocumentDirectory(const std::string& directory);
std::string helpDocumentPath(PCSZ libraryName);
