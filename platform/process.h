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
// formats it; the program receives PgmArguments, one argument each, never through a
// shell, so a path with blanks or shell characters stays one argument.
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

// Starts the program detached, in a session of its own, looked up on PATH.
// 0 = the program could be executed.
APIRET DosStartSession(const STARTDATA* startData, ULONG* sessionId, PID* pid);

using HOBJECT = std::uintptr_t;
// A file system object: nonzero when the path names an existing file.
HOBJECT WinQueryObject(PCSZ path);
// "OPEN=DEFAULT" opens the object with the desktop's default application.
BOOL WinSetObjectData(HOBJECT object, PCSZ setup);

// Seam for tests: while set, opening an object calls the handler with its path
// instead of starting the desktop's application.
void setOpenObjectHandler(std::function<bool(const std::string& path)> handler);
