// Why the last failing file-system or session call of this thread failed, in words a
// prompt can show: the system's message for the error, or the program's own reason
// where it refused on its own (a read-only target, a directory in a file's place).
// Each thread has its own, so a worker's prompt never shows another thread's reason.
#pragma once

#include <string>

// The reason of the last failure since the last clear; "" when there was none.
std::string lastFailureReason();
void clearFailureReason();

// For the platform's services: the system's message for an errno value, or a text of
// the program's own.
void setFailureReasonFromErrno(int error);
void setFailureReason(const char* reason);
