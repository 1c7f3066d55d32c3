// The shared warning and question boxes and the wait-pointer switch; callable from
// any thread that has a message queue.
#pragma once

#include "platform/types.h"

void showWarning(HWND owner, PCSZ title, PCSZ text);
// 1 when the user answers Yes, else 0.
ULONG askYesNo(HWND owner, PCSZ title, PCSZ text);
void setWaitPointer(BOOL wait);

inline constexpr const char* kProgramTitle = "Folvex";
