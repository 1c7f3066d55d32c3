// Threads, event semaphores and the process's critical section.
#pragma once

#include "platform/types.h"

constexpr ULONG NO_ERROR = 0;
constexpr ULONG ERROR_INVALID_HANDLE = 6;
constexpr ULONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr ULONG ERROR_INVALID_PARAMETER = 87;
constexpr ULONG ERROR_ALREADY_POSTED = 299;
constexpr ULONG ERROR_ALREADY_RESET = 300;
constexpr ULONG ERROR_TIMEOUT = 640;

using PFNTHREAD = void (*)(ULONG arg);

constexpr ULONG CREATE_READY = 0;
// Starts a detached thread running fn(arg) with the stack size asked for.
APIRET DosCreateThread(TID* tid, PFNTHREAD fn, ULONG arg, ULONG flags, ULONG stackSize);

constexpr ULONG EXIT_THREAD = 0;
constexpr ULONG EXIT_PROCESS = 1;
// EXIT_THREAD ends the calling thread (unwinding nothing above it); EXIT_PROCESS ends
// the process at once with the given result code.
[[noreturn]] void DosExit(ULONG action, ULONG result);

// Manual-reset events: a post stays until a reset and releases every waiter.
constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFF;
constexpr ULONG SEM_IMMEDIATE_RETURN = 0;
APIRET DosCreateEventSem(PCSZ name, HEV* hev, ULONG attributes, BOOL initiallyPosted);
APIRET DosCloseEventSem(HEV hev);
APIRET DosPostEventSem(HEV hev);
APIRET DosResetEventSem(HEV hev, ULONG* postCount);
// On the main thread the wait keeps serving messages (waitOnMainThread).
APIRET DosWaitEventSem(HEV hev, ULONG timeoutMs);

// Linux cannot hold the other threads: these take one process-wide recursive lock,
// and every block that runs "inside the critical section" takes it.
APIRET DosEnterCritSec();
APIRET DosExitCritSec();

// The processors this process may run on (its affinity, as taskset sets it), at least 1.
unsigned usableProcessors();
