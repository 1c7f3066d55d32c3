// Sessions (external programs) and shell objects.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

constexpr USHORT SSF_RELATED_INDEPENDENT = 0;
constexpr USHORT SSF_FGBG_FORE = 0;
constexpr USHORT SSF_TRACEOPT_NONE = 0;

// The session description. PgmInputs is the argument text as the program's design
// formats it and is not parsed; the program receives PgmArguments, one argument each,
// never through a shell, so a path with blanks or shell characters stays one argument.
struct STARTDATA {
    USHORT Length;
    USHORT Related;
    USHORT FgBg;
    USHORT TraceOpt;
    PCSZ PgmTitle;
    PCSZ PgmName;
    PCSZ PgmInputs;
    PVOID TermQ;
    std::vector<std::string> PgmArguments;
};

// Starts the program detached, in a session of its own, looked up on PATH (a name
// with a '/' is taken as a path), standard input from /dev/null. 0 = the program was
// executed; a program that is missing or cannot be executed gives an error (its
// reason in lastFailureReason), and then nothing runs. The session is never waited for.
APIRET DosStartSession(const STARTDATA* startData, ULONG* sessionId, PID* pid);

// The first of the names that is an executable program on PATH (as DosStartSession
// looks it up); "" when none is.
std::string firstProgramOnPath(const std::vector<std::string>& names);
// Where DosStartSession would find the program; "" when it would not.
std::string programPath(const std::string& name);

// The programs that stand in for the original platform's editor and compare program:
// the desktop's own first (XDG_CURRENT_DESKTOP), then the common others, the first
// found on PATH. The editor of last resort is xdg-open; "" when no graphical compare
// program is installed.
std::string desktopTextEditor();
std::string desktopCompareProgram();

using HOBJECT = std::uintptr_t;
// A file system object: nonzero when the path names an existing regular file (or a
// link to one). Handles stay valid for the whole run.
HOBJECT WinQueryObject(PCSZ path);
// "OPEN=DEFAULT" opens the object with the desktop's default application (through
// xdg-open); FALSE, with the reason, when xdg-open is missing or reports that no
// application opens the file. Any other setup string does nothing and gives FALSE.
BOOL WinSetObjectData(HOBJECT object, PCSZ setup);

// Seam for tests: while set, opening an object calls the handler (on the main thread)
// with its path instead of starting the desktop's application; its result is the
// result of WinSetObjectData.
void setOpenObjectHandler(std::function<bool(const std::string& path)> handler);
