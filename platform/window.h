// Window services: anchor blocks, message queues, window classes, window
// procedures, subclassing, window words, texts, enabled state, sending and
// posting, the message loop, message boxes, alarms and pointers.
//
// Thread rules. Every window belongs to the main thread (the thread that called
// WinInitialize first). WinSendMsg on the main thread calls the window procedure at
// once; from any other thread that has a message queue it hands the message to the
// main thread and waits for the result, and the main thread carries it out whatever
// it is doing: in its message loop, in a modal dialog or message box, or in any wait
// of its own (see waitOnMainThread). WinPostMsg never waits. The other window calls
// (texts, enabled state, positions, queries) follow the same rule.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

// ---- messages ----------------------------------------------------------------
constexpr ULONG WM_NULL = 0x0000;
constexpr ULONG WM_CREATE = 0x0001;
constexpr ULONG WM_DESTROY = 0x0002;
constexpr ULONG WM_ENABLE = 0x0004;
constexpr ULONG WM_SHOW = 0x0005;
constexpr ULONG WM_MOVE = 0x0006;
constexpr ULONG WM_SIZE = 0x0007;
constexpr ULONG WM_ACTIVATE = 0x000D;
constexpr ULONG WM_SETFOCUS = 0x000F;
constexpr ULONG WM_COMMAND = 0x0020;
constexpr ULONG WM_SYSCOMMAND = 0x0021;
constexpr ULONG WM_HELP = 0x0022;
constexpr ULONG WM_PAINT = 0x0023;
constexpr ULONG WM_CLOSE = 0x0029;
constexpr ULONG WM_QUIT = 0x002A;
constexpr ULONG WM_CONTROL = 0x0030;
constexpr ULONG WM_INITDLG = 0x003B;
constexpr ULONG WM_SETWINDOWPARAMS = 0x0070;
constexpr ULONG WM_QUERYWINDOWPARAMS = 0x0071;
constexpr ULONG WM_MOUSEMOVE = 0x0080;
constexpr ULONG WM_CHAR = 0x007A;
constexpr ULONG WM_PRESPARAMCHANGED = 0x00F5;
constexpr ULONG WM_CALCVALIDRECTS = 0x0025;
constexpr ULONG WM_ERASEBACKGROUND = 0x004F;
constexpr ULONG WM_DRAWITEM = 0x0037;
constexpr ULONG WM_USER = 0x1000;

// Paths dropped on a standard window (from a file manager): sent to its client with
// mp1 = const DROPPATHS*. The client answers TRUE when it took them; an answer of FALSE
// tells the desktop the drop was refused.
constexpr ULONG WM_DROPPATHS = 0x00E0;
struct DROPPATHS {
    LONG x, y;  // where they were dropped, in the client's coordinates (from its lower left)
    // Local paths as the desktop gave them; "" for an item that is no local file.
    std::vector<std::string> paths;
};

// WM_COMMAND sources (high word of mp2)
constexpr USHORT CMDSRC_PUSHBUTTON = 1;
constexpr USHORT CMDSRC_MENU = 2;
constexpr USHORT CMDSRC_ACCELERATOR = 3;
constexpr USHORT CMDSRC_OTHER = 0;

// WM_CALCVALIDRECTS results
constexpr ULONG CVR_ALIGNLEFT = 0x0001;
constexpr ULONG CVR_ALIGNBOTTOM = 0x0002;

// ---- window styles -------------------------------------------------------------
constexpr ULONG WS_VISIBLE = 0x80000000;
constexpr ULONG WS_DISABLED = 0x40000000;
constexpr ULONG WS_CLIPCHILDREN = 0x20000000;
constexpr ULONG WS_CLIPSIBLINGS = 0x10000000;
constexpr ULONG WS_SAVEBITS = 0x04000000;
constexpr ULONG WS_GROUP = 0x00010000;
constexpr ULONG WS_TABSTOP = 0x00020000;

// class styles
constexpr ULONG CS_SIZEREDRAW = 0x00000004;

// window words
constexpr LONG QWL_USER = 0;
constexpr LONG QWS_ID = -1;

// WinSetWindowPos flags
constexpr ULONG SWP_SIZE = 0x0001;
constexpr ULONG SWP_MOVE = 0x0002;
constexpr ULONG SWP_ZORDER = 0x0004;
constexpr ULONG SWP_SHOW = 0x0008;
constexpr ULONG SWP_HIDE = 0x0010;
constexpr ULONG SWP_ACTIVATE = 0x0080;

// WinQueryWindow relations
constexpr LONG QW_PARENT = 5;
constexpr LONG QW_OWNER = 6;

// ---- keyboard ----------------------------------------------------------------------
// WM_CHAR: mp1 = MPFROM2SHORT(KC_ flags, repeat count), mp2 = MPFROM2SHORT(character,
// virtual key). A window that handles the key returns TRUE.
constexpr USHORT KC_CHAR = 0x0001;
constexpr USHORT KC_VIRTUALKEY = 0x0002;
constexpr USHORT KC_SHIFT = 0x0008;
constexpr USHORT KC_CTRL = 0x0010;
constexpr USHORT KC_ALT = 0x0020;
constexpr USHORT KC_KEYUP = 0x0040;

constexpr USHORT VK_BACKSPACE = 0x05;
constexpr USHORT VK_TAB = 0x06;
constexpr USHORT VK_NEWLINE = 0x08;  // the main Return key
constexpr USHORT VK_ESC = 0x0F;
constexpr USHORT VK_SPACE = 0x10;
constexpr USHORT VK_LEFT = 0x14;
constexpr USHORT VK_UP = 0x15;
constexpr USHORT VK_RIGHT = 0x16;
constexpr USHORT VK_DOWN = 0x17;
constexpr USHORT VK_DELETE = 0x1B;
constexpr USHORT VK_F1 = 0x20;
constexpr USHORT VK_ENTER = 0x1E;  // Enter on the numeric keypad

// WM_SYSCOMMAND commands (mp1)
constexpr USHORT SC_CLOSE = 0x8004;

// ---- frame windows -------------------------------------------------------------------
// Frame creation flags of WinCreateStdWindow and of dialog templates.
constexpr ULONG FCF_TITLEBAR = 0x00000001;
constexpr ULONG FCF_SYSMENU = 0x00000002;
constexpr ULONG FCF_MENU = 0x00000004;
constexpr ULONG FCF_SIZEBORDER = 0x00000008;
constexpr ULONG FCF_MINBUTTON = 0x00000010;
constexpr ULONG FCF_MAXBUTTON = 0x00000020;
constexpr ULONG FCF_MINMAX = FCF_MINBUTTON | FCF_MAXBUTTON;
constexpr ULONG FCF_BORDER = 0x00000100;
constexpr ULONG FCF_DLGBORDER = 0x00000200;
constexpr ULONG FCF_SHELLPOSITION = 0x00000400;
constexpr ULONG FCF_TASKLIST = 0x00000800;
constexpr ULONG FCF_NOBYTEALIGN = 0x00001000;
constexpr ULONG FCF_ICON = 0x00004000;
constexpr ULONG FCF_ACCELTABLE = 0x00008000;
static_assert((FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
               FCF_SHELLPOSITION | FCF_TASKLIST | FCF_NOBYTEALIGN | FCF_ICON | FCF_ACCELTABLE) ==
              0xDC3B);

// Frame window styles (the low word of a frame's style).
constexpr ULONG FS_NOBYTEALIGN = 0x00000002;
constexpr ULONG FS_DLGBORDER = 0x00000004;
constexpr ULONG FS_BORDER = 0x00000008;
constexpr ULONG FS_MOUSEALIGN = 0x00000040;
constexpr ULONG FS_SIZEBORDER = 0x00000080;

// The id of a standard frame's client window.
constexpr ULONG FID_CLIENT = 0x8008;

// WM_CALCVALIDRECTS: mp1 points to two RECTLs, the old and the new client rectangle.

// ---- anchor blocks, queues and the loop ---------------------------------------------
// The first WinInitialize of the process makes its thread the main thread and sets
// up the window system under it; later calls on other threads only register them.
HAB WinInitialize(ULONG options);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG queueSize);
BOOL WinDestroyMsgQueue(HMQ hmq);
// Waits for and returns the next message of the main thread; FALSE when WM_QUIT
// arrived. Messages that the window system delivers itself (posted messages, sends
// from other threads, input) are carried out inside the wait and come back as WM_NULL.
BOOL WinGetMsg(HAB hab, QMSG* qmsg, HWND filter, ULONG first, ULONG last);
MRESULT WinDispatchMsg(HAB hab, const QMSG* qmsg);
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- classes and windows -------------------------------------------------------
BOOL WinRegisterClass(HAB hab, PCSZ className, PFNWP proc, ULONG classStyle, ULONG cbWindowData);
HWND WinCreateWindow(HWND parent, PCSZ className, PCSZ text, ULONG style, LONG x, LONG y, LONG cx,
                     LONG cy, HWND owner, HWND insertBehind, ULONG id, PVOID ctlData,
                     PVOID presParams);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Puts proc in front of the window's procedure and returns the one it replaces.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP proc);
HWND WinWindowFromID(HWND parent, ULONG id);
HWND WinQueryWindow(HWND hwnd, LONG relation);
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);  // QWS_ID
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG value);
ULONG WinQueryWindowULong(HWND hwnd, LONG index);

BOOL WinSetWindowText(HWND hwnd, PCSZ text);
LONG WinQueryWindowText(HWND hwnd, LONG cchBuffer, PCHAR buffer);
std::string WinQueryWindowText(HWND hwnd);
LONG WinQueryWindowTextLength(HWND hwnd);
BOOL WinEnableWindow(HWND hwnd, BOOL enable);
BOOL WinIsWindowEnabled(HWND hwnd);
BOOL WinShowWindow(HWND hwnd, BOOL show);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinSetWindowPos(HWND hwnd, HWND insertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG flags);
BOOL WinQueryWindowRect(HWND hwnd, RECTL* rect);
BOOL WinQueryWindowPos(HWND hwnd, LONG* x, LONG* y, LONG* cx, LONG* cy);
BOOL WinSetFocus(HWND desktop, HWND hwnd);
HWND WinQueryFocus(HWND desktop);

// Creates a top-level standard frame and its client. The frame takes id resourceId,
// the title, and with FCF_ICON and FCF_ACCELTABLE the icon and the accelerator table
// of that id from the module (0: the program's own resources). The client is a window
// of clientClass with id FID_CLIENT filling the frame; it receives WM_CREATE while
// this call runs and WM_SIZE whenever the frame's size changes. Accelerator keys reach
// the client as WM_COMMAND (CMDSRC_ACCELERATOR), the help key F1 as WM_HELP, closing
// the frame as WM_CLOSE. FCF_SHELLPOSITION gives the frame a default size, centred on
// the screen. The frame is created invisible unless frameStyle has WS_VISIBLE.
HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* createFlags, PCSZ clientClass,
                        PCSZ title, ULONG clientStyle, HMODULE module, ULONG resourceId,
                        HWND* client);

// WM_CREATE carries this record (mp2).
struct CREATESTRUCT {
    PVOID pPresParams;
    PVOID pCtlData;
    ULONG id;
    HWND hwndOwner;
    LONG cx, cy, x, y;
    HWND hwndParent;
    ULONG flStyle;
    PCSZ pszText;
    PCSZ pszClass;
};

// WM_SETWINDOWPARAMS carries this record (mp1); WinSetWindowText sends it.
constexpr ULONG WPM_TEXT = 0x0001;
struct WNDPARAMS {
    ULONG fsStatus;
    PCSZ pszText;
};

// ---- messages --------------------------------------------------------------------
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinIsMainThread();

// Runs fn on the main thread and waits for it, serving the main thread's sends.
// From the main thread it runs fn at once. This is what WinSendMsg uses; services
// of the layer that touch windows use it too.
void runOnMainThread(const std::function<void()>& fn);

// The one way the main thread waits: until done() holds, it keeps carrying out
// posted messages, sends from other threads and input. Another thread that makes
// done() true calls wakeMainThread() afterwards.
void waitOnMainThread(const std::function<bool()>& done);
void wakeMainThread();

// ---- message boxes ------------------------------------------------------------
constexpr ULONG MB_OK = 0x0000;
constexpr ULONG MB_OKCANCEL = 0x0001;
constexpr ULONG MB_YESNO = 0x0004;
constexpr ULONG MB_YESNOCANCEL = 0x0005;
constexpr ULONG MB_ICONQUESTION = 0x0010;
constexpr ULONG MB_ICONEXCLAMATION = 0x0020;
constexpr ULONG MB_ICONASTERISK = 0x0030;
constexpr ULONG MB_ICONHAND = 0x0040;
constexpr ULONG MB_MOVEABLE = 0x4000;

constexpr ULONG MBID_OK = 1;
constexpr ULONG MBID_CANCEL = 2;
constexpr ULONG MBID_YES = 6;
constexpr ULONG MBID_NO = 7;
constexpr ULONG MBID_ERROR = 0xFFFF;

// Shows a modal message box; callable from any thread with a message queue (the
// main thread shows it, the caller waits). Returns the MBID_ of the pressed button.
ULONG WinMessageBox(HWND parent, HWND owner, PCSZ text, PCSZ title, ULONG id, ULONG style);

// The seam for tests: while a handler is set, message boxes are not shown; the
// handler gets each one on the main thread and returns the button pressed.
struct MessageBoxRequest {
    HWND owner;
    std::string text;
    std::string title;
    ULONG id;
    ULONG style;
    bool fromMainThread;
};
using MessageBoxHandler = std::function<ULONG(const MessageBoxRequest&)>;
void setMessageBoxHandler(MessageBoxHandler handler);

// ---- alarms, pointers, system values ------------------------------------------
constexpr ULONG WA_WARNING = 0;
constexpr ULONG WA_NOTE = 1;
constexpr ULONG WA_ERROR = 2;
BOOL WinAlarm(HWND desktop, ULONG style);
// Tests count alarms through this hook (called on the thread that sounds it).
void setAlarmHandler(std::function<void(ULONG style)> handler);

constexpr LONG SPTR_ARROW = 1;
constexpr LONG SPTR_WAIT = 3;
HPOINTER WinQuerySysPointer(HWND desktop, LONG id, BOOL copy);
BOOL WinSetPointer(HWND desktop, HPOINTER pointer);
HPOINTER WinQueryPointer(HWND desktop);

constexpr LONG SV_CYMENU = 1;
constexpr LONG SV_CYDLGFRAME = 2;
constexpr LONG SV_CXSCREEN = 3;
constexpr LONG SV_CYSCREEN = 4;
LONG WinQuerySysValue(HWND desktop, LONG index);
