// The container control in details view: records the program allocates and
// inserts, columns that show fields of those records, selection emphasis, and the
// notifications it sends to its owner.
//
// Requests are messages sent to the control; from another thread they are carried
// out by the main thread while the sender waits (see platform/window.h).
#pragma once

#include <string>

#include "platform/controls.h"
#include "platform/types.h"
#include "platform/window.h"

// ---- styles ---------------------------------------------------------------------
constexpr ULONG CCS_EXTENDSEL = 0x00000001;
constexpr ULONG CCS_MULTIPLESEL = 0x00000002;
constexpr ULONG CCS_SINGLESEL = 0x00000004;
constexpr ULONG CCS_AUTOPOSITION = 0x00000008;
constexpr ULONG CCS_VERIFYPOINTERS = 0x00000010;
constexpr ULONG CCS_READONLY = 0x00000020;
constexpr ULONG CCS_MINIRECORDCORE = 0x00000040;

// ---- messages -------------------------------------------------------------------
constexpr ULONG CM_ALLOCDETAILFIELDINFO = 0x0330;
constexpr ULONG CM_ALLOCRECORD = 0x0331;
constexpr ULONG CM_FREEDETAILFIELDINFO = 0x0333;
constexpr ULONG CM_FREERECORD = 0x0334;
constexpr ULONG CM_INSERTDETAILFIELDINFO = 0x0337;
constexpr ULONG CM_INSERTRECORD = 0x0338;
constexpr ULONG CM_INVALIDATEDETAILFIELDINFO = 0x0339;
constexpr ULONG CM_INVALIDATERECORD = 0x033A;
constexpr ULONG CM_QUERYCNRINFO = 0x033C;
constexpr ULONG CM_QUERYDETAILFIELDINFO = 0x033D;
constexpr ULONG CM_QUERYRECORD = 0x033F;
constexpr ULONG CM_QUERYRECORDEMPHASIS = 0x0340;
constexpr ULONG CM_REMOVEDETAILFIELDINFO = 0x0344;
constexpr ULONG CM_REMOVERECORD = 0x0345;
constexpr ULONG CM_SETCNRINFO = 0x0349;
constexpr ULONG CM_SETRECORDEMPHASIS = 0x034A;
constexpr ULONG CM_QUERYRECORDCOUNT = 0x0350;
// Ours: many records put in at many places, in one walk over the rows.
constexpr ULONG CM_INSERTRECORDLIST = 0x0390;

// ---- notifications (high word of WM_CONTROL's mp1; low word is the control id) ----
constexpr USHORT CN_EMPHASIS = 108;
constexpr USHORT CN_ENTER = 109;

// ---- record attributes and emphasis ------------------------------------------------
constexpr ULONG CRA_SELECTED = 0x00000001;
constexpr ULONG CRA_TARGET = 0x00000002;
constexpr ULONG CRA_CURSORED = 0x00000004;
constexpr ULONG CRA_INUSE = 0x00000008;

// ---- query and insert orders --------------------------------------------------------
constexpr ULONG CMA_TOP = 0x0001;
constexpr ULONG CMA_BOTTOM = 0x0002;
constexpr ULONG CMA_FIRST = 0x0010;
constexpr ULONG CMA_LAST = 0x0020;
constexpr ULONG CMA_END = 0x0040;
constexpr ULONG CMA_PREV = 0x0080;
constexpr ULONG CMA_NEXT = 0x0100;
constexpr ULONG CMA_ITEMORDER = 0x0001;
constexpr ULONG CMA_FREE = 0x0001;
constexpr ULONG CMA_INVALIDATE = 0x0002;
constexpr ULONG CMA_FLWINDOWATTR = 0x0004;

// ---- window attributes ----------------------------------------------------------
constexpr ULONG CV_TEXT = 0x00000001;
constexpr ULONG CV_NAME = 0x00000002;
constexpr ULONG CV_ICON = 0x00000004;
constexpr ULONG CV_DETAIL = 0x00000008;
constexpr ULONG CA_DETAILSVIEWTITLES = 0x00000400;

// ---- field attributes (data and title) ------------------------------------------------
constexpr ULONG CFA_LEFT = 0x00000001;
constexpr ULONG CFA_RIGHT = 0x00000002;
constexpr ULONG CFA_CENTER = 0x00000004;
constexpr ULONG CFA_TOP = 0x00000008;
constexpr ULONG CFA_VCENTER = 0x00000010;
constexpr ULONG CFA_BOTTOM = 0x00000020;
constexpr ULONG CFA_INVISIBLE = 0x00000040;
constexpr ULONG CFA_SEPARATOR = 0x00000200;
constexpr ULONG CFA_HORZSEPARATOR = 0x00000400;
constexpr ULONG CFA_STRING = 0x00000800;
constexpr ULONG CFA_OWNER = 0x00001000;
constexpr ULONG CFA_DATE = 0x00002000;
constexpr ULONG CFA_TIME = 0x00004000;
constexpr ULONG CFA_FIREADONLY = 0x00008000;
constexpr ULONG CFA_FITITLEREADONLY = 0x00010000;
// A 64-bit unsigned number here: sizes are 64-bit on this platform.
constexpr ULONG CFA_ULONG = 0x00020000;

// ---- records ------------------------------------------------------------------------
// Every record starts with this header; the program's own fields follow it.
struct MINIRECORDCORE {
    ULONG cb;
    ULONG flRecordAttr;  // CRA_SELECTED ...
    POINTL ptlIcon;
    MINIRECORDCORE* preccNextRecord;
    PSZ pszIcon;
    std::uintptr_t hptrIcon;
};
using RECORDCORE = MINIRECORDCORE;

// A date and a time as a details-view column shows them.
struct CDATE {
    UCHAR day;
    UCHAR month;
    USHORT year;  // the full year
};
struct CTIME {
    UCHAR hours;
    UCHAR minutes;
    UCHAR seconds;
    UCHAR ucReserved;
};

struct FIELDINFO {
    ULONG cb;
    ULONG flData;      // CFA_ data attributes
    ULONG flTitle;     // CFA_ title attributes
    PVOID pTitleData;  // the title text
    ULONG offStruct;   // offset of the shown field from the start of the record
    PVOID pUserData;
    FIELDINFO* pNextFieldInfo;
    ULONG cxWidth;
};

// Ours: put in a string field's pUserData, it shows cue behind the field's text in
// every record whose byte at offFlag is set (" ->" behind a name that is a link).
struct FIELDCUE {
    ULONG offFlag;
    PCSZ cue;
};

struct FIELDINFOINSERT {
    ULONG cb;
    FIELDINFO* pFieldInfoOrder;  // CMA_FIRST, CMA_END (as pointer values) or a column
    ULONG fInvalidateFieldInfo;
    ULONG cFieldInfoInsert;
};

struct RECORDINSERT {
    ULONG cb;
    MINIRECORDCORE* pRecordOrder;  // CMA_FIRST, CMA_END (as pointer values) or a record
    MINIRECORDCORE* pRecordParent;
    ULONG fInvalidateRecord;
    ULONG zOrder;  // CMA_TOP or CMA_BOTTOM
    ULONG cRecordsInsert;
};

// CM_INSERTRECORDLIST: record i goes in after apRecordOrder[i], which is a record
// already inserted (none of this list), CMA_FIRST or CMA_END (as pointer values).
// Records with the same place keep the order of the list.
struct RECORDLISTINSERT {
    ULONG cb;
    ULONG cRecords;
    MINIRECORDCORE** apRecords;
    MINIRECORDCORE** apRecordOrder;
    ULONG fInvalidateRecord;
};

struct CNRINFO {
    ULONG cb;
    ULONG flWindowAttr;
    ULONG cRecords;
    ULONG cFields;
};

// WM_CONTROL with CN_EMPHASIS carries this (mp2).
struct NOTIFYRECORDEMPHASIS {
    HWND hwndCnr;
    MINIRECORDCORE* pRecord;
    ULONG fEmphasisMask;  // the emphasis that changed
};

// WM_DRAWITEM (mp1 = control id, mp2 = OWNERITEM*) before each cell is drawn; the
// owner answers TRUE when it has drawn the cell itself (here: the cell stays blank).
struct CNRDRAWITEMINFO {
    MINIRECORDCORE* pRecord;
    FIELDINFO* pFieldInfo;
};
struct OWNERITEM {
    HWND hwnd;
    HPS hps;
    ULONG fsState;
    ULONG fsAttribute;
    ULONG fsStateOld;
    ULONG fsAttributeOld;
    RECTL rclItem;
    LONG idItem;
    std::uintptr_t hItem;  // points to a CNRDRAWITEMINFO
};

// MPARAM values that stand for orders where a pointer goes.
inline MINIRECORDCORE* recordOrder(ULONG cma) {
    return reinterpret_cast<MINIRECORDCORE*>(std::uintptr_t{cma});
}
inline FIELDINFO* fieldOrder(ULONG cma) {
    return reinterpret_cast<FIELDINFO*>(std::uintptr_t{cma});
}

// The texts the details view shows for a size, a date and a time: the user's locale
// (as the process started), the year in full, the seconds always shown. Any thread.
std::string localeSizeText(ULONGLONG size);
std::string localeDateText(const CDATE& date);
std::string localeTimeText(const CTIME& time);

// Messages and their parameters:
//  CM_ALLOCRECORD            mp1 = bytes of own data after the header, mp2 = count (1);
//                            returns a zero-filled record (cb = header size).
//  CM_INSERTRECORD           mp1 = record, mp2 = RECORDINSERT*; returns nonzero on success.
//  CM_INSERTRECORDLIST       mp1 = RECORDLISTINSERT*; all or none: returns the number of
//                            records, 0 when refused. One walk, however many places.
//  CM_REMOVERECORD           mp1 = MINIRECORDCORE** array, mp2 = MPFROM2SHORT(count, CMA_FREE
//                            [| CMA_INVALIDATE]); returns the records left. Several
//                            records go in one walk from the first of them.
//  CM_QUERYRECORD            mp1 = record or 0, mp2 = MPFROM2SHORT(CMA_FIRST | CMA_NEXT,
//                            CMA_ITEMORDER); returns the record or 0.
//  CM_QUERYRECORDEMPHASIS    mp1 = CMA_FIRST (as a pointer value) or the last record found,
//                            mp2 = MPFROMSHORT(CRA_SELECTED); returns the next one or 0.
//  CM_SETRECORDEMPHASIS      mp1 = record, mp2 = MPFROM2SHORT(TRUE/FALSE, CRA_SELECTED).
//  CM_SETCNRINFO             mp1 = CNRINFO*, mp2 = CMA_FLWINDOWATTR.
//  CM_ALLOCDETAILFIELDINFO   mp1 = count (1); returns a zero-filled FIELDINFO (cb set).
//  CM_INSERTDETAILFIELDINFO  mp1 = FIELDINFO*, mp2 = FIELDINFOINSERT*.
//  CM_INVALIDATEDETAILFIELDINFO  the view catches up with every change since the last one.
//  CM_QUERYRECORDCOUNT       returns the number of records.
