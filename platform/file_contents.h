// Byte-for-byte comparison of two files, for the background contents pass, and what
// the storage under a path allows of several reads at once.
#pragma once

#include <atomic>
#include <functional>

#include "platform/types.h"

constexpr LONG CONTENTS_DIFFER = 0;
constexpr LONG CONTENTS_EQUAL = 1;
constexpr LONG CONTENTS_UNREADABLE = -1;  // either file could not be opened or read
constexpr LONG CONTENTS_STOPPED = -2;     // keepGoing said no

// Reads both files in large steps and compares them. keepGoing is asked before every
// step: it may hold the caller (to leave the disk to others) and returns false to
// stop. Every step read adds the bytes of both files to *bytesRead.
LONG compareFileContents(PCSZ left, PCSZ right, const std::function<bool()>& keepGoing,
                         std::atomic<ULONGLONG>* bytesRead);

// TRUE when the path lies on a spinning disk, where reads of several files at once
// make the head jump between them; FALSE for solid-state, memory and network storage.
BOOL onRotationalStorage(PCSZ path);
