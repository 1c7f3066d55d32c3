// Inside the platform layer: the main thread's message machinery.
#pragma once

#include <functional>

#include "platform/types.h"

void initMainThread();
bool isMainThreadSet();
void serveCrossThreadCalls();
// WinSendMsg from a thread other than the main thread: the main thread carries
// the message out while the caller waits.
MRESULT sendFromOtherThread(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// As waitOnMainThread, but gives up after timeoutMs.
void waitOnMainThreadFor(const std::function<bool()>& done, int timeoutMs);
// For tests: runs on the main thread between draining the wake descriptor and counting
// the wake as gone, where a sender's new wake must not be lost (null: nothing runs).
void setWakeDrainedHook(void (*hook)());
