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

// BM_SETCHECK: mp1 = 1 checked, 0 not; returns the previous state. BM_QUERYCHECK
// returns the state. BM_SETDEFAULT: mp1 = TRUE makes a push button the default one.

// WM_CONTROL notifications of buttons (radio buttons and check boxes tell their owner
// with WM_CONTROL; push buttons post WM_COMMAND with their id)
constexpr USHORT BN_CLICKED = 1;

// ---- static texts -----------------------------------------------------------------
constexpr ULONG SS_TEXT = 0x0001;
constexpr ULONG SS_GROUPBOX = 0x0002;
constexpr ULONG SS_ICON = 0x0003;  // the text names the icon: "#256"
constexpr ULONG DT_LEFT = 0x0000;
constexpr ULONG DT_CENTER = 0x0100;
constexpr ULONG DT_RIGHT = 0x0200;
constexpr ULONG DT_TOP = 0x0000;
constexpr ULONG DT_VCENTER = 0x0400;
constexpr ULONG DT_BOTTOM = 0x0800;
constexpr ULONG DT_WORDBREAK = 0x4000;
constexpr ULONG DT_MNEMONIC = 0x2000;

// ---- entry fields ---------------------------------------------------------------------
// Styles. With ES_MARGIN the field's border lies in a margin around its rectangle, so
// that the rectangle itself holds one line of text.
constexpr ULONG ES_LEFT = 0x0000;
constexpr ULONG ES_CENTER = 0x0001;
constexpr ULONG ES_RIGHT = 0x0002;
constexpr ULONG ES_AUTOSCROLL = 0x0004;
constexpr ULONG ES_MARGIN = 0x0008;
constexpr ULONG ES_READONLY = 0x0040;
// Offers the subdirectories of what is typed as completions (listed on a thread of the
// window system, so a slow directory never holds the dialog); "~" stands for the home.
constexpr ULONG ES_COMPLETEDIRECTORIES = 0x0200;

// mp1 = the most characters the user may type (the field starts with 32); returns TRUE.
constexpr ULONG EM_SETTEXTLIMIT = 0x0143;
// mp1 = MPFROM2SHORT(first, past the last) character selected; returns TRUE.
constexpr ULONG EM_SETSEL = 0x0144;
// Returns MRFROM2SHORT(first, past the last) character selected.
constexpr ULONG EM_QUERYSEL = 0x0145;

// WM_CONTROL notifications of entry fields
constexpr USHORT EN_CHANGE = 0x0004;

// ---- list boxes -------------------------------------------------------------------------
constexpr ULONG LS_MULTIPLESEL = 0x0001;
constexpr ULONG LS_NOADJUSTPOS = 0x0004;
constexpr ULONG LS_HORZSCROLL = 0x0008;

// Item indexes are SHORT in the message parameters (MPFROMSHORT(LIT_END)); results that
// may be negative come back sign-extended, so SHORT1FROMMR and LONGFROMMR both read them.
constexpr SHORT LIT_END = -1;
constexpr SHORT LIT_SORTASCENDING = -2;  // byte order of the texts, equal ones after
constexpr SHORT LIT_SORTDESCENDING = -3;
constexpr SHORT LIT_FIRST = -1;
constexpr SHORT LIT_NONE = -1;
constexpr SHORT LIT_ERROR = -3;

// mp1 = index or LIT_END / LIT_SORTASCENDING / LIT_SORTDESCENDING, mp2 = text;
// returns the index the item got, or LIT_ERROR.
constexpr ULONG LM_INSERTITEM = 0x0161;
// mp1 = index; returns the number of items left, or LIT_ERROR.
constexpr ULONG LM_DELETEITEM = 0x0162;
// Deletes every item; returns TRUE.
constexpr ULONG LM_DELETEALL = 0x0163;
// Returns the number of items.
constexpr ULONG LM_QUERYITEMCOUNT = 0x0164;
// mp1 = index or LIT_NONE (every item), mp2 = TRUE to select, FALSE to deselect.
constexpr ULONG LM_SELECTITEM = 0x0165;
// mp1 = LIT_FIRST or the index found last; returns the next selected index or LIT_NONE.
constexpr ULONG LM_QUERYSELECTION = 0x0166;
// mp1 = MPFROM2SHORT(index, buffer size), mp2 = buffer; copies the text, cut to fit and
// terminated; returns the characters copied.
constexpr ULONG LM_QUERYITEMTEXT = 0x0167;
// mp1 = index; returns the text's length, or LIT_ERROR.
constexpr ULONG LM_QUERYITEMTEXTLENGTH = 0x0168;

// WM_CONTROL notifications of list boxes (mp1 = MPFROM2SHORT(id, code), mp2 = list box)
constexpr USHORT LN_SELECT = 1;
constexpr USHORT LN_ENTER = 5;  // a double click on an item, or the Enter key

// ---- sliders ------------------------------------------------------------------------------
constexpr ULONG SLS_HORIZONTAL = 0x0000;
constexpr ULONG SLS_VERTICAL = 0x0001;
constexpr ULONG SLS_CENTER = 0x0000;
constexpr ULONG SLS_BOTTOM = 0x0002;
constexpr ULONG SLS_TOP = 0x0004;
constexpr ULONG SLS_HOMELEFT = 0x0000;
constexpr ULONG SLS_HOMERIGHT = 0x0010;
constexpr ULONG SLS_READONLY = 0x0080;
constexpr ULONG SLS_RIBBONSTRIP = 0x0100;

// Class data of a slider (ctlData of WinCreateWindow).
struct SLDCDATA {
    ULONG cbSize;
    USHORT usScale1Increments;
    USHORT usScale1Spacing;  // 0: the control chooses
    USHORT usScale2Increments;
    USHORT usScale2Spacing;
};

// Attributes (low word of mp1) and how the value counts (high word).
constexpr USHORT SMA_SHAFTDIMENSIONS = 0;
constexpr USHORT SMA_SHAFTPOSITION = 1;
constexpr USHORT SMA_SLIDERARMDIMENSIONS = 2;
constexpr USHORT SMA_SLIDERARMPOSITION = 3;
constexpr USHORT SMA_RANGEVALUE = 0;
constexpr USHORT SMA_INCREMENTVALUE = 1;

// mp1 = MPFROM2SHORT(attribute, SMA_INCREMENTVALUE or SMA_RANGEVALUE), mp2 = value:
// the shaft position as MPFROM2SHORT(x, y), the arm position as an increment (0 to
// increments - 1; a larger one is taken as the last). Returns TRUE.
constexpr ULONG SLM_SETSLIDERINFO = 0x0172;
// mp1 as above; returns the value.
constexpr ULONG SLM_QUERYSLIDERINFO = 0x0173;

// WM_CONTROL notification of a slider whose arm the user moved
constexpr USHORT SLN_CHANGE = 1;

// ---- presentation parameters ---------------------------------------------------------
constexpr ULONG PP_FOREGROUNDCOLOR = 1;
constexpr ULONG PP_BACKGROUNDCOLOR = 3;
constexpr ULONG PP_FONTNAMESIZE = 15;
// Sets a presentation parameter: PP_FONTNAMESIZE takes "points.face" with its
// terminator counted in cbValue; the colours take a 4-byte RGB value.
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbValue, PVOID value);
// The text of the font presentation parameter last set ("" when none).
std::string queryFontPresParam(HWND hwnd);
