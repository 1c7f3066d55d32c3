// Font records and queries over the window system's fonts: presentation spaces that
// carry a font, their metrics, the device's font resolution, and the font dialog.
//
// Face and family names are the families of Qt's font database, in UTF-8, cut to fit
// their 32-byte fields on a character boundary. Sizes in pels are those of the screen.
#pragma once

#include <functional>

#include "platform/dialogs.h"
#include "platform/types.h"

// fsSelection of FATTRS and FONTMETRICS.
constexpr USHORT FATTR_SEL_ITALIC = 0x0001;
constexpr USHORT FATTR_SEL_UNDERSCORE = 0x0002;
constexpr USHORT FATTR_SEL_STRIKEOUT = 0x0010;
constexpr USHORT FATTR_SEL_BOLD = 0x0020;

// fsType of FONTMETRICS (copied into FATTRS by the program).
constexpr USHORT FM_TYPE_FIXED = 0x0001;
// fsDefn of FONTMETRICS.
constexpr USHORT FM_DEFN_OUTLINE = 0x0001;

constexpr USHORT FATTR_FONTUSE_NOMIX = 0x0002;
constexpr USHORT FATTR_FONTUSE_OUTLINE = 0x0004;
constexpr USHORT FATTR_FONTUSE_TRANSFORMABLE = 0x0008;

// 56 bytes when stored (see the settings' layout); face names are font families.
struct FATTRS {
    USHORT usRecordLength;
    USHORT fsSelection;
    LONG lMatch;
    CHAR szFacename[32];
    USHORT idRegistry;
    USHORT usCodePage;
    LONG lMaxBaselineExt;
    LONG lAveCharWidth;
    USHORT fsType;
    USHORT fsFontUse;
};
static_assert(sizeof(FATTRS) == 56);

struct FONTMETRICS {
    CHAR szFamilyname[32];
    CHAR szFacename[32];
    USHORT idRegistry;
    USHORT usCodePage;
    LONG lEmHeight;
    LONG lXHeight;
    LONG lMaxAscender;
    LONG lMaxDescender;
    LONG lLowerCaseAscent;
    LONG lLowerCaseDescent;
    LONG lInternalLeading;
    LONG lExternalLeading;
    LONG lAveCharWidth;
    LONG lMaxCharInc;
    LONG lEmInc;
    LONG lMaxBaselineExt;
    SHORT sCharSlope;
    SHORT sInlineDir;
    SHORT sCharRot;
    USHORT usWeightClass;
    USHORT usWidthClass;
    SHORT sXDeviceRes;
    SHORT sYDeviceRes;
    SHORT sFirstChar;
    SHORT sLastChar;
    SHORT sDefaultChar;
    SHORT sBreakChar;
    SHORT sNominalPointSize;  // tenths of a point
    SHORT sMinimumPointSize;
    SHORT sMaximumPointSize;
    USHORT fsType;
    USHORT fsDefn;
    USHORT fsSelection;
    USHORT fsCapabilities;
    LONG lSubscriptXSize;
    LONG lSubscriptYSize;
    LONG lSubscriptXOffset;
    LONG lSubscriptYOffset;
    LONG lSuperscriptXSize;
    LONG lSuperscriptYSize;
    LONG lSuperscriptXOffset;
    LONG lSuperscriptYOffset;
    LONG lUnderscoreSize;
    LONG lUnderscorePosition;
    LONG lStrikeoutSize;
    LONG lStrikeoutPosition;
    SHORT sKerningPairs;
    SHORT sFamilyClass;
    LONG lMatch;
    LONG FamilyNameAtom;
    LONG FaceNameAtom;
    BYTE reserved[12];  // pads the record to the 228 bytes that callers ask for
};
static_assert(sizeof(FONTMETRICS) == 228);

// ---- presentation spaces ------------------------------------------------------------
// A presentation space carries a font: the window's (its font presentation parameter or
// the application's font) or, for the screen, the application's font. Both draw on the
// one device this platform has, the screen. Callable from any thread.
HPS WinGetPS(HWND hwnd);
HPS WinGetScreenPS(HWND desktop);
BOOL WinReleasePS(HPS hps);

// Fills the first cbMetrics bytes of metrics (at most the whole record) from the font of
// hps. sNominalPointSize is the size asked for in tenths of a point for an outline font
// and the size the font has for a bitmap font; usWeightClass and usWidthClass run from 1
// to 9 with 5 as normal; lMatch identifies the font, family, size and style together.
BOOL GpiQueryFontMetrics(HPS hps, LONG cbMetrics, FONTMETRICS* metrics);

HDC GpiQueryDevice(HPS hps);

// Device capabilities: count values from index start; unknown ones read as 0.
constexpr LONG CAPS_HORIZONTAL_FONT_RES = 37;  // logical pels per inch across
constexpr LONG CAPS_VERTICAL_FONT_RES = 38;    // logical pels per inch up
BOOL DevQueryCaps(HDC hdc, LONG start, LONG count, LONG* values);

// ---- the font dialog (its results are the dialog results DID_OK and DID_CANCEL) ------
constexpr ULONG FNTS_CENTER = 0x0001;          // centred on the owner
constexpr ULONG FNTS_INITFROMFATTRS = 0x0080;  // initial choice from fAttrs, not the family

constexpr LONG CLR_BLACK = -1;
constexpr LONG CLR_WHITE = -2;

// The record that WinFontDlg reads and fills. The caller sets cbSize to
// kFontDlgRecordSize, the record size the program has always passed. This record holds
// only the fields the program uses, laid out for this platform, so its real size
// differs; cbSize only tells that the caller filled it in.
constexpr ULONG kFontDlgRecordSize = 168;
struct FONTDLG {
    ULONG cbSize;
    HPS hpsScreen;   // whose fonts are offered
    HPS hpsPrinter;  // not used: the screen's fonts are the only ones
    PCSZ pszTitle;
    PCSZ pszPreview;    // not shown: Qt's dialog draws its own sample
    PSZ pszFamilyname;  // in/out, usFamilyBufLen bytes
    USHORT usFamilyBufLen;
    FIXED fxPointSize;  // in/out, 16.16 points
    ULONG fl;           // FNTS_
    ULONG flType;       // in/out: fsType of the font
    LONG clrFore;
    LONG clrBack;
    FATTRS fAttrs;            // in/out
    SHORT sNominalPointSize;  // in/out, tenths of a point
    USHORT usWeight;          // in/out, 1 to 9
    USHORT usWidth;           // in/out, 1 to 9
    ULONG lReturn;            // out: DID_OK or DID_CANCEL
};

// Runs the font dialog modally on the main thread (any thread may call it) and returns
// DID_OK when the user confirmed a font, DID_CANCEL otherwise, and 0 for a record that
// is not filled for this platform. On DID_OK the record holds the choice as
// fillFontDlgChoice leaves it; otherwise it is unchanged but for lReturn.
ULONG WinFontDlg(HWND parent, HWND owner, FONTDLG* dialog);

// Puts into the record what confirming this font in the dialog puts there: fAttrs
// (face, selection, match number, baseline extent and average width in pels, fsType,
// FATTR_FONTUSE_OUTLINE for a smoothly scalable font), fxPointSize, sNominalPointSize,
// usWeight, usWidth, flType and the family name. A family that does not exist is
// replaced by the one the font database picks for it.
BOOL fillFontDlgChoice(FONTDLG* dialog, PCSZ family, FIXED pointSize, USHORT fsSelection);

// The seam for tests: while a handler is set, the dialog is not shown; the handler gets
// the filled record on the main thread, may change it as a user's choice would (through
// fillFontDlgChoice or field by field) and returns DID_OK or DID_CANCEL.
using FontDialogHandler = std::function<ULONG(FONTDLG* dialog)>;
void setFontDialogHandler(FontDialogHandler handler);
