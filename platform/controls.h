// The window system's controls: push buttons, static texts, entry fields, list
// boxes, radio buttons and check boxes, group boxes, icons and the slider. Their
// class names, styles and messages.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

inline constexpr const char* WC_FRAME = "#1";
inline constexpr const char* WC_BUTTON = "#3";
inline constexpr const char* WC_STATIC = "#5";
inline constexpr const char* WC_ENTRYFIELD = "#6";
inline constexpr const char* WC_LISTBOX = "#7";
inline constexpr const char* WC_SLIDER = "#38";
inline constexpr const char* WC_CONTAINER = "#37";

// ---- buttons ----------------------------------------------------------------------
constexpr ULONG BS_PUSHBUTTON = 0x0000;
constexpr ULONG BS_CHECKBOX = 0x0001;
constexpr ULONG BS_AUTOCHECKBOX = 0x0002;
constexpr ULONG BS_RADIOBUTTON = 0x0003;
constexpr ULONG BS_AUTORADIOBUTTON = 0x0004;
constexpr ULONG BS_PRIMARYSTYLES = 0x000F;
constexpr ULONG BS_DEFAULT = 0x0400;

constexpr ULONG BM_CLICK = 0x0120;
constexpr ULONG BM_QUERYCHECKINDEX = 0x0121;
constexpr ULONG BM_QUERYHILITE = 0x0122;
constexpr ULONG BM_SETHILITE = 0x0123;
constexpr ULONG BM_QUERYCHECK = 0x0124;
constexpr ULONG BM_SETCHECK = 0x0125;
constexpr ULONG BM_SETDEFAULT = 0x0126;

// WM_CONTROL notifications of buttons
constexpr USHORT BN_CLICKED = 1;

// ---- static texts -----------------------------------------------------------------
constexpr ULONG SS_TEXT = 0x0001;
constexpr ULONG SS_GROUPBOX = 0x0002;
constexpr ULONG SS_ICON = 0x0003;
constexpr ULONG DT_LEFT = 0x0000;
constexpr ULONG DT_CENTER = 0x0100;
constexpr ULONG DT_RIGHT = 0x0200;
constexpr ULONG DT_TOP = 0x0000;
constexpr ULONG DT_VCENTER = 0x0400;
constexpr ULONG DT_BOTTOM = 0x0800;
constexpr ULONG DT_WORDBREAK = 0x4000;
constexpr ULONG DT_MNEMONIC = 0x2000;

// ---- presentation parameters ---------------------------------------------------------
constexpr ULONG PP_FOREGROUNDCOLOR = 1;
constexpr ULONG PP_BACKGROUNDCOLOR = 3;
constexpr ULONG PP_FONTNAMESIZE = 15;
// Sets a presentation parameter: PP_FONTNAMESIZE takes "points.face" with its
// terminator counted in cbValue; the colours take a 4-byte RGB value.
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbValue, PVOID value);
// The text of the font presentation parameter last set ("" when none).
std::string queryFontPresParam(HWND hwnd);
