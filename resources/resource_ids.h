// Ids of the program's resources and of the controls in its dialog templates. The
// command ids that buttons, keys and pop-up entries share are in core/app_state.h.
#pragma once

#include "platform/types.h"

// The main frame's id, and the id of its icon and accelerator table.
constexpr ULONG ID_FOLVEX = 256;
// The one help panel the program shows: the first page of the help document.
constexpr USHORT ID_HELP_PANEL = 256;

// ---- dialog templates ----------------------------------------------------------------
constexpr ULONG IDD_SELECT_DIRECTORIES = 1000;
constexpr ULONG IDD_SELECT = 1100;
constexpr ULONG IDD_PROGRESS = 1200;
constexpr ULONG IDD_SIDE_FUNCTIONS = 1300;
constexpr ULONG IDD_CENTRE_FUNCTIONS = 1390;
constexpr ULONG IDD_ABOUT = 1400;
constexpr ULONG IDD_CONFIGURATION = 1500;

// ---- Select Directories (1000); the radio button ids are the screening modes ---------
constexpr USHORT IDC_LEFT_DRIVES = 1001;
constexpr USHORT IDC_LEFT_DIRS = 1002;
constexpr USHORT IDC_LEFT_PATH = 1003;
constexpr USHORT IDC_RIGHT_DRIVES = 1004;
constexpr USHORT IDC_RIGHT_DIRS = 1005;
constexpr USHORT IDC_RIGHT_PATH = 1006;
constexpr USHORT IDC_FILE_MASK = 1007;
constexpr USHORT IDC_SHOW_COMMON_MISMATCHES = 1008;
constexpr USHORT IDC_SHOW_MISMATCHES = 1009;
constexpr USHORT IDC_SHOW_ALL = 1010;
constexpr USHORT IDC_COMPARE_BY_SIZE = 1015;
constexpr USHORT IDC_EXACT_TIMES = 1016;
constexpr USHORT IDC_COMPARE_CONTENTS = 1017;
constexpr USHORT IDC_RECENT_PAIRS = 1020;
constexpr USHORT IDC_INCLUDE_SUBDIRECTORIES = 1021;
constexpr USHORT IDC_SHOW_HIDDEN = 1022;
constexpr USHORT IDC_EXCLUDE = 1023;

// ---- Select (1100): the radio button ids are the selection rules SEL_ ------------------

// ---- progress dialog (1200) -------------------------------------------------------------
constexpr USHORT IDC_PROGRESS_FILES = 1201;      // list box, one line per file
constexpr USHORT IDC_PROGRESS_FILE_NAME = 1202;  // the file being handled
constexpr USHORT IDC_PROGRESS_SLIDER = 1203;
constexpr USHORT IDC_PROGRESS_LINE1 = 1204;  // the label lines, top to bottom
constexpr USHORT IDC_PROGRESS_LINE2 = 1205;
constexpr USHORT IDC_PROGRESS_LINE3 = 1206;
constexpr USHORT IDC_PROGRESS_LINE4 = 1207;

// ---- side functions pop-up (1300) ------------------------------------------------------
constexpr USHORT IDC_POP_EDIT = 1301;
constexpr USHORT IDC_POP_DELETE = 1302;
constexpr USHORT IDC_POP_PROTECT = 1303;
constexpr USHORT IDC_POP_UNPROTECT = 1304;
constexpr USHORT IDC_POP_OPEN = 1305;
constexpr USHORT IDC_POP_MOVE = 1306;

// ---- About (1400) ---------------------------------------------------------------------
constexpr USHORT IDC_ABOUT_ICON = 256;
constexpr USHORT IDC_ABOUT_NAME = 1409;
constexpr USHORT IDC_ABOUT_VERSION = 1410;  // its text names the version when the box opens
constexpr USHORT IDC_ABOUT_TEXT = 999;  // every other item

// ---- Configuration (1500) -----------------------------------------------------------------
constexpr USHORT IDC_EDITOR_PROGRAM = 1501;
constexpr USHORT IDC_COMPARE_PROGRAM = 1502;
constexpr USHORT IDC_FONT_BUTTON = 1503;
constexpr USHORT IDC_DELETE_TO_TRASH = 1504;
constexpr USHORT IDC_COMPARE_USES = 1505;
constexpr USHORT IDC_CONFIG_GROUP = 999;  // the two group boxes
